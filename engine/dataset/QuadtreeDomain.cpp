/*
 * Maps quadtree cells to the raster pixels and projected coordinates they cover. The constructor
 * derives raster size, tile counts and level count from the georeference words (0 and 1 pixel
 * size, 2 and 3 origin, 4 and 5 extent), and the queries work from these. Most of them turn a
 * level into a shift s, the number of levels above the finest, so that one pixel of the level
 * spans 2^s raster pixels.
 */
#include "engine/dataset/QuadtreeDomain.h"

#include "engine/dataset/TerrainQuadtreeHeader.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

std::int32_t roundedToInt32(double value)
{
    // Only NaN differs from itself; 0 / 0 from an empty georeference ends here.
    if (!(value == value))
        return 0;
    // Clamped before the cast, because converting a double outside the integer's range is
    // undefined.
    const double r = std::nearbyint(value);
    return static_cast<std::int32_t>(std::clamp(r, double(std::numeric_limits<std::int32_t>::min()),
        double(std::numeric_limits<std::int32_t>::max())));
}

std::uint32_t tileCount(double extent, double pixelSize, std::uint32_t tileEdge)
{
    // A remainder of up to half a pixel adds no tile. With pixel size 1 and edge 256, an extent of
    // 1024.4 gives 4 tiles and 1025 gives 5. A negative pixel size with a negative extent works
    // too, as the signs cancel.
    const double tiles = std::ceil((extent - pixelSize / 2.0) / (double(tileEdge) * pixelSize));
    // Written so that NaN also ends as 0.
    if (!(tiles > 0.0))
        return 0;
    return static_cast<std::uint32_t>(std::min(tiles, double(std::numeric_limits<std::uint32_t>::max())));
}

// value rounded down to a multiple of 2^s.
// Multiplies back rather than shifting left: a header may give a negative
// raster size (pixel size and extent of opposite signs), and shifting a
// negative number left is undefined.
std::int64_t floorToMultiple(std::int64_t value, std::uint32_t s)
{
    return (value >> s) * (std::int64_t(1) << s);
}

std::array<double, 8> georeferenceOf(const TerrainQuadtreeHeader& header)
{
    std::array<double, 8> words;
    for (int i = 0; i < 8; ++i)
        words[i] = header.georeference(i);
    return words;
}

} // namespace

QuadtreeDomain::QuadtreeDomain(const std::array<double, 8>& georef, float scale, std::uint32_t edge,
    std::uint32_t word, std::uint32_t scaleLevel, std::uint32_t extra, std::uint32_t offsetX, std::uint32_t offsetY,
    std::int32_t firstData)
    : georeference(georef)
    , heightScale(scale)
    , tileEdge(edge)
    , domainWord(word)
    , heightScaleLevel(scaleLevel)
    , extraLevels(extra)
    , tileOffsetX(offsetX)
    , tileOffsetY(offsetY)
    , firstDataLevelValue(firstData)
{
    const double pixelX = georeference[0], pixelY = georeference[1];
    rasterWidth = roundedToInt32(georeference[4] / pixelX);
    rasterHeight = roundedToInt32(georeference[5] / pixelY);
    pixelOffsetX = static_cast<std::int32_t>(std::int64_t(tileOffsetX) * tileEdge);
    pixelOffsetY = static_cast<std::int32_t>(std::int64_t(tileOffsetY) * tileEdge);
    tilesX = tileCount(georeference[4], pixelX, tileEdge);
    tilesY = tileCount(georeference[5], pixelY, tileEdge);
    // The tree is square, so the longer side decides its depth.
    levels = levelsForTiles(std::max(tilesX, tilesY));
}

QuadtreeDomain::QuadtreeDomain(const TerrainQuadtreeHeader& header, std::uint32_t extra)
    : QuadtreeDomain(georeferenceOf(header), static_cast<float>(header.heightScale()), header.tileEdge(),
        header.domainWord(), header.heightScaleLevel(), extra)
{
}

