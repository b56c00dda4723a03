// Loading datasets into the engine widget: the link files registered for a
// local dataset's file name, and the bounded retries of the network branch.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/dataset/LinkFile.h"
#include "engine/dataset/LinkedTerrainDataset.h"
#include "engine/dataset/TerrainDataset.h"
#include "engine/geo/PixelGeoTransform.h"
#include "engine/gl/MaskTexture.h"
#include "engine/heights/TerrainException.h"
#include "engine/render/BoxMapWatcher.h"
#include "engine/render/SingleTexturedTerrainSurface.h"
#include "engine/render/StereoRenderStageList.h"
#include "engine/render/Terrain.h"
#include "engine/render/TextureBlendSettings.h"
#include "foundation/FileUpdateJob.h"
#include "foundation/FileUpdateJobRegistryQt.h"
#include "foundation/Log.h"
#include "terrain/widget/NetworkDatasetLoader.h"
#include "tests/config/IniScope.h"
#include "tests/engine/LinkTestSupport.h"
#include "tests/terrain/NavigationTestSupport.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"
#include "engine/render/TerrainEngine.h"
#include "terrain/widget/ViewDatasets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>

namespace {

using namespace linktest;

// Fails with the scripted errors, one per attempt, then opens the dataset.
class ScriptedSource : public NetworkDatasetSource {
public:
    // Entry n runs on attempt n, counted from 0. It is meant to throw; an attempt beyond the end
    // of the list opens normally.
    std::vector<std::function<void()>> failures;
    // Left empty, the source hands out a dataset that was never opened, which is enough for cases
    // that look only at the returned pointer and the counts.
    std::string datasetPath;
    int opened = 0;
    int closed = 0;

