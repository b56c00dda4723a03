#pragma once
// A navigation mode: turns the input that the camera controller gathered from
// all devices in one frame into a new camera position. The controller
// registers modes by name (and then owns them), keeps one current, stacks
// temporary modes (animations that end themselves) and calls the current
// mode's updateCamera() once per frame.
//
// Every registration (init) reads the mode's configuration:
//   <NAME>/SPEED                 float list: speed factor of axis 0, 1, ...
//   <NAME>/IGNORE_INPUT_DEVICE   string list: devices whose input is ignored
// and again the speed curve and global speed factor shared by all modes
// (HEIGHTFUNC_*, GLOBAL_SPEED_FACTOR), so a run-time change of the global
// factor lasts until the next mode is registered.
//
// GUI thread only; the shared values are plain globals written there.

#include "foundation/GeodCoord.h"

#include <set>
#include <string>

class CollisionInfo;
class QtCamController;
namespace shp {
class SHPObjectPersistentGeometryPort;
}

// The speed curve and speed factor shared by all navigation modes.
struct NavigationSpeedSettings {
    double heightFuncMaxSpeedAt = 10000.0;
    double heightFuncMinSpeedAt = 1000.0;
    double heightFuncMaxSpeedAngle = 1.0;
    double heightFuncMinSpeedAngle = 0.1;
    double heightFuncMaxSpeed = 1.0;
    double heightFuncMinSpeed = 0.1;
    int heightFuncDegree = 1;
    double globalSpeedFactor = 1.0;

    static NavigationSpeedSettings& shared();
    // Reads the HEIGHTFUNC_* keys and GLOBAL_SPEED_FACTOR again.
    void read();
};

// The speed factor of a height above ground (or a distance) in metres:
// linear from the minimum speed at heightFuncMinSpeedAt to the maximum at
// heightFuncMaxSpeedAt, raised to 2^(degree-1), clamped to the two speeds.
double heightSpeedCurve(double x);

class ControlMode {
public:
    static constexpr int kAxisCount = 7;

    ControlMode();
    virtual ~ControlMode();
    ControlMode(const ControlMode&) = delete;
    ControlMode& operator=(const ControlMode&) = delete;

    virtual std::string name() const = 0;
    // False for a device listed in the mode's IGNORE_INPUT_DEVICE list.
    virtual bool acceptsDevice(const std::string& deviceName) const;
    // Called once by the controller's addMode; overrides call the base.
    virtual void init(QtCamController* controller);
    // The mode becomes current; false refuses the switch. interactive: asked
    // for by the user rather than by the program.
    virtual bool activate(bool interactive);
    // Another mode replaces this one (false) or this one is removed (true).
    virtual void deactivate(bool removing);
    // Once per frame while current: moves the controller's camera.
    virtual void updateCamera() = 0;
    // Places the camera (render coordinates) and adopts the view.
    virtual void setCameraView(double eyeX, double eyeY, double eyeZ, double targetX, double targetY,
        double targetZ, double upX, double upY, double upZ);
    // True while the mode moves the camera without input.
    virtual bool isAnimating();
    virtual void flyTo(const GeodCoordd& target, double height, double distance, int option);
    virtual void lookNorth();
    virtual void lookSouth();
    // Base: switches to the return mode when there is one.
    virtual void resetPitch(ControlMode* returnMode);
    virtual bool isTemporary() const;
    // The mode waited on the stack for a temporary mode that was cut short
    // by a switch to another mode: it will not be returned to.
    virtual void returnCancelled() {}
    virtual void stop();
    virtual void followPath(shp::SHPObjectPersistentGeometryPort* path, float a, float b, float c, double d,
        double startPosition);
    virtual CollisionInfo* collisionInfo();
    // Seconds since the previous frame, at most 0.25.
    virtual double timeStep() const;
    // The frame's summed input of the axis times the axis's speed, the
    // global speed factor and the user's speed factor of the axis.
    virtual double axisSpeed(int axis) const;

    // The camera's pitch: 0 looking straight down, pi/2 at the horizon, pi
    // straight up; negative for a camera turned upside down.
    double pitchAngle() const;
    // The compass azimuth of the viewing direction plus pi, in [0, 2 pi].
    double headingAngle() const;
    void setDeviceAccepted(const std::string& deviceName, bool accept);

    QtCamController* controller() const { return m_controller; }
    const std::set<std::string>& ignoredDevices() const { return m_ignoredDevices; }
    double configuredAxisSpeed(int axis) const { return m_axisSpeeds[axis]; }

protected:
    std::set<std::string> m_ignoredDevices;
    // An axis that no SPEED entry reaches moves at the neutral factor 1.
    double m_axisSpeeds[kAxisCount] = { 1, 1, 1, 1, 1, 1, 1 };
    QtCamController* m_controller = nullptr;
};

// "NOP": a mode that does nothing; current while another view holds the
// camera. Made current without registration.
class NOPControlMode : public ControlMode {
public:
    std::string name() const override { return "NOP"; }
    void updateCamera() override {}
};
