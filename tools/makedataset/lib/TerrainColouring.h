#pragma once
// The colours of a terrain without an orthophoto, from height and slope:
// snow on high ground that is not too steep, rock on steep slopes and above
// the meadows, forest below the tree line, meadows elsewhere; then shaded by
// a light from the north-west.

#include <cstdint>

namespace datasetmaker {

// height in metres; (dzdx, dzdy) the slope, metres per metre towards east
// and north. Writes red, green, blue.
void terrainColour(double height, double dzdx, double dzdy, std::uint8_t rgb[3]);

} // namespace datasetmaker
