// UTM -> geographic: the 15 km inverse table (and the UTM coordinate
// transform that reads it first) against a direct proj_trans of the inverse
// UTM projection, in the same run, over the same points of the Alps and
// of both hemispheres.
#include "RatioReporter.h"

#include "engine/geo/UTMCoordinateTransform.h"
#include "engine/geo/UTMInverseTable.h"

#include <proj.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// PROJ returns the inverse projection's angles in radians; the baseline converts them to degrees
// inside its timed loop.
constexpr double radToDeg = 180.0 / 3.14159265358979323846;

// Builds the points once, on first use, from a fixed seed, so the benchmarks of a run all walk the
// same sequence.
const std::vector<Vector2d>& points()
{
    static const std::vector<Vector2d> p = [] {
        std::mt19937 random(7);
        // Metres in the UTM grid: eastings reach 250 km to either side of the central meridian at
        // 500000, and northings lie 4900 to 5400 km from the equator.
        std::uniform_real_distribution<double> easting(250000.0, 750000.0), northing(4900000.0, 5400000.0);
        // The size must stay a power of two, because the loops wrap their index with & 4095: index
        // 4095 is the last point and 4096 becomes 0 again.
        std::vector<Vector2d> v(4096);
        // Braces evaluate from left to right, so the easting is drawn before the northing.
        for (Vector2d& q : v)
            q = { easting(random), northing(random) };
        return v;
    }();
    return p;
}

void BM_UTMToGeographic_Baseline(benchmark::State& state)
{
    // The context and projection are created before the loop and destroyed after it, leaving only
    // the transformation in the timing.
    PJ_CONTEXT* context = proj_context_create();
    PJ* pj = proj_create(context, "+proj=utm +zone=32 +datum=WGS84");
    const std::vector<Vector2d>& p = points();
    std::size_t i = 0;
    double sum = 0.0;
    for (auto _ : state) {
        const Vector2d& q = p[i++ & 4095];
        const PJ_COORD r = proj_trans(pj, PJ_INV, proj_coord(q.x, q.y, 0.0, 0.0));
        sum += r.lp.phi * radToDeg + r.lp.lam * radToDeg + 3.0;
    }
    // Uses the accumulated sum, so the compiler cannot discard the calculations that fed it.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    // The projection belongs to the context and has to be destroyed before it.
    proj_destroy(pj);
    proj_context_destroy(context);
}
BENCHMARK(BM_UTMToGeographic_Baseline);

void BM_UTMToGeographic_Table(benchmark::State& state)
{
    const UTMInverseTable& table = UTMInverseTable::instance();
    const std::vector<Vector2d>& p = points();
    std::size_t i = 0;
    GeodCoordd g;
    double sum = 0.0;
    for (auto _ : state) {
        const Vector2d& q = p[i++ & 4095];
        // Zone 32, the same as in the baseline's projection string; a different zone would make
        // the two timings answer different questions.
        table.lookup(q.x, q.y, 32, false, g);
        sum += g.lat + g.lon;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UTMToGeographic_Table);

void BM_UTMToGeographic_TableFloat(benchmark::State& state)
{
    const UTMInverseTable& table = UTMInverseTable::instance();
    const std::vector<Vector2d>& p = points();
    std::size_t i = 0;
    GeodCoordf g;
    float sum = 0.0f;
    for (auto _ : state) {
        const Vector2d& q = p[i++ & 4095];
        // Narrowing to float is timed too. It also rounds the input: between 4194304 and 8388608,
        // where all these northings lie, neighbouring floats are 0.5 m apart.
        table.lookup(static_cast<float>(q.x), static_cast<float>(q.y), 32, false, g);
        sum += g.lat + g.lon;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UTMToGeographic_TableFloat);

void BM_UTMToGeographic_Transform(benchmark::State& state)
{
    trProjection projection;
    projection.kind = trProjection::UTM;
    projection.parameters.utm.zone = 32;
    projection.datum = Datum::defaultDatum();
    // Constructed once before the loop, so its setup cost is not part of the time per point.
    const UTMCoordinateTransform transform(projection);
    const std::vector<Vector2d>& p = points();
    std::size_t i = 0;
    GeodCoordd g;
    double sum = 0.0;
    for (auto _ : state) {
        transform.projectedToGeodetic(p[i++ & 4095], g);
        sum += g.lat + g.lon;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UTMToGeographic_Transform);

// Through PROJ behind the shared, locked zone-31 operation (the fallback).
void BM_UTMToGeographic_Helper(benchmark::State& state)
{
    const std::vector<Vector2d>& p = points();
    std::size_t i = 0;
    GeodCoordd g;
    double sum = 0.0;
    for (auto _ : state) {
        const Vector2d& q = p[i++ & 4095];
        // The zone is passed with every call, so any work this function does to select its
        // operation counts in the timing.
        utmToLatLon(q.x, q.y, 32, false, g);
        sum += g.lat + g.lon;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UTMToGeographic_Helper);

} // namespace

int main(int argc, char** argv)
{
    UTMInverseTable::instance(); // built before timing
    // All the other benchmarks are compared with this one baseline. It is found by name, so the
    // string must change together with the function.
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(
            bench::RatioReporter::Clock::Cpu, bench::RatioReporter::fixedBaseline("BM_UTMToGeographic_Baseline")));
}
