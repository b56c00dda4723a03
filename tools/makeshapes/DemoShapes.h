#pragma once
// The demo's vector layer: points of interest, lines (lifts, a tour, a
// ski run) and areas (lakes, a forest) on the generated relief, written as
// three shapefiles in UTM zone 32 north with the attribute fields the viewer reads (NAME, COLOR,
// LINE_WIDTH, POINT_SIZE, DISTANCE, DIST_OUT, and GROUP_L_0: the huts and the
// tour sit in the layer tree's groups "Hütten" and "Touren"). Point heights are the
// relief's own, scaled by 1 / zScale so that a scene with that SHAPE_ZSCALE
// puts them on the ground; lines are two-dimensional and follow the
// terrain.

#include <string>

namespace shapemaker {

// Writes folder/pois.shp, folder/routes.shp (with a lift of three sections,
// a multi-line) and folder/areas.shp (lakes, one with an island, and a
// forest of two parts, a multi-polygon, with heights: the lakes lie flat
// just above the highest ground under them, the forest follows the ground
// and is raised by its EXTRUSION), making the folder; false with the
// reason in error when a file cannot be written.
bool writeDemoShapes(const std::string& folder, double zScale, std::string* error);

} // namespace shapemaker
