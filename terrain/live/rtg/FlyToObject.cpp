/*
 * Takes the vertex added to a lift's line for a camera flight out again when the flight's target
 * is deleted.
 */
#include "terrain/live/rtg/FlyToObject.h"

#include "foundation/Log.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"

namespace rtg {

FlyToObject::~FlyToObject() = default;

RoutingFlyToObject::~RoutingFlyToObject()
{
    shp::SHPObject* lift = object();
    shp::SHPObjectDataPort* data = lift ? lift->dataPort() : nullptr;
    shp::SHPObjectGeometryPort* geometry = data ? data->getGeometryPort() : nullptr;
    if (!geometry)
        return;
    // The index dates from construction and the line may have changed since, so it is checked
    // against the present count: with 5 points, 0 to 4 pass.
    if (m_vertexIndex < 0 || m_vertexIndex >= geometry->getNumPoints()) {
        logging::warning(logging::Normal) << "lift animation: the added vertex " << m_vertexIndex
                                          << " is no longer on the lift's line; nothing removed";
        return;
    }
    geometry->removePoint(m_vertexIndex);
}

} // namespace rtg
