#pragma once
// "NM_EMPTY": freezes navigation while another view holds the camera (the
// projected-photo view while it adopts a photo's camera).
//
//   EmptyControlMode::push(widget);   // camera and mode saved, NM_EMPTY current
//   ...                               // nested pushes only count
//   EmptyControlMode::pop(widget);    // the last pop restores camera and mode
//
// push and pop nest per controller: only the outermost push saves, only the
// matching last pop restores. A null widget, and a pop without a matching
// push, throw std::runtime_error and change nothing.
//
// GUI thread only.

#include "terrain/navigation/ControlMode.h"

class NavigationView;

class EmptyControlMode : public ControlMode {
public:
    std::string name() const override { return "NM_EMPTY"; }
    void updateCamera() override {}

    static void push(NavigationView* widget);
    static void pop(NavigationView* widget);
    // Pushes not yet popped for the controller (0 when none).
    static int depth(const QtCamController* controller);
};
