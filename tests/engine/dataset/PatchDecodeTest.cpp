// Terrain patch cells: the decoder against cells written by the patch
// writer, from hand-made cells with known meshes to random grids and
// irregular networks, and cells that break the format in every way a cache
// file or the map server could.
#include "tests/engine/PatchTestSupport.h"
#include "tools/patchwriter/RandomTin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

using namespace patchtest;
using patchwriter::PatchCell;
using patchwriter::PeelOp;
using patchwriter::PeelStep;

namespace {

PeelOp op(PeelStep step, std::uint32_t offset = 0, unsigned bits = 0)
{
    PeelOp o;
    o.step = step;
    o.splitOffset = offset;
    o.splitBits = bits;
    return o;
}

// Four corners only: W1 = 9, A = B = 257, h = 1, heights 100 + code.
PatchCell fourCorners()
{
    PatchCell cell;
    cell.coordinateBits = 9;
    cell.samplesX = cell.samplesY = 257;
    cell.heightBits = 8;
    cell.heightOffset = 100;
    cell.e2 = 8; // e2 - e3 - e1 - W1 + 1 = 0
    cell.cornerHeights[0] = 10;
    cell.cornerHeights[1] = 20;
    cell.cornerHeights[2] = 30;
    cell.cornerHeights[3] = 40;
    cell.mesh = { op(PeelStep::Advance), op(PeelStep::Advance) };
    patchwriter::fillCounts(cell);
    return cell;
}

// A boundary of n >= 4 vertices, the inner ones on edge 0, no interior.
PatchCell polygon(std::uint32_t n)
{
    PatchCell cell = fourCorners();
    cell.coordinateBits = 16;
    cell.samplesX = 60000;
    cell.samplesY = 2;
    cell.e2 = 15;
    for (std::uint32_t i = 0; i + 4 < n; ++i)
        cell.edges[0].push_back({ i + 1, 0 });
    cell.mesh.clear();
    patchwriter::fillCounts(cell);
    return cell;
}

std::string failure(const Bytes& bytes)
{
    std::string error;
    EXPECT_EQ(decode(bytes, &error), nullptr);
    return error;
}

} // namespace

// The four-vertex cell: NB = NS = 4, eight vertices, eight skirt triangles,
// and the two advances give the surface triangles (3, 0, 1) and (3, 1, 2).
TEST(PatchDecode, FourVertexCellWithTwoAdvances)
{
    const Bytes bytes = write(fourCorners());
    std::string error;
    std::unique_ptr<TerrainPatch> patch = decode(bytes, &error);
    ASSERT_TRUE(patch) << error;
    const TerrainPatch::Mesh& mesh = *patch->mesh();
    ASSERT_EQ(mesh.vertexCount(), 8u);
    ASSERT_EQ(mesh.indexCount(), 6u * 4 + 3 * 2);
    EXPECT_EQ(patch->splitIndex(), 24u);
    EXPECT_EQ(patch->triangleCount(), 10u);
    EXPECT_EQ(triangleAt(mesh, 8), (Triangle { 3, 0, 1 }));
    EXPECT_EQ(triangleAt(mesh, 9), (Triangle { 3, 1, 2 }));
    const Triangle skirt[8] = { { 0, 4, 5 }, { 1, 0, 5 }, { 1, 5, 6 }, { 2, 1, 6 }, { 2, 6, 7 }, { 3, 2, 7 },
        { 3, 7, 4 }, { 0, 3, 4 } }; // the last edge closes to vertex 0 and skirt vertex NS
    for (std::uint32_t t = 0; t < 8; ++t)
        EXPECT_EQ(triangleAt(mesh, t), skirt[t]) << t;
    const float corners[4][3] = { { 0, 0, 110 }, { 1, 0, 120 }, { 1, -1, 130 }, { 0, -1, 140 } };
    const float zs = (100 - 128) * 1.0f - 1.0f / 256;
    for (std::uint32_t v = 0; v < 4; ++v) {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(vertexAt(mesh, v)[c], corners[v][c]) << v << "/" << c;
        EXPECT_EQ(vertexAt(mesh, 4 + v)[0], corners[v][0]);
        EXPECT_EQ(vertexAt(mesh, 4 + v)[1], corners[v][1]);
        EXPECT_FLOAT_EQ(vertexAt(mesh, 4 + v)[2], zs);
    }
    EXPECT_EQ(patch->byteSize(), 8u * 12 + 30 * 2);
}

