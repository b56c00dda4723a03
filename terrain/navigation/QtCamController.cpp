/*
 * Runs the camera navigation: it collects input from the devices, hands it to the current control
 * mode each frame, and switches between modes. Permanent modes stay registered, while temporary
 * ones (flights and other animations) are pushed over a stack of modes to return to and deleted
 * when they end. update gathers input, lets the mode move the camera and clears the sums, so the
 * mode must read them inside updateCamera. Redraws are paced by a single-shot timer that restarts
 * itself while a device or the mode is active. Camera commands end a running animation first and
 * then address the mode beneath it.
 */
#include "terrain/navigation/QtCamController.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "engine/gl/Camera.h"
#include "engine/gl/Engine.h"
#include "engine/geo/UTMInverseTable.h"
#include "foundation/Angles.h"
#include "foundation/Log.h"
#include "foundation/Timer.h"
#include "foundation/Vector.h"
#include "terrain/navigation/CameraPath.h"
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/FollowPathControlMode.h"
#include "terrain/navigation/FlightListener.h"
#include "terrain/navigation/InputDevice.h"
#include "terrain/navigation/qtKeyboardController.h"
#include "terrain/navigation/qtMouseController.h"
#include "terrain/navigation/qtMultiTouchController.h"
#include "terrain/navigation/qtPushButtonController.h"
#include "terrain/navigation/SpaceMouseController.h"
#include "terrain/navigation/NavigationView.h"
#include "config/ConfigKeys.h"
#include "shapelib/ShapeKeys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGLWidget>
#include <QRegExp>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using ini_parameters::IniParameter;

// In milliseconds: the default of 40 allows at most 25 timer redraws per second.
const IniParameter<int> minimalFrameTimeKey("MINIMAL_FRAME_TIME", 40);
const IniParameter<Vector3d> startPositionKey("START_CAMERA_POSITION");
const IniParameter<Vector3d> startUpKey("START_CAMERA_UPVECTOR");
const IniParameter<Vector3d> startDirectionKey("START_CAMERA_DIRECTION");
const IniParameter<Vector3d> startPoiKey("START_POI_POSITION");
const IniParameter<int> startZoneKey("START_CAMERA_UTM_ZONE", 0);
const IniParameter<bool> startSouthKey("START_CAMERA_UTM_SOUTH", false);
const IniParameter<std::string> benchmarkPathKey("BENCHMARK/BENCHMARK_PATH");
const IniParameter<bool> multiTouchDeviceKey("AVAILABILITY/MULTITOUCH_DEVICE", false);
const IniParameter<bool> spaceMouseDeviceKey("AVAILABILITY/SPACEMOUSE_DEVICE", false);

// Render coordinates of a start vector given in the UTM zone (1-60); other
// zones leave it as it is.
Vector3d startPoint(const Vector3d& value, int zone, bool south)
{
    // Zone 0, the default, means the vector is already in render coordinates. A failed conversion
    // also returns the input unchanged, after a warning.
    if (zone < 1 || zone > 60)
        return value;
    Vector3d point;
    if (!utmToCartesian(value.x, value.y, value.z, zone, south, point)) {
        logging::warning(logging::Normal) << "QtCamController::applyStartCamera: UTM position (" << value.x << ", "
                                          << value.y << ") of zone " << zone << " cannot be converted";
        return value;
    }
    return point;
}

} // namespace

