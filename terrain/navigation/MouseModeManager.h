#pragma once
// Chooses the cursor of the 3-D view. Interaction modes (the active tool,
// texture blending) register a cursor with the keyboard modifiers under
// which they apply; the manager watches the modifiers of the application's
// mouse and key events and shows the cursor of the first enabled mode, by
// descending priority, that matches: one that also applies without
// modifiers while none is held, or one whose mask shares a modifier with
// those held. Without a match the view shows the arrow.
//
//   MouseModeManager modes(view);
//   MouseMode* tool = modes.addMode(1, 0xFDFFFFFF, true, QCursor(Qt::CrossCursor));
//   MouseMode* blend = modes.addMode(2, Qt::AltModifier, false, blendCursor);
//   tool->enabled = false; modes.applyCurrentMode();
//
// GUI thread only; the filter runs in the toolkit's event dispatch and
// never consumes an event.

#include <QCursor>
#include <QObject>

#include <memory>
#include <vector>

class MouseModeManager;
class QWidget;

struct MouseMode {
    int priority = 0;
    QCursor cursor;
    Qt::KeyboardModifiers modifierMask;
    bool enabled = true;
    bool matchesNoModifiers = false;
    MouseModeManager* manager = nullptr;

    // Stores the cursor and lets the manager apply the current mode.
    void setCursor(const QCursor& newCursor);
};

class MouseModeManager : public QObject {
    Q_OBJECT
public:
    // The widget is not owned; installs the manager as the application's
    // event filter.
    explicit MouseModeManager(QWidget* widget);
    ~MouseModeManager() override;

    MouseMode* addMode(int priority, Qt::KeyboardModifiers modifierMask, bool matchesNoModifiers, const QCursor& cursor);
    void applyCurrentMode();

    MouseMode* currentMode() const { return m_currentMode; }
    Qt::KeyboardModifiers currentModifiers() const { return m_currentModifiers; }
    std::size_t modeCount() const { return m_modes.size(); }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_widget;
    std::vector<std::unique_ptr<MouseMode>> m_modes;
    Qt::KeyboardModifiers m_currentModifiers;
    MouseMode* m_currentMode = nullptr;
};
