// A scripted fly-in over the demo's relief: from above its southern part at
// 9 km down to 4 km, 8 km further north, looking north over the massifs, in
// steps, each
// drawn once the cut has settled. At every step the cells of the cut meet
// without cracks (no background shows below the terrain's outline), and
// what a refinement changes stays small: the picture drawn with the demo's
// pixel error and the one drawn with half of it (each cell one level finer
// where the criterion asks for it) differ by a few grey levels only, so
// that cells refining or coarsening as the camera moves do not pop. Every
// step's picture is saved (TerrainFlyIn_NN.png).
#include "tests/GLTestSupport.h"

#include "engine/gl/GridOptions.h"
#include "config/INIFile.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/Terrain.h"
#include "engine/dataset/TerrainDataset.h"
#include "tests/engine/ReliefSupport.h"
#include "tests/engine/TerrainStageSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdio>
#include <string>

namespace flyin {

constexpr int kWidth = 480;
constexpr int kHeight = 320;
constexpr int kSteps = 8;

int grey(QRgb c)
{
    return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000;
}

// Background pixels below the first terrain pixel of their column: holes
// between cells.
int holes(const QImage& picture)
{
    int count = 0;
    for (int x = 0; x < picture.width(); ++x) {
        bool terrain = false;
        for (int y = 0; y < picture.height(); ++y) {
            const bool background = (picture.pixel(x, y) & 0xFFFFFF) == 0;
            if (!background)
                terrain = true;
            else if (terrain)
                ++count;
        }
    }
    return count;
}

double meanGreyDifference(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(grey(a.pixel(x, y)) - grey(b.pixel(x, y)));
    return sum / (a.width() * a.height());
}

TEST(TerrainFlyIn, CellsRefineWithoutCracksOrPopping)
{
    const std::string& path = relieftest::sharedRelief();
    ASSERT_FALSE(path.empty());
    testsupport::GLTestContext gl(kWidth, kHeight);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    stagetest::RegistrySlots registries;
    stagetest::GlslChoice glsl(true);
    // The coordinate grid's lines let the background through where they are
    // strongest; without them a background pixel below the outline is a crack.
    struct GridOff {
        bool saved = GridOptions::instance().enabled;
        GridOff() { GridOptions::instance().enabled = false; }
        ~GridOff() { GridOptions::instance().enabled = saved; }
    } gridOff;
    auto engine = stagetest::makeEngine(kWidth, kHeight);
    engine->getRenderOptions().readFromIni(INIFile());
    const float pixelError = engine->getRenderOptions().pixelError;
    auto* terrain = new Terrain;
    ASSERT_TRUE(terrain->load(path));
    engine->addTerrain(terrain);
    const GeoRefFactory& factory = *terrain->dataset()->geoRefFactory();

    auto drawAt = [&](const Vector3d& eye, const Vector3d& target, float error) {
        engine->getRenderOptions().pixelError = error;
        relieftest::placeCamera(engine->getCamera(), factory, eye, target, kWidth, kHeight);
        EXPECT_LE(stagetest::renderUntilStill(gl, *engine, 60), 60) << "the cut did not settle";
        return gl.grab();
    };

    for (int step = 0; step < kSteps; ++step) {
        const double t = double(step) / (kSteps - 1);
        const Vector3d eye(600000, 5196000 + t * 8000, 9000 - t * 5000);
        const Vector3d target(600000, 5214500, 1600);
        const QImage shown = drawAt(eye, target, pixelError);
        char name[32];
        std::snprintf(name, sizeof name, "TerrainFlyIn_%02d", step);
        testsupport::savePicture(shown, name);
        EXPECT_EQ(holes(shown), 0) << "step " << step;
        const QImage finer = drawAt(eye, target, pixelError / 2);
        EXPECT_LE(meanGreyDifference(shown, finer), 3.0) << "step " << step;
        EXPECT_EQ(holes(finer), 0) << "step " << step << " (finer)";
    }
}

} // namespace flyin
