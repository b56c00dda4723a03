#pragma once
// BBFactory: where the level-of-detail traversal gets a cell's bounding
// volume before the cell's data has arrived, and the per-cell placement
// transform that the terrain surfaces draw the cell with.
//
// Threads: read-only after its dataset opened; used on the render thread.

#include "engine/geo/Transform.h"
#include "foundation/GeodCoord.h"
#include "foundation/Vector.h"

#include <array>
#include <cstdint>
#include <memory>

class RenderSpace;

// Makes the per-cell transform in place of a bounding-box factory's own.
class TileTransformFactory {
public:
    virtual ~TileTransformFactory();
    // The cell's covered fractions, its four projected corners, their
    // geodetic positions and up vectors, in corner order (fractions (0, 0),
    // (c.x, 0), (0, c.y), (c.x, c.y)); null for no transform.
    virtual std::unique_ptr<Transform> create(const RenderSpace& renderSpace, const Vector2f& coverage,
        const std::array<Vector2d, 4>& projected, const std::array<GeodCoordd, 4>& geodetic,
        const std::array<Vector3d, 4>& up)
        = 0;
};

class BBFactory {
public:
    virtual ~BBFactory();
    // The cell's projected rectangle (minimum x, minimum y, maximum x,
    // maximum y) and its height range; heights are those of level +
    // extraLevel.
    virtual void getBox(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t extraLevel,
        double rectangle[4], float& zMin, float& zMax) const
        = 0;
    // Installs a factory used for the per-cell transforms (not owned; null
    // goes back to the built-in one).
    virtual void setTransformFactory(TileTransformFactory* factory) = 0;
    // The eight corners of the cell's volume in render space (24 floats);
    // with `transform` given, also a new per-cell transform for the caller
    // (or null).
    virtual void getCorners(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t extraLevel,
        float corners[24], std::unique_ptr<Transform>* transform) const
        = 0;
};
