#pragma once
// A live GPS recording among the user's objects: it sits in a group under
// a name, is renamed, moved and removed like the user's points and paths,
// and shows its track as one multi-point object of the GPS layer. It owns
// the token store, the data manager that feeds the store from a reader,
// the track's ports and the shape object.
//
//   auto* recording = new rtgps::RtGpsRecordGeoObject(group, gpsLayer, controller);
//   group->addObject(recording, L"Heute", true);
//   if (recording->dataManager().testConnection(port, 4800) == 0
//       && recording->dataManager().startRecording(port, 4800) == 0)
//       recording->setConnection(port, 4800);
//   recording->setPointLimit(250);              // the last 250 points
//
// Every new token first extends the track (when it carries a position) and
// then asks the camera controller for a frame. Stopping and connecting
// again appends to the same track; tokens and points live in memory only,
// as long as the object. The object has no side files.
//
// GUI thread only.

#include "terrain/live/rtgps/GPSTokenStore.h"
#include "terrain/live/rtgps/RtGPSDataManager.h"
#include "terrain/userobjects/UserGeoObject.h"

#include <QPointer>

#include <memory>
#include <string>

class QtCamController;
namespace shp {
class SHPMultiPoint;
class SHPObject;
class SHPShapefile;
}

namespace rtgps {

class RtgpsDataPort;
class RtgpsGeometryPort;
class RtgpsMultiGeometryPort;

class RtGpsRecordGeoObject : public ugo::UserGeoObject {
public:
    // The layer (none: the track is kept but not drawn) and the redraw
    // target (none: no frames asked for) are not owned.
    RtGpsRecordGeoObject(ugo::UserGroup* group, shp::SHPShapefile* layer, QtCamController* redrawTarget);
    // Disconnects the reader; takes the shape object out of the layer when
    // it is still there.
    ~RtGpsRecordGeoObject() override;

    int type() const override { return GpsRecordKind; }
    std::wstring name() const override { return m_name; }
    void setName(const std::wstring& name) override { m_name = name; }
    // A listener may refuse; otherwise the track leaves the layer, the
    // removal is announced and the object is destroyed.
    bool remove() override;
    std::string descriptionFileName() const override { return std::string(); }
    void setAlternateHtmlEnabled(bool enabled) override { m_alternateHtml = enabled; }
    bool alternateHtmlEnabled() const override { return m_alternateHtml; }
    // The track's multi-point object (none without a layer).
    shp::SHPObject* layerObject() const override;

    // The connection of the last successful start: port name and baud
    // rate (empty and 0 before).
    const std::string& getPortName() const { return m_portName; }
    int getBaudRate() const { return m_baudRate; }
    void setConnection(const std::string& portName, int baudRate);

    // -1 all points, N >= 1 the last N.
    void setPointLimit(int limit);
    int getPointLimit() const;

    RtGPSDataManager& dataManager() { return m_manager; }
    GPSTokenStore& tokenStore() { return m_store; }
    const RtgpsGeometryPort& track() const { return *m_track; }
    shp::SHPMultiPoint* shapeObject() const { return m_shape; }
    shp::SHPShapefile* layer() const { return m_layer; }

private:
    void requestRedraw();

    GPSTokenStore m_store;
    RtGPSDataManager m_manager;
    std::unique_ptr<RtgpsMultiGeometryPort> m_multiPort;
    std::unique_ptr<RtgpsDataPort> m_dataPort;
    shp::SHPShapefile* m_layer;
    std::unique_ptr<RtgpsGeometryPort> m_track;
    shp::SHPMultiPoint* m_shape = nullptr;
    QPointer<QtCamController> m_redrawTarget;
    std::string m_portName;
    int m_baudRate = 0;
    std::wstring m_name;
    bool m_alternateHtml = false;
};

} // namespace rtgps
