#pragma once
// An input device turns one kind of user input (keyboard, mouse, on-screen
// buttons, multi-touch, 3-D mouse) into the controller's per-frame input
// record. The devices gather input from their events between frames; once a
// frame the camera controller polls each device the current mode accepts,
// sums the records and lets the mode move the camera.
//
// Shared configuration (read through the INI store's plain getters):
//   <DEVICE>/AXIS_SPEED_<i>              axisSpeed of axis i (1.0)
//   <MODE>/<DEVICE>-MAPAXIS_<i>          target axis of the device's axis i
//                                        (i; "-MAPAXIS<i>" when absent)
//   <MODE>/<DEVICE>-AXISDIR_<i>          factor of axis i (1.0; likewise)
// A mapping outside 0..6 or a factor that is not finite is refused with a
// warning and the default is kept: the mapping indexes the record.
//
// GUI thread only.

#include <cstdint>
#include <string>

class QtCamController;

// The input of one device in one frame: seven axes, two offsets (the mouse's
// drag offsets), a flag word and eight buttons.
struct InputRecord {
    float axes[7] = { 0, 0, 0, 0, 0, 0, 0 };
    double offsets[2] = { 0, 0 };
    int flags = 0;
    std::uint8_t buttons[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
};

class InputDevice {
public:
    static constexpr int kRecordAxes = 7;

    explicit InputDevice(QtCamController* controller = nullptr);
    virtual ~InputDevice();
    InputDevice(const InputDevice&) = delete;
    InputDevice& operator=(const InputDevice&) = delete;

    // "KEYB", "MOUSE", "MULTITOUCH", "PUSHB" or "SPACEMOUSE".
    virtual std::string name() const { return m_name; }
    // Reads the device's configuration and starts watching its events;
    // called once after all devices exist.
    virtual void init() {}
    // Suspends (true) or resumes (false) the device. A resume below the
    // priority of the current suspension is ignored.
    virtual void suspend(bool on, int priority);
    virtual bool isAvailable() const { return m_available; }
    // True while an input is held (a key, a button): the camera keeps moving.
    virtual bool isActive() const { return m_activeCount > 0; }
    // Hands over the input gathered since the last poll, scaled as the
    // device scales it, and clears the device's record.
    virtual void poll(InputRecord& record) { record = InputRecord(); }
    virtual int axisCount() const { return kRecordAxes; }
    // Loads the axis mapping and directions of the named navigation mode;
    // overrides call the base at the end.
    virtual void loadAxisMapping(const std::string& modeName);
    // True when the mouse cursor is over an on-screen part of the device.
    virtual bool isUnderCursor() const { return false; }
    // Switches the device's on-screen parts on or off.
    virtual void setEnabled(bool /*on*/) {}
    // The engine widget's new size.
    virtual void resize(int /*width*/, int /*height*/) {}
    virtual void requestRedraw();
    // Clears the record; the held-input count stays.
    virtual void reset();

    // Reads <DEVICE>/AXIS_SPEED_<i> for every axis.
    void loadAxisSettings();

    bool isSuspended() const { return m_suspended; }
    int suspendPriority() const { return m_suspendPriority; }
    int activeCount() const { return m_activeCount; }
    int axisMap(int axis) const { return m_axisMap[axis]; }
    double axisDirection(int axis) const { return m_axisDirection[axis]; }
    double axisSpeed(int axis) const { return m_axisSpeed[axis]; }
    QtCamController* controller() const { return m_controller; }
    const InputRecord& currentRecord() const { return m_record; }

protected:
    InputRecord m_record;
    bool m_available = false;
    int m_activeCount = 0;
    int m_axisMap[kRecordAxes] = { 0, 1, 2, 3, 4, 5, 6 };
    double m_axisDirection[kRecordAxes] = { 1, 1, 1, 1, 1, 1, 1 };
    double m_axisSpeed[kRecordAxes] = { 1, 1, 1, 1, 1, 1, 1 };
    QtCamController* m_controller = nullptr;
    std::string m_name;
    bool m_suspended = false;
    int m_suspendPriority = 0;
};
