#pragma once
// Point-list operations of the vector layer: simplification, smoothing and
// resampling along the terrain.

#include "foundation/Vector.h"

#include <functional>
#include <vector>

namespace shp {

// Keeps the first and the last point and drops the points that lie within
// the tolerance of the simplified line (Douglas-Peucker over the selected
// coordinates); lists of fewer than 3 points are copied.
void simplifyPoints(const std::vector<Vector3f>& points, std::vector<Vector3f>& out, float tolerance, bool useX = true,
    bool useY = true, bool useZ = true);
void simplifyPoints(const std::vector<Vector3d>& points, std::vector<Vector3d>& out, double tolerance,
    bool useX = true, bool useY = true, bool useZ = true);

// Replaces the selected coordinates of the interior points by weighted
// means of the points within the support distance along the line, the
// weights cos(pi/2 * distance / support) ^ exponent; first and last points
// stay. Fewer than 3 points or a support <= 0 copy the list.
void smoothPoints(const std::vector<Vector3d>& points, std::vector<Vector3d>& out, double support, double exponent,
    bool useX, bool useY, bool useZ);

// Points along the planar line every spacing units (the vertices kept), each
// with the height the function gives. At most maxPoints points are made; a
// longer line is sampled more coarsely.
void resampleOnTerrain(std::vector<Vector3d>& out, const std::vector<Vector3d>& planar,
    const std::function<Vector3d(const Vector3d&)>& height, double spacing, std::size_t maxPoints = 200000);

} // namespace shp
