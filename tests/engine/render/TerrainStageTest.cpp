// The terrain render stage in the terrain engine, on the relief the dataset
// maker generates: drawn from a fixed camera with the fixed-function and the
// GLSL surface (terrain where the relief lies, sky above its far edge,
// brighter snow on the peaks than in the valleys), a dataset of geometry
// alone drawn in a plain colour, and the stage's set-up and failures.
#include "tests/GLTestSupport.h"

#include "engine/render/ActiveQuadtreeVisitor.h"
#include "engine/gl/Engine.h"
#include "engine/render/GLSLTerrainSurface.h"
#include "engine/lod/LODVisitor.h"
#include "engine/render/PlainTerrainSurface.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/SingleTexturedTerrainSurface.h"
#include "engine/render/StereoRenderStageList.h"
#include "engine/render/Terrain.h"
#include "engine/dataset/LinkedTerrainDataset.h"
#include "engine/dataset/SparseLinkTree.h"
#include "engine/dataset/TerrainDataset.h"
#include "engine/lod/TerrainQuadtreeNode.h"
#include "engine/render/TerrainEngine.h"
#include "engine/render/TextureBlendSettings.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "foundation/Log.h"
#include "engine/gl/TextureMap.h"
#include "tests/config/IniScope.h"
#include "tests/engine/ChannelDatasetSupport.h"
#include "tests/engine/EngineTestStages.h"
#include "tests/engine/LinkTestSupport.h"
#include "tests/engine/ReliefSupport.h"
#include "tests/engine/TerrainStageSupport.h"
#include "tests/foundation/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace stagetest;

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;

// The relief is made once for the whole suite.
struct ReliefData {
    static const std::string& path()
    {
        std::string error;
        const std::string& made = relieftest::sharedRelief(&error);
        EXPECT_EQ(error, "");
        return made;
    }
};

using stagetest::renderUntilStill;

