// The engine widget's frame: nothing is drawn before the widget is polished,
// has a terrain and is told the scene is ready; the steps of a frame in their
// order (recorded through the effect's trace); the camera-motion check; the
// view size at the first polish and at resizes; the 2-D overlay pass over
// the terrain, in a picture.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/gl/Camera.h"
#include "engine/render/Terrain.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "overlaylib/OpenGLFontEngine.h"
#include "overlaylib/OverlayManager.h"
#include "overlaylib/TextBlock.h"
#include "overlaylib/TextOverlay.h"
#include "terrain/navigation/QtCamController.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "tests/terrain/WidgetPictureSupport.h"
#include "engine/render/TerrainEngine.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace enginewidgetframetest {

namespace {

std::vector<std::string> g_trace;

// Holds the camera where the start view puts it; notes its updates.
class TracedMode : public widgetpicture::StillMode {
public:
    void updateCamera() override { g_trace.push_back("mode"); }
};

// An overlay that notes when the 2-D pass reaches it.
class NotingOverlay : public Overlay {
public:
    using Overlay::Overlay;
    void draw(const Rect&) override { g_trace.push_back("overlay"); }
};

struct SignalNotes {
    void camera(const Camera&) { g_trace.push_back("cameraSignal"); }
    void finished() { g_trace.push_back("finishedSignal"); }
};

class EngineWidgetFrame : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    EngineWidgetFrame() { g_trace.clear(); }
    ~EngineWidgetFrame() override
    {
        if (widget)
            widget->frameFinished.disconnect(&notes, &SignalNotes::finished);
        if (widget)
            widget->cameraUpdated.disconnect(&notes, &SignalNotes::camera);
    }

    // Shown and exposed, GL started, with a controller and its still mode.
    void buildWidget(int width = 320, int height = 240)
    {
        ASSERT_NO_FATAL_FAILURE(startWidget(width, height));
        addController(new TracedMode);
        widget->cameraUpdated.connect(&notes, &SignalNotes::camera);
        widget->frameFinished.connect(&notes, &SignalNotes::finished);
    }
    void traceSteps()
    {
        effect().traceHook = [](const char* step) { g_trace.push_back(step); };
    }

    SignalNotes notes;
};

TEST_F(EngineWidgetFrame, NothingIsDrawnBeforePolishTerrainAndSceneReady)
{
    {
        TerrainEngineWidget hidden(nullptr, "MainTerrainEngine");
        EXPECT_FALSE(hidden.isInitialised());
    }
    buildWidget();
    EXPECT_TRUE(widget->isInitialised());
    traceSteps();
    widget->updateGL();
    EXPECT_TRUE(g_trace.empty()) << "no terrain yet";
    ASSERT_TRUE(widget->addTerrainDataset(relief(), false));
    controller->reset();
    widget->updateGL();
    EXPECT_TRUE(g_trace.empty()) << "the scene is not ready yet";
    widget->finishInitialisation();
    EXPECT_TRUE(widget->isSceneReady());
    widget->updateGL();
    EXPECT_FALSE(g_trace.empty());

    // Without an effect on the stack nothing is drawn either.
    TerrainRenderingEffect* top = &effect();
    widget->popRenderingEffect();
    g_trace.clear();
    widget->updateGL();
    EXPECT_TRUE(g_trace.empty());
    widget->pushRenderingEffect(top);
    widget->updateGL();
    EXPECT_FALSE(g_trace.empty());
}

