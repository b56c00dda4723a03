#pragma once
// The process-wide root of the overlay tree: its rectangle is the GL window.
// The engine widget resizes it with the window and renders it once per frame
// in a 2-D pass after the 3-D scene; other parts find overlays below it by
// path:
//
//   if (Overlay* osd = OverlayManager::instance()->getOverlay("/OSD"))
//       osd->setVisible(false);
//
// GUI/GL thread only.

#include "foundation/Callback.h"
#include "overlaylib/Overlay.h"

class OverlayManager : public Overlay {
public:
    // Built on first use, destroyed at process exit.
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
    OverlayManager();
};
