#pragma once
// The compass rose over the 3-D view: the image COMPASS_IMAGE
// ("kompass.png") laid back like a map on a table, turned with the camera's
// heading and seen in perspective, with the translucent shadow
// COMPASS_SHADOW_IMAGE ("kompass_shadow.png") shifted right and down by
// COMPASS_SHADOW_OFFSET_X / _Y pixels (4, 8) at COMPASS_SHADOW_OPACITY (0.5).
// The images come from the icon texture cache (image folders); without the
// rose nothing is drawn, without the shadow the rose alone.
//
//   Compass compass;                         // reads the five keys once
//   compass.setHeading(heading);             // radians, east of north
//   compass.render(10, 40, 128, 128);        // viewport, y from the bottom
//
// render() sets a camera of its own; its viewport and projection stay set
// afterwards (the frame applies its own camera again).
//
// GUI/GL thread only.

#include "foundation/Matrix.h"

#include <string>

class Camera;

class Compass {
public:
    // The rose's fixed tilt about its horizontal axis, degrees.
    static constexpr float kTiltDegrees = -48.4f;

    Compass();
    Compass(const Compass&) = delete;
    Compass& operator=(const Compass&) = delete;

    // The camera heading in radians (0 north, positive towards the east).
    void setHeading(float radians) { heading = radians; }
    // Draws into the viewport with the lower-left corner (x, y) in GL window
    // coordinates; sizes below 1 count as 1.
    void render(int x, int y, int width, int height);

    // The rose's turn and tilt: a point of the image square goes through
    // this matrix before the compass camera sees it.
    Matrix4f rotation() const;
    // The compass camera: from (0, 0, 15) towards the origin, vertical field
    // of view 40 degrees, near 1, far 100, on the viewport.
    static void setUpCamera(Camera& camera, int x, int y, int width, int height);

    std::string imageFile;
    std::string shadowImageFile;
    float shadowOpacity = 0.5f;
    int shadowOffsetX = 4;
    int shadowOffsetY = 8;
    float heading = 0.0f;
    // Radians.
    float tilt;
};
