#pragma once
// The camera controller of the 3-D view, one per engine widget.
//
// It owns the registered navigation modes and keeps one current; it holds
// the input devices; once per frame (update) it sums the input of the
// devices the current mode accepts and lets the mode move the camera; it
// keeps a stack of return modes under temporary modes (fly-to, path
// following, flight playback); and it translates named actions ("NORTHING",
// "FLYTO(Summit)") into mode switches, camera commands and signals.
//
// There is no render loop. The frame calls update() at its start and
// requestRedraw() at its end while something changes; the single-shot redraw
// timer then fires after MINIMAL_FRAME_TIME ms (default 40), emits
// controllerEventTriggered (the widget repaints), and is armed again while a
// device is active or the current mode animates. Otherwise it stays idle.
//
// Configuration: MINIMAL_FRAME_TIME, START_NAVIGATIONMODE ("NM_POI"), the
// start camera (START_CAMERA_POSITION, _UPVECTOR, _DIRECTION,
// START_POI_POSITION, START_CAMERA_UTM_ZONE, START_CAMERA_UTM_SOUTH),
// FLYTO_DISTANCE (500) and BENCHMARK/BENCHMARK_PATH.
//
// GUI thread only: the devices, modes, timer and signals all live there.

#include "engine/geo/Datum.h"
#include "foundation/GeodCoord.h"
#include "engine/render/AbstractCamController.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

class Camera;
class CollisionInfo;
class ControlMode;
class FlightListener;
class InputDevice;
struct MouseMode;
class qtPushButtonController;
namespace shp {
class SHPObjectPersistentGeometryPort;
}

// Mode and shape names travel as std::string in the signals.
Q_DECLARE_METATYPE(std::string)

// The start camera's up vector: `given` (START_CAMERA_UPVECTOR, in render
// space) normalised when it fits the view from eye to target: at least 10
// degrees off the view direction and, unless the view is within 3 degrees
// of straight down or up, tilting the horizon by no more than 60 degrees.
// Otherwise, and without one, the datum's vertical at the eye; looking
// straight down or up, north at the eye. *replaced tells whether a given
// one was not taken.
Vector3d startUpVector(const Datum& datum, const Vector3d& eye, const Vector3d& target, const Vector3d* given,
    bool* replaced = nullptr);

class QtCamController : public QObject, public AbstractCamController {
    Q_OBJECT
public:
    // Action ids: the index into actionNames().
    enum Action {
        NoAction = 0,
        Northing,
        Southing,
        PitchReset,
        SwitchModeHelicopter,
        SwitchModePoi,
        SwitchModeFreeFlight,
        SwitchModeGoogle,
        SwitchModePanning,
        StopHeli,
        SaveScreenshot,
        PrintScreenshot,
        Measure,
        GpxImport,
        SetOpenTrackerCenter,
        IncGlobalSpeedFactor,
        DecGlobalSpeedFactor,
        ToggleShapes,
        FlyTo,
        ActionCount
    };

    // glWidget: the engine widget; the controller filters its resize and
    // hide events. The input devices register themselves with addDevice.
    QtCamController(QObject* parent, const QString& name, QWidget* glWidget);
    ~QtCamController() override;

    void setCamera(Camera* camera) { m_camera = camera; }
    // Makes START_NAVIGATIONMODE current, then applies the start camera.
    virtual void reset();

    // ---- per frame ----
    void update() override;
    bool isActive() override;
    Camera* getCamera() override { return m_camera; }
    // Milliseconds between the end of the previous update and the start of
    // the current one, at least 0.
    double frameInterval() const;
    float summedAxis(int axis) const { return m_summedAxes[axis]; }
    double summedOffset(int index) const { return m_summedOffsets[index]; }
    bool isButtonPressed(int button) const { return m_pressedButtons[button]; }
    int combinedFlags() const { return m_combinedFlags; }
    void gatherInput();

    // ---- modes ----
    // Takes ownership; a later mode of the same name takes over the name.
    void addMode(ControlMode* mode);
    void removeMode(const std::string& name);
    ControlMode* findMode(const std::string& name) const;
    ControlMode* currentMode() const { return m_currentMode; }
    ControlMode* previousMode() const { return m_previousMode; }
    std::string currentModeName() const;
    void setMode(ControlMode* mode, bool interactive, bool emitSignal);
    void setModeByName(const std::string& name, bool interactive, bool emitSignal);
    // Registers the temporary mode and makes it current; returnMode (and an
    // intermediate mode above it) wait on the stack until it finishes.
    void pushMode(ControlMode* temporaryMode, ControlMode* returnMode, ControlMode* intermediateMode);
    // Ends the current (temporary) mode; popTemporaries also drops every
    // temporary mode stacked below it.
    void finishMode(bool popTemporaries);
    const std::vector<ControlMode*>& modeStack() const { return m_modeStack; }
    const std::vector<ControlMode*>& modes() const { return m_modes; }
    void loadBenchmarkPath(const std::string& fileName, bool quitAtEnd);
    CollisionInfo* modeCollisionInfo() const;
    bool isActionActive(int actionId) const;

