#pragma once
// The process-wide root of the overlay tree. The engine widget hangs its
// overlays below it; other parts find them by name:
//
//   if (Overlay* o = OverlayManager::getOverlay("PerformanceCounter_Timing")) {
//       o->visible = false;
//       o->invalidate();
//   }
//
// GUI thread only.

#include <string>

class Overlay;

class OverlayManager {
public:
    // The root overlay, made on first use and destroyed at process exit.
    static Overlay* instance();
    // The root's direct child of that name, or null.
    static Overlay* getOverlay(const std::string& name);
};
