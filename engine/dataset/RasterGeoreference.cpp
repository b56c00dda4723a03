/*
 * Builds the pixel-to-projected matrix and its inverse once, then maps a point by multiplying it
 * with one or the other. Points come and go as doubles, but the arithmetic between is single
 * precision.
 */
#include "engine/dataset/RasterGeoreference.h"

RasterGeoreference::RasterGeoreference(
    double pixelSizeX, double pixelSizeY, double originX, double originY, std::int32_t w, std::int32_t h)
    : matrix(Matrix3f::identity())
    , width(w)
    , height(h)
{
    matrix(0, 0) = float(pixelSizeX);
    matrix(1, 1) = float(pixelSizeY);
    matrix(0, 2) = float(originX);
    matrix(1, 2) = float(originY);
    // Needs both pixel sizes non-zero, since the determinant is their product.
    inverse = matrix.inverse();
}

Vector2d RasterGeoreference::pixelToProjected(double column, double row) const
{
    const Vector3f p = matrix * Vector3f(float(column), float(row), 1.0f);
    return Vector2d(p.x, p.y);
}

Vector2d RasterGeoreference::projectedToPixel(double x, double y) const
{
    const Vector3f p = inverse * Vector3f(float(x), float(y), 1.0f);
    return Vector2d(p.x, p.y);
}
