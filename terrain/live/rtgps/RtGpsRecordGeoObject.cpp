#include "terrain/live/rtgps/RtGpsRecordGeoObject.h"

#include "terrain/live/rtgps/RtgpsShapefile.h"
#include "terrain/navigation/QtCamController.h"

#include "shapelib/SHPMultiPoint.h"
#include "shapelib/SHPShapefile.h"

namespace rtgps {

RtGpsRecordGeoObject::RtGpsRecordGeoObject(
    ugo::UserGroup* group, shp::SHPShapefile* layer, QtCamController* redrawTarget)
    : ugo::UserGeoObject(group)
    , m_manager(&m_store)
    , m_layer(layer)
    , m_redrawTarget(redrawTarget)
{
    m_dataPort = std::make_unique<RtgpsDataPort>(m_layer, &m_store);
    // The track follows the store first, the redraw request after it: a
    // new token extends the track before the frame is asked for.
    m_track = std::make_unique<RtgpsGeometryPort>(m_dataPort.get(), &m_store);
    m_multiPort = std::make_unique<RtgpsMultiGeometryPort>(m_track.get());
    m_dataPort->setGeometryPort(m_multiPort.get());
    if (m_layer) {
        m_shape = new shp::SHPMultiPoint(m_layer, m_dataPort.get());
        m_shape->setVisible(true);
        m_layer->addObject(m_shape);
    }
    m_store.changed.connect(this, &RtGpsRecordGeoObject::requestRedraw);
}

RtGpsRecordGeoObject::~RtGpsRecordGeoObject()
{
    m_manager.disconnectGPS();
    m_store.changed.disconnect(this, &RtGpsRecordGeoObject::requestRedraw);
    // Destroyed with its group (at the end of the program) rather than
    // removed: the layer must not keep the object that goes now.
    if (m_layer && m_shape && m_layer->findObject(std::int32_t(m_shape->getId())) == m_shape)
        m_layer->removeObject(m_shape);
    delete m_shape;
    m_shape = nullptr;
    m_dataPort->setGeometryPort(nullptr);
    m_multiPort.reset();
    m_track.reset();
    m_dataPort.reset();
}

bool RtGpsRecordGeoObject::remove()
{
    bool allow = true;
    removeRequested.emit(this, allow);
    if (!allow)
        return false;
    if (m_layer && m_shape)
        m_layer->removeObject(m_shape);
    removed.emit(this);
    delete this;
    return true;
}

shp::SHPObject* RtGpsRecordGeoObject::layerObject() const
{
    return m_shape;
}

void RtGpsRecordGeoObject::setConnection(const std::string& portName, int baudRate)
{
    m_portName = portName;
    m_baudRate = baudRate;
}

void RtGpsRecordGeoObject::setPointLimit(int limit)
{
    // 0 and other negative values mean nothing sensible: all points.
    m_track->setPointLimit(limit >= 1 ? limit : -1);
}

int RtGpsRecordGeoObject::getPointLimit() const
{
    return m_track->getPointLimit();
}

void RtGpsRecordGeoObject::requestRedraw()
{
    if (m_redrawTarget)
        m_redrawTarget->requestRedraw();
}

} // namespace rtgps
