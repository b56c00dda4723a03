#pragma once
// The affine map of a dataset's finest raster: pixel (column, row, 1) to
// projected coordinates, its inverse, and the raster's size in pixels.

#include "foundation/Matrix.h"

#include <cstdint>

class RasterGeoreference {
public:
    RasterGeoreference(double pixelSizeX, double pixelSizeY, double originX, double originY, std::int32_t width,
        std::int32_t height);

    Vector2d pixelToProjected(double column, double row) const;
    Vector2d projectedToPixel(double x, double y) const;

    // Pixel sizes on the diagonal, the origin in the translation column.
    Matrix3f matrix;
    Matrix3f inverse;
    std::int32_t width;
    std::int32_t height;
};
