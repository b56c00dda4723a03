#pragma once
// The scene file that makedataset writes beside a dataset made from a
// raster, so that the viewer opens the user's own data at once:
//   "<out>.tq3d"   the dataset, its height file and a start camera;
//   "<out>-0.iso"  the height file: the dataset's own samples in its UTM
//                  grid (raw samples, heights in steps of 0.1 m), samples
//                  without a height marked as no-data;
//   "<out>-mask.tif"  only where the grid has samples without a height (the
//                  raster's no-data, the corners of the UTM grid that a
//                  raster of another projection does not reach): opaque
//                  where there are heights, so that the viewer leaves the
//                  rest of the terrain out.
// The scene offers what the demo offers a user, without developer tabs.
// The start camera stands south of the data's centre and looks north at it,
// 45 degrees down, far enough away that the whole grid fits in the view.

#include "tools/makedataset/lib/SampleGrid.h"

#include <string>
#include <vector>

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

// The files beside the scene that it names (each none when empty).
struct SceneFiles {
    std::string heightFile;
    std::string maskFile;
};

// The text of the scene: the dataset `name` (the dataset's file name without
// ".wb", lying beside the scene), its height file and mask, the view in the
// grid's zone.
std::string startSceneText(const std::string& name, const SceneFiles& files, const UtmGrid& grid, const StartView& view);

// The height file holds at most this many samples (the viewer keeps it in
// memory): a larger grid is written at every step-th sample.
constexpr double kMaxHeightFileSamples = 64.0 * 1024 * 1024;
// The grid of the height file of a dataset's grid, and its step.
UtmGrid heightFileGrid(const UtmGrid& grid, std::uint32_t& step);
// Every step-th sample of the grid in both directions, row by row (NaN
// where it has no height).
bool readAllHeights(const SampleGrid& heights, std::uint32_t step, std::vector<float>& out, std::string* error);
// The samples (readAllHeights) as an Isofield in the grid's UTM zone.
bool writeHeightFile(const std::string& path, const std::vector<float>& samples, const UtmGrid& grid,
    std::string* error);
// A GeoTIFF of one byte a pixel in the grid's UTM zone over the samples'
// squares, powers of two a side (at most 8192): 255 where the sample
// nearest a pixel's centre has a height, 0 elsewhere.
bool writeDataMask(const std::string& path, const std::vector<float>& samples, const UtmGrid& grid,
    std::string* error);

// Writes "<out>-0.iso" (and "<out>-mask.tif" where needed) from the height
// grid and "<out>.tq3d" naming them and the dataset "<out>". A grid whose
// height file cannot be made gives a scene without one and a note in
// *warning. False with *error when the scene file cannot be written.
bool writeStartScene(const std::string& out, const SampleGrid& heights, const UtmGrid& grid, double lowest,
    double highest, std::string* warning, std::string* error);

} // namespace datasetmaker
