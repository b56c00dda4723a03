// What the overview map costs at every tick of the 3-D view: one paint of
// the map (256 x 256, the generated relief from above at 16 m per pixel,
// every cell of its cut loaded) against one frame of the main view (640 x
// 480, the same relief seen from the south at 9 km) in the same run; both
// up to glFinish. The ratio is the share of a main frame that the map adds.
//
// Run under a display (xvfb-run -a env LIBGL_ALWAYS_SOFTWARE=1 ...).

#include "bench/RatioReporter.h"
#include "config/INIFile.h"
#include "engine/gl/Camera.h"
#include "engine/render/Terrain.h"
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/MapDisplayWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/engine/ReliefSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Holds the camera where the start view put it.
class HoldMode : public ControlMode {
public:
    std::string name() const override { return "NM_POI"; }
    void updateCamera() override { }
    void setCameraView(
        double ex, double ey, double ez, double tx, double ty, double tz, double ux, double uy, double uz) override
    {
        controller()->getCamera()->setLookAt(Vector3d(ex, ey, ez), Vector3d(tx, ty, tz), Vector3d(ux, uy, uz));
    }
};

// Runs the event loop until the condition holds or the time is up.
template <typename Condition> bool waitFor(Condition condition, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return condition();
}

struct MapScene {
    QTemporaryDir dir;
    std::unique_ptr<TerrainEngineWidget> widget;
    std::unique_ptr<QtCamController> controller;
    MapDisplayWidget* map = nullptr;

    MapScene()
    {
        const std::string relief = dir.filePath("relief").toStdString();
        std::string error;
        if (!relieftest::makeRelief(relief, &error, 100.0, 2, 128))
            fail("cannot make the relief: " + error);
        INIFile& ini = INIFile::instance();
        ini.setString("START_CAMERA_UTM_ZONE", "32");
        ini.setString("START_CAMERA_POSITION", "(600000, 5199000, 9000)");
        ini.setString("START_POI_POSITION", "(600000, 5207000, 1500)");
        ini.setString("START_CAMERA_UPVECTOR", "(0.671089, 0.122141, 0.731246)");
        ini.setString("MAP_SIZE_ABSOLUTE", "1");
        ini.setString("MAP_SIZE_X", "256");
        ini.setString("MAP_SIZE_Y", "256");
        widget = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        widget->resize(640, 480);
        widget->show();
        waitFor([] { return false; }, 500);
        if (!widget->isVisible() || !widget->checkOpenGL())
            fail("the view does not show");
        controller = std::make_unique<QtCamController>(widget.get(), "camcontroller", widget.get());
        widget->setCamController(controller.get());
        controller->addMode(new HoldMode);
        if (!widget->addTerrainDataset(relief, false))
            fail("the relief does not open");
        controller->reset();
        widget->finishInitialisation();
        map = widget->overviewMap();
        if (!map || !map->loadMap(relief.c_str(), false, "texturemap"))
            fail("the overview map does not open the relief");
        waitFor([this] { return widget->isMapVisible(); }, 10000);
        map->setAutoZoom(false);
        map->setResolution(16.0f);
        // Every cell of both cuts loaded before timing starts.
        for (int i = 0; i < 200; ++i) {
            widget->updateGL();
            map->updateGL();
            QCoreApplication::processEvents();
            if (!widget->getTerrains().front()->needsRedraw() && !map->terrain()->needsRedraw())
                break;
        }
    }

    [[noreturn]] static void fail(const std::string& why)
    {
        std::fprintf(stderr, "OverviewMapBench: %s\n", why.c_str());
        std::exit(1);
    }
};

// Made once and left to the end of the process: its widgets must not be
// destroyed after the application object.
MapScene& scene()
{
    static MapScene* s = new MapScene;
    return *s;
}

void BM_Frame_Baseline(benchmark::State& state)
{
    MapScene& s = scene();
    for (auto _ : state) {
        s.widget->updateGL();
        s.widget->makeCurrent();
        glFinish();
    }
}
BENCHMARK(BM_Frame_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Frame_Map(benchmark::State& state)
{
    MapScene& s = scene();
    for (auto _ : state) {
        s.map->updateGL();
        s.map->makeCurrent();
        glFinish();
    }
}
BENCHMARK(BM_Frame_Map)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("Map")));
}
