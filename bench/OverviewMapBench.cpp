// What the overview map costs at every tick of the 3-D view: one paint of
// the map (256 x 256, the generated relief from above at 16 m per pixel,
// every cell of its cut loaded) against one frame of the main view (640 x
// 480, the same relief seen from the south at 9 km) in the same run; both
// up to glFinish. The ratio is the share of a main frame that the map adds.
//
// Run under a display (xvfb-run -a env LIBGL_ALWAYS_SOFTWARE=1 ...).

#include "bench/BenchView.h"
#include "bench/RatioReporter.h"
#include "terrain/widget/MapDisplayWidget.h"
#include "engine/render/TerrainEngine.h"

#include <benchmark/benchmark.h>

#include <QApplication>

namespace {

struct MapScene : benchview::ViewScene {
    MapDisplayWidget* map = nullptr;

    MapScene()
        : ViewScene("OverviewMapBench", 640, 480,
              [](INIFile& ini) {
                  ini.setString("MAP_SIZE_ABSOLUTE", "1");
                  ini.setString("MAP_SIZE_X", "256");
                  ini.setString("MAP_SIZE_Y", "256");
              })
    {
        map = widget->overviewMap();
        if (!map || !map->loadMap(relief.c_str(), false, "texturemap"))
            benchview::fail("OverviewMapBench", "the overview map does not open the relief");
        // The map shows once its frame is on the screen.
        benchview::waitFor([this] { return map->isVisible(); }, 10000);
        map->setAutoZoom(false);
        map->setResolution(16.0f);
        // Every cell of both cuts loaded before timing starts.
        for (int i = 0; i < 200; ++i) {
            widget->updateGL();
            map->updateGL();
            QCoreApplication::processEvents();
            if (!widget->engine().getTerrains().front()->needsRedraw() && !map->terrain()->needsRedraw())
                break;
        }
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
