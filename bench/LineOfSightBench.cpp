// The line of sight of the point-related visibility analysis: a 10 km line
// sampled every 10 m against the terrain (lineOfSight), next to bare height
// queries of the same sample points, measured in the same run:
//
//   build/bench/bench_LineOfSightBench
//
// The line stands high over the terrain, so that every sample is taken. The
// ratio line at the end gives the sampling as a multiple of the bare
// queries: what the walk along the line (points in space turned into
// geodetic ones) adds to the heights themselves.

#include "BenchRelief.h"
#include "RatioReporter.h"

#include "terrain/analysis/LineOfSight.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kSide = 1024;
const GeodCoordd kFrom(47.195, 10.005);
const GeodCoordd kTo(47.12, 10.09);
constexpr double kHeight = 5000.0;

// A terrain-like raster of 1024 x 1024 samples, 0.0001 degrees apart.
std::unique_ptr<HeightQuery> makeTerrain()
{
    IsofieldHeader header;
    header.storage = 'J';
    header.width = header.height = kSide;
    header.scale = 0.1;
    header.projection = benchrelief::kGeographicWkt;
    const double transform[6] = { 10.0, 0.0001, 0, 47.2, 0, -0.0001 };
    std::copy(transform, transform + 6, header.geoTransform);
    return benchrelief::load(header, benchrelief::wavySamples(kSide), Datum::defaultDatum(), 0.0);
}

const HeightQuery& terrain()
{
    static const std::unique_ptr<HeightQuery> heights = makeTerrain();
    return *heights;
}

// The line's sample points, as lineOfSight takes them.
const std::vector<GeodCoordf>& samplePoints()
{
    static const std::vector<GeodCoordf> points = [] {
        const Datum& datum = terrain().datum();
        const Vector3d a = datum.toCartesian(kFrom, kHeight), b = datum.toCartesian(kTo, kHeight);
        const int pieces = int(std::ceil((b - a).length() / 10.0));
        std::vector<GeodCoordf> list;
        for (int i = 1; i < pieces; ++i) {
            double lat = 0, lon = 0, h = 0;
            datum.cartesianToGeodetic(a + (b - a) * (double(i) / pieces), lat, lon, h);
            list.push_back(GeodCoordf(float(lat), float(lon)));
        }
        return list;
    }();
    return points;
}

void BM_LineOfSight_Baseline(benchmark::State& state)
{
    const HeightQuery& heights = terrain();
    const auto& points = samplePoints();
    for (auto _ : state) {
        float sum = 0.0f;
        for (const GeodCoordf& p : points)
            sum += heights.heightAtLevel(p, 0.0f, 0, false);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(points.size()));
}
BENCHMARK(BM_LineOfSight_Baseline);

void BM_LineOfSight_Sampled(benchmark::State& state)
{
    const HeightQuery& heights = terrain();
    int samples = 0;
    for (auto _ : state) {
        const LineOfSightResult result = lineOfSight(heights, kFrom, kHeight, kTo, kHeight);
        samples = result.samples;
        benchmark::DoNotOptimize(result.visibleFraction);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(samples));
    state.counters["samples"] = samples;
}
BENCHMARK(BM_LineOfSight_Sampled);

} // namespace

int main(int argc, char** argv)
{
    samplePoints();
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(
            bench::RatioReporter::Clock::Cpu, bench::RatioReporter::fixedBaseline("BM_LineOfSight_Baseline")));
}