// A split of a four-vertex polygon reads no offset bits and splits at
// list[a + 2]: the triangle (3, 0, 2), then the rest (0, 1, 2) by an advance.
TEST(PatchDecode, SplitOfAFourVertexPolygonReadsNoOffset)
{
    PatchCell cell = fourCorners();
    cell.mesh = { op(PeelStep::Split), op(PeelStep::Advance) };
    const Bytes bytes = write(cell);
    // After the four 8-bit corner heights: 111 then 0, nothing between them.
    PatchDecode header(bytes.data(), bytes.size());
    ASSERT_TRUE(header.decodeHeader());
    BitStream s;
    s.assign(bytes.data(), bytes.size());
    ASSERT_TRUE(s.seek(header.codec().dataOffset + 32));
    EXPECT_EQ(s.read(4), 0xEu);
    EXPECT_EQ(s.read(s.bitsLeft() > 32 ? 32 : unsigned(s.bitsLeft())), 0u);
    std::unique_ptr<TerrainPatch> patch = decode(bytes);
    ASSERT_TRUE(patch);
    EXPECT_EQ(triangleAt(*patch->mesh(), 8), (Triangle { 3, 0, 2 }));
    EXPECT_EQ(triangleAt(*patch->mesh(), 9), (Triangle { 2, 0, 1 }));
}

// The peeling order, step by step, on a hexagon with one interior vertex:
// a split finishes its sub-polygon before the rest of its parent.
TEST(PatchDecode, PeelingStepsInStreamOrder)
{
    PatchCell cell = polygon(6);
    cell.interior.push_back({ 3, 100, 0 });
    // Boundary 0..5. Split at a + 2 + 1 = 3 (n = 6: one offset bit), then the
    // sub-polygon 3, 4, 5: advance. Then the rest 0, 1, 2, 3: new vertex 6,
    // retreat (third = list[b - 2] = 3), advance, advance.
    cell.mesh = { op(PeelStep::Split, 1, 1), op(PeelStep::Advance), op(PeelStep::NewVertex), op(PeelStep::Retreat),
        op(PeelStep::Advance), op(PeelStep::Advance) };
    patchwriter::fillCounts(cell);
    std::string error;
    std::unique_ptr<TerrainPatch> patch = decode(write(cell), &error);
    ASSERT_TRUE(patch) << error;
    const Triangle expected[] = { { 5, 0, 3 }, { 5, 3, 4 }, { 3, 0, 6 }, { 6, 0, 3 }, { 3, 0, 1 }, { 3, 1, 2 } };
    for (std::uint32_t t = 0; t < 6; ++t)
        EXPECT_EQ(triangleAt(*patch->mesh(), 12 + t), expected[t]) << t;
}

struct HeaderCase {
    const char* name;
    std::uint32_t w1, a, b, e1, e2, e3;
    std::int64_t h0;
    float sx, sy, h;
};

// Derived quantities: the patch size from A, B and W1, the height scale from
// the exponents, heights = (code + H0) x h.
TEST(PatchDecode, HeaderDerivedQuantities)
{
    const HeaderCase cases[] = {
        { "full cell", 9, 257, 257, 0, 8, 0, 100, 1.0f, 1.0f, 1.0f },
        { "half cell", 9, 129, 129, 0, 8, 0, 100, 0.5f, 0.5f, 1.0f },
        { "wide", 9, 257, 129, 0, 8, 0, 0, 1.0f, 0.5f, 1.0f },
        { "h = 1 from e1 + e3 + W1 - 1 = e2", 9, 257, 257, 3, 13, 2, -40, 1.0f, 1.0f, 1.0f },
        { "quarter metres", 9, 257, 257, 0, 6, 0, 4000, 1.0f, 1.0f, 0.25f },
        { "eight metres, negative offset", 7, 65, 65, 1, 10, 0, -3, 1.0f, 1.0f, 8.0f },
        { "1 / 2^134 is 0 in floats", 9, 257, 257, 63, 0, 63, 0, 1.0f, 1.0f, 0.0f },
    };
    for (const HeaderCase& c : cases) {
        PatchCell cell = fourCorners();
        cell.coordinateBits = c.w1;
        cell.samplesX = c.a;
        cell.samplesY = c.b;
        cell.e1 = c.e1;
        cell.e2 = c.e2;
        cell.e3 = c.e3;
        cell.heightOffset = c.h0;
        const Bytes bytes = write(cell);
        PatchDecode decoder(bytes.data(), bytes.size());
        ASSERT_TRUE(decoder.decodeHeader()) << c.name << ": " << decoder.error();
        EXPECT_EQ(decoder.codec().sizeX, c.sx) << c.name;
        EXPECT_EQ(decoder.codec().sizeY, c.sy) << c.name;
        EXPECT_EQ(decoder.codec().heightScale, c.h) << c.name;
        EXPECT_EQ(decoder.codec().heightOffset, c.h0) << c.name;
        std::unique_ptr<TerrainPatch> patch = decoder.decode();
        ASSERT_TRUE(patch) << c.name << ": " << decoder.error();
        EXPECT_EQ(vertexAt(*patch->mesh(), 2)[0], c.sx) << c.name;
        EXPECT_EQ(vertexAt(*patch->mesh(), 2)[1], -c.sy) << c.name;
        EXPECT_EQ(vertexAt(*patch->mesh(), 2)[2], float(30 + c.h0) * c.h) << c.name;
    }
}

