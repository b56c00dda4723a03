#pragma once
// Which key sequence belongs to which menu function. The main window's
// actions take their shortcuts from here, and the 3D view maps the keys
// pressed while it has the focus back to menu functions:
//
//   action->setShortcut(ShortcutRegistry::instance().shortcut(gui::MF_FULLSCREEN));
//   const int function = ShortcutRegistry::instance().idFor(QKeySequence(key | modifiers));
//
// The table is fixed when the registry is made. GUI thread only; the lazy
// creation takes no lock.

#include <QKeySequence>

#include <map>

namespace gui {

// A command that both an action and a key in the 3D view can trigger.
enum MenuFunction : int {
    MF_NONE = 0,
    MF_FULLSCREEN = 1, // full screen on and off
    MF_PLAY_FLIGHT = 2, // play the recorded flight
};

} // namespace gui

class ShortcutRegistry {
public:
    // Made with its entries on the first call; lives until the process ends.
    static ShortcutRegistry& instance();

    // The sequence of a menu function; an empty sequence when it has none.
    QKeySequence shortcut(int menuFunction);
    // The menu function of a sequence; 0 when it has none.
    int idFor(const QKeySequence& sequence) const;

    ShortcutRegistry(const ShortcutRegistry&) = delete;
    ShortcutRegistry& operator=(const ShortcutRegistry&) = delete;

private:
    ShortcutRegistry();
    // A later entry for the same sequence replaces the earlier one.
    void add(int menuFunction, const QKeySequence& sequence);

    std::map<int, QKeySequence> m_sequences;
    std::map<QKeySequence, int> m_functions;
};
