/*
 * Finds how much of a straight line between two points stays above the terrain. The line is cut up
 * in Cartesian space, so the curvature of the datum counts, and each sample is turned back into
 * latitude, longitude and height to be compared with the ground there.
 */
#include "terrain/analysis/LineOfSight.h"

#include "engine/heights/HeightQuery.h"

#include <algorithm>
#include <cmath>

LineOfSightResult lineOfSight(const HeightQuery& heights, const GeodCoordd& viewpoint, double viewpointHeight,
    const GeodCoordd& target, double targetHeight, double spacing, int maxSamples)
{
    LineOfSightResult result;
    const Datum& datum = heights.datum();
    const Vector3d from = datum.toCartesian(viewpoint, viewpointHeight);
    const Vector3d to = datum.toCartesian(target, targetHeight);
    const double length = (to - from).length();
    if (!std::isfinite(length) || length <= 0.0 || heights.levelCount() == 0)
        return result;
    spacing = std::max(spacing, 0.1);
    // With at least 2 pieces one inner point is tested; the inner max keeps the bounds of clamp in
    // order. 95 m at a spacing of 10 m gives 10 pieces and so 9 samples.
    const int pieces = int(std::clamp(std::ceil(length / spacing), 2.0, double(std::max(maxSamples, 2))));
    // The last free point and its clearance over the terrain: first the
    // viewpoint itself.
    double lastT = 0.0;
    const float groundAtViewpoint
        = heights.heightAtLevel(GeodCoordf(float(viewpoint.lat), float(viewpoint.lon)), 0.0f, 0, false);
    double lastFree = std::isfinite(groundAtViewpoint) ? std::max(viewpointHeight - groundAtViewpoint, 0.0) : 0.0;
    for (int i = 1; i < pieces; ++i) {
        const double t = double(i) / pieces;
        const Vector3d point = from + (to - from) * t;
        double lat = 0.0, lon = 0.0, height = 0.0;
        if (!datum.cartesianToGeodetic(point, lat, lon, height))
            continue;
        ++result.samples;
        const float ground = heights.heightAtLevel(GeodCoordf(float(lat), float(lon)), 0.0f, 0, false);
        if (!std::isfinite(ground))
            continue; // uncovered or failed: nothing hides the line here
        const double clearance = height - double(ground);
        // With 6 m free at 0.4 and -2 m at 0.5 the crossing lies at 0.4 + 0.1 * 6 / 8 = 0.475. The
        // divisor stays above 0, as lastFree is not negative.
        if (clearance < 0.0) {
            // Between the last free point and this sample the line enters
            // the terrain.
            result.visibleFraction = lastT + (t - lastT) * lastFree / (lastFree - clearance);
            return result;
        }
        lastFree = clearance;
        lastT = t;
    }
    return result;
}
