/*
 * Answers camera collision questions from two sources it does not own: the ellipsoid says where
 * the camera may be, the height query how low it may go. Boundary questions go to the ellipsoid as
 * cartesian points, while terrain questions are first turned into geodetic positions by the datum.
 * constrainCameraPosition joins the two, applying the boundary first and then the minimum height
 * at the place this gives.
 */
#include "engine/heights/CollisionInfo.h"

#include "config/IniParameter.h"
#include "engine/geo/Ellipsoid.h"
#include "engine/heights/HeightQuery.h"
#include "engine/heights/TerrainException.h"

#include <cmath>

namespace {

const ini_parameters::IniParameter<double> isoSurfaceLevelKey("COLLISION_ISO_SURFACE_HEIGHT", 500.0);
const ini_parameters::IniParameter<double> isoSurfaceOffsetKey("COLLISION_ISO_SURFACE_OFFSET", 0.0);
const ini_parameters::IniParameter<double> minTerrainHeightKey("COLLISION_MIN_TERRAIN_HEIGHT", 50.0);

} // namespace

CollisionInfo::~CollisionInfo() = default;

Vector3d DefaultCollisionInfo::constrain(const Vector3d& point, const Vector3d&, int word) const
{
    return constrain(point, word);
}

HeightmapEllipsoidCollisionInfo::HeightmapEllipsoidCollisionInfo(
    const HeightQuery* heights, const Ellipsoid* ellipsoid, const Datum& datum)
    : m_heights(heights)
    , m_ellipsoid(ellipsoid)
    , m_datum(datum)
{
    // Both pointers are tested here once, because the methods use them without a test; the two
    // objects must outlive this one.
    if (!heights)
        throw TerrainException("No IsoField loaded.");
    if (!ellipsoid)
        throw TerrainException("No collision Ellipsoid defined.");
    m_isoSurfaceLevel = isoSurfaceLevelKey.get();
    m_isoSurfaceOffset = isoSurfaceOffsetKey.get();
    m_minTerrainHeight = minTerrainHeightKey.get();
}

namespace {

GeodCoordf positionOf(const Datum& datum, const Vector3d& point)
{
    const GeodCoordd geodetic = datum.toGeodetic(point);
    return { static_cast<float>(geodetic.lat), static_cast<float>(geodetic.lon) };
}

} // namespace

bool HeightmapEllipsoidCollisionInfo::isAllowed(const Vector3d& point, int) const
{
    return m_ellipsoid->isAllowed(point);
}

Vector3d HeightmapEllipsoidCollisionInfo::constrain(const Vector3d& point, int) const
{
    return m_ellipsoid->constrain(point, 1.0);
}

double HeightmapEllipsoidCollisionInfo::terrainHeight(const Vector3d& point, bool acceptUncovered) const
{
    return m_heights->getHeightAt(positionOf(m_datum, point), 0.0f, acceptUncovered);
}

double HeightmapEllipsoidCollisionInfo::heightAboveTerrain(const Vector3d& point, bool acceptUncovered) const
{
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    m_datum.cartesianToGeodetic(point, latitude, longitude, height);
    // Both heights are measured from the datum, so the difference is negative below the ground,
    // and an infinite terrain height gives an infinite result of the opposite sign.
    return height - terrainHeight(point, acceptUncovered);
}

Vector3d HeightmapEllipsoidCollisionInfo::terrainNormal(const Vector3d& point) const
{
    return m_heights->terrainNormal(m_datum.toGeodetic(point));
}

double HeightmapEllipsoidCollisionInfo::minimumHeight(const Vector3d& point, bool acceptUncovered) const
{
    const GeodCoordf position = positionOf(m_datum, point);
    // The larger of two floors wins. With ground at 300, a clearance of 50 and an iso surface at
    // 800 with offset 0, the floors are 350 and 800 and the answer is 800.
    const double aboveTerrain = double(m_heights->getHeightAt(position, 0.0f, acceptUncovered)) + m_minTerrainHeight;
    const double isoSurface
        = double(m_heights->getHeightAt(position, static_cast<float>(m_isoSurfaceLevel), acceptUncovered))
        + m_isoSurfaceOffset;
    // An undecided comparison (a NaN) answers the iso surface.
    return aboveTerrain > isoSurface ? aboveTerrain : isoSurface;
}

Vector3d HeightmapEllipsoidCollisionInfo::boundaryNormal(const Vector3d& point, int) const
{
    return m_ellipsoid->normal(point);
}

Vector3d HeightmapEllipsoidCollisionInfo::boundaryCentre(int) const
{
    return m_ellipsoid->centre();
}

bool HeightmapEllipsoidCollisionInfo::intersectBoundary(
    const Vector3d& origin, const Vector3d& direction, double& t1, double& t2, int) const
{
    return m_ellipsoid->intersectRay(origin, direction, t1, t2);
}

double HeightmapEllipsoidCollisionInfo::isoSurfaceHeight(const Vector3d& point, double levelOffset) const
{
    // Uncovered points are not accepted here, unlike in constrainCameraPosition, so they come back
    // as +infinity.
    return m_heights->heightAtLevel(
        positionOf(m_datum, point), static_cast<float>(m_isoSurfaceLevel + levelOffset), 1, false);
}

Vector3d HeightmapEllipsoidCollisionInfo::groundPoint(const Vector3d& point) const
{
    const GeodCoordd geodetic = m_datum.toGeodetic(point);
    // Latitude and longitude stay as they are and only the height is replaced; an uncovered point
    // is accepted.
    return m_datum.toCartesian(geodetic, terrainHeight(point, true));
}

void HeightmapEllipsoidCollisionInfo::drawBoundary() const
{
    m_ellipsoid->draw();
}

Vector3d constrainCameraPosition(const CollisionInfo& collision, const Datum& datum, const Vector3d& position)
{
    // The boundary comes first because it can move the point sideways, and the minimum height has
    // to belong to the place where the camera ends up.
    const Vector3d inside = collision.constrain(position, -1);
    const double minimum = collision.minimumHeight(inside, true);
    // An infinite minimum would otherwise be turned into a cartesian point that is not finite.
    if (!std::isfinite(minimum))
        return inside;
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    datum.cartesianToGeodetic(inside, latitude, longitude, height);
    if (height >= minimum)
        return inside;
    return datum.toCartesian(GeodCoordd(latitude, longitude), minimum);
}
