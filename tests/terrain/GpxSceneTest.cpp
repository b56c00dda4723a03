// A GPX tour in the scene's SHAPEFILE list, as a user would add one to the
// demo: the real program (in a child process of its own) shows it in the
// layer tree under "Eigene Touren" and its file name, its points on the
// relief; a broken ".gpx" beside it is reported and the other files load.

#include "terrain/base/DialogHooks.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/terrain/ShellScenario.h"

#include "engine/geo/Datum.h"
#include "engine/geo/UTMInverseTable.h"
#include "engine/heights/HeightQuery.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPWidget.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QTreeWidgetItem>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
    // Each segment holds 41 points, so the tour has 82. Segment 0 runs t from 0 to 0.5 and segment
    // 1 from 0.5 to 1; the place at t = 0.5 is written twice, as the end of one segment (i = 40)
    // and the start of the next (i = 0).
    for (int segment = 0; segment < 2; ++segment) {
        gpx += "<trkseg>\n";
        for (int i = 0; i <= 40; ++i) {
            const double t = (segment * 40 + i) / 80.0;
            GeodCoordd g;
            // Eastings run from 596000 to 604000, while the northing swings by up to 600 m either
            // side of 5207000. The sine's argument reaches 6, just short of one full wave.
            utmToLatLon(596000.0 + 8000.0 * t, 5207000.0 + 600.0 * std::sin(6.0 * t), 32, false, g);
            char point[160];
            // The elevation is absurd on purpose: the watcher later wants every point within 1 m
            // of the relief, which cannot come out true if the file's own 99999 is kept. Eight
            // decimals of a degree are about a millimetre on the ground.
            std::snprintf(
                point, sizeof point, "<trkpt lat=\"%.8f\" lon=\"%.8f\"><ele>99999</ele></trkpt>\n", g.lat, g.lon);
            gpx += point;
        }
        gpx += "</trkseg>\n";
    }
    return gpx + "</trk>\n</gpx>\n";
}

// Builds the working folder in an order that matters: the scene and its .tlk first, then the tools
// that work from them, then the two GPX files in the shapes folder, and last the change of
// directory. Each output stream is a temporary that closes at the end of its statement, so a file
// is complete before the next step reads it.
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
    // One entry becomes two, which puts the broken file under the key SHAPEFILE_3. The message box
    // is later checked for exactly that key, so the two places must change together.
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
    // The text breaks off inside an attribute name, so an XML parser must refuse it. The test's
    // expected error output rests on this.
    std::ofstream(work + "/shapes/broken.gpx") << "<gpx><trk><trkseg><trkpt lat=\"47.0\" lo";
    // The scene is passed on the command line as plain "demo.tq3d", which is found only from this
    // directory. The change holds for the whole process, here the child.
    std::filesystem::current_path(work);
}

