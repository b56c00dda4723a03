#pragma once
// The icon builder of the program: turns the picture, scales it (icons to a
// width keeping the proportions, thumbnails to cover their whole size) and
// draws a thin frame (a white outline with a black line inside along the
// top and left edges) before saving it as PNG.
//
//   ugo::QtIconBuilder builder;
//   builder.buildIcon("/photos/hut.jpg", "/user/html/icon_1a2b.png", 32, 90.0f);
//
// A file that is no image, or one larger than maximumImagePixels, builds
// nothing (false). GUI thread only (QImage without a display is fine too).

#include "terrain/userobjects/IconBuilder.h"

namespace ugo {

class QtIconBuilder : public IconBuilder {
public:
    // Larger pictures are refused rather than decoded.
    static constexpr long long maximumImagePixels = 200LL * 1000 * 1000;

    bool buildIcon(const std::string& source, const std::string& target, int size, float angle) override;
    bool buildThumbnail(
        const std::string& source, const std::string& target, int width, int height, float angle) override;
};

} // namespace ugo
