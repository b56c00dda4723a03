#pragma once
// The 3-D mouse ("SPACEMOUSE"): six velocities from the driver's motion
// events, integrated over the application clock into the record's axes.
//
// A motion event with period p ms sets the velocities to translation
// (x, z, y) / (5 p) and rotation (x, z, y) / (100 p) (the driver's second
// and third values change places) and integrates them from the previous
// integration to now; every poll integrates them up to the poll, so a held
// cap keeps moving the camera between events. A zero event stops at once.
// Own axis k lands on the record's axis axisMap(k); the poll multiplies by
// the mode's axis direction (SPACEMOUSE/AXIS_SPEED_<i> is read but not
// applied). Active from the first motion event to the next zero event.
// Every event of the device is posted to the application as a
// SpaceMouseEvent (QEvent::User), which counts as user input.
//
// GUI thread only: the driver delivers its events there.

#include "terrain/navigation/InputDevice.h"
#include "terrain/navigation/SpaceMouseDriver.h"

#include <QEvent>
#include <QObject>

#include <memory>

class SpaceMouseEvent : public QEvent {
public:
    SpaceMouseEvent()
        : QEvent(QEvent::User)
    {
    }
};

class SpaceMouseController : public QObject, public InputDevice {
    Q_OBJECT
public:
    // Without a driver of its own the device reads the system's.
    explicit SpaceMouseController(QtCamController* controller, std::unique_ptr<SpaceMouseDriver> driver = nullptr);
    ~SpaceMouseController() override;

    void init() override;
    void poll(InputRecord& record) override;
    int axisCount() const override { return 6; }
    bool isUnderCursor() const override { return false; }

    float velocity(int k) const { return m_velocity[k]; }
    // One event of the driver (the driver's sink).
    void driverEvent(const SpaceMouseDriver::Event& event);

private:
    // Adds velocity x the time since the last integration; restarts it.
    void integrate();
    double nowMs() const;

    std::unique_ptr<SpaceMouseDriver> m_driver;
    bool m_open = false;
    float m_velocity[6] = { 0, 0, 0, 0, 0, 0 };
    // Application time (ms) of the last integration; none after a zero event.
    double m_lastTime = 0.0;
    bool m_integrating = false;
};
