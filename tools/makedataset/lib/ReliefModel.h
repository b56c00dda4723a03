#pragma once
// A generated alpine relief: a few peaks and ridges, a winding main valley
// and side valleys, some 20 x 20 km in UTM zone 32 north. Heights in metres
// from about 750 to 4000 m; the same function everywhere, so every level of
// detail samples the one surface.

#include "tools/makedataset/lib/SampleGrid.h"

#include <memory>

namespace datasetmaker {

struct ReliefExtent {
    double originX = 590000.0; // north-west corner, UTM 32 north
    double originY = 5215000.0;
    double size = 20000.0; // metres per side
};

// Height in metres at UTM position (x, y).
double reliefHeight(const ReliefExtent& extent, double x, double y);

// The relief as a one-band sample grid of the given spacing (metres).
std::unique_ptr<SampleGrid> makeReliefGrid(const ReliefExtent& extent, double pixelSize, UtmGrid& grid);

} // namespace datasetmaker
