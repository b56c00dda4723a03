/*
 * Turns presses on the player bar into calls on a running FollowPathControlMode, and turns signals
 * from the profile and the controller back into button states. The flight is looked up with
 * followingMode() at each press and not stored, since the controller may change modes at any time.
 * Signals from outside reach idle through onStop(), the one place that ends a flight.
 * m_startPosition carries a marked position from currentPathPositionChanged() to the next
 * startFollowing(). The sources are held in QPointers, so each use has to allow for one that was
 * deleted.
 */
#include "terrain/analysis/FollowPathPlayerWidget.h"

#include "foundation/Log.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "terrain/analysis/AbstractSettingWidget.h"
#include "terrain/analysis/HeightProfileWidget.h"
#include "terrain/navigation/FollowPathControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/EngineView.h"
#include "terrain/widget/HeightProfileData.h"
#include "terrain/widget/HeightProfileModel.h"

namespace {

// The buttons the handlers steer; Options and Record are never touched.
constexpr int kSteering
    = VCRPanelWidget::Stop | VCRPanelWidget::Pause | VCRPanelWidget::Rewind | VCRPanelWidget::FastForward;

} // namespace

FollowPathPlayerWidget::FollowPathPlayerWidget(
    HeightProfileWidget* profile, QtCamController* controller, QWidget* parent, const char* name, int buttons)
    : VCRPanelWidget(parent, name, buttons)
{
    setHeightProfileWidget(profile);
    setModeSource(controller);
    // Has to follow the two setters: with both sources given, enableForSources() in them enables
    // every button, while a new player starts idle with only Play.
    setButtonsEnabled(AllButtons, false);
    setButtonsEnabled(Play, true);
    connect(this, &VCRPanelWidget::options, this, &FollowPathPlayerWidget::showOptionsDialog);
}

HeightProfileWidget* FollowPathPlayerWidget::heightProfileWidget() const
{
    return m_profile;
}

QtCamController* FollowPathPlayerWidget::modeSource() const
{
    return m_controller;
}

void FollowPathPlayerWidget::setView(EngineView* view)
{
    m_view = view;
}

EngineView* FollowPathPlayerWidget::view() const
{
    return m_view;
}

void FollowPathPlayerWidget::enableForSources()
{
    setButtonsEnabled(AllButtons, m_profile && m_controller);
}

void FollowPathPlayerWidget::setHeightProfileWidget(HeightProfileWidget* profile)
{
    // Setting the same profile again must not reach the connects below: Qt would add second
    // connections and run each slot twice per signal.
    if (profile == m_profile)
        return;
    // Null also when the former profile was deleted; Qt has dropped its connections by then.
    if (HeightProfileWidget* old = m_profile) {
        disconnect(old, &HeightProfileWidget::modelChanged, this, &FollowPathPlayerWidget::pathChanged);
        disconnect(old, &HeightProfileWidget::markerPositionChanged, this,
            &FollowPathPlayerWidget::currentPathPositionChanged);
        disconnect(
            old, &HeightProfileWidget::setPOI, this, qOverload<GeodCoordd, bool>(&FollowPathPlayerWidget::setPOI));
    }
    m_profile = profile;
    enableForSources();
    if (profile) {
        connect(profile, &HeightProfileWidget::modelChanged, this, &FollowPathPlayerWidget::pathChanged);
        connect(profile, &HeightProfileWidget::markerPositionChanged, this,
            &FollowPathPlayerWidget::currentPathPositionChanged);
        connect(
            profile, &HeightProfileWidget::setPOI, this, qOverload<GeodCoordd, bool>(&FollowPathPlayerWidget::setPOI));
    }
    // Connecting does not replay modelChanged(), so a model the profile already has is fetched
    // here.
    m_model = profile ? profile->model() : nullptr;
}

void FollowPathPlayerWidget::setModeSource(QtCamController* controller)
{
    if (controller == m_controller)
        return;
    if (QtCamController* old = m_controller)
        disconnect(old, &QtCamController::navigationModeChanged, this, &FollowPathPlayerWidget::controlModeChanged);
    m_controller = controller;
    if (controller)
        connect(controller, &QtCamController::navigationModeChanged, this, &FollowPathPlayerWidget::controlModeChanged);
    enableForSources();
}

void FollowPathPlayerWidget::setOwner(SettingsPageHost* owner)
{
    m_owner = owner;
    m_ownerObject = dynamic_cast<QObject*>(owner);
    // Tells a deleted owner from one that was never a QObject, as m_ownerObject is null in both
    // cases.
    m_ownerIsObject = m_ownerObject != nullptr;
}

FollowPathControlMode* FollowPathPlayerWidget::followingMode() const
{
    QtCamController* controller = m_controller;
    if (!m_model || !controller)
        return nullptr;
    ControlMode* current = controller->currentMode();
    if (auto* follow = dynamic_cast<FollowPathControlMode*>(current))
        return follow;
    // The turn towards the path that a starting flight asks for runs on top
    // of it; the flight waits right under it.
    if (!current || !current->isTemporary() || controller->modeStack().empty())
        return nullptr;
    return dynamic_cast<FollowPathControlMode*>(controller->modeStack().back());
}

