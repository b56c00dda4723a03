#pragma once
// The demo's vector layer: points of interest and lines (lifts, a tour, a
// ski run) on the generated relief, written as two shapefiles in UTM zone
// 32 north with the attribute fields the viewer reads (NAME, COLOR,
// LINE_WIDTH, POINT_SIZE, DISTANCE, DIST_OUT, and GROUP_L_0: the huts and the
// tour sit in the layer tree's groups "Hütten" and "Touren"). Point heights are the
// relief's own, scaled by 1 / zScale so that a scene with that SHAPE_ZSCALE
// puts them on the ground; lines are two-dimensional and follow the
// terrain.

#include <string>

namespace shapemaker {

// Writes folder/pois.shp and folder/routes.shp (making the folder); false with the reason in
// error when a file cannot be written.
bool writeDemoShapes(const std::string& folder, double zScale, std::string* error);

} // namespace shapemaker
