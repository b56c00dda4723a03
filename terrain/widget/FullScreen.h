#pragma once
// Full screen of the main window around the view: entering takes away the
// explorer panel and the frame and margin around the view, puts the window
// into full screen and shows a bar at the view's bottom-right corner with
// the leave button ("LeaveFullScreenButton") and, when it was shown, the
// vector layer's shape panel. Leaving gives back the window, the frame, the
// panels and the display state (compass, overview map, camera input,
// measuring panel) as they were on entering, and switches off stereo that
// was switched on meanwhile. The engine widget owns one and forwards its
// full-screen slots to it.
//
//   FullScreen full(view, hooks);
//   full.setContainers(container, frame);   // the main window's box of the view
//   full.setExplorerPanel(explorer);
//   full.set(true);                         // F11, the menu, FULLSCREEN = 1
//   full.place();                           // the view moved or changed size
//   full.set(false);                        // the leave button, Escape
//
// Asking to leave while not in full screen does nothing. GUI thread only.

#include <QMargins>
#include <QObject>
#include <QPointer>

#include <functional>

class QFrame;
class QImageButton;
class QWidget;

class FullScreen : public QObject {
public:
    // What the part asks of the view around it. A hook left empty stands
    // for "none", false or nothing to do.
    struct Hooks {
        // The vector layer's shape panel; null without the layer.
        std::function<QWidget*()> shapePanel;
        // The measuring panel whose visibility leaving gives back; null: none.
        std::function<QWidget*()> measureWidget;
        std::function<bool()> compassShown;
        std::function<void(bool)> setCompassShown;
        std::function<bool()> overviewMapVisible;
        std::function<void(bool)> setOverviewMapVisible;
        // The camera controller's input devices (true without a controller).
        std::function<bool()> cameraInputEnabled;
        std::function<void(bool)> setCameraInputEnabled;
        std::function<bool()> stereoOn;
        std::function<void(bool)> setStereo;
        // A display flag changed (the menus follow).
        std::function<void()> flagsChanged;
        // A frame of the view, once it is initialised.
        std::function<void()> requestRedraw;
        // Full screen was entered (true) or left (false): the main window's
        // menus and bars follow.
        std::function<void(bool)> changed;
    };

    FullScreen(QWidget& view, Hooks hooks);
    ~FullScreen() override;
    FullScreen(const FullScreen&) = delete;
    FullScreen& operator=(const FullScreen&) = delete;

    // Enters (true) or leaves (false) full screen. Entering again only
    // places the bar anew and keeps what the first entry saved; leaving
    // outside full screen does nothing.
    void set(bool on);
    bool isOn() const { return m_on; }

    // The main window's container of the view and the frame around it:
    // their frame style, line width and layout margin now are what leaving
    // gives back.
    void setContainers(QWidget* container, QFrame* frame);
    // The panel that full screen hides and leaving shows again when it was
    // shown on entering (not owned; may be null).
    void setExplorerPanel(QWidget* panel) { m_explorerPanel = panel; }
    QWidget* explorerPanel() const { return m_explorerPanel.data(); }

    // The height profile was shown (true) or hidden: the shape panel held
    // in the bar follows it, and the bar is placed again.
    void heightProfileShown(bool visible);
    // The bar to the view's bottom-right corner, when in full screen.
    void place();

    // The bar (a frameless window of its own), its leave button and the
    // shape panel it holds (null when none).
    QFrame* bar() const { return m_bar; }
    QImageButton* leaveButton() const { return m_leaveButton; }
    QWidget* heldShapePanel() const { return m_shapePanel.data(); }
    // A picture of the view leaves the bar out: hideForGrab hides it when
    // shown, restoreAfterGrab shows it again.
    void hideForGrab();
    void restoreAfterGrab();

protected:
    // In full screen the bar follows the window's moves and resizes.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createBar();
    void placeBar();
    void enter();
    void leave();
    // Puts the shape panel back where full screen took it from.
    void returnShapePanel();

    QWidget& m_view;
    Hooks m_hooks;
    bool m_on = false;
    QFrame* m_bar = nullptr;
    QImageButton* m_leaveButton = nullptr;
    QFrame* m_separator = nullptr;
    QPointer<QWidget> m_container;
    QPointer<QFrame> m_frame;
    int m_frameStyle = 0;
    int m_lineWidth = 0;
    QMargins m_margins;
    QPointer<QWidget> m_explorerPanel;
    QPointer<QWidget> m_shapePanel;
    QPointer<QWidget> m_shapePanelParent;
    // The window whose moves the bar follows.
    QPointer<QWidget> m_watchedWindow;
    bool m_hiddenForGrab = false;
    // What leaving gives back, saved on entering.
    struct Saved {
        bool compassShown = true;
        bool overviewVisible = false;
        bool cameraInputEnabled = true;
        bool measureVisible = false;
        bool stereoOn = false;
        bool explorerShown = false;
    } m_saved;
};