void FollowPathPlayerWidget::startFollowing()
{
    HeightProfileModel* model = m_model;
    QtCamController* controller = m_controller;
    shp::SHPObjectGeometryPort* line = model ? model->getGeometryPort() : nullptr;
    if (!line || !controller) {
        logging::warning(logging::Normal) << "FollowPathPlayerWidget: no path is profiled, nothing is flown";
        return;
    }
    // A running animation (a fly-to, say) ends first.
    if (ControlMode* current = controller->currentMode(); current && current->isTemporary())
        controller->finishMode(true);
    // Without a current profile the flight is asked for with a zero centre and a zero diagonal.
    Vector3f centre(0.0f, 0.0f, 0.0f);
    double diagonal = 0.0;
    if (HeightProfileData* profile = model->currentProfile()) {
        centre = profile->boxCentre();
        diagonal = profile->boxDiagonal();
    }
    // A view that refuses the path ends the attempt; the controller is tried only when there is no
    // view.
    if (EngineView* view = m_view) {
        if (!view->followPath(line, centre, diagonal, m_startPosition))
            logging::warning(logging::Normal) << "FollowPathPlayerWidget: the profiled path cannot be flown";
        return;
    }
    // Without a view the current mode starts the flight, where it can.
    auto* persistent = dynamic_cast<shp::SHPObjectPersistentGeometryPort*>(line);
    if (!persistent) {
        logging::warning(logging::Normal) << "FollowPathPlayerWidget: the profiled path cannot be flown";
        return;
    }
    controller->followPath(persistent, centre.x, centre.y, centre.z, diagonal, m_startPosition);
}

void FollowPathPlayerWidget::onPlay()
{
    // A flight that is found, paused or rewinding, goes on from where it is; only without one does
    // a new flight start. The buttons are set last because a mode change reported during the start
    // can run onStop(), which sets them to idle.
    if (FollowPathControlMode* follow = followingMode())
        follow->play();
    else if (m_model && m_controller)
        startFollowing();
    setButtonsEnabled(Play, false);
    setButtonsEnabled(kSteering, true);
    VCRPanelWidget::onPlay();
}

void FollowPathPlayerWidget::onPause()
{
    if (FollowPathControlMode* follow = followingMode())
        follow->pause();
    setButtonsEnabled(Pause, false);
    // Stop is left out because pausing does not change it.
    setButtonsEnabled(Play | Rewind | FastForward, true);
    VCRPanelWidget::onPause();
}

void FollowPathPlayerWidget::onRewind()
{
    if (FollowPathControlMode* follow = followingMode())
        follow->backward();
    setButtonsEnabled(Rewind, false);
    setButtonsEnabled(Play | Stop | Pause | FastForward, true);
    VCRPanelWidget::onRewind();
}

void FollowPathPlayerWidget::onFastForward()
{
    if (FollowPathControlMode* follow = followingMode())
        follow->fastForward();
    setButtonsEnabled(FastForward, false);
    setButtonsEnabled(Play | Stop | Pause | Rewind, true);
    VCRPanelWidget::onFastForward();
}

void FollowPathPlayerWidget::onStop()
{
    if (FollowPathControlMode* follow = followingMode()) {
        // The mode change this reports is this stop.
        m_stopping = true;
        // A turn on top of the flight goes with it.
        m_controller->finishMode(follow != m_controller->currentMode());
        m_stopping = false;
        // Reset only when a flight was ended, so Stop in the idle state keeps a position marked
        // for the next Play.
        m_startPosition = -1.0;
    }
    setButtonsEnabled(kSteering, false);
    setButtonsEnabled(Play, true);
    VCRPanelWidget::onStop();
}

void FollowPathPlayerWidget::onRecord()
{
    VCRPanelWidget::onRecord();
}

void FollowPathPlayerWidget::pathChanged()
{
    // Runs while m_model is still the old one: followingMode() finds nothing without a model, so a
    // flight would go on if the model had become null first.
    onStop();
    // Needed besides onStop(), which keeps the position when nothing was flying; a position on the
    // old path means nothing on the new one.
    m_startPosition = -1.0;
    m_model = m_profile ? m_profile->model() : nullptr;
}

void FollowPathPlayerWidget::currentPathPositionChanged(float position)
{
    if (!m_model || !m_controller)
        return;
    if (followingMode())
        onStop();
    // Stored after onStop(), which would set it back to -1.
    m_startPosition = position;
}

void FollowPathPlayerWidget::controlModeChanged(std::string mode)
{
    // The flight's own turn towards the path is part of the flight.
    if (!m_stopping && mode != "NM_FOLLOW_PATH" && !followingMode())
        onStop();
}

void FollowPathPlayerWidget::showOptionsDialog(VCRPanelWidget*)
{
    // m_owner is a plain pointer and stays set when its object dies, so for a QObject the QPointer
    // decides whether it may be called.
    if (!m_owner || (m_ownerIsObject && !m_ownerObject)) {
        logging::warning(logging::Normal)
            << "FollowPathPlayerWidget: no settings window to show the follow-path options in";
        return;
    }
    m_owner->showSettingsPage(kOptionsPage);
}

void FollowPathPlayerWidget::setPOI(GeodCoordd coordinates, bool active)
{
    Q_EMIT setPOIat(coordinates, active);
}

void FollowPathPlayerWidget::setPOI(GeodCoordd coordinates)
{
    setPOI(coordinates, true);
}
