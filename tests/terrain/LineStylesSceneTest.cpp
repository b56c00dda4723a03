// The demo scene in the real program with its tour in a special render
// mode, looked at as a new user would: the tour "Panoramaweg" with "SPRM" 2
// and a pattern image of magenta and cyan stripes (made here) shows as a
// ribbon of those stripes. The user types a position on the tour into the
// place search and presses Enter, which flies there (FLYTO_DISTANCE is
// short in this scene). The picture goes to build/test-pictures
// (LineStylesScene_tour.png).

#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/OwnDisplay.h"
#include "tests/terrain/ShellScenario.h"

#include "engine/geo/UTMInverseTable.h"
#include "shapelib/SHPSearchWidget.h"
#include "shapelib/SHPWidget.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"
#include "engine/render/TerrainEngine.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace linestylesscene {

using shellscenario::check;

// The tour half way along (UTM zone 32).
constexpr double kTourEast = 600000.0, kTourNorth = 5201669.0;

// Gives the tour its pattern in the demo's routes.
void styleRoutes(const std::string& routes, const std::string& pattern)
{
    // Drivers have to be registered before GDALOpenEx, which otherwise finds none for the
    // shapefile. The update flag is needed because fields and features are written below.
    GDALAllRegister();
    auto* data = static_cast<GDALDataset*>(GDALOpenEx(routes.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
    check(data != nullptr, "the demo's routes open for writing");
    if (!data)
        return;
    OGRLayer* layer = data->GetLayer(0);
    // The fields go into the layer before the first feature is read, so each feature fetched
    // afterwards already knows them and SetField finds them by name.
    for (const auto& [name, type] :
        { std::pair { "SPRM", OFTInteger }, std::pair { "PAT", OFTString }, std::pair { "PAT_DIST", OFTReal } }) {
        OGRFieldDefn field(name, type);
        // PAT holds the whole path of the image file, which can be long, so the text column gets
        // room for 200 characters.
        if (type == OFTString)
            field.SetWidth(200);
        check(layer->CreateField(&field) == OGRERR_NONE, std::string("the field ") + name + " is added");
    }
    int styled = 0;
    layer->ResetReading();
    while (OGRFeature* feature = layer->GetNextFeature()) {
        // Copied into a string because the pointer GetFieldAsString returns is short-lived, and
        // the name is still used after the SetField calls.
        const std::string name = feature->GetFieldAsString("NAME");
        if (name == "Panoramaweg") {
            feature->SetField("SPRM", 2);
            feature->SetField("PAT", pattern.c_str());
            feature->SetField("PAT_DIST", 40.0);
            ++styled;
        }
        // Each feature goes back to the layer, changed or not; routes other than the tour keep the
        // three new fields unset.
        check(layer->SetFeature(feature) == OGRERR_NONE, "the route " + name + " is written");
        // GetNextFeature hands ownership to the caller, so each feature is freed here.
        OGRFeature::DestroyFeature(feature);
    }
    check(styled == 1, "the tour is styled");
    // Closing writes out what is still buffered. It has to happen before the program opens the
    // same shapefile.
    GDALClose(data);
}

// Builds the scene in a fresh folder. The order matters: the scene file and demo.tlk come first,
// then the tools make the data, then the tour is styled.
void prepareScene()
{
    const std::string root = shellscenario::freshScenario("linestyles");
    const std::string work = root + "/work";
    // The scene text is edited in memory. The pattern takes a whole line but puts back the newline
    // before it ($1), so "FLYTO_DISTANCE = 500" leaves an empty line and its neighbours stay
    // separate.
    std::string scene = shellscenario::readFile(std::string(VELMAROK_DEMO_DIR) + "/demo.tq3d");
    // The demo's relief and vector layer, without its meshes.
    scene = std::regex_replace(scene,
        std::regex("(^|\\n)(TERRAIN_MESHES|TERRAIN_INSTANCED_MESHES|COMPLEX_MESH/[A-Z_]+(_[0-9]+)?|LODMESH[A-Z_/"
                   "]*(_[0-9]+)?|FLYTO_DISTANCE) *=[^\\n]*"),
        "$1");
    // The test's own values come first, and the demo's FLYTO_DISTANCE was removed above, so 80 is
    // the value left. The temporary stream closes at the end of the statement, so the file is
    // complete before any tool runs.
    std::ofstream(work + "/demo.tq3d") << "WINDOW_WIDTH = 900\nWINDOW_HEIGHT = 600\nFLYTO_DISTANCE = 80\n" << scene;
    std::filesystem::copy_file(std::string(VELMAROK_DEMO_DIR) + "/demo.tlk", work + "/demo.tlk");
    check(shellscenario::runTool(VELMAROK_MAKEDATASET,
              { "--quiet", "--pixel-size", "100", "--relief", QString::fromStdString(work + "/demo") }),
        "makedataset");
    check(shellscenario::runTool(VELMAROK_MAKEISOFIELD,
              { "--relief", "--pixel-size", "200", QString::fromStdString(work + "/demo-0.iso") }),
        "makeisofield");
    check(shellscenario::runTool(VELMAROK_MAKESHAPES, { "demo", QString::fromStdString(work + "/shapes") }),
        "makeshapes");
    // Stripes across the ribbon: magenta in the first half of a repeat, cyan
    // in the second.
    QImage stripes(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            stripes.setPixel(x, y, x < 8 ? qRgb(255, 0, 255) : qRgb(0, 255, 255));
    const std::string pattern = work + "/stripes.png";
    check(stripes.save(QString::fromStdString(pattern), "PNG"), "the pattern image is written");
    // Only possible after makeshapes, since styleRoutes opens an existing file and adds to it.
    styleRoutes(work + "/shapes/routes.shp", pattern);
    // The program is started with the relative name demo.tq3d, so the working folder must be the
    // scene's.
    std::filesystem::current_path(work);
}

// Distance over the ground in metres between the camera and a UTM position; the camera's height is
// left out. The short way is treated as flat: a degree of latitude counts 111320 m, a degree of
// longitude that times the cosine, about 76 km at 47 degrees north.
double cameraDistance(TerrainEngineWidget* view, double easting, double northing)
{
    GeodCoordd target;
    utmToLatLon(easting, northing, 32, false, target);
    // A float near 47 degrees has steps of about 0.4 m on the ground, which is still below the one
    // metre that settled() tolerates.
    float latLon[2] = { 0.0f, 0.0f };
    float height = 0.0f;
    view->engine().getCameraGeodetic(latLon, height);
    const double north = (latLon[0] - target.lat) * 111320.0;
    const double east = (latLon[1] - target.lon) * 111320.0 * std::cos(target.lat * M_PI / 180.0);
    return std::sqrt(north * north + east * east);
}

// The 3D view as the display shows it.
QImage viewPicture(TerrainEngineWidget* view)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the image is null with size 0 by 0; countColours then finds nothing and the
    // stripe check fails instead of crashing.
    return screen ? screen->grabWindow(view->winId()).toImage() : QImage();
}

struct Counts {
    int magenta = 0, cyan = 0;
};

// The limits leave room for shading and filtering but demand a clear hue: (220, 40, 230) counts as
// magenta, while a light grey (220, 220, 230) counts as neither, because one channel must stay
// below 60.
Counts countColours(const QImage& picture)
{
    Counts c;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor p = picture.pixelColor(x, y);
            c.magenta += p.red() > 200 && p.blue() > 200 && p.green() < 60;
            c.cyan += p.green() > 200 && p.blue() > 200 && p.red() < 60;
        }
    return c;
}

// Plays the user from inside the application's event loop: startApplication blocks, so a timer
// calls tick(), and m_step remembers how far the scenario is. Step 0 starts the search, 1 waits
// for the flight and takes the picture, 99 closes the main window.
class StyleUser : public QObject {
public:
    StyleUser()
    {
        // The clock starts before the program has loaded anything, so start-up counts towards the
        // overall time limit.
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(50);
    }

private:
    // Records the failure and moves to the closing step, so that the program still ends and
    // startApplication returns.
    void fail(const std::string& what)
    {
        check(false, what);
        m_step = 99;
    }

    // Types a position into the place search and presses Enter.
    void goTo(shp::SHPSearchWidget* search, double east, double north)
    {
        QLineEdit* edit = search->textField();
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
        // Selects what the field already holds, so the typed text replaces it.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        // Without decimals the tour's position reads "Zone 32, 600000 m E, 5201669 m N".
        QTest::keyClicks(edit, QString("Zone 32, %1 m E, %2 m N").arg(east, 0, 'f', 0).arg(north, 0, 'f', 0));
        QTest::keyClick(edit, Qt::Key_Return);
        // Waiting time and stillness are counted from this Enter.
        m_stepStart = m_clock.elapsed();
        m_stillTicks = 0;
    }

    void tick()
    {
        auto* app = DidedezEzavazApplication::instance();
        // Checked before readiness, so a program that never finishes loading is ended too. After
        // 400 s fail() sets step 99, and the block below closes the window in the same tick.
        if (m_clock.elapsed() > 400000 && m_step < 99)
            fail("the scenario did not end in time (step " + std::to_string(m_step) + ")");
        if (m_step == 99) {
            m_timer.stop();
            if (app && app->mainWidget())
                app->mainWidget()->close();
            return;
        }
        // The order guards each pointer before its use. The counter comes last, so only ticks with
        // a ready scene count: 25 ticks of 50 ms give the view a good second before the first
        // input.
        if (!app || !app->mainWidget() || !app->mainWidget()->isVisible() || !app->engineWidget()
            || !app->engineWidget()->isSceneReady() || ++m_readyTicks < 25)
            return;
        TerrainEngineWidget* view = app->engineWidget();
        shp::SHPWidget* panel = app->mainWidget()->shapeWidget();
        shp::SHPSearchWidget* search = panel ? panel->searchWidget() : nullptr;
        if (!search)
            return fail("the shape panel has its place search");
        switch (m_step) {
        case 0: {
            TabContainerWidget* tabs = app->mainWidget()->explorerTabWidget();
            const int index = tabs->indexOf(search);
            auto* tabWidget = dynamic_cast<TabWidget*>(tabs);
            // Clicks the tab's header as a user would; the search field has to be on the visible
            // page before it gets mouse and keys.
            if (tabWidget && index >= 0) {
                QTabBar* bar = tabWidget->tabWidget()->tabBar();
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
            } else {
                tabs->setCurrentIndex(index);
            }
            goTo(search, kTourEast, kTourNorth);
            m_step = 1;
            return;
        }
        case 1: {
            const double distance = cameraDistance(view, kTourEast, kTourNorth);
            // settled() runs only within 300 m because of the short circuit, so a camera that has
            // not yet left its starting point far away is not taken for one that has arrived.
            if (distance < 300.0 && settled(distance)) {
                const QImage picture = viewPicture(view);
                testsupport::savePicture(picture, QStringLiteral("LineStylesScene_tour"));
                const Counts c = countColours(picture);
                check(c.magenta > 200 && c.cyan > 200,
                    "the tour shows magenta and cyan stripes: " + std::to_string(c.magenta) + " and "
                        + std::to_string(c.cyan) + " pixels");
                // Ends the scenario whatever the colour check found.
                m_step = 99;
            } else if (m_clock.elapsed() - m_stepStart > 90000) {
                // Also reached when the camera is near but has not come to rest 90 s after Enter.
                fail("Enter on the tour's position did not fly there: " + std::to_string(distance) + " m away");
            }
            return;
        }
        default:
            return;
        }
    }

    // True once the distance has stayed within a metre for a second.
    bool settled(double distance)
    {
        // Compares with the previous tick and starts again from 0 after a larger jump. Twenty
        // quiet ticks of 50 ms make the second.
        m_stillTicks = std::fabs(distance - m_lastDistance) < 1.0 ? m_stillTicks + 1 : 0;
        m_lastDistance = distance;
        return m_stillTicks >= 20;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_readyTicks = 0;
    int m_stillTicks = 0;
    double m_lastDistance = 0.0;
    int m_step = 0;
    qint64 m_stepStart = 0;
};

// Body of the death test's child process. The exit status set by finish() is what the parent
// judges.
[[noreturn]] void styleScenario()
{
    prepareScene();
    // The picture is grabbed from the display, so a platform that draws off screen would not do.
    // Qt reads this variable when the application object is created, hence before
    // startApplication.
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Qt runs this routine while the application object is being constructed. The user needs that
    // object for its timer, and the test gets no other turn before startApplication blocks in the
    // event loop.
    qAddPreRoutine([] { new StyleUser; });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

class LineStylesScene : public ::testing::Test {
protected:
    // In this style the child starts the test binary anew and runs only this test, instead of
    // forking a process that may already have threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_F(LineStylesScene, TheDemosTourWithAPatternShowsItsStripes)
{
    EXPECT_EXIT(styleScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace linestylesscene
