/*
 * Fills a table of four callbacks and hands it to the user objects' command adapter, so that code
 * which knows only the generic UserGeoObject can make, connect, stop and configure a GPS
 * recording. The last three callbacks cast the object back to RtGpsRecordGeoObject and do nothing
 * for an object of another kind.
 */
#include "terrain/live/rtgps/RtgpsRecordingSupport.h"

#include "terrain/live/rtgps/RtGpsRecordGeoObject.h"
#include "terrain/live/rtgps/RtgpsConnectDialog.h"
#include "terrain/live/rtgps/RtgpsPropertiesDialog.h"

#include "foundation/Log.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/widget/AbstractTerrainEngineWidget.h"

namespace rtgps {

void installGpsRecordingSupport()
{
    ugo::UserGeoObjectManagerUIAdapter::GpsRecordingSupport support;
    support.makeRecording = [](ugo::UserGroup& group, shp::SHPShapefile* layer, QObject* view) -> ugo::UserGeoObject* {
        if (!layer) {
            logging::error() << "GPS: the user objects have no GPS layer; no recording is made";
            return nullptr;
        }
        // The cast gives null for a null view as well as for one that is no terrain widget; the
        // recording is then still made, only with a null camera controller.
        auto* widget = qobject_cast<AbstractTerrainEngineWidget*>(view);
        return new RtGpsRecordGeoObject(&group, layer, widget ? widget->camController() : nullptr);
    };
    support.connect = [](ugo::UserGeoObject& object) {
        if (auto* recording = dynamic_cast<RtGpsRecordGeoObject*>(&object)) {
            RtgpsConnectDialog dialog(nullptr, recording);
            runDialog(dialog);
        }
    };
    support.stop = [](ugo::UserGeoObject& object) {
        if (auto* recording = dynamic_cast<RtGpsRecordGeoObject*>(&object))
            recording->dataManager().disconnectGPS();
    };
    support.properties = [](ugo::UserGeoObject& object) {
        if (auto* recording = dynamic_cast<RtGpsRecordGeoObject*>(&object)) {
            RtgpsPropertiesDialog dialog(nullptr, recording);
            runDialog(dialog);
        }
    };
    ugo::UserGeoObjectManagerUIAdapter::setGpsRecordingSupport(std::move(support));
}

} // namespace rtgps
