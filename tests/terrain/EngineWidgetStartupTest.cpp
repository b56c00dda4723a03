// The engine widget's GL start-up checks (hardware requirements, texture
// blending, colour picking), its fonts, compass and logo, the camera stored
// with a vector object and the do-nothing navigation mode.
#include "terrain/widget/TerrainEngineWidget.h"

#include "config/INIFile.h"
#include "engine/gl/Camera.h"
#include "engine/gl/DisplayAPI.h"
#include "engine/gl/InputAPI.h"
#include "engine/gl/GLExtensionQuery.h"
#include "engine/render/TerrainEngine.h"
#include "shapelib/SHPObjectDataPort.h"
#include "terrain/widget/TerrainExceptionReasons.h"
#include "foundation/FolderRegistry.h"
#include "overlaylib/OpenGLFontEngine.h"
#include "overlaylib/OverlayManager.h"
#include "overlaylib/TextOverlay.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/RequirementsWidget.h"
#include "tests/config/IniScope.h"
#include "tests/overlaylib/FontTestSupport.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "tests/terrain/WidgetPictureSupport.h"
#include "terrain/widget/ViewOverlays.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace enginewidgetstartuptest {

namespace {

// ---- colour picking ----

TEST(EngineWidgetColorPicking, DecisionForAntiAliasingAndColourDepth)
{
    // The last column holds either a return value or an exception reason. The loop tells them
    // apart by size, so it depends on the reason codes used here being greater than 1.
    struct Case {
        bool antiAliasing;
        int colourBits;
        bool offscreenTarget;
        int expected; // 0 window, 1 off-screen, else the exception's code
    };
    // With an off-screen target no row throws: it is chosen for anti-aliasing or for fewer than 24
    // bits, and otherwise the window is enough. Without one, anti-aliasing is reported ahead of
    // colour depth, as { true, 16, false } shows, where both are unsuitable. 23 bits is the value
    // just below the limit.
    const Case cases[] = {
        { false, 24, false, 0 },
        { false, 30, false, 0 },
        { false, 24, true, 0 },
        { true, 24, true, 1 }, // anti-aliasing needs the off-screen target even with 24 bits
        { true, 16, true, 1 },
        { false, 16, true, 1 },
        { true, 24, false, TerrainExceptionReasons::AntiAliasingOn },
        { true, 16, false, TerrainExceptionReasons::AntiAliasingOn },
        { false, 16, false, TerrainExceptionReasons::ColourDepthTooLow },
        { false, 23, false, TerrainExceptionReasons::ColourDepthTooLow },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "aa " << c.antiAliasing << " bits " << c.colourBits << " offscreen "
                                        << c.offscreenTarget);
        // A new capture for each case, so the text checked below belongs to this combination
        // alone.
        navtest::CapturedLog log(1);
        if (c.expected <= 1) {
            EXPECT_EQ(TerrainEngineWidget::colorPickingNeedsOffscreenTarget(
                          c.antiAliasing, c.colourBits, c.offscreenTarget),
                c.expected == 1);
            continue;
        }
        // The second group must throw. ADD_FAILURE records a missing exception without leaving the
        // loop, so the remaining rows are still judged.
        try {
            TerrainEngineWidget::colorPickingNeedsOffscreenTarget(c.antiAliasing, c.colourBits, c.offscreenTarget);
            ADD_FAILURE() << "no exception";
        } catch (const TerrainException& e) {
            EXPECT_EQ(e.reason(), c.expected);
            EXPECT_FALSE(e.generic());
            // The log names the cause in other words than the exception does, so both texts are
            // checked: what() for the caller and the log line for diagnosis.
            const std::string text = log.take();
            if (c.expected == TerrainExceptionReasons::AntiAliasingOn) {
                EXPECT_STREQ(e.what(), "Fullscreen anti-aliasing must be off!");
                EXPECT_NE(text.find("FSAA enabled! Color Picking needs this to be disabled!"), std::string::npos);
            } else {
                EXPECT_STREQ(e.what(), "This program requires a color depth of at least 24 bits!");
                EXPECT_NE(text.find("Colorpicking needs 24bit color depth!"), std::string::npos);
            }
        }
    }
}

// ---- the widget's GL start-up ----