    // ---- camera commands (each first ends a temporary mode) ----
    void lookSouth();
    void resetPitch(ControlMode* returnMode);
    void setCameraView(double eyeX, double eyeY, double eyeZ, double targetX, double targetY, double targetZ,
        double upX, double upY, double upZ);
    void flyTo(const GeodCoordd& target, double height, double distance, int option, FlightListener* listener);
    // The listener that the end of the current flight will be told; a
    // listener that goes away first is forgotten (never told).
    FlightListener* flightListener() const { return m_flightListener; }
    void forgetFlightListener(const FlightListener* listener)
    {
        if (m_flightListener == listener)
            m_flightListener = nullptr;
    }
    void flyToPixel(int x, int y, int option);
    // The distance of a fly-to to a picked point or a map object
    // (FLYTO_DISTANCE).
    static double defaultFlyToDistance();
    void followPath(shp::SHPObjectPersistentGeometryPort* path, float a, float b, float c, double d,
        double startPosition);
    bool startCameraApplied() const { return m_startCameraApplied; }
    void setLocked(bool locked) { m_locked = locked; }
    bool isLocked() const { return m_locked; }
    const Datum& datum() const { return m_datum; }
    bool skylineSwitched() const { return m_skylineSwitched; }
    void setSkylineSwitched(bool on) { m_skylineSwitched = on; }

    // ---- input devices ----
    // Not owned; the keyboard and mouse of the widget, which the controller
    // creates (with a widget) and owns, come first.
    void addDevice(InputDevice* device);
    InputDevice* findDevice(const std::string& name) const;
    const std::vector<InputDevice*>& devices() const { return m_devices; }
    // The world point under the widget pixel (origin top left); x or y -1:
    // the mean of the four pixels around the centre, a hit only when all hit.
    Vector3d pickScreenPoint(int x, int y, bool& hit);
    void setMouseSuspended(bool suspended);
    // A cursor entry with the engine widget's mouse-mode manager (see
    // NavigationView::addMouseMode); null without one.
    MouseMode* addMouseMode(int priority, Qt::KeyboardModifiers modifierMask, bool matchesNoModifiers,
        const QCursor& cursor);
    // Hands the mouse style (1 drag, 2 mouse-look, 3 hand) to the "MOUSE"
    // device; the navigation modes choose theirs when they are activated.
    void mouseDeviceEvent(int mouseMode);
    bool isCursorOverDevice() const;
    bool isEnabled() const { return m_enabled; }

    // ---- actions ----
    static const std::vector<std::string>& actionNames();
    void executeActionByName(const std::string& text);

    int minimalFrameTime() const { return m_minimalFrameTime; }
    const QTimer& redrawTimer() const { return m_redrawTimer; }

    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void navigationModeChanged(std::string mode);
    void saveScreenshotTriggered();
    void printScreenshotTriggered();
    void measureTriggered();
    void gpxImportTriggered();
    void shapesToggled(bool shapesToggled);
    void flyToTriggered(std::string shapeName);
    // The height profile's distance along a followed path and the scale it
    // is given in; declared for the engine widget, emitted by path playback.
    void pathPositionChanged(double newPathPosition, int parameterType);
    void controllerEventTriggered();

public Q_SLOTS:
    void timerRedraw();
    void executeAction(int actionId, std::string parameter);
    void executeAction(int actionId);
    void executeAction(std::string action);
    void executeAction(QString action);
    void hide();
    void show();
    void requestRedraw() override;
    // Looks at ready() every half second, without drawing; once it holds,
    // a frame is asked for. A later call replaces the condition.
    void requestRedrawWhen(std::function<bool()> ready) override;
    void lookNorth();
    // Ends a temporary mode and puts the camera at the scene's start camera
    // (START_CAMERA_*, else above the terrain's centre).
    void applyStartCamera();

    // The application timer in milliseconds (the process timer until the
    // engine has one).
    double nowMs() const;
    // The same clock for those without a controller at hand.
    static double applicationTimeMs();

private:
    // Deactivates (when current), unregisters, unstacks and destroys it.
    void removeModeObject(ControlMode* mode);
    void endTemporaryMode();
    // Drops the current temporary mode and the whole mode stack.
    void abandonTemporaryModes();

    // Not owned; cleared when the widget goes first.
    QPointer<QWidget> m_glWidget;
    QTimer m_redrawTimer;
    // requestRedrawWhen's look and its condition.
    QTimer m_waitTimer;
    std::function<bool()> m_waitReady;
    int m_minimalFrameTime = 40;
    double m_updateStartTime = 0.0;
    double m_updateEndTime = 0.0;
    std::vector<InputDevice*> m_devices;
    std::vector<std::unique_ptr<InputDevice>> m_ownDevices;
    // The on-screen panel, a child of the engine widget.
    QPointer<qtPushButtonController> m_panel;
    std::map<std::string, int> m_deviceIndexByName;
    float m_summedAxes[7] = { 0, 0, 0, 0, 0, 0, 0 };
    double m_summedOffsets[2] = { 0, 0 };
    bool m_pressedButtons[8] = { false, false, false, false, false, false, false, false };
    int m_combinedFlags = 0;
    Camera* m_camera = nullptr;
    bool m_startCameraApplied = false;
    bool m_locked = false;
    Datum m_datum;
    bool m_skylineSwitched = false;
    FlightListener* m_flightListener = nullptr;
    bool m_shapesShown = false;
    std::vector<ControlMode*> m_modes;
    std::map<std::string, int> m_modeIndexByName;
    ControlMode* m_currentMode = nullptr;
    ControlMode* m_previousMode = nullptr;
    bool m_enabled = false;
    // hide() ran while the engine widget was hidden: its next show shows.
    bool m_hiddenWithWidget = false;
    std::vector<ControlMode*> m_modeStack;
};