TEST_F(EngineWidgetFrame, StepsRunInFrameOrder)
{
    buildWidget();
    showRelief();
    new NotingOverlay(OverlayManager::instance(), "Noting");
    traceSteps();
    effect().setClear(false);
    widget->updateGL();
    // The repaint sets the clear flag again.
    EXPECT_TRUE(effect().clears());
    // Whether a further frame is asked for depends on the loading terrain.
    auto withoutRedraw = [] {
        std::vector<std::string> steps;
        std::copy_if(g_trace.begin(), g_trace.end(), std::back_inserter(steps),
            [](const std::string& s) { return s != "redraw"; });
        return steps;
    };
    // The first frame's camera moved (it is compared with nothing).
    const std::vector<std::string> moving = { "slots", "controller", "mode", "cameraMoved", "camera",
        "cameraSignal", "clear", "scene", "tool", "overlays", "overlay", "compass", "swap", "finished",
        "finishedSignal" };
    EXPECT_EQ(withoutRedraw(), moving);

    // A still camera is settled after the frame (while the terrain loads
    // its depth range, and so the projection, may still move).
    for (int frame = 0; frame < 100; ++frame) {
        g_trace.clear();
        controller->getCamera()->setChanged(true);
        widget->updateGL();
        if (std::find(g_trace.begin(), g_trace.end(), "rest") != g_trace.end())
            break;
    }
    std::vector<std::string> still = moving;
    still.insert(still.end() - 2, "rest");
    EXPECT_EQ(withoutRedraw(), still);
    EXPECT_FALSE(controller->getCamera()->isChanged());

    // The widget's slots are the current ones of their registries.
    EXPECT_EQ(VertexProgramRegistry::first().currentSlot(), widget->glResourceSlot(1));
    EXPECT_EQ(VertexProgramRegistry::biquadratic().currentSlot(), widget->glResourceSlot(2));
    EXPECT_EQ(VertexProgramRegistry::second().currentSlot(), widget->glResourceSlot(3));
    for (int kind : { -1, 0, 4, 100 })
        EXPECT_EQ(widget->glResourceSlot(kind), 0u) << kind;

    // A frame asked for inside a frame is dropped.
    g_trace.clear();
    int nested = 0;
    effect().traceHook = [&](const char* step) {
        g_trace.push_back(step);
        if (std::string(step) == "scene" && nested++ == 0)
            effect().requestRedraw(false);
    };
    widget->updateGL();
    EXPECT_EQ(std::count(g_trace.begin(), g_trace.end(), "slots"), 1);
    EXPECT_EQ(nested, 1);
}

TEST_F(EngineWidgetFrame, CameraMotionIsTheLargestMatrixChange)
{
    buildWidget();
    Camera& camera = *widget->getCamera();
    camera.setLookAt(Vector3d(4.3e6, 7.9e5, 4.6e6), Vector3d(4.3e6, 8.0e5, 4.6e6), Vector3d(0.67, 0.12, 0.73));
    EXPECT_TRUE(widget->cameraMoved(0.00001f)) << "compared with zero matrices";
    EXPECT_FALSE(widget->cameraMoved(0.00001f));
    EXPECT_FALSE(widget->cameraMoved(0.0f));

    // The largest element change, as floats.
    auto floats = [](const Matrix4d& m) {
        std::vector<float> v(16);
        for (int i = 0; i < 16; ++i)
            v[static_cast<std::size_t>(i)] = static_cast<float>(m[i]);
        return v;
    };
    camera.update();
    const std::vector<float> before = floats(camera.getProjectionMatrix());
    camera.setFieldOfView(camera.getFieldOfView() + 0.5);
    camera.update();
    const std::vector<float> after = floats(camera.getProjectionMatrix());
    float largest = 0.0f;
    for (std::size_t i = 0; i < 16; ++i)
        largest = std::max(largest, std::fabs(after[i] - before[i]));
    ASSERT_GT(largest, 0.0f);
    // A threshold equal to the change counts as not moved...
    EXPECT_FALSE(widget->cameraMoved(largest));
    // ...one just below it as moved (the change back is as large).
    camera.setFieldOfView(camera.getFieldOfView() - 0.5);
    EXPECT_TRUE(widget->cameraMoved(std::nextafter(largest, 0.0f)));

    // A step of the eye moves the view matrix.
    camera.setLookAt(Vector3d(4.3e6, 7.9e5 + 50.0, 4.6e6), Vector3d(4.3e6, 8.0e5, 4.6e6), Vector3d(0.67, 0.12, 0.73));
    EXPECT_TRUE(widget->cameraMoved(0.00001f));
}

TEST_F(EngineWidgetFrame, FirstPolishOfASmallWidgetTakesTheConfiguredViewSize)
{
    const struct {
        const char* width;
        const char* height;
        const char* tab;
        int expectedWidth, expectedHeight;
    } cases[] = {
        { nullptr, nullptr, nullptr, 1200 - 325, 800 },
        { "1000", "600", "200", 800, 600 },
    };
    for (const auto& c : cases) {
        if (c.width) {
            ini.set("WINDOW_WIDTH", c.width);
            ini.set("WINDOW_HEIGHT", c.height);
            ini.set("TAB_WIDTH", c.tab);
        }
        TerrainEngineWidget small(nullptr, "MainTerrainEngine");
        small.resize(320, 240);
        small.ensurePolished();
        ASSERT_TRUE(small.isInitialised());
        int w = 0, h = 0;
        small.getCamera()->getViewportSize(w, h);
        EXPECT_EQ(w, c.expectedWidth);
        EXPECT_EQ(h, c.expectedHeight);
        small.engine().getViewportCamera().getViewportSize(w, h);
        EXPECT_EQ(w, c.expectedWidth);
        EXPECT_NEAR(small.engine().getViewportCamera().getFieldOfView(), 40.0, 1e-9);
    }
    // A large enough widget keeps its own size.
    TerrainEngineWidget large(nullptr, "MainTerrainEngine");
    large.resize(700, 500);
    large.ensurePolished();
    int w = 0, h = 0;
    large.getCamera()->getViewportSize(w, h);
    EXPECT_EQ(w, 700);
    EXPECT_EQ(h, 500);
}

