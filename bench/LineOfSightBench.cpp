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

#include "RatioReporter.h"

#include "engine/heights/HeightQuery.h"
#include "terrain/analysis/LineOfSight.h"
#include "tools/isofieldwriter/IsofieldWriter.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 1024;
const char* const kGeographicWkt = "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                                   "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
const GeodCoordd kFrom(47.195, 10.005);
const GeodCoordd kTo(47.12, 10.09);
constexpr double kHeight = 5000.0;

// A terrain-like raster of 1024 x 1024 samples, 0.0001 degrees apart.
std::unique_ptr<HeightQuery> makeTerrain()
{
    std::vector<std::uint16_t> samples(std::size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const double u = double(x) / kSide, v = double(y) / kSide;
            samples[std::size_t(y) * kSide + x] = static_cast<std::uint16_t>(
                20000.0 + 9000.0 * std::sin(u * 7.0 + std::cos(v * 5.0)) * std::cos(v * 6.0 - u * 2.0));
        }
    IsofieldHeader header;
    header.storage = 'J';
    header.width = header.height = kSide;
    header.scale = 0.1;
    header.projection = kGeographicWkt;
    const double transform[6] = { 10.0, 0.0001, 0, 47.2, 0, -0.0001 };
    std::copy(transform, transform + 6, header.geoTransform);
    char path[] = "/tmp/velmarok-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        throw std::runtime_error("cannot create a temporary file");
    close(fd);
    std::string error;
    if (!isofieldwriter::writeIsofield(path, header, samples, &error))
        throw std::runtime_error(error);
    auto heights = std::make_unique<HeightQuery>(Datum::defaultDatum(), 0.0);
    const bool loaded = heights->addSurface(path, 0.0f, true);
    std::remove(path);
    if (!loaded)
        throw std::runtime_error("the benchmark raster does not load");
    return heights;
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
