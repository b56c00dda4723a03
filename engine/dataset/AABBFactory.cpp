/*
 * Turns a cell address into its projected rectangle, its height range and the render-space corners
 * of its volume, with an optional placement transform. Heights come from the box file that
 * readFile loads, positions from the georeference factory, up vectors and radius from the header's
 * datum. The georeference factory is held by a bare pointer and must outlive this object.
 */
#include "engine/dataset/AABBFactory.h"

#include "engine/gl/BiquadraticTransform.h"
#include "engine/geo/CoordinateTransform.h"
#include "engine/dataset/GeoRefFactory.h"
#include "engine/geo/RenderSpace.h"
#include "engine/dataset/TerrainQuadtreeHeader.h"
#include "foundation/Log.h"

#include <cmath>
#include <cstring>

TileTransformFactory::~TileTransformFactory() = default;
BBFactory::~BBFactory() = default;

namespace {

// A cell is drawn from its own corners while it spans less than this in
// latitude and in longitude.
constexpr double kSmallCellDegrees = 50.0;

} // namespace

AABBFactory::AABBFactory(const TerrainQuadtreeHeader& header, const GeoRefFactory* geoRefFactory)
    : m_projection(projectionOf(header))
    , m_geoRefFactory(geoRefFactory)
    , m_earthRadius(float(m_projection.datum.semiMajorAxis()))
{
}

AABBFactory::~AABBFactory() = default;

bool AABBFactory::readFile(const std::string& path, std::uint32_t levels, std::uint32_t extraLevels)
{
    if (!m_heightRanges.read(path)) {
        logging::error() << "error while reading bounding box file " << path;
        return false;
    }
    // A file whose level counts differ is dropped again right after reading; the stored counts
    // change only once both match.
    if (m_heightRanges.levelCount() != levels || m_heightRanges.extraLevelCount() != extraLevels) {
        logging::error() << "bounding box quadtree format does not match.";
        m_heightRanges.clear();
        return false;
    }
    m_levels = levels;
    m_extraLevels = extraLevels;
    return true;
}

void AABBFactory::getBox(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t extraLevel,
    double rectangle[4], float& zMin, float& zMax) const
{
    m_heightRanges.getBoundingBox(x, y, level + extraLevel, zMin, zMax);
    const Vector2f c = m_geoRefFactory->cellCoverage(x, y, level);
    const Vector2d p0 = m_geoRefFactory->cellToProjected(x, y, level, 0.0f, 0.0f);
    const Vector2d p1 = m_geoRefFactory->cellToProjected(x, y, level, c.x, c.y);
    // Projected y may fall while the cell fraction rises, as with a negative pixel height, so the
    // two corners are sorted.
    rectangle[0] = std::min(p0.x, p1.x);
    rectangle[1] = std::min(p0.y, p1.y);
    rectangle[2] = std::max(p0.x, p1.x);
    rectangle[3] = std::max(p0.y, p1.y);
}

float AABBFactory::topHeight(double f, float zMax, float earthRadius)
{
    // The negated test also sends a NaN here. At 0.99999 the up vectors are about 0.26 degrees
    // apart.
    if (!(f < 0.99999))
        return zMax;
    // Midway between the corners a flat top sinks to its radius times the cosine of the half
    // angle, so the radius is divided by that cosine. With f = 0.5 the angle is 60 degrees, and
    // radius 1000 with zMax 0 gives 1000 / 0.866 - 1000, about 155.
    const double top = (double(earthRadius) + zMax) / std::cos(std::acos(f) / 2.0) - double(earthRadius);
    return std::isnan(top) ? zMax : float(top);
}

void AABBFactory::getCorners(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t extraLevel,
    float corners[24], std::unique_ptr<Transform>* transform) const
{
    float zMin = 0.0f, zMax = 0.0f;
    // A cell that contains() rejects takes the height range of the root cell.
    if (m_geoRefFactory->contains(x, y, level, false))
        m_heightRanges.getBoundingBox(x, y, level + extraLevel, zMin, zMax);
    else
        m_heightRanges.getBoundingBox(0, 0, 0, zMin, zMax);

    const RenderSpace& space = *m_geoRefFactory->renderSpace();
    const Vector2f c = m_geoRefFactory->cellCoverage(x, y, level);
    std::array<Vector2d, 4> projected;
    std::array<GeodCoordd, 4> geodetic;
    std::array<Vector3d, 4> up;
    for (int i = 0; i < 4; ++i) {
        // Corner i takes its x from bit 0 and its y from bit 1, so 0 and 3 are diagonal, as
        // topHeight needs.
        projected[i] = m_geoRefFactory->cellToProjected(x, y, level, float(i % 2) * c.x, float(i / 2) * c.y);
        if (!space.transform().projectedToGeodetic(projected[i], geodetic[i]))
            geodetic[i] = GeodCoordd(0.0, 0.0);
        up[i] = m_projection.datum.upVector(geodetic[i].lat, geodetic[i].lon);
    }
    const bool small = std::fabs(geodetic[0].lon - geodetic[1].lon) < kSmallCellDegrees
        && std::fabs(geodetic[0].lat - geodetic[2].lat) < kSmallCellDegrees;

    if (small) {
        const float zTop = topHeight(up[0].dot(up[3]), zMax, m_earthRadius);
        for (int i = 0; i < 4; ++i) {
            const Vector3d bottom = space.fromProjected(projected[i], zMin);
            const Vector3d top = space.fromProjected(projected[i], zTop);
            float* corner = corners + 6 * i;
            corner[0] = float(bottom.x);
            corner[1] = float(bottom.y);
            corner[2] = float(bottom.z);
            corner[3] = float(top.x);
            corner[4] = float(top.y);
            corner[5] = float(top.z);
        }
    } else {
        const float r = m_earthRadius;
        const float cube[24] = { -r, -r, -r, r, -r, -r, r, r, -r, -r, r, -r, -r, -r, r, r, -r, r, r, r, r, -r, r, r };
        std::memcpy(corners, cube, sizeof cube);
    }

    if (!transform)
        return;
    // Cleared first, so a large cell without an installed factory hands back null and not the
    // caller's earlier transform.
    transform->reset();
    // An installed factory is asked for cells of either size; the built-in transform is made for
    // small cells alone.
    if (m_transformFactory) {
        *transform = m_transformFactory->create(space, c, projected, geodetic, up);
    } else if (small) {
        // Mesh x and y run over the covered part of a cell of width 1, and
        // heights are in the same unit: the full cell's projected width.
        const float width = float((projected[1].x - projected[0].x) / double(c.x));
        *transform = std::make_unique<BiquadraticTransform>(
            space, projected[0], projected[1], projected[2], projected[3], up, width, c.x, c.y);
    }
}
