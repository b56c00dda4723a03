#pragma once
// Camera collision: what the navigation modes ask while they move the
// camera. A CollisionInfo answers from a boundary (the region the camera may
// be in) and from the height queries (the ground and the smoothed flight
// surfaces below a point). Points are cartesian points of the engine's datum.
//
// The trailing word arguments belong to the interface; the heightmap
// implementation ignores them. Heights where no iso surface covers a point
// are +infinity (unless uncovered points are accepted), -infinity where a
// surface fails; the operations pass them on unchanged.
//
// For a camera controller the one call that matters is
// constrainCameraPosition below: it keeps a position inside the boundary and
// above the ground.
//
// Threads: GUI thread only.

#include "engine/geo/Datum.h"
#include "foundation/Vector.h"

class Ellipsoid;
class HeightQuery;

class CollisionInfo {
public:
    virtual ~CollisionInfo();
    virtual bool isAllowed(const Vector3d& point, int word) const = 0;
    // The point moved back into the allowed region; further is not used by
    // the implementations here.
    virtual Vector3d constrain(const Vector3d& point, const Vector3d& further, int word) const = 0;
    virtual Vector3d constrain(const Vector3d& point, int word) const = 0;
    virtual double terrainHeight(const Vector3d& point, bool acceptUncovered) const = 0;
    virtual double heightAboveTerrain(const Vector3d& point, bool acceptUncovered) const = 0;
    virtual Vector3d terrainNormal(const Vector3d& point) const = 0;
    // The lowest height the camera may have above the point.
    virtual double minimumHeight(const Vector3d& point, bool acceptUncovered) const = 0;
    virtual Vector3d boundaryNormal(const Vector3d& point, int word) const = 0;
    virtual Vector3d boundaryCentre(int word) const = 0;
    virtual bool intersectBoundary(
        const Vector3d& origin, const Vector3d& direction, double& t1, double& t2, int word) const = 0;
    // The height of the collision's iso surface raised by levelOffset.
    virtual double isoSurfaceHeight(const Vector3d& point, double levelOffset) const = 0;
    // The point moved along the vertical onto the terrain.
    virtual Vector3d groundPoint(const Vector3d& point) const = 0;
    virtual void drawBoundary() const = 0;
};

// Answers the three-argument constrain with the two-argument one.
class DefaultCollisionInfo : public CollisionInfo {
public:
    Vector3d constrain(const Vector3d& point, const Vector3d& further, int word) const override;
    using CollisionInfo::constrain;
};

// The boundary is an Ellipsoid, the ground the engine widget's HeightQuery
// (neither owned). Reads COLLISION_ISO_SURFACE_HEIGHT (default 500),
// COLLISION_ISO_SURFACE_OFFSET (0) and COLLISION_MIN_TERRAIN_HEIGHT (50)
// once, in the constructor, which throws TerrainException "No IsoField
// loaded." without heights and "No collision Ellipsoid defined." without an
// ellipsoid.
class HeightmapEllipsoidCollisionInfo : public DefaultCollisionInfo {
public:
    HeightmapEllipsoidCollisionInfo(const HeightQuery* heights, const Ellipsoid* ellipsoid, const Datum& datum);

    bool isAllowed(const Vector3d& point, int word) const override;
    using DefaultCollisionInfo::constrain;
    Vector3d constrain(const Vector3d& point, int word) const override;
    double terrainHeight(const Vector3d& point, bool acceptUncovered) const override;
    double heightAboveTerrain(const Vector3d& point, bool acceptUncovered) const override;
    Vector3d terrainNormal(const Vector3d& point) const override;
    double minimumHeight(const Vector3d& point, bool acceptUncovered) const override;
    Vector3d boundaryNormal(const Vector3d& point, int word) const override;
    Vector3d boundaryCentre(int word) const override;
    bool intersectBoundary(
        const Vector3d& origin, const Vector3d& direction, double& t1, double& t2, int word) const override;
    double isoSurfaceHeight(const Vector3d& point, double levelOffset) const override;
    Vector3d groundPoint(const Vector3d& point) const override;
    void drawBoundary() const override;

    double isoSurfaceLevel() const { return m_isoSurfaceLevel; }
    double isoSurfaceOffset() const { return m_isoSurfaceOffset; }
    double minTerrainHeight() const { return m_minTerrainHeight; }

private:
    const HeightQuery* m_heights;
    const Ellipsoid* m_ellipsoid;
    Datum m_datum;
    double m_isoSurfaceLevel;
    double m_isoSurfaceOffset;
    double m_minTerrainHeight;
};

// A camera position kept inside the collision boundary and not below the
// minimum height there: the position constrained into the boundary, then,
// when its height lies below collision.minimumHeight (uncovered ground
// accepted), lifted along the vertical of the datum to that height. Where
// the minimum height is not finite the constrained position is returned.
Vector3d constrainCameraPosition(const CollisionInfo& collision, const Datum& datum, const Vector3d& position);
