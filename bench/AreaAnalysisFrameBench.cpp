// What the area visibility analysis costs per frame: one frame of the view
// (640 x 480, the generated relief seen from the south at 9 km, the
// terrain shader on) with the analysis tinting what an observer in the
// middle of the relief sees within 5 km all round, against the same frame
// with the analysis off, in the same run; both up to glFinish.
//
// Run under a display (xvfb-run -a env LIBGL_ALWAYS_SOFTWARE=1 ...).

#include "bench/BenchView.h"
#include "bench/RatioReporter.h"
#include "engine/geo/UTMInverseTable.h"
#include "terrain/widget/SightAnalysisModel.h"

#include <benchmark/benchmark.h>

#include <QApplication>

namespace {

benchview::ViewScene& scene()
{
    static auto* s = [] {
        auto* made = new benchview::ViewScene(
            "AreaAnalysisFrameBench", 640, 480, [](INIFile& ini) { ini.setString("GLSL_ENABLED", "1"); });
        made->settle();
        return made;
    }();
    return *s;
}

SightAnalysisModel observer(bool enabled)
{
    SightAnalysisModel model;
    model.enabled = enabled;
    utmToLatLon(600000.0, 5203000.0, 32, false, model.position);
    model.height = 2500.0;
    model.distance = 5000.0;
    model.openingAngle = 360.0;
    model.viewDirection = 0.0;
    return model;
}

void frames(benchmark::State& state, bool analysis)
{
    benchview::ViewScene& s = scene();
    s.widget->changeSightAnalysisSettings(observer(analysis));
    s.widget->updateGL();
    for (auto _ : state) {
        s.widget->updateGL();
        s.widget->makeCurrent();
        glFinish();
    }
    s.widget->changeSightAnalysisSettings(observer(false));
}

void BM_Frame_Baseline(benchmark::State& state)
{
    frames(state, false);
}
BENCHMARK(BM_Frame_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Frame_AreaAnalysis(benchmark::State& state)
{
    frames(state, true);
}
BENCHMARK(BM_Frame_AreaAnalysis)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("AreaAnalysis")));
}
