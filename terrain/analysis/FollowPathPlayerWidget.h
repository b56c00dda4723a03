#pragma once
// The player bar under the height profile: it flies the camera along the
// profiled path. Play starts the follow-path navigation on the profile's
// path (from the position last marked in the profile, if any) or lets a
// paused flight go on; Pause, Rewind, Fast forward and Stop steer the
// running flight. The enabled buttons are the player's state:
//
//   idle       Play enabled; Stop, Pause, Rewind, Fast forward disabled
//   following  after Play: Play disabled, the four others enabled; Pause,
//              Rewind and Fast forward each disable their own button
//
// Stop, a change of the profiled path and a switch of the navigation to a
// mode other than "NM_FOLLOW_PATH" return it to idle; moving the profile's
// marker while following stops the flight, and the marker's position is
// where the next Play starts. Options opens the settings window at the
// page "Pfad nachfliegen". The player also relays the profile's waypoint
// requests to the view (setPOIat).
//
//   auto* player = new FollowPathPlayerWidget(nullptr, nullptr, frame, "FOLLOW_PATH_WIDGET", 95);
//   player->setHeightProfileWidget(profile);
//   player->setModeSource(controller);
//   player->setView(view);            // the flight starts in the view
//
// GUI thread only.

#include "foundation/GeodCoord.h"
#include "terrain/analysis/VCRPanelWidget.h"

#include <QPointer>

#include <string>

class FollowPathControlMode;
class HeightProfileModel;
class HeightProfileWidget;
class QtCamController;
class SettingsPageHost;
class EngineView;

class FollowPathPlayerWidget : public VCRPanelWidget {
    Q_OBJECT
public:
    // The settings window's page of the follow-path flight.
    static constexpr int kOptionsPage = 6;

    explicit FollowPathPlayerWidget(HeightProfileWidget* profile = nullptr, QtCamController* controller = nullptr,
        QWidget* parent = nullptr, const char* name = "FOLLOW_PATH_WIDGET", int buttons = 31);

    // The profile whose path is flown (may be null): its model changes,
    // marker moves and waypoint requests come here. All buttons are enabled
    // exactly when a profile and a controller are set.
    void setHeightProfileWidget(HeightProfileWidget* profile);
    HeightProfileWidget* heightProfileWidget() const;
    // The camera controller whose navigation the player steers (may be null).
    void setModeSource(QtCamController* controller);
    QtCamController* modeSource() const;
    // The view that starts the flights (may be null: the controller's
    // current mode then starts them, where it can).
    void setView(EngineView* view);
    EngineView* view() const;
    // The settings window that Options opens (not owned).
    void setOwner(SettingsPageHost* owner);

    // Where the next Play starts along the path (-1: at its beginning).
    double startPosition() const { return m_startPosition; }
    // The flight the player steers: the current mode when it follows a
    // path, or one waiting under a temporary mode it asked for (its turn
    // towards the path); null otherwise.
    FollowPathControlMode* followingMode() const;

    void onRewind() override;
    void onStop() override;
    void onPause() override;
    void onPlay() override;
    void onRecord() override;
    void onFastForward() override;

Q_SIGNALS:
    void setPOIat(GeodCoordd coordinates, bool active);

public Q_SLOTS:
    void pathChanged();
    void currentPathPositionChanged(float position);
    void controlModeChanged(std::string mode);
    void showOptionsDialog(VCRPanelWidget* sender);
    void setPOI(GeodCoordd coordinates, bool active);
    void setPOI(GeodCoordd coordinates);

private:
    void startFollowing();
    void enableForSources();

    QPointer<HeightProfileWidget> m_profile;
    QPointer<HeightProfileModel> m_model;
    QPointer<QtCamController> m_controller;
    QPointer<EngineView> m_view;
    SettingsPageHost* m_owner = nullptr;
    // Set when the owner is a QObject: a deleted owner is not called.
    QPointer<QObject> m_ownerObject;
    bool m_ownerIsObject = false;
    double m_startPosition = -1.0;
    bool m_stopping = false;
};
