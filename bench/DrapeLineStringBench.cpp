// Re-draping the measured path: a 5 km line of a UTM layer laid onto a
// 1024 x 1024 height raster at 25 m steps (what every mouse move while
// measuring costs), next to the bare work it is made of, measured in the
// same run: the PROJ transformations there and back and one height query
// for each of the result's points.
//
//   build/bench/bench_DrapeLineStringBench
//
// The ratio line at the end gives the draping as a multiple of the bare
// transforms and queries.

#include "BenchRelief.h"
#include "RatioReporter.h"

#include "engine/heights/HeightQuery.h"
#include "shapelib/SHPPolylineTools.h"
#include "tools/isofieldwriter/IsofieldWriter.h"

#include <benchmark/benchmark.h>

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 1024;

struct Scene {
    std::unique_ptr<HeightQuery> heights;
    OGRSpatialReference utm;
    OGRSpatialReference wgs84;
    OGRLineString path;
    int drapedPoints = 0;

    Scene()
    {
        // Terrain-like heights over 10.0 .. 10.1 E, 47.1 .. 47.2 N.
        IsofieldHeader header;
        header.storage = 'J';
        header.width = header.height = kSide;
        header.scale = 0.1;
        header.projection = benchrelief::kGeographicWkt;
        const double transform[6] = { 10.0, 0.1 / kSide, 0, 47.2, 0, -0.1 / kSide };
        std::copy(transform, transform + 6, header.geoTransform);
        heights = benchrelief::load(header, benchrelief::wavySamples(kSide), Datum::sphere(6378137.0), 100.0);

        utm.importFromEPSG(32632);
        utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        wgs84.SetWellKnownGeogCS("WGS84");
        wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        // Six vertices, 5 km in all, inside the raster (UTM 32 near 10.05 E).
        path.assignSpatialReference(&utm);
        const double points[6][2] = { { 577500, 5219000 }, { 578700, 5219400 }, { 579500, 5220300 },
            { 580200, 5221000 }, { 580600, 5222200 }, { 580800, 5222500 } };
        for (const auto& p : points)
            path.addPoint(p[0], p[1], 0.0);
        OGRLineString out;
        shp::drapeLineString(out, path, heights.get(), 25.0, &utm, 0.1, false);
        drapedPoints = out.getNumPoints();
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

// The bare work: as many points transformed there and back (PROJ) and as
// many height queries as the draped line has points.
void BM_Drape_Baseline(benchmark::State& state)
{
    Scene& s = scene();
    const int n = s.drapedPoints;
    std::unique_ptr<OGRCoordinateTransformation> there(OGRCreateCoordinateTransformation(&s.utm, &s.wgs84));
    std::unique_ptr<OGRCoordinateTransformation> back(OGRCreateCoordinateTransformation(&s.wgs84, &s.utm));
    const std::size_t count = std::size_t(n);
    std::vector<double> x(count), y(count), z(count);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            const double t = double(i) / std::max(1, n - 1);
            x[std::size_t(i)] = 577500.0 + 3300.0 * t;
            y[std::size_t(i)] = 5219000.0 + 3500.0 * t;
            z[std::size_t(i)] = 0.0;
        }
        there->Transform(n, x.data(), y.data(), z.data());
        float sum = 0.0f;
        for (int i = 0; i < n; ++i)
            sum += s.heights->getHeightAt(GeodCoordf(float(y[std::size_t(i)]), float(x[std::size_t(i)])), 0.0f, true);
        back->Transform(n, x.data(), y.data(), z.data());
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["points"] = n;
}
BENCHMARK(BM_Drape_Baseline);

void BM_Drape_LineString(benchmark::State& state)
{
    Scene& s = scene();
    OGRLineString out;
    for (auto _ : state) {
        shp::drapeLineString(out, s.path, s.heights.get(), 25.0, &s.utm, 0.1, false);
        benchmark::DoNotOptimize(out.getNumPoints());
    }
    state.counters["points"] = out.getNumPoints();
}
BENCHMARK(BM_Drape_LineString);

} // namespace

int main(int argc, char** argv)
{
    scene();
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Cpu, bench::RatioReporter::fixedBaseline("BM_Drape_Baseline")));
}
