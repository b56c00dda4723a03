// A real QGLWidget on the test display runs the terrain engine as the engine
// widget does: initialise in initializeGL (GL strings logged), one frame per
// paint with a test stage in the scene, the picture read back.
// Qt's GL header comes with the widget: only the harness's picture saving,
// without the extension loader's header.
#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include "engine/gl/Camera.h"
#include "engine/render/RenderStageList.h"
#include "engine/render/StereoRenderStageList.h"
#include "engine/render/TerrainEngine.h"
#include "tests/config/IniScope.h"
#include "tests/engine/EngineTestStages.h"
#include "tests/engine/GLWidgetTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>

#include <string>

namespace {

// The engine's display is the widget itself.
class WidgetDisplay : public DisplayAPI {
public:
    explicit WidgetDisplay(const QWidget& widget)
        : m_widget(widget)
    {
    }
    bool init() override { return true; }
    int getWidth() const override { return m_widget.width(); }
    int getHeight() const override { return m_widget.height(); }

private:
    const QWidget& m_widget;
};

// A square of 400 x 400 units, 1000 units in front of the eye, drawn
// clockwise as the engine's front faces are.
void drawSquare(const Camera&, int pass)
{
    if (pass != 0)
        return;
    glColor3f(1.0f, 0.5f, 0.0f);
    glBegin(GL_QUADS);
    glVertex3f(-200.0f, -200.0f, -1000.0f);
    glVertex3f(-200.0f, 200.0f, -1000.0f);
    glVertex3f(200.0f, 200.0f, -1000.0f);
    glVertex3f(200.0f, -200.0f, -1000.0f);
    glEnd();
}

TEST(TerrainEngineWidget, InitialisesRendersATestStageAndReadsItBack)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    testsupport::TestGLWidget widget(160, 120);
    WidgetDisplay display(widget);
    enginetest::PlainInput input;
    TerrainEngine engine(&display, &input, "MainTerrainEngine");
    enginetest::ScriptedStage stage;
    stage.depthRange = std::make_pair(1000.0f, 1000.0f);
    stage.draw = drawSquare;
    engine.getSceneList().addStage(30, &stage, 0);

    bool initialized = false;
    std::string log;
    bool wantsMore = true;
    widget.onInitialize = [&] {
        testing::internal::CaptureStdout();
        initialized = engine.initialize();
        log = testing::internal::GetCapturedStdout();
    };
    widget.onPaint = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        wantsMore = engine.renderFrame();
    };
    ASSERT_TRUE(widget.showAndWait()) << "the widget never showed on the display";
    // Showing may already have painted; count from here.
    const int rendersBefore = stage.renders;
    const unsigned framesBefore = engine.getFrameCounter();
    const QImage picture = widget.paint();
    testsupport::savePicture(picture, "TerrainEngineWidget_stage");

    ASSERT_TRUE(initialized);
    EXPECT_NE(log.find(" [m 0] GLEW initialized\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" [m 0] OpenGL renderer string: "), std::string::npos) << log;
    EXPECT_NE(log.find(" [m 0] OpenGL extension string: "), std::string::npos) << log;
    EXPECT_FALSE(wantsMore);
    EXPECT_EQ(stage.renders, rendersBefore + 1);
    EXPECT_EQ(engine.getFrameCounter(), framesBefore + 1);
    int width = 0, height = 0;
    engine.getCamera().getViewportSize(width, height);
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 120);
    // The depth range (1000, 1000) gave near 990.1 and far 1010: the square
    // lies between them.
    EXPECT_NEAR(engine.getCamera().getNear(), 1000.0 / 1.01, 0.01);
    EXPECT_NEAR(engine.getCamera().getFar(), 1010.0, 0.01);

    ASSERT_EQ(picture.size(), QSize(160, 120));
    // The square fills the middle (about 58 of 120 rows at 45 degrees), the
    // cleared black stays around it.
    const QColor orange(255, 128, 0);
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
            && std::abs(a.blue() - b.blue()) <= 2;
    };
    EXPECT_TRUE(near(QColor(picture.pixel(80, 60)), orange)) << QColor(picture.pixel(80, 60)).name().toStdString();
    EXPECT_TRUE(near(QColor(picture.pixel(80, 40)), orange));
    EXPECT_TRUE(near(QColor(picture.pixel(55, 80)), orange));
    for (const QPoint corner : { QPoint(2, 2), QPoint(157, 2), QPoint(2, 117), QPoint(157, 117), QPoint(80, 5) })
        EXPECT_EQ(QColor(picture.pixel(corner)), QColor(Qt::black)) << corner.x() << "," << corner.y();

    // A frame whose stage throws during rendering is logged; the next paint
    // draws the square again.
    stage.renderFailure = enginetest::ScriptedStage::Failure::StdException;
    widget.paint();
    stage.renderFailure = enginetest::ScriptedStage::Failure::None;
    const QImage again = widget.paint();
    EXPECT_EQ(engine.getFrameCounter(), framesBefore + 3);
    EXPECT_TRUE(near(QColor(again.pixel(80, 60)), orange));

    // The widget (the engine's input in the real program) is not ours to
    // delete; the display goes with the engine.
}

} // namespace
