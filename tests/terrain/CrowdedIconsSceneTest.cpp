// The demo scene in the real program with a cluster of huts, looked at as a
// new user would: five huts stand within 150 m of each other near the
// point the view starts looking at, each with a magenta square as its icon
// and no label text. With ICON_SNAP_ENABLED the view shows them as one
// row of five icons side by side instead of a heap of overlapping ones.
// Then the user turns the mouse wheel, the camera climbs away, and the
// icons fade out towards their view distance: pictures at three heights
// (build/test-pictures/CrowdedIconsScene_*.png).

#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/OwnDisplay.h"
#include "tests/terrain/ShellScenario.h"

#include "engine/geo/UTMInverseTable.h"
#include "tools/makedataset/lib/ReliefModel.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"
#include "engine/render/TerrainEngine.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace crowdediconsscene {

using shellscenario::check;

// The huts' centre (UTM zone 32), a little south of the point the demo's
// camera starts looking at.
constexpr double kHutsEast = 600000.0, kHutsNorth = 5206000.0;
// Where the huts' icons are gone.
// Where the huts' icons are gone: they fade out over the last 2.4 km
// before it (SHAPE_FADESLOPE 10 in this scene).
constexpr double kHutDistance = 24000.0;

// Adds five huts with the magenta icon to the demo's points of interest.
void addHuts(const std::string& pois, const std::string& icon)
{
    GDALAllRegister();
    auto* data
        = static_cast<GDALDataset*>(GDALOpenEx(pois.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
    check(data != nullptr, "the demo's points open for writing");
    if (!data)
        return;
    OGRLayer* layer = data->GetLayer(0);
    const datasetmaker::ReliefExtent extent;
    const double offsets[5][2] = { { 0, 0 }, { 60, 40 }, { -50, 70 }, { 90, -60 }, { -80, -40 } };
    for (int i = 0; i < 5; ++i) {
        OGRFeature* f = OGRFeature::CreateFeature(layer->GetLayerDefn());
        const std::string name = "Alm " + std::to_string(i + 1);
        const double x = kHutsEast + offsets[i][0], y = kHutsNorth + offsets[i][1];
        f->SetField("NAME", name.c_str());
        f->SetField("COLOR", "#ff00ff");
        f->SetField("DISTANCE", kHutDistance);
        f->SetField("DIST_OUT", 100.0);
        f->SetField("ICON", icon.c_str());
        f->SetField("SIZE", 400.0);
        f->SetField("ICON_HOEHE", 600.0);
        f->SetGeometryDirectly(new OGRPoint(x, y, datasetmaker::reliefHeight(extent, x, y)));
        check(layer->CreateFeature(f) == OGRERR_NONE, "the hut " + name + " is written");
        OGRFeature::DestroyFeature(f);
    }
    GDALClose(data);
}

void prepareScene()
{
    const std::string root = shellscenario::freshScenario("crowdedicons");
    const std::string work = root + "/work";
    std::string scene = shellscenario::readFile(std::string(VELMAROK_DEMO_DIR) + "/demo.tq3d");
    scene = std::regex_replace(scene,
        std::regex("(^|\\n)(TERRAIN_MESHES|TERRAIN_INSTANCED_MESHES|COMPLEX_MESH/[A-Z_]+(_[0-9]+)?|LODMESH[A-Z_/"
                   "]*(_[0-9]+)?) *=[^\\n]*"),
        "$1");
    // Icons merge within cells of 100 km: the whole relief lies in the
    // cell around the scene's centre.
    std::ofstream(work + "/demo.tq3d") << "WINDOW_WIDTH = 900\nWINDOW_HEIGHT = 600\nICON_SNAP_ENABLED = true\n"
                                          "ICON_SNAP_DISTANCE = 100000\nSHAPE_FADESLOPE = 10\n"
                                       << scene;
    std::filesystem::copy_file(std::string(VELMAROK_DEMO_DIR) + "/demo.tlk", work + "/demo.tlk");
    check(shellscenario::runTool(VELMAROK_MAKEDATASET,
              { "--quiet", "--pixel-size", "100", "--relief", QString::fromStdString(work + "/demo") }),
        "makedataset");
    check(shellscenario::runTool(VELMAROK_MAKEISOFIELD,
              { "--relief", "--pixel-size", "200", QString::fromStdString(work + "/demo-0.iso") }),
        "makeisofield");
    check(shellscenario::runTool(VELMAROK_MAKESHAPES, { "demo", QString::fromStdString(work + "/shapes") }),
        "makeshapes");
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(qRgba(255, 0, 255, 255));
    const std::string iconPath = work + "/hut_magenta.png";
    check(icon.save(QString::fromStdString(iconPath), "PNG"), "the hut icon is written");
    addHuts(work + "/shapes/pois.shp", iconPath);
    std::filesystem::current_path(work);
}

QImage viewPicture(TerrainEngineWidget* view)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Opaque, as the screen shows it: the view's alpha is not a part of the
    // picture, and unpremultiplying its faint pixels (the cursor line's
    // text) makes colours of them that are not on the screen.
    return screen ? screen->grabWindow(view->winId()).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

// The magenta of the icons: the pixels of full magenta (icons drawn
// opaque) with their bounding box, and the pixels tinted towards magenta
// with the mean of that tint (red and blue over green), which drops as the
// icons fade over the relief.
struct Magenta {
    int pixels = 0;
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    int tinted = 0;
    double strength = 0.0;
    int width() const { return pixels ? right - left + 1 : 0; }
    int height() const { return pixels ? bottom - top + 1 : 0; }
};

Magenta magentaOf(const QImage& picture)
{
    Magenta m;
    double sum = 0.0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor p = picture.pixelColor(x, y);
            const int tint = std::min(p.red(), p.blue()) - p.green();
            if (tint > 20 && std::abs(p.red() - p.blue()) < 50) {
                ++m.tinted;
                sum += tint;
            }
            if (p.red() > 220 && p.blue() > 220 && p.green() < 40) {
                ++m.pixels;
                m.left = std::min(m.left, x);
                m.right = std::max(m.right, x);
                m.top = std::min(m.top, y);
                m.bottom = std::max(m.bottom, y);
            }
        }
    m.strength = m.tinted ? sum / m.tinted : 0.0;
    return m;
}

std::string describe(const Magenta& m)
{
    return std::to_string(m.pixels) + " magenta pixels in " + std::to_string(m.width()) + " x "
        + std::to_string(m.height()) + ", " + std::to_string(m.tinted) + " tinted of strength "
        + std::to_string(int(m.strength));
}

// Straight-line distance from the camera to the huts.
double hutDistance(TerrainEngineWidget* view)
{
    GeodCoordd huts;
    utmToLatLon(kHutsEast, kHutsNorth, 32, false, huts);
    float latLon[2] = { 0.0f, 0.0f };
    float height = 0.0f;
    view->engine().getCameraGeodetic(latLon, height);
    const datasetmaker::ReliefExtent extent;
    const double north = (latLon[0] - huts.lat) * 111320.0;
    const double east = (latLon[1] - huts.lon) * 111320.0 * std::cos(huts.lat * M_PI / 180.0);
    const double up = height - datasetmaker::reliefHeight(extent, kHutsEast, kHutsNorth);
    return std::sqrt(north * north + east * east + up * up);
}

class IconUser : public QObject {
public:
    IconUser()
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(50);
    }

private:
    void fail(const std::string& what)
    {
        check(false, what);
        m_step = 99;
    }

    void wheel(TerrainEngineWidget* view, int delta)
    {
        const QPoint at = view->rect().center();
        QWheelEvent event(QPointF(at), QPointF(view->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    }

    // True once the distance has stayed within a metre for a second.
    bool settled(double distance)
    {
        m_stillTicks = std::fabs(distance - m_lastDistance) < 1.0 ? m_stillTicks + 1 : 0;
        m_lastDistance = distance;
        return m_stillTicks >= 20;
    }

    // Wheels away until the huts are at least the distance away, then
    // waits for the camera to settle; true once it has.
    bool climbTo(TerrainEngineWidget* view, double distance)
    {
        const double now = hutDistance(view);
        if (now < distance) {
            if (m_clock.elapsed() - m_lastWheel > 300) {
                wheel(view, -120);
                m_lastWheel = m_clock.elapsed();
            }
            m_stillTicks = 0;
            return false;
        }
        return settled(now);
    }

    void tick()
    {
        auto* app = DidedezEzavazApplication::instance();
        if (m_clock.elapsed() > 400000 && m_step < 99)
            fail("the scenario did not end in time (step " + std::to_string(m_step) + ", the huts "
                + (app && app->engineWidget() ? std::to_string(int(hutDistance(app->engineWidget()))) : "?")
                + " m away)");
        if (m_step == 99) {
            m_timer.stop();
            if (app && app->mainWidget())
                app->mainWidget()->close();
            return;
        }
        if (!app || !app->mainWidget() || !app->mainWidget()->isVisible() || !app->engineWidget()
            || !app->engineWidget()->isSceneReady() || ++m_readyTicks < 25)
            return;
        TerrainEngineWidget* view = app->engineWidget();
        switch (m_step) {
        case 0: {
            if (!settled(hutDistance(view)))
                return;
            const QImage picture = viewPicture(view);
            testsupport::savePicture(picture, QStringLiteral("CrowdedIconsScene_start"));
            m_first = magentaOf(picture);
            // Five squares side by side: a row much wider than tall.
            check(m_first.pixels > 50 && m_first.width() >= 3 * m_first.height(),
                "the huts show as one row of icons at " + std::to_string(int(hutDistance(view))) + " m: "
                    + describe(m_first));
            m_step = 1;
            return;
        }
        case 1: {
            // Into the band where the icons fade out.
            if (!climbTo(view, kHutDistance - 1000.0))
                return;
            const QImage picture = viewPicture(view);
            testsupport::savePicture(picture, QStringLiteral("CrowdedIconsScene_fading"));
            m_fading = magentaOf(picture);
            check(m_fading.pixels == 0 && m_fading.tinted > 0 && m_fading.strength < m_first.strength - 30.0,
                "the icons fade at " + std::to_string(int(hutDistance(view))) + " m: " + describe(m_fading)
                    + " after " + describe(m_first));
            m_step = 2;
            return;
        }
        case 2: {
            if (!climbTo(view, kHutDistance + 1000.0))
                return;
            const QImage picture = viewPicture(view);
            testsupport::savePicture(picture, QStringLiteral("CrowdedIconsScene_gone"));
            const Magenta gone = magentaOf(picture);
            check(gone.pixels == 0 && gone.tinted < m_first.tinted / 4,
                "no icon beyond the view distance, at " + std::to_string(int(hutDistance(view))) + " m: "
                    + describe(gone));
            m_step = 99;
            return;
        }
        default:
            return;
        }
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_readyTicks = 0;
    int m_stillTicks = 0;
    double m_lastDistance = 0.0;
    qint64 m_lastWheel = 0;
    int m_step = 0;
    Magenta m_first, m_fading;
};

[[noreturn]] void iconScenario()
{
    prepareScene();
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    qAddPreRoutine([] { new IconUser; });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

class CrowdedIconsScene : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_F(CrowdedIconsScene, HutsMergeIntoOneRowAndFadeAsTheCameraClimbs)
{
    EXPECT_EXIT(iconScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace crowdediconsscene