// Median brightness (r + g + b) of the pixels around a window position
// (bottom-left origin) in a picture (top row first): a grid line that
// crosses the spot does not decide what colour the ground has.
double brightnessAround(const QImage& picture, double x, double y, int radius = 2)
{
    std::vector<int> values;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = int(x) + dx;
            const int py = picture.height() - 1 - int(y) + dy;
            if (px < 0 || py < 0 || px >= picture.width() || py >= picture.height())
                continue;
            const QColor c = picture.pixelColor(px, py);
            values.push_back(c.red() + c.green() + c.blue());
        }
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The eye distance along the view axis that the depth buffer holds at a
// window point, and that of the point itself (its depth in -1..1): nearly
// equal when nothing nearer hides the point.
double bufferDistance(const Camera& camera, const Vector3d& window)
{
    float depth = 0.0f;
    glReadPixels(int(window.x), int(window.y), 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    const double n = camera.getNear(), f = camera.getFar();
    return 2.0 * n * f / (f + n - (2.0 * depth - 1.0) * (f - n));
}

double pointDistance(const Camera& camera, const Vector3d& window)
{
    const double n = camera.getNear(), f = camera.getFar();
    return 2.0 * n * f / (f + n - window.z * (f - n));
}

bool isSky(const QColor& c)
{
    return c.red() + c.green() + c.blue() == 0;
}

struct SurfaceCase {
    const char* name;
    bool glsl;
};

class TerrainStageRelief : public testing::TestWithParam<SurfaceCase> { };

// From the north-west, 14 km up, looking over the relief towards the
// south-east with the light: the relief fills the lower part of the view,
// the sky (the clear colour) lies above it; the highest peak is snow-white,
// the main valley green and darker.
TEST_P(TerrainStageRelief, DrawsTheGeneratedReliefFromAFixedCamera)
{
    const std::string& path = ReliefData::path();
    testsupport::GLTestContext gl(kWidth, kHeight);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    configtest::IniScope ini;
    RegistrySlots registries;
    GlslChoice glsl(GetParam().glsl);
    auto engine = makeEngine(kWidth, kHeight);

    auto* terrain = new Terrain;
    ASSERT_TRUE(terrain->load(path));
    engine->addTerrain(terrain);
    ASSERT_TRUE(terrain->isReady());
    TerrainSurface* surface = terrain->activeSurface();
    ASSERT_EQ(surface, terrain->getSurface("tmap"));
    EXPECT_EQ(dynamic_cast<GLSLDefaultTerrainSurface*>(surface) != nullptr, GetParam().glsl);
    EXPECT_EQ(dynamic_cast<SingleTexturedTerrainSurface*>(surface) != nullptr, !GetParam().glsl);

    const GeoRefFactory& factory = *terrain->dataset()->geoRefFactory();
    Camera& camera = engine->getCamera();
    relieftest::placeCamera(camera, factory, { 585000, 5225000, 14000 }, { 600000, 5205000, 1500 }, kWidth, kHeight);

    const int frames = renderUntilStill(gl, *engine, 40);
    EXPECT_LE(frames, 40) << "the stage never stopped asking for frames";
    EXPECT_FALSE(terrain->needsRedraw());
    EXPECT_GT(terrain->getTriangleCount(), 1000u);
    EXPECT_EQ(engine->getTriangleCount(), terrain->getTriangleCount());
    RenderStage::Progress progress;
    ASSERT_TRUE(terrain->getProgress(progress));
    EXPECT_GT(progress.total, 4.0f);
    EXPECT_EQ(progress.done, progress.total);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    const QImage picture = gl.grab();
    testsupport::savePicture(picture, QString("TerrainStage_relief_") + GetParam().name);

    // Sky: the whole top row. Terrain: wherever a point of the relief
    // falls in the picture (a grid of 25 points across it).
    for (int x = 0; x < kWidth; ++x)
        EXPECT_TRUE(isSky(picture.pixelColor(x, 0))) << "top row, x " << x;
    int inView = 0;
    for (double u = 0.1; u < 1.0; u += 0.2)
        for (double v = 0.1; v < 1.0; v += 0.2) {
            const double x = 590000 + u * 20000, y = 5215000 - v * 20000;
            const Vector3d w
                = camera.projectToWindow(relieftest::renderPoint(factory, x, y, relieftest::reliefHeight(x, y)));
            if (w.x < 0 || w.y < 0 || w.x >= kWidth || w.y >= kHeight)
                continue;
            ++inView;
            EXPECT_FALSE(isSky(picture.pixelColor(int(w.x), kHeight - 1 - int(w.y)))) << u << ", " << v;
        }
    EXPECT_GE(inView, 20);

    // The highest peak (28 % east, 30 % south) and the main valley (50 %
    // east, 55 % south).
    const double peakX = 590000 + 0.28 * 20000, peakY = 5215000 - 0.30 * 20000;
    const double valleyX = 600000, valleyY = 5215000 - 0.55 * 20000;
    const Vector3d peak = camera.projectToWindow(
        relieftest::renderPoint(factory, peakX, peakY, relieftest::reliefHeight(peakX, peakY)));
    const Vector3d valley = camera.projectToWindow(
        relieftest::renderPoint(factory, valleyX, valleyY, relieftest::reliefHeight(valleyX, valleyY)));
    gl.bind();
    EXPECT_NEAR(bufferDistance(camera, peak), pointDistance(camera, peak), 100.0) << "the peak is hidden";
    EXPECT_NEAR(bufferDistance(camera, valley), pointDistance(camera, valley), 100.0) << "the valley is hidden";
    const double peakBrightness = brightnessAround(picture, peak.x, peak.y);
    const double valleyBrightness = brightnessAround(picture, valley.x, valley.y);
    EXPECT_GT(peakBrightness, 600.0) << "peak at " << peak.x << ", " << peak.y;
    EXPECT_GT(peakBrightness, valleyBrightness + 150.0)
        << "peak " << peakBrightness << ", valley " << valleyBrightness << " at " << valley.x << ", " << valley.y;
    const QColor valleyColour = picture.pixelColor(int(valley.x), kHeight - 1 - int(valley.y));
    EXPECT_GT(valleyColour.green(), valleyColour.blue()) << "the valley is not green";
}

INSTANTIATE_TEST_SUITE_P(Surfaces, TerrainStageRelief,
    testing::Values(SurfaceCase { "fixedFunction", false }, SurfaceCase { "glsl", true }),
    [](const testing::TestParamInfo<SurfaceCase>& info) { return std::string(info.param.name); });

// The relief with its texture channel hidden: a dataset of geometry alone.
class GeometryOnly : public TerrainDataset {
public:
    bool hasChannel(const std::string& name) const override
    {
        return name != "texturemap" && TerrainDataset::hasChannel(name);
    }
    int channelIndex(const std::string& name) const override
    {
        return name == "texturemap" ? -1 : TerrainDataset::channelIndex(name);
    }
};

// A dataset of geometry alone has no texture to show: the stage becomes
// ready with the plain surface and draws the cells in its colour.
TEST(TerrainStage, DatasetWithoutTextureChannelIsDrawnPlain)
{
    const std::string& path = ReliefData::path();
    testsupport::GLTestContext gl(kWidth, kHeight);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    configtest::IniScope ini;
    RegistrySlots registries;
    auto engine = makeEngine(kWidth, kHeight);
    auto* dataset = new GeometryOnly;
    ASSERT_TRUE(dataset->open(path));
    auto* terrain = new Terrain;
    ASSERT_TRUE(terrain->setDataset(dataset));
    engine->addTerrain(terrain);
    ASSERT_TRUE(terrain->isReady());
    auto* plain = dynamic_cast<PlainTerrainSurface*>(terrain->activeSurface());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(terrain->getSurface("tmap"), nullptr);

    const GeoRefFactory& factory = *dataset->geoRefFactory();
    Camera& camera = engine->getCamera();
    relieftest::placeCamera(camera, factory, { 585000, 5225000, 14000 }, { 600000, 5205000, 1500 }, kWidth, kHeight);
    EXPECT_LE(renderUntilStill(gl, *engine, 40), 40);
    EXPECT_GT(terrain->getTriangleCount(), 1000u);
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "TerrainStage_plainSurface");
    const QColor middle = picture.pixelColor(kWidth / 2, kHeight / 2);
    EXPECT_NEAR(middle.redF(), plain->colour()[0], 0.02);
    EXPECT_NEAR(middle.greenF(), plain->colour()[1], 0.02);
    EXPECT_NEAR(middle.blueF(), plain->colour()[2], 0.02);
    EXPECT_TRUE(isSky(picture.pixelColor(0, 0)));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The stage's own passes and queries on the relief: only pass 0 draws, and
// the first render after an update clears the refinement's per-frame lists
// whatever its pass; the depth range and the bounds come from the
// refinement and the root box; surfaces rebind the cells' channels only
// when their channels differ or they were marked changed.
TEST(TerrainStage, PassesQueriesAndSurfaceSwitching)
{
    const std::string& path = ReliefData::path();
    testsupport::GLTestContext gl(kWidth, kHeight);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    testsupport::LogLevelGuard levels(10);
    RegistrySlots registries;
    GlslChoice glsl(false);
    Terrain terrain;
    ASSERT_TRUE(terrain.load(path));
    const GeoRefFactory& factory = *terrain.dataset()->geoRefFactory();
    Camera camera;
    relieftest::placeCamera(camera, factory, { 585000, 5225000, 14000 }, { 600000, 5205000, 1500 }, kWidth, kHeight);
    camera.setNearFar(1000, 60000);
    RenderOptions options;
    options.flags = RenderOptions::kDefaultFlags | RenderOptions::IMPOSTORS;

    terrain.onUpdate(camera, options);
    EXPECT_FALSE(terrain.lodVisitor()->requestedNodes.empty());
    for (int pass : { 1, 2 }) {
        terrain.onRender(camera, pass);
        EXPECT_EQ(terrain.getTriangleCount(), 0u) << "pass " << pass;
        EXPECT_TRUE(terrain.lodVisitor()->requestedNodes.empty()) << "pass " << pass;
    }
    terrain.onRender(camera, 0);
    EXPECT_GT(terrain.getTriangleCount(), 1000u);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    float nearDistance = 0, farDistance = 0;
    ASSERT_TRUE(terrain.getDepthRange(nearDistance, farDistance));
    EXPECT_GT(nearDistance, 5000.0f);
    EXPECT_LT(nearDistance, farDistance);
    EXPECT_LT(farDistance, 60000.0f);

    Vector3d lo, hi;
    terrain.getBounds(lo, hi);
    const Vector3d middle = relieftest::renderPoint(factory, 600000, 5205000, 2000);
    for (double Vector3d::*axis : { &Vector3d::x, &Vector3d::y, &Vector3d::z }) {
        EXPECT_LT(lo.*axis, middle.*axis);
        EXPECT_GT(hi.*axis, middle.*axis);
    }
    const double radius = terrain.getDatum().a, headerRadius = terrain.dataset()->mainChannelHeader().a;
    EXPECT_EQ(radius, headerRadius);

    // Surfaces: the channels of the cells follow the active surface.
    auto switchTo = [&](const std::string& name) {
        testing::internal::CaptureStderr();
        const bool result = terrain.activateSurface(name);
        return std::make_pair(result, testing::internal::GetCapturedStderr());
    };
    EXPECT_FALSE(switchTo("none").first);
    auto* lacking = terrain.addSurface("lacking", std::make_unique<SingleTexturedTerrainSurface>("texturemap7"));
    ASSERT_NE(lacking, nullptr);
    EXPECT_EQ(terrain.addSurface("lacking", std::make_unique<SingleTexturedTerrainSurface>("texturemap")), nullptr);
    terrain.addSurface("same", std::make_unique<SingleTexturedTerrainSurface>("texturemap7"));
    auto [switched, log] = switchTo("lacking");
    EXPECT_TRUE(switched);
    EXPECT_NE(log.find("Channel texturemap7 not found!"), std::string::npos) << log;
    std::tie(switched, log) = switchTo("same"); // the same channels: no rebinding
    EXPECT_TRUE(switched);
    EXPECT_EQ(log, "");
    testing::internal::CaptureStderr();
    terrain.refreshSurface(); // marked changed: rebound
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Channel texturemap7 not found!"), std::string::npos) << log;
    EXPECT_FALSE(terrain.activeSurface()->isChanged());
    std::tie(switched, log) = switchTo("tmap");
    EXPECT_TRUE(switched);
    EXPECT_EQ(terrain.activeSurface(), terrain.getSurface("tmap"));

    // The watcher needs the default GLSL surface.
    testing::internal::CaptureStderr();
    terrain.setBoxMapWatcher(nullptr);
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("BoxMapWatcher not supported."), std::string::npos) << log;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A texture that records the unit it was bound on.
class UnitRecordingTexture : public TextureMap {
public:
    UnitRecordingTexture()
        : TextureMap(0)
    {
    }
    bool upload() override { return true; }
    unsigned bind() override
    {
        GLint unit = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
        units.push_back(int(unit) - int(GL_TEXTURE0));
        return 1;
    }
    unsigned getWidth() override { return 1; }
    unsigned getHeight() override { return 1; }
    unsigned getFormat() override { return GL_RGB; }
    int getInternalFormat() override { return GL_RGB; }
    std::size_t byteSize() const override { return 0; }

    std::vector<int> units;
};

struct BindingVisitor : ActiveQuadtreeVisitor {
    using ActiveQuadtreeVisitor::bindTextureUnits;
};

// The drawing pass binds a cell's textures as the surfaces do: entry i of
// the cell's list (one per surface channel the dataset has) to unit i; an
// entry without a piece yet keeps its unit empty instead of moving the
// later ones down. Unit 0 is selected afterwards.
TEST(TerrainStage, CellTexturesGoToTheUnitsOfTheirSurfaceChannels)
{
    testsupport::GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    UnitRecordingTexture first, third;
    BindingVisitor visitor;
    visitor.bindTextureUnits({ &first, nullptr, &third });
    EXPECT_EQ(first.units, std::vector<int> { 0 });
    EXPECT_EQ(third.units, std::vector<int> { 2 });
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GLint(GL_TEXTURE0));
}