// NS = (T + NB + 2) / 2 with integer division: T = 3 and NB = 4 give NS = 4,
// no interior vertex. A quadrilateral then closes after two triangles, so
// the third one the header promises never comes: the cell is refused.
TEST(PatchDecode, OddTriangleCountRoundsTheSurfaceCountDown)
{
    PatchCell cell = fourCorners();
    cell.triangleCount = 3;
    const Bytes bytes = write(cell);
    PatchDecode decoder(bytes.data(), bytes.size());
    ASSERT_TRUE(decoder.decodeHeader()) << decoder.error();
    EXPECT_EQ(decoder.codec().boundaryCount, 4u);
    EXPECT_EQ(decoder.codec().surfaceCount, 4u);
    EXPECT_EQ(decoder.codec().interiorCount, 0u);
    EXPECT_EQ(decoder.decode(), nullptr);
    EXPECT_EQ(decoder.error(), "the mesh closes after 2 of 3 triangles and 0 of 0 interior vertices");
}

// Further header fields between the header and the data offset are skipped.
TEST(PatchDecode, DataStartsAtTheDataOffset)
{
    PatchCell cell = fourCorners();
    cell.headerPadding = 77;
    std::unique_ptr<TerrainPatch> patch = decode(write(cell));
    ASSERT_TRUE(patch);
    EXPECT_EQ(vertexAt(*patch->mesh(), 3)[2], 140.0f);
}

struct GridCase {
    std::uint32_t columns, rows, w1, stride;
    int exponent;
    double base, relief;
};

// Height grids of several sizes, strides and height steps, with random
// heights (negative ones too), through the writer and back.
TEST(PatchDecode, RandomGridsRoundTrip)
{
    const GridCase cases[] = {
        { 257, 257, 9, 16, 0, 1500, 800 }, // a full cell, every 16th sample
        { 129, 129, 9, 1, -2, 400, 30 }, // half a cell at full resolution, quarter metres
        { 257, 129, 9, 8, -3, -420, 60 }, // below sea level
        { 65, 65, 7, 2, 3, 4000, 3000 }, // eight-metre steps
        { 17, 9, 5, 1, -1, 0, 10 },
        { 2, 2, 2, 1, 0, 10, 5 }, // the smallest patch: four corners
        { 3, 2, 2, 1, 0, 10, 5 },
    };
    std::mt19937 random(11);
    for (const GridCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows) + " stride " + std::to_string(c.stride));
        patchwriter::HeightGrid grid;
        grid.columns = c.columns;
        grid.rows = c.rows;
        std::uniform_real_distribution<double> height(c.base, c.base + c.relief);
        for (std::uint32_t i = 0; i < c.columns * c.rows; ++i)
            grid.heights.push_back(height(random));
        patchwriter::EncodedPatch encoded;
        std::string error;
        ASSERT_TRUE(patchwriter::encodeGrid(grid, c.w1, c.stride, c.exponent, encoded, &error)) << error;
        std::unique_ptr<TerrainPatch> patch = decode(encoded.bytes, &error);
        ASSERT_TRUE(patch) << error;
        expectMatchesTin(patchwriter::gridTin(grid, c.w1, c.stride), c.exponent, encoded, *patch);
    }
}

