// The demo scene's complex mesh: the maker's church, written as a complex-mesh
// file by makemesh and placed by the scene east of the hamlet, seen through the real program from a
// start view close to it (in a child process of its own). The church's
// walls and roof stand where the scene places it; once the stage drops the
// mesh, they are gone from that place.

#include "terrain/navigation/QtCamController.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/engine/FaceCulling.h"
#include "tests/terrain/ShellScenario.h"

#include "engine/gl/Camera.h"
#include "engine/render/ComplexMeshRenderStage.h"
#include "engine/render/TerrainEngine.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace complexmeshscene {

using shellscenario::check;

// The scene's own line for a key ("" when it has none).
std::string sceneValue(const std::string& scene, const std::string& key)
{
    std::smatch match;
    const std::regex line("(^|\\n)" + key + " *= *([^\\n]*)");
    return std::regex_search(scene, match, line) ? match[2].str() : std::string();
}

// The repository's demo scene with its start view moved close to the
// complex mesh it places: 150 m south of it and 80 m above it.
void prepareScene()
{
    const std::string root = shellscenario::freshScenario("complexmesh");
    const std::string work = root + "/work";
    std::string scene = shellscenario::readFile(std::string(VELMAROK_DEMO_DIR) + "/demo.tq3d");
    double east = 0, north = 0, height = 0;
    check(std::sscanf(sceneValue(scene, "POSITION_0").c_str(), "(%lf, %lf, %lf)", &east, &north, &height) == 3,
        "the demo scene places a complex mesh");
    check(sceneValue(scene, "FILE_0") == "church.cpm", "the complex mesh is the maker's church");
    char camera[160], poi[160];
    std::snprintf(camera, sizeof camera, "START_CAMERA_POSITION = (%.1f, %.1f, %.1f)", east, north - 150, height + 80);
    std::snprintf(poi, sizeof poi, "START_POI_POSITION = (%.1f, %.1f, %.1f)", east, north, height + 10);
    scene = std::regex_replace(scene, std::regex("START_CAMERA_POSITION = [^\\n]*"), camera);
    scene = std::regex_replace(scene, std::regex("START_POI_POSITION = [^\\n]*"), poi);
    // No layers: the scene has no shapefiles made for it.
    scene = std::regex_replace(scene, std::regex("(^|\\n)SHAPEFILE_[0-9]+ *=[^\\n]*"), "$1");
    std::ofstream(work + "/demo.tq3d") << "WINDOW_WIDTH = 700\nWINDOW_HEIGHT = 500\n" << scene;
    std::filesystem::copy_file(std::string(VELMAROK_DEMO_DIR) + "/demo.tlk", work + "/demo.tlk");
    check(shellscenario::runTool(VELMAROK_MAKEDATASET,
              { "--quiet", "--pixel-size", "100", "--relief", QString::fromStdString(work + "/demo") }),
        "makedataset");
    check(shellscenario::runTool(VELMAROK_MAKEISOFIELD,
              { "--relief", "--pixel-size", "200", QString::fromStdString(work + "/demo-0.iso") }),
        "makeisofield");
    check(shellscenario::runTool(VELMAROK_MAKEMESH, { "models", QString::fromStdString(work + "/mesh") }),
        "makemesh models");
    check(shellscenario::runTool(VELMAROK_MAKEMESH, { "village", QString::fromStdString(work + "/mesh/hamlet.lxpc") }),
        "makemesh village");
    check(shellscenario::runTool(VELMAROK_MAKEMESH,
              { "cpm", QString::fromStdString(work + "/mesh/church.mesh"),
                  QString::fromStdString(work + "/mesh/church.cpm") }),
        "makemesh cpm");
    check(shellscenario::runTool(
              VELMAROK_MAKEMESH, { "forest", QString::fromStdString(work + "/mesh/forest.shp"), "--trees", "100" }),
        "makemesh forest");
    std::filesystem::current_path(work);
}

// Pixels of the church's white walls and grey slate roof within a square
// around a picture point (Qt coordinates, top row first): colours with
// hardly any hue, which the green valley floor around it never has.
int churchPixelsAround(const QImage& picture, QPointF centre, int half)
{
    int n = 0;
    for (int y = int(centre.y()) - half; y <= int(centre.y()) + half; ++y)
        for (int x = int(centre.x()) - half; x <= int(centre.x()) + half; ++x) {
            if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height())
                continue;
            const QColor c(picture.pixel(x, y));
            n += std::abs(c.red() - c.green()) < 16 && std::abs(c.green() - c.blue()) < 16 && c.red() > 60;
        }
    return n;
}

