#pragma once
// The colours of a terrain without an orthophoto, from height and slope:
// snow on high ground that is not too steep, rock on steep slopes and above
// the meadows, forest below the tree line, meadows elsewhere; then shaded by
// a light from the north-west.
//
// Those bands are set for alpine heights. A region that stays below them
// (hills, a plain) would come out as one meadow: there a colour ramp over
// the region's own height range (greens low, ochre and brown high) takes
// their place and the shading steepens the slopes in proportion to how flat
// the region is, so that its relief shows whatever its heights.

#include <cmath>
#include <cstdint>
#include <limits>

namespace datasetmaker {

// The heights of the whole region, metres; NaN where unknown (the alpine
// bands alone then).
struct HeightRange {
    double lowest = std::numeric_limits<double>::quiet_NaN();
    double highest = std::numeric_limits<double>::quiet_NaN();
};

// height in metres; (dzdx, dzdy) the slope, metres per metre towards east
// and north. Writes red, green, blue.
void terrainColour(double height, double dzdx, double dzdy, std::uint8_t rgb[3], const HeightRange& range = {});

} // namespace datasetmaker