// Random irregular networks; together they use every kind of peeling step.
TEST(PatchDecode, RandomIrregularNetworksRoundTrip)
{
    std::map<PeelStep, int> steps;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        patchwriter::RandomTinOptions options;
        options.seed = seed;
        const std::uint32_t w1[] = { 9, 9, 12, 6 };
        options.coordinateBits = w1[seed % 4];
        const std::uint32_t q = 1u << (options.coordinateBits - 1);
        options.samplesX = seed % 3 == 0 ? q / 2 + 1 : q + 1;
        options.samplesY = seed % 5 == 0 ? q / 2 + 1 : q + 1;
        options.boundaryPoints = seed % 7 * 9;
        options.interiorPoints = seed * 7 % 300;
        options.flips = options.interiorPoints * 3;
        options.baseHeight = seed % 2 ? 2500 : -50;
        const int exponent = int(seed % 5) - 3;
        const patchwriter::Tin tin = patchwriter::randomTin(options);
        patchwriter::EncodedPatch encoded;
        std::string error;
        ASSERT_TRUE(patchwriter::encodeTin(tin, exponent, encoded, &error)) << error;
        std::unique_ptr<TerrainPatch> patch = decode(encoded.bytes, &error);
        ASSERT_TRUE(patch) << error;
        expectMatchesTin(tin, exponent, encoded, *patch);
        for (const PeelOp& o : encoded.cell.mesh)
            ++steps[o.step];
    }
    for (PeelStep step : { PeelStep::Advance, PeelStep::NewVertex, PeelStep::Retreat, PeelStep::Split })
        EXPECT_GT(steps[step], 0) << int(step);
}

// A polygon peeled by nested splits keeps thousands of parts waiting; the
// decoder keeps them on its own stack, not the thread's.
TEST(PatchDecode, DeeplyNestedSplitsDecode)
{
    const std::uint32_t n = 30000;
    PatchCell cell = polygon(n);
    std::uint32_t size = n, splits = 0;
    for (; size >= 4; size -= 2, ++splits)
        cell.mesh.push_back(op(PeelStep::Split, 0, patchwriter::splitOffsetBits(size)));
    for (std::uint32_t i = 0; i < splits + (size == 3); ++i)
        cell.mesh.push_back(op(PeelStep::Advance));
    patchwriter::fillCounts(cell);
    ASSERT_EQ(cell.triangleCount, n - 2);
    std::string error;
    std::unique_ptr<TerrainPatch> patch = decode(write(cell), &error);
    ASSERT_TRUE(patch) << error;
    const TerrainPatch::Mesh& mesh = *patch->mesh();
    // The first split: (n - 1, 0, 2); the innermost part last of the splits;
    // the waiting triangles come back innermost first.
    EXPECT_EQ(triangleAt(mesh, 2 * n), (Triangle { n - 1, 0, 2 }));
    EXPECT_EQ(triangleAt(mesh, 2 * n + 1), (Triangle { n - 1, 2, 4 }));
    EXPECT_EQ(triangleAt(mesh, 2 * n + splits), (Triangle { 2 * splits, 2 * splits - 2, 2 * splits - 1 }));
    EXPECT_EQ(triangleAt(mesh, 2 * n + 2 * splits - 1), (Triangle { 2, 0, 1 }));
}

struct FaultCase {
    const char* name;
    Bytes bytes;
    const char* reason; // the start of the decoder's error
};

