// Pictures of the view and full screen: the frame grab leaves out the
// position line and gives it back, the saved screenshot is the grab (and a
// file that cannot be written is reported), the tiled high-resolution shot
// scaled down is the view and carries its camera description, linked
// pictures open in the viewer by URL rules, and full screen puts its leave
// bar at the bottom-right corner and gives back what it changed.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "terrain/widget/capture/HiResScreenshotDialog.h"
#include "terrain/widget/capture/ScreenshotManager.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/base/ImageViewerWidget.h"
#include "terrain/base/QImageButton.h"
#include "terrain/widget/SettingsCallbacks.h"
#include "terrain/base/ShortcutRegistry.h"
#include "tests/terrain/WidgetPictureSupport.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include "tests/terrain/AnswerModal.h"
#include "engine/render/TerrainEngine.h"
#include "terrain/widget/FullScreen.h"
#include "terrain/widget/capture/ViewCapture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QAction>
#include <QFrame>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace screenshotsandfullscreentest {

namespace {

// White ink of the position line in the bottom rows of a picture.
int inkInBottomRows(const QImage& picture, int rows)
{
    // The rows counted are the last ones of the picture: with 300 rows and rows = 30, y runs from
    // 270 to 299. A value of rows above the height would start at a negative y and read pixels
    // outside the picture.
    int ink = 0;
    for (int y = picture.height() - rows; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ink += widgetpicture::isWhite(QColor(picture.pixel(x, y))) ? 1 : 0;
    return ink;
}

using testsupport::answerModal;

// Fixture for the picture tests. The settings go into ini in the constructor, so they are in place
// before a test body creates the widget. Tests that need a rendered scene start with
// buildWidget(); those that check only geometry, files or links call showWidget() themselves.
class Screenshots : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    Screenshots()
    {
        ini.set("START_NAVIGATIONMODE", "NM_HELICOPTER");
        ini.set("OSD_FONT", "Liberation Sans");
        ini.set("OSD_POSITION_Y", "30");
        ini.set("SHOW_OSD", "1");
        // Points the default screenshot folder at the temporary one. The member out already exists
        // here, because members are built before the constructor body runs.
        ini.set("SCREENSHOT_DEFAULT_DIR", out.path().toStdString());
    }
    // The hooks set by the tests capture locals of the test body by reference, and those are gone
    // once the body returns. Clearing the hook here also covers a test that a failed ASSERT ended
    // early.
    ~Screenshots() override { setFileDialogHook(nullptr); }

    // Brings the scene to a repeatable state: the navigation mode is replaced by a StillMode of
    // the same name, the relief is shown, the position line is configured, and one frame is drawn
    // and dropped, so the pictures a test compares come after the setup.
    void buildWidget()
    {
        ASSERT_NO_FATAL_FAILURE(startWidget(400, 300));
        useTestFonts();
        addController(new widgetpicture::StillMode("NM_HELICOPTER"));
        showRelief();
        widget->setOSDInfoType(1);
        widget->setOSDFormat(0);
        settledFrame();
    }

    // Receives every file the tests write. QTemporaryDir deletes the folder and its contents when
    // the fixture is destroyed, so each test starts with an empty one.
    QTemporaryDir out;
};

TEST_F(Screenshots, GrabLeavesOutThePositionLineAndKeepsItOn)
{
    buildWidget();
    ASSERT_TRUE(widget->osdVisible());
    const QImage shown = settledFrame();
    // Remembered because the grab may not change whether the controller is enabled; the state
    // afterwards is compared with this one instead of with a fixed value.
    const bool devices = controller->isEnabled();
    int flagsChanged = 0;
    QObject::connect(widget.get(), &TerrainEngineWidget::flags_changed, [&flagsChanged] { ++flagsChanged; });

    const QImage grabbed = widget->grabFrame();
    ASSERT_EQ(grabbed.size(), widget->size());
    EXPECT_FALSE(grabbed.hasAlphaChannel());
    testsupport::savePicture(shown, "Screenshots_shown_with_osd");
    testsupport::savePicture(grabbed, "Screenshots_grab_without_osd");

    // The two limits lie far apart, above 100 white pixels with the line and below 10 without it,
    // so a few bright terrain pixels cannot decide the result.
    EXPECT_GT(inkInBottomRows(shown, 30), 100) << "the view shows the position line";
    EXPECT_LT(inkInBottomRows(grabbed, 30), 10) << "the grab leaves it out";
    EXPECT_TRUE(widget->osdVisible()) << "and leaves it on";
    // Counting the signals proves that the line really was switched and not just visible at the
    // end: one change turns it off for the grab and one turns it back on.
    EXPECT_EQ(flagsChanged, 2) << "switched off and on again";
    EXPECT_EQ(controller->isEnabled(), devices);
    // Above the line both show the same terrain.
    const QRect top(0, 0, shown.width(), shown.height() - 40);
    // The area compared ends 40 rows above the bottom while the ink was counted in 30, which
    // leaves ten rows of room for the upper edge of the letters. In a view 300 rows high, rows 0
    // to 259 are compared.
    EXPECT_LT(widgetpicture::meanDifference(shown.copy(top), grabbed.copy(top)), 2.0);
    // Two empty pictures would also agree with each other, so the grab must show terrain over more
    // than half of its area.
    EXPECT_GT(widgetpicture::terrainShare(grabbed), 0.5);
}

TEST_F(Screenshots, SavedScreenshotIsTheGrab)
{
    buildWidget();
    const QString target = out.filePath("view.png");
    std::vector<std::string> asked;
    // Stands in for the file dialog, which would otherwise wait for a user. It notes the kind,
    // caption and filter of each request and answers with the target path.
    setFileDialogHook([&](FileDialogKind kind, QWidget*, const QString& caption, const QString& filter) {
        asked.push_back((kind == FileDialogKind::Save ? "save: " : "open: ") + caption.toStdString() + " | "
            + filter.toStdString());
        return target;
    });
    widget->saveScreenshot();
    // A fatal check, because the next line reads asked[0]. It also fails if one save asks for the
    // name more than once.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "save: Save As | PNG Files (*.png);;All Files (*)");
    const QImage saved(target, "PNG");
    ASSERT_FALSE(saved.isNull());
    const QImage grabbed = widget->grabFrame();
    ASSERT_EQ(saved.size(), grabbed.size());
    // PNG loses nothing, so exact equality can be demanded. The loaded picture is converted first
    // because the reader may choose another pixel format than RGB32. The grab is taken after
    // saving, so this also relies on the scene standing still between the two.
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), grabbed);
    EXPECT_TRUE(widget->osdVisible());
}

