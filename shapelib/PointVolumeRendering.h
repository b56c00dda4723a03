#pragma once
// The closed volume that stands for a point in the 3D view: an upright
// prism of 20 sides around the point, 1 m high (0.5 m above and below the
// point's height), its ring in the plane of the datum's east and south
// vectors at the point (x and y on a flat datum). 82 vertices, drawn as
// two triangle fans of 20 (the caps, the second reversed) and a triangle
// strip of 42 (the side, closed by repeating its first pair):
//
//   PointVolumeRendering::appendVolume(renderer, latLonHeight, 1.0, vertices);
//   PointVolumeRendering::drawVolume(start, 82);
//
// GUI/GL thread only (drawVolume draws from the bound vertex array).

#include "foundation/Vector.h"

#include <vector>

namespace shp {

class SHPShapefileRenderer;

class PointVolumeRendering {
public:
    static constexpr int kVerticesPerVolume = 82;

    // Appends the volume around the geodetic position (latitude, longitude,
    // height in metres), with the ring's radius, in render coordinates.
    static void appendVolume(const SHPShapefileRenderer& renderer, const Vector3d& geodetic, double radius,
        std::vector<Vector3f>& out);
    // Draws the volume of count vertices from start: fans of c = (count -
    // 2) / 4 from start and start + c, a strip of 2c + 2 from start + 2c.
    static void drawVolume(int start, int count);

protected:
    ~PointVolumeRendering() = default;
};

} // namespace shp
