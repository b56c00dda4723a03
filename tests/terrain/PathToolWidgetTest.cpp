// The path tools in the engine widget over the relief, driven with the
// toolkit's mouse events as a user drives them: the registry's active tool
// gets the mouse (Shift keeps it for the camera), draws a path with the
// widget's picks, hands it to the editing tool, which shows it: a white
// line, red control points and the selected one green, in front of the
// terrain.
#include "terrain/widget/tools/PathCreationTool.h"
#include "terrain/widget/tools/PathEditingTool.h"
#include "terrain/base/tools/ToolRegistry.h"

#include "terrain/navigation/qtMouseController.h"
#include "tests/terrain/WidgetPictureSupport.h"
#include "terrain/widget/ViewTools.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

namespace {

using tools::PointList;

class PathToolWidget : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    ~PathToolWidget() override
    {
        tools::ToolRegistry& registry = tools::ToolRegistry::instance();
        registry.remove(creation);
        registry.remove(editing);
        tools::PathTool::terrainHeightHook.set(nullptr, false);
        tools::PathTool::pathChangedHook.set(nullptr, false);
    }

    void build()
    {
        ASSERT_NO_FATAL_FAILURE(startWidget(320, 240));
        addController(new widgetpicture::StillMode);
        ASSERT_NO_FATAL_FAILURE(showRelief());
        settledFrame();
        creation = new tools::PathCreationTool(false);
        editing = new tools::PathEditingTool(false);
        tools::ToolRegistry& registry = tools::ToolRegistry::instance();
        ASSERT_TRUE(registry.add(creation));
        ASSERT_TRUE(registry.add(editing));
        tools::PathTool::terrainHeightHook.bind(this, &PathToolWidget::reliefHeight);
        tools::PathTool::pathChangedHook.bind(this, &PathToolWidget::pathChanged);
    }

    float reliefHeight(float latitude, float longitude) { return float(widgetpicture::reliefAt(latitude, longitude)); }
    void pathChanged(const PointList& points, bool finished)
    {
        lastPath = points;
        finishedCalls += finished ? 1 : 0;
    }

    // Qt's position (origin top left).
    void mouse(QEvent::Type type, Qt::MouseButton button, QPoint at, Qt::MouseButtons held,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, modifiers);
        QApplication::sendEvent(widget.get(), &event);
    }
    void click(QPoint at)
    {
        mouse(QEvent::MouseButtonPress, Qt::LeftButton, at, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, Qt::LeftButton, at, Qt::NoButton);
    }
    // The terrain point under a Qt position, as the tools pick it.
    Vector3f groundAt(QPoint at)
    {
        bool hit = false;
        const Vector3f p = widget->pickPoint(at.x(), widget->height() - at.y(), hit);
        EXPECT_TRUE(hit);
        return p;
    }
    // The Qt position of a world point.
    QPoint onScreen(const Vector3f& p)
    {
        const Vector3f w = widget->projectPoint(p);
        return QPoint(int(std::lround(w.x)), widget->height() - int(std::lround(w.y)));
    }

    tools::PathCreationTool* creation = nullptr;
    tools::PathEditingTool* editing = nullptr;
    PointList lastPath;
    int finishedCalls = 0;
};

// How many pixels around (x, y) of the picture (origin top left) pass the test.
template <typename Test> int around(const QImage& picture, QPoint at, int reach, Test test)
{
    int count = 0;
    for (int y = at.y() - reach; y <= at.y() + reach; ++y)
        for (int x = at.x() - reach; x <= at.x() + reach; ++x)
            if (picture.rect().contains(x, y) && test(QColor(picture.pixel(x, y))))
                ++count;
    return count;
}

bool isRed(QColor c)
{
    return c.red() > 200 && c.green() < 90 && c.blue() < 90;
}

bool isGreen(QColor c)
{
    return c.green() > 200 && c.red() < 90 && c.blue() < 90;
}