// Picks an up vector for a camera at eye looking at target. A given vector is kept if it fits the
// view; otherwise the vertical at the eye is used, or north or east when the view is nearly
// vertical. replaced becomes true only when a vector was given and rejected, so a caller can warn
// about exactly that case.
Vector3d startUpVector(
    const Datum& datum, const Vector3d& eye, const Vector3d& target, const Vector3d* given, bool* replaced)
{
    if (replaced)
        *replaced = false;
    const Vector3d view = target - eye;
    const double viewLength = view.length();
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    datum.cartesianToGeodetic(eye, latitude, longitude, height);
    const Vector3d vertical = datum.upVector(latitude, longitude);
    // Written as a negation so that a NaN length also lands here.
    if (!(viewLength > 0.0) || !std::isfinite(viewLength)) {
        // No view direction to fit: a usable given vector stands.
        if (given && std::isfinite(given->length()) && given->length() > 0.0)
            return given->normalized();
        if (replaced)
            *replaced = given != nullptr;
        return vertical;
    }
    const Vector3d d = view / viewLength;
    // The parts across the view: what the camera makes of an up vector.
    auto across = [&d](const Vector3d& v) { return v - d * v.dot(d); };
    // The vertical has unit length, so the length of this part is the sine of the angle between
    // the view and the vertical: near 0 looking straight down, 1 looking at the horizon.
    const Vector3d verticalAcross = across(vertical);
    // Within a few degrees of straight up or down the vertical says nothing
    // about the picture's top: north does.
    const double steep = std::sin(3.0 * angles::degToRad);
    if (given) {
        const double length = given->length();
        if (length > 0.0 && std::isfinite(length)) {
            const Vector3d up = *given / length;
            const Vector3d upAcross = across(up);
            // Not along the view (10 degrees off at least), and, unless the
            // camera looks straight down or up, the horizon tilted by 60
            // degrees at most.
            const bool alongView = upAcross.length() < std::sin(10.0 * angles::degToRad);
            // The dot product of the two normalized parts is the cosine of the horizon's tilt. A
            // tilt of 45 degrees gives 0.71 and passes the limit of 0.5; 70 degrees gives 0.34 and
            // is rejected. The steepness test comes first because the vertical's part has no
            // dependable direction when it is almost zero.
            const bool tilted = verticalAcross.length() >= steep
                && upAcross.normalized().dot(verticalAcross.normalized()) < std::cos(60.0 * angles::degToRad);
            if (!alongView && !tilted)
                return up;
        }
        if (replaced)
            *replaced = true;
    }
    // The vertical is returned as it is, not made perpendicular to the view; the caller gets a
    // direction to orient by, not a finished camera axis.
    if (verticalAcross.length() >= steep)
        return vertical;
    // East stands in when north itself runs too close to the view, since one of two perpendicular
    // directions is always clear of it.
    const Vector3d north = datum.northVector(latitude, longitude);
    return across(north).length() > steep ? north : datum.eastVector(latitude, longitude);
}

QtCamController::QtCamController(QObject* parent, const QString& name, QWidget* glWidget)
    : QObject(parent)
    , m_glWidget(glWidget)
    , m_redrawTimer(this)
    , m_waitTimer(this)
    , m_datum(Datum::sphere(6378137.0))
{
    // Qt needs the type registered by name before it can carry std::string arguments through
    // queued signal connections.
    qRegisterMetaType<std::string>("std::string");
    setObjectName(name);
    // The devices, in this order: keyboard, mouse, multi-touch (when
    // switched on), the on-screen panel, the 3-D mouse (when switched on).
    m_redrawTimer.setSingleShot(true);
    connect(&m_redrawTimer, &QTimer::timeout, this, &QtCamController::timerRedraw);
    // Polls the condition set by requestRedrawWhen twice a second. Once it holds, timer and
    // condition are dropped, so one request leads to one redraw.
    m_waitTimer.setInterval(500);
    connect(&m_waitTimer, &QTimer::timeout, this, [this] {
        // The widget (with the engine the condition looks at) went first.
        if (!m_glWidget) {
            m_waitTimer.stop();
            m_waitReady = nullptr;
            return;
        }
        if (m_waitReady && !m_waitReady())
            return;
        m_waitTimer.stop();
        m_waitReady = nullptr;
        requestRedraw();
    });
    m_minimalFrameTime = minimalFrameTimeKey.get();
    if (m_glWidget) {
        m_glWidget->installEventFilter(this);
        m_ownDevices.emplace_back(new qtKeyboardController(this, m_glWidget));
        m_ownDevices.emplace_back(new qtMouseController(this, m_glWidget));
        if (multiTouchDeviceKey.get())
            m_ownDevices.emplace_back(new qtMultiTouchController(this, m_glWidget));
        // m_ownDevices owns the devices; m_devices holds plain pointers in polling order and also
        // lists the panel, which belongs to the widget. A device added to the first list must be
        // passed to addDevice as well, or it is never polled.
        for (const auto& device : m_ownDevices)
            addDevice(device.get());
        // The panel is a child of the engine widget, which may go first.
        m_panel = new qtPushButtonController(this, m_glWidget);
        addDevice(m_panel);
        // The address is captured up front because the panel is already being destroyed when the
        // handler runs. The handler only compares it and must not call through it.
        InputDevice* panelDevice = m_panel;
        connect(m_panel, &QObject::destroyed, this, [this, panelDevice] {
            m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), panelDevice), m_devices.end());
            // Erasing an entry shifts the ones behind it, so the name index is rebuilt from
            // scratch.
            m_deviceIndexByName.clear();
            for (std::size_t i = 0; i < m_devices.size(); ++i)
                m_deviceIndexByName[m_devices[i]->name()] = static_cast<int>(i);
        });
        if (spaceMouseDeviceKey.get()) {
            m_ownDevices.emplace_back(new SpaceMouseController(this));
            addDevice(m_ownDevices.back().get());
        }
        // init runs only after all devices are registered, so a device can already find the others
        // by name.
        for (InputDevice* device : m_devices)
            device->init();
    }
}