QuadtreeDomain::~QuadtreeDomain() = default;

// The smallest number of levels whose finest one has at least m tiles to a side: 4 tiles need 3
// levels, 5 need 4, since level 3 is the first with 8.
std::uint32_t QuadtreeDomain::levelsForTiles(std::uint32_t m)
{
    if (m == 0)
        return 0;
    std::uint32_t bits = 0;
    // The bound on bits comes first, since shifting a 32-bit value by 32 is undefined.
    while (bits < 32 && (m >> bits) != 0)
        ++bits;
    return bits + ((std::uint64_t(1) << (bits - 1)) < m ? 1 : 0);
}

// Levels finer than the finest count as the finest: with 4 levels, level 1 gives 2, and levels 3
// and 6 give 0. Comparing level + 1 keeps levels - 1 from wrapping when there are no levels.
std::uint32_t QuadtreeDomain::clampedShift(std::uint32_t level) const
{
    return level + 1 >= levels ? 0 : levels - 1 - level;
}

// With partial, a cell counts as soon as it starts inside the raster; without it, only whole
// pixels of its level count. A raster 513 pixels wide with edge 256 has 3 levels; at level 1, cell
// x = 1 starts at pixel 512, inside 513 but not inside the 512 left after rounding.
bool QuadtreeDomain::contains(std::uint32_t x, std::uint32_t y, std::uint32_t level, bool partial) const
{
    if (level >= levels)
        return false;
    if (std::uint64_t(x) >= (std::uint64_t(1) << level) || std::uint64_t(y) >= (std::uint64_t(1) << level))
        return false;
    const std::uint32_t s = levels - 1 - level;
    std::int64_t width = rasterWidth, height = rasterHeight;
    if (!partial) {
        width = floorToMultiple(width, s);
        height = floorToMultiple(height, s);
    }
    const std::int64_t column = (std::int64_t(tileEdge) * x) << s;
    const std::int64_t row = (std::int64_t(tileEdge) * y) << s;
    return !(x < (tileOffsetX >> s) || column >= pixelOffsetX + width || y < (tileOffsetY >> s)
        || row >= pixelOffsetY + height);
}

bool QuadtreeDomain::borderFlags(std::uint32_t x, std::uint32_t y, std::uint32_t level, bool& firstRow,
    bool& lastRow, bool& firstColumn, bool& lastColumn) const
{
    const std::uint32_t s = clampedShift(level);
    const std::int64_t width = floorToMultiple(rasterWidth, s);
    const std::int64_t height = floorToMultiple(rasterHeight, s);
    firstColumn = x == 0;
    firstRow = y == 0;
    // Uses the rounded size, as contains does without partial: for the 513-pixel raster, cell 0 of
    // level 1 ends at 512 and is the last column.
    lastColumn = (std::int64_t(tileEdge) * (std::int64_t(x) + 1) << s) >= width + pixelOffsetX;
    lastRow = (std::int64_t(tileEdge) * (std::int64_t(y) + 1) << s) >= height + pixelOffsetY;
    return firstRow || lastRow || firstColumn || lastColumn;
}

Vector2f QuadtreeDomain::cellPixelExtent(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    const std::uint32_t s = clampedShift(level);
    const std::int64_t span = std::int64_t(tileEdge) << s;
    const std::int64_t width = floorToMultiple(rasterWidth, s);
    const std::int64_t height = floorToMultiple(rasterHeight, s);
    const std::int64_t column = (std::int64_t(tileEdge) * x) << s;
    const std::int64_t row = (std::int64_t(tileEdge) * y) << s;
    const std::int64_t coarse = std::int64_t(1) << s;
    // A cell that starts in the rounded-off remainder still gets one pixel of its level, so its
    // extent is not zero or negative. In a raster 1000 wide, cell 1 of level 1 gets 1000 - 512 =
    // 488 of its 512 pixels.
    const std::int64_t ex = column < width ? std::min(span, width - column) : coarse;
    const std::int64_t ey = row < height ? std::min(span, height - row) : coarse;
    return Vector2f(float(ex), float(ey));
}

