/*
 * Maps between raster positions and projected coordinates with one affine matrix and its inverse,
 * both computed once in the constructor.
 */
#include "engine/geo/PixelGeoTransform.h"

// Neither pixel size may be 0, or the matrix has no inverse. A negative pixelSizeY makes the rows
// run towards smaller y.
PixelGeoTransform::PixelGeoTransform(
    float originX, float originY, float pixelSizeX, float pixelSizeY, std::uint32_t width, std::uint32_t height)
    : m_pixelToWorld(pixelSizeX, 0.0f, 0.0f, 0.0f, pixelSizeY, 0.0f, originX, originY, 1.0f)
    , m_worldToPixel(m_pixelToWorld.inverse())
    , m_width(width)
    , m_height(height)
{
}

Vector2f PixelGeoTransform::toWorld(float u, float v) const
{
    // Pixel positions count from pixel centres: at a width of 100, u = 0 gives column -0.5 and u =
    // 1 gives 99.5.
    const float column = u * float(m_width) - 0.5f;
    const float row = v * float(m_height) - 0.5f;
    const float* m = m_pixelToWorld.m;
    return Vector2f(m[0] * column + m[3] * row + m[6], m[1] * column + m[4] * row + m[7]);
}

Vector2f PixelGeoTransform::corner(unsigned flags) const
{
    return toWorld((flags & 1u) ? 1.0f : 0.0f, (flags & 2u) ? 1.0f : 0.0f);
}

Vector2d PixelGeoTransform::pixelToProjected(double column, double row) const
{
    const Vector3f p = m_pixelToWorld * Vector3f(float(column), float(row), 1.0f);
    return Vector2d(p.x, p.y);
}

Vector2d PixelGeoTransform::projectedToPixel(double x, double y) const
{
    const Vector3f p = m_worldToPixel * Vector3f(float(x), float(y), 1.0f);
    return Vector2d(p.x, p.y);
}
