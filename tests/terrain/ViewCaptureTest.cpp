// Pictures of the view as a part of their own over a plain GL view and an
// engine: a grab renders one frame off screen with the position line and
// the other extras left out and given back, the saved screenshot is that
// grab, the high-resolution shot builds with the dialog's values and gives
// the view back after a failure it reports, and picture links open the
// viewer by their ending and scheme.
#include <GL/glew.h>

#include "terrain/widget/capture/ViewCapture.h"

#include "engine/gl/Camera.h"
#include "engine/gl/InputAPI.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/TerrainEngine.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/base/ImageViewerWidget.h"
#include "terrain/widget/capture/HiResScreenshotDialog.h"
#include "terrain/widget/capture/ScreenshotManager.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include "tests/terrain/AnswerModal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGLWidget>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {
// Declared by hand, so the signature has to follow the definition. SetUp prints the string when
// the result is false.
bool initialiseGlew(QString& error);
}

namespace viewcapturepart {

namespace {

class NoInput : public InputAPI { };

using testsupport::answerModal;

// The hooks stand in for the real view: they read and write plain members of the fixture and
// append to the log where the order counts. A test calls the part, then compares those members and
// the log with what it expects.
class ViewCapturePart : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::qtApplication();
        view = std::make_unique<QGLWidget>();
        view->resize(160, 120);
        view->show();
        // The order matters from here on: the window is exposed, its context made current, GLEW
        // loads its entry points from that context, and the engine is made after that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), 10000));
        view->makeCurrent();
        QString error;
        ASSERT_TRUE(testsupport::initialiseGlew(error)) << error.toStdString();
        engine = std::make_unique<TerrainEngine>(nullptr, &input, "ViewCapturePartTest");

        // Each hook captures the fixture, and the frame hook also reaches through `part`, which is
        // filled at the end of SetUp. That hook must therefore not run while the ViewCapture is
        // being constructed.
        ViewCapture::Hooks hooks;
        hooks.flagsChanged = [this] { ++flagsChanged; };
        hooks.osdVisible = [this] { return osd; };
        // Each switch leaves an entry, so a switch that was not needed shows up as an extra line
        // in the log.
        hooks.setOSDVisible = [this](bool on) {
            log.push_back(on ? "osd on" : "osd off");
            osd = on;
        };
        hooks.compassShown = [this] { return compass; };
        hooks.setCompassShown = [this](bool on) { compass = on; };
        hooks.hideForGrab = [this] { log.push_back("hide extras"); };
        hooks.restoreAfterGrab = [this] { log.push_back("show extras"); };
        hooks.autoBufferSwap = [this] { return swap; };
        hooks.setAutoBufferSwap = [this](bool on) { swap = on; };
        hooks.makeCurrent = [this] { view->makeCurrent(); };
        hooks.renderFrame = [this] {
            // The entry depends on grabbing() at the moment of drawing, which is how a test sees
            // the state in the middle of a grab.
            log.push_back(part->grabbing() ? "frame while grabbing" : "frame");
            // The position line would be white along the bottom: drawn
            // only while it is on.
            glClearColor(0.2f, 0.4f, 0.8f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            if (osd) {
                glEnable(GL_SCISSOR_TEST);
                // GL counts rows from the bottom, so this strip covers the picture's rows 110 to
                // 119 in a view 120 high. The grab test looks at row 115 for that reason.
                glScissor(0, 0, view->width(), 10);
                glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                // Left on, the scissor would confine the next frame's blue clear to the strip.
                glDisable(GL_SCISSOR_TEST);
            }
        };
        hooks.buildScreenshot = [this](ScreenshotBuilder& builder, ImageGrabber&) {
            // Recorded before the throw below, so a failing build counts as one build too.
            built.push_back(builder.size());
            builtFile = builder.baseFileName();
            // A build leaves the camera as its last tile had it.
            engine->getCamera().setViewport(7, 5, 0, 0, 1.0);
            // These values differ from the 160 by 120 viewport and the left and right edges 0 and
            // 1 that the test expects afterwards, so a camera left like this fails the comparison.
            // The throw comes later, so the failing case has to undo the change as well.
            engine->getCamera().setSubFrustum(0.5, 1.0, 1.0, 0.5);
            if (failure)
                throw std::runtime_error(failure);
        };
        part = std::make_unique<ViewCapture>(*view, *engine, std::move(hooks));
    }
    // The dialog hook captures locals of a test by reference and must not outlive it. The part
    // holds on to the engine and the view, so it goes first and the others follow in reverse order
    // of their making.
    void TearDown() override
    {
        setFileDialogHook(nullptr);
        part.reset();
        engine.reset();
        view.reset();
    }