Vector2f QuadtreeDomain::cellCoverage(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    const float span = float(std::int64_t(tileEdge) << clampedShift(level));
    const Vector2f pixels = cellPixelExtent(x, y, level);
    return Vector2f(pixels.x / span, pixels.y / span);
}

Vector2f QuadtreeDomain::cellWorldExtent(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    // contains refuses levels past the finest, so they are tested as the finest, in line with the
    // clamped shift of cellPixelExtent.
    const std::uint32_t clamped = level >= levels && levels > 0 ? levels - 1 : level;
    if (!contains(x, y, clamped, true))
        return Vector2f(0.0f, 0.0f);
    const Vector2f pixels = cellPixelExtent(x, y, level);
    return Vector2f(float(pixels.x * georeference[0]), float(pixels.y * georeference[1]));
}

Vector3f QuadtreeDomain::sampleSpacing(std::uint32_t, std::uint32_t, std::uint32_t level) const
{
    const float step = float(std::uint64_t(1) << clampedShift(level));
    float z = heightScale;
    // With heightScaleLevel 3, level 4 keeps the plain scale, level 3 has twice and level 0
    // sixteen times that.
    if (level <= heightScaleLevel) {
        // Doubles for every level from heightScaleLevel up to the root.
        const std::int64_t doublings = std::int64_t(heightScaleLevel) - level + 1;
        // From 63 doublings on, ldexp takes over from the shift; the cap keeps the exponent within
        // int and is already past float's range.
        z = doublings < 63 ? heightScale * float(std::uint64_t(1) << doublings)
                           : std::ldexp(heightScale, int(std::min<std::int64_t>(doublings, 1024)));
    }
    return Vector3f(step, step, z);
}

Vector3f QuadtreeDomain::cellSampleSpacing(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    const float span = float(std::int64_t(tileEdge) << clampedShift(level));
    const Vector3f spacing = sampleSpacing(x, y, level);
    return Vector3f(spacing.x / span, spacing.y / span, spacing.z / span);
}

Vector3f QuadtreeDomain::worldSampleSpacing(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    const Vector3f spacing = sampleSpacing(x, y, level);
    // x and y keep the sign of the pixel size, while the height uses its magnitude, so a negative
    // pixel size does not turn heights over.
    return Vector3f(float(spacing.x * georeference[0]), float(spacing.y * georeference[1]),
        float(spacing.z * std::fabs(georeference[0])));
}

Vector2d QuadtreeDomain::extent() const
{
    return Vector2d(georeference[4], georeference[5]);
}

Vector2d QuadtreeDomain::origin() const
{
    return Vector2d(georeference[2], georeference[3]);
}

// fx and fy are fractions of the cell. With 3 levels, edge 256, pixel size 10, origin 500000 and
// no offset, the middle of cell 1 at level 1 is 1.5 * 2 = 3 finest tiles in, at 256 * 3 * 10 +
// 500000 = 507680.
Vector2d QuadtreeDomain::cellToProjected(
    std::uint32_t x, std::uint32_t y, std::uint32_t level, float fx, float fy) const
{
    const float scale = float(std::uint64_t(1) << clampedShift(level));
    const float u = (float(x) + fx) * scale - float(tileOffsetX);
    const float v = (float(y) + fy) * scale - float(tileOffsetY);
    return Vector2d(double(tileEdge) * (double(u) * georeference[0]) + georeference[2],
        double(tileEdge) * (double(v) * georeference[1]) + georeference[3]);
}

int QuadtreeDomain::firstDataLevel() const
{
    return firstDataLevelValue;
}

float QuadtreeDomain::resolution() const
{
    // Taken from the x pixel size alone.
    return float(std::fabs(georeference[0]));
}
