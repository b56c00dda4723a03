#pragma once
// A vector layer held in memory for lines the program draws itself (the
// measured path, camera paths): WGS 84, 2.5-D line strings, the fields
// NAME, COLOR and LINE_WIDTH, drawn by the given renderer. Null (logged)
// when GDAL's memory driver cannot make it.

#include <memory>

namespace shp {
class SHPShapefile;
class SHPShapefileRenderer;
} // namespace shp

std::unique_ptr<shp::SHPShapefile> makeMemoryLineLayer(shp::SHPShapefileRenderer* renderer, const char* name);