// Loading: a path that does not open leaves the stage unready, and a
// dataset without geometry channel is refused and deleted; a stage that is
// not ready refines and draws nothing and never asks for a frame.
TEST(TerrainStage, DatasetsThatCannotBeDrawnAreRefused)
{
    testsupport::GLTestContext gl(32, 32);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    testsupport::LogLevelGuard levels(10);
    TempDir dir;
    Terrain terrain;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(terrain.load(dir.file("missing")));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(terrain.isReady());
    EXPECT_EQ(terrain.dataset(), nullptr);

    // A dataset whose channels hold no "geometry" channel.
    const std::string path = channeldataset::writeTerrain(dir, "flat", { { "geometry" }, { "texturemap" } });
    auto dataset = std::make_unique<TerrainDataset>();
    ASSERT_TRUE(dataset->open(path));
    struct NoGeometry : TerrainDataset {
        bool hidden = false;
        bool hasChannel(const std::string& name) const override
        {
            return !(hidden && name == "geometry") && TerrainDataset::hasChannel(name);
        }
    };
    auto* without = new NoGeometry;
    ASSERT_TRUE(without->open(path));
    without->hidden = true;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(terrain.setDataset(without));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Dataset had no geometry channel!"), std::string::npos) << log;
    EXPECT_EQ(terrain.dataset(), nullptr);
    EXPECT_FALSE(terrain.isReady());

    Camera camera;
    RenderOptions options;
    terrain.onUpdate(camera, options);
    terrain.onRender(camera, 0);
    EXPECT_FALSE(terrain.needsRedraw());
    EXPECT_EQ(terrain.getTriangleCount(), 0u);
    float nearDistance = 0, farDistance = 0;
    EXPECT_FALSE(terrain.getDepthRange(nearDistance, farDistance));
    const double noRadius = terrain.getDatum().a; // a packed field: copied, not bound
    EXPECT_EQ(noRadius, 0.0);

    // The same channels without the filter are accepted.
    EXPECT_TRUE(terrain.setDataset(dataset.release()));
    EXPECT_TRUE(terrain.isReady());
    EXPECT_TRUE(terrain.needsRedraw()); // nothing refined yet
}

} // namespace