// Closes the next modal dialog once it runs and keeps what it showed.
struct DialogWatch {
    // A modal dialog runs its own event loop and holds up the code that opened it, so the test
    // cannot close it from the outside. This timer still fires inside that loop. The watch must
    // therefore exist before the call that may open a dialog.
    DialogWatch()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Counts the ticks that found a modal dialog, not the dialogs themselves. A count of 1
            // thus also means that the click below closed the dialog before the next tick, 10 ms
            // later. A second tick on the same dialog would append its rows again.
            ++shown;
            title = dialog->windowTitle();
            if (auto* requirements = dialog->findChild<RequirementsWidget*>()) {
                report = requirements->report();
                QTableWidget* table = requirements->table();
                for (int row = 0; row < table->rowCount(); ++row) {
                    auto* name = qobject_cast<QLabel*>(table->cellWidget(row, 0));
                    QWidget* status = table->cellWidget(row, 1);
                    // The kind of widget in the second column tells the result: a passed test has
                    // a plain label, a failed one a push button. Each row must hold one of the
                    // two.
                    const bool ok = qobject_cast<QLabel*>(status) != nullptr;
                    const QString statusText = ok ? qobject_cast<QLabel*>(status)->text()
                                                  : qobject_cast<QPushButton*>(status)->text();
                    // Name and status are joined by a blank, giving entries such as
                    // "Texturkompression OK" that a test can compare as one list.
                    rows.push_back((name ? name->text() : QString("?")) + " " + statusText);
                }
            }
            // The search also finds the status buttons of failed rows, so the button that ends the
            // dialog is picked by its text. A change of that text would leave the dialog open and
            // the test waiting.
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text() == "Programm beenden")
                    button->click();
        });
        timer.start();
    }
    QTimer timer;
    int shown = 0;
    QString title;
    QStringList rows;
    std::string report;
};

// Combines the test framework with the scene helper, which supplies the settings scope, the widget
// and the controller. The tests decide themselves when GL start-up runs, because that step is what
// they examine.
class EngineWidgetStartup : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    // Set here so that both values are in place before a test creates its widget.
    EngineWidgetStartup()
    {
        ini.set("START_NAVIGATIONMODE", "NM_HELICOPTER");
        ini.set("OSD_FONT", "Liberation Sans");
    }
    ~EngineWidgetStartup() override
    {
        // The folder registry is shared by the whole process. Without the clearing, font folders
        // added by one test, temporary ones among them, would still be registered in the next.
        dropWidget();
        FolderRegistry::clear();
    }

    // A shown widget with its context; the GL start-up is left to the test.
    void showWidget() { EngineWidgetScene::showWidget(400, 300); }
};

TEST_F(EngineWidgetStartup, CapableDriverPassesWithoutADialog)
{
    // In place before start-up, so that a dialog shown against expectation is closed and counted
    // instead of blocking the test.
    DialogWatch watch;
    showWidget();
    ASSERT_TRUE(widget->checkOpenGL());
    EXPECT_EQ(watch.shown, 0);
    // The widget's engine runs against the widget: the widget is its input,
    // its display has the widget's size and gave the camera its viewport,
    // and the context's record is open.
    TerrainEngine& engine = widget->engine();
    // The cast turns the widget pointer into its InputAPI base, so that both sides of the
    // comparison have the same type.
    EXPECT_EQ(engine.input(), static_cast<InputAPI*>(widget.get()));
    ASSERT_NE(engine.display(), nullptr);
    EXPECT_EQ(engine.display()->getWidth(), widget->width());
    EXPECT_EQ(engine.display()->getHeight(), widget->height());
    // Compares addresses: the widget hands out the engine's own camera, so a change made through
    // either is seen by both.
    EXPECT_EQ(widget->getCamera(), &engine.getCamera());
    int viewportWidth = 0;
    int viewportHeight = 0;
    engine.getCamera().getViewportSize(viewportWidth, viewportHeight);
    EXPECT_EQ(viewportWidth, widget->width());
    EXPECT_EQ(viewportHeight, widget->height());
    EXPECT_NE(engine.contextRecord(), nullptr);
    // A second start-up changes nothing.
    EXPECT_TRUE(widget->checkOpenGL());
    EXPECT_EQ(engine.display()->getWidth(), widget->width());
    // Xvfb's 24-bit window without multisampling: picking reads the window.
    EXPECT_FALSE(widget->colorPickingOffscreen());
    EXPECT_FALSE(widget->initColorPicking());
}

