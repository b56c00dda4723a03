/*
 * Maps a descriptor's kind to a function that builds the matching transform. The constructor fills
 * the table, and create looks a kind up there and falls back to the OGR transform when it finds
 * nothing usable. The table is not locked, so registrations belong before any concurrent create.
 */
#include "engine/geo/CoordinateTransformFactory.h"

#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/LatLonCoordinateTransform.h"
#include "engine/geo/OGRSRSCoordinateTransform.h"
#include "engine/geo/UTMCoordinateTransform.h"

CoordinateTransformFactory::CoordinateTransformFactory()
{
    registerCreator(trProjection::None,
        [](const trProjection& p) { return std::make_unique<CoordinateTransform>(p); });
    registerCreator(trProjection::Geographic,
        [](const trProjection& p) { return std::make_unique<LatLonCoordinateTransform>(p); });
    registerCreator(trProjection::UTM, [](const trProjection& p) { return std::make_unique<UTMCoordinateTransform>(p); });
    registerCreator(trProjection::Composed,
        [](const trProjection& p) { return std::make_unique<LatLonCoordinateTransform>(p); });
}

CoordinateTransformFactory::~CoordinateTransformFactory() = default;

CoordinateTransformFactory& CoordinateTransformFactory::instance()
{
    static CoordinateTransformFactory factory;
    return factory;
}

void CoordinateTransformFactory::registerCreator(std::uint32_t kind, Creator creator)
{
    // Registering a kind again replaces its earlier creator, the defaults included.
    m_creators[kind] = std::move(creator);
}

std::unique_ptr<CoordinateTransform> CoordinateTransformFactory::create(const trProjection& projection) const
{
    const auto it = m_creators.find(projection.kind);
    // An empty std::function can be registered too; calling it would throw std::bad_function_call,
    // so it counts as not registered and takes the fallback below.
    if (it != m_creators.end() && it->second)
        return it->second(projection);
    return makeOGRSRSCoordinateTransform(projection);
}

std::unique_ptr<CoordinateTransform> makeOGRSRSCoordinateTransform(const trProjection& projection)
{
    return std::make_unique<OGRSRSCoordinateTransform>(projection);
}