TEST_F(Screenshots, ScreenshotThatCannotBeWrittenIsReportedAndCancelSavesNothing)
{
    buildWidget();
    struct Case {
        const char* name;
        QString answer; // the file dialog's answer
        bool reported;
    } cases[] = {
        { "a folder that does not exist", out.filePath("missing/folder/view.png"), true },
        { "the dialog cancelled", QString(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The null QString of the second case plays the cancelled dialog, while the first case
        // returns a path whose folder was never created.
        setFileDialogHook([&c](FileDialogKind, QWidget*, const QString&, const QString&) { return c.answer; });
        bool answered = false;
        QString text, title;
        // Arranged before saveScreenshot() is called, since a modal box can hold that call until
        // somebody accepts it. The result is kept in poll up to the end of the loop turn, past the
        // call and the wait.
        const auto poll = answerModal<QMessageBox>(
            [&](QMessageBox& box) {
                text = box.text();
                title = box.windowTitle();
                box.accept();
            },
            &answered);
        widget->saveScreenshot();
        // Leaves time for a late message box. This matters most in the cancelled case, where
        // answered has to remain false and an immediate check would prove little.
        QTest::qWait(100);
        EXPECT_EQ(answered, c.reported);
        if (c.reported) {
            EXPECT_EQ(title, QStringLiteral("Error"));
            EXPECT_TRUE(text.contains(QStringLiteral("view.png"))) << text.toStdString();
        }
        EXPECT_FALSE(QFile::exists(out.filePath("missing/folder/view.png")));
    }
    // The listing covers just the files directly in the folder, not those in subfolders, which is
    // why the path below missing/folder is checked separately in the loop.
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());
}

// ---- the high-resolution screenshot ----

TEST_F(Screenshots, HighResolutionShotScaledDownIsTheViewAndHasItsDescription)
{
    buildWidget();
    // The reference picture and the camera position are taken before the shot, so both the large
    // picture and the restored view can be measured against them.
    const QImage view = widget->grabFrame();
    const Vector3d eye = widget->getCamera()->getPosition();
    const QString file = out.filePath("large.jpg");
    const auto poll = answerModal<HiResScreenshotDialog>([&file](HiResScreenshotDialog& dialog) {
        // The fields are looked up by object name and used directly, so these names in the dialog
        // have to stay as they are. Entering values in the fields, and not through the setters,
        // also tests that the dialog reads them back.
        dialog.findChild<QLineEdit*>(QStringLiteral("filename_edit"))->setText(file);
        // Twice the view in both directions: the height follows the width.
        dialog.findChild<QSpinBox*>(QStringLiteral("width_spinbox"))->setValue(800);
        dialog.findChild<QCheckBox*>(QStringLiteral("camera_description"))->setChecked(true);
        EXPECT_EQ(dialog.pictureHeight(), 600);
        EXPECT_EQ(dialog.getOptions(), 3);
        dialog.accept();
    });
    widget->hiResScreenshot();

    const QImage large(file, "JPG");
    ASSERT_FALSE(large.isNull());
    EXPECT_EQ(large.size(), QSize(800, 600));
    const QImage scaled
        = large.scaled(view.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    testsupport::savePicture(large, "Screenshots_hires_800x600");
    // The compass (bottom left) is left out of the large shot: compare
    // beside it.
    const QRect body(120, 0, view.width() - 120, view.height());
    // The limit is looser than the one for the plain grab, because JPEG compression and smooth
    // scaling both change pixel values slightly even when the picture is right.
    EXPECT_LT(widgetpicture::meanDifference(scaled.copy(body), view.copy(body)), 8.0);

    boost::property_tree::ptree description;
    // The description lies beside the picture under the same base name, large.jpg giving
    // large.txt. read_xml throws when the file is missing or is not valid XML, and that fails the
    // test too.
    boost::property_tree::read_xml(out.filePath("large.txt").toStdString(), description);
    EXPECT_EQ(description.get<int>("camera.resolution.width"), 800);
    EXPECT_EQ(description.get<int>("camera.resolution.height"), 600);
    // The view as it was.
    EXPECT_LT((widget->getCamera()->getPosition() - eye).length(), 1e-6);
    int vw = 0, vh = 0;
    widget->getCamera()->getViewportSize(vw, vh);
    EXPECT_EQ(QSize(vw, vh), widget->size());
    double l, r, t, b;
    widget->getCamera()->getSubFrustum(l, r, t, b);
    // The whole picture is described by left 0, right 1, top 1 and bottom 0, with the vertical
    // axis pointing up. While tiles are drawn the camera holds just a part of this range, so a
    // part left behind would show here.
    EXPECT_EQ(l, 0.0);
    EXPECT_EQ(r, 1.0);
    EXPECT_EQ(t, 1.0);
    EXPECT_EQ(b, 0.0);
    EXPECT_TRUE(widget->compassShown());
}

TEST_F(Screenshots, HighResolutionShotThatFailsIsReportedAndTheViewRestored)
{
    buildWidget();
    // Switched on explicitly so that the check at the end means something: a build that turned the
    // flag off and did not restore it after the failure would be noticed.
    widget->engine().getRenderOptions().setFlag(RenderOptions::PROGRESSIVE_RENDERING, true);
    const Vector3d eye = widget->getCamera()->getPosition();
    const QString file = out.filePath("missing/large.jpg");
    const auto poll = answerModal<HiResScreenshotDialog>([&file](HiResScreenshotDialog& dialog) {
        dialog.setFileName(file);
        dialog.setCameraDescription(true);
        dialog.accept();
    });
    QString error;
    bool reported = false;
    // Both answers are prepared before the one call below, because the dialog and then the error
    // box appear while it runs. Each poll reacts to its own type of window.
    const auto boxPoll = answerModal<QMessageBox>(
        [&](QMessageBox& box) {
            error = box.windowTitle() + ": " + box.text();
            box.accept();
        },
        &reported);
    widget->hiResScreenshot();
    QTest::qWait(50);
    EXPECT_TRUE(reported);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Error: "))) << error.toStdString();
    // The message names the description and not the picture: with the camera description
    // requested, large.txt is the file whose failure is reported.
    EXPECT_TRUE(error.contains(QStringLiteral("large.txt"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_LT((widget->getCamera()->getPosition() - eye).length(), 1e-6);
    EXPECT_TRUE(widget->engine().getRenderOptions().hasFlag(RenderOptions::PROGRESSIVE_RENDERING));
    EXPECT_TRUE(widget->compassShown());
}

TEST_F(Screenshots, CancelledHighResolutionDialogBuildsNothing)
{
    buildWidget();
    const auto poll = answerModal<HiResScreenshotDialog>([](HiResScreenshotDialog& dialog) { dialog.reject(); });
    widget->hiResScreenshot();
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());
}

// Records the tiles a build stores instead of writing them.
class TileRecorder : public SimpleScreenshotBuilder {
public:
    using SimpleScreenshotBuilder::SimpleScreenshotBuilder;
    struct Tile {
        int x, y, sx, sy, sw, sh;
        double left, right, top, bottom;
        int viewportWidth, viewportHeight;
    };
    std::vector<Tile> tiles;
    // Has to be set before build() is called, because storeTile() uses it without a check. It must
    // be the same camera that is passed to build().
    Camera* camera = nullptr;

protected:
    // Reads the camera at the moment a tile is stored, when it still holds the part of the view
    // and the viewport used for that tile. After the build these values could no longer be told
    // apart. The zeros are placeholders that the two getters overwrite.
    void storeTile(int x, int y, const QImage&, int sx, int sy, int sw, int sh) override
    {
        Tile t { x, y, sx, sy, sw, sh, 0, 0, 0, 0, 0, 0 };
        camera->getSubFrustum(t.left, t.right, t.top, t.bottom);
        camera->getViewportSize(t.viewportWidth, t.viewportHeight);
        tiles.push_back(t);
    }
};

// Hands out a blank frame of the widget's size without rendering.
class BlankGrabber : public ImageGrabber {
public:
    // The size must match the widget, since the builder cuts its tiles out of a full frame. The
    // contents do not matter here, as the tests that use it check positions, sizes and files.
    QImage& grab(QImage& image, EngineView& widget) override
    {
        image = QImage(widget.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        ++grabs;
        return image;
    }
    int grabs = 0;
};

TEST_F(Screenshots, TilesCoverThePictureInOrder)
{
    ASSERT_NO_FATAL_FAILURE(showWidget(400, 300));
    struct Case {
        const char* name;
        int width, height;
        // x and y place the tile in the large picture, sx and sy are where it is cut from the
        // frame, and sw and sh are its size. A tile lower than the frame is taken from the bottom,
        // as the OpenGL viewport starts there while image rows count from the top: a height of 100
        // in a frame of 300 gives sy = 200.
        std::vector<std::array<int, 6>> tiles; // x, y, sx, sy, sw, sh
    } cases[] = {
        { "the view's size", 400, 300, { { 0, 0, 0, 0, 400, 300 } } },
        { "smaller: the corner alone", 250, 100, { { 0, 0, 0, 200, 250, 100 } } },
        { "full tiles, strips and corner", 1000, 650,
            { { 0, 0, 0, 0, 400, 300 }, { 400, 0, 0, 0, 400, 300 }, { 0, 300, 0, 0, 400, 300 },
                { 400, 300, 0, 0, 400, 300 }, { 800, 0, 0, 0, 200, 300 }, { 800, 300, 0, 0, 200, 300 },
                { 0, 600, 0, 250, 400, 50 }, { 400, 600, 0, 250, 400, 50 }, { 800, 600, 0, 250, 200, 50 } } },
        { "narrower and taller", 300, 700,
            { { 0, 0, 0, 0, 300, 300 }, { 0, 300, 0, 0, 300, 300 }, { 0, 600, 0, 200, 300, 100 } } },
    };
    // In the 1000 x 650 case the frame of 400 x 300 fits twice each way, leaving 200 columns and
    // 50 rows. That gives four full tiles row by row, two for the right strip, two for the bottom
    // strip and one corner, nine in all and expected in that order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera camera;
        TileRecorder builder(c.width, c.height, 1.0, out.filePath("t.jpg").toStdString(), "JPG", 1, 100);
        builder.camera = &camera;
        BlankGrabber grabber;
        builder.build(*widget, camera, grabber);
        // Fatal, because the loop below indexes both lists by the expected count.
        ASSERT_EQ(builder.tiles.size(), c.tiles.size());
        for (std::size_t i = 0; i < c.tiles.size(); ++i) {
            const auto& got = builder.tiles[i];
            const auto& want = c.tiles[i];
            EXPECT_EQ((std::array<int, 6> { got.x, got.y, got.sx, got.sy, got.sw, got.sh }), want) << "tile " << i;
            // The viewport shrinks to the tile, so a strip is rendered at its own size and not
            // stretched over the full frame.
            EXPECT_EQ(got.viewportWidth, want[4]);
            EXPECT_EQ(got.viewportHeight, want[5]);
            EXPECT_DOUBLE_EQ(got.left, double(got.x) / c.width);
            EXPECT_DOUBLE_EQ(got.top, 1.0 - double(got.y) / c.height);
            // Tiles that reach the edge must end at exactly 1.0 or 0.0. For the corner at 800, 600
            // in 1000 x 650, left is 0.8, right 1.0, top 1 - 600/650, about 0.077, and bottom 0.0.
            // Neighbours share their edge values, so no gap appears between them.
            EXPECT_DOUBLE_EQ(got.right, got.x + got.sw >= c.width ? 1.0 : double(got.x + got.sw) / c.width);
            EXPECT_DOUBLE_EQ(got.bottom, got.y + got.sh >= c.height ? 0.0 : 1.0 - double(got.y + got.sh) / c.height);
        }
        EXPECT_EQ(grabber.grabs, int(c.tiles.size()));
    }
}

TEST_F(Screenshots, SeparateTilesGetNumberedFilesAndWorldFiles)
{
    ASSERT_NO_FATAL_FAILURE(showWidget(400, 300));
    Camera camera;
    SimpleScreenshotBuilder builder(600, 300, 1.0, out.filePath("shot.final.jpg").toStdString(), "JPG", 0, 90);
    // Only the last ending is removed, so the dot inside the name survives.
    EXPECT_EQ(builder.baseFileName(), out.filePath("shot.final").toStdString());
    BlankGrabber grabber;
    builder.build(*widget, camera, grabber);
    ASSERT_EQ(builder.tileFiles().size(), 2u);
    // The tile number goes before the first dot of the file name, not before the last one, which
    // the name with two dots brings out.
    EXPECT_EQ(builder.tileFiles()[0], out.filePath("shot_0.final.jpg").toStdString());
    EXPECT_EQ(builder.tileFiles()[1], out.filePath("shot_1.final.jpg").toStdString());
    // A picture 600 wide takes one full frame of 400 and a strip of 200, so the second file is
    // narrower.
    EXPECT_EQ(QImage(out.filePath("shot_1.final.jpg")).size(), QSize(200, 300));
    QFile world(out.filePath("shot_1.final.jpgW"));
    ASSERT_TRUE(world.open(QIODevice::ReadOnly));
    // The fifth line is the left edge of the tile in the whole picture, 400 for the second one,
    // and the sixth its vertical offset. The first and fourth are the pixel sizes, the latter
    // negative because rows run downwards. Lines end in CR LF, and nothing follows the last.
    EXPECT_EQ(world.readAll(), QByteArray("1.0\r\n0.0\r\n0.0\r\n-1.0\r\n400\r\n0"));
    // Lower-case "jpg": no world files.
    SimpleScreenshotBuilder plain(400, 300, 1.0, out.filePath("plain.jpg").toStdString(), "jpg", 0, 90);
    plain.build(*widget, camera, grabber);
    EXPECT_TRUE(QFile::exists(out.filePath("plain_0.jpg")));
    EXPECT_FALSE(QFile::exists(out.filePath("plain_0.jpgW")));
}

// ---- image links ----

TEST(ImageLinks, PicturesByTheirEndingAndLocalFilesByUrlRules)
{
    // The two answers are independent of each other. An http link ending in .jpg counts as a
    // picture yet has an empty local path, and page.html has a local path without being a picture.
    // The ending is compared without regard to case, and .jpeg is not among the accepted ones.
    const struct {
        const char* url;
        bool image;
        const char* local;
    } cases[] = {
        { "file:///data/pictures/Summit.JPG", true, "/data/pictures/Summit.JPG" },
        { "file:///data/pictures/summit.png", true, "/data/pictures/summit.png" },
        { "file:///data/pictures/with%20blank.jpg", true, "/data/pictures/with blank.jpg" },
        { "file:///data/pictures/summit.jpeg", false, "/data/pictures/summit.jpeg" },
        { "/data/pictures/summit.jpg", true, "/data/pictures/summit.jpg" },
        { "pictures/summit.jpg", true, "pictures/summit.jpg" },
        { "http://example.org/summit.jpg", true, "" },
        { "ftp://example.org/summit.png", true, "" },
        { "file:///data/page.html", false, "/data/page.html" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ViewCapture::isImageLink(QString::fromUtf8(c.url)), c.image);
        EXPECT_EQ(ViewCapture::localFileOfLink(QString::fromUtf8(c.url)).toStdString(), c.local);
    }
}

TEST_F(Screenshots, ImageLinkOpensTheViewerAndOtherLinksAreLeftAlone)
{
    ASSERT_NO_FATAL_FAILURE(showWidget(400, 300));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString path = out.filePath("linked picture.PNG");
    ASSERT_TRUE(picture.save(path, "PNG"));

    struct Case {
        QString url;
        bool handled;
        bool opens;
    } cases[] = {
        { QUrl::fromLocalFile(path).toString(), true, true },
        { path, true, true },
        { QStringLiteral("http://example.org/summit.jpg"), false, false },
        { QUrl::fromLocalFile(out.filePath("summit.jpeg")).toString(), false, false },
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // Starts as the opposite of what is expected, so the check passes only if handleURL()
        // really writes the value, for true as well as for false.
        bool handled = !c.handled;
        widget->handleURL(c.url, handled);
        EXPECT_EQ(handled, c.handled);
        const QList<ImageViewerWidget*> viewers = widget->findChildren<ImageViewerWidget*>();
        // Fatal, because viewers.front() on an empty list would be invalid. The exact count also
        // relies on the viewer of the previous turn having been deleted.
        ASSERT_EQ(viewers.size(), c.opens ? 1 : 0);
        if (c.opens) {
            ImageViewerWidget* viewer = viewers.front();
            EXPECT_TRUE(viewer->isVisible());
            EXPECT_EQ(viewer->imageLabel()->pixmap(Qt::ReturnByValue).size(), picture.size());
            // The viewer is a child of the widget and would otherwise still be found in the next
            // turn, where the count would be wrong.
            delete viewer;
        }
    }
}

// ---- full screen ----

class FullScreen : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    FullScreen()
    {
        ini.set("START_NAVIGATIONMODE", "NM_HELICOPTER");
        // The callback lives in a shared instance and captures this fixture, so it has to be
        // removed before the fixture goes away.
        SettingsCallbacks::instance().fullscreenChanged = [this](bool on) { reported.push_back(on); };
    }
    ~FullScreen() override
    {
        SettingsCallbacks::instance().fullscreenChanged = nullptr;
        // The widget is a Qt child of frame and is also held by a smart pointer in the base class.
        // Members of this class are destroyed before the base, so window would delete the widget
        // first and the pointer would delete it again. It therefore goes here, while window still
        // exists, and after the callback is cleared.
        dropWidget();
    }

    // The view in a window: an outer container with a margin around a
    // framed box, the measuring panel and the explorer panel beside it.
    void buildWindow()
    {
        window = std::make_unique<QWidget>();
        auto* outer = new QVBoxLayout(window.get());
        outer->setContentsMargins(7, 7, 7, 7);
        frame = new QFrame(window.get());
        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
        // The line width of 3 and the margins of 7 are deliberately unusual, so a restore that
        // merely fell back to defaults would not pass.
        frame->setLineWidth(3);
        outer->addWidget(frame);
        auto* inner = new QVBoxLayout(frame);
        explorer = new QWidget(window.get());
        explorer->setMinimumHeight(20);
        outer->addWidget(explorer);
        measure = new QWidget(window.get());
        measure->setMinimumHeight(20);
        outer->addWidget(measure);
        widget = std::make_unique<TerrainEngineWidget>(frame, "MainTerrainEngine");
        inner->addWidget(widget.get());
        widget->setFullScreenContainers(window.get(), frame);
        widget->setExplorerPanelWidget(explorer);
        widget->setMeasureWidget(measure);
        window->resize(480, 400);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 10000));
        ASSERT_TRUE(widget->checkOpenGL());
        addController(new widgetpicture::StillMode("NM_HELICOPTER"));
    }
    // The window system changes the state some time after it is asked to, so the state is polled
    // for up to five seconds. The extra 200 ms let layouts and positions follow before geometry is
    // checked.
    void waitForState(bool full)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->isFullScreen() == full; }, 5000));
        QTest::qWait(200);
    }

    // Owns the panels below through the Qt parent relation, which is why they are plain pointers
    // and are never deleted here.
    std::unique_ptr<QWidget> window;
    QFrame* frame = nullptr;
    QWidget* explorer = nullptr;
    QWidget* measure = nullptr;
    // One entry per call of the callback, in order, so that repeated reports show up as well as
    // missing ones.
    std::vector<bool> reported;
};