QtCamController::~QtCamController()
{
    // The timers are cut off first so that no tick reaches a controller that is being taken apart.
    m_redrawTimer.disconnect(this);
    m_waitTimer.stop();
    m_waitTimer.disconnect(this);
    if (m_panel) {
        // Disconnected before the delete; otherwise the panel's destroyed signal would run the
        // handler that edits the device list.
        m_panel->disconnect(this);
        delete m_panel.data();
    }
    if (m_glWidget)
        m_glWidget->removeEventFilter(this);
    // addMode takes ownership, so each registered mode is deleted here. Stacked pointers are not
    // deleted separately, as that would free a registered mode twice.
    for (ControlMode* mode : m_modes)
        delete mode;
}

double QtCamController::nowMs() const
{
    return applicationTimeMs();
}

// Uses the engine's timer when there is one and otherwise a timer that lives as long as the
// process. Both count in seconds, hence the factor. The two need not share a zero point, so only
// differences between readings of the same timer mean anything.
double QtCamController::applicationTimeMs()
{
    if (TimerAPI* timer = Engine::timer())
        return timer->getTime() * 1000.0;
    static Win32Timer processTimer;
    return processTimer.getTime() * 1000.0;
}

void QtCamController::reset()
{
    // The mode comes first, because applyStartCamera hands the start view to whichever mode is
    // current.
    setModeByName(keys::startNavigationMode.get(), false, true);
    applyStartCamera();
}

// ---- per frame ----

void QtCamController::gatherInput()
{
    m_combinedFlags = 0;
    // One record per device, at the same index. A device the mode does not accept is not polled,
    // and its record adds nothing to the sums below.
    std::vector<InputRecord> records(m_devices.size());
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        InputDevice* device = m_devices[i];
        if (m_currentMode && !m_currentMode->acceptsDevice(device->name()))
            continue;
        device->poll(records[i]);
        m_combinedFlags |= records[i].flags;
    }
    // Collects whether an axis or offset sum is non-zero. If that ends an animation, finishMode
    // goes through setMode, which clears the sums, so the movement that interrupted the animation
    // does not also push the mode returned to.
    bool input = false;
    for (int axis = 0; axis < 7; ++axis) {
        for (const InputRecord& record : records)
            m_summedAxes[axis] += record.axes[axis];
        input |= m_summedAxes[axis] != 0.0f;
    }
    for (int k = 0; k < 2; ++k) {
        for (const InputRecord& record : records)
            m_summedOffsets[k] += record.offsets[k];
        input |= m_summedOffsets[k] != 0.0;
    }
    // Buttons are rebuilt each time instead of summed, and they do not count as input: a pressed
    // button alone leaves an animation running.
    for (int button = 0; button < 8; ++button) {
        m_pressedButtons[button] = false;
        for (const InputRecord& record : records)
            m_pressedButtons[button] |= record.buttons[button] != 0;
    }
    // Any movement on an accepted device ends an animation.
    if (input && m_currentMode && m_currentMode->isTemporary())
        finishMode(true);
}

void QtCamController::update()
{
    gatherInput();
    // Taken before the mode runs, while m_updateEndTime still holds the end of the previous
    // update. frameInterval depends on this order when the mode calls it from updateCamera.
    m_updateStartTime = nowMs();
    if (m_currentMode)
        m_currentMode->updateCamera();
    std::fill(std::begin(m_summedAxes), std::end(m_summedAxes), 0.0f);
    std::fill(std::begin(m_summedOffsets), std::end(m_summedOffsets), 0.0);
    m_updateEndTime = nowMs();
}

bool QtCamController::isActive()
{
    for (InputDevice* device : m_devices)
        if (device->isActive())
            return true;
    return m_currentMode && m_currentMode->isAnimating();
}

// Milliseconds from the end of the last update to the start of this one: an end at 1000 and a
// start at 1040 give 40. A widget with a fixed frame time overrides the clock, which makes the
// motion independent of how long a frame takes to draw.
double QtCamController::frameInterval() const
{
    if (auto* widget = dynamic_cast<NavigationView*>(m_glWidget.data()))
        if (widget->usesFixedFrameTime())
            return widget->fixedFrameTime();
    return std::max(0.0, m_updateStartTime - m_updateEndTime);
}

void QtCamController::requestRedraw()
{
    // A pending redraw is left alone. Restarting the timer would let a stream of requests push the
    // redraw back again and again; this way they merge into one.
    if (!m_redrawTimer.isActive())
        m_redrawTimer.start(m_minimalFrameTime);
}

