#pragma once
// The test image of the texture tests: four quadrants of known colours, so
// that a drawn texture can be checked pixel by pixel.

#include "terrain-support/ImageBuffer.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace enginetest {

struct Rgb {
    int r, g, b;
};

// The four quadrant colours: texture rows 0 .. h/2 - 1 hold red (left) and
// green (right), the upper rows blue and yellow.
inline constexpr Rgb kQuadrants[4] = { { 230, 20, 20 }, { 20, 200, 40 }, { 30, 40, 220 }, { 240, 230, 30 } };

// A w x h image of the quadrants in the given pixel type.
inline ImageBuffer quadrantImage(uint32_t w, uint32_t h, uint32_t type)
{
    ImageBuffer image(w, h, PIXEL_I8888);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const Rgb& c = kQuadrants[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
            uint8_t* p = image.row(y) + 4 * x;
            p[0] = uint8_t(c.r);
            p[1] = uint8_t(c.g);
            p[2] = uint8_t(c.b);
            p[3] = 255;
        }
    image.convertTo(type);
    return image;
}

// Whether a drawn pixel is within tolerance of a colour, channel by channel.
inline ::testing::AssertionResult near(QRgb got, const Rgb& want, int tolerance)
{
    const int dr = qRed(got) - want.r, dg = qGreen(got) - want.g, db = qBlue(got) - want.b;
    if (std::abs(dr) <= tolerance && std::abs(dg) <= tolerance && std::abs(db) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << qRed(got) << ", " << qGreen(got) << ", " << qBlue(got)
                                         << "), want (" << want.r << ", " << want.g << ", " << want.b << ")";
}

// The picture shows the quadrant picture: texture row 0 at the bottom.
inline void expectQuadrants(const QImage& picture, int tolerance, const std::string& what)
{
    const int w = picture.width(), h = picture.height();
    EXPECT_TRUE(near(picture.pixel(w / 4, 3 * h / 4), kQuadrants[0], tolerance)) << what << " lower left";
    EXPECT_TRUE(near(picture.pixel(3 * w / 4, 3 * h / 4), kQuadrants[1], tolerance)) << what << " lower right";
    EXPECT_TRUE(near(picture.pixel(w / 4, h / 4), kQuadrants[2], tolerance)) << what << " upper left";
    EXPECT_TRUE(near(picture.pixel(3 * w / 4, h / 4), kQuadrants[3], tolerance)) << what << " upper right";
}

} // namespace enginetest