namespace {

// An impostor that counts how often it is drawn, in the order of a shared
// log.
struct CountingImpostor : TerrainQuadtreeNode::Impostor {
    CountingImpostor(std::vector<int>& log, int id)
        : log(log)
        , id(id)
    {
    }
    bool validFor(const Camera&) const override { return true; }
    void run(const Camera&) override { log.push_back(id); }
    std::vector<int>& log;
    int id;
};

} // namespace

// The impostors the refinement queued are drawn at the next render of pass
// 0, oldest first, and the queue is empty afterwards.
TEST(TerrainStage, QueuedImpostorsAreDrawnAtTheNextRender)
{
    const std::string& path = ReliefData::path();
    testsupport::GLTestContext gl(kWidth, kHeight);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    RegistrySlots registries;
    GlslChoice glsl(false);
    Terrain terrain;
    ASSERT_TRUE(terrain.load(path));
    Camera camera;
    relieftest::placeCamera(camera, *terrain.dataset()->geoRefFactory(), { 585000, 5225000, 14000 },
        { 600000, 5205000, 1500 }, kWidth, kHeight);
    RenderOptions options;
    terrain.onUpdate(camera, options);

    std::vector<int> log;
    CountingImpostor first(log, 1), second(log, 2);
    LODVisitor::impostorQueue() = { &first, &second };
    terrain.onRender(camera, 1);
    EXPECT_TRUE(log.empty()) << "only pass 0 draws";
    terrain.onRender(camera, 0);
    EXPECT_EQ(log, (std::vector<int> { 1, 2 }));
    EXPECT_TRUE(LODVisitor::impostorQueue().empty());
    terrain.onRender(camera, 0);
    EXPECT_EQ(log.size(), 2u);
}

