/*
 * Turns key presses on the view widget into axis offsets measured in milliseconds of holding, and
 * into mode changes and named actions. loadAxisMapping() fills the key tables for a navigation
 * mode, eventFilter() records when movement keys go down and up, and poll() adds the time of keys
 * still held, scales the sums and hands them out. The press times, the pressed marks and
 * m_activeCount belong together: a key counts as active from its first press until its release or
 * the loss of focus. The filter returns false throughout, so the widget still receives its events.
 */
#include "terrain/navigation/qtKeyboardController.h"

#include "config/INIFile.h"
#include "terrain/navigation/QtCamController.h"

#include <QKeyEvent>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// One row per movement: the configuration suffix with its default key name, and the axis and sign
// that holding the key feeds.
struct MovementKey {
    const char* suffix;
    const char* defaultName;
    int axis;
    int sign;
    // The fixed second key (arrows, page keys), 0 for none.
    int alternate;
};

// The row number is the index into the key code, press time and pressed arrays, and
// loadAxisMapping() addresses rows 6 and 7 by number, so the order matters. The last row, the stop
// key, has no axis; loops that add up held time must stop before it.
const MovementKey kKeys[qtKeyboardController::kMovementKeys + 1] = {
    { "/KEYBOARD_LEFT", "A", 0, -1, Qt::Key_Left },
    { "/KEYBOARD_RIGHT", "D", 0, 1, Qt::Key_Right },
    { "/KEYBOARD_FORWARD", "W", 1, 1, Qt::Key_Up },
    { "/KEYBOARD_BACKWARD", "S", 1, -1, Qt::Key_Down },
    { "/KEYBOARD_UP", "R", 2, -1, 0 },
    { "/KEYBOARD_DOWN", "F", 2, 1, 0 },
    { "/KEYBOARD_ROTATEUP", "T", 3, -1, 0 },
    { "/KEYBOARD_ROTATEDOWN", "G", 3, 1, 0 },
    { "/KEYBOARD_ROTATEL", "Q", 5, -1, 0 },
    { "/KEYBOARD_ROTATER", "E", 5, 1, 0 },
    { "/KEYBOARD_HEIGHTUP", "Z", 6, 1, Qt::Key_PageUp },
    { "/KEYBOARD_HEIGHTDOWN", "H", 6, -1, Qt::Key_PageDown },
    { "/KEYBOARD_STOP", "Return", -1, 0, 0 },
};

} // namespace

qtKeyboardController::qtKeyboardController(QtCamController* controller, QWidget* glWidget)
    : QObject(nullptr)
    , InputDevice(controller)
    , m_glWidget(glWidget)
{
    for (int i = 0; i < kMovementKeys; ++i) {
        m_keyAxis[i] = kKeys[i].axis;
        m_keySign[i] = kKeys[i].sign;
        m_keyPressTime[i] = 0.0;
        m_keyPressed[i] = false;
    }
    // -1 means no key; it equals no Qt key code, so an unassigned row never matches an event.
    for (int& code : m_keyCodes)
        code = -1;
    for (int& code : m_alternateCodes)
        code = -1;
    // The names the configuration may use for special keys, several of them German key labels,
    // such as Einfg for Insert.
    const std::pair<const char*, int> special[] = { { "Esc", Qt::Key_Escape }, { "Tab", Qt::Key_Tab },
        { "Backtab", Qt::Key_Backtab }, { "Backspace", Qt::Key_Backspace }, { "Return", Qt::Key_Return },
        { "Enter", Qt::Key_Enter }, { "Einfg", Qt::Key_Insert }, { "Entf", Qt::Key_Delete },
        { "Pause", Qt::Key_Pause }, { "Druck", Qt::Key_Print }, { "Pos1", Qt::Key_Home }, { "Ende", Qt::Key_End },
        { "PfeilLinks", Qt::Key_Left }, { "PfeilOben", Qt::Key_Up }, { "PfeilRechts", Qt::Key_Right },
        { "PfeilUnten", Qt::Key_Down }, { "BildHoch", Qt::Key_PageUp }, { "BildRunter", Qt::Key_PageDown },
        { "Shift", Qt::Key_Shift }, { "Strg", Qt::Key_Control }, { "Alt", Qt::Key_Alt },
        { "AltGr", Qt::Key_AltGr }, { "CapsLock", Qt::Key_CapsLock }, { "NumLock", Qt::Key_NumLock },
        { "Leertaste", Qt::Key_Space } };
    for (const auto& entry : special)
        m_keyNames[entry.first] = entry.second;
    // Qt numbers the function keys consecutively, so F5 becomes Key_F1 + 4.
    for (int f = 1; f <= 12; ++f)
        m_keyNames["F" + std::to_string(f)] = Qt::Key_F1 + f - 1;
    // For these characters Qt's key code equals the ASCII code. Letters are listed in upper case
    // only, so a configured "a" is an unknown name.
    for (char c : std::string("#+,-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ^"))
        m_keyNames[std::string(1, c)] = static_cast<unsigned char>(c);
    // The four Latin-1 letters, each one byte in the configuration.
    for (int code : { 196, 214, 220, 223 })
        m_keyNames[std::string(1, static_cast<char>(code))] = code;
    m_name = "KEYB";
}

