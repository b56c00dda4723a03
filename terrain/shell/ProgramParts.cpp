#include "terrain/shell/ProgramParts.h"

#include "terrain/analysis/AnalysisViewExtensions.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/gpx/GpxViewExtensions.h"
#include "terrain/live/rtgps/RtgpsRecordingSupport.h"
#include "terrain/live/rtgps/RtgpsShapefile.h"
#include "terrain/network/NetworkViewExtensions.h"
#include "terrain/ui/SHPObjectPropertyEditDialog.h"
#include "terrain/ui/VectorDataExport.h"
#include "terrain/userobjects/GpsLayerMaker.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/userobjects/UserObjectsViewExtensions.h"

#include "shapelib/SHPWidget.h"

#include <QUrl>

void installProgramParts()
{
    installAnalysisViewExtensions();
    installUserObjectsViewExtensions();
    // "Eigenschaften" of a user object opens the main window's editor.
    ugo::UserGeoObjectManagerUIAdapter::setPropertyEditor(runObjectPropertyEditor);
    // The user objects' GPS layer is the live data services' track layer.
    ugo::setGpsLayerMaker([](shp::SHPShapefileRenderer* renderer, const OGRSpatialReference* reference) {
        return std::unique_ptr<shp::SHPShapefile>(new rtgps::RtgpsShapefile(renderer, reference));
    });
    // Its recordings, with their connect and properties dialogs.
    rtgps::installGpsRecordingSupport();
    installGpxViewExtensions();
    // The export and import dialogs of vector data.
    vectorexport::installVectorDataDialogs();
    installNetworkViewExtensions();
    // An object's link goes to the desktop as every other address does: the
    // user learns when nothing opens it.
    shp::SHPWidget::setUrlOpener([](const QUrl& address) { return openExternalUrl(address); });
}
