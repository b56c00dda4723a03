// A GPX tour in the scene's SHAPEFILE list, as a user would add one to the
// demo: the real program (in a child process of its own) shows it in the
// layer tree under "Eigene Touren" and its file name, its points on the
// relief; a broken ".gpx" beside it is reported and the other files load.

#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/terrain/ShellScenario.h"

#include "engine/geo/UTMInverseTable.h"
#include "engine/heights/HeightQuery.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPWidget.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QTreeWidgetItem>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace gpxscene {

using shellscenario::check;

// A tour up the valley north of the view's centre, as a GPS receiver would
// record it: a track of two segments with elevations of its own.
std::string tourGpx()
{
    std::string gpx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"receiver\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>Talweg</name>\n";
    for (int segment = 0; segment < 2; ++segment) {
        gpx += "<trkseg>\n";
        for (int i = 0; i <= 40; ++i) {
            const double t = (segment * 40 + i) / 80.0;
            GeodCoordd g;
            utmToLatLon(596000.0 + 8000.0 * t, 5207000.0 + 600.0 * std::sin(6.0 * t), 32, false, g);
            char point[160];
            std::snprintf(
                point, sizeof point, "<trkpt lat=\"%.8f\" lon=\"%.8f\"><ele>99999</ele></trkpt>\n", g.lat, g.lon);
            gpx += point;
        }
        gpx += "</trkseg>\n";
    }
    return gpx + "</trk>\n</gpx>\n";
}

void prepareScene()
{
    const std::string root = shellscenario::freshScenario("gpxscene");
    const std::string work = root + "/work";
    std::string scene = shellscenario::readFile(std::string(VELMAROK_DEMO_DIR) + "/demo.tq3d");
    // The demo's relief and vector layer, without its meshes.
    scene = std::regex_replace(scene,
        std::regex("(^|\\n)(TERRAIN_MESHES|TERRAIN_INSTANCED_MESHES|COMPLEX_MESH/[A-Z_]+(_[0-9]+)?|LODMESH[A-Z_/"
                   "]*(_[0-9]+)?) *=[^\\n]*"),
        "$1");
    scene = std::regex_replace(
        scene, std::regex("SHAPEFILE_2 = areas.shp"), "SHAPEFILE_2 = tour.gpx\nSHAPEFILE_3 = broken.gpx");
    std::ofstream(work + "/demo.tq3d") << "WINDOW_WIDTH = 700\nWINDOW_HEIGHT = 500\n" << scene;
    std::filesystem::copy_file(std::string(VELMAROK_DEMO_DIR) + "/demo.tlk", work + "/demo.tlk");
    check(shellscenario::runTool(VELMAROK_MAKEDATASET,
              { "--quiet", "--pixel-size", "100", "--relief", QString::fromStdString(work + "/demo") }),
        "makedataset");
    check(shellscenario::runTool(VELMAROK_MAKEISOFIELD,
              { "--relief", "--pixel-size", "200", QString::fromStdString(work + "/demo-0.iso") }),
        "makeisofield");
    check(shellscenario::runTool(VELMAROK_MAKESHAPES, { "demo", QString::fromStdString(work + "/shapes") }),
        "makeshapes");
    std::ofstream(work + "/shapes/tour.gpx") << tourGpx();
    std::ofstream(work + "/shapes/broken.gpx") << "<gpx><trk><trkseg><trkpt lat=\"47.0\" lo";
    std::filesystem::current_path(work);
}

QTreeWidgetItem* childNamed(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& text)
{
    const int n = parent ? parent->childCount() : tree->topLevelItemCount();
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem* item = parent ? parent->child(i) : tree->topLevelItem(i);
        if (item->text(0) == text)
            return item;
    }
    return nullptr;
}

// Inside the program's event loop: once the scene is shown, looks at the
// layer tree and the tour's points, keeps a picture and closes the window.
class TourWatcher : public QObject {
public:
    TourWatcher()
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(20);
    }

private:
    void tick()
    {
        auto* app = DidedezEzavazApplication::instance();
        if (m_clock.elapsed() > 240000) {
            check(false, "the scene did not come up in time");
            m_timer.stop();
            if (app && app->mainWidget())
                app->mainWidget()->close();
            return;
        }
        if (!app || !app->mainWidget() || !app->mainWidget()->isVisible() || !app->engineWidget()
            || !app->engineWidget()->isSceneReady() || ++m_readyTicks < 25)
            return;
        m_timer.stop();
        shp::SHPWidget* panel = app->mainWidget()->shapeWidget();
        shp::SHPListView* tree = panel ? panel->listView() : nullptr;
        check(tree != nullptr, "the places tab has its layer tree");
        if (tree) {
            QTreeWidgetItem* tours = childNamed(tree, nullptr, QStringLiteral("Eigene Touren"));
            QTreeWidgetItem* file = tours ? childNamed(tree, tours, QStringLiteral("tour.gpx")) : nullptr;
            QTreeWidgetItem* track = file ? childNamed(tree, file, QStringLiteral("Talweg")) : nullptr;
            check(tours != nullptr, "the tree has \"Eigene Touren\"");
            check(file != nullptr, "the GPX file's name is below it");
            check(track != nullptr, "the track is below the file's name");
            check(childNamed(tree, nullptr, QStringLiteral("Hütten")) != nullptr, "the demo's points loaded too");
            auto* item = dynamic_cast<shp::SHPObjectItem*>(track);
            shp::SHPObject* object = item ? item->object() : nullptr;
            shp::SHPObjectDataPort* port = object ? object->dataPort() : nullptr;
            shp::SHPObjectGeometryPort* geometry = port ? port->getGeometryPort() : nullptr;
            HeightQuery* heights = app->engineWidget()->heightQuery();
            check(geometry && geometry->getNumPoints() > 10 && heights, "the track has its points");
            int onTerrain = 0, count = geometry ? geometry->getNumPoints() : 0;
            for (int i = 0; i < count; ++i) {
                Vector3d g; // (latitude, longitude, height)
                geometry->getGeodeticPoint(g, i);
                const float terrain = heights->getHeightAt(GeodCoordf(float(g.x), float(g.y)), 0.0f, false);
                onTerrain += std::isfinite(terrain) && std::fabs(g.z - terrain) < 1.0;
            }
            check(count > 0 && onTerrain == count,
                "every point of the track lies on the relief: " + std::to_string(onTerrain) + " of "
                    + std::to_string(count));
        }
        const QImage picture = testsupport::readBackBuffer(app->engineWidget()->width(), app->engineWidget()->height());
        testsupport::savePicture(picture, "GpxScene_demo_with_tour");
        app->mainWidget()->close();
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_readyTicks = 0;
};

[[noreturn]] void tourScenario()
{
    prepareScene();
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    qAddPreRoutine([] { new TourWatcher; });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

class GpxScene : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(GpxScene, ATourInTheSceneShowsUnderOwnToursAndABrokenFileIsReported)
{
    EXPECT_EXIT(tourScenario(), ::testing::ExitedWithCode(0), "broken\\.gpx.*not well-formed XML");
}

} // namespace gpxscene