qtKeyboardController::~qtKeyboardController()
{
    if (m_glWidget)
        m_glWidget->removeEventFilter(this);
}

void qtKeyboardController::init()
{
    loadAxisSettings();
    m_available = true;
    if (!m_glWidget)
        return;
    m_glWidget->installEventFilter(this);
    // The connection is made by signal name, so a widget class without this signal is left
    // unconnected instead of causing a failed connect at run time.
    if (m_glWidget->metaObject()->indexOfSignal("keyboardLocked(bool)") >= 0)
        connect(m_glWidget, SIGNAL(keyboardLocked(bool)), this, SLOT(keyboardLock(bool)));
}

int qtKeyboardController::keyCodeForName(const std::string& keyName) const
{
    const auto found = m_keyNames.find(keyName);
    return found == m_keyNames.end() ? -1 : found->second;
}

void qtKeyboardController::keyboardLock(bool lock)
{
    m_keyboardLocked = lock;
}

// The order matters: configured keys and actions come first, then the panning exception, and the
// alternates last, because they yield to whatever the earlier steps assigned.
void qtKeyboardController::loadAxisMapping(const std::string& modeName)
{
    const INIFile& ini = INIFile::instance();
    // For NM_HELICOPTER the first row reads "NM_HELICOPTER/KEYBOARD_LEFT" and falls back to "A";
    // an unknown name leaves the row at -1.
    for (int i = 0; i <= kMovementKeys; ++i)
        m_keyCodes[i] = keyCodeForName(ini.getStringOr(modeName + kKeys[i].suffix, kKeys[i].defaultName));
    for (const std::string& action : QtCamController::actionNames()) {
        const std::string key = modeName + "/KEYBOARD_EVENT_" + action;
        if (!ini.hasKey(key))
            continue;
        const int code = keyCodeForName(ini.getString(key));
        if (code != -1)
            m_keyActions[code] = action;
    }
    // Rows 6 and 7 are the rotate-up and rotate-down keys, which panning does without.
    if (modeName == "NM_PANNING")
        m_keyCodes[6] = m_keyCodes[7] = -1;
    // The arrow and page keys move too, unless the scene gave them another
    // task.
    for (int i = 0; i <= kMovementKeys; ++i) {
        const int alternate = kKeys[i].alternate;
        // If KEYBOARD_HEIGHTUP is set to "PfeilOben", for example, the up arrow no longer also
        // moves forward.
        const bool taken = alternate == 0 || m_keyActions.count(alternate) > 0
            || std::find(std::begin(m_keyCodes), std::end(m_keyCodes), alternate) != std::end(m_keyCodes);
        m_alternateCodes[i] = taken ? -1 : alternate;
    }
    InputDevice::loadAxisMapping(modeName);
}

