// Height queries per second over a 1024 x 1024 height raster, next to a bare
// bilinear lookup in a plain array of the same samples at the same pixel
// positions, measured in the same run:
//
//   build/bench/bench_HeightQueryBench
//
// The queries go through the whole path the navigation takes: HeightQuery,
// the level's multi-resolution surface, the raster's coordinate transform
// (geographic: a swap; UTM: the transverse Mercator forward projection) and
// the interpolation. The ratio lines at the end give each as a multiple of
// the bare lookup.

#include "BenchRelief.h"
#include "RatioReporter.h"

#include "engine/heights/HeightQuery.h"
#include "engine/heights/InterpolatingSurface.h"
#include "tools/isofieldwriter/IsofieldWriter.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 1024;
constexpr int kPositions = 4096;

const char* const kUtmWkt = "PROJCS[\"WGS 84 / UTM zone 32N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\","
                            "SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
                            "UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
                            "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",9],"
                            "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],"
                            "PARAMETER[\"false_northing\",0],UNIT[\"metre\",1]]";

// Terrain-like samples in decimetres.
const std::vector<std::uint16_t>& samples()
{
    static const std::vector<std::uint16_t> grid = benchrelief::wavySamples(kSide);
    return grid;
}

// Pixel positions inside the raster, the same for every benchmark.
const std::vector<std::pair<float, float>>& pixels()
{
    static const std::vector<std::pair<float, float>> list = [] {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> along(0.0f, float(kSide - 1));
        std::vector<std::pair<float, float>> p(kPositions);
        for (auto& xy : p)
            xy = { along(random), along(random) };
        return p;
    }();
    return list;
}

struct Raster {
    std::unique_ptr<HeightQuery> query;
    std::vector<GeodCoordf> positions;
};

// A HeightQuery over one Isofield raster with the benchmark's samples; the
// positions are the pixel positions turned into geodetic coordinates.
Raster makeRaster(bool utm)
{
    IsofieldHeader header;
    header.storage = 'J';
    header.width = header.height = kSide;
    header.scale = 0.1;
    header.projection = utm ? kUtmWkt : benchrelief::kGeographicWkt;
    const double geographic[6] = { 10.0, 0.0001, 0, 47.2, 0, -0.0001 };
    const double projected[6] = { 600000.0, 10.0, 0, 5230000.0, 0, -10.0 };
    std::copy(utm ? projected : geographic, (utm ? projected : geographic) + 6, header.geoTransform);
    Raster raster;
    raster.query = benchrelief::load(header, samples(), Datum::sphere(6378137.0), 100.0);

    // Pixel centre (px, py) -> map -> geodetic; UTM through PROJ's inverse
    // is not needed: a raster of its own answers the map position.
    for (const auto& [px, py] : pixels()) {
        const double x = header.geoTransform[0] + (px + 0.5) * header.geoTransform[1];
        const double y = header.geoTransform[3] + (py + 0.5) * header.geoTransform[5];
        if (!utm) {
            raster.positions.push_back({ float(y), float(x) });
            continue;
        }
        // Close enough for a benchmark: the UTM grid near 10.3 E, 47.2 N.
        const double lat = 47.2 - (5230000.0 - y) / 111200.0;
        const double lon = 9.0 + (x - 500000.0) / (111200.0 * std::cos(lat * M_PI / 180.0));
        raster.positions.push_back({ float(lat), float(lon) });
    }
    return raster;
}

const Raster& geographicRaster()
{
    static const Raster raster = makeRaster(false);
    return raster;
}

const Raster& utmRaster()
{
    static const Raster raster = makeRaster(true);
    return raster;
}

// The same bilinear interpolation on a plain array: the least any height
// lookup must do.
float bareBilinear(const std::uint16_t* s, float px, float py)
{
    const int x0 = int(std::floor(px)), y0 = int(std::floor(py));
    const int x1 = std::min(x0 + 1, kSide - 1), y1 = std::min(y0 + 1, kSide - 1);
    const float fx = px - float(x0), fy = py - float(y0);
    auto h = [s](int x, int y) { return float(s[std::size_t(y) * kSide + x] * 0.1); };
    return (h(x1, y0) * fx + h(x0, y0) * (1 - fx)) * (1 - fy) + (h(x1, y1) * fx + h(x0, y1) * (1 - fx)) * fy;
}

void BM_HeightQuery_Baseline(benchmark::State& state)
{
    const std::uint16_t* s = samples().data();
    const auto& p = pixels();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bareBilinear(s, p[i].first, p[i].second));
        i = (i + 1) % p.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeightQuery_Baseline);

void queries(benchmark::State& state, const Raster& raster, int mode)
{
    const auto& positions = raster.positions;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(raster.query->heightAtLevel(positions[i], 0.0f, mode, true));
        i = (i + 1) % positions.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_HeightQuery_GeographicBilinear(benchmark::State& state)
{
    queries(state, geographicRaster(), InterpolatingSurface::Bilinear);
}
BENCHMARK(BM_HeightQuery_GeographicBilinear);

void BM_HeightQuery_GeographicBicubic(benchmark::State& state)
{
    queries(state, geographicRaster(), InterpolatingSurface::Bicubic);
}
BENCHMARK(BM_HeightQuery_GeographicBicubic);

void BM_HeightQuery_UtmBilinear(benchmark::State& state)
{
    queries(state, utmRaster(), InterpolatingSurface::Bilinear);
}
BENCHMARK(BM_HeightQuery_UtmBilinear);

} // namespace

int main(int argc, char** argv)
{
    geographicRaster();
    utmRaster();
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(
            bench::RatioReporter::Clock::Cpu, bench::RatioReporter::fixedBaseline("BM_HeightQuery_Baseline")));
}