    configtest::IniScope ini;
    NoInput input;
    std::unique_ptr<QGLWidget> view;
    std::unique_ptr<TerrainEngine> engine;
    std::unique_ptr<ViewCapture> part;
    bool osd = true;
    bool compass = true;
    bool swap = true;
    int flagsChanged = 0;
    std::vector<std::string> log;
    std::vector<QSize> built;
    std::string builtFile;
    // Text of the exception the build hook throws; null lets the build succeed.
    const char* failure = nullptr;
    QTemporaryDir out;
};

TEST_F(ViewCapturePart, AGrabRendersOneFrameWithoutTheExtrasAndGivesThemBack)
{
    const QImage picture = part->grabFrame();
    ASSERT_EQ(picture.size(), view->size());
    EXPECT_FALSE(picture.hasAlphaChannel());
    EXPECT_EQ(QColor(picture.pixel(80, 60)), QColor::fromRgbF(0.2, 0.4, 0.8));
    EXPECT_EQ(QColor(picture.pixel(80, 115)), QColor::fromRgbF(0.2, 0.4, 0.8)) << "no position line";
    // The whole list is compared, so a second frame or a repeated switch fails as well. The extras
    // are hidden first and also come back first, before the position line.
    EXPECT_EQ(log, (std::vector<std::string> { "hide extras", "osd off", "frame while grabbing", "show extras", "osd on" }));
    EXPECT_TRUE(osd);
    EXPECT_FALSE(part->grabbing());

    // With the line off it is neither switched nor drawn.
    osd = false;
    log.clear();
    part->grabFrame();
    EXPECT_EQ(log, (std::vector<std::string> { "hide extras", "frame while grabbing", "show extras" }));
    EXPECT_FALSE(osd);

    const QImage withAlpha = part->grabFrameWithStencilAlpha();
    ASSERT_EQ(withAlpha.size(), view->size());
    EXPECT_TRUE(withAlpha.hasAlphaChannel());
}

TEST_F(ViewCapturePart, TheSavedScreenshotIsTheGrabAndACancelSavesNothing)
{
    const QString target = out.filePath("shot.png");
    // The cancelled case has to come first: once the second case has written the file, the check
    // that nothing was saved could not hold.
    const struct {
        const char* name;
        QString answer;
        bool saved;
    } cases[] = { { "cancelled", QString(), false }, { "a name chosen", target, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString asked;
        // Answers in place of the file dialog. The caption and filter are kept so that the
        // cancelled case, too, proves the question was asked.
        setFileDialogHook([&](FileDialogKind, QWidget*, const QString& caption, const QString& filter) {
            asked = caption + " | " + filter;
            return c.answer;
        });
        part->saveScreenshot();
        EXPECT_EQ(asked, QStringLiteral("Save As | PNG Files (*.png);;All Files (*)"));
        EXPECT_EQ(QFile::exists(target), c.saved);
    }
    const QImage saved(target, "PNG");
    // QImage compares the format along with the pixels, so the loaded file is converted first. A
    // fresh grab can serve as the reference because the frame hook draws the same picture each
    // time.
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), part->grabFrame());
}

