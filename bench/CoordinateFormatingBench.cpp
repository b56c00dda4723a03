// The on-screen display's position text: CoordinateFormating::formatPosition
// against snprintf of the same numbers into the same layout, in the same run,
// over positions of the Alps. The grid reference adds a UTM conversion.
#include "RatioReporter.h"

#include "config/INIFile.h"
#include "terrain/base/CoordinateFormating.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

// Positions are turned into display text one per iteration, by hand with snprintf and through
// CoordinateFormating in two formats. All benchmarks walk the same list and start again at its
// end. They add up the text lengths, so that the results are used and the work cannot be dropped.
struct Position {
    double lat, lon;
    float height;
};

const std::vector<Position>& positions()
{
    static const std::vector<Position> p = [] {
        std::mt19937 random(11);
        std::uniform_real_distribution<double> lat(45.5, 48.0), lon(6.0, 14.0);
        std::uniform_real_distribution<float> height(200.0f, 4800.0f);
        // The loops wrap their index with & 1023, so the count must stay 1024: index 1024 leads
        // back to 0.
        std::vector<Position> v(1024);
        for (Position& q : v)
            q = { lat(random), lon(random), height(random) };
        return v;
    }();
    return p;
}

// Degrees and decimal minutes, truncated, as the display writes them.
void BM_Position_Baseline(benchmark::State& state)
{
    const std::vector<Position>& p = positions();
    std::size_t i = 0;
    std::size_t sum = 0;
    char text[160];
    for (auto _ : state) {
        const Position& q = p[i++ & 1023];
        // Splits an angle without its sign, which the hemisphere letter carries: 47.125 gives 47
        // degrees, 7.5 minutes, hence m = 7 and t = 500, printed as 47°07,500'.
        const auto angle = [](double v, int& d, int& m, int& t) {
            const double a = std::fabs(v);
            d = int(a);
            const double minutes = (a - d) * 60.0;
            m = int(minutes);
            t = int((minutes - m) * 1000.0);
        };
        int d1, m1, t1, d2, m2, t2;
        angle(q.lat, d1, m1, t1);
        angle(q.lon, d2, m2, t2);
        // Cut to whole metres, then split at the thousands: 1234.7 becomes 1234 and prints as
        // 1.234, while 800 prints as 0.800.
        const int h = int(q.height);
        sum += std::size_t(std::snprintf(text, sizeof text,
            "     %02d\u00b0%02d,%03d' %c     %02d\u00b0%02d,%03d' %c     <height>: %d.%03d m ", d1, m1, t1,
            q.lat >= 0 ? 'N' : 'S', d2, m2, t2, q.lon >= 0 ? 'O' : 'W', h / 1000, h % 1000));
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Position_Baseline);

void formatting(benchmark::State& state, int format)
{
    const std::vector<Position>& p = positions();
    // Made once outside the loop, so that only formatPosition is timed.
    const CoordinateFormating formating(CoordinateFormating::EGM96Ortho, format);
    std::size_t i = 0;
    std::size_t sum = 0;
    for (auto _ : state) {
        const Position& q = p[i++ & 1023];
        sum += std::size_t(formating.formatPosition(q.lat, q.lon, 5, 0, q.height).size());
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_Position_DecimalMinutes(benchmark::State& state)
{
    formatting(state, CoordinateFormating::LatLonDM);
}
BENCHMARK(BM_Position_DecimalMinutes);

void BM_Position_GridReference(benchmark::State& state)
{
    formatting(state, CoordinateFormating::UTMRef);
}
BENCHMARK(BM_Position_GridReference);

} // namespace

int main(int argc, char** argv)
{
    // Installed before any benchmark runs, so the instance is in place when the formatters are
    // made.
    INIFile::setInstance(std::make_unique<INIFile>());
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(
            bench::RatioReporter::Clock::Cpu, bench::RatioReporter::fixedBaseline("BM_Position_Baseline")));
}
