// The selected path rendered as a video and the camera dialog of the
// high-resolution screenshot: what the render dialog's answer starts, when
// the renderer stops, the "NOP" mode while the camera dialog is open and
// the way from its "Screenshot" button to the screenshot dialog; over the
// relief, the frames of a path video and the dialog's turns of the view.
// Also the navigation cursor as one of the widget's mouse modes.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/geo/UTMInverseTable.h"
#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPWidget.h"
#include "terrain/widget/capture/CameraManipulatorDialog.h"
#include "terrain/widget/capture/HiResScreenshotDialog.h"
#include "terrain/widget/capture/RenderDialog.h"
#include "terrain/widget/capture/VideoRenderer.h"
#include "terrain/navigation/CameraPosition.h"
#include "terrain/navigation/FlightClock.h"
#include "terrain/navigation/FollowPathControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/navigation/qtMouseController.h"
#include "terrain/navigation/MouseModeManager.h"
#include "terrain/base/DialogHooks.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "tests/terrain/WidgetPictureSupport.h"
#include "engine/render/TerrainEngine.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pathvideoandcameradialogtest {

namespace {

// Answers the next modal dialog of the type once it is up (polling, since
// the dialog runs its own loop); the poll ends with the returned timer.
template <typename Dialog>
std::unique_ptr<QTimer> answerNextModal(std::function<void(Dialog&)> answer, int* answered = nullptr)
{
    // The timer fires inside the dialog's own event loop, so it must run before the call that
    // opens the dialog. The caller has to keep the returned pointer until the dialog has closed;
    // if no dialog comes up, the polling ends when that pointer goes.
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(20);
    QTimer* poll = timer.get();
    // The callable is copied, but whatever it captured by reference, and the counter, must outlive
    // the timer.
    QObject::connect(poll, &QTimer::timeout, [poll, answer, answered] {
        // With no modal dialog up, or one of another type, the cast gives null and the next tick,
        // 20 ms later, looks again.
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            // Stopped before the answer runs: an answer that spins an event loop of its own would
            // otherwise be called a second time for the same dialog.
            poll->stop();
            if (answered)
                ++*answered;
            answer(*dialog);
        }
    });
    timer->start();
    return timer;
}

// A feature of the wkt geometry.
OGRFeature* videoFeature(const char* wkt)
{
    // A definition starts with a reference count of 0. Reference() makes it 1, the feature adds
    // its own for 2, and Release() leaves the feature's as the last, so the definition goes with
    // its feature.
    auto* definition = new OGRFeatureDefn("video");
    definition->Reference();
    OGRFeature* f = OGRFeature::CreateFeature(definition);
    definition->Release();
    OGRGeometry* geometry = nullptr;
    // EXPECT and not ASSERT, since the fatal macros cannot return from a function with a result.
    // With bad text the geometry stays null and the caller gets a feature without one.
    EXPECT_EQ(OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry), OGRERR_NONE) << wkt;
    // The feature takes the geometry over without a copy, so it must not be deleted here.
    f->SetGeometryDirectly(geometry);
    return f;
}

// The renderer of the run given back idle and without a widget.
void resetRenderer()
{
    // The renderer is one object shared by all tests, so each setting a test may have changed is
    // put back here. The range is not among them; a test that leaves an odd one resets it itself.
    VideoRenderer& renderer = VideoRenderer::instance();
    // Stopped first, while the renderer still has the widget and the settings it was started with.
    renderer.stopRendering();
    renderer.setEngineWidget(nullptr);
    renderer.setFormat(VideoRenderer::JpegFrames);
    renderer.setFrameFolder(std::string());
    renderer.setVideoFile(std::string());
    renderer.setZeroNumbering(false);
    renderer.setStencilAlphaReference(-1.0f);
    renderer.setSize(400, 300);
    renderer.setFrameRate(25);
    // The clock is shared like the renderer; one left locked by a failed test would hold up the
    // flights of the next.
    FlightClock::instance().unlock();
}

// The renderer's and the view's messages, answered at once and kept.
struct MessageLog {
    MessageLog()
    {
        // Dialogs that come through this hook are answered with Ok and never executed, so no test
        // blocks on a message. Only message boxes leave a text; other dialogs pass unrecorded.
        dialogHooks().runDialog = [this](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog))
                texts.push_back(box->text().toStdString());
            return int(QMessageBox::Ok);
        };
    }
    // The hook has captured this object and must not outlive it.
    ~MessageLog() { dialogHooks().runDialog = nullptr; }
    std::vector<std::string> texts;
};

// Looks only at the modes waiting under the current one. The current mode is not on the stack, so
// a test that wants to know whether a mode is in play at all has to check currentModeName() as
// well.
bool stackHolds(const QtCamController& controller, const std::string& name)
{
    const std::vector<ControlMode*>& stack = controller.modeStack();
    return std::any_of(stack.begin(), stack.end(), [&name](ControlMode* mode) { return mode->name() == name; });
}

