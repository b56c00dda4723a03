#pragma once
// The geometry of a dataset's raster pyramid: level 0 is one cell, every
// level doubles the cells per side, and the finest level holds the raster at
// full resolution, cut into square tiles of tileEdge samples. The domain
// answers which cells (x, y, level) exist, how much of a cell the raster
// covers and where a point of a cell lies in projected coordinates.
//
// Cell geometry: for (x, y, level) let s = levels - 1 - level. The cell spans
// tileEdge * 2^s finest pixels per side and starts at finest column
// tileEdge * x * 2^s (rows likewise). The raster occupies finest columns
// [pixelOffsetX, pixelOffsetX + rasterWidth) and the matching rows. Unless an
// operation says otherwise a level beyond the finest (an extra level of the
// cell store) counts as the finest (s = 0).
//
// A value object: it never changes after construction. Pixel and tile
// arithmetic is done in 64 bits, so no cell address overflows it.

#include "foundation/Vector.h"

#include <array>
#include <cstdint>

class TerrainQuadtreeHeader;

class QuadtreeDomain {
public:
    // georeference: pixel size x, pixel size y, origin x, origin y, extent x,
    // extent y and two words carried along uninterpreted.
    QuadtreeDomain(const std::array<double, 8>& georeference, float heightScale, std::uint32_t tileEdge,
        std::uint32_t domainWord, std::uint32_t heightScaleLevel, std::uint32_t extraLevels,
        std::uint32_t tileOffsetX = 0, std::uint32_t tileOffsetY = 0, std::int32_t firstDataLevel = 0);
    // From a (repaired) channel header, without tile offset.
    QuadtreeDomain(const TerrainQuadtreeHeader& header, std::uint32_t extraLevels);
    QuadtreeDomain(const QuadtreeDomain&) = default;
    QuadtreeDomain& operator=(const QuadtreeDomain&) = default;
    virtual ~QuadtreeDomain();

    // The cell exists and holds data. partial = false counts only cells whose
    // first coarse pixel is a whole pixel of the raster at that level.
    virtual bool contains(std::uint32_t x, std::uint32_t y, std::uint32_t level, bool partial) const;
    // Whether the cell touches the raster's first/last row or column; true
    // when any flag is set.
    virtual bool borderFlags(std::uint32_t x, std::uint32_t y, std::uint32_t level, bool& firstRow, bool& lastRow,
        bool& firstColumn, bool& lastColumn) const;
    // Covered fraction of the cell per axis, in (0, 1].
    virtual Vector2f cellCoverage(std::uint32_t x, std::uint32_t y, std::uint32_t level) const;
    // Covered part of the cell in finest pixels.
    virtual Vector2f cellPixelExtent(std::uint32_t x, std::uint32_t y, std::uint32_t level) const;
    // Covered part of the cell in projected units (signs of the pixel sizes
    // kept); (0, 0) for a cell outside the raster.
    virtual Vector2f cellWorldExtent(std::uint32_t x, std::uint32_t y, std::uint32_t level) const;
    // Sample spacing relative to the cell (x = y = 1 / tileEdge).
    virtual Vector3f cellSampleSpacing(std::uint32_t x, std::uint32_t y, std::uint32_t level) const;
    // Sample spacing in finest pixels (x, y) and metres of height (z); the
    // vertical step doubles per level from heightScaleLevel up to the root.
    virtual Vector3f sampleSpacing(std::uint32_t x, std::uint32_t y, std::uint32_t level) const;
    // Sample spacing in projected units.
    virtual Vector3f worldSampleSpacing(std::uint32_t x, std::uint32_t y, std::uint32_t level) const;
    virtual Vector2d extent() const;
    virtual Vector2d origin() const;
    // Projected coordinates of the point at fractions (fx, fy) of the cell.
    // The cell coordinate is single precision before it is scaled.
    virtual Vector2d cellToProjected(std::uint32_t x, std::uint32_t y, std::uint32_t level, float fx, float fy) const;
    virtual int firstDataLevel() const;
    // Absolute pixel size x.
    virtual float resolution() const;

    std::int32_t rasterWidth = 0;
    std::int32_t rasterHeight = 0;
    std::int32_t pixelOffsetX = 0;
    std::int32_t pixelOffsetY = 0;
    std::array<double, 8> georeference {};
    float heightScale = 0.0f;
    std::uint32_t tileEdge = 0;
    std::uint32_t domainWord = 0;
    std::uint32_t heightScaleLevel = 0;
    // Level levels - 1 is the finest; the traversals go down to
    // levels + extraLevels - 1.
    std::uint32_t levels = 0;
    std::uint32_t extraLevels = 0;
    std::uint32_t tileOffsetX = 0;
    std::uint32_t tileOffsetY = 0;
    std::uint32_t tilesX = 0;
    std::uint32_t tilesY = 0;
    std::int32_t firstDataLevelValue = 0;

    // Levels for a pyramid whose finest level needs m tiles per side:
    // ceil(log2 m) + 1, and 0 for m = 0.
    static std::uint32_t levelsForTiles(std::uint32_t m);

protected:
    // s of the cell's level, a level beyond the finest counting as the finest.
    std::uint32_t clampedShift(std::uint32_t level) const;
};
