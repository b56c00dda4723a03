// The on-screen panel over the engine widget: where it sits, its shape from
// the background's alpha, held buttons and sliders as axis input over the
// application clock, the description syntax with what it refuses, the
// layout following the modes, and clicks through the real window.
#include "engine/gl/Engine.h"
#include "foundation/Timer.h"
#include "terrain/navigation/PushButtonDescription.h"
#include "terrain/navigation/qtMouseController.h"
#include "terrain/navigation/qtPushButtonController.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"
#include "engine/render/TerrainEngine.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBitmap>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>
#include <string>
#include <vector>

using navtest::ScriptedMode;

namespace {

// The images of the layouts, drawn here: a 200 x 60 background whose left
// 20 columns are transparent, full-panel hover and pressed overlays, and
// the sliders' handles.
const QColor kBackground(30, 60, 160);
// The images' colours are plain and clearly apart, and PNG files lose nothing, so a single pixel
// of the drawn panel tells exactly which image it came from.
const QColor kHover(220, 40, 40);
const QColor kPressed(40, 200, 60);

// The leftmost columns are overwritten with transparent pixels, and their number is cut at the
// image's width. A failed save is recorded as a test failure, but the path is returned all the
// same.
QString writeImage(const QTemporaryDir& dir, const char* name, int w, int h, const QColor& colour,
    int transparentColumns = 0)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < transparentColumns && x < w; ++x)
            image.setPixel(x, y, qRgba(0, 0, 0, 0));
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(image.save(path));
    return path;
}

// The base ApplicationFirst is constructed before the members and destroyed after them, so it
// encloses the life of the widgets here. The constructor only writes images and settings; build()
// makes the widget and the controller from them, so a test has to change settings before it calls
// build().
class PushButtonPanel : public testing::Test, public navtest::ApplicationFirst {
protected:
    PushButtonPanel()
    {
        background = writeImage(images, "panel.png", 200, 60, kBackground, 20).toStdString();
        heliBackground = writeImage(images, "heli.png", 120, 40, kBackground).toStdString();
        hover = writeImage(images, "hover.png", 200, 60, kHover).toStdString();
        pressedImage = writeImage(images, "pressed.png", 200, 60, kPressed).toStdString();
        handleH = writeImage(images, "handle_h.png", 12, 12, Qt::yellow).toStdString();
        handleV = writeImage(images, "handle_v.png", 12, 12, Qt::yellow).toStdString();
        ini.set("SLIDER_IMAGE_HORIZONTAL", handleH);
        ini.set("SLIDER_IMAGE_VERTICAL", handleV);
        ini.set("NM_POI/BACKGROUND_IMAGE", background);
        ini.set("NM_POI/HOVER_IMAGE", hover);
        ini.set("NM_POI/PRESSED_IMAGE", pressedImage);
        // The two corners give 32 x 32 pixels at (30, 10). The id 0 is not an index into the
        // record's axes: as the tests below show, holding this button adds to axes[1].
        ini.set("NM_POI/BUTTON_0", "Axis: 0 Box: [30, 10], [62, 42] ToolTip: \"Vorwaerts\"");
        ini.set("NM_POI/BUTTON_1", "Action: SWITCH_MODE_POI NavGroup Circle: [100, 30], 15");
        ini.set("NM_POI/BUTTON_2", "Action: SWITCH_MODE_HELICOPTER NavGroup Box: [120, 10], [150, 40]");
        ini.set("NM_POI/BUTTON_3", "Axis: 12 Polygon: [160, 10], [190, 10], [175, 40]");
        ini.set("NM_POI/BUTTON_4", "Action: FLYTO(Summit) Box: [64, 44], [84, 58]");
        ini.set("NM_POI/SLIDER_0", "Axis: 0 Horizontal: [30, 45], [60, 58]");
        ini.set("NM_POI/SLIDER_1", "Axis: 2 Vertical: [190, 42], [199, 60] Speed: 2.0");
        ini.set("NM_HELICOPTER/BACKGROUND_IMAGE", heliBackground);
        ini.set("NM_HELICOPTER/BUTTON_0", "Action: SWITCH_MODE_POI NavGroup Box: [10, 5], [40, 35]");
        ini.set("NM_HELICOPTER/SLIDER_0", "Axis: 1 Horizontal: [50, 5], [110, 35]");
    }
    ~PushButtonPanel() override
    {
        // The clock is reached through a static function and so outlives the test; build() left it
        // stopped. It may be missing when build() did not run.
        if (Engine::timer())
            Engine::timer()->resume();
        // The controller goes before the widget it was made with. In the other order a widget that
        // owns it as a QObject child would delete it first, and the pointer here would delete it
        // again.
        controller.reset();
        widget.reset();
    }