// ---- without GL: what the dialogs' answers start ----

class PathVideo : public testing::Test, navtest::ApplicationFirst {
protected:
    // NM_POI is made current before a test starts, so that each flight has a mode to return to and
    // the tests can tell "back to before" from "no mode at all".
    PathVideo()
    {
        resetRenderer();
        widget = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        controller = new QtCamController(widget.get(), "camcontroller", widget.get());
        widget->setCamController(controller);
        controller->addMode(new navtest::ScriptedMode("NM_POI"));
        controller->setModeByName("NM_POI", false, false);
        panel = std::make_unique<shp::SHPWidget>(&list);
        widget->setShapeWidget(panel.get());
        layer = new shp::SHPGroupItem(&list, "Layer");
    }
    ~PathVideo() override
    {
        // Rendering is stopped while the widget still exists; the pending messages are then
        // delivered while the log is still there to answer them.
        resetRenderer();
        // The renderer's messages still on their way reach the log.
        QCoreApplication::processEvents();
        if (widget)
            widget->setShapeWidget(nullptr);
        // Destroyed here and not with the members, so that what the widget's end writes to the
        // journal is cleared too. A test may have destroyed the widget already, hence the check
        // above.
        widget.reset();
        navtest::journal().clear();
    }

    // Makes a shape with the given geometry and a list entry for it under the layer. The entry is
    // returned but not made current; the caller does that.
    shp::SHPObjectItem* add(const char* label, const char* wkt)
    {
        shp::SHPShapefile* file = list.shapefile();
        auto port = std::make_unique<shp::SHPObjectPersistentDataPort>(file, videoFeature(wkt));
        // The object gets the plain pointer first and the ownership in the next line. Moving the
        // unique_ptr does not move the port itself, so the pointer stays valid.
        auto* object = new shp::SHPObject(file, port.get());
        object->takePort(std::move(port));
        file->addObject(object);
        return new shp::SHPObjectItem(layer, label, object);
    }

    configtest::IniScope ini;
    // Declared before the widget and the panel, so the hook is still in place while these are
    // destroyed.
    MessageLog messages;
    std::unique_ptr<TerrainEngineWidget> widget;
    QtCamController* controller = nullptr;
    // The panel below is built on this list. Members are destroyed in reverse order, so the list
    // has to stay declared before the panel.
    shp::SHPListView list;
    std::unique_ptr<shp::SHPWidget> panel;
    shp::SHPGroupItem* layer = nullptr;
};

TEST_F(PathVideo, OnlyALineIsOfferedAndARejectedDialogStartsNothing)
{
    VideoRenderer& renderer = VideoRenderer::instance();
    struct Case {
        const char* name;
        const char* wkt; // null: no current entry
        bool dialog;
    } cases[] = {
        { "no current entry", nullptr, false },
        { "a point", "POINT (11 47)", false },
        { "an area", "POLYGON ((11 47, 11.01 47, 11.01 47.01, 11 47))", false },
        { "a line, the dialog cancelled", "LINESTRING (11 47, 11.01 47.005, 11.02 47.0)", true },
        { "a line of several parts, cancelled", "MULTILINESTRING ((11 47, 11.01 47), (11.1 47, 11.12 47.01))", true },
    };
    auto* mouse = dynamic_cast<qtMouseController*>(controller->findDevice("MOUSE"));
    ASSERT_NE(mouse, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.setCurrentItem(c.wkt ? add(c.name, c.wkt) : nullptr);
        // A flight under way and the current mode's mouse style.
        FlightClock::instance().setTime(3.5f);
        mouse->setMouseMode(2);
        // The count runs on over all tests, so only its difference to this value says anything.
        const int starts = renderer.startCount();
        int shown = 0;
        double offered = -1.0;
        int wholeSeconds = -1;
        // Made anew for each case and gone at its end. A timer left over from a case without a
        // dialog would otherwise answer the dialog of the next case and count it for the wrong
        // one.
        const auto poll = answerNextModal<RenderDialog>(
            [&](RenderDialog& dialog) {
                offered = dialog.duration();
                wholeSeconds = dialog.findChild<QSpinBox*>(QStringLiteral("to_spinbox"))->value();
                dialog.reject();
            },
            &shown);
        widget->renderSelectedPath();
        // Three polling intervals, so that a dialog opened only later from the event loop would be
        // counted as well.
        QTest::qWait(60);
        EXPECT_EQ(shown, c.dialog ? 1 : 0);
        if (c.dialog) {
            EXPECT_GT(offered, 0.0) << "the flight's length in seconds";
            // The spin box holds whole seconds, cut and not rounded: a flight of 12.7 s has to
            // offer 12.
            EXPECT_EQ(wholeSeconds, int(offered)) << "the whole flight is selected";
        }
        EXPECT_EQ(controller->currentModeName(), "NM_POI");
        EXPECT_TRUE(controller->modeStack().empty());
        // The follow mode must not even be registered, which the empty stack alone would not show.
        EXPECT_EQ(controller->findMode("NM_FOLLOW_PATH"), nullptr);
        EXPECT_EQ(renderer.startCount(), starts);
        EXPECT_FALSE(renderer.isRendering());
        EXPECT_FALSE(widget->pathRunning());
        EXPECT_EQ(FlightClock::instance().time(), 3.5f) << "measuring the flight leaves the clock alone";
        EXPECT_EQ(mouse->mouseMode(), 2) << "and the mouse's style";
    }
    // The reset between the tests unlocks the clock but leaves its time, so the 3.5 s are taken
    // back here.
    FlightClock::instance().setTime(0.0f);
}

