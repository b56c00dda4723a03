#pragma once
// The keyboard device ("KEYB"). It watches the engine widget's key events
// and turns twelve movement keys into axis input proportional to the time
// each key is held (milliseconds of the application timer), the stop key
// into the helicopter mode's stop, any key into a configured named action,
// and Ctrl in the sky-line mode into a temporary switch to the POI mode.
//
// Keys per navigation mode, by key name (upper-case letters, digits and the
// names of keyNameTable(), e.g. "PfeilLinks"):
//   <MODE>/KEYBOARD_LEFT, _RIGHT, _FORWARD, _BACKWARD, _UP, _DOWN,
//   _ROTATEUP, _ROTATEDOWN, _ROTATEL, _ROTATER, _HEIGHTUP, _HEIGHTDOWN, _STOP
//   <MODE>/KEYBOARD_EVENT_<ACTION>   the key that runs a controller action
// Axis speeds: KEYB/AXIS_SPEED_<i>. A held key adds its time at every poll
// and at its release; the poll multiplies by the speed and the square of
// the mode's axis direction.
//
// GUI thread only.

#include "terrain/navigation/InputDevice.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <map>
#include <string>

class qtKeyboardController : public QObject, public InputDevice {
    Q_OBJECT
public:
    static constexpr int kMovementKeys = 12;
    static constexpr int kStopKey = 12;

    qtKeyboardController(QtCamController* controller, QWidget* glWidget);
    ~qtKeyboardController() override;

    void init() override;
    void loadAxisMapping(const std::string& modeName) override;
    void poll(InputRecord& record) override;
    int axisCount() const override { return kRecordAxes; }
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The Qt key code of a key name, -1 for an unknown name.
    virtual int keyCodeForName(const std::string& keyName) const;
    int keyCode(int index) const { return m_keyCodes[index]; }
    bool isKeyboardLocked() const { return m_keyboardLocked; }

public Q_SLOTS:
    virtual void keyboardLock(bool lock);

private:
    // Adds the time each held movement key was down since it was last
    // counted to its axis; release: the keys count as let go, else as
    // pressed again now.
    void countHeldKeys(bool release);
    // Ends every held key as its release would.
    void releaseHeldKeys();

    QPointer<QWidget> m_glWidget;
    int m_keyAxis[kMovementKeys];
    int m_keySign[kMovementKeys];
    double m_keyPressTime[kMovementKeys];
    bool m_keyPressed[kMovementKeys];
    int m_keyCodes[kMovementKeys + 1];
    int m_alternateCodes[kMovementKeys + 1];
    bool m_keyboardLocked = false;
    std::map<std::string, int> m_keyNames;
    std::map<int, std::string> m_keyActions;
};