TEST_F(FullScreen, BarAtTheCornerAndLeavingGivesBackWhatChanged)
{
    ASSERT_NO_FATAL_FAILURE(buildWindow());
    // Compass, measuring panel and controller are all shown on entry and all turned off in full
    // screen, so what is visible after leaving must come from the saved state.
    widget->setCompassVisible(true);
    measure->show();
    controller->show();

    widget->setFullScreen(true);
    waitForState(true);
    EXPECT_TRUE(widget->isFullScreen());
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_FALSE(explorer->isVisible());
    EXPECT_EQ(frame->frameStyle(), int(QFrame::NoFrame));
    EXPECT_EQ(window->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    QFrame* bar = widget->fullScreenPart().bar();
    QImageButton* leave = widget->fullScreenPart().leaveButton();
    ASSERT_TRUE(bar && leave);
    EXPECT_EQ(leave->objectName(), QStringLiteral("LeaveFullScreenButton"));
    ASSERT_TRUE(bar->isVisible());
    EXPECT_TRUE(leave->isVisible());
    // The point at width, height lies one pixel beyond the last one, while bottomRight() of a
    // QRect is the last pixel itself. A bar starting at x = 300 and 100 wide has its right edge at
    // 399, hence the added point of 1, 1.
    const QPoint viewCorner = widget->mapToGlobal(QPoint(widget->width(), widget->height()));
    EXPECT_EQ(bar->frameGeometry().bottomRight() + QPoint(1, 1), viewCorner);
    QScreen* screen = QGuiApplication::primaryScreen();
    testsupport::savePicture(screen->grabWindow(0).toImage(), "FullScreen_bar_at_the_corner");

    // Changed in full screen: compass, measuring panel, devices, stereo.
    widget->setCompassVisible(false);
    measure->hide();
    controller->hide();
    widget->setStereo(true);
    QTest::mouseClick(leave, Qt::LeftButton);
    waitForState(false);

    EXPECT_FALSE(widget->isFullScreen());
    EXPECT_FALSE(window->isFullScreen());
    // The bar is only hidden on leaving, not deleted, so this pointer taken in full screen is
    // still valid.
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(explorer->isVisible());
    EXPECT_EQ(frame->frameStyle(), int(QFrame::Box | QFrame::Plain));
    EXPECT_EQ(frame->lineWidth(), 3);
    EXPECT_EQ(window->layout()->contentsMargins(), QMargins(7, 7, 7, 7));
    EXPECT_TRUE(widget->compassShown());
    EXPECT_TRUE(measure->isVisible());
    EXPECT_FALSE(widget->engine().getRenderOptions().hasFlag(RenderOptions::STEREO_RENDERING))
        << "stereo switched on in full screen ends with it";
    EXPECT_EQ(reported, (std::vector<bool> { true, false }));
}

TEST_F(FullScreen, StereoOnBeforeStaysAndMenuFunctionOneOnlyLeaves)
{
    ASSERT_NO_FATAL_FAILURE(buildWindow());
    // Outside full screen the function does nothing.
    widget->processMenuFunctions(gui::MF_FULLSCREEN);
    EXPECT_FALSE(widget->isFullScreen());
    EXPECT_TRUE(reported.empty());

    widget->setStereo(true);
    // The reverse of the test before: the panel is hidden on entry and shown in full screen, so it
    // must be hidden again. Together they rule out a fixed answer.
    measure->hide();
    widget->setFullScreen(true);
    waitForState(true);
    measure->show();
    widget->processMenuFunctions(gui::MF_PLAY_FLIGHT);
    EXPECT_TRUE(widget->isFullScreen()) << "other functions are not handled here";
    widget->processMenuFunctions(gui::MF_FULLSCREEN);
    waitForState(false);
    EXPECT_FALSE(widget->isFullScreen());
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_TRUE(widget->engine().getRenderOptions().hasFlag(RenderOptions::STEREO_RENDERING)) << "stereo on before stays";
    EXPECT_FALSE(measure->isVisible()) << "the panel as it was on entering";
    EXPECT_EQ(reported, (std::vector<bool> { true, false }));
    widget->setStereo(false);
}

// The toggle slot (connected by its signature, as the menus and key
// bindings do) enters full screen outside it and leaves inside it.
TEST_F(FullScreen, TheToggleSlotEntersAndLeaves)
{
    ASSERT_NO_FATAL_FAILURE(buildWindow());
    QAction toggle(nullptr);
    // A connection by signature text is resolved at run time, so a renamed slot would still
    // compile. Checking the result turns that into a failure at this point.
    ASSERT_TRUE(QObject::connect(&toggle, SIGNAL(triggered()), widget.get(), SLOT(fullscreen())));
    toggle.trigger();
    waitForState(true);
    EXPECT_TRUE(widget->isFullScreen());
    toggle.trigger();
    waitForState(false);
    EXPECT_FALSE(widget->isFullScreen());
    EXPECT_EQ(reported, (std::vector<bool> { true, false }));
}

TEST_F(FullScreen, ShownShapePanelRidesInTheBarAndGoesBackToItsPlace)
{
    ASSERT_NO_FATAL_FAILURE(buildWindow());
    // The vector-layer panel below the view: its list, its command panel and
    // a stretch, in a column.
    shp::SHPListView list;
    auto* shapes = new shp::SHPWidget(&list, window.get());
    auto* column = new QVBoxLayout(shapes);
    auto* above = new QWidget(shapes);
    above->setMinimumHeight(10);
    column->addWidget(above);
    auto* commands = new QFrame(shapes);
    commands->setObjectName(QStringLiteral("ShapeCommands"));
    commands->setFrameStyle(QFrame::Box | QFrame::Plain);
    commands->setMinimumSize(90, 24);
    column->addWidget(commands);
    column->addStretch();
    shapes->setShapePanel(commands);
    window->layout()->addWidget(shapes);
    shapes->show();
    widget->setShapeWidget(shapes);
    ASSERT_TRUE(commands->isVisible());

    QFrame* bar = widget->fullScreenPart().bar();
    widget->setFullScreen(true);
    waitForState(true);
    // The panel came along: in the bar in front of the leave button.
    EXPECT_EQ(widget->fullScreenPart().heldShapePanel(), commands);
    EXPECT_EQ(commands->parentWidget(), bar);
    EXPECT_EQ(bar->layout()->indexOf(commands), 0);
    EXPECT_TRUE(commands->isVisible());
    EXPECT_GE(bar->width(), commands->minimumWidth() + widget->fullScreenPart().leaveButton()->width());
    // Computed anew at each call, because the bar changes its width and has to move to keep its
    // bottom-right corner in place.
    auto atCorner = [&] {
        return bar->frameGeometry().bottomRight() + QPoint(1, 1)
            == widget->mapToGlobal(QPoint(widget->width(), widget->height()));
    };
    EXPECT_TRUE(atCorner());
    testsupport::savePicture(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), "FullScreen_bar_with_shape_panel");
    testsupport::savePicture(bar->grab().toImage(), "FullScreen_bar_holding_the_shape_panel");

    // The height profile hidden: the panel leaves the bar, which shrinks
    // and stays at the corner; shown again, the panel comes back.
    const int wide = bar->width();
    widget->heightProfileAutoHidden(false);
    EXPECT_FALSE(commands->isVisible());
    // An index of -1 means the layout no longer holds the panel at all. A panel that was merely
    // hidden would keep its index.
    EXPECT_EQ(bar->layout()->indexOf(commands), -1);
    EXPECT_LT(bar->width(), wide);
    EXPECT_TRUE(atCorner());
    widget->heightProfileAutoHidden(true);
    EXPECT_TRUE(commands->isVisible());
    EXPECT_EQ(bar->layout()->indexOf(commands), 0);
    EXPECT_EQ(bar->width(), wide);
    EXPECT_TRUE(atCorner());

    // Leaving puts it back where it was, shown.
    widget->setFullScreen(false);
    waitForState(false);
    EXPECT_EQ(widget->fullScreenPart().heldShapePanel(), nullptr);
    EXPECT_EQ(commands->parentWidget(), shapes);
    // The place matters as well as the parent. With the panel gone, the column holds the upper
    // widget at 0 and the stretch at 1, so simply appending it would give index 2, below the
    // stretch.
    EXPECT_EQ(column->indexOf(commands), 1);
    // Qt hides a widget when its parent changes, so after the move back it has to be shown again
    // explicitly.
    EXPECT_TRUE(commands->isVisible());
    EXPECT_FALSE(bar->isVisible());

    // A hidden panel stays where it is.
    commands->hide();
    widget->setFullScreen(true);
    waitForState(true);
    EXPECT_EQ(widget->fullScreenPart().heldShapePanel(), nullptr);
    EXPECT_EQ(commands->parentWidget(), shapes);
    widget->setFullScreen(false);
    waitForState(false);
    EXPECT_EQ(column->indexOf(commands), 1);
    // Detaches the panel from the widget at the end of the body, before the local list it was
    // built with goes out of scope.
    widget->setShapeWidget(nullptr);
}

TEST_F(FullScreen, EnteringTwiceKeepsWhatTheFirstEntrySaved)
{
    ASSERT_NO_FATAL_FAILURE(buildWindow());
    measure->show();
    widget->setFullScreen(true);
    waitForState(true);
    // Changed in full screen, then full screen asked for again.
    measure->hide();
    widget->setStereo(true);
    // If this second entry saved the state again, it would record the hidden panel and the active
    // stereo, and leaving would then keep both.
    widget->setFullScreen(true);
    EXPECT_TRUE(widget->fullScreenPart().bar()->isVisible());
    widget->setFullScreen(false);
    waitForState(false);
    EXPECT_TRUE(measure->isVisible()) << "as on the first entry";
    EXPECT_FALSE(widget->engine().getRenderOptions().hasFlag(RenderOptions::STEREO_RENDERING))
        << "stereo switched on in full screen still ends with it";
    // Every call reports, including the repeated one that changes nothing, so true appears twice
    // before the single false.
    EXPECT_EQ(reported, (std::vector<bool> { true, true, false }));
}

} // namespace

} // namespace screenshotsandfullscreentest
