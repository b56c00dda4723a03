#pragma once
// HeightQuery: the engine widget's stack of iso surfaces, one per level.
// Level 0 is the terrain; a higher level is the smoothed flight surface that
// the iso files give for it. Any level can be asked for: between stored
// levels the heights are interpolated, outside them they move one for one
// with the level. The query also inverts the relation (which level passes
// through a height) and gives points and normals of the smoothing level.
//
// Results: +infinity where no surface covers a position (unless uncovered
// positions are accepted), -infinity where a surface fails. Queries never
// throw; positions are narrowed to floats before they are asked.
//
// Threads: GUI thread only (surfaces are added by the start-up loader while
// the GUI thread waits); nothing is locked.

#include "engine/geo/Datum.h"
#include "foundation/GeodCoord.h"
#include "foundation/Vector.h"

#include <memory>
#include <string>
#include <vector>

class IsoSurface;
class MultiResolutionSurface;

class HeightQuery {
public:
    HeightQuery(const Datum& datum, double smoothingLevel);
    ~HeightQuery();
    HeightQuery(const HeightQuery&) = delete;
    HeightQuery& operator=(const HeightQuery&) = delete;

    // Adds the file (Isofield or GDAL raster) as a raster of the level; a
    // new level is inserted in order. False, and nothing changed, when the
    // file does not load. *placed as MultiResolutionSurface::addRaster.
    bool addSurface(const std::string& file, float level, bool isofield, bool* placed = nullptr);

    // The height of the level at the position (mode as IsoSurface::getHeight).
    float heightAtLevel(const GeodCoordf& position, float level, int mode, bool acceptUncovered) const;
    float getHeightAt(const GeodCoordf& position, float level, bool acceptUncovered) const;
    // The terrain height (level 0, bilinear, uncovered positions accepted).
    float getHeight(float latitude, float longitude) const;
    // Whether the highest level's surface has data at the position.
    bool covers(const GeodCoordf& position) const;
    // The surface of the lowest level, or null without levels.
    const IsoSurface* lowestSurface() const;
    // The level whose surface passes through height at the position, found
    // to within tolerance; 0 at or below the terrain or when the search
    // gives up; the height itself where nothing covers the position.
    float levelAtHeight(const GeodCoordf& position, float height, float tolerance) const;

    // The cartesian point of the smoothing level's surface at the coordinate.
    Vector3d surfacePoint(const GeodCoordd& coordinate) const;
    // The unit normal of the smoothing level's surface (from points 64 m
    // west, east, south and north); the zero vector when degenerate.
    Vector3d terrainNormal(const GeodCoordd& coordinate) const;

    const Datum& datum() const { return m_datum; }
    double smoothingLevel() const { return m_smoothingLevel; }
    std::size_t levelCount() const { return m_levels.size(); }
    float level(std::size_t index) const { return m_levels[index].level; }
    const MultiResolutionSurface& surface(std::size_t index) const { return *m_levels[index].surface; }

private:
    struct Entry {
        std::unique_ptr<MultiResolutionSurface> surface;
        float level;
    };
    std::vector<Entry> m_levels; // ascending, no two equal
    Datum m_datum;
    double m_smoothingLevel;
};