TEST_F(PathVideo, AcceptedTheRendererStartsWithTheFlightAndStopsWhenItEnds)
{
    VideoRenderer& renderer = VideoRenderer::instance();
    QTemporaryDir frames;
    list.setCurrentItem(add("Steig", "LINESTRING (11 47, 11.01 47.005, 11.02 47.0)"));
    // The renderer counts on from earlier tests; the third flight below, with i = 2, therefore
    // expects starts + 3.
    const int starts = renderer.startCount();
    // How each flight ends: the flight's own end (the return mode comes
    // back), a switch to another mode, the controller's end of all flights.
    const std::vector<std::function<void()>> ends = {
        [this] { controller->finishMode(false); },
        [this] { controller->setModeByName("NM_POI", false, true); },
        [this] { controller->finishMode(true); },
    };
    for (std::size_t i = 0; i < ends.size(); ++i) {
        SCOPED_TRACE(i);
        // The timer lives for one pass only, so each flight's dialog gets exactly one answer.
        const auto poll = answerNextModal<RenderDialog>([&frames](RenderDialog& dialog) {
            dialog.findChild<QSpinBox*>(QStringLiteral("framerate_spinbox"))->setValue(10);
            dialog.setFramePath(frames.path());
            dialog.accept();
        });
        widget->renderSelectedPath();
        // Checked without waiting: the call returns only after the dialog has been answered, and
        // the renderer has to be running by then.
        EXPECT_EQ(renderer.startCount(), starts + int(i) + 1);
        ASSERT_TRUE(renderer.isRendering());
        EXPECT_EQ(renderer.frameRate(), 10);
        EXPECT_EQ(renderer.frameFolder(), frames.path().toStdString());
        EXPECT_GT(renderer.endFrame(), 0);
        EXPECT_EQ(renderer.engineWidget(), widget.get());
        EXPECT_TRUE(FlightClock::instance().isLocked()) << "the flight runs on the video's clock";
        EXPECT_TRUE(widget->pathRunning());
        // The follow flight is current, or waits under the turn towards the
        // path; the mode current before waits to come back.
        const std::string current = controller->currentModeName();
        EXPECT_TRUE(current == "NM_FOLLOW_PATH" || stackHolds(*controller, "NM_FOLLOW_PATH")) << current;
        EXPECT_TRUE(stackHolds(*controller, "NM_POI"));

        // A turn flight in front of the path ending is not the end.
        if (current != "NM_FOLLOW_PATH") {
            // Ends just the current mode and uncovers the follow flight waiting below it. This
            // also makes sure that the end tried next hits the follow flight and not the turn
            // before it.
            controller->finishMode(false);
            EXPECT_EQ(controller->currentModeName(), "NM_FOLLOW_PATH");
            EXPECT_TRUE(renderer.isRendering());
        }
        ends[i]();
        EXPECT_EQ(controller->currentModeName(), "NM_POI");
        EXPECT_FALSE(renderer.isRendering()) << "the video ends with its flight";
        EXPECT_FALSE(FlightClock::instance().isLocked());
        EXPECT_FALSE(widget->pathRunning());
    }
}