TEST_F(ViewCapturePart, TheHighResolutionShotBuildsWithTheDialogsValuesAndGivesTheViewBack)
{
    const struct {
        const char* name;
        const char* failure;
    } cases[] = { { "built", nullptr }, { "the build fails", "the camera description large.txt cannot be written" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        failure = c.failure;
        built.clear();
        engine->getCamera().setViewport(160, 120, 0, 0, 1.0);
        engine->getRenderOptions().setFlag(RenderOptions::PROGRESSIVE_RENDERING, true);
        swap = true;
        compass = true;
        // These are filled while the error box is open, so they show that the view is still
        // switched over when the failure is reported and is given back afterwards. Without a box
        // they keep their starting value, hence the checks under c.failure.
        bool compassDuringBuild = true, progressiveDuringBuild = true, swapDuringBuild = true;
        const QString file = out.filePath("large.jpg");
        // Set up before hiResScreenshot, which waits in its dialog until somebody answers it.
        const auto poll = answerModal<HiResScreenshotDialog>([&file](HiResScreenshotDialog& dialog) {
            dialog.setFileName(file);
            dialog.setWidth(320);
            dialog.accept();
        });
        QString error;
        bool reported = false;
        const auto boxPoll = answerModal<QMessageBox>(
            [&](QMessageBox& box) {
                error = box.windowTitle() + ": " + box.text();
                compassDuringBuild = compass;
                progressiveDuringBuild = engine->getRenderOptions().hasFlag(RenderOptions::PROGRESSIVE_RENDERING);
                swapDuringBuild = swap;
                box.accept();
            },
            &reported);
        part->hiResScreenshot();
        QTest::qWait(50);

        ASSERT_EQ(built.size(), 1u);
        // Just the width was entered: 320 wide at the view's 160 to 120 gives 320 * 120 / 160 =
        // 240. The base name checked next has lost its .jpg ending.
        EXPECT_EQ(built[0], QSize(320, 240)) << "the height follows the width";
        EXPECT_EQ(builtFile, out.filePath("large").toStdString());
        EXPECT_EQ(reported, c.failure != nullptr);
        if (c.failure) {
            EXPECT_EQ(error, QStringLiteral("Error: ") + QString::fromUtf8(c.failure));
            EXPECT_FALSE(compassDuringBuild);
            EXPECT_FALSE(progressiveDuringBuild);
            EXPECT_FALSE(swapDuringBuild);
        }
        // The view as it was.
        int width = 0, height = 0;
        engine->getCamera().getViewportSize(width, height);
        EXPECT_EQ(QSize(width, height), QSize(160, 120));
        // The build hook left the sub-frustum at 0.5 to 1, so 0 and 1 here mean the full width is
        // back.
        double l, r, t, b;
        engine->getCamera().getSubFrustum(l, r, t, b);
        EXPECT_EQ(l, 0.0);
        EXPECT_EQ(r, 1.0);
        EXPECT_TRUE(compass);
        EXPECT_TRUE(engine->getRenderOptions().hasFlag(RenderOptions::PROGRESSIVE_RENDERING));
        EXPECT_TRUE(swap);
    }
    // A cancelled dialog builds nothing.
    built.clear();
    const auto poll = answerModal<HiResScreenshotDialog>([](HiResScreenshotDialog& dialog) { dialog.reject(); });
    part->hiResScreenshot();
    EXPECT_TRUE(built.empty());
}

TEST_F(ViewCapturePart, PictureLinksOpenTheViewerByTheirEndingAndScheme)
{
    QImage picture(24, 18, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // Capitals in the ending and a space in the name: the match has to ignore case, and the path
    // has to survive being turned into a URL.
    const QString path = out.filePath("linked picture.PNG");
    ASSERT_TRUE(picture.save(path, "PNG"));
    // The http link has a picture's ending and is still refused, so the scheme counts too. No file
    // is written for summit.jpeg.
    const struct {
        QString url;
        bool handled;
    } cases[] = {
        { QUrl::fromLocalFile(path).toString(), true },
        { path, true },
        { QStringLiteral("http://example.org/summit.jpg"), false },
        { QUrl::fromLocalFile(out.filePath("summit.jpeg")).toString(), false },
        { QStringLiteral("file:///data/page.html"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // Starts as the opposite of the expected answer, so a handleURL that leaves the flag
        // untouched fails in each row.
        bool handled = !c.handled;
        part->handleURL(c.url, handled);
        EXPECT_EQ(handled, c.handled);
        const QList<ImageViewerWidget*> viewers = view->findChildren<ImageViewerWidget*>();
        ASSERT_EQ(viewers.size(), c.handled ? 1 : 0);
        if (c.handled) {
            EXPECT_TRUE(viewers.front()->isVisible());
            EXPECT_EQ(viewers.front()->imageLabel()->pixmap(Qt::ReturnByValue).size(), picture.size());
            // The viewer is a child of the view; left there, it would be counted in the next row.
            delete viewers.front();
        }
    }
}

TEST_F(ViewCapturePart, TheCameraDialogNeedsAController)
{
    // The fixture gives the part no camera controller, so the call has to return without opening a
    // dialog.
    part->selectYaw();
    EXPECT_TRUE(view->findChildren<QDialog*>().isEmpty());
}

} // namespace

} // namespace viewcapturepart
