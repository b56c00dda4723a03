// Culling the objects of one shapefile: ten thousand points of interest in
// a 20 x 20 km grid, a camera over one corner. The vector layer's pass
// (frustum test of each object's box, then its view-distance test), with
// every object tested (box tree depth 0) and with a box tree of depth 3
// (only the objects of the tree's nodes in view tested), against a bare
// loop doing the same box and plane tests on a plain array of the same
// boxes (the baseline).

#include "RatioReporter.h"

#include "engine/gl/Camera.h"
#include "shapelib/OrientedBoundingBox.h"
#include "shapelib/SHPBBoxTree.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Scene {
    shp::SHPShapefileRenderer renderer;
    shp::SHPRenderableShapefile* file = nullptr;
    Camera camera;
    float modelView[16];
    std::vector<OrientedBoundingBox> boxes;
    std::vector<float> distances;

    Scene()
    {
        const float position[3] = { 46.94f, 10.31f, 0.0f };
        const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
        renderer.setReferenceFrame(position, identity, false);
        GDALAllRegister();
        GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("Memory")->Create("", 0, 0, 0, GDT_Unknown, nullptr);
        OGRSpatialReference utm;
        utm.importFromEPSG(32632);
        OGRLayer* layer = ds->CreateLayer("pois", &utm, wkbPoint25D, nullptr);
        OGRFieldDefn distance("DISTANCE", OFTReal);
        (void)layer->CreateField(&distance);
        for (int i = 0; i < 100; ++i)
            for (int j = 0; j < 100; ++j) {
                OGRFeature* f = OGRFeature::CreateFeature(layer->GetLayerDefn());
                f->SetField("DISTANCE", 6000.0);
                f->SetGeometryDirectly(new OGRPoint(590000 + 200.0 * i, 5195000 + 200.0 * j, 15000));
                if (layer->CreateFeature(f) != OGRERR_NONE)
                    std::abort();
                OGRFeature::DestroyFeature(f);
            }
        file = new shp::SHPRenderableShapefile(&renderer);
        file->openLayer(ds, layer, false);
        for (const auto& entry : file->objects())
            entry.second->setVisible(true);
        // Looking north-east from the south-west corner, 3 km up, relative
        // to the scene origin as the renderer's own camera is.
        const Vector3d origin = shp::SHPShapefileRenderer::sceneOrigin();
        const Vector3d eye = renderer.geodeticToScene(46.86, 10.18, 4500.0, false);
        const Vector3d target = renderer.geodeticToScene(46.92, 10.26, 1500.0, false);
        camera.setViewport(1024, 768);
        camera.setNearFar(10, 100000);
        camera.setLookAt(eye - origin, target - origin, eye.normalized());
        camera.update();
        const Matrix4d& m = camera.getViewMatrix();
        for (int i = 0; i < 16; ++i)
            modelView[i] = float(m.m[i]);
        for (const auto& entry : file->objects()) {
            boxes.push_back(*entry.second->getBoundingBox());
            distances.push_back(entry.second->viewDistance());
        }
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_Cull_Baseline(benchmark::State& state)
{
    Scene& s = scene();
    std::vector<const OrientedBoundingBox*> out;
    for (auto _ : state) {
        out.clear();
        for (std::size_t i = 0; i < s.boxes.size(); ++i) {
            unsigned mask = 15;
            if (!s.boxes[i].cullAgainstFrustum(s.camera, mask))
                continue;
            float smallest = 3.4028235e38f;
            bool eyePlane = false;
            for (int k = 0; k <= 8; ++k) {
                Vector3f q;
                if (!transformPointProjective(s.modelView, s.boxes[i].corner(k), q)) {
                    eyePlane = true;
                    break;
                }
                smallest = std::min(smallest, q.lengthSquared());
            }
            if (!eyePlane && smallest < s.distances[i] * s.distances[i])
                out.push_back(&s.boxes[i]);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["drawn"] = double(out.size());
}
BENCHMARK(BM_Cull_Baseline);

void BM_Cull_Shapefile(benchmark::State& state)
{
    Scene& s = scene();
    std::vector<shp::SHPObject*> out;
    s.file->setBBoxTreeDepth(unsigned(state.range(0)));
    for (auto _ : state) {
        s.file->collectVisibleObjects(s.camera, s.modelView, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["drawn"] = double(out.size());
    if (shp::SHPBBoxTree* tree = const_cast<shp::SHPBBoxTree*>(s.file->bboxTree())) {
        std::vector<shp::SHPObject*> candidates;
        tree->query(s.camera, candidates);
        state.counters["tested"] = double(candidates.size());
        state.counters["nodes"] = double(tree->testedNodes());
    }
}
BENCHMARK(BM_Cull_Shapefile)->Arg(0)->Arg(3);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Cpu, bench::RatioReporter::fixedBaseline("BM_Cull_Baseline")));
}
