#pragma once
// The root of a view's overlay tree: its rectangle is the GL window. There
// is one root per GL context (kept on the context's GLContextRecord and
// destroyed with it, subtree included); instance() answers the current
// context's. The engine widget resizes it with the window and renders it
// once per frame in a 2-D pass after the 3-D scene; other parts find
// overlays below it by path:
//
//   if (Overlay* osd = OverlayManager::instance()->getOverlay("/OSD"))
//       osd->setVisible(false);
//
// GUI/GL thread only.

#include "foundation/Callback.h"
#include "overlaylib/Overlay.h"

class OverlayManager : public Overlay {
public:
    // The current context's root (GLContextRecord::current()), built on
    // first use there.
    static OverlayManager* instance();

    ~OverlayManager() override;
    void invalidate() override;
    // Makes the root's rectangle exactly (left, top, right, bottom) and
    // emits changed with true.
    void resize(int left, int top, int right, int bottom);

    // (manager, geometry changed): false once per burst of invalidations
    // between two renders, true after every resize.
    Callback2<OverlayManager*, bool>::Signal changed;

private:
    friend struct OverlayRootOfContext;
    OverlayManager();
};
