// The dataset maker's thinning of a cell's height grid: the network keeps
// the samples a surface needs within the given error, covers the grid's
// rectangle exactly (whatever its side lengths), encodes as a cell and
// decodes to the same network.
#include "tests/engine/PatchTestSupport.h"
#include "tools/patchwriter/PatchWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace simplifiedtin {

patchwriter::HeightGrid gridOf(std::uint32_t columns, std::uint32_t rows, double (*height)(double, double))
{
    patchwriter::HeightGrid grid;
    grid.columns = columns;
    grid.rows = rows;
    for (std::uint32_t j = 0; j < rows; ++j)
        for (std::uint32_t i = 0; i < columns; ++i)
            grid.heights.push_back(height(i, j));
    return grid;
}

double plane(double i, double j)
{
    return 3.0 + 0.25 * i - 0.5 * j;
}

double hills(double i, double j)
{
    return 4.0 * std::sin(i * 0.21) * std::cos(j * 0.17) + 0.02 * i * j + (i > 20 && j < 9 ? 3.0 : 0.0);
}

// Height of the network at lattice point (i, j), from the triangle that
// holds it; NaN when none does.
double networkHeight(const patchwriter::Tin& tin, double i, double j)
{
    for (const auto& t : tin.triangles) {
        const patchwriter::TinVertex& a = tin.vertices[t[0]];
        const patchwriter::TinVertex& b = tin.vertices[t[1]];
        const patchwriter::TinVertex& c = tin.vertices[t[2]];
        const double d = (double(b.row) - c.row) * (double(a.column) - c.column)
            + (double(c.column) - b.column) * (double(a.row) - c.row);
        const double u = ((double(b.row) - c.row) * (i - c.column) + (double(c.column) - b.column) * (j - c.row)) / d;
        const double v = ((double(c.row) - a.row) * (i - c.column) + (double(a.column) - c.column) * (j - c.row)) / d;
        const double w = 1.0 - u - v;
        if (u >= -1e-9 && v >= -1e-9 && w >= -1e-9)
            return u * a.height + v * b.height + w * c.height;
    }
    return NAN;
}

struct Case {
    const char* name;
    std::uint32_t columns, rows;
    double (*height)(double, double);
    double maxError;
};

class SimplifiedGridTin : public testing::TestWithParam<Case> { };

TEST_P(SimplifiedGridTin, StaysWithinTheErrorCoversTheRectangleAndEncodes)
{
    const Case& c = GetParam();
    const patchwriter::HeightGrid grid = gridOf(c.columns, c.rows, c.height);
    const patchwriter::Tin tin = patchwriter::simplifiedGridTin(grid, 7, c.maxError);
    ASSERT_FALSE(tin.triangles.empty());
    EXPECT_EQ(tin.samplesX, c.columns);
    EXPECT_EQ(tin.samplesY, c.rows);
    // Every vertex is a sample at its own height, every sample lies on the
    // network within the error.
    for (const auto& v : tin.vertices) {
        ASSERT_LT(v.column, c.columns);
        ASSERT_LT(v.row, c.rows);
        EXPECT_EQ(v.height, grid.heights[std::size_t(v.row) * c.columns + v.column]);
    }
    const double allowed = c.maxError < 0 ? 1e-9 : c.maxError + 1e-9;
    for (std::uint32_t j = 0; j < c.rows; ++j)
        for (std::uint32_t i = 0; i < c.columns; ++i) {
            const double at = networkHeight(tin, i, j);
            ASSERT_FALSE(std::isnan(at)) << "sample " << i << " " << j << " is not covered";
            EXPECT_LE(std::fabs(at - grid.heights[std::size_t(j) * c.columns + i]), allowed) << i << " " << j;
        }
    // The triangles cover the rectangle exactly once: their areas add up.
    double area = 0;
    for (const auto& t : tin.triangles) {
        const auto& a = tin.vertices[t[0]];
        const auto& b = tin.vertices[t[1]];
        const auto& d = tin.vertices[t[2]];
        area += std::fabs((double(b.column) - a.column) * (double(d.row) - a.row)
                    - (double(d.column) - a.column) * (double(b.row) - a.row))
            / 2;
    }
    EXPECT_DOUBLE_EQ(area, double(c.columns - 1) * (c.rows - 1));
    if (c.maxError < 0) {
        EXPECT_EQ(tin.vertices.size(), std::size_t(c.columns) * c.rows);
    }

    // As a cell: encoded and decoded into the same network.
    patchwriter::EncodedPatch encoded;
    std::string error;
    ASSERT_TRUE(patchwriter::encodeTin(tin, -10, encoded, &error)) << error;
    const auto patch = patchtest::decode(encoded.bytes);
    ASSERT_NE(patch, nullptr);
    patchtest::expectMatchesTin(tin, -10, encoded, *patch);
}

INSTANTIATE_TEST_SUITE_P(Grids, SimplifiedGridTin,
    testing::Values(Case { "fullCell", 65, 65, hills, 0.3 }, Case { "partialCell", 37, 21, hills, 0.3 },
        Case { "narrowStrip", 2, 40, hills, 0.3 }, Case { "everySample", 29, 33, hills, -1.0 },
        Case { "planeCell", 33, 33, plane, 0.01 }),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A plane needs its corners only; hills keep fewer samples the larger the
// error allowed.
TEST(SimplifiedGridTinCounts, FlatPartsNeedFewTriangles)
{
    const patchwriter::Tin flat = patchwriter::simplifiedGridTin(gridOf(129, 129, plane), 8, 0.001);
    EXPECT_EQ(flat.triangles.size(), 2u);
    EXPECT_EQ(flat.vertices.size(), 4u);
    const auto tight = patchwriter::simplifiedGridTin(gridOf(129, 129, hills), 8, 0.05).triangles.size();
    const auto loose = patchwriter::simplifiedGridTin(gridOf(129, 129, hills), 8, 0.5).triangles.size();
    const auto all = patchwriter::simplifiedGridTin(gridOf(129, 129, hills), 8, -1).triangles.size();
    EXPECT_EQ(all, 2u * 128 * 128);
    EXPECT_LT(loose, tight);
    EXPECT_LT(tight, all);
}

} // namespace simplifiedtin
