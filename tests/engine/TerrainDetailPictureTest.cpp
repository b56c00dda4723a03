// The terrain as the demo scene draws it (the demo's relief with its
// thinned-out cells, the option keys' defaults: pixel error 2) against the
// full-detail view of the same relief (every sample of the finest level in
// every cell of the view), from the terrain stage benchmark's view and from
// low over the relief where the peaks stand against the sky. The demo's view
// must stay within half a triangle per pixel while looking the same: a small
// mean difference, no part of the picture changed beyond a few grey levels,
// and the outline of the terrain against the background (the skyline with
// its peaks) in place. Both pictures of each view are saved.
#include "tests/GLTestSupport.h"

#include "engine/gl/GridOptions.h"
#include "config/INIFile.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/Terrain.h"
#include "engine/dataset/TerrainDataset.h"
#include "tests/engine/ReliefSupport.h"
#include "tests/engine/TerrainStageSupport.h"
#include "tests/terrain-support/TempDir.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace detailpicture {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct View {
    const char* name;
    Vector3d eye, target;
};

// The benchmark's view (north-west, 14 km up) and a low view from the south
// over the relief towards its highest massifs.
const View kViews[] = {
    { "bench", { 585000, 5225000, 14000 }, { 600000, 5205000, 1500 } },
    { "low", { 597000, 5191000, 2600 }, { 597000, 5212000, 2300 } },
};

struct Drawn {
    QImage picture;
    double trianglesPerPixel = 0;
};

Drawn draw(const std::string& dataset, const View& view, float pixelError)
{
    Drawn drawn;
    testsupport::GLTestContext gl(kWidth, kHeight);
    EXPECT_TRUE(gl.valid()) << gl.error().toStdString();
    if (!gl.valid())
        return drawn;
    stagetest::RegistrySlots registries;
    stagetest::GlslChoice glsl(true);
    auto engine = stagetest::makeEngine(kWidth, kHeight);
    engine->getRenderOptions().readFromIni(INIFile());
    engine->getRenderOptions().pixelError = pixelError;
    auto* terrain = new Terrain;
    EXPECT_TRUE(terrain->load(dataset));
    engine->addTerrain(terrain);
    relieftest::placeCamera(
        engine->getCamera(), *terrain->dataset()->geoRefFactory(), view.eye, view.target, kWidth, kHeight);
    EXPECT_LE(stagetest::renderUntilStill(gl, *engine, 60), 60) << "the cut did not complete";
    drawn.picture = gl.grab();
    drawn.trianglesPerPixel = double(terrain->getTriangleCount()) / (kWidth * kHeight);
    return drawn;
}

int grey(QRgb c)
{
    return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000;
}

// Row of the topmost terrain pixel of each column (kHeight: none), the
// background being cleared to black.
std::vector<int> outline(const QImage& picture)
{
    std::vector<int> top(kWidth, kHeight);
    for (int x = 0; x < kWidth; ++x)
        for (int y = 0; y < kHeight; ++y)
            if ((picture.pixel(x, y) & 0xFFFFFF) != 0) {
                top[std::size_t(x)] = y;
                break;
            }
    return top;
}

// The full-detail relief: every sample kept in every cell.
const std::string& fullRelief()
{
    struct Made {
        TempDir dir;
        std::string path = dir.file("relief-full");
        Made()
        {
            datasetmaker::UtmGrid grid;
            const auto heights = datasetmaker::makeReliefGrid({}, 10.0, grid);
            datasetmaker::MakerOptions options;
            options.threads = 4;
            options.maxError = -1;
            std::string error;
            if (!datasetmaker::makeDataset(path, *heights, grid, nullptr, options, {}, nullptr, &error)) {
                ADD_FAILURE() << error;
                path.clear();
            }
        }
    };
    static Made made;
    return made.path;
}

struct GridOff {
    bool saved = GridOptions::instance().enabled;
    GridOff() { GridOptions::instance().enabled = false; }
    ~GridOff() { GridOptions::instance().enabled = saved; }
};

struct Comparison {
    double mean = 0, worstBlock = 0;
    int near = 0, worst = 0;
};