void QtCamController::requestRedrawWhen(std::function<bool()> ready)
{
    // A new condition replaces one still waiting: only the latest is tested.
    m_waitReady = std::move(ready);
    if (!m_waitTimer.isActive())
        m_waitTimer.start();
}

void QtCamController::timerRedraw()
{
    if (!m_currentMode)
        return;
    Q_EMIT controllerEventTriggered();
    // Asked after the signal, so activity that ends while its receivers run stops the chain; the
    // next requestRedraw starts it again.
    if (isActive())
        m_redrawTimer.start(m_minimalFrameTime);
}

// ---- modes ----

void QtCamController::addMode(ControlMode* mode)
{
    m_modes.push_back(mode);
    // The name leads to the newest mode that uses it. An older mode with the same name stays in
    // m_modes and can still be reached by pointer.
    m_modeIndexByName[mode->name()] = static_cast<int>(m_modes.size()) - 1;
    mode->init(this);
}

void QtCamController::removeMode(const std::string& name)
{
    if (ControlMode* mode = findMode(name))
        removeModeObject(mode);
}

void QtCamController::removeModeObject(ControlMode* mode)
{
    // Works by identity, and a pointer that is not registered is ignored without being followed.
    const auto it = std::find(m_modes.begin(), m_modes.end(), mode);
    if (it == m_modes.end())
        return;
    if (mode == m_currentMode) {
        mode->deactivate(true);
        m_currentMode = nullptr;
    }
    if (mode == m_previousMode)
        m_previousMode = nullptr;
    m_modes.erase(it);
    // Dropping the name and then entering the remaining modes anew gives a shared name back to the
    // survivor: if entries 1 and 2 are both "NM_FLYTO" and entry 2 goes, the name leads to 1
    // again.
    m_modeIndexByName.erase(mode->name());
    for (int i = 0; i < static_cast<int>(m_modes.size()); ++i)
        m_modeIndexByName[m_modes[i]->name()] = i;
    // Cleared from the stack before the delete, so that a later pop cannot return to a deleted
    // mode.
    for (auto stacked = m_modeStack.begin(); stacked != m_modeStack.end();)
        stacked = *stacked == mode ? m_modeStack.erase(stacked) : stacked + 1;
    delete mode;
}

ControlMode* QtCamController::findMode(const std::string& name) const
{
    const auto found = m_modeIndexByName.find(name);
    return found == m_modeIndexByName.end() ? nullptr : m_modes[found->second];
}

std::string QtCamController::currentModeName() const
{
    return m_currentMode ? m_currentMode->name() : std::string();
}

void QtCamController::setMode(ControlMode* mode, bool interactive, bool emitSignal)
{
    // Restarts the time base and discards collected input even if the mode stays the same, so the
    // next frame does not apply movement or time from before the call.
    m_updateEndTime = nowMs();
    std::fill(std::begin(m_summedAxes), std::end(m_summedAxes), 0.0f);
    std::fill(std::begin(m_summedOffsets), std::end(m_summedOffsets), 0.0);
    if (mode == m_currentMode)
        return;
    if (m_currentMode) {
        // Leaving an animation for another mode drops the whole stack, so the return modes are
        // forgotten and m_currentMode is null afterwards.
        if (m_currentMode->isTemporary())
            abandonTemporaryModes();
        else
            m_currentMode->deactivate(false);
    }
    if (!mode)
        return;
    if (!mode->activate(interactive))
        return;
    m_previousMode = m_currentMode;
    m_currentMode = mode;
    // During an animation the devices keep the axis mapping of the permanent mode before it.
    if (!mode->isTemporary())
        for (InputDevice* device : m_devices)
            device->loadAxisMapping(mode->name());
    if (emitSignal)
        Q_EMIT navigationModeChanged(mode->name());
}

void QtCamController::setModeByName(const std::string& name, bool interactive, bool emitSignal)
{
    // With a configured path the benchmark is a flight built on demand, not a registered mode, and
    // the program's end mode follows it. Without the key the name is looked up like any other.
    if (name == "NM_BENCHMARK" && INIFile::instance().hasKey(benchmarkPathKey.key())) {
        loadBenchmarkPath(benchmarkPathKey.get(), true);
        return;
    }
    ControlMode* mode = findMode(name);
    if (!mode) {
        logging::warning(logging::Normal) << "Unknown control Mode '" << name << "'. Mode not changed.";
        return;
    }
    setMode(mode, interactive, emitSignal);
}

