#pragma once
// The camera controller as the rendering effect sees it: one update at the
// start of a frame, a redraw request at its end, the camera it moves, and
// whether anything still moves it. GUI thread only.

class Camera;

class AbstractCamController {
public:
    virtual ~AbstractCamController() = default;
    virtual void update() = 0;
    virtual void requestRedraw() = 0;
    virtual Camera* getCamera() = 0;
    virtual bool isActive() = 0;
};
