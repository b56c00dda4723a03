#pragma once
// What the engine widget needs of an interactive tool (measuring, drawing,
// placing): whether it wants the mouse, the mouse events in window
// coordinates (origin bottom left) and the cursor it shows.
//
// GUI thread only; handleMouseEvent runs with the widget's GL context
// current.

#include "foundation/Vector.h"

#include <functional>

namespace tools {

struct MouseEvent {
    enum Type { Press = 1, Move = 2, Release = 3, DoubleClick = 4 };
    enum Button { NoButton = 0, Left = 1, Right = 2, Middle = 4 };
    // Bits of state.
    enum State { Alt = 1, Control = 2, Shift = 4, LeftHeld = 8, RightHeld = 16, MiddleHeld = 32 };

    int type = 0;
    int button = 0;
    int x = 0;
    // Counted from the bottom: widget height - Qt y.
    int y = 0;
    int state = 0;
    // The terrain point under a window pixel (origin bottom left).
    std::function<Vector3f(int x, int y, bool& hit)> pick;
    // World point -> window x, y and depth.
    std::function<Vector3f(const Vector3f& point)> project;
};

class Tool {
public:
    virtual ~Tool() = default;
    virtual bool wantsMouseEvents() const = 0;
    virtual void handleMouseEvent(const MouseEvent& event) = 0;
    // 0 blank, 1 arrow, 2 cross, 3 wait, 4 pointing hand, 5-8 the widget's
    // images (measure, blend, tour, poi); above 8 leaves the cursor.
    virtual int cursor() const { return 1; }
};

} // namespace tools