TEST_F(EngineWidgetStartup, ForcedFailureShowsEveryTestAndEndsStartUp)
{
    // Two keys force two failures. Of the five rows expected below, the first and the last read
    // FEHLER and the three between them OK.
    ini.set("FORCE_FAILURE_FAKE", "1");
    ini.set("FORCE_FAILURE_VERTEX_PROGRAMS", "1");
    DialogWatch watch;
    // The widget is created but not shown; checkOpenGL is called on it directly.
    widget = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
    try {
        widget->checkOpenGL();
        ADD_FAILURE() << "no exception";
    } catch (const TerrainException& e) {
        EXPECT_STREQ(e.what(), "requirements not met");
        // A generic exception keeps its inner text out of what the user reads: what() says
        // "requirements not met", while displayText() gives only the general sentence. The dialog
        // has already shown the details by then.
        EXPECT_TRUE(e.generic());
        EXPECT_EQ(e.displayText(), "Terrain exception.");
    }
    EXPECT_EQ(watch.shown, 1);
    EXPECT_EQ(watch.title, "Funktionalitätsprüfung");
    // The failed first test does not stop the others.
    EXPECT_EQ(watch.rows,
        QStringList({ "Vertexprogramme FEHLER", "Texturkompression OK", "Physikalischer Speicher OK",
            "Multitexturierung OK", "Generating Warp field FEHLER" }));
    const std::string& report = watch.report;
    const size_t system = report.find("SystemInfo:\n===========\n");
    const size_t driver = report.find("OpenGL Information:\n===================\nvendor = ");
    const size_t first = report.find("Tested: Vertexprogramme\nResult: 0\n\n");
    const size_t last = report.find("Tested: Generating Warp field\nResult: 0\n\n");
    // The positions are compared to prove the order of the sections. A missing section gives npos,
    // the largest size_t, so it fails the comparison in which it stands on the left.
    ASSERT_NE(system, std::string::npos) << report;
    EXPECT_LT(system, driver);
    EXPECT_LT(driver, first);
    EXPECT_LT(first, last);
    // Needed on its own: if the last section were missing, its npos would still be greater than
    // the position before it, and the comparison above would pass.
    EXPECT_NE(last, std::string::npos) << report;
}

TEST_F(EngineWidgetStartup, MemoryRequirement)
{
    showWidget();
    ASSERT_TRUE(widget->checkOpenGL());
    // The check is called directly from here on and not through checkOpenGL, so the test makes the
    // context current itself.
    widget->makeCurrent();
    for (const char* minimum : { "0", "64" }) {
        ini.set("REQUIRE_MIN_MEMORY_MB", minimum);
        DialogWatch watch;
        // The second argument picks the test to run. With PhysicalMemory alone the report has a
        // single row, as the failing case below shows.
        EXPECT_TRUE(RequirementsWidget::checkRequirements(widget.get(), RequirementsWidget::PhysicalMemory));
        EXPECT_EQ(watch.shown, 0) << minimum;
    }
    // Two thousand million megabytes is about two petabytes, more than a test machine has, and the
    // number still fits a signed 32-bit integer, whose limit is 2,147,483,647.
    ini.set("REQUIRE_MIN_MEMORY_MB", "2000000000");
    DialogWatch watch;
    EXPECT_FALSE(RequirementsWidget::checkRequirements(widget.get(), RequirementsWidget::PhysicalMemory));
    EXPECT_EQ(watch.rows, QStringList({ "Physikalischer Speicher FEHLER" }));
}

// While the rest of the scene still arrives the view takes no input, so its
// frames read no depth back for picks; the frames of the whole scene do.
TEST_F(EngineWidgetStartup, OnlyFramesOfTheWholeSceneReadTheDepthBack)
{
    ASSERT_FALSE(relief().empty());
    ASSERT_NO_FATAL_FAILURE(startWidget(240, 180));
    useTestFonts();
    addController(new widgetpicture::StillMode);
    ASSERT_TRUE(widget->addTerrainDataset(relief(), false));
    controller->reset();
    // Only the terrain is declared ready here. The scene as a whole is not, and this is the state
    // the first half of the test looks at.
    widget->setTerrainReady(true);
    Camera& camera = widget->engine().getCamera();
    // The frame signal is connected to an object and one of its member functions, so the counter
    // needs a small type of its own.
    struct FrameCount {
        void finished() { ++frames; }
        int frames = 0;
    } count;
    int& frames = count.frames;
    widget->frameFinished.connect(&count, &FrameCount::finished);
    widget->updateGL();
    // The wait runs the event loop, so frames that the controller's redraw timer asks for count as
    // well. The counter may therefore be greater than 1 afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames > 0; }, 60000));
    EXPECT_FALSE(widget->isSceneReady());
    EXPECT_FALSE(camera.hasDepthSnapshot());

    widget->setSceneReady(true);
    // Read after the scene was declared ready, so frames counted earlier cannot satisfy the wait
    // below.
    const int before = frames;
    widget->updateGL();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames > before; }, 60000));
    EXPECT_TRUE(camera.hasDepthSnapshot());
    // The widget belongs to the fixture and outlives this local counter, so the connection must
    // end before the counter goes out of scope.
    widget->frameFinished.disconnect(&count, &FrameCount::finished);
}