    // The 800 x 600 widget, its controller with the devices and the modes,
    // the application clock stopped at 10 s; then NM_POI is current.
    void build()
    {
        widget = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        widget->resize(800, 600);
        // initTimer comes first, so that there is a clock to pause. Once paused, the clock is
        // moved by setTime, and the held times come out the same however slowly the test runs.
        widget->engine().initTimer();
        Engine::timer()->pause();
        setTime(10.0);
        controller = std::make_unique<QtCamController>(widget.get(), "camcontroller", widget.get());
        widget->setCamController(controller.get());
        // The names have to match the sections of the settings written in the constructor, which
        // hold the panel's layouts.
        for (const char* name : { "NM_POI", "NM_HELICOPTER" })
            controller->addMode(new ScriptedMode(name));
        panel = dynamic_cast<qtPushButtonController*>(controller->findDevice("PUSHB"));
        ASSERT_NE(panel, nullptr);
        controller->setModeByName("NM_POI", false, true);
    }
    void setTime(double seconds) { Engine::timer()->setTime(seconds); }
    // Starts from a fresh record, so a value is what this one poll delivered and not a sum.
    // Polling uses up the held time: a second poll with the clock unmoved gives 0 for an axis.
    InputRecord poll()
    {
        InputRecord record;
        panel->poll(record);
        return record;
    }
    // Looked up anew at each call, because the lists follow the current mode: index 0 means
    // another button after a switch to the helicopter. An index the layout does not have makes
    // at() throw.
    qtPushButtonController::myQButton* button(int index) { return panel->currentButtons().at(index); }
    qtPushButtonController::myQSlider* slider(int index) { return panel->currentSliders().at(index); }

    configtest::IniScope ini;
    QTemporaryDir images;
    std::string background, heliBackground, hover, pressedImage, handleH, handleV;
    std::unique_ptr<TerrainEngineWidget> widget;
    std::unique_ptr<QtCamController> controller;
    // Found through the controller and not owned here: it must not be used after the controller is
    // reset until build() has set it again.
    qtPushButtonController* panel = nullptr;
};

