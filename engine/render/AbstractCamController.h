#pragma once
// What the per-frame rendering needs of the camera controller (the input
// devices and navigation modes that move the main camera): one step per
// frame, a request for a later frame, the camera it controls and whether it
// is still moving. The navigation module implements it.
//
// GUI thread only.

#include <functional>

class Camera;

class AbstractCamController {
public:
    virtual ~AbstractCamController();

    // Once per frame: the input devices, then the navigation mode's camera
    // update.
    virtual void update() = 0;
    // Asks for another frame (a single-shot timer of the minimal frame time,
    // started unless it runs).
    virtual void requestRedraw() = 0;
    // Asks for a frame once ready() holds, looked at now and then without
    // drawing: a view that waits for something outside (a map server away)
    // costs nothing meanwhile. The base asks for a frame now.
    virtual void requestRedrawWhen(std::function<bool()> ready);
    // The controlled camera; null while the controller has none.
    virtual Camera* getCamera() = 0;
    // True while an input device is active or the navigation mode animates.
    virtual bool isActive() = 0;
};
