/*
 * Places a box's corners in world space, tests them against a camera's six frustum planes and,
 * separately, projects single points through a 4 x 4 matrix. The cull test computes the corners
 * afresh from the box's fields at each call. Its plane mask is both input and output: a plane that
 * holds the whole box drops out of it.
 */
#include "shapelib/OrientedBoundingBox.h"

#include "engine/gl/Camera.h"

#include <cmath>

Vector3f OrientedBoundingBox::corner(int k) const
{
    Vector3f p = centre;
    if (k >= 0 && k < 8) {
        p.x += (k & 1) ? halfExtents.x : -halfExtents.x;
        p.y += (k & 2) ? halfExtents.y : -halfExtents.y;
        p.z += (k & 4) ? halfExtents.z : -halfExtents.z;
    }
    // The offset is added before the rotation, so the centre is rotated too and must be given in
    // box coordinates.
    const float* o = orientation;
    return Vector3f(o[0] * p.x + o[1] * p.y + o[2] * p.z, o[3] * p.x + o[4] * p.y + o[5] * p.z,
        o[6] * p.x + o[7] * p.y + o[8] * p.z);
}

void OrientedBoundingBox::setExtents(const Vector3f& size)
{
    halfExtents = Vector3f(std::fabs(size.x) / 2, std::fabs(size.y) / 2, std::fabs(size.z) / 2);
    radius = halfExtents.length();
}

bool OrientedBoundingBox::cullAgainstFrustum(const Camera& camera, unsigned& mask) const
{
    if (!(mask & 63u))
        return true;
    // The corners once for all planes (a box is tested for every object of
    // a layer in every frame), relative to the eye under a perspective.
    const bool ortho = camera.getOrthoHeight() > 0.0;
    const Vector3d eye = camera.getPosition();
    Vector3d corners[8];
    for (int k = 0; k < 8; ++k) {
        const Vector3f c = corner(k);
        const Vector3d cd(c.x, c.y, c.z);
        corners[k] = ortho ? cd : cd - eye;
    }
    for (unsigned i = 0; i < 6; ++i) {
        if (!(mask & (1u << i)))
            continue;
        const Plane& plane = camera.getFrustumPlane(i);
        int inside = 0;
        for (const Vector3d& c : corners) {
            // Under a perspective the corners are already relative to the eye, so plane.d plays no
            // part.
            const double v = ortho ? plane.n.dot(c) - plane.d : plane.n.dot(c);
            if (v >= 0.0)
                ++inside;
        }
        if (inside == 0)
            return false;
        // Bits cleared here stay cleared even when a later plane returns false.
        if (inside == 8)
            mask &= ~(1u << i);
    }
    return true;
}

bool transformPointProjective(const float m[16], const Vector3f& p, Vector3f& out)
{
    // out must not be p itself: out.x is written before p.x is read again.
    const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    if (std::fabs(w) <= 1e-10f)
        return false;
    out.x = (m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]) / w;
    out.y = (m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]) / w;
    out.z = (m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]) / w;
    return true;
}
