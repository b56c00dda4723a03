#pragma once
// A map of the generated relief as a georeferenced image (GeoTIFF, UTM zone
// 32 north, RGB): pale colours by height, a brown contour line every 100 m
// (every 500 m a thicker one) and a black kilometre grid. The demo drapes
// it over the relief with the panel of georeferenced images; its black grid
// is what a black matte colour takes away.

#include <string>

namespace datasetmaker {

// Writes the map with the pixel size (metres) over the relief's extent.
// False with the reason in error when the file cannot be written.
bool writeReliefMap(const std::string& path, double pixelSize, std::string* error);

} // namespace datasetmaker
