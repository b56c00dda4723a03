#pragma once
// The logo over the 3-D view: the image LOGO_IMAGE ("logo.png") from the
// icon texture cache, stretched over a viewport of its own. A missing or
// unreadable image draws nothing.
//
//   LogoOverlay logo;                        // reads LOGO_IMAGE once
//   logo.render(x, y, 160, 80);              // viewport, y from the bottom
//
// render() leaves the viewport and both matrices as it found them.
//
// GUI/GL thread only.

#include <string>

class LogoOverlay {
public:
    LogoOverlay();
    LogoOverlay(const LogoOverlay&) = delete;
    LogoOverlay& operator=(const LogoOverlay&) = delete;

    // Fills the viewport with the lower-left corner (x, y) in GL window
    // coordinates; sizes below 1 count as 1.
    void render(int x, int y, int width, int height);

    std::string imageFile;
};