// Looks through one level only and gives the first item whose column 0 equals the text, or null. A
// null parent stands for the tree's top level, so a caller has to check a looked-up parent before
// passing it on, or the search would silently start at the top.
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
    // Made while the application object is being constructed, so nothing can be inspected yet. The
    // timer polls every 20 ms once the event loop runs, and the clock also counts the time the
    // scene takes to load.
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
        // After four minutes the failure is noted and the window closed, so that startApplication
        // can return and the child ends with a result instead of hanging.
        if (m_clock.elapsed() > 240000) {
            check(false, "the scene did not come up in time");
            m_timer.stop();
            if (app && app->mainWidget())
                app->mainWidget()->close();
            return;
        }
        // The counter stands last in the chain, so only ticks at which the scene is ready raise
        // it. The 25th such tick passes, which leaves about half a second for frames to be drawn
        // after the scene first reports ready.
        if (!app || !app->mainWidget() || !app->mainWidget()->isVisible() || !app->engineWidget()
            || !app->engineWidget()->isSceneReady() || ++m_readyTicks < 25)
            return;
        // Stopped before the checks, so that they run once even if something below lets further
        // events through.
        m_timer.stop();
        shp::SHPWidget* panel = app->mainWidget()->shapeWidget();
        shp::SHPListView* tree = panel ? panel->listView() : nullptr;
        check(tree != nullptr, "the places tab has its layer tree");
        if (tree) {
            // Each lookup is made only when the one before it succeeded, so a missing group leaves
            // all three pointers null and is reported by the checks below instead of being
            // dereferenced or searched for at the top level.
            QTreeWidgetItem* tours = childNamed(tree, nullptr, QStringLiteral("Eigene Touren"));
            QTreeWidgetItem* file = tours ? childNamed(tree, tours, QStringLiteral("tour.gpx")) : nullptr;
            QTreeWidgetItem* track = file ? childNamed(tree, file, QStringLiteral("Talweg")) : nullptr;
            check(tours != nullptr, "the tree has \"Eigene Touren\"");
            check(file != nullptr, "the GPX file's name is below it");
            check(track != nullptr, "the track is below the file's name");
            // A layer from the demo itself, present only if the broken file did not stop the
            // others from loading.
            check(childNamed(tree, nullptr, QStringLiteral("Hütten")) != nullptr, "the demo's points loaded too");
            // A dynamic_cast of null gives null, so a missing track passes harmlessly down this
            // chain and surfaces in the check on the geometry.
            auto* item = dynamic_cast<shp::SHPObjectItem*>(track);
            shp::SHPObject* object = item ? item->object() : nullptr;
            shp::SHPObjectDataPort* port = object ? object->dataPort() : nullptr;
            shp::SHPObjectGeometryPort* geometry = port ? port->getGeometryPort() : nullptr;
            HeightQuery* heights = app->engineWidget()->heightQuery();
            // A loose lower bound: 82 points were written, and the check does not depend on how
            // many the import keeps.
            check(geometry && geometry->getNumPoints() > 10 && heights, "the track has its points");
            int onTerrain = 0, count = geometry ? geometry->getNumPoints() : 0;
            for (int i = 0; i < count; ++i) {
                Vector3d g; // (latitude, longitude, height)
                geometry->getGeodeticPoint(g, i);
                // The query takes float coordinates. Near 47 degrees a float rounds by at most
                // about 2e-6 degrees, some 0.2 m on the ground, which leaves room within the 1 m
                // tolerance. A place without a finite height counts as a miss.
                const float terrain = heights->getHeightAt(GeodCoordf(float(g.x), float(g.y)), 0.0f, false);
                onTerrain += std::isfinite(terrain) && std::fabs(g.z - terrain) < 1.0;
            }
            // Without the test for count > 0, a track without points would pass as 0 of 0.
            check(count > 0 && onTerrain == count,
                "every point of the track lies on the relief: " + std::to_string(onTerrain) + " of "
                    + std::to_string(count));
        }
        // Read before close(), while the widget and its drawn frame are still there.
        const QImage picture = testsupport::readBackBuffer(app->engineWidget()->width(), app->engineWidget()->height());
        testsupport::savePicture(picture, "GpxScene_demo_with_tour");
        app->mainWidget()->close();
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    // Ticks at which the scene was ready; a tick that finds it not ready leaves the count as it
    // is.
    int m_readyTicks = 0;
};

// Runs in the death test's child and never returns: finish() ends the process, and its exit code
// is what the test judges. The environment and the pre-routine must be set before
// startApplication, because both take effect while the Qt application is constructed.
[[noreturn]] void tourScenario()
{
    prepareScene();
    // Qt picks its platform plugin when the application is created, so this has to come first. It
    // overrides a platform already set; without a display the existing choice stays.
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Qt keeps a plain function pointer, so the lambda cannot capture anything. It runs once the
    // application object exists but before its event loop, early enough to replace the dialog hook
    // ahead of the scene's loading.
    qAddPreRoutine([] {
        new TourWatcher;
        // The broken file is named to the user, who goes on without it.
        dialogHooks().runDialog = [](QDialog& dialog) -> int {
            // Any other dialog is answered with Rejected without being shown, since nobody is
            // there to close it and a modal dialog would block the run.
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            if (!box || box->windowTitle() != QStringLiteral("Ebenen der Szene fehlen"))
                return QDialog::Rejected;
            check(box->text().contains(QStringLiteral("broken.gpx")) && box->text().contains(QStringLiteral("SHAPEFILE_3")),
                "the box names the broken file and its key: " + box->text().toStdString());
            // The button is clicked rather than a code returned, so the box records its clicked
            // button and its result just as it would for a user.
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QMessageBox::AcceptRole)
                    button->click();
            return box->result();
        };
    });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    // Blocks until the watcher closes the main window; by then the watcher has made its checks or
    // noted the timeout.
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