TEST_F(EngineWidgetFrame, ResizeGivesTheCamerasAndTheOverlayRootTheWindow)
{
    buildWidget(320, 240);
    widget->resize(400, 300);
    QElapsedTimer clock;
    clock.start();
    int w = 0, h = 0;
    while (clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        widget->getCamera()->getViewportSize(w, h);
        if (w == 400 && h == 300)
            break;
    }
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    OverlayManager::instance()->render(0, 0);
    const Overlay::Rect& r = OverlayManager::instance()->geometry();
    EXPECT_EQ(r.right - r.left, 400);
    EXPECT_EQ(r.bottom - r.top, 300);
}

bool isWhite(QColor c)
{
    return c.red() > 230 && c.green() > 230 && c.blue() > 230;
}
using widgetpicture::isDark;

TEST_F(EngineWidgetFrame, PictureOfTheTerrainWithATextOverlay)
{
    buildWidget(400, 300);
    useTestFonts();
    showRelief();

    // A caption along the top of the view over the dark sky, and a line
    // along the bottom over the terrain, outlined.
    auto* caption = new TextOverlay(OverlayManager::instance(), "Caption");
    caption->setAnchor(Overlay::Left, 10, Overlay::ANCHOR_PARENT);
    caption->setAnchor(Overlay::Top, 8, Overlay::ANCHOR_PARENT);
    caption->setAnchor(Overlay::Right, 10, Overlay::ANCHOR_PARENT);
    caption->setAnchor(Overlay::Bottom, 40, Overlay::ANCHOR_OPPOSITE);
    caption->addTextBlock(StdStringText("Relief 32T, 9 km s\xfc" "dlich"), "Liberation Sans", 20, 4, 0xFFFFFFFF)
        ->setEffect(TextBlock::Shadow);
    auto* footer = new TextOverlay(OverlayManager::instance(), "Footer");
    footer->setAnchor(Overlay::Left, 0, Overlay::ANCHOR_PARENT);
    footer->setAnchor(Overlay::Top, 30, Overlay::ANCHOR_PARENT | Overlay::ANCHOR_OPPOSITE);
    footer->setAnchor(Overlay::Right, 0, Overlay::ANCHOR_PARENT);
    footer->setAnchor(Overlay::Bottom, 0, Overlay::ANCHOR_PARENT);
    TextBlock* line = footer->addTextBlock(StdStringText("H\xf6he 1500 m"), "Liberation Sans", 18, 1, 0xFFFFFFFF);
    line->setAlignment(TextBlock::Centred);
    line->setEffect(TextBlock::Outline);

    // Frames follow each other on the controller's timer until the terrain
    // is complete.
    QImage picture;
    EXPECT_TRUE(settle(picture, false));
    ASSERT_FALSE(picture.isNull());
    testsupport::savePicture(picture, "EngineWidget_terrain_with_text");

    // White caption letters over the dark sky at the top left.
    int captionInk = 0, captionRight = 0;
    for (int y = 8; y < 40; ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (isWhite(QColor(picture.pixel(x, y)))) {
                ++captionInk;
                captionRight = std::max(captionRight, x);
            }
    EXPECT_GT(captionInk, 80);
    EXPECT_LT(captionRight, picture.width() / 2 + 60);
    // The footer's letters sit centred in the bottom strip, over the terrain.
    int footerInk = 0, left = picture.width(), right = 0;
    for (int y = picture.height() - 30; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (isWhite(QColor(picture.pixel(x, y)))) {
                ++footerInk;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_GT(footerInk, 60);
    EXPECT_NEAR((left + right) / 2.0, picture.width() / 2.0, 8.0);
    // Between them the terrain fills the lower half of the view.
    int terrain = 0;
    for (int y = picture.height() / 2; y < picture.height() - 30; ++y)
        for (int x = 0; x < picture.width(); ++x)
            terrain += !isDark(QColor(picture.pixel(x, y)));
    EXPECT_GT(terrain, picture.width() * (picture.height() / 2 - 30) * 9 / 10);
    // It is the textured relief (green meadows), not a blank surface.
    int green = 0;
    for (int y = picture.height() / 2; y < picture.height() - 30; ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c(picture.pixel(x, y));
            green += c.green() > c.red() + 10 && c.green() > c.blue() + 10;
        }
    EXPECT_GT(green, terrain / 2);
}

} // namespace

} // namespace enginewidgetframetest
