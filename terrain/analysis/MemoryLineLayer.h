#pragma once
// A vector layer held in memory for lines the program draws itself (the
// measured path, camera paths): WGS 84, 2.5-D line strings, the fields
// NAME, COLOR and LINE_WIDTH, drawn by the given renderer. Null (logged)
// when GDAL's memory driver cannot make it.

#include <memory>
#include <string>

namespace shp {
class SHPLineString;
class SHPShapefile;
class SHPShapefileRenderer;
} // namespace shp

std::unique_ptr<shp::SHPShapefile> makeMemoryLineLayer(shp::SHPShapefileRenderer* renderer, const char* name);

// A line object of such a layer with a feature of its own (name, colour as
// red, green, blue, alpha in 0-1, width), shown and not pickable; not yet
// added to the layer, without geometry. Null without a layer.
std::unique_ptr<shp::SHPLineString> makeMemoryLine(
    shp::SHPShapefile* layer, const std::wstring& name, const float colour[4], float width);
