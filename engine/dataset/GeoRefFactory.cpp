/*
 * Builds the georeference of a quadtree domain from a projection descriptor and converts cell
 * points to latitude and longitude. makeGeoRefFactoryFromHeader() extracts the descriptor with
 * projectionOf() and passes it to makeGeoRefFactory(), which picks the plain or the composed
 * factory and discards one whose transform is not valid. Conversion takes two steps: cell to
 * projected through the domain, then projected to geodetic through the RenderSpace's transform.
 */
#include "engine/dataset/GeoRefFactory.h"

#include "engine/dataset/ComposedGeoRefFactory.h"
#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/RenderSpace.h"
#include "engine/dataset/TerrainQuadtreeHeader.h"
#include "engine/geo/trProjection.h"
#include "foundation/Log.h"

#include <cstring>

namespace {

// Kind of the descriptors whose georeference comes from external zone files.
constexpr std::uint32_t kComposedProjection = 4;

} // namespace

// The domain base is built first, so cellToProjected() can already be used here. During
// construction the call does not reach an override in a derived class, so a composed factory is
// also referenced at its own domain's root centre.
GeoRefFactory::GeoRefFactory(const QuadtreeDomain& domain, const trProjection& descriptor)
    : QuadtreeDomain(domain)
    , m_renderSpace(std::make_shared<RenderSpace>(descriptor, cellToProjected(0, 0, 0, 0.5f, 0.5f)))
{
}

GeoRefFactory::GeoRefFactory(const GeoRefFactory& other)
    : QuadtreeDomain(other)
    , m_renderSpace(other.m_renderSpace)
{
}

GeoRefFactory::~GeoRefFactory() = default;

bool GeoRefFactory::hasGeoreference(std::uint32_t, std::uint32_t, std::uint32_t) const
{
    return true;
}

GeodCoordd GeoRefFactory::rootToGeodetic(float fx, float fy) const
{
    return cellToGeodetic(0, 0, 0, fx, fy);
}

GeodCoordd GeoRefFactory::cellToGeodetic(
    std::uint32_t x, std::uint32_t y, std::uint32_t level, float fx, float fy) const
{
    GeodCoordd geodetic;
    if (!m_renderSpace->transform().projectedToGeodetic(cellToProjected(x, y, level, fx, fy), geodetic))
        return GeodCoordd(0.0, 0.0);
    return geodetic;
}

trProjection projectionOf(const TerrainQuadtreeHeader& header)
{
    trProjection projection;
    std::memcpy(static_cast<void*>(&projection), header.projectionBytes(), sizeof projection);
    return projection;
}

std::unique_ptr<GeoRefFactory> makeGeoRefFactory(
    const QuadtreeDomain& domain, const trProjection& descriptor, const std::string& zoneDirectory, unsigned nesting)
{
    std::unique_ptr<GeoRefFactory> factory;
    if (descriptor.kind == kComposedProjection) {
        // A zone file whose zones name zone files again could go on for ever.
        if (nesting > ComposedGeoRefFactory::kMaxNesting) {
            logging::warning(logging::Important) << "External georeference file " << descriptor.zoneFileName()
                                                 << " is nested too deeply. Skipping zone.";
            return nullptr;
        }
        // With kMaxNesting at 4, nesting 0 to 4 gets here, while 5 has been refused above.
        factory = std::make_unique<ComposedGeoRefFactory>(domain, descriptor, zoneDirectory, nesting);
    } else {
        factory = std::make_unique<GeoRefFactory>(domain, descriptor);
    }
    // Applies to both kinds, so a caller gets either a factory with a valid transform or null.
    if (!factory->renderSpace()->transform().isValid())
        return nullptr;
    return factory;
}

std::unique_ptr<GeoRefFactory> makeGeoRefFactoryFromHeader(
    const TerrainQuadtreeHeader& header, std::uint32_t extraLevels, const std::string& zoneDirectory)
{
    return makeGeoRefFactory(QuadtreeDomain(header, extraLevels), projectionOf(header), zoneDirectory);
}
