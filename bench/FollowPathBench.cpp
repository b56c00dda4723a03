// Following a 100 km line: BM_Build_Follow builds its follow camera path
// (ground samples every 50 m, two smoothings, the camera offset with its
// terrain checks against a flat ground), against BM_Build_Baseline, the
// bare resampling of the same line every 50 m. BM_Frame_Follow is one
// frame's lookup on the built path (a placement and the camera's track over
// one frame time sampled every 0.05 s), against BM_Frame_Baseline, one
// placement lookup on the same path.

#include "bench/RatioReporter.h"
#include "engine/geo/Datum.h"
#include "engine/heights/CollisionInfo.h"
#include "terrain/navigation/FollowCameraPaths.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

double geodeticHeightOf(const Vector3d& p)
{
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    Datum::defaultDatum().cartesianToGeodetic(p, latitude, longitude, height);
    return height;
}

// Flat ground at 1000 m.
class FlatGround : public DefaultCollisionInfo {
public:
    bool isAllowed(const Vector3d&, int) const override { return true; }
    Vector3d constrain(const Vector3d& p, int) const override { return p; }
    double terrainHeight(const Vector3d&, bool) const override { return 1000.0; }
    double heightAboveTerrain(const Vector3d& p, bool) const override { return geodeticHeightOf(p) - 1000.0; }
    Vector3d terrainNormal(const Vector3d&) const override { return {}; }
    double minimumHeight(const Vector3d&, bool) const override { return 1000.0; }
    Vector3d boundaryNormal(const Vector3d&, int) const override { return {}; }
    Vector3d boundaryCentre(int) const override { return {}; }
    bool intersectBoundary(const Vector3d&, const Vector3d&, double&, double&, int) const override { return false; }
    double isoSurfaceHeight(const Vector3d&, double) const override { return 1000.0; }
    Vector3d groundPoint(const Vector3d& p) const override { return p; }
    void drawBoundary() const override { }
};

// A meandering route of 100 km on the ground, a vertex every 200 m.
const std::vector<Vector3d>& hundredKilometreLine()
{
    static const std::vector<Vector3d> line = [] {
        std::vector<Vector3d> points;
        const Datum& sphere = Datum::defaultDatum();
        for (int i = 0; i <= 500; ++i) {
            const double metres = 200.0 * i;
            Vector3d p;
            sphere.geodeticToCartesian(46.0 + metres / 111000.0 * 0.7,
                10.5 + metres / 76000.0 * 0.7 + 0.01 * std::sin(metres / 3000.0), 1000.0, p);
            points.push_back(p);
        }
        return points;
    }();
    return line;
}

void BM_Build_Baseline(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<Vector3d> samples = resampleGroundPath(hundredKilometreLine(), 50.0);
        benchmark::DoNotOptimize(samples.data());
    }
}
BENCHMARK(BM_Build_Baseline)->Unit(benchmark::kMillisecond);

void BM_Build_Follow(benchmark::State& state)
{
    FlatGround ground;
    for (auto _ : state) {
        auto path = createFollowCameraPath(hundredKilometreLine(), &ground, Datum::defaultDatum());
        benchmark::DoNotOptimize(path.get());
    }
}
BENCHMARK(BM_Build_Follow)->Unit(benchmark::kMillisecond);

std::unique_ptr<CartesianPathCameraPath>& builtPath()
{
    static FlatGround ground;
    static std::unique_ptr<CartesianPathCameraPath> path
        = createFollowCameraPath(hundredKilometreLine(), &ground, Datum::defaultDatum());
    return path;
}

void BM_Frame_Baseline(benchmark::State& state)
{
    CartesianPathCameraPath& path = *builtPath();
    const double length = path.length();
    double d = 0.0;
    for (auto _ : state) {
        CameraPair pair = path.pairAtDistance(d);
        benchmark::DoNotOptimize(pair);
        d = std::fmod(d + 997.0, length);
    }
}
BENCHMARK(BM_Frame_Baseline);

// The follow mode's per-frame work on the path: the placement, and the
// camera's track over a 0.1 s frame at 300 m/s sampled every 0.05 s of
// flight time (here: every 15 m).
void BM_Frame_Follow(benchmark::State& state)
{
    CartesianPathCameraPath& path = *builtPath();
    const double length = path.length();
    double d = 0.0;
    for (auto _ : state) {
        CameraPair pair = path.pairAtDistance(d);
        benchmark::DoNotOptimize(pair);
        Vector3d p = pair.position;
        double track = 0.0;
        for (double x = d + 15.0; x < d + 30.0; x += 15.0) {
            const Vector3d q = path.pairAtDistance(x).position;
            track += (q - p).length();
            p = q;
        }
        track += (path.pairAtDistance(d + 30.0).position - p).length();
        benchmark::DoNotOptimize(track);
        d = std::fmod(d + 997.0, length);
    }
}
BENCHMARK(BM_Frame_Follow);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("Follow")));
}
