#pragma once
// PixelGeoTransform: the affine map of a georeferenced raster (a dataset's
// pixel grid, an overview map's image) from pixel positions to projected
// world coordinates, for finding where the corners of an image lie. The
// georeferenced dataset makes one for its finest raster from its main
// channel's header (rasterGeoreference()); the texture blending and the
// dataset report find the raster's corners through it.
//
// pixelToWorld maps the homogeneous pixel position (column, row, 1) to
// (x, y, 1): the pixel sizes on the diagonal, the origin in the last column
// (stored column by column); worldToPixel is its inverse. The origin is
// the centre of pixel (0, 0); the normalised coordinates of toWorld run
// over the raster's outer edges. Immutable after construction.

#include "foundation/Matrix.h"
#include "foundation/Vector.h"

#include <cstdint>

class PixelGeoTransform {
public:
    PixelGeoTransform(float originX, float originY, float pixelSizeX, float pixelSizeY, std::uint32_t width,
        std::uint32_t height);

    // The world position of normalised raster coordinates u, v in [0, 1]:
    // (0, 0) lies half a pixel before the centre of pixel (0, 0).
    Vector2f toWorld(float u, float v) const;
    // toWorld of u = 1 when bit 0 of the flags is set (else 0) and v = 1
    // when bit 1 is set (else 0).
    Vector2f corner(unsigned flags) const;
    // The projected position of the pixel position (column, row) and back,
    // through the matrices (in float, as they are stored).
    Vector2d pixelToProjected(double column, double row) const;
    Vector2d projectedToPixel(double x, double y) const;

    const Matrix3f& pixelToWorld() const { return m_pixelToWorld; }
    const Matrix3f& worldToPixel() const { return m_worldToPixel; }
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }

private:
    Matrix3f m_pixelToWorld;
    Matrix3f m_worldToPixel;
    std::uint32_t m_width;
    std::uint32_t m_height;
};