TEST_F(EngineWidgetStartup, TextureBlendingNeedsTheCombineExtension)
{
    struct Case {
        const char* missing;
        bool blendingStays;
    };
    const Case cases[] = { { "GL_ARB_texture_env_combine", false }, { "", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        // Set again in each round, because the round without the extension leaves the key at "0".
        ini.set("TMAP_BLEND_ENABLE", "1");
        showWidget();
        ASSERT_TRUE(widget->textureBlendingEnabled());
        widget->makeCurrent();
        // Held as a std::string, so that the comparison in the lambda is by content and not by
        // pointer.
        const std::string missing = c.missing;
        // From here to the end of the round, extension queries get their answer from the lambda:
        // the named extension is absent and every other one is present. It is installed after the
        // widget has been shown.
        GLExtensionOverride driver([missing](const char* name) { return missing != name; });
        navtest::CapturedLog log(1);
        widget->checkRequirements();
        const std::string text = log.take();
        EXPECT_EQ(INIFile::instance().getString("TMAP_BLEND_ENABLE"), c.blendingStays ? "1" : "0");
        EXPECT_EQ(widget->textureBlendingEnabled(), c.blendingStays);
        // Both sides are truth values: the error line must appear exactly when blending was
        // switched off, and a needless line fails as much as a missing one.
        EXPECT_EQ(text.find("ARB_texture_env_combine extension not supported!") != std::string::npos,
            !c.blendingStays)
            << text;
        // Each round starts with a new widget, whose blending flag is asserted to be on before the
        // check runs.
        widget.reset();
    }
}

TEST_F(EngineWidgetStartup, PickingSwitchedOffLooksAtNothing)
{
    ini.set("COLOR_PICKING_ENABLE", "0");
    showWidget();
    ASSERT_TRUE(widget->checkOpenGL());
    widget->makeCurrent();
    std::vector<std::string> asked;
    // Installed after start-up, so the queries made there are not recorded. The list must stay
    // empty: with picking switched off, not even the driver's abilities are asked for.
    GLExtensionOverride driver([&asked](const char* name) {
        asked.push_back(name);
        return false;
    });
    EXPECT_FALSE(widget->initColorPicking());
    EXPECT_TRUE(asked.empty());
}

// ---- fonts ----

TEST_F(EngineWidgetStartup, FontsCompassAndLogoOverTheTerrain)
{
    // The program's font folder: one face, one damaged file, one text file.
    QTemporaryDir fonts;
    // The file name differs from the name of the face inside, "DejaVu Sans". The fallback font
    // checked below thus has to be found by its face name.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(fonttest::fontFile("DejaVuSans.ttf")), fonts.filePath("Own.ttf")));
    {
        // The inner block closes both files at its end, so their contents are written out before
        // the fonts are loaded.
        QFile broken(fonts.filePath("Broken.otf"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a font at all");
        QFile text(fonts.filePath("readme.txt"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    }
    QTemporaryDir empty;
    FolderRegistry::addFolder(FolderRegistry::Fonts, fonts.path().toStdString());
    FolderRegistry::addFolder(FolderRegistry::Fonts, empty.path().toStdString());
    // The alternatives are tried by number. The first names a face that is not there, so the
    // fallback font has to be the second.
    ini.set("ALTERNATIVE_FONT_0", "No Such Face");
    ini.set("ALTERNATIVE_FONT_1", "DejaVu Sans");
    ini.set("TEXT_RENDERING_MAX_TEXTURE_SIZE", "1024");
    ini.set("OSD_POSITION_X", "6");
    ini.set("OSD_POSITION_Y", "30");
    ini.set("OSD_FONT_SIZE", "18");
    // A compass rose (north red, south blue) at the top right, a green logo
    // at the bottom right.
    QImage rose(32, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            rose.setPixelColor(x, y, y < 16 ? QColor(255, 0, 0) : QColor(0, 0, 255));
    ASSERT_TRUE(rose.save(fonts.filePath("rose.png")));
    QImage logoImage(16, 8, QImage::Format_ARGB32);
    logoImage.fill(QColor(0, 200, 0));
    ASSERT_TRUE(logoImage.save(fonts.filePath("logo.png")));
    ini.set("COMPASS_IMAGE", fonts.filePath("rose.png").toStdString());
    // The position counts from the lower left corner of the 400 x 300 view. 200 + 90 = 290 puts
    // the upper edge 10 pixels below the top, so in the picture the compass covers columns 300 to
    // 389 and rows 10 to 99, the area tested below.
    ini.set("COMPASS_POS_X", "300");
    ini.set("COMPASS_POS_Y", "200");
    ini.set("COMPASS_SIZE_X", "90");
    ini.set("COMPASS_SIZE_Y", "90");
    ini.set("SHOW_LOGO", "1");
    ini.set("LOGO_IMAGE", fonts.filePath("logo.png").toStdString());
    // Size and distance count from the lower right corner: 400 - 5 - 40 = 355 and 300 - 5 - 20 =
    // 275, so the logo covers columns 355 to 394 and rows 275 to 294. The three points sampled at
    // the end lie near two of its corners and in its middle.
    ini.set("LOGO_SIZE_X", "40");
    ini.set("LOGO_SIZE_Y", "20");
    ini.set("LOGO_DISTANCE_X", "5");
    ini.set("LOGO_DISTANCE_Y", "5");

    showWidget();
    ASSERT_TRUE(widget->checkOpenGL());
    {
        navtest::CapturedLog log(50);
        widget->initFonts();
        const std::string text = log.take();
        const std::string refused = "Could not load font: " + fonts.filePath("Broken.otf").toStdString();
        // The damaged file must be named in the log, while the good face must not be reported as
        // refused and the text file must not be mentioned at all.
        EXPECT_NE(text.find(refused), std::string::npos) << text;
        EXPECT_EQ(text.find("Could not load font: " + fonts.filePath("Own.ttf").toStdString()), std::string::npos);
        EXPECT_EQ(text.find("readme.txt"), std::string::npos);
    }
    ASSERT_TRUE(FontEngine::isInitialized());
    OpenGLFontEngine* engine = FontEngine::instance();
    EXPECT_EQ(engine->maxTextureSize(), 1024u);
    EXPECT_EQ(engine->fallbackFontName(), "DejaVu Sans");
    EXPECT_TRUE(engine->folders().count(fonts.path().toStdString()));

    // The on-screen display over a terrain, drawn with those fonts.
    addController(new widgetpicture::StillMode("NM_HELICOPTER"));
    // A fatal failure inside the helper ends only the helper, so this wrapper is needed to end the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(showRelief());
    // Type 1 with format 0 is the camera position in degrees, minutes and seconds, a line that
    // does not depend on the pointer.
    widget->setOSDInfoType(1);
    widget->setOSDFormat(0);

    QImage picture;
    ASSERT_TRUE(settle(picture));
    testsupport::savePicture(picture, "engine_widget_fonts_osd");

    // The OSD line: white text in the bottom band, left, where the display
    // sits; its text is the camera position.
    EXPECT_FALSE(widget->overlays().osdText().isEmpty());
    // The band is the bottom 60 rows, in the left half only. The line starts at x = 6, 30 pixels
    // above the lower edge, so it falls inside, and the logo on the right stays out.
    int white = 0;
    for (int y = picture.height() - 60; y < picture.height(); ++y)
        for (int x = 0; x < picture.width() / 2; ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.red() > 230 && c.green() > 230 && c.blue() > 230)
                ++white;
        }
    EXPECT_GT(white, 60);

    // The compass in its viewport at the top right, red north above blue
    // south at this nearly northward view; the logo in the bottom right corner.
    int red = 0, blue = 0, other = 0;
    // Sums of the rows, for the mean height of each colour. They take in matching pixels outside
    // the compass too, so the means describe the compass only because the count of such pixels is
    // required to be 0.
    double redY = 0, blueY = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            const bool inCompass = x >= 300 && x < 390 && y >= 10 && y < 100;
            if (c.red() > 200 && c.green() < 40 && c.blue() < 40) {
                ++(inCompass ? red : other);
                redY += y;
            } else if (c.blue() > 200 && c.red() < 40 && c.green() < 40) {
                ++(inCompass ? blue : other);
                blueY += y;
            }
        }
    EXPECT_GT(red, 200);
    EXPECT_GT(blue, 200);
    EXPECT_EQ(other, 0);
    // The expectations above do not end the test, so this guard avoids a division by zero when a
    // colour is missing. Rows count downwards: red above blue means the smaller mean, and a
    // compass drawn upside down would fail.
    if (red && blue) {
        EXPECT_LT(redY / red, blueY / blue);
    }
    for (const QPoint& p : { QPoint(356, 276), QPoint(392, 294), QPoint(374, 285) }) {
        const QColor c = picture.pixelColor(p);
        EXPECT_TRUE(c.green() > 150 && c.red() < 40 && c.blue() < 40) << p.x() << "," << p.y();
    }
}

// ---- camera of a vector object ----

class StoredCamera : public shp::SHPObjectDefaultDataPort {
public:
    StoredCamera(Vector3d position, Vector3d direction, Vector3d up)
        : m_position(position)
        , m_direction(direction)
        , m_up(up)
    {
    }
    Vector3d getCameraPosition() const override { return m_position; }
    Vector3d getCameraDirection() const override { return m_direction; }
    Vector3d getCameraUp() const override { return m_up; }
    // The camera vectors are all this port has to offer: there is no geometry, no shapefile and no
    // feature number. Restoring a camera has to work from those three alone.
    shp::SHPObjectGeometryPort* getGeometryPort() const override { return nullptr; }
    long getFeatureId() const override { return -1; }
    shp::SHPShapefile* getShapefile() const override { return nullptr; }

private:
    Vector3d m_position, m_direction, m_up;
};

// A widget that is never shown and whose GL start-up is never run, with a controller and scripted
// modes that record what is asked of them. This is enough to test mode changes and camera requests
// without drawing.
class ObjectCamera : public testing::Test {
protected:
    ObjectCamera()
    {
        // Qt needs the application object before the first widget is constructed.
        testsupport::qtApplication();
        widget = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        controller = std::make_unique<QtCamController>(widget.get(), "camcontroller", widget.get());
        widget->setCamController(controller.get());
        // The order matters: helicopter() takes the first entry.
        for (const char* name : { "NM_HELICOPTER", "NM_POI", "NM_PANNING" }) {
            auto* mode = new navtest::ScriptedMode(name);
            modes.push_back(mode);
            controller->addMode(mode);
        }
        // Drops what the set-up itself recorded, so a test starts with an empty journal.
        navtest::journal().clear();
    }
    ~ObjectCamera() override
    {
        // The controller was built with pointers to the widget, so it is destroyed first.
        controller.reset();
        widget.reset();
    }
    navtest::ScriptedMode* helicopter() const { return modes[0]; }

    // Declared first, so the settings scope exists before the widget and the controller and is
    // removed after them.
    navtest::UserSettingsScope user;
    std::unique_ptr<TerrainEngineWidget> widget;
    std::unique_ptr<QtCamController> controller;
    std::vector<navtest::ScriptedMode*> modes;
    // The second vector is a direction relative to the position, not a point to look at. The up
    // vector is the position's own direction rounded to two digits: 4360000 divided by the length
    // of about 6395000 gives 0.68.
    const StoredCamera stored { Vector3d(4360000, 850000, 4600000), Vector3d(-800, 90, -500),
        Vector3d(0.68, 0.13, 0.72) };
};

TEST_F(ObjectCamera, SeenFromTheHelicopterThenBackToThePreviousMode)
{
    struct Case {
        const char* from;
        const char* after;
    };
    const Case cases[] = {
        { "NM_POI", "NM_POI" },
        { "NM_HELICOPTER", "NM_HELICOPTER" },
        { "NM_PANNING", "NM_HELICOPTER" }, // panning would take the camera back to its own view
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        controller->setModeByName(c.from, false, false);
        // The same helicopter mode serves all three cases, so its counter starts again for each.
        helicopter()->views = 0;
        // restoreCameraPos takes a pointer to a non-const port. The cast is needed because the
        // camera is a const member; the getters it offers are const themselves.
        widget->restoreCameraPos(const_cast<StoredCamera*>(&stored));
        EXPECT_EQ(controller->currentModeName(), c.after);
        // The view goes through the helicopter mode exactly once, even where another mode is
        // current before and after, or where the helicopter already was.
        ASSERT_EQ(helicopter()->views, 1);
        EXPECT_EQ(helicopter()->eye, Vector3d(4360000, 850000, 4600000));
        // Position plus direction: 4360000 - 800 = 4359200, 850000 + 90 = 850090 and 4600000 - 500
        // = 4599500.
        EXPECT_EQ(helicopter()->target, Vector3d(4359200, 850090, 4599500));
        EXPECT_EQ(helicopter()->up, Vector3d(0.68, 0.13, 0.72));
    }
}

TEST_F(ObjectCamera, NothingWithoutAStoredCamera)
{
    controller->setModeByName("NM_POI", false, false);
    const Vector3d zero;
    const Vector3d tiny(0.001, 0.001, 0.0);
    // Each port lacks one of the three vectors while the others are usable. The last one shows
    // that a vector need not be exactly zero to count as missing: its length is about 0.0014.
    const StoredCamera missing[] = {
        { zero, stored.getCameraDirection(), stored.getCameraUp() },
        { stored.getCameraPosition(), zero, stored.getCameraUp() },
        { stored.getCameraPosition(), stored.getCameraDirection(), tiny },
    };
    // Cleared again because the mode change at the start of the test may have left entries, and
    // the journal must be empty at the end.
    navtest::journal().clear();
    for (const StoredCamera& port : missing)
        widget->restoreCameraPos(const_cast<StoredCamera*>(&port));
    EXPECT_EQ(controller->currentModeName(), "NM_POI");
    EXPECT_EQ(helicopter()->views, 0);
    EXPECT_TRUE(navtest::journal().empty());
}

TEST_F(ObjectCamera, EndsAFlightFirst)
{
    controller->setModeByName("NM_POI", false, false);
    auto* flight = new navtest::ScriptedMode("NM_FLYTO", true);
    // The flight lies on top of the mode it started from, which is the one to return to when it
    // ends.
    controller->pushMode(flight, controller->currentMode(), nullptr);
    ASSERT_EQ(controller->currentModeName(), "NM_FLYTO");
    widget->restoreCameraPos(const_cast<StoredCamera*>(&stored));
    EXPECT_EQ(controller->currentModeName(), "NM_POI");
    EXPECT_TRUE(controller->modeStack().empty());
    EXPECT_EQ(helicopter()->views, 1);
    // The flight is gone from the controller as well as from the stack, so the local pointer is
    // not used after the restore.
    EXPECT_EQ(controller->findMode("NM_FLYTO"), nullptr);
}

// ---- the do-nothing mode ----

TEST_F(ObjectCamera, NopModeHoldsTheCameraWithoutBeingRegistered)
{
    controller->setModeByName("NM_POI", false, false);
    Camera& camera = *widget->getCamera();
    camera.setLookAt(Vector3d(4360000, 850000, 4600000), Vector3d(4350000, 860000, 4590000), Vector3d(0, 0, 1));
    const Vector3d eye = camera.getPosition();
    std::vector<std::string> announced;
    // Connected after the first mode change, so the list holds only the changes made from here on.
    QObject::connect(controller.get(), &QtCamController::navigationModeChanged,
        [&announced](std::string name) { announced.push_back(name); });

    // Lives on the stack and is never given to addMode. The controller works with it while it is
    // current, so another mode must take over before this test returns, which the last change
    // does.
    NOPControlMode nop;
    controller->setMode(&nop, false, true);
    EXPECT_EQ(controller->currentModeName(), "NOP");
    // The current mode need not be a registered one: the name above comes from the mode in use,
    // whereas this search covers only the modes that were added.
    EXPECT_EQ(controller->findMode("NOP"), nullptr);
    controller->update();
    controller->update();
    // Compared exactly and without a tolerance, since two updates in this mode must not move the
    // camera at all.
    EXPECT_EQ(camera.getPosition(), eye);
    // The dialog that held the camera gives it back to a registered mode.
    controller->setModeByName("NM_POI", false, true);
    EXPECT_EQ(controller->currentModeName(), "NM_POI");
    EXPECT_EQ(announced, (std::vector<std::string> { "NOP", "NM_POI" }));
}

} // namespace

} // namespace enginewidgetstartuptest