TEST_F(PathVideo, FramesAreNumberedFromTheStartOrFromZeroAndTheClockStartsAtTheStart)
{
    VideoRenderer& renderer = VideoRenderer::instance();
    renderer.setEngineWidget(widget.get());
    renderer.setFrameRate(25);
    QTemporaryDir folder;
    // A folder that does not exist yet, so that the start has to make it.
    renderer.setFrameFolder(folder.filePath("summit").toStdString());
    // The clock is the start frame divided by the rate of 25: frame 100 gives 4.0 s and frame 30
    // gives 1.2 s. Numbering from zero changes only the file name: frame 100 is then image_00000,
    // but its time remains 4.0 s. For the AVI video the single frames are JPEG files.
    struct Case {
        int start;
        bool zeroNumbering;
        int format;
        const char* firstFile;
        float clock;
    } cases[] = {
        { 0, false, VideoRenderer::JpegFrames, "image_00000.jpg", 0.0f },
        { 100, true, VideoRenderer::JpegFrames, "image_00000.jpg", 4.0f },
        { 100, false, VideoRenderer::PngFrames, "image_00100.png", 4.0f },
        { 30, false, VideoRenderer::AviVideo, "image_00030.jpg", 1.2f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        renderer.setFormat(c.format);
        renderer.setZeroNumbering(c.zeroNumbering);
        renderer.setRange(c.start, c.start + 250);
        // Set in every case, though only a video format refuses to start without it.
        renderer.setVideoFile(folder.filePath("summit.avi").toStdString());
        ASSERT_TRUE(renderer.startRendering()) << renderer.lastError().toStdString();
        ASSERT_TRUE(renderer.isRendering());
        // The argument is the frame's number in the flight, not the number in the file name: with
        // zero numbering, 100 gives image_00000.jpg.
        EXPECT_EQ(renderer.frameFileName(c.start), folder.filePath("summit/").toStdString() + c.firstFile);
        EXPECT_TRUE(QDir(folder.filePath("summit")).exists()) << "the frame folder is made";
        EXPECT_TRUE(FlightClock::instance().isLocked());
        EXPECT_FLOAT_EQ(FlightClock::instance().time(), c.clock);
        renderer.stopRendering();
        EXPECT_FALSE(FlightClock::instance().isLocked());
    }
    // A range that ends before it starts is reported and kept.
    navtest::CapturedLog log(1);
    // The wrong range is reported but stored all the same, so the checks below read back 20 and
    // 10.
    renderer.setRange(20, 10);
    EXPECT_NE(log.take().find("must not be greater than the number of the last frame"), std::string::npos);
    EXPECT_EQ(renderer.currentFrame(), 20);
    EXPECT_EQ(renderer.endFrame(), 10);
    // Put back by hand, since the reset between the tests does not touch the range.
    renderer.setRange(0, 0);
}

TEST_F(PathVideo, AVideoEndsWithItsView)
{
    VideoRenderer& renderer = VideoRenderer::instance();
    renderer.setEngineWidget(widget.get());
    renderer.setRange(0, 10);
    QTemporaryDir folder;
    renderer.setFrameFolder(folder.path().toStdString());
    ASSERT_TRUE(renderer.startRendering()) << renderer.lastError().toStdString();
    ASSERT_TRUE(renderer.isRendering());
    // The panel belongs to the fixture and outlives the widget here, so the two are parted first.
    widget->setShapeWidget(nullptr);
    widget.reset();
    // The renderer lives longer than any widget. It has to stop and forget the pointer by itself,
    // or its next frame would use a destroyed view.
    EXPECT_FALSE(renderer.isRendering());
    EXPECT_FALSE(FlightClock::instance().isLocked()) << "no flight is left on a held clock";
    EXPECT_EQ(renderer.engineWidget(), nullptr);
}

TEST_F(PathVideo, BadSettingsStartNothingAndSayWhy)
{
    VideoRenderer& renderer = VideoRenderer::instance();
    QTemporaryDir folder;
    const std::string frames = folder.path().toStdString();
    // Each case spoils one setting and keeps the others valid, so the reason found can only come
    // from that one. The reasons are fragments of the German message and have to follow changes of
    // its wording.
    struct Case {
        const char* name;
        int width, height, rate, format;
        std::string folder, video;
        const char* reason;
    } cases[] = {
        { "no width", 0, 300, 25, VideoRenderer::JpegFrames, frames, "", "0 x 300" },
        { "negative height", 400, -2, 25, VideoRenderer::PngFrames, frames, "", "400 x -2" },
        { "no frame rate", 400, 300, 0, VideoRenderer::JpegFrames, frames, "", "Bildrate 0" },
        { "no folder", 400, 300, 25, VideoRenderer::JpegFrames, "", "", "kein Ordner" },
        { "AVI without a video file", 400, 300, 25, VideoRenderer::AviVideo, frames, "", "keine Videodatei" },
        { "MPEG at 15 frames per second", 400, 300, 15, VideoRenderer::MpegVideo, frames, frames + "/v.mpg",
            "nicht mit 15" },
        { "a folder below a file", 400, 300, 25, VideoRenderer::JpegFrames, frames + "/file/sub", "", "angelegt" },
    };
    {
        // A plain file in the place of a folder: "file/sub" cannot be created below it, which
        // gives the last case its failure. The scope closes the file before the cases run.
        QFile file(folder.filePath("file"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    list.setCurrentItem(add("Steig", "LINESTRING (11 47, 11.01 47.005, 11.02 47.0)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set directly, as another caller would.
        renderer.setEngineWidget(widget.get());
        // The renderer keeps its settings between starts, so each case sets them all; a bad value
        // of the case before would otherwise give the wrong reason.
        renderer.setSize(c.width, c.height);
        renderer.setFrameRate(c.rate);
        renderer.setFormat(c.format);
        renderer.setFrameFolder(c.folder);
        renderer.setVideoFile(c.video);
        renderer.setRange(0, 10);
        const int starts = renderer.startCount();
        EXPECT_FALSE(renderer.startRendering());
        EXPECT_NE(renderer.lastError().toStdString().find(c.reason), std::string::npos)
            << renderer.lastError().toStdString();
        EXPECT_FALSE(renderer.isRendering());
        EXPECT_FALSE(FlightClock::instance().isLocked());
        // A refused start must not count as one.
        EXPECT_EQ(renderer.startCount(), starts);
    }

    // Through "Pfad rendern": the dialog's answer without a video file is
    // said in a message and no flight starts.
    messages.texts.clear();
    const auto poll = answerNextModal<RenderDialog>([](RenderDialog& dialog) {
        // The format's number is used as the index, so the entries of the box must stay in the
        // order of the renderer's formats.
        dialog.findChild<QComboBox*>(QStringLiteral("format_combobox"))->setCurrentIndex(VideoRenderer::AviVideo);
        dialog.setFramePath(QString());
        dialog.accept();
    });
    widget->renderSelectedPath();
    // The message box is answered by the log's hook and not by the timer, which looks only for the
    // render dialog. So the text is there as soon as the call returns.
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("keine Videodatei"), std::string::npos) << messages.texts[0];
    EXPECT_FALSE(renderer.isRendering());
    EXPECT_FALSE(widget->pathRunning());
    EXPECT_EQ(controller->currentModeName(), "NM_POI");
    EXPECT_TRUE(controller->modeStack().empty());
}

TEST_F(PathVideo, CameraDialogHoldsTheCameraInNopAndAsksForTheScreenshot)
{
    ini.set("SCREENSHOT_DEFAULT_DIR", QDir::tempPath().toStdString());
    // Returns with the dialog still open, since it is not modal; the checks below run beside it.
    widget->selectYaw();
    EXPECT_EQ(controller->currentModeName(), "NOP");
    // Since findMode() cannot find it, code that needs to know about this mode has to ask for the
    // current mode's name.
    EXPECT_EQ(controller->findMode("NOP"), nullptr) << "current without being registered";
    auto* dialog = widget->findChild<CameraManipulatorDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(dialog->okButton()->text(), QStringLiteral("Anwenden"));
    EXPECT_EQ(dialog->cancelButton()->text(), QString::fromUtf8("Schließen"));

    // "Screenshot" reaches the high-resolution screenshot's dialog and
    // leaves the camera dialog open.
    int asked = 0;
    const auto poll = answerNextModal<HiResScreenshotDialog>([](HiResScreenshotDialog& d) { d.reject(); }, &asked);
    QTest::mouseClick(dialog->screenshotButton(), Qt::LeftButton);
    // Gives the screenshot dialog time to come up and be answered, should it open only after the
    // click has returned.
    QTest::qWait(60);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(dialog->isVisible());

    // "Anwenden" keeps it open; opening it again does not stack a second NOP.
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    widget->selectYaw();
    EXPECT_EQ(controller->currentModeName(), "NOP");
    // Each call makes a dialog of its own as a child of the widget, so both are found.
    EXPECT_EQ(widget->findChildren<CameraManipulatorDialog*>().size(), 2);

    // "Schließen" destroys the first dialog and hands the camera back.
    QPointer<CameraManipulatorDialog> first(dialog);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QTest::qWait(10);
    // An object given to deleteLater() goes only when its DeferredDelete event is delivered.
    // Sending these events here makes sure of it before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    // Also shows that NOP was not stacked twice: closing one dialog would then have uncovered the
    // second NOP and not NM_POI.
    EXPECT_EQ(controller->currentModeName(), "NM_POI");
    // The loop runs over a list of its own, so deleting the children does not disturb it.
    for (CameraManipulatorDialog* other : widget->findChildren<CameraManipulatorDialog*>())
        delete other;
}

TEST_F(PathVideo, NavigationCursorIsTheWidgetsLowestMouseMode)
{
    auto* mouse = dynamic_cast<qtMouseController*>(controller->findDevice("MOUSE"));
    ASSERT_NE(mouse, nullptr);
    MouseMode* navigation = mouse->navigationMouseMode();
    ASSERT_NE(navigation, nullptr) << "registered through the controller with the widget's manager";
    EXPECT_EQ(navigation->priority, 0);
    EXPECT_TRUE(navigation->matchesNoModifiers);
    // All bits set: whatever modifier is pressed falls within the mask. Together with
    // matchesNoModifiers, navigation fits in any case and is what remains when no mode of higher
    // priority wants the mouse.
    EXPECT_EQ(navigation->modifierMask, Qt::KeyboardModifiers(QFlag(-1)));
    MouseModeManager* modes = widget->mouseModes();
    EXPECT_EQ(modes->currentMode(), navigation) << "no tool and no blending: navigation has the mouse";

    // A tool that has the mouse keeps its cursor when navigation changes its own.
    MouseMode* tool = widget->toolMouseMode();
    // Enabled before the cursor is set, so that the cursor belongs to the mode that has the mouse
    // and shows on the widget.
    tool->enabled = true;
    tool->setCursor(QCursor(Qt::CrossCursor));
    EXPECT_EQ(widget->cursor().shape(), Qt::CrossCursor);
    // Changes the navigation's own cursor underneath; it may show only once the tool is off, as
    // checked below.
    mouse->setMouseMode(2);
    EXPECT_EQ(widget->cursor().shape(), Qt::CrossCursor);
    // Switching the flag off is followed by applyCurrentMode(), which picks the mode anew and sets
    // its cursor.
    tool->enabled = false;
    modes->applyCurrentMode();
    EXPECT_EQ(modes->currentMode(), navigation);
    EXPECT_EQ(widget->cursor().shape(), mouse->navigationCursor().shape());

    // Another mode added through the widget takes its place by priority.
    MouseMode* added = widget->addMouseMode(5, Qt::ControlModifier, true, QCursor(Qt::WaitCursor));
    ASSERT_NE(added, nullptr);
    // Current by its priority of 5 over navigation's 0, although the test presses no key.
    EXPECT_EQ(modes->currentMode(), added);
    EXPECT_EQ(widget->cursor().shape(), Qt::WaitCursor);
    added->enabled = false;
    modes->applyCurrentMode();
}

// ---- over the relief ----

// The start view held still, with the relief's collision object, which
// flights started from it keep above the ground.
class StillOverRelief : public widgetpicture::StillMode {
public:
    using StillMode::StillMode;
    // Null until the fixture sets the member. The pointer is borrowed from the fixture's
    // ReliefCollision, which has to outlive this mode.
    CollisionInfo* collisionInfo() override { return collision; }
    CollisionInfo* collision = nullptr;
};

class PathVideoPictures : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    PathVideoPictures()
    {
        resetRenderer();
        // The same name as the mode the fixture builds, so that the widget starts in the mode the
        // tests return to.
        ini.set("START_NAVIGATIONMODE", "NM_HELICOPTER");
    }
    ~PathVideoPictures() override
    {
        resetRenderer();
        QCoreApplication::processEvents();
        if (widget)
            widget->setShapeWidget(nullptr);
        // Dropped in the destructor's body, before the members go: the mode still points into the
        // fixture's collision object.
        dropWidget();
    }
    // Not part of the constructor, because the ASSERT macros leave by a plain return, which a
    // constructor does not allow. Callers wrap it in ASSERT_NO_FATAL_FAILURE, since a failure here
    // would not end the test by itself.
    void buildWidget()
    {
        ASSERT_NO_FATAL_FAILURE(startWidget(320, 240));
        auto* still = new StillOverRelief("NM_HELICOPTER");
        addController(still);
        // Needs the controller's datum and so comes after the controller. The mode gets its
        // pointer before the first frame is drawn.
        collision = std::make_unique<widgetpicture::ReliefCollision>(controller->datum());
        ASSERT_TRUE(collision->found);
        still->collision = &collision->camera;
        showRelief();
        settledFrame();
    }
    std::unique_ptr<widgetpicture::ReliefCollision> collision;
    MessageLog messages;
};

TEST_F(PathVideoPictures, FramesOfThePathVideoAreNumberedPicturesOfTheFlight)
{
    ASSERT_NO_FATAL_FAILURE(buildWidget());
    shp::SHPListView list;
    shp::SHPWidget panel(&list);
    widget->setShapeWidget(&panel);
    auto* layer = new shp::SHPGroupItem(&list, "Layer");
    // 4 km across the valley in front of the start view, on the relief.
    std::string wkt = "LINESTRING Z (";
    // Nine points in steps of 400 m east and 300 m north, 500 m each, which makes the 4 km in
    // eight steps.
    for (int i = 0; i <= 8; ++i) {
        GeodCoordd g;
        ASSERT_TRUE(utmToLatLon(598000.0 + 400.0 * i, 5199000.0 + 300.0 * i, 32, false, g));
        // WKT takes x before y, so the longitude comes first; the height is read from the relief
        // at the same point.
        wkt += (i ? ", " : "") + std::to_string(g.lon) + " " + std::to_string(g.lat) + " "
            + std::to_string(widgetpicture::reliefAt(g.lat, g.lon));
    }
    wkt += ")";
    auto port = std::make_unique<shp::SHPObjectPersistentDataPort>(list.shapefile(), videoFeature(wkt.c_str()));
    auto* object = new shp::SHPObject(list.shapefile(), port.get());
    object->takePort(std::move(port));
    list.shapefile()->addObject(object);
    list.setCurrentItem(new shp::SHPObjectItem(layer, "Weg", object));

    QTemporaryDir frames;
    const auto poll = answerNextModal<RenderDialog>([&frames](RenderDialog& dialog) {
        dialog.findChild<QSpinBox*>(QStringLiteral("width_spinbox"))->setValue(160);
        dialog.findChild<QSpinBox*>(QStringLiteral("height_spinbox"))->setValue(120);
        // Few frames a second keep the test short: two seconds make 2 * 4 = 8 pictures.
        dialog.findChild<QSpinBox*>(QStringLiteral("framerate_spinbox"))->setValue(4);
        dialog.findChild<QComboBox*>(QStringLiteral("format_combobox"))->setCurrentIndex(VideoRenderer::PngFrames);
        // The first two seconds: frames 0 to 7.
        dialog.findChild<QSpinBox*>(QStringLiteral("to_spinbox"))->setValue(2);
        dialog.setFramePath(frames.path());
        dialog.accept();
    });
    VideoRenderer& renderer = VideoRenderer::instance();
    std::vector<std::pair<unsigned, float>> made;
    struct Progress {
        std::vector<std::pair<unsigned, float>>* made;
        void onFrame(unsigned frame, float seconds) { made->push_back({ frame, seconds }); }
    } progress { &made };
    // Connected before the rendering starts, so that frame 0 is not missed.
    renderer.frameRendered.connect(&progress, &Progress::onFrame);
    widget->renderSelectedPath();
    ASSERT_TRUE(renderer.isRendering());
    // Runs the event loop, which the rendering needs to get on, and returns as soon as it is over;
    // two minutes are only the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !renderer.isRendering(); }, 120000));
    // The renderer outlives this test, while the receiver is a local object.
    renderer.frameRendered.disconnect(&progress, &Progress::onFrame);

    ASSERT_EQ(made.size(), 8u);
    for (unsigned i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i].first, i);
        // A frame's time follows from its number and not from the real time it took: at 4 frames a
        // second, frame 7 lies at 1.75 s.
        EXPECT_FLOAT_EQ(made[i].second, 0.25f * float(i));
    }
    QImage first, last;
    for (int i = 0; i < 8; ++i) {
        // Five digits filled up with zeros: 3 gives image_00003.png.
        const QString file = frames.filePath(QStringLiteral("image_%1.png").arg(i, 5, 10, QLatin1Char('0')));
        const QImage picture(file, "PNG");
        ASSERT_FALSE(picture.isNull()) << file.toStdString();
        EXPECT_EQ(picture.size(), QSize(160, 120));
        if (i == 0)
            first = picture;
        last = picture;
    }
    // Frame 8 would lie at 2.0 s, the end chosen in the dialog, which no longer belongs to the
    // video.
    EXPECT_FALSE(QFile::exists(frames.filePath(QStringLiteral("image_00008.png"))));
    testsupport::savePicture(first, "PathVideo_frame_0");
    testsupport::savePicture(last, "PathVideo_frame_7");
    EXPECT_GT(widgetpicture::terrainShare(first.convertToFormat(QImage::Format_RGB32)), 0.3);
    EXPECT_GT(widgetpicture::meanDifference(
                  first.convertToFormat(QImage::Format_RGB32), last.convertToFormat(QImage::Format_RGB32)),
        1.0)
        << "the camera moves along the flight";
    EXPECT_FALSE(FlightClock::instance().isLocked());
    // The flight goes on after the video's part; stopped, the view is the helicopter's again.
    controller->setModeByName("NM_HELICOPTER", false, true);
    EXPECT_FALSE(widget->pathRunning());
}

TEST_F(PathVideoPictures, AFrameThatCannotBeWrittenStopsTheRenderingWithItsName)
{
    ASSERT_NO_FATAL_FAILURE(buildWidget());
    QTemporaryDir frames;
    // The third frame's name is taken by a folder.
    ASSERT_TRUE(QDir(frames.path()).mkdir(QStringLiteral("image_00002.png")));
    VideoRenderer& renderer = VideoRenderer::instance();
    renderer.setEngineWidget(widget.get());
    renderer.setSize(160, 120);
    renderer.setFrameRate(10);
    renderer.setFormat(VideoRenderer::PngFrames);
    renderer.setFrameFolder(frames.path().toStdString());
    // Runs well past the frame that fails, so that the missing files after it come from the stop
    // and not from the end of the range.
    renderer.setRange(0, 20);
    // Size and pixel error are noted before the start, which changes both for the video; the end
    // of the test expects them back, also after a failure.
    const QRect geometry = widget->geometry();
    const float pixelError = widget->engine().getRenderOptions().pixelError;
    ASSERT_TRUE(renderer.startRendering()) << renderer.lastError().toStdString();
    EXPECT_EQ(widget->size(), QSize(160, 120)) << "the view takes the video's size";
    EXPECT_FLOAT_EQ(widget->engine().getRenderOptions().pixelError, 2.0f) << "VIDEO_RENDERING_QUALITY";
    // Waits for the message too, as it may arrive after the rendering has already stopped.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !renderer.isRendering() && !messages.texts.empty(); }, 120000));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("image_00002.png"), std::string::npos) << messages.texts[0];
    // Frames count from 0, so the third one is "Bild 2".
    EXPECT_NE(messages.texts[0].find("Bild 2"), std::string::npos) << messages.texts[0];
    EXPECT_TRUE(QFile::exists(frames.filePath(QStringLiteral("image_00001.png")))) << "the frames before stay";
    EXPECT_FALSE(QFile::exists(frames.filePath(QStringLiteral("image_00003.png")))) << "nothing after it";
    EXPECT_EQ(widget->geometry(), geometry) << "the view comes back";
    EXPECT_FLOAT_EQ(widget->engine().getRenderOptions().pixelError, pixelError);
    EXPECT_FALSE(FlightClock::instance().isLocked());
}

TEST_F(PathVideoPictures, ApplyTurnsTheViewAboutItsCentreByTheYawEachTime)
{
    ASSERT_NO_FATAL_FAILURE(buildWidget());
    widget->selectYaw();
    auto* dialog = widget->findChild<CameraManipulatorDialog*>();
    ASSERT_NE(dialog, nullptr);
    // A reference to the widget's own camera. The position below reads from it, so later calls of
    // heading() and tilt() give the view as it is then.
    Camera& camera = *widget->getCamera();
    const CameraPosition position(camera, widget->getDatum());
    const double heading = position.heading().get(Angle::Degrees);
    const double tilt = position.tilt().get(Angle::Degrees);
    Vector3d centre;
    ASSERT_TRUE(position.screenCentrePoint(centre));
    // A copy, kept to bring the view back after the first turn.
    const Camera start = camera;

    // One turn of 90 degrees from the same start, for the picture below.
    dialog->yawBox()->setValue(90.0);
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    settledFrame();
    const QImage once = widget->grabFrame();
    // Writes the start view into the widget's camera in place; the update then asks for a picture
    // of it.
    camera = start;
    widget->update();
    settledFrame();

    dialog->yawBox()->setValue(45.0);
    // The box keeps its value and each press applies it again, so the turns add up: 45 degrees
    // after the first, 90 after the second.
    for (int press = 1; press <= 2; ++press) {
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        settledFrame();
        double turned = position.heading().get(Angle::Degrees) - heading;
        // Brings the difference into 0 to 360 across north: from 350 to 35 degrees it is -315,
        // plus 720 makes 405, leaving 45. The smaller of this and its rest to 360 is compared, so
        // a turn to the other side, 315, counts as 45 too.
        turned = std::fmod(turned + 720.0, 360.0);
        EXPECT_NEAR(std::min(turned, 360.0 - turned), 45.0 * press, 0.5) << "press " << press;
        EXPECT_NEAR(position.tilt().get(Angle::Degrees), tilt, 0.5);
        Vector3d now;
        ASSERT_TRUE(position.screenCentrePoint(now));
        // The point is found anew from the turned view, so it is compared with some room and not
        // for equality.
        EXPECT_LT((now - centre).length(), 100.0) << "the view turns about its centre";
    }
    const QImage twice = widget->grabFrame();
    testsupport::savePicture(twice, "CameraDialog_turned_45_twice");
    testsupport::savePicture(once, "CameraDialog_turned_90_once");
    // Two turns of 45 degrees show what one of 90 shows.
    ASSERT_EQ(once.size(), twice.size());
    EXPECT_LT(widgetpicture::meanDifference(once, twice), 3.0);

    // No yaw this time, so that the press shows the pitch reset alone.
    dialog->yawBox()->setValue(0.0);
    dialog->pitchResetBox()->setChecked(true);
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    settledFrame();
    EXPECT_NEAR(position.tilt().get(Angle::Degrees), 90.0, 0.5) << "level";
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // Closing the dialog takes NOP away and uncovers the mode from before it was opened.
    EXPECT_EQ(controller->currentModeName(), "NM_HELICOPTER");
}

} // namespace

} // namespace pathvideoandcameradialogtest