TEST_F(PushButtonPanel, SitsAtItsEdgeOfTheView)
{
    struct Case {
        const char* position;
        QRect geometry;
        bool warned;
    };
    // Worked out for a view of 800 x 600, a panel of 200 x 60 and a distance of 30. Along the edge
    // the panel is centred, (800 - 200) / 2 = 300 or (600 - 60) / 2 = 270; across it the distance
    // counts: 600 - 60 - 30 = 510 at the bottom and 800 - 200 - 30 = 570 on the right.
    const Case cases[] = {
        { "2", QRect(300, 510, 200, 60), false },
        { "0", QRect(300, 30, 200, 60), false },
        { "1", QRect(30, 270, 200, 60), false },
        { "3", QRect(570, 270, 200, 60), false },
        // An edge that does not exist: the bottom, with a warning.
        { "7", QRect(300, 510, 200, 60), true },
        { "-1", QRect(300, 510, 200, 60), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        ini.set("GUI_POSITION", c.position);
        ini.set("GUI_DISTANCE", "30");
        // The capture has to begin before build(), because the position is read and warned about
        // in there.
        navtest::CapturedLog log(10);
        build();
        const std::string lines = log.take();
        EXPECT_EQ(panel->panelRect(), c.geometry);
        EXPECT_EQ(lines.find("GUI_POSITION") != std::string::npos, c.warned) << lines;
        // It follows the view's size.
        widget->resize(400, 300);
        // A widget that is not shown gets its resize event only once it is shown, so the event is
        // sent by hand.
        QResizeEvent resize(QSize(400, 300), QSize(800, 600));
        QApplication::sendEvent(widget.get(), &resize);
        // At the new size the bottom position is (400 - 200) / 2 = 100 and 300 - 60 - 30 = 210. An
        // edge that does not exist has to keep behaving like the bottom here too.
        if (std::string(c.position) == "2" || c.warned) {
            EXPECT_EQ(panel->panelRect(), QRect(100, 210, 200, 60));
        }
        controller.reset();
        widget.reset();
    }
}

TEST_F(PushButtonPanel, TheBackgroundsAlphaShapesThePanelAndTheButtonsShowTheirOverlays)
{
    build();
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    EXPECT_EQ(panel->size(), QSize(200, 60));
    const QRegion shape = panel->mask();
    EXPECT_FALSE(shape.contains(QPoint(5, 30))) << "the transparent columns are not part of the panel";
    EXPECT_TRUE(shape.contains(QPoint(25, 30)));
    EXPECT_TRUE(shape.contains(QPoint(199, 59)));
    // The circle button takes clicks only inside its circle.
    qtPushButtonController::myQButton* circle = button(1);
    // The centre (100, 30) less the radius 15 gives the corner (85, 15), and the diameter gives 30
    // x 30. Within the button the centre is (15, 15); the point (1, 1) lies about 19.8 away from
    // it, inside the rectangle but outside the circle.
    EXPECT_EQ(circle->geometry(), QRect(85, 15, 30, 30));
    EXPECT_TRUE(circle->mask().contains(QPoint(15, 15)));
    EXPECT_FALSE(circle->mask().contains(QPoint(1, 1)));
    EXPECT_EQ(button(0)->toolTip(), QStringLiteral("Vorwaerts"));

    // The forward button hovered: it shows the hover overlay's part under it.
    QEvent enter(QEvent::Enter);
    // Sent directly, so the hover does not depend on where the real mouse pointer is.
    QApplication::sendEvent(button(0), &enter);
    ASSERT_TRUE(button(0)->isHovered());
    // What the screen shows of it: its drawing within its shape.
    QImage picture(panel->size(), QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    // (render places the shape's top-left corner at the offset given)
    panel->render(&picture, shape.boundingRect().topLeft(), shape, QWidget::DrawChildren);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (!shape.contains(QPoint(x, y)))
                picture.setPixel(x, y, qRgba(0, 0, 0, 0));
    testsupport::savePicture(picture, QStringLiteral("push_button_panel_hovered"));
    // The four points are (25, 5) beside the buttons but right of the transparent columns, then
    // one within the hovered box, the centre of the circle, and one within the helicopter button's
    // box.
    EXPECT_EQ(QColor(picture.pixel(25, 5)), kBackground);
    EXPECT_EQ(QColor(picture.pixel(45, 25)), kHover) << "the hovered button";
    EXPECT_EQ(QColor(picture.pixel(100, 30)), kPressed) << "the checked button of the current mode";
    EXPECT_EQ(QColor(picture.pixel(140, 25)), kBackground) << "an unchecked button draws nothing";
    widget->hide();
}

TEST_F(PushButtonPanel, AHeldButtonGivesItsHeldMillisecondsSplitOverThePolls)
{
    // A factor on axis 1 of this device. Like the other settings it has to be there before
    // build().
    ini.set("PUSHB/AXIS_SPEED_1", "0.5");
    build();
    QTest::mousePress(button(0), Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_TRUE(panel->isButtonHeld(0));
    EXPECT_TRUE(panel->isActive());
    EXPECT_TRUE(controller->redrawTimer().isActive()) << "a press asks for frames";
    for (int i = 1; i <= 5; ++i) {
        // Each round moves the clock by 0.1 s, so each poll owes 100 ms times the factor 0.5,
        // which is 50. If a poll did not use up the time it reported, the values would grow from
        // round to round.
        setTime(10.0 + 0.1 * i);
        EXPECT_FLOAT_EQ(poll().axes[1], 100.0f * 0.5f) << "poll " << i;
    }
    // Released between two polls: the rest up to the release comes next.
    setTime(10.53);
    QTest::mouseRelease(button(0), Qt::LeftButton, {}, QPoint(16, 16));
    setTime(10.6);
    // The last poll was at 10.5 and the release at 10.53, so 30 ms are left over. The 70 ms
    // between the release and this poll must not count.
    EXPECT_NEAR(poll().axes[1], 30.0f * 0.5f, 1e-3);
    EXPECT_EQ(poll().axes[1], 0.0f);
    EXPECT_FALSE(panel->isActive());
}

// A quick click moves a step (as if held for the click's step time), and
// the keyboard stays with the view.
TEST_F(PushButtonPanel, AClickMovesAStepAndKeepsTheKeyboardWithTheView)
{
    build();
    // No event loop runs between the polls here: the clock alone decides.
    setTime(10.0);
    QTest::mousePress(button(0), Qt::LeftButton, {}, QPoint(16, 16));
    setTime(10.01);
    QTest::mouseRelease(button(0), Qt::LeftButton, {}, QPoint(16, 16));
    // The button was down for 10 ms only, yet the whole click step is delivered.
    EXPECT_NEAR(poll().axes[1], qtPushButtonController::kClickStepMs, 0.05);
    // Held longer than a step: the held time alone.
    setTime(11.0);
    QTest::mousePress(button(0), Qt::LeftButton, {}, QPoint(16, 16));
    setTime(11.5);
    QTest::mouseRelease(button(0), Qt::LeftButton, {}, QPoint(16, 16));
    // The 500 ms come out without the click step added: the step is a minimum, not an extra.
    EXPECT_NEAR(poll().axes[1], 500.0f, 0.05);
    // A child that took the focus when clicked would draw the key presses away from the view.
    for (QWidget* child : panel->findChildren<QWidget*>())
        EXPECT_EQ(child->focusPolicy(), Qt::NoFocus) << child->metaObject()->className();
    EXPECT_EQ(panel->focusPolicy(), Qt::NoFocus);
}

TEST_F(PushButtonPanel, SlidersGiveAQuadraticResponseWhileHeldAndSpringBack)
{
    ini.set("NM_POI/SLIDER_2", "Axis: 3 Horizontal: [0, 0], [20, 8] Invert: true");
    build();
    struct Case {
        int slider;
        int value;
        int axis;
        float perMs;
    };
    // The sliders run from -1000 to 1000, and the deflection is squared with its sign kept: 500
    // gives (500 / 1000)² = 0.25 for each millisecond held. The vertical slider turns the sign and
    // doubles it to -0.5, and the inverted one turns it to -0.25. The loop holds each for 10 ms,
    // so the first case expects 2.5.
    const Case cases[] = {
        { 0, 500, 0, 0.25f },
        { 0, -500, 0, -0.25f },
        { 0, 1000, 0, 1.0f },
        // Vertical sliders count the other way; this one has speed 2.
        { 1, 500, 2, -0.5f },
        { 1, -500, 2, 0.5f },
        { 2, 500, 3, -0.25f },
    };
    // Carried on from case to case, so the clock never runs backwards between two polls.
    double now = 10.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.slider) + " at " + std::to_string(c.value));
        qtPushButtonController::myQSlider* s = slider(c.slider);
        // The slider is marked as held before its value is set, the order a real drag has; letting
        // go further down is what sends the value back to 0.
        s->setSliderDown(true);
        s->setValue(c.value);
        EXPECT_EQ(panel->activeSlider(), c.slider);
        now += 0.010;
        setTime(now);
        EXPECT_NEAR(poll().axes[c.axis], c.perMs * 10.0f, 1e-4);
        s->setSliderDown(false);
        EXPECT_EQ(s->value(), 0) << "it springs back";
        EXPECT_EQ(panel->activeSlider(), -1);
        now += 0.010;
        setTime(now);
        EXPECT_EQ(poll().axes[c.axis], 0.0f);
    }
    EXPECT_FALSE(panel->isActive());
}