// Starts an animation over the current mode. The stack is filled from the bottom: returnMode, then
// intermediateMode, so the flight is followed by the intermediate mode and that one by the return
// mode. Both pushed modes are registered here and so become owned; returnMode is expected to be
// registered already.
void QtCamController::pushMode(ControlMode* temporaryMode, ControlMode* returnMode, ControlMode* intermediateMode)
{
    if (returnMode)
        m_modeStack.push_back(returnMode);
    // Clearing the pointer has two purposes: setMode would otherwise treat a running animation as
    // abandoned and empty the stack just filled, and a null pointer afterwards shows that the new
    // mode refused to activate.
    if (m_currentMode) {
        m_currentMode->deactivate(false);
        m_currentMode = nullptr;
    }
    if (intermediateMode) {
        addMode(intermediateMode);
        m_modeStack.push_back(intermediateMode);
    }
    addMode(temporaryMode);
    setMode(temporaryMode, false, true);
    if (!m_currentMode) {
        // The activation refused: the refused mode goes, the stacked one returns.
        removeModeObject(temporaryMode);
        if (!m_modeStack.empty()) {
            ControlMode* top = m_modeStack.back();
            m_modeStack.pop_back();
            setMode(top, false, true);
        }
    }
    requestRedraw();
}

MouseMode* QtCamController::addMouseMode(
    int priority, Qt::KeyboardModifiers modifierMask, bool matchesNoModifiers, const QCursor& cursor)
{
    auto* widget = dynamic_cast<NavigationView*>(m_glWidget.data());
    return widget ? widget->addMouseMode(priority, modifierMask, matchesNoModifiers, cursor) : nullptr;
}

// Ends the current mode and returns to the top of the stack. With a stack of POI mode and a
// temporary mode above it, true skips the temporary one and goes to the POI mode, while false
// continues with the temporary one.
void QtCamController::finishMode(bool popTemporaries)
{
    // Removed as the object, not by its name: a newer mode may have taken
    // the name over.
    if (m_currentMode)
        removeModeObject(m_currentMode);
    if (FlightListener* listener = m_flightListener) {
        // Cleared before the call, so a listener that starts a new flight from its callback does
        // not have its new registration wiped.
        m_flightListener = nullptr;
        listener->flightFinished(popTemporaries);
    }
    if (popTemporaries) {
        // Popped first: a stacked mode that was never registered is only
        // dropped from the stack.
        while (!m_modeStack.empty() && m_modeStack.back()->isTemporary()) {
            ControlMode* top = m_modeStack.back();
            m_modeStack.pop_back();
            removeModeObject(top);
        }
    }
    if (m_modeStack.empty())
        return;
    ControlMode* top = m_modeStack.back();
    // Popped before setMode, which may itself change the stack. m_currentMode is null by now, so
    // setMode neither deactivates nor abandons anything.
    m_modeStack.pop_back();
    setMode(top, top->isTemporary(), true);
    // A video being rendered is not stopped here: the engine widget watches
    // the mode changes and stops the video renderer once the rendered
    // flight's mode has left the stack (TerrainEngineWidgetPathVideo.cpp).
}

void QtCamController::abandonTemporaryModes()
{
    // A switch to another mode while an animation runs: the animation and
    // everything stacked under it go; no stacked mode is returned to (its
    // activation would start an animation of its own under the new mode).
    if (m_currentMode && m_currentMode->isTemporary())
        removeModeObject(m_currentMode);
    if (FlightListener* listener = m_flightListener) {
        m_flightListener = nullptr;
        listener->flightFinished(true);
    }
    while (!m_modeStack.empty()) {
        ControlMode* top = m_modeStack.back();
        m_modeStack.pop_back();
        // Permanent modes outlive the stack and are only told that the return is off; the POI
        // mode, for example, clears its pending activation then.
        if (top->isTemporary())
            removeModeObject(top);
        else
            top->returnCancelled();
    }
}

void QtCamController::endTemporaryMode()
{
    if (m_currentMode && m_currentMode->isTemporary())
        finishMode(true);
}

