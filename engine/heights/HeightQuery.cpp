/*
 * Holds a stack of surfaces sorted by level and answers heights for any level from the one or two
 * stored levels next to it. heightAtLevel is the core: the other height methods, the level search
 * and the normals go through it. levelAtHeight inverts it by first doubling a bracket until it
 * contains the height and then narrowing it. The order of m_levels is what the searches rely on,
 * and addSurface keeps it.
 */
#include "engine/heights/HeightQuery.h"

#include "engine/heights/MultiResolutionSurface.h"

#include <cmath>
#include <limits>

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Doublings of the first bracket and refinement steps of the level search.
constexpr int kSearchSteps = 42;
// Offset of the four points that span the normal, metres.
constexpr double kNormalOffset = 64.0;

GeodCoordf narrowed(const GeodCoordd& coordinate)
{
    return { static_cast<float>(coordinate.lat), static_cast<float>(coordinate.lon) };
}

} // namespace

HeightQuery::HeightQuery(const Datum& datum, double smoothingLevel)
    : m_datum(datum)
    , m_smoothingLevel(smoothingLevel)
{
}

HeightQuery::~HeightQuery() = default;

bool HeightQuery::addSurface(const std::string& file, float level, bool isofield, bool* placed)
{
    std::size_t i = 0;
    while (i < m_levels.size() && m_levels[i].level < level)
        ++i;
    // A level already present gets the file as a further raster, so no two entries share a level
    // and the interpolation never divides by zero.
    if (i < m_levels.size() && m_levels[i].level == level)
        return m_levels[i].surface->addRaster(file, isofield, placed);
    // The raster is loaded before the entry is inserted, so a failed load leaves the stack as it
    // was.
    auto surface = std::make_unique<MultiResolutionSurface>();
    if (!surface->addRaster(file, isofield, placed))
        return false;
    m_levels.insert(m_levels.begin() + static_cast<std::ptrdiff_t>(i), Entry { std::move(surface), level });
    return true;
}

float HeightQuery::heightAtLevel(const GeodCoordf& position, float level, int mode, bool acceptUncovered) const
{
    if (m_levels.empty())
        return acceptUncovered ? 0.0f : kInfinity;
    // Coverage is judged by the highest level alone, as in covers().
    if (!acceptUncovered && !m_levels.back().surface->contains(position))
        return kInfinity;
    const std::size_t n = m_levels.size();
    std::size_t i = 0;
    while (i < n && m_levels[i].level < level)
        ++i;
    float h0 = 0.0f, h1 = 0.0f;
    if (i == n || i == 0) {
        // With levels 0 and 500 stored, level 600 is the height of level 500 plus 100, and level
        // -20 the height of level 0 minus 20.
        const Entry& entry = m_levels[i == n ? n - 1 : 0];
        if (!entry.surface->getHeight(position, mode, h0))
            return -kInfinity;
        return h0 + (level - entry.level);
    }
    if (!m_levels[i - 1].surface->getHeight(position, mode, h0) || !m_levels[i].surface->getHeight(position, mode, h1))
        return -kInfinity;
    // Level 125 between stored levels 0 and 500 gives t = 0.25; heights 200 and 600 then give 0.75
    // * 200 + 0.25 * 600 = 300.
    const float t = static_cast<float>(
        (double(level) - double(m_levels[i - 1].level)) / (double(m_levels[i].level) - double(m_levels[i - 1].level)));
    return (1.0f - t) * h0 + t * h1;
}

float HeightQuery::getHeightAt(const GeodCoordf& position, float level, bool acceptUncovered) const
{
    return heightAtLevel(position, level, 0, acceptUncovered);
}

float HeightQuery::getHeight(float latitude, float longitude) const
{
    return heightAtLevel({ latitude, longitude }, 0.0f, 0, true);
}

bool HeightQuery::covers(const GeodCoordf& position) const
{
    return !m_levels.empty() && m_levels.back().surface->contains(position);
}

const IsoSurface* HeightQuery::lowestSurface() const
{
    return m_levels.empty() ? nullptr : m_levels.front().surface.get();
}

float HeightQuery::levelAtHeight(const GeodCoordf& position, float height, float tolerance) const
{
    if (!covers(position))
        return height;
    auto h = [&](float level) { return heightAtLevel(position, level, 0, false); };
    const float h0 = h(0.0f);
    if (height <= h0)
        return 0.0f;
    float lo = 0.0f, hlo = h0;
    // The bracket starts at level 0 and twice the height. While its upper end lies too low, that
    // end becomes the lower one and the level doubles.
    float hi = 2.0f * height, hhi = h(hi);
    for (int doublings = 0; height > hhi; ++doublings) {
        if (doublings == kSearchSteps)
            return 0.0f;
        lo = hi;
        hlo = hhi;
        hi = 2.0f * hi;
        hhi = h(hi);
    }
    if (std::fabs(hhi - height) <= tolerance)
        return hi;
    for (int step = 0; step < kSearchSteps; ++step) {
        // The step divides by hhi - hlo, so a bracket whose heights do not rise ends the search.
        if (hlo >= hhi)
            return 0.0f;
        // The next level is where a straight line between the bracket's ends meets the height. For
        // height 500 with 200 at level 0 and 1000 at level 1000, t is 300 / 800 = 0.375 and the
        // next level 375.
        const float t = static_cast<float>((double(height) - double(hlo)) / (double(hhi) - double(hlo)));
        const float mid = (1.0f - t) * lo + t * hi;
        const float hm = h(mid);
        if (height <= hm) {
            hi = mid;
            hhi = hm;
        } else {
            lo = mid;
            hlo = hm;
        }
        if (std::fabs(hm - height) <= tolerance)
            return mid;
    }
    return 0.0f;
}

Vector3d HeightQuery::surfacePoint(const GeodCoordd& coordinate) const
{
    // Uncovered positions are not accepted, so the height is infinite there and the normal built
    // from it is not finite.
    const float h = heightAtLevel(narrowed(coordinate), static_cast<float>(m_smoothingLevel), 0, false);
    return m_datum.toCartesian(coordinate, h);
}

Vector3d HeightQuery::terrainNormal(const GeodCoordd& coordinate) const
{
    const Vector3d west = m_datum.westVector(coordinate.lat, coordinate.lon);
    const Vector3d south = m_datum.southVector(coordinate.lat, coordinate.lon);
    const Vector3d p = m_datum.toCartesian(coordinate, 0.0);
    const Vector3d a = surfacePoint(m_datum.toGeodetic(p + west * kNormalOffset));
    const Vector3d b = surfacePoint(m_datum.toGeodetic(p - west * kNormalOffset));
    const Vector3d c = surfacePoint(m_datum.toGeodetic(p + south * kNormalOffset));
    const Vector3d d = surfacePoint(m_datum.toGeodetic(p - south * kNormalOffset));
    // b - a runs east and d - c runs north, so their cross product points up; swapping either pair
    // would turn the normal into the ground.
    const Vector3d normal = (b - a).cross(d - c);
    const double length = normal.length();
    // Points that are not finite (uncovered or failing surfaces) give a
    // normal that is not finite either, which callers test for.
    if (length <= std::numeric_limits<double>::epsilon())
        return { 0.0, 0.0, 0.0 };
    return normal / length;
}