// Inside the program's event loop: waits until the view rests, looks at the
// church, drops the mesh, waits for the next frame and looks again.
class ChurchWatcher : public QObject {
public:
    ChurchWatcher()
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(5);
    }

private:
    void tick()
    {
        auto* app = DidedezEzavazApplication::instance();
        if (m_clock.elapsed() > 240000) {
            check(false, "the demo did not come to rest in time");
            m_timer.stop();
            if (app && app->mainWidget())
                app->mainWidget()->close();
            return;
        }
        if (!app || !app->mainWidget() || !app->mainWidget()->isVisible() || !app->engineWidget()
            || !app->engineWidget()->isSceneReady())
            return;
        TerrainEngineWidget* widget = app->engineWidget();
        if (!m_connected) {
            m_connected = true;
            widget->cameraUpdated.connect(this, &ChurchWatcher::onFrame);
            QObject::connect(
                app->camController(), &QtCamController::controllerEventTriggered, this, [this] { ++m_ticks; });
            widget->update();
            return;
        }
        if (app->camController()->redrawTimer().isActive() || m_frames == 0 || m_frames < m_ticks)
            return;
        ComplexMeshRenderStage* stage = widget->engine().getComplexMeshStage();
        if (m_framesAtBothSides < 0) {
            check(stage && stage->entryCount() == 1, "the scene's complex mesh is in the stage");
            check(stage && stage->hasMesh(0), "the church is loaded as a complex mesh");
            OrientedBox box;
            if (!stage || !stage->box(0, box)) {
                finishWatching(*app);
                return;
            }
            // The church's base and its middle (some 12 m above the base).
            const Camera& camera = *widget->getCamera();
            const Vector3d base = box.renderCentre();
            const Vector3d up = base * (1.0 / std::sqrt(base.dot(base)));
            const Vector3d w = camera.projectToWindow(base + up * 12.0);
            m_church = QPointF(w.x, widget->height() - w.y);
            testsupport::savePicture(m_last, "ComplexMeshScene_church");
            const int church = churchPixelsAround(m_last, m_church, 40);
            check(m_church.x() > 0 && m_church.x() < widget->width() && m_church.y() > 0
                    && m_church.y() < widget->height(),
                "the church lies inside the view");
            check(church > 100, "the church is seen where the scene places it: " + std::to_string(church));
            m_churchWithMesh = church;
            m_culled = m_last;
            m_framesAtBothSides = m_frames;
            meshfaces::setCulling(false);
            widget->update();
            return;
        }
        // The church is closed: drawn with both sides it looks the same.
        if (m_framesAtDrop < 0) {
            if (m_frames < m_framesAtBothSides + 2) {
                widget->update();
                return;
            }
            meshfaces::setCulling(true);
            testsupport::savePicture(m_last, "ComplexMeshScene_church_both_sides");
            const int differing = facetest::differingPixels(m_culled, m_last);
            check(differing <= 20, "the church shows no inside: " + std::to_string(differing) + " pixels differ");
            m_framesAtDrop = m_frames;
            stage->setMesh(0, nullptr);
            widget->update();
            return;
        }
        // The frame read back at a frame's signal is the one before it: the
        // second frame after the drop shows the scene without the mesh.
        if (m_frames < m_framesAtDrop + 2) {
            widget->update();
            return;
        }
        testsupport::savePicture(m_last, "ComplexMeshScene_without_church");
        const int church = churchPixelsAround(m_last, m_church, 40);
        check(church * 10 < m_churchWithMesh, "without the mesh the church is gone: " + std::to_string(church));
        finishWatching(*app);
    }

    void finishWatching(DidedezEzavazApplication& app)
    {
        m_timer.stop();
        app.engineWidget()->cameraUpdated.disconnect(this, &ChurchWatcher::onFrame);
        app.mainWidget()->close();
    }

    void onFrame(const Camera&)
    {
        TerrainEngineWidget* widget = DidedezEzavazApplication::instance()->engineWidget();
        m_last = testsupport::readBackBuffer(widget->width(), widget->height());
        ++m_frames;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_connected = false;
    int m_frames = 0;
    int m_ticks = 0;
    int m_framesAtDrop = -1;
    int m_framesAtBothSides = -1;
    QImage m_culled;
    int m_churchWithMesh = 0;
    QPointF m_church;
    QImage m_last;
};

[[noreturn]] void churchScenario()
{
    prepareScene();
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    qAddPreRoutine([] { new ChurchWatcher; });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

class ComplexMeshScene : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ComplexMeshScene, TheDemoShowsTheChurchWhereItsSceneFilePlacesIt)
{
    EXPECT_EXIT(churchScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace complexmeshscene