TEST_F(PathToolWidget, DrawAndEditAPathWithTheMouse)
{
    ASSERT_NO_FATAL_FAILURE(build());
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    auto* mouseDevice = dynamic_cast<qtMouseController*>(controller->findDevice("MOUSE"));
    ASSERT_NE(mouseDevice, nullptr);

    ASSERT_TRUE(registry.activateByName("Pfad erstellen"));
    EXPECT_EQ(widget->tools().activeTool(), creation);
    EXPECT_TRUE(mouseDevice->isSuspended()) << "the tool has the mouse";

    // Three clicks over the relief (its lower half), a double click on the last.
    const QPoint a(70, 190), b(160, 170), c(250, 195);
    click(a);
    mouse(QEvent::MouseMove, Qt::NoButton, b, Qt::NoButton);
    click(b);
    mouse(QEvent::MouseMove, Qt::NoButton, c, Qt::NoButton);
    click(c);
    mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, c, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, c, Qt::NoButton);
    ASSERT_EQ(creation->points.size(), 3u);
    EXPECT_FALSE(creation->creating);
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_EQ(lastPath, creation->points);
    const Vector3f expected[] = { groundAt(a), groundAt(b), groundAt(c) };
    for (int i = 0; i < 3; ++i)
        EXPECT_LT((creation->points[std::size_t(i)] - expected[i]).length(), 1.0f) << i;

    // Shift hands the mouse to the camera: a Shift click adds nothing.
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(160, 200), Qt::LeftButton, Qt::ShiftModifier);
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(160, 200), Qt::NoButton, Qt::ShiftModifier);
    EXPECT_EQ(creation->points.size(), 3u);
    EXPECT_FALSE(creation->creating);

    // The path goes over to the editing tool, which takes the mouse.
    creation->outputPort()->connect(editing->inputPort());
    creation->outputPort()->sendToConnected();
    ASSERT_TRUE(registry.activate(editing));
    EXPECT_EQ(widget->tools().activeTool(), editing);
    ASSERT_EQ(editing->surface().size(), 3u);

    // Hovering over a point shows the pointing hand.
    const QPoint middle = onScreen(editing->surface()[1]);
    mouse(QEvent::MouseMove, Qt::NoButton, middle, Qt::NoButton);
    EXPECT_EQ(widget->cursor().shape(), Qt::PointingHandCursor);
    mouse(QEvent::MouseMove, Qt::NoButton, middle + QPoint(20, 20), Qt::NoButton);
    EXPECT_NE(widget->cursor().shape(), Qt::PointingHandCursor);
    click(middle);
    EXPECT_EQ(editing->selected, 1);

    QImage withTool = settledFrame();
    testsupport::savePicture(withTool, "PathToolWidget_editing");
    // The control points, moved toward the eye: red, the selected one green.
    const Camera& camera = *widget->getCamera();
    const Vector3d eye = camera.getEyePosition();
    auto lifted = [&](const Vector3f& s) {
        const Vector3d p(s.x, s.y, s.z);
        const Vector3d q = p + (eye - p).normalized() * 100.0;
        return onScreen(Vector3f(float(q.x), float(q.y), float(q.z)));
    };
    const PointList& surface = editing->surface();
    EXPECT_GT(around(withTool, lifted(surface[0]), 2, isRed), 3);
    EXPECT_GT(around(withTool, lifted(surface[2]), 2, isRed), 3);
    EXPECT_GT(around(withTool, lifted(surface[1]), 2, isGreen), 3);
    EXPECT_EQ(around(withTool, lifted(surface[1]), 2, isRed), 0);
    // The white line between them, over the terrain.
    int white = 0;
    for (int i = 1; i < 10; ++i) {
        const Vector3f p = surface[0] + (surface[1] - surface[0]) * (float(i) / 10.0f);
        white += around(withTool, onScreen(p), 2, widgetpicture::isWhite) > 0 ? 1 : 0;
    }
    EXPECT_GE(white, 7) << "of 9 samples along the first segment";

    // Without the tool none of it is drawn.
    registry.deactivate();
    EXPECT_EQ(widget->tools().activeTool(), nullptr);
    EXPECT_FALSE(mouseDevice->isSuspended());
    const QImage without = settledFrame();
    testsupport::savePicture(without, "PathToolWidget_without");
    EXPECT_EQ(around(without, lifted(surface[0]), 2, isRed), 0);
    EXPECT_EQ(around(without, lifted(surface[1]), 2, isGreen), 0);
}

} // namespace
