// The path video as a part of the engine widget: the renderer runs while
// the video's flight is current or waits on the controller's stack, stops
// when it has left, and the end is reported once; a renderer that does not
// start pushes nothing.
#include "terrain/widget/capture/PathVideo.h"

#include "terrain/navigation/FlightClock.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "terrain/widget/capture/VideoRenderer.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pathvideoparttest {

namespace {

void resetRenderer()
{
    VideoRenderer& renderer = VideoRenderer::instance();
    renderer.stopRendering();
    renderer.setEngineWidget(nullptr);
    renderer.setFormat(VideoRenderer::JpegFrames);
    renderer.setFrameFolder(std::string());
    renderer.setRange(0, 0);
    renderer.setSize(40, 30);
    renderer.setFrameRate(25);
    FlightClock::instance().unlock();
}

class PathVideoPart : public testing::Test, navtest::ApplicationFirst {
protected:
    PathVideoPart()
    {
        resetRenderer();
        widget = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        controller = new QtCamController(widget.get(), "camcontroller", widget.get());
        widget->setCamController(controller);
        controller->addMode(new navtest::ScriptedMode("NM_POI"));
        controller->setModeByName("NM_POI", false, false);
        VideoRenderer::instance().setFrameFolder(frames.path().toStdString());
        VideoRenderer::instance().setRange(0, 1000);
    }
    ~PathVideoPart() override
    {
        part.reset();
        resetRenderer();
        widget.reset();
        navtest::journal().clear();
    }
    void makePart()
    {
        part = std::make_unique<PathVideo>(*widget, [this] { ++ended; });
    }

    configtest::IniScope ini;
    QTemporaryDir frames;
    std::unique_ptr<TerrainEngineWidget> widget;
    QtCamController* controller = nullptr;
    std::unique_ptr<PathVideo> part;
    int ended = 0;
};

TEST_F(PathVideoPart, TheVideoEndsOnceWhenItsFlightHasLeftTheController)
{
    VideoRenderer& renderer = VideoRenderer::instance();
    // How the flight ends: its own end (the mode before comes back), a
    // switch to another mode, the controller's end of all flights.
    const std::vector<std::function<void()>> ends = {
        [this] { controller->finishMode(false); },
        [this] { controller->setModeByName("NM_POI", false, true); },
        [this] { controller->finishMode(true); },
    };
    makePart();
    for (std::size_t i = 0; i < ends.size(); ++i) {
        SCOPED_TRACE(i);
        ended = 0;
        ASSERT_TRUE(part->startRenderer()) << renderer.lastError().toStdString();
        EXPECT_EQ(renderer.engineWidget(), widget.get());
        part->fly(*controller, std::make_unique<navtest::ScriptedMode>("NM_VIDEO_FLIGHT", true));
        EXPECT_TRUE(part->running());
        EXPECT_EQ(controller->currentModeName(), "NM_VIDEO_FLIGHT");
        // A flight started in front of it lets it wait: not the end.
        controller->pushMode(new navtest::ScriptedMode("NM_TURN", true), controller->currentMode(), nullptr);
        EXPECT_TRUE(renderer.isRendering());
        controller->finishMode(false);
        EXPECT_EQ(controller->currentModeName(), "NM_VIDEO_FLIGHT");
        EXPECT_TRUE(renderer.isRendering());
        EXPECT_EQ(ended, 0);

        ends[i]();
        EXPECT_EQ(controller->currentModeName(), "NM_POI");
        EXPECT_FALSE(renderer.isRendering());
        EXPECT_FALSE(part->running());
        EXPECT_EQ(ended, 1);
        // Later switches of mode are no business of the finished video.
        controller->setModeByName("NM_POI", false, true);
        EXPECT_EQ(ended, 1);
    }
}

TEST_F(PathVideoPart, ARendererThatDoesNotStartPushesNothing)
{
    // The frame folder cannot be made below a plain file.
    QFile file(frames.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    VideoRenderer::instance().setFrameFolder(frames.filePath("plain/frames").toStdString());
    makePart();
    EXPECT_FALSE(part->startRenderer());
    EXPECT_FALSE(VideoRenderer::instance().lastError().isEmpty());
    EXPECT_FALSE(part->running());
    EXPECT_EQ(controller->currentModeName(), "NM_POI");
    EXPECT_TRUE(controller->modeStack().empty());
    EXPECT_EQ(ended, 0);
}

TEST_F(PathVideoPart, APartGoneFirstLeavesTheControllerAlone)
{
    makePart();
    ASSERT_TRUE(part->startRenderer());
    part->fly(*controller, std::make_unique<navtest::ScriptedMode>("NM_VIDEO_FLIGHT", true));
    part.reset();
    // The watch went with the part.
    controller->finishMode(false);
    EXPECT_EQ(controller->currentModeName(), "NM_POI");
    EXPECT_EQ(ended, 0);
}

} // namespace

} // namespace pathvideoparttest
