/*
 * Keeps the menu functions and their key sequences in two maps, one for each direction of lookup,
 * which add fills together so that an entry is found from either side.
 */
#include "terrain/base/ShortcutRegistry.h"

ShortcutRegistry& ShortcutRegistry::instance()
{
    static ShortcutRegistry* registry = new ShortcutRegistry;
    return *registry;
}

ShortcutRegistry::ShortcutRegistry()
{
    add(gui::MF_FULLSCREEN, QKeySequence(Qt::Key_F11));
    add(gui::MF_PLAY_FLIGHT, QKeySequence(Qt::ALT | Qt::Key_P));
}

void ShortcutRegistry::add(int menuFunction, const QKeySequence& sequence)
{
    m_sequences[menuFunction] = sequence;
    m_functions[sequence] = menuFunction;
}

QKeySequence ShortcutRegistry::shortcut(int menuFunction)
{
    // A function without a sequence keeps the empty one from now on.
    return m_sequences[menuFunction];
}

int ShortcutRegistry::idFor(const QKeySequence& sequence) const
{
    auto it = m_functions.find(sequence);
    // 0 equals gui::MF_NONE, so an unknown sequence reads as no function.
    return it == m_functions.end() ? 0 : it->second;
}
