// The raster's pixel-to-world transform: corners of the raster's outer
// edge, the half-pixel offset of the normalised coordinates, and the
// inverse.
#include "engine/geo/PixelGeoTransform.h"

#include <gtest/gtest.h>

TEST(PixelGeoTransform, CornersLieHalfAPixelOutsideTheOuterPixelCentres)
{
    const PixelGeoTransform raster(1000, 2000, 2, -2, 100, 50);
    EXPECT_EQ(raster.width(), 100u);
    EXPECT_EQ(raster.height(), 50u);
    const struct {
        unsigned flags;
        float x, y;
    } corners[] = { { 0, 999, 2001 }, { 1, 1199, 2001 }, { 2, 999, 1901 }, { 3, 1199, 1901 },
        // Only the two lowest bits choose.
        { 4, 999, 2001 }, { 7, 1199, 1901 } };
    for (const auto& c : corners) {
        const Vector2f p = raster.corner(c.flags);
        EXPECT_FLOAT_EQ(p.x, c.x) << c.flags;
        EXPECT_FLOAT_EQ(p.y, c.y) << c.flags;
    }
    // The centre of pixel (0, 0) is the origin.
    const Vector2f first = raster.toWorld(0.5f / 100, 0.5f / 50);
    EXPECT_FLOAT_EQ(first.x, 1000);
    EXPECT_FLOAT_EQ(first.y, 2000);
}

TEST(PixelGeoTransform, WorldToPixelUndoesPixelToWorld)
{
    const PixelGeoTransform raster(590000, 5215000, 10, -10, 2048, 2000);
    // Pixel (10, 20) and back, within float precision at these coordinates.
    const Vector3f world = raster.pixelToWorld() * Vector3f(10, 20, 1);
    EXPECT_FLOAT_EQ(world.x, 590100);
    EXPECT_FLOAT_EQ(world.y, 5214800);
    const Vector3f pixel = raster.worldToPixel() * world;
    EXPECT_NEAR(pixel.x, 10, 0.05);
    EXPECT_NEAR(pixel.y, 20, 0.05);
    EXPECT_FLOAT_EQ(pixel.z, 1);
    // Storage order: pixel sizes on the diagonal, the origin in elements 6, 7.
    const float* m = raster.pixelToWorld().m;
    EXPECT_EQ(m[0], 10.0f);
    EXPECT_EQ(m[4], -10.0f);
    EXPECT_EQ(m[6], 590000.0f);
    EXPECT_EQ(m[7], 5215000.0f);
    EXPECT_EQ(m[8], 1.0f);
}
