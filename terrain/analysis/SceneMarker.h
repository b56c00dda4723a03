#pragma once
// A marker of an analysis dialog in the scene while the dialog shows: put
// into the gizmo stage when the dialog shows, taken out when it hides and
// when the dialog goes; the view (the dialog's parent) is asked to draw
// again each time, so that the marker comes and goes at once.
//
// GUI thread only.

#include <memory>

class Gizmo;
class QWidget;

class SceneMarker {
public:
    explicit SceneMarker(std::shared_ptr<Gizmo> gizmo);
    ~SceneMarker();
    SceneMarker(const SceneMarker&) = delete;
    SceneMarker& operator=(const SceneMarker&) = delete;

    // From the dialog's showEvent and hideEvent.
    void dialogShown(QWidget* dialog);
    void dialogHidden(QWidget* dialog);

private:
    std::shared_ptr<Gizmo> m_gizmo;
    bool m_inScene = false;
};
