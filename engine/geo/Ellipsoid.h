#pragma once
// Ellipsoid: the boundary of the region a camera may move in (or, turned
// inside out, a region it must stay out of).
//
// Its shape is a dome over a cylinder: in the ellipsoid's local frame (at the
// centre: east, north and up of the sphere of radius 6378137, turned about up
// by the heading) a point below the centre plane is lifted onto it, so below
// the centre the boundary goes on as a vertical elliptic cylinder of radii a
// and b. A point exactly on the surface is never allowed.
//
// All ellipsoids draw with one shared GLU quadric, created by the first and
// deleted when the last user calls deleteQuadric.
//
// Threads: GUI thread only; the shared quadric and its count are not locked.

#include "foundation/Matrix.h"
#include "foundation/Vector.h"

class Ellipsoid {
public:
    // drawStyle is a GLU quadric draw style (GLU_FILL, GLU_LINE, ...).
    Ellipsoid(bool keepOutside, double epsilon, int slices, int stacks, unsigned drawStyle);
    ~Ellipsoid();

    // One user of the shared quadric less; the last one deletes it.
    void deleteQuadric();

    // Centre, radii along the local x, y and z axes, and the heading (the
    // third orientation component, radians, counter-clockwise seen from above).
    void set(const Vector3d& centre, const Vector3d& radii, const Vector3d& orientation);
    void set(const Vector3d& centre, double a, double b, double c, double heading);

    // worldToLocal * (point - centre), with z raised to 0 when below (or NaN).
    Vector3d toLocal(const Vector3d& point) const;
    // (x/a)^2 + (y/b)^2 + (z/c)^2 of the local point.
    double normalizedDistance(const Vector3d& point) const;
    bool isAllowed(const Vector3d& point) const;
    // The ray parameters where origin + t * direction meets the surface;
    // false when it misses or only touches (discriminant below epsilon).
    bool intersectRay(const Vector3d& origin, const Vector3d& direction, double& t1, double& t2) const;
    // The point moved along direction onto the surface (t1 when positive,
    // else t2, times scale); unchanged when the ray misses.
    Vector3d moveOntoSurface(const Vector3d& point, const Vector3d& direction, double scale) const;
    // An allowed point unchanged, else moved along the line through the
    // centre onto the surface.
    Vector3d constrain(const Vector3d& point, double scale) const;
    // The unit outward normal at the point's local position, in world axes.
    Vector3d normal(const Vector3d& point) const;
    // The whole ellipsoid with the shared quadric (needs a current GL context).
    void draw() const;

    const Vector3d& centre() const { return m_centre; }
    const Vector3d& radii() const { return m_radii; }
    bool keepOutside() const { return m_keepOutside; }
    const Matrix4x4T<float>& worldToLocal() const { return m_worldToLocal; }
    const Matrix4x4T<float>& localToWorld() const { return m_localToWorld; }
    // Whether a shared quadric exists (for tests).
    static bool hasQuadric();

private:
    Vector3d rotateToLocal(const Vector3d& v) const;

    Vector3d m_centre;
    Matrix4x4T<float> m_worldToLocal;
    Matrix4x4T<float> m_localToWorld;
    Vector3d m_radii { 1.0, 1.0, 1.0 };
    bool m_keepOutside;
    double m_epsilon;
    int m_slices;
    int m_stacks;
    unsigned m_drawStyle;
};