TEST_F(PushButtonPanel, ASliderDraggedWithTheMouseMovesUntilReleased)
{
    build();
    qtPushButtonController::myQSlider* s = slider(0);
    // The handle (12 pixels wide) sits in the middle of the 30-pixel groove.
    const QPoint handle(15, 6);
    QTest::mousePress(s, Qt::LeftButton, {}, handle);
    EXPECT_EQ(panel->activeSlider(), 0);
    // The event names no button as its cause but the left one as still held, which is how Qt
    // describes a move during a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(handle + QPoint(9, 0)), s->mapToGlobal(handle + QPoint(9, 0)),
        Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s, &move);
    EXPECT_EQ(s->value(), 1000) << "9 of the 18 pixels the handle can travel to the right: full deflection";
    // 20 ms at full deflection and speed 1 give 20.
    setTime(10.02);
    EXPECT_NEAR(poll().axes[0], 20.0f, 1e-3);
    QTest::mouseRelease(s, Qt::LeftButton, {}, handle + QPoint(9, 0));
    EXPECT_EQ(s->value(), 0);
    setTime(10.05);
    EXPECT_EQ(poll().axes[0], 0.0f);
}

TEST_F(PushButtonPanel, RecordButtonsAndActionButtons)
{
    build();
    // Id 12 sets the record's button 0 until the next poll.
    QTest::mouseClick(button(3), Qt::LeftButton, {}, QPoint(15, 5));
    // Press and release both lie before this poll, so the panel has to remember the click. It is
    // handed out once: the second poll finds the button at 0 again.
    EXPECT_EQ(poll().buttons[0], 1);
    EXPECT_EQ(poll().buttons[0], 0);
    // FLYTO(Summit) hands its parameter on.
    QSignalSpy flyTo(controller.get(), &QtCamController::flyToTriggered);
    QTest::mouseClick(button(4), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(flyTo.count(), 1);
    EXPECT_EQ(flyTo.at(0).at(0).value<std::string>(), "Summit");
    // The helicopter's button switches the mode, and the panel follows.
    QTest::mouseClick(button(2), Qt::LeftButton, {}, QPoint(5, 5));
    // From here on the indices refer to the helicopter's layout, whose background of 120 x 40 sets
    // the panel's new size.
    EXPECT_EQ(controller->currentModeName(), "NM_HELICOPTER");
    EXPECT_EQ(panel->currentLayoutName(), "NM_HELICOPTER");
    EXPECT_EQ(panel->size(), QSize(120, 40));
}

TEST_F(PushButtonPanel, NavGroupButtonsShowTheCurrentMode)
{
    build();
    EXPECT_TRUE(button(1)->isChecked()) << "SWITCH_MODE_POI in the POI mode";
    EXPECT_FALSE(button(2)->isChecked());
    EXPECT_FALSE(button(0)->isChecked());
    controller->setModeByName("NM_HELICOPTER", false, true);
    // Index 0 is now the helicopter layout's own button for the POI mode. It stays unchecked
    // because the current mode is the helicopter, not because of anything the first layout left
    // behind.
    EXPECT_FALSE(button(0)->isChecked()) << "the helicopter's SWITCH_MODE_POI button";
    controller->setModeByName("NM_POI", false, true);
    EXPECT_TRUE(button(1)->isChecked());
    EXPECT_FALSE(button(2)->isChecked());
}

TEST_F(PushButtonPanel, TheFlyToKeepsThePanelOfTheModeBelowIt)
{
    build();
    // A copy of the pointers: comparing it later shows that the very same button objects are kept,
    // not equal ones built anew.
    const std::vector<qtPushButtonController::myQButton*> before = panel->currentButtons();
    const QRect geometry = panel->panelRect();
    // The settings here have no section for NM_FLYTO, so the panel has no layout of that name to
    // change to.
    controller->pushMode(new ScriptedMode("NM_FLYTO", true), controller->currentMode(), nullptr);
    ASSERT_EQ(controller->currentModeName(), "NM_FLYTO");
    EXPECT_EQ(panel->currentLayoutName(), "NM_POI");
    EXPECT_EQ(panel->currentButtons(), before);
    controller->finishMode(true);
    ASSERT_EQ(controller->currentModeName(), "NM_POI");
    EXPECT_EQ(panel->currentButtons(), before);
    EXPECT_EQ(panel->panelRect(), geometry);
    EXPECT_FALSE(before[0]->isHidden());
}

TEST_F(PushButtonPanel, ALayoutChangeReleasesWhatIsHeld)
{
    build();
    QTest::mousePress(button(0), Qt::LeftButton, {}, QPoint(16, 16));
    slider(1)->setSliderDown(true);
    slider(1)->setValue(800);
    ASSERT_EQ(panel->activeSlider(), 1);
    setTime(10.2);
    controller->setModeByName("NM_HELICOPTER", false, true);
    EXPECT_FALSE(panel->isButtonHeld(0));
    EXPECT_EQ(panel->activeSlider(), -1) << "the helicopter's panel has one slider: index 1 must not stay";
    EXPECT_FALSE(panel->isActive());
    setTime(10.5);
    const InputRecord record = poll();
    // The button was pressed at 10.0 and the layout changed at 10.2, which makes 200 ms. Had the
    // change not released it, the poll at 10.5 would report 500.
    EXPECT_FLOAT_EQ(record.axes[1], 200.0f) << "the button's time up to the change, no more";
    // The slider was held over the same 200 ms, but its share is not carried over the change as
    // the button's is.
    EXPECT_EQ(record.axes[2], 0.0f);
    // Back in the POI mode nothing is held and the slider is centred.
    controller->setModeByName("NM_POI", false, true);
    EXPECT_EQ(slider(1)->value(), 0);
    EXPECT_FALSE(button(0)->isDown());
    setTime(10.8);
    EXPECT_EQ(poll().axes[1], 0.0f);
}

TEST_F(PushButtonPanel, ClicksOnTheTransparentPartsDoNotNavigate)
{
    build();
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    auto* mouse = dynamic_cast<qtMouseController*>(controller->findDevice("MOUSE"));
    ASSERT_NE(mouse, nullptr);
    // Events sent to the window are handed to the widgets by position and mask, as real ones are.
    // Sent to a widget directly, they would skip the very choice this test is about. The native
    // window is there because the widget has been shown.
    QWindow* window = widget->windowHandle();
    ASSERT_NE(window, nullptr);
    // Left of the panel's opaque part but inside its rectangle: the window
    // gives the click to the view, which must not take it.
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(305, 540));
    // With the panel at (300, 510) the click falls on its point (5, 30), within the 20 transparent
    // columns.
    EXPECT_EQ(mouse->activeCount(), 0);
    EXPECT_EQ(mouse->currentRecord().buttons[0], 0);
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(305, 540));
    // On the forward button the button takes it.
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(300 + 40, 510 + 20));
    EXPECT_TRUE(panel->isButtonHeld(0));
    EXPECT_EQ(mouse->activeCount(), 0);
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(300 + 40, 510 + 20));
    EXPECT_FALSE(panel->isButtonHeld(0));
    // Outside the panel the view navigates as before.
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(400, 200));
    EXPECT_EQ(mouse->activeCount(), 1);
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(400, 200));
    // Hidden with the controller, the panel takes nothing.
    controller->hide();
    EXPECT_FALSE(panel->isVisible());
    // The same point as in the first click: with the panel hidden the view takes it, which shows
    // that it was the panel's rectangle that kept the view from navigating before.
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(305, 540));
    EXPECT_EQ(mouse->activeCount(), 1);
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(305, 540));
    controller->show();
    EXPECT_TRUE(panel->isVisible());
    widget->hide();
}