    std::unique_ptr<TerrainDatasetInterface> openTerrainDataset() override
    {
        // The count goes up before the scripted failure can throw, so opened includes the attempts
        // that fail.
        const int attempt = opened++;
        if (attempt < int(failures.size()))
            failures[attempt]();
        auto dataset = std::make_unique<TerrainDataset>();
        if (!datasetPath.empty()) {
            EXPECT_TRUE(dataset->open(datasetPath));
        }
        return dataset;
    }
    // Counting the calls lets the tests check that a failed attempt is closed again before the
    // next one or before the error leaves the loader.
    void closeDatasets() override { ++closed; }
    // The scene's overview, when it has one.
    std::string overviewPath;
    std::unique_ptr<TerrainDatasetInterface> takeOverviewTerrainDataset() override
    {
        // A null pointer stands for a scene without an overview; only the masking test sets the
        // path.
        if (overviewPath.empty())
            return nullptr;
        auto dataset = std::make_unique<TerrainDataset>();
        EXPECT_TRUE(dataset->open(overviewPath));
        return dataset;
    }
};

void lostAtNewStep()
{
    // The code 5 is the same in both helpers. The last argument alone differs, and it decides in
    // the loader: 1 permits another attempt, 0 ends the retries.
    throw voskletNet::ConnectionError("connection reset", 5, 1);
}
void lostAtSameStep()
{
    throw voskletNet::ConnectionError("connection reset", 5, 0);
}

TEST(NetworkDatasetLoader, RetriesOnlyAtNewStepsAndAtMostFiveTimes)
{
    struct Case {
        // The failures are copied into a fresh source for each case, so no attempt count carries
        // over from one case to the next.
        std::vector<std::function<void()>> failures;
        bool opens;
        // Includes the first attempt, so one failure followed by success makes 2.
        int attempts;
    };
    // The limit is on attempts, not on failures: four failures still leave the fifth attempt to
    // succeed, while with fifty the fifth failure is the last and the error goes out.
    const Case cases[] = {
        { {}, true, 1 },
        { { lostAtNewStep }, true, 2 },
        { { lostAtNewStep, lostAtNewStep, lostAtNewStep, lostAtNewStep }, true, 5 },
        { { lostAtSameStep }, false, 1 },
        { { lostAtNewStep, lostAtSameStep }, false, 2 },
        // A server failing at a new step every time is not retried for ever.
        { std::vector<std::function<void()>>(50, lostAtNewStep), false, 5 },
    };
    for (const Case& c : cases) {
        ScriptedSource source;
        source.failures = c.failures;
        int attempts = 0;
        if (c.opens) {
            EXPECT_NE(NetworkDatasetLoader::open(source, &attempts), nullptr);
        } else {
            try {
                NetworkDatasetLoader::open(source, &attempts);
                // Reached only when open returns although the case expects an error; without it a
                // missing exception would go unnoticed.
                ADD_FAILURE() << "no error after " << attempts;
            } catch (const voskletNet::ConnectionError& e) {
                // The scripted code 5 does not come out: once the loader gives up, it reports 13
                // with its own text instead.
                EXPECT_EQ(e.code(), 13);
                EXPECT_STREQ(e.what(), "Unstable Connection, unable to load the terrain dataset");
            }
        }
        EXPECT_EQ(attempts, c.attempts) << c.failures.size() << " failures";
        // Each failed attempt is closed and a successful one stays open. Four failures and a
        // success give 5 attempts and 4 closes; a case that never opens closes as often as it
        // tries.
        EXPECT_EQ(source.closed, c.attempts - (c.opens ? 1 : 0));
    }
    // A server that answered wrongly (a damaged answer, one beyond the
    // inflate limit) was reached: its own error passes at once, it is no
    // unstable connection.
    for (const int code : { 7, 8, 10, 12, 256 }) {
        ScriptedSource wrong;
        // The last argument is 0 as in lostAtSameStep, so the code makes the difference here: 5 is
        // turned into 13, while these codes come out unchanged.
        wrong.failures = { [code] { throw voskletNet::ConnectionError("answer refused", code, 0); } };
        try {
            // The attempt counter is optional; the source's own counts serve instead.
            NetworkDatasetLoader::open(wrong);
            ADD_FAILURE() << code;
        } catch (const voskletNet::ConnectionError& e) {
            EXPECT_EQ(e.code(), code);
        }
        EXPECT_EQ(wrong.opened, 1) << code;
        EXPECT_EQ(wrong.closed, 1) << code;
    }
    // Other errors close and pass through at once.
    ScriptedSource broken;
    broken.failures = { [] { throw std::runtime_error("error opening terrain dataset"); } };
    EXPECT_THROW(NetworkDatasetLoader::open(broken), std::runtime_error);
    EXPECT_EQ(broken.opened, 1);
    EXPECT_EQ(broken.closed, 1);
}

// Gives each test a widget, two small terrains in a temporary directory and a link file that has
// "overview" as source and "local" as destination. The link file is only written here; a test that
// wants it applied has to register it.
class EngineWidgetDataset : public testing::Test {
protected:
    EngineWidgetDataset()
    {
        // Qt needs its application object before the first widget is constructed.
        testsupport::qtApplication();
        // The link file registry is shared by the whole process. It is emptied before and after
        // each test, so that registrations of one test do not turn another's plain dataset into a
        // linked one.
        clearLinkFileRegistry();
        widget = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        overview = writeTerrain(dir, "overview", 256, 17, 1000.0f);
        writeTerrain(dir, "local", 1024, 9, 2000.0f);
        auto quarter = destination("local", 2, 2, 2, 4, 4, 3);
        quarter.extentX = quarter.extentY = 2;
        storewriter::LinkFileContent links;
        links.sourceDataset = "overview";
        links.trunkLevels = 3;
        links.destinations = { quarter };
        linkFile = writeLinks(dir, "overview.tlk", links);
    }
    ~EngineWidgetDataset() override
    {
        // The destructor body runs before the members are destroyed, so the widget is dropped by
        // hand to have it gone when the registry is cleared.
        widget.reset();
        clearLinkFileRegistry();
    }