// Cells that break the format: each is refused with its reason, nothing is
// allocated from an unchecked count, nothing is read past the cell.
TEST(PatchDecode, BrokenCellsAreRefused)
{
    const Bytes valid = write(fourCorners());
    std::vector<FaultCase> cases;
    cases.push_back({ "empty", {}, "empty cell" });
    cases.push_back({ "header cut short", Bytes(valid.begin(), valid.begin() + 8), "header longer than the cell" });
    {
        patchwriter::BitWriter w;
        w.write(0, 16);
        w.write(33, 6);
        w.write(8, 6);
        w.write(8, 6);
        Bytes bytes = w.bytes();
        bytes.resize(64);
        cases.push_back({ "coordinate width 33", bytes, "field widths 33, 8, 8 exceed 32 bits" });
    }
    {
        PatchCell cell = fourCorners();
        cell.samplesX = 1;
        cases.push_back({ "one sample wide", write(cell), "patch of 1 x 257 samples spans no area" });
    }
    {
        PatchCell cell = fourCorners();
        cell.dataOffset = 20;
        cases.push_back({ "data offset inside the header", write(cell), "data offset 20 outside" });
        cell.dataOffset = 8 * std::int64_t(valid.size()) + 1;
        cases.push_back({ "data offset past the end", write(cell), "data offset" });
    }
    {
        PatchCell cell = fourCorners();
        cell.triangleCount = 4000000000u;
        cases.push_back({ "four billion triangles", write(cell), "2000000007 vertices exceed 16-bit indices" });
        cell.triangleCount = 1000;
        cases.push_back({ "a thousand triangles in 16 bytes", write(cell), "503 vertices and 1000 triangles need more" });
    }
    {
        PatchCell cell = fourCorners();
        cell.edgeCountBits = 20;
        cell.edgeCounts[1] = 1000000;
        cell.triangleCount = 1000002;
        cases.push_back({ "a million edge vertices", write(cell), "2000008 vertices exceed" });
        cell.edgeCounts[1] = 4;
        cell.triangleCount = 2;
        cases.push_back({ "fewer triangles than the boundary needs", write(cell), "2 triangles cannot cover a boundary of 8" });
    }
    {
        PatchCell cell = fourCorners();
        cell.mesh = { op(PeelStep::NewVertex), op(PeelStep::Advance) };
        cases.push_back({ "new vertex with none left", write(cell), "the mesh has more than the header's 0 interior" });
        cell.mesh = { op(PeelStep::Advance), op(PeelStep::Split) };
        cases.push_back({ "split of a triangle", write(cell), "split of a three-vertex polygon" });
    }
    {
        PatchCell cell = polygon(9);
        cell.mesh = { op(PeelStep::Split, 6, 3) };
        cell.triangleCount = 7;
        cases.push_back({ "split offset past the polygon", write(cell), "split offset 6 past a polygon of 9" });
    }
    {
        // T = 5 with NB = 4: room for one interior vertex, which the mesh uses;
        // it closes after four triangles.
        PatchCell cell = fourCorners();
        cell.interior.push_back({ 1, 1, 0 });
        cell.mesh = { op(PeelStep::NewVertex), op(PeelStep::Advance), op(PeelStep::Advance), op(PeelStep::Advance) };
        cell.triangleCount = 5;
        cases.push_back({ "fewer triangles than the header says", write(cell), "the mesh closes after 4 of 5" });
    }
    {
        // The connectivity of a real network, cut off at the bit count that the
        // header's size check still lets through.
        patchwriter::RandomTinOptions options;
        options.interiorPoints = 50;
        patchwriter::EncodedPatch encoded;
        std::string error;
        ASSERT_TRUE(patchwriter::encodeTin(patchwriter::randomTin(options), 0, encoded, &error)) << error;
        PatchDecode decoder(encoded.bytes.data(), encoded.bytes.size());
        ASSERT_TRUE(decoder.decodeHeader());
        const PatchCodec& c = decoder.codec();
        const std::uint64_t vertexEnd = c.dataOffset + c.boundaryCount * c.heightBits
            + (c.boundaryCount - 4) * c.coordinateBits + c.interiorCount * (2 * c.coordinateBits + c.heightBits);
        const std::size_t keep = std::size_t((vertexEnd + c.triangleCount + 31) / 32 * 4);
        ASSERT_LT(keep, encoded.bytes.size());
        cases.push_back({ "mesh data cut short", Bytes(encoded.bytes.begin(), encoded.bytes.begin() + keep),
            "mesh data longer than the cell" });
    }
    for (const FaultCase& c : cases) {
        const std::string error = failure(c.bytes);
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << c.name << ": " << error;
    }
}

// Every prefix and every single-bit flip of a real cell: each decodes to a
// mesh whose indices stay inside its vertices, or is refused.
TEST(PatchDecode, DamagedCellsDecodeSafelyOrFail)
{
    patchwriter::RandomTinOptions options;
    options.samplesX = options.samplesY = 33;
    options.coordinateBits = 6;
    options.interiorPoints = 25;
    options.boundaryPoints = 10;
    patchwriter::EncodedPatch encoded;
    std::string error;
    ASSERT_TRUE(patchwriter::encodeTin(patchwriter::randomTin(options), -1, encoded, &error)) << error;
    auto check = [](const Bytes& bytes) {
        std::unique_ptr<TerrainPatch> patch = decode(bytes);
        if (!patch)
            return;
        const TerrainPatch::Mesh& mesh = *patch->mesh();
        for (std::uint32_t i = 0; i < mesh.indexCount(); ++i)
            ASSERT_LT(mesh.indices()[i], mesh.vertexCount());
    };
    for (std::size_t n = 0; n < encoded.bytes.size(); ++n)
        check(Bytes(encoded.bytes.begin(), encoded.bytes.begin() + n));
    for (std::size_t bit = 0; bit < encoded.bytes.size() * 8; ++bit) {
        Bytes bytes = encoded.bytes;
        bytes[bit / 8] ^= std::uint8_t(1u << (bit % 8));
        check(bytes);
    }
}
