#pragma once
// The scene file that makedataset writes beside a dataset made from a
// raster, so that the viewer opens the user's own data at once:
//   "<out>.tq3d"   the dataset, its height file and a start camera;
//   "<out>-0.iso"  the height file, made from the raster as makeisofield
//                  makes it (raw samples, heights in steps of 0.1 m).
// The start camera stands south of the data's centre and looks north at it,
// 45 degrees down, far enough away that the whole grid fits in the view.

#include "tools/makedataset/lib/SampleGrid.h"

#include <string>

namespace datasetmaker {

// Where the written scene's camera stands and what it looks at, in the
// grid's UTM zone (easting, northing, height).
struct StartView {
    double cameraX = 0, cameraY = 0, cameraHeight = 0;
    double poiX = 0, poiY = 0, poiHeight = 0;
    // The 3D and 2D modes' farthest distance from the point looked at: room
    // to step back from the start view.
    double maxDistance = 0;
};

// The start view of a grid whose heights span lowest .. highest metres.
StartView startViewOf(const UtmGrid& grid, double lowest, double highest);

// The text of the scene: the dataset `name` (the dataset's file name without
// ".wb", lying beside the scene), the height file `heightFile` (none when
// empty), the view in the grid's zone.
std::string startSceneText(
    const std::string& name, const std::string& heightFile, const UtmGrid& grid, const StartView& view);

// Writes "<out>-0.iso" from the raster and "<out>.tq3d" naming it and the
// dataset "<out>". A raster whose height file cannot be made gives a scene
// without one and a note in *warning. False with *error when the scene file
// cannot be written.
bool writeStartScene(const std::string& out, const std::string& raster, const UtmGrid& grid, double lowest,
    double highest, std::string* warning, std::string* error);

} // namespace datasetmaker
