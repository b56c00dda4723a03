/*
 * Turns cells into bytes and bytes back into patches, and holds a decoded mesh against its source
 * network. The check leans on a fixed layout: boundary vertices come first, then interior ones,
 * then one skirt vertex per boundary vertex, while the skirt's triangles precede the surface's.
 * The encoder's vertex order leads from decoded vertex numbers back to the network's. Counts are
 * asserted before any element is read, because the later loops index by them.
 */
#pragma once
// Shared by the terrain patch tests: decoding a cell and comparing the
// decoded mesh with the network it was written from.

#include "engine/dataset/PatchDecode.h"
#include "engine/dataset/TerrainPatch.h"
#include "tools/patchwriter/PatchWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace patchtest {

using Bytes = std::vector<std::uint8_t>;
using Triangle = std::array<std::uint32_t, 3>;

inline std::unique_ptr<TerrainPatch> decode(const Bytes& bytes, std::string* error = nullptr)
{
    return decodeTerrainPatch(bytes.data(), bytes.size(), error);
}

inline Bytes write(const patchwriter::PatchCell& cell)
{
    Bytes bytes;
    std::string error;
    // A failed write is reported but does not stop the test, so the caller still receives whatever
    // bytes were produced.
    EXPECT_TRUE(patchwriter::writePatchCell(cell, bytes, &error)) << error;
    return bytes;
}

// The triangle turned so that its smallest vertex comes first (orientation kept).
inline Triangle rotated(Triangle t)
{
    // Cyclic turns keep the winding: { 5, 2, 9 } becomes { 2, 9, 5 }, whereas sorting could flip
    // the triangle.
    while (t[0] > t[1] || t[0] > t[2])
        t = { t[1], t[2], t[0] };
    return t;
}

inline Triangle triangleAt(const TerrainPatch::Mesh& mesh, std::uint32_t slot)
{
    const unsigned short* i = mesh.indices() + std::size_t(slot) * 3;
    return { i[0], i[1], i[2] };
}

inline const float* vertexAt(const TerrainPatch::Mesh& mesh, std::uint32_t v)
{
    return mesh.positions() + std::size_t(v) * 3;
}