// Loads a camera path and flies it in fixed steps. It needs at least one registered mode, whose
// collision object the flight borrows.
void QtCamController::loadBenchmarkPath(const std::string& fileName, bool quitAtEnd)
{
    if (m_modes.empty())
        return;
    CollisionInfo* collision = m_modes.front()->collisionInfo();
    // loadCameraPath says why a file is refused.
    std::unique_ptr<CartesianPathCameraPath> path = loadCameraPath(fileName, collision, m_datum);
    if (!path)
        return;
    if (path->count() == 0) {
        logging::error() << "QtCamController::loadBenchmarkPath: the camera path " << fileName
                         << " holds no placement";
        return;
    }
    // Read before release() hands the path to the flight mode. The empty path was turned away
    // above, so index 0 exists.
    const CameraPair first = path->pairAt(0);
    auto* follow = new FollowPathControlMode(path.release(), collision);
    // This flag is also how setCameraView and applyStartCamera recognise the benchmark flight and
    // leave it running.
    follow->setFixedSteps(true);
    if (m_camera) {
        double latitude = 0.0;
        double longitude = 0.0;
        double height = 0.0;
        m_datum.cartesianToGeodetic(first.position, latitude, longitude, height);
        m_camera->setLookAt(first.position, first.target, m_datum.upVector(latitude, longitude));
    }
    // Normally the flight returns to the mode it interrupted; with quitAtEnd the end mode takes
    // that place on the stack.
    ControlMode* returnMode = m_currentMode;
    if (quitAtEnd) {
        auto* end = new TerrainEndControlMode;
        addMode(end);
        returnMode = end;
    }
    pushMode(follow, returnMode, nullptr);
}

CollisionInfo* QtCamController::modeCollisionInfo() const
{
    return m_currentMode ? m_currentMode->collisionInfo() : nullptr;
}

bool QtCamController::isActionActive(int actionId) const
{
    if (!m_currentMode)
        return false;
    // During an animation the oldest stacked mode is compared instead, so a button such as the one
    // for "NM_POI" stays checked while a flight over that mode runs.
    const ControlMode* reference = m_currentMode;
    if (m_currentMode->isTemporary() && !m_modeStack.empty())
        reference = m_modeStack.front();
    switch (actionId) {
    case SwitchModeHelicopter:
        return reference->name() == "NM_HELICOPTER";
    case SwitchModePoi:
        return reference->name() == "NM_POI";
    case SwitchModePanning:
        return reference->name() == "NM_PANNING";
    case ToggleShapes:
        return m_shapesShown;
    default:
        return false;
    }
}

// ---- camera commands ----

void QtCamController::lookNorth()
{
    // Ending the animation first makes the mode beneath it current, and that one carries out the
    // command. The other camera commands follow the same order.
    endTemporaryMode();
    if (m_currentMode)
        m_currentMode->lookNorth();
}

void QtCamController::lookSouth()
{
    endTemporaryMode();
    if (m_currentMode)
        m_currentMode->lookSouth();
}

void QtCamController::resetPitch(ControlMode* returnMode)
{
    endTemporaryMode();
    if (m_currentMode)
        m_currentMode->resetPitch(returnMode);
}

void QtCamController::setCameraView(double eyeX, double eyeY, double eyeZ, double targetX, double targetY,
    double targetZ, double upX, double upY, double upZ)
{
    // A restored camera would end the benchmark flight before it started.
    if (auto* follow = dynamic_cast<FollowPathControlMode*>(m_currentMode); follow && follow->fixedSteps())
        return;
    endTemporaryMode();
    if (m_currentMode)
        m_currentMode->setCameraView(eyeX, eyeY, eyeZ, targetX, targetY, targetZ, upX, upY, upZ);
    requestRedraw();
}

void QtCamController::flyTo(
    const GeodCoordd& target, double height, double distance, int option, FlightListener* listener)
{
    // A locked controller drops the request, and the listener is neither stored nor told.
    if (m_locked)
        return;
    // This must come before the new listener is stored: ending the old flight notifies whatever
    // listener is set, and the new one would hear that its flight finished before it began.
    endTemporaryMode();
    m_flightListener = listener;
    if (m_currentMode)
        m_currentMode->flyTo(target, height, distance, option);
}

void QtCamController::flyToPixel(int x, int y, int option)
{
    if (m_locked)
        return;
    bool hit = false;
    const Vector3d point = pickScreenPoint(x, y, hit);
    if (!hit)
        return;
    // The same value serves as height and as distance, since a picked pixel supplies only the
    // target point.
    const double distance = defaultFlyToDistance();
    flyTo(m_datum.toGeodetic(point), distance, distance, option, nullptr);
}

void QtCamController::followPath(
    shp::SHPObjectPersistentGeometryPort* path, float a, float b, float c, double d, double startPosition)
{
    if (m_currentMode)
        m_currentMode->followPath(path, a, b, c, d, startPosition);
}