    // Members are destroyed in reverse order: the settings scopes and the directory are declared
    // before the widget and therefore outlast it.
    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    TempDir dir;
    std::string overview, linkFile;
    std::unique_ptr<TerrainEngineWidget> widget;
};

TEST_F(EngineWidgetDataset, LocalDatasetWithoutLinkFilesIsPlain)
{
    ASSERT_TRUE(widget->addTerrainDataset(overview, false));
    ASSERT_EQ(widget->engine().getTerrains().size(), 1u);
    // The link file for this terrain lies in the same directory, but nothing registered it, so the
    // dataset must not be wrapped as a linked one.
    EXPECT_EQ(dynamic_cast<LinkedTerrainDataset*>(widget->engine().getTerrains().front()->dataset()), nullptr);
    EXPECT_TRUE(widget->isSetupComplete());
    // A dataset that cannot be opened is reported by the return value, and the terrain already
    // loaded stays in place.
    EXPECT_FALSE(widget->addTerrainDataset(dir.path() + "/missing", false));
    EXPECT_EQ(widget->engine().getTerrains().size(), 1u);
}

TEST_F(EngineWidgetDataset, RegisteredLinkFilesAreAppliedAndABrokenOneIsSkipped)
{
    // Two link files of the same content under the dataset's file name; the
    // first is gone by the time the dataset loads.
    const std::string first = dir.path() + "/first.tlk";
    {
        // The inner block closes both streams, so the copy is completely written before it is
        // registered.
        std::ifstream in(linkFile, std::ios::binary);
        std::ofstream(first, std::ios::binary) << in.rdbuf();
    }
    ASSERT_TRUE(registerLinkFile(first, false, "overview"));
    ASSERT_TRUE(registerLinkFile(linkFile, false, "overview"));
    ASSERT_EQ(linkFilesOf("overview").size(), 2u);
    // Deleted only after registration, so that the loading of the dataset, not registerLinkFile,
    // meets the missing file.
    std::remove(first.c_str());
    // Logging is raised just for this call. The level is reset and the captured text fetched
    // before the first assertion, as a failing ASSERT would return with both still changed.
    logging::setLevels(1);
    testing::internal::CaptureStderr();
    const bool added = widget->connectDataset(overview, false);
    const std::string log = testing::internal::GetCapturedStderr();
    logging::setLevels(0);
    ASSERT_TRUE(added) << log;
    // One message for the missing file and none for the other shows that the failure is handled
    // per link file.
    EXPECT_NE(log.find("Error opening link file " + first), std::string::npos) << log;
    EXPECT_EQ(log.find("Error opening link file " + linkFile), std::string::npos) << log;
    ASSERT_EQ(widget->engine().getTerrains().size(), 1u);
    auto* linked = dynamic_cast<LinkedTerrainDataset*>(widget->engine().getTerrains().front()->dataset());
    ASSERT_NE(linked, nullptr);
    // A resolver exists although the first link file failed, so the second one was still applied.
    EXPECT_NE(linked->resolver(), nullptr);
}

TEST_F(EngineWidgetDataset, NetworkDatasetThroughTheSourceAndUnstableConnection)
{
    ini.set("NETWORK/ACTIVE", "1");
    // With the network switched on, the name goes to the network source rather than to a local
    // file; without a source the call returns false and does not throw.
    EXPECT_FALSE(widget->connectDataset("server", false)); // no source
    ScriptedSource source;
    source.datasetPath = overview;
    source.failures = { lostAtNewStep };
    widget->datasets().setNetworkSource(&source);
    // The job registry is a process-wide instance. It must be in place before the connection,
    // which changes its mask, and is taken away again below.
    FileUpdateJobRegistry::setInstance(std::make_unique<FileUpdateJobRegistryQt>());
    ASSERT_TRUE(widget->connectDataset("server", false));
    // One scripted failure and one success: the widget's path uses the same retries as the loader.
    EXPECT_EQ(source.opened, 2);
    EXPECT_TRUE(widget->engine().getRenderOptions().hasFlag(RenderOptions::PROGRESSIVE_RENDERING));
    // The interface's picture jobs are switched off once the collection is open.
    QCoreApplication::processEvents();
    EXPECT_NE(FileUpdateJobRegistry::instance()->maskedJobTypes() & FileUpdateJobRegistry::interfaceImageJobType(), 0);
    FileUpdateJobRegistry::setInstance(nullptr);

    ScriptedSource unstable;
    unstable.failures = { lostAtSameStep };
    widget->datasets().setNetworkSource(&unstable);
    try {
        widget->connectDataset("server", false);
        ADD_FAILURE() << "no exception";
    } catch (const TerrainException& e) {
        // The loader's ConnectionError reaches the caller as a TerrainException with a German
        // text. Searching backwards from position 0 gives 0 only when the text starts with these
        // words.
        EXPECT_EQ(e.displayText().rfind("Das Herunterladen essenzieller Dateien", 0), 0u) << e.displayText();
    }
    // The terrain of the first, successful connection survives the failed second one.
    EXPECT_EQ(widget->engine().getTerrains().size(), 1u);
}

// A network scene with an overview: the main terrain first, the overview
// behind it with the masked surface, transparent 256 units inside the main
// terrain's extent; MASK_COLOR does not touch the rectangle.
TEST_F(EngineWidgetDataset, TheOverviewTerrainIsMaskedWhereTheMainTerrainLies)
{
    ini.set("NETWORK/ACTIVE", "1");
    ini.set("MASK_COLOR", "red");
    ScriptedSource source;
    source.datasetPath = dir.file("local");
    // Setting this path is what makes the source deliver a second dataset besides the main one.
    source.overviewPath = overview;
    widget->datasets().setNetworkSource(&source);
    ASSERT_TRUE(widget->connectDataset("server", false));
    ASSERT_EQ(widget->engine().getTerrains().size(), 2u);
    // The order of the list matters: index 0 is the main terrain, index 1 the overview.
    Terrain* main = widget->engine().getTerrains()[0];
    Terrain* wide = widget->engine().getTerrains()[1];
    EXPECT_EQ(main->getSurface("maskedtexture"), nullptr);
    auto* surface = dynamic_cast<MaskedTexturedTerrainSurface*>(wide->getSurface("maskedtexture"));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(wide->activeSurface(), surface);
    ASSERT_NE(surface->maskedShader()->mask, nullptr);
    // Index 1 is the green component. It would be 0 for plain red, so a value above it shows that
    // MASK_COLOR was not applied.
    EXPECT_NE(surface->maskedShader()->color[1], 0.0f) << "MASK_COLOR (red) is not the rectangle's";

    const PixelGeoTransform* georeference = main->getRasterGeoreference();
    ASSERT_NE(georeference, nullptr);
    const Vector2d corner0 = georeference->pixelToProjected(0, 0);
    // The pixel (width, height) is the corner opposite to (0, 0), so the two corners span the
    // whole raster.
    const Vector2d corner1 = georeference->pixelToProjected(georeference->width(), georeference->height());
    // The extent is static, shared by all mask textures, and is read after the connection has set
    // it.
    const MaskTexture::Extent& extent = MaskTexture::extent();
    // Each side moves 256 units inwards. Projected y falls as the pixel row grows, so the signs
    // differ per axis: a corner0 of (0, 5000) gives x0 = 256 and y0 = 4744, while corner1 is moved
    // left and up.
    EXPECT_DOUBLE_EQ(extent.x0, corner0.x + 256.0);
    EXPECT_DOUBLE_EQ(extent.y0, corner0.y - 256.0);
    EXPECT_DOUBLE_EQ(extent.x1, corner1.x - 256.0);
    EXPECT_DOUBLE_EQ(extent.y1, corner1.y + 256.0);
}

} // namespace