// Link files on a ready stage: a plain dataset is wrapped in a linked one
// (and still draws), further files join its links, and a file that does not
// read leaves the dataset as it was. A stage opens a dataset as a linked
// one only where the link files ask for it.
TEST(TerrainStage, LinkFilesWrapTheDatasetOfAReadyStage)
{
    testsupport::GLTestContext gl(kWidth, kHeight);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    configtest::IniScope ini;
    linktest::LinkRegistryScope registry;
    RegistrySlots registries;
    GlslChoice glsl(false);
    TempDir dir;
    const std::string overview = linktest::writeTerrain(dir, "overview", 256, 17, 1000.0f);
    linktest::writeTerrain(dir, "local", 1024, 9, 2000.0f);
    auto quarter = linktest::destination("local", 2, 2, 2, 4, 4, 3);
    quarter.extentX = quarter.extentY = 2;
    storewriter::LinkFileContent links;
    links.sourceDataset = "overview";
    links.trunkLevels = 3;
    links.destinations = { quarter };
    const std::string linkFile = linktest::writeLinks(dir, "quarter.tlk", links);
    links.destinations = { linktest::destination("local", 0, 0, 2, 7, 7, 3) };
    const std::string cornerFile = linktest::writeLinks(dir, "corner.tlk", links);

    Terrain terrain;
    EXPECT_FALSE(terrain.wrapDataset(linkFile, false, "")) << "no dataset yet";
    ASSERT_TRUE(terrain.load(overview));
    TerrainDatasetInterface* plain = terrain.dataset();
    EXPECT_EQ(dynamic_cast<LinkedTerrainDataset*>(plain), nullptr);

    EXPECT_FALSE(terrain.wrapDataset(dir.file("none.tlk"), false, ""));
    EXPECT_EQ(terrain.dataset(), plain) << "a link file that does not read changes nothing";
    EXPECT_TRUE(terrain.isReady());

    ASSERT_TRUE(terrain.wrapDataset(linkFile, false, ""));
    auto* linked = dynamic_cast<LinkedTerrainDataset*>(terrain.dataset());
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->defaultDataset(), plain);
    EXPECT_TRUE(linked->linkTree()->hasLink(2, 2, 2));
    ASSERT_TRUE(terrain.wrapDataset(cornerFile, false, ""));
    EXPECT_EQ(terrain.dataset(), linked);
    EXPECT_TRUE(linked->linkTree()->hasLink(0, 0, 2));

    // The wrapped stage refines and draws through the links.
    Camera camera;
    camera.setViewport(kWidth, kHeight, 0, 0, 1.0);
    Vector3d lo, hi;
    terrain.getBounds(lo, hi);
    const Vector3d centre = (lo + hi) * 0.5;
    const Vector3d up = centre.normalized();
    camera.setLookAt(centre + up * 400000.0, centre, Vector3d(0, 0, 1));
    camera.setNearFar(1000, 1000000);
    RenderOptions options;
    for (int frame = 0; frame < 20; ++frame) {
        terrain.onUpdate(camera, options);
        terrain.onRender(camera, 0);
    }
    EXPECT_GT(terrain.getTriangleCount(), 0u);

    // With the compatibility switch, load opens the dataset with the link
    // file beside it.
    INIFile::instance().setString("LINKFILE_COMPAT_HACK", "1");
    linktest::writeLinks(dir, "overview.tlk", links);
    Terrain compatible;
    ASSERT_TRUE(compatible.load(overview));
    EXPECT_NE(dynamic_cast<LinkedTerrainDataset*>(compatible.dataset()), nullptr);
    INIFile::instance().erase("LINKFILE_COMPAT_HACK");
}
