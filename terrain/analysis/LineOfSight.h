#pragma once
// How much of a line of sight the viewpoint sees: the straight line in
// space from the viewpoint to the target is sampled at a fixed spacing, and
// the first sample below the terrain ends the visible part. The result is
// the share of the line's length from the viewpoint up to that crossing
// (interpolated between the last free and the first hidden sample); 1 when
// the terrain hides no sample. Samples the terrain does not cover count as
// free. The ends themselves are not tested: they stand on the terrain.
//
// GUI thread (the height query's thread).

#include "foundation/GeodCoord.h"

class HeightQuery;

struct LineOfSightResult {
    double visibleFraction = 1.0;
    int samples = 0;
};

// spacing: metres between samples (at least 0.1 m); at most maxSamples
// samples are taken over the whole line (the spacing widens for long lines).
LineOfSightResult lineOfSight(const HeightQuery& heights, const GeodCoordd& viewpoint, double viewpointHeight,
    const GeodCoordd& target, double targetHeight, double spacing = 10.0, int maxSamples = 20000);
