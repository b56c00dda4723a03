// A selected path rendered as a video. GUI thread only.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/render/TerrainEngine.h"

#include "engine/gl/Camera.h"
#include "foundation/Log.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/FlightClock.h"
#include "terrain/navigation/FollowPathControlMode.h"
#include "terrain/navigation/qtMouseController.h"
#include "terrain/widget/capture/PathVideo.h"
#include "terrain/widget/capture/RenderDialog.h"
#include "terrain/widget/capture/VideoRenderer.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// The follow-path mode for a line object of the vector layer, looking at
// the centre of the line's box and rising to where its diagonal fills the
// view; null for objects that are no line.
FollowPathControlMode* pathVideoFollowMode(shp::SHPObject* object, QtCamController& controller, const Camera& camera)
{
    if (!object || !object->dataPort())
        return nullptr;
    auto* line = dynamic_cast<shp::SHPLinePersistentGeometryPort*>(object->dataPort()->getGeometryPort());
    if (!line || line->getNumPoints() < 1)
        return nullptr;
    const Datum& datum = controller.datum();
    const double inf = std::numeric_limits<double>::infinity();
    Vector3d lower(inf, inf, inf), upper(-inf, -inf, -inf);
    for (int i = 0; i < line->getNumPoints(); ++i) {
        Vector3d p;
        line->getCartesianPoint(p, i, datum);
        lower = Vector3d(std::min(lower.x, p.x), std::min(lower.y, p.y), std::min(lower.z, p.z));
        upper = Vector3d(std::max(upper.x, p.x), std::max(upper.y, p.y), std::max(upper.z, p.z));
    }
    const Vector3d centre = (lower + upper) * 0.5;
    return followPathTo(line, centre, (upper - lower).length(), controller.modeCollisionInfo(), datum, camera);
}

} // namespace

void TerrainEngineWidget::renderSelectedPath()
{
    QtCamController* controller = m_camController.data();
    shp::SHPListView* list = shapeListView();
    if (!controller || !list)
        return;
    shp::SHPObject* object = list->currentObject();
    Camera& camera = m_engine->getCamera();

    // The first mode only measures the flight for the dialog. Starting it
    // sets the flight clock and the mouse's style; both are given back, so
    // that a flight under way and the current mode's mouse go on as they
    // were.
    double seconds = 0.0;
    {
        std::unique_ptr<FollowPathControlMode> measure(pathVideoFollowMode(object, *controller, camera));
        if (!measure)
            return;
        const float clock = FlightClock::instance().time();
        auto* mouse = dynamic_cast<qtMouseController*>(controller->findDevice("MOUSE"));
        const int mouseStyle = mouse ? mouse->mouseMode() : 0;
        measure->init(controller);
        measure->startFollowing();
        seconds = measure->pathLength();
        FlightClock::instance().setTime(clock);
        if (mouse && mouse->mouseMode() != mouseStyle)
            controller->mouseDeviceEvent(mouseStyle);
    }
    if (!RenderDialog::execDialog(this, seconds, true))
        return;
    // The dialog's loop may have taken the controller or the list away.
    if (!m_camController || shapeListView() != list || list->currentObject() != object)
        return;

    std::unique_ptr<FollowPathControlMode> flight(pathVideoFollowMode(object, *controller, camera));
    if (!flight)
        return;
    if (!m_pathVideo)
        m_pathVideo = std::make_unique<PathVideo>(*this, [this] { m_pathRunning = false; });
    if (!m_pathVideo->startRenderer()) {
        // Nothing started: the view stays as it is.
        QMessageBox box(
            QMessageBox::Warning, tr("Pfad rendern"), VideoRenderer::instance().lastError(), QMessageBox::Ok, this);
        runDialog(box);
        return;
    }
    m_pathRunning = true;
    m_pathVideo->fly(*controller, std::move(flight));
}
