// Placement lookups on a 100 km camera path, once per frame in a flight:
// BM_Lookup_Baseline asks the plain cartesian path by arc length at 1000
// spread distances; BM_Lookup_Timed asks the same path re-parameterised by
// flight time (two speed sections) at the times of the same distances
// along the flight. BM_Times_Timed measures computing the flight times
// once (after every change of the sections), against the cartesian path's
// length (BM_Times_Baseline).

#include "bench/RatioReporter.h"
#include "engine/geo/Datum.h"
#include "terrain/navigation/CameraPath.h"
#include "terrain/navigation/ReparameterizedCameraPath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kPoints = 10001; // every 10 m over 100 km
constexpr int kLookups = 1000;

CartesianPathCameraPath* hundredKilometres()
{
    const Datum& sphere = Datum::defaultDatum();
    auto* eyes = new PathPolyline(nullptr, sphere);
    auto* targets = new PathPolyline(nullptr, sphere);
    for (int i = 0; i < kPoints; ++i) {
        // A gentle meander north-east over the Alps, 2000-3000 m up.
        const double metres = 10.0 * i;
        const double latitude = 46.0 + metres / 111000.0 * 0.7;
        const double longitude = 10.5 + metres / 76000.0 * 0.7 + 0.01 * std::sin(metres / 3000.0);
        Vector3d eye;
        Vector3d target;
        sphere.geodeticToCartesian(latitude, longitude, 2500.0 + 500.0 * std::sin(metres / 7000.0), eye);
        sphere.geodeticToCartesian(latitude + 0.01, longitude + 0.01, 1500.0, target);
        eyes->append(eye);
        targets->append(target);
    }
    return new CartesianPathCameraPath(eyes, targets);
}

ReparameterizedCameraPath* timedPath()
{
    auto* timed = new ReparameterizedCameraPath(hundredKilometres(), Datum::defaultDatum());
    timed->addSpeedSection(0.0, 150.0, 20.0, 0.5, false);
    timed->addSpeedSection(50000.0, 250.0, 20.0, 0.5, true);
    return timed;
}

void BM_Lookup_Baseline(benchmark::State& state)
{
    std::unique_ptr<CartesianPathCameraPath> path(hundredKilometres());
    const double length = path->length();
    for (auto _ : state) {
        for (int i = 0; i < kLookups; ++i) {
            CameraPair pair = path->pairAtDistance(length * i / kLookups);
            benchmark::DoNotOptimize(pair);
        }
    }
}
BENCHMARK(BM_Lookup_Baseline)->Unit(benchmark::kMicrosecond);

void BM_Lookup_Timed(benchmark::State& state)
{
    std::unique_ptr<ReparameterizedCameraPath> path(timedPath());
    // The flight times at which the same distances are reached.
    const std::vector<double> times = path->times();
    std::vector<double> at;
    for (int i = 0; i < kLookups; ++i)
        at.push_back(times[static_cast<std::size_t>(i) * (kPoints - 1) / kLookups]);
    for (auto _ : state) {
        for (double t : at) {
            CameraPair pair = path->pairAtDistance(t);
            benchmark::DoNotOptimize(pair);
        }
    }
}
BENCHMARK(BM_Lookup_Timed)->Unit(benchmark::kMicrosecond);

void BM_Times_Baseline(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CartesianPathCameraPath> path(hundredKilometres());
        state.ResumeTiming();
        benchmark::DoNotOptimize(path->length());
    }
}
BENCHMARK(BM_Times_Baseline)->Unit(benchmark::kMicrosecond);

void BM_Times_Timed(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<ReparameterizedCameraPath> path(timedPath());
        state.ResumeTiming();
        benchmark::DoNotOptimize(path->length());
    }
}
BENCHMARK(BM_Times_Timed)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(
        argc, argv, bench::RatioReporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("Timed")));
}
