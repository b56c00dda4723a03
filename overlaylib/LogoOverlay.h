#pragma once
// The logo in a corner of the 3-D view: the image LOGO_IMAGE ("logo.png",
// from the icon texture cache) filling the viewport it is given. Not an
// overlay: the engine widget draws it after the overlay tree. Nothing is
// drawn when the image cannot be loaded.
// GL thread only.

#include "overlaylib/DecorationQuad.h"

#include <string>

class LogoOverlay {
public:
    LogoOverlay();

    // GL window coordinates of the lower-left corner, and the size.
    void render(int x, int y, int width, int height);
    const std::string& imageFile() const { return m_imageFile; }

private:
    DecorationQuad m_quad;
    std::string m_imageFile;
};
