/*
 * Tracks the held keyboard modifiers through an application-wide event filter and sets the
 * widget's cursor from the best matching mode. The manager owns the modes and keeps them sorted by
 * descending priority, so the first match in the list wins. The choice is made again when a mode
 * is added, a cursor is set through the mode, or the modifiers change; after changing another
 * field of a mode, the caller must call applyCurrentMode itself.
 */
#include "terrain/navigation/MouseModeManager.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>

void MouseMode::setCursor(const QCursor& newCursor)
{
    cursor = newCursor;
    // addMode sets the manager; a mode created on its own has none and just stores the cursor.
    if (manager)
        manager->applyCurrentMode();
}

MouseModeManager::MouseModeManager(QWidget* widget)
    : m_widget(widget)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

MouseModeManager::~MouseModeManager()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

MouseMode* MouseModeManager::addMode(
    int priority, Qt::KeyboardModifiers modifierMask, bool matchesNoModifiers, const QCursor& cursor)
{
    auto mode = std::make_unique<MouseMode>();
    mode->priority = priority;
    mode->cursor = cursor;
    mode->modifierMask = modifierMask;
    mode->matchesNoModifiers = matchesNoModifiers;
    mode->manager = this;
    // The pointer stays valid while the manager lives: sorting moves the unique_ptrs, not the
    // modes they own.
    MouseMode* added = mode.get();
    m_modes.push_back(std::move(mode));
    // The stable sort keeps modes of equal priority in the order they were added, so the earlier
    // one wins.
    std::stable_sort(m_modes.begin(), m_modes.end(),
        [](const std::unique_ptr<MouseMode>& a, const std::unique_ptr<MouseMode>& b) { return a->priority > b->priority; });
    applyCurrentMode();
    return added;
}

void MouseModeManager::applyCurrentMode()
{
    m_currentMode = nullptr;
    for (const std::unique_ptr<MouseMode>& mode : m_modes) {
        if (!mode->enabled)
            continue;
        const bool none = m_currentModifiers == Qt::NoModifier;
        // With nothing held the mask test yields zero, so only matchesNoModifiers can match. A
        // single shared modifier is enough: a mask of Alt matches Ctrl+Alt.
        if ((mode->matchesNoModifiers && none) || (mode->modifierMask & m_currentModifiers)) {
            m_currentMode = mode.get();
            break;
        }
    }
    if (m_widget)
        m_widget->setCursor(m_currentMode ? m_currentMode->cursor : QCursor(Qt::ArrowCursor));
}

bool MouseModeManager::eventFilter(QObject* watched, QEvent* event)
{
    // Only the modifier keys themselves count, not the keypad flag.
    const Qt::KeyboardModifiers relevant = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    switch (event->type()) {
    case QEvent::MouseMove: {
        const Qt::KeyboardModifiers modifiers = static_cast<QMouseEvent*>(event)->modifiers() & relevant;
        // Mouse moves are frequent, so the cursor is set again only when the modifiers differ.
        if (modifiers != m_currentModifiers) {
            m_currentModifiers = modifiers;
            applyCurrentMode();
        }
        break;
    }
    case QEvent::KeyPress:
        // Presses count only while the pointer is over the widget. Releases skip this test, so a
        // modifier let go elsewhere does not stay recorded.
        if (!m_widget || !m_widget->underMouse())
            break;
        // fall through
    case QEvent::KeyRelease: {
        const Qt::KeyboardModifiers modifiers = static_cast<QKeyEvent*>(event)->modifiers() & relevant;
        if (modifiers != m_currentModifiers) {
            m_currentModifiers = modifiers;
            applyCurrentMode();
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
