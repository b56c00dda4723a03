#pragma once
// The vector layer's bounding box: a 3 x 3 orientation (row-major), the
// centre in box coordinates, half extents and the radius of the enclosing
// sphere. Boxes built by the shape objects have the identity orientation.

#include "foundation/Vector.h"

class Camera;

struct OrientedBoundingBox {
    float orientation[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    Vector3f centre;
    Vector3f halfExtents;
    float radius = 0.0f;

    // Corner k = 0..7 (bit 0 +x, bit 1 +y, bit 2 +z half extent, else
    // minus), 8 the centre; in world orientation.
    Vector3f corner(int k) const;
    Vector3f worldCentre() const { return corner(8); }
    // Half extents |size| / 2 and the radius that follows from them.
    void setExtents(const Vector3f& size);
    // For every plane i < 6 whose bit is set in mask: no corner inside ->
    // false at once; all inside -> the bit is cleared. True otherwise.
    bool cullAgainstFrustum(const Camera& camera, unsigned& mask) const;
};

// With m column-major: w = m[3]x + m[7]y + m[11]z + m[15]; false when
// |w| <= 1e-10, else out = (row i of m applied to (x, y, z, 1)) / w.
bool transformPointProjective(const float m[16], const Vector3f& p, Vector3f& out);