class GpxScene : public ::testing::Test {
protected:
    // In the "threadsafe" style the child starts the test binary afresh instead of merely forking,
    // so it inherits no threads or Qt state from earlier tests.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(GpxScene, ATourInTheSceneShowsUnderOwnToursAndABrokenFileIsReported)
{
    // Two things must hold: exit code 0, and error output that names the broken file followed by
    // the reason. The program has to log the reason as well as show the box.
    EXPECT_EXIT(tourScenario(), ::testing::ExitedWithCode(0), "broken\\.gpx.*not well-formed XML");
}

} // namespace gpxscene

// A user's own layers in the demo scene, in the real program (a child
// process of its own) on the X display: a GPX track of two points on
// either side of a ridge, added as a layer, runs over the ridge on the
// terrain rather than through it; a polygon layer whose file has no COLOR
// field is drawn with the layer's default style. Each is looked at from
// straight above the place that proves it, once with its layer shown and
// once hidden: the pixels around the view's centre change. The pictures go
// to build/test-pictures (LayersOnTerrain_*.png).

namespace layersonterrain {

using shellscenario::check;

// Shared by the coordinate conversion and the projection written into the polygon layer; if the
// two differed, the field would land away from the place the camera looks at.
constexpr int kZone = 32;

// The two ends of the track and the point between them, found on the
// relief before the start.
struct Ridge {
    double eastA = 0, northA = 0, eastB = 0, northB = 0;
    // Zero means that no chord has qualified, which prepareScene turns into a failed check.
    double bulge = 0; // metres the ground between stands above the chord
    // The centre of the field (a square of 800 m), where the ground is
    // flattest.
    double fieldEast = 0, fieldNorth = 0;
};

std::string root()
{
    return (testoutput::path("shell-scenarios") / "layersonterrain").string();
}

GeodCoordd geodetic(double east, double north)
{
    GeodCoordd g;
    utmToLatLon(east, north, kZone, false, g);
    return g;
}

// Of many short chords over the relief, the one whose middle stands
// highest above the straight line between its ends, with the ground above
// the line all along.
Ridge findRidge(const HeightQuery& heights)
{
    // Takes UTM metres and may return a non-finite value where the relief has no height; every
    // caller below handles that case.
    auto h = [&](double e, double n) {
        const GeodCoordd g = geodetic(e, n);
        return double(heights.getHeightAt(GeodCoordf(float(g.lat), float(g.lon)), 0.0f, false));
    };
    Ridge best;
    // Half the chord's length, so the track's two points lie 1400 m apart.
    const double half = 700.0;
    for (double e = 594000.0; e <= 606000.0; e += 250.0)
        for (double n = 5201000.0; n <= 5213000.0; n += 250.0)
            for (int direction = 0; direction < 4; ++direction) {
                // Four directions, at 0, 45, 90 and 135 degrees, are enough: the other four would
                // give the same chords with their ends swapped.
                const double angle = direction * M_PI / 4.0;
                const double de = half * std::cos(angle), dn = half * std::sin(angle);
                const double a = h(e - de, n - dn), b = h(e + de, n + dn);
                if (!std::isfinite(a) || !std::isfinite(b))
                    continue;
                double least = 1e9;
                // Samples at 10 to 90 percent of the chord, 70 m apart on a straight run. The ends
                // are left out because the ground meets the chord there, so their difference of 0
                // could never pass the 5 m limit.
                for (int k = 2; k <= 18; ++k) {
                    const double t = k / 20.0;
                    const double ground = h(e - de + 2 * de * t, n - dn + 2 * dn * t);
                    // The chord's height is interpolated between its ends: with a = 1000, b = 1100
                    // and t = 0.5 it is 1050, so ground at 1120 stands 70 m above it. A gap in the
                    // relief counts as -1e9 and rules the chord out.
                    least = std::min(least, std::isfinite(ground) ? ground - (a + (b - a) * t) : -1e9);
                }
                const double bulge = h(e, n) - (a + b) / 2.0;
                // The assignment replaces the whole struct and so sets the field's centre back to
                // 0. That is why the search for the field comes after this loop.
                if (least > 5.0 && bulge > best.bulge)
                    best = { e - de, n - dn, e + de, n + dn, bulge };
            }
    // The second search wants the 800 m square with the smallest difference between its highest
    // and lowest sample.
    double flattest = 1e9;
    for (double e = 594000.0; e <= 606000.0; e += 500.0)
        for (double n = 5201000.0; n <= 5213000.0; n += 500.0) {
            double low = 1e9, high = -1e9;
            // Nine by nine samples at 100 m steps reach 400 m to each side, just the extent of the
            // polygon that writeField draws.
            for (int i = -4; i <= 4; ++i)
                for (int j = -4; j <= 4; ++j) {
                    const double ground = h(e + 100.0 * i, n + 100.0 * j);
                    // A gap sets low to -1e9 and high to 1e9. The spread is then 2e9, more than
                    // the starting value of flattest, so a square with a gap is never chosen.
                    low = std::min(low, std::isfinite(ground) ? ground : -1e9);
                    high = std::max(high, std::isfinite(ground) ? ground : 1e9);
                }
            if (high - low < flattest) {
                flattest = high - low;
                best.fieldEast = e;
                best.fieldNorth = n;
            }
        }
    return best;
}

// Only the two ends are written, without elevations, so whatever is drawn over the ridge between
// them has to come from the program following the terrain.
std::string trackGpx(const Ridge& ridge)
{
    std::string gpx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"receiver\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>Grat</name>\n<trkseg>\n";
    for (const auto& [e, n] : { std::pair { ridge.eastA, ridge.northA }, std::pair { ridge.eastB, ridge.northB } }) {
        const GeodCoordd g = geodetic(e, n);
        char point[160];
        std::snprintf(point, sizeof point, "<trkpt lat=\"%.8f\" lon=\"%.8f\"></trkpt>\n", g.lat, g.lon);
        gpx += point;
    }
    return gpx + "</trkseg>\n</trk>\n</gpx>\n";
}

// A polygon layer of one square field, without heights and without any
// style field: NAME only.
void writeField(const std::string& path, double fieldEast, double fieldNorth)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    // A raster size of 0 by 0 with no bands and an unknown type is how GDAL is asked for a dataset
    // that holds vector layers only.
    GDALDataset* data = driver ? driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    check(data != nullptr, "the polygon layer is created");
    if (!data)
        return;
    OGRSpatialReference utm;
    // The codes from 32601 on are WGS 84 / UTM north, one for each zone; here 32600 + 32 gives
    // 32632.
    utm.importFromEPSG(32600 + kZone);
    OGRLayer* layer = data->CreateLayer("field", &utm, wkbPolygon, nullptr);
    OGRFieldDefn name("NAME", OFTString);
    name.SetWidth(40);
    check(layer && layer->CreateField(&name) == OGRERR_NONE, "the polygon layer has its NAME field");
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetField("NAME", "Wiese");
    OGRLinearRing ring;
    // Half the side: the field is 800 m wide and coincides with the square findRidge sampled.
    const double s = 400.0;
    ring.addPoint(fieldEast - s, fieldNorth - s);
    ring.addPoint(fieldEast + s, fieldNorth - s);
    ring.addPoint(fieldEast + s, fieldNorth + s);
    ring.addPoint(fieldEast - s, fieldNorth + s);
    // Adds the first corner again as the fifth point, since a polygon's ring has to end where it
    // starts.
    ring.closeRings();
    OGRPolygon polygon;
    // addRing and SetGeometry both copy what they are given, so the ring and the polygon can stay
    // on the stack.
    polygon.addRing(&ring);
    feature.SetGeometry(&polygon);
    check(layer->CreateFeature(&feature) == OGRERR_NONE, "the field is written");
    // Closing writes out what is still buffered and frees the dataset. It has to happen before the
    // program opens the layer.
    GDALClose(data);
}