// Checks the decoded patch against the network it was encoded from: every
// vertex where the format puts it with its height rounded to the step, the
// skirt under the boundary, and the same surface triangles, all clockwise.
inline void expectMatchesTin(const patchwriter::Tin& tin, int heightStepExponent,
    const patchwriter::EncodedPatch& encoded, const TerrainPatch& patch)
{
    const TerrainPatch::Mesh& mesh = *patch.mesh();
    const std::uint32_t lastX = tin.samplesX - 1, lastY = tin.samplesY - 1;
    std::uint32_t nb = 0;
    // The joined conditions add one at most, so a corner lying on two sides counts once.
    for (const auto& v : tin.vertices)
        nb += v.column == 0 || v.row == 0 || v.column == lastX || v.row == lastY;
    const std::uint32_t ns = std::uint32_t(tin.vertices.size());
    const std::uint32_t t = std::uint32_t(tin.triangles.size());
    ASSERT_EQ(mesh.vertexCount(), ns + nb);
    ASSERT_EQ(mesh.indexCount(), 6 * nb + 3 * t);
    EXPECT_EQ(patch.splitIndex(), 6 * nb);
    EXPECT_EQ(patch.triangleCount(), 2 * nb + t);
    ASSERT_EQ(encoded.vertexOrder.size(), ns);

    // With 7 coordinate bits q is 64, so column 64 of 65 samples lands at 1.0.
    const double q = std::ldexp(1.0, int(tin.coordinateBits) - 1);
    const double step = std::ldexp(1.0, heightStepExponent);
    // The skirt has one common height: with 65 samples, a step of 1 and a height offset of 130 it
    // is 2 - 1/64 = 1.984375.
    const double skirt = double(encoded.cell.heightOffset - 128) * step - 1.0 / lastX;
    for (std::uint32_t v = 0; v < ns; ++v) {
        const patchwriter::TinVertex& in = tin.vertices[encoded.vertexOrder[v]];
        const bool boundary = v < nb;
        ASSERT_EQ(boundary, in.column == 0 || in.row == 0 || in.column == lastX || in.row == lastY) << v;
        // Interior vertices sit a quarter sample off in both axes: with q = 64, column 10 gives
        // 10.25 / 64 and row 10 gives -9.75 / 64.
        const double shift = boundary ? 0.0 : 0.25;
        const float* p = vertexAt(mesh, v);
        EXPECT_FLOAT_EQ(p[0], float((in.column + shift) / q)) << "vertex " << v;
        EXPECT_FLOAT_EQ(p[1], float((-double(in.row) + shift) / q)) << "vertex " << v;
        const double quantised = std::round(in.height / step) * step;
        EXPECT_NEAR(p[2], quantised, 1e-6 * std::fabs(quantised) + 1e-9) << "vertex " << v;
        // Rounding to the nearest step moves a height by half a step at most; the extra term
        // allows for float precision.
        EXPECT_LE(std::fabs(p[2] - in.height), step / 2 + 1e-6 * std::fabs(in.height)) << "vertex " << v;
        if (boundary) {
            const float* s = vertexAt(mesh, ns + v);
            EXPECT_EQ(s[0], p[0]);
            EXPECT_EQ(s[1], p[1]);
            EXPECT_NEAR(s[2], skirt, 1e-6 * std::fabs(skirt) + 1e-6) << "skirt " << v;
        }
    }
    // Boundary vertices must follow one another around the ring, and the modulo closes it. With nb
    // = ns = 4, j = 3 expects { 3, 7, 4 } and { 0, 3, 4 }. The corners are compared unrotated, so
    // their exact order matters.
    for (std::uint32_t j = 0; j < nb; ++j) {
        const std::uint32_t next = (j + 1) % nb;
        EXPECT_EQ(triangleAt(mesh, 2 * j), (Triangle { j, ns + j, ns + next })) << j;
        EXPECT_EQ(triangleAt(mesh, 2 * j + 1), (Triangle { next, j, ns + next })) << j;
    }

    // Surface triangles in Tin vertex numbers, clockwise (x east, y north).
    auto clockwise = [&](Triangle tri) {
        auto x = [&](std::uint32_t i) { return std::int64_t(tin.vertices[i].column); };
        auto y = [&](std::uint32_t i) { return -std::int64_t(tin.vertices[i].row); };
        const std::int64_t cross
            = (x(tri[1]) - x(tri[0])) * (y(tri[2]) - y(tri[0])) - (y(tri[1]) - y(tri[0])) * (x(tri[2]) - x(tri[0]));
        // With y pointing north a positive cross product means counterclockwise. The signed 64-bit
        // coordinates keep the differences from wrapping.
        if (cross > 0)
            std::swap(tri[1], tri[2]);
        return rotated(tri);
    };
    // Triangle order is free, but a multiset still notices a duplicated or dropped triangle.
    std::multiset<Triangle> expected, decoded;
    for (const auto& tri : tin.triangles)
        expected.insert(clockwise(tri));
    for (std::uint32_t slot = 2 * nb; slot < 2 * nb + t; ++slot) {
        const Triangle d = triangleAt(mesh, slot);
        // Surface triangles may not touch skirt vertices, and the bound also keeps the vertexOrder
        // lookups in range.
        ASSERT_LT(d[0], ns);
        ASSERT_LT(d[1], ns);
        ASSERT_LT(d[2], ns);
        // Only rotated, not passed through clockwise, so a decoded triangle with the wrong winding
        // fails to match.
        decoded.insert(rotated({ encoded.vertexOrder[d[0]], encoded.vertexOrder[d[1]], encoded.vertexOrder[d[2]] }));
    }
    EXPECT_TRUE(expected == decoded) << "the decoded surface differs from the network";
}

} // namespace patchtest