namespace {

// With GLSL the widget makes the visibility watcher at GL set-up, first in
// the scene, and hands it the first terrain; without GLSL there is none.
TEST(EngineWidgetWatcher, WithGlslTheWatcherStandsFirstAndFollowsTheFirstTerrain)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    TempDir dir;
    const std::string path = writeTerrain(dir, "first", 256, 17, 1000.0f);
    // GLSL support is a process-wide flag that checkOpenGL changes; the value found here is put
    // back at the end for the tests that follow.
    const bool glslBefore = isGLSLSupported();
    // Set before the widget exists, so that its GL set-up already sees the value.
    ini.set("GLSL_ENABLED", "1");
    {
        TerrainEngineWidget widget(nullptr, "MainTerrainEngine");
        testing::internal::CaptureStdout(); // the start-up's GL strings
        // Kept in a variable so that the capture ends before the result is asserted; otherwise a
        // failure would leave stdout captured.
        const bool started = widget.checkOpenGL();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(started);
        ASSERT_TRUE(isGLSLSupported());
        BoxMapWatcher* watcher = widget.boxMapWatcher();
        ASSERT_NE(watcher, nullptr);
        const auto& entries = widget.engine().getSceneList().entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.front().stage, watcher);
        EXPECT_EQ(entries.front().priority, int(TerrainEngine::BoxMapWatcherPriority));
        // The watcher exists before any terrain does and has no dataset until the first one is
        // added.
        EXPECT_EQ(watcher->dataset(), nullptr);
        testing::internal::CaptureStderr(); // a terrain without textures has no shader surface
        ASSERT_TRUE(widget.addTerrainDataset(path, false));
        testing::internal::GetCapturedStderr();
        Terrain* first = widget.engine().getTerrains().front();
        // Adding the first terrain connects the watcher to both that terrain's dataset and its
        // program manager.
        EXPECT_EQ(watcher->dataset(), first->dataset());
        EXPECT_EQ(watcher->programManager(), first->getProgramManager());
        EXPECT_FALSE(watcher->isEnabled());
        // Fails only when both ask for a redraw at the same time; either of them alone may do so.
        EXPECT_FALSE(first->needsRedraw() && watcher->needsRedraw());
    }
    // The first widget is gone by now, so the second goes through the whole GL set-up again under
    // the other setting.
    ini.set("GLSL_ENABLED", "0");
    {
        TerrainEngineWidget widget(nullptr, "MainTerrainEngine");
        testing::internal::CaptureStdout();
        const bool started = widget.checkOpenGL();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(started);
        EXPECT_EQ(widget.boxMapWatcher(), nullptr);
    }
    setGLSLSupported(glslBefore);
}

} // namespace
