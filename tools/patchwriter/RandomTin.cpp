/*
 * Builds a random triangle network on a patch's sample lattice. randomTin starts from the
 * rectangle's four corners and two triangles, adds random points on the sides, then points inside,
 * and ends with random edge flips. The Builder changes that Tin's triangle list in place and finds
 * neighbours through a map of directed edges, which relies on clockwise triangles. A vertex must
 * already be in the Tin when its index is handed to the Builder.
 */
#include "tools/patchwriter/RandomTin.h"

#include <cmath>
#include <random>
#include <set>
#include <unordered_map>
#include <utility>

namespace patchwriter {

namespace {

using Triangle = std::array<std::uint32_t, 3>;

// Works on the caller's Tin by reference, so the Tin must outlive it. Triangles have to be added
// clockwise: insert takes a negative turn to mean outside, and neighbours are found by reversing
// an edge.
class Builder {
public:
    explicit Builder(Tin& tin)
        : m_tin(tin)
    {
    }

    // Positive when a, b, c turn clockwise with x east and y north.
    std::int64_t clockwise(std::uint32_t a, std::uint32_t b, std::uint32_t c) const
    {
        const TinVertex &p = m_tin.vertices[a], &q = m_tin.vertices[b], &r = m_tin.vertices[c];
        // With y = -row the usual cross product, negated.
        const std::int64_t qx = std::int64_t(q.column) - p.column, qy = -(std::int64_t(q.row) - p.row);
        const std::int64_t rx = std::int64_t(r.column) - p.column, ry = -(std::int64_t(r.row) - p.row);
        // Twice the signed area. For a, b, c at column and row (0, 0), (4, 0), (4, 3) it is -(4 *
        // -3 - 0 * 4) = 12; vertices on one line give 0.
        return -(qx * ry - qy * rx);
    }

    void add(const Triangle& t)
    {
        const std::uint32_t index = std::uint32_t(m_tin.triangles.size());
        m_tin.triangles.push_back(t);
        link(index);
    }
    void replace(std::uint32_t index, const Triangle& t)
    {
        // The old edges are read from the stored triangle, so they have to go before it is
        // overwritten.
        unlink(index);
        m_tin.triangles[index] = t;
        link(index);
    }
    // The triangle holding the directed edge u -> w, or -1.
    std::int64_t across(std::uint32_t u, std::uint32_t w) const
    {
        const auto it = m_edges.find(key(u, w));
        return it == m_edges.end() ? -1 : std::int64_t(it->second);
    }

    // Inserts vertex p, which lies inside or on the side of some triangle.
    void insert(std::uint32_t p)
    {
        const std::uint32_t count = std::uint32_t(m_tin.triangles.size());
        for (std::uint32_t i = 0; i < count; ++i) {
            // A copy, because add can grow the triangle list and move its elements.
            const Triangle t = m_tin.triangles[i];
            std::int64_t side[3];
            bool outside = false;
            for (int e = 0; e < 3; ++e) {
                side[e] = clockwise(t[e], t[(e + 1) % 3], p);
                outside = outside || side[e] < 0;
            }
            if (outside)
                continue;
            // randomTin refuses positions already used, so p is no corner of this triangle and at
            // most one side can be 0.
            int onEdge = -1;
            for (int e = 0; e < 3; ++e)
                if (side[e] == 0)
                    onEdge = e;
            if (onEdge < 0) {
                // Each of the three triangles keeps one old side and ends in p, which keeps them
                // clockwise.
                replace(i, { t[0], t[1], p });
                add({ t[1], t[2], p });
                add({ t[2], t[0], p });
                return;
            }
            const std::uint32_t u = t[onEdge], w = t[(onEdge + 1) % 3], x = t[(onEdge + 2) % 3];
            // Both triangles are clockwise, so the neighbour runs along the shared side the other
            // way, as w -> u.
            const std::int64_t other = across(w, u);
            replace(i, { u, p, x });
            add({ p, w, x });
            // On the rectangle's side there is no neighbour and one triangle becomes two.
            // Elsewhere the neighbour is split as well, or p would end in the middle of its side.
            if (other >= 0) {
                const Triangle o = m_tin.triangles[std::size_t(other)];
                std::uint32_t y = o[0];
                for (std::uint32_t v : o)
                    if (v != u && v != w)
                        y = v;
                replace(std::uint32_t(other), { w, p, y });
                add({ p, u, y });
            }
            return;
        }
    }

    // Flips the edge between the triangles u -> w -> x and w -> u -> y when
    // the quadrilateral is strictly convex.
    void flip(std::uint32_t index, int e)
    {
        const Triangle t = m_tin.triangles[index];
        const std::uint32_t u = t[e], w = t[(e + 1) % 3], x = t[(e + 2) % 3];
        const std::int64_t other = across(w, u);
        if (other < 0)
            return;
        const Triangle o = m_tin.triangles[std::size_t(other)];
        std::uint32_t y = o[0];
        for (std::uint32_t v : o)
            if (v != u && v != w)
                y = v;
        // The new diagonal joins x and y. A 0 means that w or u lies on that diagonal, and the
        // flip would leave a triangle without area.
        if (clockwise(x, y, w) <= 0 || clockwise(y, x, u) <= 0)
            return;
        replace(index, { x, y, w });
        replace(std::uint32_t(other), { y, x, u });
    }

private:
    // The direction is part of the key: 1 -> 2 gives 2^32 + 2 and 2 -> 1 gives 2^33 + 1, so the
    // two triangles at an inner edge have separate entries.
    static std::uint64_t key(std::uint32_t u, std::uint32_t w) { return std::uint64_t(u) << 32 | w; }
    void link(std::uint32_t index)
    {
        const Triangle& t = m_tin.triangles[index];
        for (int e = 0; e < 3; ++e)
            m_edges[key(t[e], t[(e + 1) % 3])] = index;
    }
    void unlink(std::uint32_t index)
    {
        const Triangle& t = m_tin.triangles[index];
        for (int e = 0; e < 3; ++e)
            m_edges.erase(key(t[e], t[(e + 1) % 3]));
    }

