#pragma once
// The compass rose over the 3-D view: an image that turns with the camera's
// heading and lies back like a map on a table, seen in perspective, with a
// translucent shadow shifted right and down. Not an overlay: the engine
// widget draws it after the overlay tree into a viewport of its own.
//
//   Compass compass;                        // reads the COMPASS_* keys
//   compass.setHeading(heading);            // radians, before each drawing
//   compass.render(x, y, width, height);    // GL window coordinates
//
// Keys: COMPASS_IMAGE ("kompass.png"), COMPASS_SHADOW_IMAGE
// ("kompass_shadow.png"), COMPASS_SHADOW_OPACITY (0.5),
// COMPASS_SHADOW_OFFSET_X (4), COMPASS_SHADOW_OFFSET_Y (8). Images come from
// the icon texture cache; without the rose nothing is drawn, without the
// shadow only the rose.
//
// GL thread only.

#include "overlaylib/DecorationQuad.h"

#include <string>

class Compass {
public:
    Compass();

    void setHeading(float radians) { m_heading = radians; }
    float heading() const { return m_heading; }
    void render(int x, int y, int width, int height);

    const std::string& imageFile() const { return m_imageFile; }
    const std::string& shadowImageFile() const { return m_shadowImageFile; }
    // The fixed tilt of the rose about its horizontal axis, degrees.
    static constexpr float kTiltDegrees = -48.4f;

private:
    DecorationQuad m_quad;
    std::string m_imageFile;
    std::string m_shadowImageFile;
    float m_shadowOpacity = 0.5f;
    int m_shadowOffsetX = 4;
    int m_shadowOffsetY = 8;
    float m_heading = 0.0f;
};
