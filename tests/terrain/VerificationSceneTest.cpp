// The tab "Shapefile Überprüfung" in the real program, as a scene maker
// would use it: the demo scene with AVAILABILITY/SHAPEFILE_VERIFICATION on
// and a further point layer whose chapel names an icon that is not there.
// A click on the tab shows the chapel's row with the icon in the "Icon"
// column alone, and the compact list names the icon once. The window's
// picture goes to build/test-pictures.

#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/ShapeVerificationWidget.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/OwnDisplay.h"
#include "tests/terrain/ShellScenario.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace verificationscene {

using shellscenario::check;

// A point layer of two objects in the demo area: a chapel whose icon is
// missing and a cross whose icon is the demo's own hut pin.
void writeCheckLayer(const std::string& file)
{
    // GetDriverByName finds only registered drivers, so the registration has to come first.
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    // Zero width, height and bands with GDT_Unknown make this a pure vector dataset.
    GDALDataset* data = driver->Create(file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    check(data != nullptr, "the check layer is written");
    if (!data)
        return;
    // EPSG 32632 is UTM zone 32 north, so the coordinates below are metres of easting and
    // northing, not degrees.
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    OGRLayer* layer = data->CreateLayer("check", &utm, wkbPoint, nullptr);
    for (const char* name : { "NAME", "ICON" }) {
        OGRFieldDefn field(name, OFTString);
        field.SetWidth(80);
        layer->CreateField(&field);
    }
    const std::pair<const char*, const char*> rows[] = { { "Kapelle am See", "kapelle_fehlt.png" },
        { "Wegkreuz", "" } };
    // The easting is raised before each use: the chapel stands at 596400 and the cross at 596800.
    double x = 596000.0;
    for (const auto& [name, icon] : rows) {
        OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
        feature->SetField("NAME", name);
        feature->SetField("ICON", icon);
        OGRPoint point(x += 400.0, 5201000.0);
        // SetGeometry copies the point, so the local one may go out of scope. The feature itself
        // stays owned here, as CreateFeature does not take it over, and is destroyed in each
        // round.
        feature->SetGeometry(&point);
        check(layer->CreateFeature(feature) == OGRERR_NONE, "a feature of the check layer is written");
        OGRFeature::DestroyFeature(feature);
    }
    // Closing writes out what the driver still buffers and frees the dataset with its layer;
    // before that the files may be incomplete for another reader.
    GDALClose(data);
}

void prepareScene()
{
    const std::string root = shellscenario::freshScenario("verification");
    const std::string work = root + "/work";
    std::string scene = shellscenario::readFile(std::string(VELMAROK_DEMO_DIR) + "/demo.tq3d");
    // The demo's relief and vector layer, without its meshes.
    scene = std::regex_replace(scene,
        std::regex("(^|\\n)(TERRAIN_MESHES|TERRAIN_INSTANCED_MESHES|COMPLEX_MESH/[A-Z_]+(_[0-9]+)?|LODMESH[A-Z_/"
                   "]*(_[0-9]+)?) *=[^\\n]*"),
        "$1");
    // The stream is a temporary that closes at the end of this statement, so the scene is complete
    // on disk before the tools below run.
    std::ofstream(work + "/demo.tq3d") << "WINDOW_WIDTH = 900\nWINDOW_HEIGHT = 600\n"
                                          "AVAILABILITY/SHAPEFILE_VERIFICATION = 1\nSHAPEFILE_3 = check.shp\n"
                                       << scene;
    std::filesystem::copy_file(std::string(VELMAROK_DEMO_DIR) + "/demo.tlk", work + "/demo.tlk");
    check(shellscenario::runTool(VELMAROK_MAKEDATASET,
              { "--quiet", "--pixel-size", "200", "--relief", QString::fromStdString(work + "/demo") }),
        "makedataset");
    check(shellscenario::runTool(VELMAROK_MAKEISOFIELD,
              { "--relief", "--pixel-size", "400", QString::fromStdString(work + "/demo-0.iso") }),
        "makeisofield");
    check(shellscenario::runTool(VELMAROK_MAKESHAPES, { "demo", QString::fromStdString(work + "/shapes") }),
        "makeshapes");
    writeCheckLayer(work + "/shapes/check.shp");
    // The program is started with the bare name "demo.tq3d", which resolves against this
    // directory. The change holds for the whole process, here the death test's child.
    std::filesystem::current_path(work);
}

// Drives the running program from inside its event loop, since startApplication does not return
// before the program ends. Each tick either waits, makes the checks once, or closes the main
// window.
class SceneMaker : public QObject {
public:
    SceneMaker()
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(50);
    }

private:
    void tick()
    {
        auto* app = DidedezEzavazApplication::instance();
        // After five minutes the failure is recorded and m_done set, so the same tick goes on into
        // the closing branch instead of waiting for a scene that never gets ready.
        if (m_clock.elapsed() > 300000 && !m_done) {
            check(false, "the scenario did not end in time");
            m_done = true;
        }
        if (m_done) {
            m_timer.stop();
            if (app && app->mainWidget())
                app->mainWidget()->close();
            return;
        }
        // The counter stands last in the condition, so it rises only on ticks where the window is
        // visible and the scene ready. The tenth such tick passes, at least about 450 ms after the
        // first.
        if (!app || !app->mainWidget() || !app->mainWidget()->isVisible() || !app->engineWidget()
            || !app->engineWidget()->isSceneReady() || ++m_readyTicks < 10)
            return;
        // Set ahead of the checks, so that the early return below also leads to the closing branch
        // on a later tick.
        m_done = true;
        TabContainerWidget* tabs = app->mainWidget()->explorerTabWidget();
        auto* page = app->mainWidget()->findChild<ShapeVerificationWidget*>();
        // A page that was not found counts as index -1, so the return below also protects every
        // later use of page.
        const int index = page ? tabs->indexOf(page) : -1;
        check(index >= 0 && tabs->tabText(index) == QString::fromUtf8("Shapefile Überprüfung"),
            "the explorer has the tab \"Shapefile Überprüfung\"");
        if (index < 0)
            return;
        // Only a TabWidget gives access to its tab bar for a real click, aimed at the middle of
        // the tab in the bar's own coordinates. Another kind of container is switched by index.
        auto* tabWidget = dynamic_cast<TabWidget*>(tabs);
        if (tabWidget) {
            QTabBar* bar = tabWidget->tabWidget()->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        } else {
            tabs->setCurrentIndex(index);
        }
        check(page->isVisible(), "the click on the tab shows the verification page");
        QTableWidget* table = page->table();
        int chapel = -1;
        // item() gives null for a cell that was never filled, hence the test before reading its
        // text. Without a match chapel stays -1 and the column checks are left out.
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0) && table->item(row, 0)->text() == QStringLiteral("Kapelle am See"))
                chapel = row;
        check(chapel >= 0, "the chapel has a row");
        bool cross = false;
        for (int row = 0; row < table->rowCount(); ++row)
            cross = cross || (table->item(row, 0) && table->item(row, 0)->text() == QStringLiteral("Wegkreuz"));
        check(!cross, "the faultless cross has no row");
        if (chapel >= 0) {
            auto text = [&](int column) { return table->item(chapel, column)->text().toStdString(); };
            shellscenario::checkEqual(text(1), "", "the chapel's HTML column");
            shellscenario::checkEqual(text(2), "", "the chapel's alternative HTML column");
            shellscenario::checkEqual(text(3), "kapelle_fehlt.png", "the chapel's icon column");
            shellscenario::checkEqual(text(4), "check.shp", "the chapel's shapefile column");
        }
        // Each comparison adds 0 or 1, so the sum tells a missing entry (0) from a repeated one (2
        // or more).
        int named = 0;
        for (int i = 0; i < page->compactList()->count(); ++i)
            named += page->compactList()->item(i)->text() == QStringLiteral("kapelle_fehlt.png");
        check(named == 1, "the compact list names the icon once");
        // Runs the event loop for 200 ms so that the switched tab gets painted before the screen
        // is read.
        QTest::qWait(200);
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen)
            testsupport::savePicture(screen->grabWindow(app->mainWidget()->winId()).toImage(),
                QStringLiteral("VerificationScene_tab"));
        // grab() renders the page widget itself, so this picture does not depend on what the
        // screen shows.
        testsupport::savePicture(page->grab().toImage(), QStringLiteral("VerificationScene_page"));
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_readyTicks = 0;
    bool m_done = false;
};

[[noreturn]] void verificationScenario()
{
    prepareScene();
    // Must happen before the QApplication is constructed, which picks its platform from this
    // variable. The last argument overwrites a value already set.
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The QApplication comes into being inside startApplication, so the SceneMaker is created by a
    // routine that Qt calls from the application's constructor.
    qAddPreRoutine([] { new SceneMaker; });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

// On a display of its own: the click goes where the test sends it.
class VerificationScene : public ::testing::Test {
protected:
    // In this style the child starts the test binary anew and runs this one test, rather than
    // going on from a fork of a process that may have threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_F(VerificationScene, TheTabListsTheLayersMissingIcon)
{
    EXPECT_EXIT(verificationScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace verificationscene