    Tin& m_tin;
    std::unordered_map<std::uint64_t, std::uint32_t> m_edges;
};

} // namespace

// A side point adds one triangle and an inside point two, while flips keep the number: the default
// options give 2 + 20 + 2 * 100 = 222 triangles.
Tin randomTin(const RandomTinOptions& options)
{
    Tin tin;
    tin.samplesX = options.samplesX < 2 ? 2 : options.samplesX;
    tin.samplesY = options.samplesY < 2 ? 2 : options.samplesY;
    tin.coordinateBits = options.coordinateBits;
    const std::uint32_t lastX = tin.samplesX - 1, lastY = tin.samplesY - 1;
    // One generator serves every draw, so adding or reordering draws changes the network for a
    // given seed. The standard leaves the distributions' algorithms open, so another standard
    // library may give another network.
    std::mt19937 random(options.seed);
    const double phase = std::uniform_real_distribution<double>(0, 6.283)(random);
    auto height = [&](std::uint32_t column, std::uint32_t row) {
        const double x = double(column) / lastX, y = double(row) / lastY;
        const double smooth = std::sin(3.1 * x + phase) * std::cos(2.3 * y - phase) + 0.3 * std::sin(11 * x * y);
        const double noise = std::uniform_real_distribution<double>(-0.02, 0.02)(random);
        // smooth / 1.3 stays within -1..1 and the noise adds at most 0.02, so the defaults give
        // heights within 1500 +- 204 metres.
        return options.baseHeight + 0.5 * options.relief * (smooth / 1.3 + noise);
    };
    std::set<std::pair<std::uint32_t, std::uint32_t>> used;
    auto addVertex = [&](std::uint32_t column, std::uint32_t row) {
        // A refused position returns before height draws its noise.
        if (!used.insert({ column, row }).second)
            return false;
        tin.vertices.push_back({ column, row, height(column, row) });
        return true;
    };
    addVertex(0, 0);
    addVertex(lastX, 0);
    addVertex(lastX, lastY);
    addVertex(0, lastY);
    Builder builder(tin);
    builder.add({ 0, 1, 2 });
    builder.add({ 0, 2, 3 });

    // Lattice points on the four sides without the corners, 1020 for 257 x 257. Capping the
    // request at this number lets the loop below, which redraws used positions, come to an end.
    const std::uint64_t sideRoom = 2 * std::uint64_t(lastX - 1) + 2 * std::uint64_t(lastY - 1);
    const std::uint32_t boundary = std::uint32_t(std::min<std::uint64_t>(options.boundaryPoints, sideRoom));
    for (std::uint32_t added = 0; added < boundary;) {
        std::uint32_t along = std::uniform_int_distribution<std::uint32_t>(0, std::uint32_t(sideRoom - 1))(random);
        std::uint32_t column, row;
        // along counts through the north, south, west and east sides, less the sides already
        // passed. With lastX = 4 and lastY = 3, along = 7 becomes 4, then 1, which is column 0,
        // row 2.
        if (along < lastX - 1) {
            column = along + 1, row = 0;
        } else if ((along -= lastX - 1) < lastX - 1) {
            column = along + 1, row = lastY;
        } else if ((along -= lastX - 1) < lastY - 1) {
            column = 0, row = along + 1;
        } else {
            column = lastX, row = along - (lastY - 1) + 1;
        }
        if (addVertex(column, row)) {
            builder.insert(std::uint32_t(tin.vertices.size() - 1));
            ++added;
        }
    }
    // With only two columns or rows this is 0, so the loop does not run and no distribution gets
    // an empty range.
    const std::uint64_t insideRoom = std::uint64_t(lastX - 1) * (lastY - 1);
    const std::uint32_t interior = std::uint32_t(std::min<std::uint64_t>(options.interiorPoints, insideRoom));
    for (std::uint32_t added = 0; added < interior;) {
        const std::uint32_t column = std::uniform_int_distribution<std::uint32_t>(1, lastX - 1)(random);
        const std::uint32_t row = std::uniform_int_distribution<std::uint32_t>(1, lastY - 1)(random);
        if (lastX < 2 || lastY < 2)
            break;
        if (addVertex(column, row)) {
            builder.insert(std::uint32_t(tin.vertices.size() - 1));
            ++added;
        }
    }
    // Counts attempts: a pick that flip turns down is used up too.
    for (std::uint32_t i = 0; i < options.flips && !tin.triangles.empty(); ++i) {
        const std::uint32_t t
            = std::uniform_int_distribution<std::uint32_t>(0, std::uint32_t(tin.triangles.size() - 1))(random);
        builder.flip(t, int(random() % 3));
    }
    return tin;
}

} // namespace patchwriter
