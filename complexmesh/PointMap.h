#pragma once
// PointMap: a spatial hash giving points of a few coordinates a value, for
// welding the corners of two meshes by position. Points lie in grid cells
// of a fixed edge (coordinate / edge, truncated toward zero); a point finds
// the nearest stored point within the tolerance (squared distance below
// (10 x float epsilon)^2) in its own cell and in every neighbouring one, so
// that two points a hair apart on either side of a cell border still match.
//
//   PointMap<float, unsigned, int> ids(3, 0.1f);
//   ids.insert(p, 7);
//   unsigned id;
//   if (ids.find(q, id)) ...                    // q within tolerance of p
//
// Coordinates beyond the grid's 32-bit range share its outermost cells; a point with a NaN coordinate never matches.
//
// Not thread-safe; one merge at a time.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

template <typename Coordinate, typename Value, typename GridKey> class PointMap {
public:
    // Points of up to four coordinates.
    static constexpr unsigned kMaxDimension = 4;

    PointMap(unsigned dimension, Coordinate cellSize)
        : m_dimension(std::min(dimension, kMaxDimension))
        , m_cellSize(cellSize)
    {
    }
    virtual ~PointMap() = default;

    unsigned dimension() const { return m_dimension; }
    Coordinate cellSize() const { return m_cellSize; }

    // The grid coordinate of each of the point's coordinates.
    std::vector<GridKey> gridKey(const Coordinate* point) const
    {
        double coordinates[kMaxDimension] = {};
        for (unsigned i = 0; i < m_dimension; ++i)
            coordinates[i] = double(point[i]);
        const Key key = keyOf(coordinates);
        return std::vector<GridKey>(key.begin(), key.begin() + m_dimension);
    }

    // The value of the nearest stored point within the tolerance.
    bool find(const Coordinate* point, Value& value) const
    {
        const Entry* best = nearest(point);
        if (!best)
            return false;
        value = best->value;
        return true;
    }

    // Replaces the value of a stored point within the tolerance, else stores
    // the point in its cell.
    void insert(const Coordinate* point, const Value& value)
    {
        if (Entry* match = const_cast<Entry*>(nearest(point))) {
            match->value = value;
            return;
        }
        double coordinates[kMaxDimension] = {};
        Entry entry {};
        for (unsigned i = 0; i < m_dimension; ++i) {
            coordinates[i] = double(point[i]);
            entry.coordinates[i] = point[i];
        }
        entry.value = value;
        m_cells[keyOf(coordinates)].push_back(entry);
    }

    std::size_t size() const
    {
        std::size_t n = 0;
        for (const auto& cell : m_cells)
            n += cell.second.size();
        return n;
    }

private:
    using Key = std::array<GridKey, kMaxDimension>;
    struct Entry {
        std::array<Coordinate, kMaxDimension> coordinates;
        Value value;
    };
    using Bucket = std::vector<Entry>;

    Key keyOf(const double* point) const
    {
        Key key {};
        const double low = double(std::numeric_limits<GridKey>::min()) + 1;
        const double high = double(std::numeric_limits<GridKey>::max()) - 1;
        for (unsigned i = 0; i < m_dimension; ++i) {
            const double q = std::trunc(point[i] / double(m_cellSize));
            key[i] = std::isnan(q) ? GridKey(0) : GridKey(std::clamp(q, low, high));
        }
        return key;
    }

    const Entry* nearest(const Coordinate* point) const
    {
        // Every point within the tolerance lies in a cell that holds a point
        // within kReach of this one along each axis: those cells are the own
        // one and, near a border, the neighbour across it (at most 2^d).
        constexpr double kReach = 2e-6;
        double at[kMaxDimension] = {}, lower[kMaxDimension] = {}, upper[kMaxDimension] = {};
        for (unsigned i = 0; i < m_dimension; ++i) {
            at[i] = double(point[i]);
            lower[i] = at[i] - kReach;
            upper[i] = at[i] + kReach;
        }
        const Key centre = keyOf(at), first = keyOf(lower), last = keyOf(upper);
        const Entry* best = nullptr;
        float bestDistance = std::numeric_limits<float>::max();
        const auto scan = [&](const Key& key) {
            const auto it = m_cells.find(key);
            if (it == m_cells.end())
                return;
            for (const Entry& e : it->second) {
                float distance = 0;
                for (unsigned i = 0; i < m_dimension; ++i) {
                    const float d = float(e.coordinates[i] - point[i]);
                    distance += d * d;
                }
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = &e;
                }
            }
        };
        // The own cell first, then the neighbours: of equal distances the
        // first seen wins.
        scan(centre);
        if (first != last) {
            Key key = first;
            for (;;) {
                if (key != centre)
                    scan(key);
                unsigned i = 0;
                while (i < m_dimension && key[i] == last[i]) {
                    key[i] = first[i];
                    ++i;
                }
                if (i == m_dimension)
                    break;
                ++key[i];
            }
        }
        constexpr double kTolerance = 1.4210854715202004e-12; // (10 * 2^-23)^2
        return best && double(bestDistance) < kTolerance ? best : nullptr;
    }

    unsigned m_dimension;
    Coordinate m_cellSize;
    std::map<Key, Bucket> m_cells;
};