bool qtKeyboardController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_glWidget || m_keyboardLocked)
        return false;
    if (event->type() == QEvent::FocusOut) {
        // The releases of keys held now would go elsewhere: they end here.
        releaseHeldKeys();
        return false;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // The view's own keys stay the view's while it has the focus: a
        // window's one-letter shortcut (the follow-path player's S and A,
        // say) must not take the camera's keys away.
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        const int code = keyEvent->key();
        // Shift is not in the list, so a shifted movement key still counts as the view's own.
        const bool plain = !(keyEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        bool own = m_keyActions.count(code) > 0;
        for (int i = 0; i <= kMovementKeys && !own; ++i)
            own = m_keyCodes[i] == code || m_alternateCodes[i] == code;
        // Accepting the override makes Qt deliver the key as an ordinary press instead of
        // triggering the shortcut.
        if (plain && own)
            event->accept();
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    const bool press = event->type() == QEvent::KeyPress;
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    const int code = keyEvent->key();
    // Kept so that a suspended device can undo this event's axis change at the end while the
    // pressed marks and the active count stay up to date.
    const InputRecord saved = m_record;
    QtCamController* controller = m_controller;

    // Control borrows NM_POI while in NM_SKYLINE. The switched mark remembers the loan, so the
    // next Control event outside NM_SKYLINE, normally the release, brings the mode back; without
    // the mark, Control leaves other modes alone.
    if (controller && code == Qt::Key_Control) {
        if (controller->currentModeName() == "NM_SKYLINE") {
            if (press) {
                controller->setSkylineSwitched(true);
                controller->setModeByName("NM_POI", true, false);
            }
        } else if (controller->skylineSwitched()) {
            controller->setModeByName("NM_SKYLINE", true, false);
            controller->setSkylineSwitched(false);
        }
    }
    if (controller) {
        const auto action = m_keyActions.find(code);
        if (action != m_keyActions.end())
            controller->executeActionByName(action->second);
    }
    // If several rows share a configured key, the last one wins. The fixed alternates are tried
    // only when no configured key matches.
    int index = -1;
    for (int i = 0; i <= kMovementKeys; ++i)
        if (m_keyCodes[i] == code)
            index = i;
    for (int i = 0; i <= kMovementKeys && index < 0; ++i)
        if (m_alternateCodes[i] == code)
            index = i;
    // A key held down repeats as pairs of release and press marked as
    // repetitions: those changes nothing. A press of a key that is not held
    // counts even when the system marks it as a repetition (two quick taps
    // of the same key can arrive that way), so no tap is ever lost.
    const bool repeated = keyEvent->isAutoRepeat() && (!press || (index >= 0 && m_keyPressed[index]));
    if (index >= 0 && !repeated) {
        const double now = controller ? controller->nowMs() : 0.0;
        if (press) {
            // The stop key is never marked as held: it takes no keyboard grab, does not count as
            // active and acts only in the helicopter mode.
            if (index == kStopKey) {
                if (controller && controller->currentModeName() == "NM_HELICOPTER")
                    controller->executeAction(QtCamController::StopHeli, std::string());
            } else if (!m_keyPressed[index]) {
                // The grab makes the release arrive here even if the focus has moved on; without
                // it the key could stay marked as held.
                if (m_glWidget)
                    m_glWidget->grabKeyboard();
                m_keyPressTime[index] = now;
                m_keyPressed[index] = true;
                ++m_activeCount;
                requestRedraw();
            }
        } else {
            if (index != kStopKey && m_keyPressed[index]) {
                // Adds the time since the press or the last poll, whichever is later. W pressed at
                // 1000 ms, polled at 1100 and released at 1250 gives 100 in the poll and 150 here;
                // S gives the same amounts with a negative sign.
                m_record.axes[m_axisMap[m_keyAxis[index]]]
                    += static_cast<float>((now - m_keyPressTime[index]) * m_keySign[index]);
                m_keyPressed[index] = false;
                if (m_activeCount > 0)
                    --m_activeCount;
            }
            // With several keys down the grab lasts until the last one is released.
            if (m_activeCount == 0 && m_glWidget)
                m_glWidget->releaseKeyboard();
        }
    }
    if (m_suspended)
        m_record = saved;
    return false;
}

// Adds each held key's time up to now. With release the keys end here; otherwise their press time
// moves to now, so the next call counts only what follows. The active count is left to the caller.
void qtKeyboardController::countHeldKeys(bool release)
{
    const double now = m_controller ? m_controller->nowMs() : 0.0;
    for (int i = 0; i < kMovementKeys; ++i) {
        if (!m_keyPressed[i])
            continue;
        // While suspended the time is dropped, yet the press time below still moves on, so a key
        // held through the suspension does not deliver that stretch later.
        if (!m_suspended)
            m_record.axes[m_axisMap[m_keyAxis[i]]] += static_cast<float>((now - m_keyPressTime[i]) * m_keySign[i]);
        if (release)
            m_keyPressed[i] = false;
        else
            m_keyPressTime[i] = now;
    }
}

void qtKeyboardController::releaseHeldKeys()
{
    countHeldKeys(true);
    // countHeldKeys(true) has cleared all pressed marks, so the count must follow; a late release
    // then finds its key unmarked and adds nothing.
    m_activeCount = 0;
    if (m_glWidget && QWidget::keyboardGrabber() == m_glWidget)
        m_glWidget->releaseKeyboard();
}

void qtKeyboardController::poll(InputRecord& record)
{
    // Brings held keys up to the present first, so that a key held over many frames contributes to
    // each poll and not only at its release.
    countHeldKeys(false);
    for (int i = 0; i < kRecordAxes; ++i)
        m_record.axes[i] = static_cast<float>(m_axisSpeed[i] * m_axisDirection[i] * m_axisDirection[i] * m_record.axes[i]);
    record = m_record;
    reset();
    // A key still held keeps the frames coming, with or without focus (the
    // widget grabs the keyboard while one is held; its release comes here).
    if (m_activeCount <= 0)
        m_activeCount = 0;
    record.flags = 0;
}
