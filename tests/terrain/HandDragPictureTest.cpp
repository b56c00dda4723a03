// The mouse on a drawn relief: the hand style picks the depth buffer under
// the pointer and turns a drag into the latitude and longitude by which the
// grabbed point must move; a click reports the terrain point under it and
// a tool's pick function finds the same point with y from the bottom.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/gl/Camera.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/navigation/qtMouseController.h"
#include "tests/terrain/ToolTestSupport.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "tests/terrain/WidgetPictureSupport.h"
#include "terrain/widget/ViewTools.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// Holds the start view and keeps the last frame's offsets.
class HandMode : public widgetpicture::StillMode {
public:
    void updateCamera() override
    {
        offsets[0] = controller()->summedOffset(0);
        offsets[1] = controller()->summedOffset(1);
    }
    double offsets[2] = { 0, 0 };
};

TEST(HandDragPicture, DragAndClickPickTheDrawnRelief)
{
    widgetpicture::ReliefScene scene;
    ASSERT_TRUE(scene.made);
    widgetpicture::setSouthView(scene.ini);

    ASSERT_NO_FATAL_FAILURE(scene.start(scene.GLStarted));
    TerrainEngineWidget& widget = *scene.widget;
    QtCamController& controller = *scene.controller;
    auto* mode = new HandMode;
    controller.addMode(mode);
    controller.reset();
    widget.setSceneReady(true);
    QSignalSpy ticks(&controller, &QtCamController::controllerEventTriggered);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.redrawTimer().isActive() && ticks.count() > 0; }, 120000));
    QCoreApplication::processEvents();

    auto* mouse = dynamic_cast<qtMouseController*>(controller.findDevice("MOUSE"));
    ASSERT_NE(mouse, nullptr);
    mouse->setMouseMode(3);
    auto send = [&](QEvent::Type type, Qt::MouseButton button, QPoint pos, Qt::MouseButtons held) {
        QMouseEvent event(type, pos, widget.mapToGlobal(pos), button, held, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    };
    // Both pixels show the relief (the lower half of the view).
    bool hit0 = false, hit1 = false;
    const Vector3d p0 = controller.pickScreenPoint(160, 180, hit0);
    const Vector3d p1 = controller.pickScreenPoint(200, 180, hit1);
    ASSERT_TRUE(hit0 && hit1);

    // Dragging 40 pixels to the right (east): the grabbed point is to move
    // west by about the ground distance between the two picks.
    send(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(160, 180), Qt::LeftButton);
    send(QEvent::MouseMove, Qt::NoButton, QPoint(200, 180), Qt::LeftButton);
    controller.update();
    const GeodCoordd g0 = controller.datum().toGeodetic(p0);
    const GeodCoordd g1 = controller.datum().toGeodetic(p1);
    EXPECT_LT(mode->offsets[1], 0.0);
    EXPECT_NEAR(mode->offsets[1], g0.lon - g1.lon, std::fabs(g0.lon - g1.lon) * 0.5);
    EXPECT_LT(std::fabs(mode->offsets[0]), std::fabs(mode->offsets[1]) * 0.5);
    send(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(200, 180), Qt::NoButton);

    // A click reports the terrain point under it; a tool picks the same
    // point at y counted from the bottom.
    std::vector<GeodCoordd> clicked;
    QObject::connect(&widget, &TerrainEngineWidget::coordinateClicked,
        [&clicked](GeodCoordd position, double) { clicked.push_back(position); });
    tooltest::RecordingTool tool;
    widget.tools().setActiveTool(&tool);
    send(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(160, 180), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(160, 180), Qt::NoButton);
    widget.tools().setActiveTool(nullptr);
    ASSERT_TRUE(tool.hit);
    EXPECT_NEAR((Vector3d(tool.picked.x, tool.picked.y, tool.picked.z) - p0).length(), 0.0, 20.0);
    ASSERT_EQ(clicked.size(), 1u);
    const GeodCoordd reported = clicked.front();
    EXPECT_NEAR(reported.lat, g0.lat, 1e-3);
    EXPECT_NEAR(reported.lon, g0.lon, 1e-3);
}

} // namespace
