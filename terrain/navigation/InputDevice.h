#pragma once
// What the camera controller needs of an input device (keyboard, mouse,
// on-screen buttons, multi-touch, 3-D mouse): its name, its per-frame input
// record, whether it still moves the camera, and the hooks the controller
// forwards to it. The devices themselves fill the record from their events
// between frames; poll() hands over what they gathered and resets it.
//
// GUI thread only.

#include <cstdint>
#include <string>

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
    virtual ~InputDevice() = default;

    // "KEYB", "MOUSE", "MULTITOUCH", "PUSHB" or "SPACEMOUSE".
    virtual std::string name() const = 0;
    // Reads the device's configuration; called once after all devices exist.
    virtual void init() {}
    // Fills the record with the input gathered since the last poll and
    // resets the device's own accumulated state.
    virtual void poll(InputRecord& record) = 0;
    // True while the device still moves the camera (a key held down).
    virtual bool isActive() const { return false; }
    // Loads the key and axis mapping of the named navigation mode.
    virtual void loadAxisMapping(const std::string& /*modeName*/) {}
    // Suspends (true) or resumes (false) the device for a priority.
    virtual void suspend(bool /*on*/, int /*priority*/) {}
    // Switches the device's on-screen parts on or off.
    virtual void setEnabled(bool /*on*/) {}
    // The engine widget's new size.
    virtual void resize(int /*width*/, int /*height*/) {}
    // True when the mouse cursor is over an on-screen part of the device.
    virtual bool isUnderCursor() const { return false; }
};