// Grey levels: the mean difference, and the largest mean difference of a
// block of 32 x 32 pixels (a ridge, a peak, a valley side); the outline
// against the background: the columns where it lies within 2 pixels, and
// the largest offset.
Comparison compare(const QImage& a, const QImage& b)
{
    Comparison c;
    double sum = 0;
    constexpr int kBlock = 32;
    std::vector<double> blocks((kWidth / kBlock) * (kHeight / kBlock), 0.0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int d = grey(a.pixel(x, y)) - grey(b.pixel(x, y));
            sum += std::abs(d);
            blocks[std::size_t((y / kBlock) * (kWidth / kBlock) + x / kBlock)] += d;
        }
    c.mean = sum / (kWidth * kHeight);
    for (double block : blocks)
        c.worstBlock = std::max(c.worstBlock, std::fabs(block) / (kBlock * kBlock));
    const std::vector<int> outlineA = outline(a), outlineB = outline(b);
    for (int x = 0; x < kWidth; ++x) {
        const int d = std::abs(outlineA[std::size_t(x)] - outlineB[std::size_t(x)]);
        c.near += d <= 2;
        c.worst = std::max(c.worst, d);
    }
    return c;
}

class TerrainDetailPicture : public testing::TestWithParam<View> { };

TEST_P(TerrainDetailPicture, DemoSettingsDrawHalfATrianglePerPixelAndLookLikeFullDetail)
{
    const View& view = GetParam();
    const std::string& demo = relieftest::sharedRelief();
    ASSERT_FALSE(demo.empty());
    const std::string& full = fullRelief();
    ASSERT_FALSE(full.empty());
    // The grid lines would be drawn alike in all; without them the
    // comparison sees the terrain alone.
    GridOff gridOff;

    const Drawn shown = draw(demo, view, 2.0f);
    // The same cut from every sample of each cell: what thinning the cells
    // out changes.
    const Drawn sameCut = draw(full, view, 2.0f);
    // Pixel error 0.05: a sample spacing of the finest level covers well
    // under a pixel everywhere in view, so every cell is of the finest level
    // with all its samples, and so is every texture.
    const Drawn reference = draw(full, view, 0.05f);
    ASSERT_FALSE(shown.picture.isNull());
    ASSERT_FALSE(sameCut.picture.isNull());
    ASSERT_FALSE(reference.picture.isNull());
    const std::string name = std::string("TerrainDetailPicture_") + view.name;
    testsupport::savePicture(shown.picture, QString::fromStdString(name + "_demo"));
    testsupport::savePicture(sameCut.picture, QString::fromStdString(name + "_allSamples"));
    testsupport::savePicture(reference.picture, QString::fromStdString(name + "_full"));

    EXPECT_LE(shown.trianglesPerPixel, 0.5);
    EXPECT_LT(shown.trianglesPerPixel, sameCut.trianglesPerPixel);
    // The reference really is finer.
    EXPECT_GT(reference.trianglesPerPixel, 4 * shown.trianglesPerPixel);

    const Comparison thinned = compare(shown.picture, sameCut.picture);
    const Comparison detail = compare(shown.picture, reference.picture);
    std::printf("%s: %.3f triangles per pixel (all samples %.3f, full detail %.3f); against all samples: mean grey "
                "difference %.2f, worst block %.2f, outline within 2 px in %d of %d columns, at most %d off; "
                "against full detail: %.2f, %.2f, %d, %d\n",
        view.name, shown.trianglesPerPixel, sameCut.trianglesPerPixel, reference.trianglesPerPixel, thinned.mean,
        thinned.worstBlock, thinned.near, kWidth, thinned.worst, detail.mean, detail.worstBlock, detail.near,
        detail.worst);
    // Thinning the cells out changes next to nothing.
    EXPECT_LE(thinned.mean, 1.5) << view.name;
    EXPECT_LE(thinned.worstBlock, 4.0) << view.name;
    EXPECT_GE(thinned.near, kWidth * 99 / 100) << view.name;
    EXPECT_LE(thinned.worst, 3) << view.name;
    // Against full detail the texture is that of coarser cells (coloured
    // from their own, coarser slopes, so a steep flank shows a little less
    // rock), but the picture stays the same: a few grey levels on average
    // and in any part of it, and the outline with its peaks in place.
    EXPECT_LE(detail.mean, 4.0) << view.name;
    EXPECT_LE(detail.worstBlock, 16.0) << view.name;
    EXPECT_GE(detail.near, kWidth * 97 / 100) << view.name;
    EXPECT_LE(detail.worst, 6) << view.name;
}

INSTANTIATE_TEST_SUITE_P(Views, TerrainDetailPicture, testing::ValuesIn(kViews),
    [](const testing::TestParamInfo<View>& info) { return std::string(info.param.name); });

} // namespace detailpicture