TEST_F(PushButtonPanel, RefusedDescriptionsAreLeftOutWithAWarning)
{
    ini.set("NM_POI/BUTTON_5", "Axis: 20 Box: [0, 0], [10, 10]");
    ini.set("NM_POI/BUTTON_6", "Box: [0, 0], [10, 10] ToolTip: \"nothing\"");
    ini.set("NM_POI/BUTTON_7", "Axis: 1"); // no shape: silently none
    ini.set("NM_POI/SLIDER_2", "Axis: 9 Horizontal: [0, 0], [20, 8]");
    navtest::CapturedLog log(10);
    build();
    const std::string lines = log.take();
    // The five buttons and two sliders are those of the fixture. A refused entry is left out by
    // itself, without costing the layout its other entries.
    EXPECT_EQ(panel->currentButtons().size(), 5u);
    EXPECT_EQ(panel->currentSliders().size(), 2u);
    EXPECT_NE(lines.find("button id 20 is not one of 0 to 19"), std::string::npos) << lines;
    EXPECT_NE(lines.find("neither an id"), std::string::npos) << lines;
    EXPECT_NE(lines.find("slider axis 9"), std::string::npos) << lines;
    // The closing quote narrows the search to the whole description of button 7, so that other
    // messages about axis ids do not match.
    EXPECT_EQ(lines.find("Axis: 1'"), std::string::npos) << lines;
}