// Places the camera from the START_ keys, or at the widget's overview pose when no start position
// is configured. A start POI takes precedence over a start direction, and the zone and hemisphere
// apply to both points but not to the direction.
void QtCamController::applyStartCamera()
{
    // The benchmark flight has placed the camera at its path's start; the
    // start camera would end the flight before its first frame.
    if (auto* follow = dynamic_cast<FollowPathControlMode*>(m_currentMode); follow && follow->fixedSteps()) {
        m_startCameraApplied = true;
        requestRedraw();
        return;
    }
    const INIFile& ini = INIFile::instance();
    Vector3d eye, target, up;
    if (ini.hasKey(startPositionKey.key())) {
        const int zone = startZoneKey.get();
        const bool south = startSouthKey.get();
        eye = startPoint(startPositionKey.get(), zone, south);
        if (ini.hasKey(startPoiKey.key()))
            target = startPoint(startPoiKey.get(), zone, south);
        else if (ini.hasKey(startDirectionKey.key()))
            target = eye + startDirectionKey.get().normalized() * 10000.0;
        // The up vector is in render space, which a scene's author cannot
        // easily work out: without one, or with one that does not fit the
        // view, the camera stands upright on the vertical at its place.
        const bool given = ini.hasKey(startUpKey.key());
        const Vector3d wanted = given ? startUpKey.get() : Vector3d();
        bool replaced = false;
        // Passing null instead of a zero vector keeps "no key" apart from "unusable key", so the
        // warning below appears only for a vector that was really configured.
        up = startUpVector(m_datum, eye, target, given ? &wanted : nullptr, &replaced);
        if (replaced)
            logging::warning(logging::Normal)
                << "START_CAMERA_UPVECTOR (" << wanted.x << ", " << wanted.y << ", " << wanted.z
                << ") does not fit the start view (it lies along the view or tilts the horizon by "
                   "more than 60 degrees): the vertical at the camera is used instead";
    } else if (auto* widget = dynamic_cast<NavigationView*>(m_glWidget.data())) {
        widget->overviewCameraPose(eye, target, up);
    }
    // An animation under way would carry the camera off again.
    endTemporaryMode();
    if (m_currentMode)
        m_currentMode->setCameraView(eye.x, eye.y, eye.z, target.x, target.y, target.z, up.x, up.y, up.z);
    m_startCameraApplied = true;
    requestRedraw();
}

// ---- devices ----

void QtCamController::addDevice(InputDevice* device)
{
    m_devices.push_back(device);
    m_deviceIndexByName[device->name()] = static_cast<int>(m_devices.size()) - 1;
}

void QtCamController::mouseDeviceEvent(int mouseMode)
{
    if (auto* mouse = dynamic_cast<qtMouseController*>(findDevice("MOUSE")))
        mouse->setMouseMode(mouseMode);
}

InputDevice* QtCamController::findDevice(const std::string& name) const
{
    const auto found = m_deviceIndexByName.find(name);
    return found == m_deviceIndexByName.end() ? nullptr : m_devices[found->second];
}

// Finds the world point under a pixel given from the top left. If x or y is -1, the centre of the
// view is used instead. The result counts only when hit is true.
Vector3d QtCamController::pickScreenPoint(int x, int y, bool& hit)
{
    hit = false;
    if (!m_camera)
        return Vector3d();
    // Reading depth needs the widget's OpenGL context to be current, and a call from an input
    // event cannot rely on that.
    if (auto* gl = qobject_cast<QGLWidget*>(m_glWidget.data()))
        gl->makeCurrent();
    int w = 0, h = 0;
    m_camera->getViewportSize(w, h);
    // Widget rows count down from the top and the camera's rows up from the bottom: in a view 600
    // high, row 100 becomes 500.
    if (x != -1 && y != -1)
        return m_camera->pickDepth(x, h - y, hit);
    // The four pixels around the centre. A view of 801 by 601 uses columns 400 and 401 and rows
    // 300 and 301; with even sizes all four are the same pixel. One miss among them clears hit,
    // because the average would then include a point that is not on the ground.
    const int xs[4] = { w / 2, w / 2, (w + 1) / 2, (w + 1) / 2 };
    const int ys[4] = { h - (h + 1) / 2, h - h / 2, h - h / 2, h - (h + 1) / 2 };
    Vector3d sum;
    bool all = true;
    for (int i = 0; i < 4; ++i) {
        bool one = false;
        sum = sum + m_camera->pickDepth(xs[i], ys[i], one);
        all = all && one;
    }
    hit = all;
    return sum / 4.0;
}

void QtCamController::setMouseSuspended(bool suspended)
{
    if (InputDevice* mouse = findDevice("MOUSE"))
        mouse->suspend(suspended, 0);
}

bool QtCamController::isCursorOverDevice() const
{
    for (InputDevice* device : m_devices)
        if (device->isUnderCursor())
            return true;
    return false;
}

void QtCamController::hide()
{
    // Records whether the widget was invisible at the moment of the call. On a Show event the
    // event filter enables the devices again only if this is set, so a hide() requested while the
    // view is visible is not undone by it.
    m_hiddenWithWidget = m_glWidget && !m_glWidget->isVisible();
    for (InputDevice* device : m_devices)
        device->setEnabled(false);
    m_enabled = false;
}

