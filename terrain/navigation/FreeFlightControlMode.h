#pragma once
// The free flight ("NM_FREEFLIGHT") for a 3-D mouse with rolling: the
// helicopter flight without the level-flight rules. Axis 4 rolls about the
// viewing direction, axis 5 yaws about the camera's own up vector, axis 3
// pitches without limit. There is no kept speed: the forward motion of a
// frame is that frame's axis 1 divided by the frame interval in
// milliseconds (none when the interval is 0).
//
// GUI thread only.

#include "terrain/navigation/HelicopterControlMode.h"

class FreeFlightControlMode : public HelicopterControlMode {
public:
    explicit FreeFlightControlMode(CollisionInfo* collision);

    std::string name() const override { return "NM_FREEFLIGHT"; }
    void updateCamera() override;
    double axisSpeed(int axis) const override;
};
