#pragma once
// What the per-frame rendering needs of the camera controller (the input
// devices and navigation modes that move the main camera): one step per
// frame, a request for a later frame, the camera it controls and whether it
// is still moving. The navigation module implements it.
//
// GUI thread only.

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
    // The controlled camera; null while the controller has none.
    virtual Camera* getCamera() = 0;
    // True while an input device is active or the navigation mode animates.
    virtual bool isActive() = 0;
};