void QtCamController::show()
{
    m_hiddenWithWidget = false;
    for (InputDevice* device : m_devices)
        device->setEnabled(true);
    m_enabled = true;
}

bool QtCamController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_glWidget) {
        if (event->type() == QEvent::Resize) {
            const QSize size = static_cast<QResizeEvent*>(event)->size();
            for (InputDevice* device : m_devices)
                device->resize(size.width(), size.height());
        } else if (event->type() == QEvent::Hide) {
            hide();
        } else if (event->type() == QEvent::Show && m_hiddenWithWidget) {
            // The view is back: what its hiding took away comes back too.
            show();
        }
    }
    // The events are only observed; returning false lets the widget handle them as usual.
    return false;
}

// ---- actions ----

const std::vector<std::string>& QtCamController::actionNames()
{
    // The position in this list is the action id: executeActionByName passes it to executeAction,
    // and parseButton stores it in a button. A new name must therefore keep step with the
    // constants used in the switch.
    static const std::vector<std::string> names = { "NO_ACTION", "NORTHING", "SOUTHING", "PITCHRESET",
        "SWITCH_MODE_HELICOPTER", "SWITCH_MODE_POI", "SWITCH_MODE_FREEFLIGHT", "SWITCH_MODE_GOOGLE",
        "SWITCH_MODE_PANNING", "STOP_HELI", "SAVE_SCREENSHOT", "PRINT_SCREENSHOT", "MEASURE", "GPX_IMPORT",
        "SET_OPEN_TRACKER_CENTER", "INC_GLOBALSPEEDFACTOR", "DEC_GLOBALSPEEDFACTOR", "TOGGLE_SHAPES", "FLYTO" };
    return names;
}

void QtCamController::executeAction(int actionId, std::string parameter)
{
    NavigationSpeedSettings& speeds = NavigationSpeedSettings::shared();
    switch (actionId) {
    case Northing:
        lookNorth();
        break;
    case Southing:
        lookSouth();
        break;
    case PitchReset:
        resetPitch(nullptr);
        break;
    case SwitchModeHelicopter:
        setModeByName("NM_HELICOPTER", true, true);
        break;
    case SwitchModePoi:
        setModeByName("NM_POI", true, true);
        break;
    case SwitchModePanning:
        setModeByName("NM_PANNING", true, true);
        break;
    case StopHeli:
        if (m_currentMode)
            m_currentMode->stop();
        break;
    case SaveScreenshot:
        Q_EMIT saveScreenshotTriggered();
        break;
    case PrintScreenshot:
        Q_EMIT printScreenshotTriggered();
        break;
    case Measure:
        Q_EMIT measureTriggered();
        break;
    case GpxImport:
        Q_EMIT gpxImportTriggered();
        break;
    case IncGlobalSpeedFactor:
        // The settings object is shared, so the change reaches everyone who reads it. Steps
        // multiply: two give 1.69, and one decrease undoes one increase.
        speeds.globalSpeedFactor *= 1.3;
        break;
    case DecGlobalSpeedFactor:
        speeds.globalSpeedFactor /= 1.3;
        break;
    case ToggleShapes:
        m_shapesShown = !m_shapesShown;
        Q_EMIT shapesToggled(m_shapesShown);
        break;
    case FlyTo:
        Q_EMIT flyToTriggered(parameter);
        break;
    default:
        logging::error() << "invalid action id";
        break;
    }
}

void QtCamController::executeAction(int actionId)
{
    executeAction(actionId, std::string());
}

void QtCamController::executeAction(std::string action)
{
    executeActionByName(action);
}

void QtCamController::executeAction(QString action)
{
    executeActionByName(action.toStdString());
}

void QtCamController::executeActionByName(const std::string& text)
{
    // Splits a name from its optional parameter: "FLYTO(Summit)" gives "FLYTO" and "Summit", which
    // becomes id 18. The name must match exactly, including trailing spaces.
    QRegExp pattern("([^\\(]+)(\\(([^)]*)\\))?");
    std::string name;
    std::string parameter;
    if (pattern.indexIn(QString::fromStdString(text)) != -1) {
        name = pattern.cap(1).toStdString();
        parameter = pattern.cap(3).toStdString();
    }
    const auto& names = actionNames();
    // An unknown name yields the length of the list, one past the last id, which executeAction
    // reports as invalid.
    const int id = static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    executeAction(id, parameter);
}

double QtCamController::defaultFlyToDistance() { return keys::flyToDistance.get(); }
