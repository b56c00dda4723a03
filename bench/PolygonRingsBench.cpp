// The rings of area objects for a frame: a layer of 200 lakes of 256
// corners each. What a frame costs once the rings are held (the object's
// own road: converted once per change of geometry or scene origin) against
// converting every ring to scene points anew each frame (the baseline).

#include "RatioReporter.h"

#include "shapelib/SHPPolygon.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The polygon pointers are borrowed from the objects of file, so they stay usable only while the
// renderer keeps that file.
struct Lakes {
    shp::SHPShapefileRenderer renderer;
    shp::SHPRenderableShapefile* file = nullptr; // the renderer deletes it
    std::vector<shp::SHPPolygon*> polygons;

    Lakes()
    {
        const float position[3] = { 46.94f, 10.31f, 0.0f };
        const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
        renderer.setReferenceFrame(position, identity, false);
        // Drivers have to be registered first, as GetDriverByName returns null for one that is not
        // yet known.
        GDALAllRegister();
        GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("Memory")->Create("", 0, 0, 0, GDT_Unknown, nullptr);
        OGRSpatialReference utm;
        utm.importFromEPSG(32632);
        OGRLayer* layer = ds->CreateLayer("lakes", &utm, wkbPolygon25D, nullptr);
        for (int k = 0; k < 200; ++k) {
            auto* ring = new OGRLinearRing();
            // Lays the lakes out in 10 rows of 20, 1000 apart in x and 2000 in y. For k = 45 the
            // column is 5 and the row 2, so the centre is (595000, 5199000). With half-axes of 300
            // and 200, neighbours never touch.
            const double cx = 590000 + 1000.0 * (k % 20), cy = 5195000 + 2000.0 * (k / 20);
            // Runs to 256 inclusive: i % 256 turns the last index back to 0, so point 257 repeats
            // the first exactly and closes the ring.
            for (int i = 0; i <= 256; ++i) {
                const double a = 2.0 * std::acos(-1.0) * (i % 256) / 256.0;
                ring->addPoint(cx + 300.0 * std::cos(a), cy + 200.0 * std::sin(a), 1500.0);
            }
            auto* polygon = new OGRPolygon();
            // The "Directly" calls pass ownership on, ring to polygon and polygon to feature, so
            // DestroyFeature below frees all three.
            polygon->addRingDirectly(ring);
            OGRFeature* f = OGRFeature::CreateFeature(layer->GetLayerDefn());
            f->SetGeometryDirectly(polygon);
            if (layer->CreateFeature(f) != OGRERR_NONE)
                std::abort();
            OGRFeature::DestroyFeature(f);
        }
        file = new shp::SHPRenderableShapefile(&renderer);
        file->openLayer(ds, layer, false);
        for (const auto& entry : file->objects())
            polygons.push_back(dynamic_cast<shp::SHPPolygon*>(entry.second));
    }
};

Lakes& lakes()
{
    // Built by whichever benchmark asks first, before its timed loop, and then shared by both.
    static Lakes l;
    return l;
}

void BM_Rings_Baseline(benchmark::State& state)
{
    Lakes& l = lakes();
    std::size_t points = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports the points of one frame and not a running
        // total.
        points = 0;
        for (shp::SHPPolygon* p : l.polygons) {
            p->invalidate(); // converted anew, as if every frame
            for (const std::vector<Vector3f>& ring : *p->sceneRings())
                points += ring.size();
        }
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = double(points);
}
BENCHMARK(BM_Rings_Baseline);

void BM_Rings_Held(benchmark::State& state)
{
    Lakes& l = lakes();
    std::size_t points = 0;
    // Nothing is invalidated here. After the baseline has run, its last pass leaves the rings
    // converted; if this benchmark is run alone, its first pass includes the conversion.
    for (auto _ : state) {
        points = 0;
        for (shp::SHPPolygon* p : l.polygons)
            for (const std::vector<Vector3f>& ring : *p->sceneRings())
                points += ring.size();
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = double(points);
}
BENCHMARK(BM_Rings_Held);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Cpu, bench::RatioReporter::replacingTag("Held")));
}