// ---- the description syntax ----

TEST(PushButtonDescriptions, ButtonsTheirShapesAndWhatIsRefused)
{
    const std::vector<std::string>& actions = QtCamController::actionNames();
    struct Case {
        const char* text;
        bool made;
        int id;
        QRect bounds;
        const char* action;
        const char* reason;
    };
    // The order of the keys does not matter, and of two actions the last one counts. The bounds
    // are those of the shape: the circle at (50, 40) with radius 10 gives 20 x 20 at (40, 30), and
    // the triangle its enclosing rectangle. The id of twenty digits does not fit an integer and
    // still has to be refused as out of range.
    const Case cases[] = {
        { "Axis: 0 Box: [10, 20], [42, 52]", true, 0, QRect(10, 20, 32, 32), "", "" },
        { "Box:[1,2],[3,4] Axis:11", true, 11, QRect(1, 2, 2, 2), "", "" },
        { "Axis: 5 Circle: [50, 40], 10", true, 5, QRect(40, 30, 20, 20), "", "" },
        { "Axis: 19 Polygon: [0, 0], [10, 0], [5, 8]", true, 19, QRect(0, 0, 10, 8), "", "" },
        { "Action: FLYTO(Summit) Box: [0, 0], [5, 5]", true, -1, QRect(0, 0, 5, 5), "FLYTO(Summit)", "" },
        { "Action: NORTHING Action: SOUTHING Box: [0, 0], [5, 5]", true, -1, QRect(0, 0, 5, 5), "SOUTHING", "" },
        // Refused silently: no shape, a two-vertex polygon.
        { "Axis: 3 ToolTip: \"x\"", false, -1, QRect(), "", "" },
        { "Axis: 3 Polygon: [0, 0], [10, 10]", false, -1, QRect(), "", "" },
        // Refused with a reason.
        { "Axis: 20 Box: [0, 0], [5, 5]", false, -1, QRect(), "", "button id 20" },
        { "Axis: 99999999999999999999 Box: [0, 0], [5, 5]", false, -1, QRect(), "", "is not one of 0 to 19" },
        { "Box: [0, 0], [5, 5]", false, -1, QRect(), "", "neither an id" },
        { "Action: NOT_AN_ACTION Box: [0, 0], [5, 5]", false, -1, QRect(), "", "neither an id" },
        { "Axis: 1 Box: [0, 0], [99999, 5]", false, -1, QRect(), "", "beyond 16384" },
        { "Axis: 1 Box: [10, 10], [5, 5]", false, -1, QRect(), "", "does not lie right of and below" },
        { "Axis: 1 Circle: [10, 10], 2000000", false, -1, QRect(), "", "beyond 16384" },
        { "Axis: 1 Circle: [10, 10], 0", false, -1, QRect(), "", "no radius" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        pushbuttons::ButtonDescription button;
        pushbuttons::Refusal refusal;
        EXPECT_EQ(pushbuttons::parseButton(QString::fromLatin1(c.text), actions, button, refusal), c.made);
        if (c.made) {
            EXPECT_EQ(button.id, c.id);
            EXPECT_EQ(QRect(button.x, button.y, button.width, button.height), c.bounds);
            EXPECT_EQ(button.actionText, c.action);
        }
        EXPECT_NE(refusal.reason.find(c.reason), std::string::npos) << refusal.reason;
        // Searching for an empty text succeeds in any string, so the cases without a reason need
        // this stricter test that the refusal stayed silent.
        if (std::string(c.reason).empty()) {
            EXPECT_EQ(refusal.reason, "");
        }
    }
    // A polygon of many vertices is bounded.
    QString many = QStringLiteral("Axis: 1 Polygon:");
    // The coordinates stay small, up to 99 across and 10 down, so the 1100 vertices are the one
    // thing to refuse: the limit is 1024.
    for (int i = 0; i < 1100; ++i)
        many += QStringLiteral(" [%1, %2],").arg(i % 100).arg(i / 100);
    pushbuttons::ButtonDescription button;
    pushbuttons::Refusal refusal;
    EXPECT_FALSE(pushbuttons::parseButton(many, actions, button, refusal));
    EXPECT_NE(refusal.reason.find("more than 1024 vertices"), std::string::npos);
}

TEST(PushButtonDescriptions, ToggleAndNavGroupButtonsShowTheirAction)
{
    const std::vector<std::string>& actions = QtCamController::actionNames();
    pushbuttons::ButtonDescription button;
    pushbuttons::Refusal refusal;
    // The same description is filled three times in this test, so a flag left over from an earlier
    // parse would show: navGroup has to be false again after the second one, toggle after the
    // third.
    ASSERT_TRUE(pushbuttons::parseButton(
        QStringLiteral("Action: SWITCH_MODE_POI NavGroup Box: [0, 0], [5, 5]"), actions, button, refusal));
    EXPECT_TRUE(button.navGroup);
    EXPECT_TRUE(button.toggle);
    EXPECT_EQ(button.actionId, QtCamController::SwitchModePoi);
    ASSERT_TRUE(pushbuttons::parseButton(
        QStringLiteral("Action: TOGGLE_SHAPES toggle Box: [0, 0], [5, 5]"), actions, button, refusal));
    EXPECT_FALSE(button.navGroup);
    EXPECT_TRUE(button.toggle);
    EXPECT_EQ(button.actionId, QtCamController::ToggleShapes);
    ASSERT_TRUE(
        pushbuttons::parseButton(QStringLiteral("Action: NORTHING Box: [0, 0], [5, 5]"), actions, button, refusal));
    EXPECT_FALSE(button.toggle);
    // The action is accepted although it has no id here: -1 does not mean that the button was
    // refused.
    EXPECT_EQ(button.actionId, -1);
}

TEST(PushButtonDescriptions, SlidersTheirOrientationAndSpeed)
{
    struct Case {
        const char* text;
        bool made;
        bool horizontal;
        float speed;
        bool invert;
    };
    // The direction of a vertical slider is already in the sign of its speed, so 2.0 is stored as
    // -2, while Invert is kept as a flag of its own. Axis 6 is the last one accepted, the keys are
    // case-sensitive, and a groove without width is refused.
    const Case cases[] = {
        { "Axis: 0 Horizontal: [0, 0], [100, 10]", true, true, 1.0f, false },
        // The speed wants a character after its first digit.
        { "Axis: 0 Horizontal: [0, 0], [100, 10] Speed: 2", true, true, 1.0f, false },
        { "Axis: 0 Horizontal: [0, 0], [100, 10] Speed: 2.0", true, true, 2.0f, false },
        { "Axis: 0 Horizontal: [0, 0], [100, 10] Speed: 25", true, true, 25.0f, false },
        { "Axis: 0 Horizontal: [0, 0], [100, 10] Speed: 0.5 Invert: true", true, true, 0.5f, true },
        { "Axis: 6 Vertical: [0, 0], [10, 100] Speed: 2.0", true, false, -2.0f, false },
        { "Axis: 6 vertical: [0, 0], [10, 100]", false, false, 0.0f, false },
        { "Horizontal: [0, 0], [100, 10]", false, false, 0.0f, false },
        { "Axis: 7 Horizontal: [0, 0], [100, 10]", false, false, 0.0f, false },
        { "Axis: 1 Horizontal: [0, 0], [0, 10]", false, false, 0.0f, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        pushbuttons::SliderDescription slider;
        pushbuttons::Refusal refusal;
        ASSERT_EQ(pushbuttons::parseSlider(QString::fromLatin1(c.text), slider, refusal), c.made);
        // For a refused description the remaining columns hold no expectation, so they are not
        // compared.
        if (!c.made)
            continue;
        EXPECT_EQ(slider.horizontal, c.horizontal);
        EXPECT_FLOAT_EQ(slider.speed, c.speed);
        EXPECT_EQ(slider.invert, c.invert);
    }
}

} // namespace
