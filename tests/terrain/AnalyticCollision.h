/*
 * Works out collision answers from a formula and a sphere, so a test knows the exact result.
 * Terrain queries turn the Cartesian point into latitude and longitude through the stored datum
 * and go through terrainAt, while boundary queries use only the centre and radius. Nothing is
 * cached or changed after construction, so queries can come in any order.
 */
#pragma once
// A camera collision object over a height surface given as a function of
// latitude and longitude: the minimum height is the terrain plus a margin,
// the smoothed surfaces are the terrain itself, and the boundary is a
// sphere (a point on its surface is outside, as with the engine's).

#include "engine/heights/CollisionInfo.h"
#include "engine/geo/Datum.h"

#include <cmath>
#include <functional>
#include <utility>

namespace navtest {

class AnalyticCollision : public DefaultCollisionInfo {
public:
    using HeightFunction = std::function<double(double lat, double lon)>;

    AnalyticCollision(
        HeightFunction height, const Datum& datum, const Vector3d& centre, double radius, double margin = 50.0)
        : m_height(std::move(height))
        , m_datum(datum)
        , m_centre(centre)
        , m_radius(radius)
        , m_margin(margin)
    {
    }

    double terrainAt(const Vector3d& p) const
    {
        const GeodCoordd g = m_datum.toGeodetic(p);
        return m_height(g.lat, g.lon);
    }
    double heightOf(const Vector3d& p) const
    {
        double lat = 0, lon = 0, h = 0;
        m_datum.cartesianToGeodetic(p, lat, lon, h);
        return h;
    }

    bool isAllowed(const Vector3d& p, int) const override { return (p - m_centre).length() < m_radius; }
    using DefaultCollisionInfo::constrain;
    // An outside point moves along its radius onto the sphere: with radius 100, a point 250 from
    // the centre ends 100 from it. A point at the centre is inside for any positive radius, so a
    // zero vector is not normalized.
    Vector3d constrain(const Vector3d& p, int) const override
    {
        if (isAllowed(p, 0))
            return p;
        return m_centre + (p - m_centre).normalized() * m_radius;
    }
    double terrainHeight(const Vector3d& p, bool) const override { return terrainAt(p); }
    double heightAboveTerrain(const Vector3d& p, bool) const override { return heightOf(p) - terrainAt(p); }
    // This is the datum's up direction, so the slope of the height function has no effect on it.
    Vector3d terrainNormal(const Vector3d& p) const override
    {
        const GeodCoordd g = m_datum.toGeodetic(p);
        return m_datum.upVector(g.lat, g.lon);
    }
    double minimumHeight(const Vector3d& p, bool) const override { return terrainAt(p) + m_margin; }
    Vector3d boundaryNormal(const Vector3d& p, int) const override { return (p - m_centre).normalized(); }
    Vector3d boundaryCentre(int) const override { return m_centre; }
    bool intersectBoundary(const Vector3d& o, const Vector3d& d, double& t1, double& t2, int) const override
    {
        const Vector3d oc = o - m_centre;
        // Solves |oc + t*d| = radius for t. With radius 5 and a unit direction aimed at a centre
        // 10 away, a = 1, b = -20 and c = 75, so disc = 100 and the hits are t = 5 and 15.
        const double a = d.dot(d), b = 2.0 * oc.dot(d), c = oc.dot(oc) - m_radius * m_radius;
        const double disc = b * b - 4 * a * c;
        // A line that only touches the sphere counts as a miss, and a zero direction would divide
        // by zero. In both cases t1 and t2 keep the caller's values.
        if (disc <= 0.0 || a == 0.0)
            return false;
        // Since a is positive, t1 is the smaller. Both count in lengths of d, and a start inside
        // the sphere gives t1 < 0 < t2.
        t1 = (-b - std::sqrt(disc)) / (2 * a);
        t2 = (-b + std::sqrt(disc)) / (2 * a);
        return true;
    }
    double isoSurfaceHeight(const Vector3d& p, double) const override { return terrainAt(p); }
    Vector3d groundPoint(const Vector3d& p) const override
    {
        return m_datum.toCartesian(m_datum.toGeodetic(p), terrainAt(p));
    }
    void drawBoundary() const override { }

private:
    // Whatever the function captures by reference must outlive this object.
    HeightFunction m_height;
    Datum m_datum;
    Vector3d m_centre;
    double m_radius;
    double m_margin;
};

} // namespace navtest