// Prepares the scene and also chooses where to look. The ridge is searched on the relief just
// built for this run, so the GPX track, the polygon and the camera positions all derive from the
// same heights.
Ridge prepareScene()
{
    const std::string r = shellscenario::freshScenario("layersonterrain");
    const std::string work = r + "/work";
    std::string scene = shellscenario::readFile(std::string(VELMAROK_DEMO_DIR) + "/demo.tq3d");
    // The demo's relief and points, without its meshes; the track and the
    // field in place of the demo's own lines and areas.
    scene = std::regex_replace(scene,
        std::regex("(^|\\n)(TERRAIN_MESHES|TERRAIN_INSTANCED_MESHES|COMPLEX_MESH/[A-Z_]+(_[0-9]+)?|LODMESH[A-Z_/"
                   "]*(_[0-9]+)?|SHAPEFILE_TOC(_TIMER)?) *=[^\\n]*"),
        "$1");
    // These two replacements keep the keys and change only the file names, so the numbering of the
    // layers stays unbroken.
    scene = std::regex_replace(scene, std::regex("SHAPEFILE_1 = routes.shp"), "SHAPEFILE_1 = ridge.gpx");
    scene = std::regex_replace(scene, std::regex("SHAPEFILE_2 = areas.shp"), "SHAPEFILE_2 = field.shp");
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
    HeightQuery heights(Datum::sphere(6378137.0), 0.0);
    // Needs the tools above to have run, since the surface is read from the data set in the
    // working folder.
    check(heights.addSurface(work + "/demo-0.iso", 0.0f, true), "the relief's heights load");
    const Ridge ridge = findRidge(heights);
    // A straight line between the two points would then pass more than 40 m below the ground at
    // its middle and be hidden from above. A smaller bulge would make the later comparison of
    // pictures less telling.
    check(ridge.bulge > 40.0, "a ridge stands above a chord: " + std::to_string(ridge.bulge) + " m");
    std::ofstream(work + "/shapes/ridge.gpx") << trackGpx(ridge);
    writeField(work + "/shapes/field.shp", ridge.fieldEast, ridge.fieldNorth);
    std::filesystem::current_path(work);
    return ridge;
}

