#pragma once
// Aerial-photo-like test tiles for the benchmarks: smooth shading with fine
// texture, each seed different, so that codecs see realistic content.

#include "terrain-support/ImageBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace benchsupport {

// A size x size tile of RGB (PIXEL_I888) or RGBA (PIXEL_I8888, opaque); the
// first darkRows rows are black (as scanned photos sometimes start).
inline ImageBuffer makeAerialTile(uint32_t size, int seed, bool alpha, uint32_t darkRows = 0)
{
    const unsigned channels = alpha ? 4 : 3;
    ImageBuffer tile(size, size, alpha ? PIXEL_I8888 : PIXEL_I888);
    uint32_t noise = 2463534242u + uint32_t(seed) * 7919u;
    for (uint32_t y = 0; y < size; ++y) {
        uint8_t* row = tile.row(y);
        for (uint32_t x = 0; x < size; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const double h = std::sin((x + seed * 31) * 0.031) * std::cos((y + seed * 17) * 0.027);
            const int n = int(noise & 15) - 8;
            const bool dark = y < darkRows;
            uint8_t* pixel = row + x * channels;
            pixel[0] = dark ? 0 : uint8_t(std::clamp(int(90 + 60 * h) + n, 0, 255));
            pixel[1] = dark ? 0 : uint8_t(std::clamp(int(120 + 50 * h) + n, 0, 255));
            pixel[2] = dark ? 0 : uint8_t(std::clamp(int(70 + 40 * h) + n, 0, 255));
            if (alpha)
                pixel[3] = 255;
        }
    }
    return tile;
}

} // namespace benchsupport