// The shape object of that name anywhere in the layer tree.
shp::SHPObject* objectNamed(QTreeWidget* tree, const QString& name)
{
    // A std::function because the lambda calls itself. It goes depth first and returns the first
    // match; a group with the same name is not returned, only searched, as it is no SHPObjectItem.
    std::function<shp::SHPObject*(QTreeWidgetItem*)> search = [&](QTreeWidgetItem* item) -> shp::SHPObject* {
        if (auto* object = dynamic_cast<shp::SHPObjectItem*>(item))
            if (item->text(0) == name)
                return object->object();
        for (int i = 0; i < item->childCount(); ++i)
            if (shp::SHPObject* found = search(item->child(i)))
                return found;
        return nullptr;
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (shp::SHPObject* found = search(tree->topLevelItem(i)))
            return found;
    return nullptr;
}

// Pixels within the square of that half size around the centre whose
// colour differs between the two pictures.
int changedAtCentre(const QImage& a, const QImage& b, int half)
{
    // A failed grab gives a null image. The -1 lies below every limit the callers use, so their
    // checks fail instead of passing on missing pictures.
    if (a.size() != b.size() || a.isNull())
        return -1;
    int changed = 0;
    // The square has 2 * half + 1 pixels a side: 25 by 25 = 625 for a half of 12, and 51 by 51 =
    // 2601 for 25. It must fit inside the picture, as pixel() is not given a clipped position.
    const int cx = a.width() / 2, cy = a.height() / 2;
    for (int y = cy - half; y <= cy + half; ++y)
        for (int x = cx - half; x <= cx + half; ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            // The differences of the three channels are added, at most 765. A change of 20 in each
            // makes 60 and does not count, one of 21 makes 63 and does, so slight changes of shade
            // are ignored.
            changed += d > 60;
        }
    return changed;
}

// Inside the program's event loop: looks straight down on the ridge and on
// the field, each with its layer shown and hidden, and closes the window.
class Watcher : public QObject {
public:
    explicit Watcher(const Ridge& ridge)
        : m_ridge(ridge)
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(20);
    }

private:
    // Puts the eye 2200 m above the ground on the vertical through the point, with the point
    // itself as target, so that it lands in the centre of the picture, where changedAtCentre
    // looks.
    void lookDownAt(double east, double north)
    {
        auto* app = DidedezEzavazApplication::instance();
        HeightQuery* heights = app->engineWidget()->heightQuery();
        const GeodCoordd g = geodetic(east, north);
        const float ground = heights->getHeightAt(GeodCoordf(float(g.lat), float(g.lon)), 0.0f, false);
        const Datum& datum = heights->datum();
        const Vector3d eye = datum.toCartesian(g, double(ground) + 2200.0);
        const Vector3d target = datum.toCartesian(g, double(ground));
        // The view runs along the vertical, so the vertical cannot serve as the up direction;
        // north is at right angles to it and gives the picture a fixed orientation.
        const Vector3d up = datum.northVector(g.lat, g.lon);
        app->camController()->setCameraView(eye.x, eye.y, eye.z, target.x, target.y, target.z, up.x, up.y, up.z);
        app->camController()->requestRedraw();
    }

    QImage grab()
    {
        auto* view = DidedezEzavazApplication::instance()->engineWidget();
        QScreen* screen = QGuiApplication::primaryScreen();
        // Takes the window's contents from the screen rather than from the GL buffer, which is why
        // the test needs a display. Both pictures of a pair get the same format; without a screen
        // the result is a null image.
        return screen ? screen->grabWindow(view->winId()).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    }

    void show(shp::SHPObject* object, bool shown)
    {
        // Visibility is switched for the object's whole layer. An object that was not found is
        // passed over; step 0 has already reported it.
        if (object && object->shapefile())
            object->shapefile()->setVisible(shown);
        DidedezEzavazApplication::instance()->camController()->requestRedraw();
    }

    void tick()
    {
        auto* app = DidedezEzavazApplication::instance();
        // The limit counts from the constructor and so covers the steps as well, which need about
        // 15 s together once the scene is ready.
        if (m_clock.elapsed() > 300000) {
            check(false, "the scene did not come up in time");
            m_timer.stop();
            if (app && app->mainWidget())
                app->mainWidget()->close();
            return;
        }
        if (!app || !app->mainWidget() || !app->mainWidget()->isVisible() || !app->engineWidget()
            || !app->engineWidget()->isSceneReady() || !app->engineWidget()->heightQuery())
            return;
        // Each step waits for the view to settle (about 3 s).
        if (++m_ticks < 150)
            return;
        // Starting again at zero gives every step its own wait of 150 ticks of 20 ms. What one
        // step changes is therefore pictured only in the next.
        m_ticks = 0;
        shp::SHPListView* tree = app->mainWidget()->shapeWidget() ? app->mainWidget()->shapeWidget()->listView() : nullptr;
        // The step advances as it is read, so each case runs once: find the objects and look at
        // the ridge, picture the track and hide it, compare and move to the field, picture the
        // field and hide it, compare and close.
        switch (m_step++) {
        case 0:
            check(tree != nullptr, "the places tab has its layer tree");
            m_track = tree ? objectNamed(tree, QStringLiteral("Grat")) : nullptr;
            m_field = tree ? objectNamed(tree, QStringLiteral("Wiese")) : nullptr;
            check(m_track != nullptr, "the track \"Grat\" is in the layer tree");
            check(m_field != nullptr, "the field \"Wiese\" is in the layer tree");
            // The user ticks the own tours, under which the GPX file is.
            for (int i = 0; tree && i < tree->topLevelItemCount(); ++i)
                if (auto* item = dynamic_cast<shp::SHPListItem*>(tree->topLevelItem(i)))
                    if (item->text(0) == QStringLiteral("Eigene Touren"))
                        item->setOn(true);
            if (tree)
                tree->triggerUpdate();
            // The middle of the chord is where the bulge was measured, and where a straight line
            // would lie deepest in the ground.
            lookDownAt((m_ridge.eastA + m_ridge.eastB) / 2.0, (m_ridge.northA + m_ridge.northB) / 2.0);
            return;
        case 1:
            // Grabbed before the layer is hidden, and kept in the member because its counterpart
            // comes one step later.
            m_shown = grab();
            testsupport::savePicture(m_shown, "LayersOnTerrain_track");
            show(m_track, false);
            return;
        case 2: {
            const QImage hidden = grab();
            testsupport::savePicture(hidden, "LayersOnTerrain_track_hidden");
            // Shown again before the field's turn, so that both of the field's pictures have the
            // track in the same state and only the field differs.
            show(m_track, true);
            // A small square and a low limit suit a thin line: one a single pixel wide running
            // straight across it covers about 25 of the 625 pixels.
            const int changed = changedAtCentre(m_shown, hidden, 12);
            check(changed >= 10,
                "the track shows on the ridge between its two points: " + std::to_string(changed) + " pixels");
            lookDownAt(m_ridge.fieldEast, m_ridge.fieldNorth);
            return;
        }
        case 3:
            m_shown = grab();
            testsupport::savePicture(m_shown, "LayersOnTerrain_field");
            show(m_field, false);
            return;
        default: {
            const QImage hidden = grab();
            testsupport::savePicture(hidden, "LayersOnTerrain_field_hidden");
            const int changed = changedAtCentre(m_shown, hidden, 25);
            // The field should cover the square, so at least half of it must change: 51 * 51 / 2
            // is 1300 in whole numbers. An outline alone would lie at the field's edge and miss
            // the centre.
            check(changed >= 51 * 51 / 2,
                "the field without COLOR is drawn over its middle: " + std::to_string(changed) + " of 2601 pixels");
            // Without this, later ticks would enter the default case again while the window
            // closes.
            m_timer.stop();
            app->mainWidget()->close();
        }
        }
    }

    Ridge m_ridge;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_ticks = 0;
    int m_step = 0;
    // Looked up in step 0 and used by the later steps; null if the layer tree lacks the object.
    shp::SHPObject* m_track = nullptr;
    shp::SHPObject* m_field = nullptr;
    QImage m_shown;
};

[[noreturn]] void layersScenario()
{
    const Ridge ridge = prepareScene();
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The pre-routine is a plain function pointer and cannot capture, but it can use a static. The
    // value has to be in place before startApplication, which triggers the routine.
    static Ridge found;
    found = ridge;
    qAddPreRoutine([] { new Watcher(found); });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

class LayersOnTerrainScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pictures are grabbed from the screen, so without a display there is nothing to
        // compare. Skipping in SetUp keeps the test's body from running at all.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display (scripts/run-tests runs the tests under Xvfb)";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(LayersOnTerrainScene, AGpxTrackLiesOnTheRidgeAndAPolygonWithoutColourIsDrawn)
{
    // The empty pattern accepts any error output, so the exit code alone decides.
    EXPECT_EXIT(layersScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace layersonterrain
