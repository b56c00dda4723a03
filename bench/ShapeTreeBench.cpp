// Drawing and colour-picking one shapefile of ten thousand objects (points
// with icons, lines and polygons on a 20 x 20 km grid) with the objects in
// a box tree of depth 3 and without one (depth 0: every object tested),
// seen from 3 km above one corner of the grid: looking across it at a
// slant (view 0) and straight down (view 1).
//
// The polygons (a third of the objects) have no box of their own and are
// drawn in every frame with and without the tree; "drawn" counts them.
//
// Baselines, same run: drawing the same vertices bare (one buffer, one
// draw call per object, nothing culled or tested) for the geometry and
// label pass, and the same bare draw followed by a glReadPixels of the
// pick square for colour picking. The closing lines print each pass's time
// as a ratio of its baseline's (processor time: the software GL draws in
// the bench's own process).
//
// Run under X: xvfb-run -a env QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=0
// build/bench/bench_ShapeTreeBench

#include "tests/GLTestSupport.h"

#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/SHPIconFactory.h"
#include "foundation/FolderRegistry.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kObjects = 10000;
constexpr int kPickRadius = 6;

testsupport::GLTestContext& context()
{
    static testsupport::GLTestContext* gl = new testsupport::GLTestContext(640, 480);
    if (!gl->valid())
        throw std::runtime_error(gl->error().toStdString());
    gl->bind();
    return *gl;
}

void imageFolder()
{
    static QTemporaryDir* dir = [] {
        auto* d = new QTemporaryDir;
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(qRgba(220, 40, 40, 255));
        image.save(d->filePath("hut.png"));
        FolderRegistry::addFolder(FolderRegistry::Images, d->path().toStdString());
        return d;
    }();
    (void)dir;
}

struct Scene {
    std::unique_ptr<shp::SHPShapefileRenderer> renderer;
    shp::SHPRenderableShapefile* file = nullptr;
    Camera cameras[2];
    RenderOptions options;
    // The baseline: every object's vertices in one buffer.
    GLuint buffer = 0;
    std::vector<std::pair<GLint, GLsizei>> ranges;
};

Scene& scene()
{
    static std::unique_ptr<Scene> s;
    if (s)
        return *s;
    context();
    imageFolder();
    s = std::make_unique<Scene>();
    s->renderer = std::make_unique<shp::SHPShapefileRenderer>();
    const float position[3] = { 46.94f, 10.31f, 0.0f };
    const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    s->renderer->setReferenceFrame(position, identity, false);
    s->renderer->useFramebufferPicking();

    GDALAllRegister();
    GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("Memory")->Create("", 0, 0, 0, GDT_Unknown, nullptr);
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayer* layer = ds->CreateLayer("mixed", &utm, wkbUnknown, nullptr);
    for (const char* name : { "NAME", "ICON" }) {
        OGRFieldDefn field(name, OFTString);
        layer->CreateField(&field);
    }
    for (const char* name : { "SIZE", "ICON_HOEHE", "DISTANCE", "DIST_OUT", "EXTRUSION" }) {
        OGRFieldDefn field(name, OFTReal);
        layer->CreateField(&field);
    }
    const int side = int(std::ceil(std::sqrt(double(kObjects))));
    const double step = 20000.0 / side;
    for (int i = 0; i < kObjects; ++i) {
        OGRFeature* f = OGRFeature::CreateFeature(layer->GetLayerDefn());
        const double x = 590000.0 + step * (i % side), y = 5190000.0 + step * (i / side);
        f->SetField("DISTANCE", 8000.0);
        f->SetField("DIST_OUT", 1.0);
        f->SetField("EXTRUSION", 20.0);
        if (i % 3 == 0) {
            const std::string name = "Hut " + std::to_string(i);
            f->SetField("NAME", name.c_str());
            f->SetField("ICON", "hut.png");
            f->SetField("SIZE", 60.0);
            f->SetField("ICON_HOEHE", 100.0);
            f->SetGeometryDirectly(new OGRPoint(x, y, 10000.0));
        } else if (i % 3 == 1) {
            auto* line = new OGRLineString();
            line->addPoint(x, y, 10000.0);
            line->addPoint(x + step * 0.4, y + step * 0.2, 10000.0);
            line->addPoint(x + step * 0.6, y + step * 0.5, 10000.0);
            f->SetGeometryDirectly(line);
        } else {
            auto* polygon = new OGRPolygon();
            auto* ring = new OGRLinearRing();
            ring->addPoint(x, y, 10000.0);
            ring->addPoint(x + step * 0.5, y, 10000.0);
            ring->addPoint(x + step * 0.5, y + step * 0.5, 10000.0);
            ring->addPoint(x, y + step * 0.5, 10000.0);
            ring->addPoint(x, y, 10000.0);
            polygon->addRingDirectly(ring);
            f->SetGeometryDirectly(polygon);
        }
        if (layer->CreateFeature(f) != OGRERR_NONE)
            throw std::runtime_error("cannot make the layer");
        OGRFeature::DestroyFeature(f);
    }
    s->file = new shp::SHPRenderableShapefile(s->renderer.get()); // the renderer owns it
    if (!s->file->openLayer(ds, layer, false))
        throw std::runtime_error("cannot open the layer");
    for (const auto& entry : s->file->objects())
        entry.second->setVisible(true);

    // 3 km above the grid's south-west corner, looking down to the
    // north-east, and straight down.
    const Vector3d origin = shp::SHPShapefileRenderer::sceneOrigin();
    const Vector3d eye = s->renderer->geodeticToScene(46.85, 10.18, 4000.0, true) + origin;
    const Vector3d target = s->renderer->geodeticToScene(46.86, 10.195, 1000.0, true) + origin;
    const Vector3d below = s->renderer->geodeticToScene(46.85, 10.18, 1000.0, true) + origin;
    const Vector3d up = eye.normalized();
    const Vector3d north = (Vector3d(0, 0, 1) - up * up.z).normalized();
    testsupport::GLTestContext& gl = context();
    for (Camera& camera : s->cameras) {
        camera.setViewport(gl.width(), gl.height());
        camera.setNearFar(10, 200000);
    }
    s->cameras[0].setLookAt(eye, target, up);
    s->cameras[1].setLookAt(eye, below, north);
    s->options.flags = RenderOptions::LABELS | RenderOptions::SHAPE_MAPPING;

    // One pass builds every object's vertices; then the baseline's buffer.
    s->file->setForceRender(true);
    s->renderer->onUpdate(s->cameras[0], s->options);
    s->renderer->onRender(s->cameras[0], 0);
    s->file->setForceRender(false);
    std::vector<Vector3f> all;
    for (const auto& entry : s->file->objects()) {
        const std::vector<Vector3f>* v = entry.second->getRenderGeometry(s->renderer.get());
        if (!v || v->empty())
            continue;
        s->ranges.emplace_back(GLint(all.size()), GLsizei(v->size()));
        all.insert(all.end(), v->begin(), v->end());
    }
    glGenBuffers(1, &s->buffer);
    glBindBuffer(GL_ARRAY_BUFFER, s->buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(all.size() * sizeof(Vector3f)), all.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return *s;
}

void clear(testsupport::GLTestContext& gl)
{
    glViewport(0, 0, gl.width(), gl.height());
    glClearColor(0.2f, 0.35f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void bareDraw(Scene& s, int view)
{
    s.renderer->onUpdate(s.cameras[view], RenderOptions());
    s.renderer->applyCamera();
    glEnable(GL_DEPTH_TEST);
    glColor4f(1, 0.8f, 0, 1);
    glBindBuffer(GL_ARRAY_BUFFER, s.buffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    for (const auto& range : s.ranges)
        glDrawArrays(GL_TRIANGLE_STRIP, range.first, range.second);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void BM_Draw_Baseline(benchmark::State& state)
{
    Scene& s = scene();
    testsupport::GLTestContext& gl = context();
    for (auto _ : state) {
        clear(gl);
        bareDraw(s, int(state.range(0)));
        glFinish();
    }
}

void BM_Draw_Depth(benchmark::State& state)
{
    Scene& s = scene();
    testsupport::GLTestContext& gl = context();
    s.file->setBBoxTreeDepth(unsigned(state.range(0)));
    const Camera& camera = s.cameras[state.range(1)];
    for (auto _ : state) {
        clear(gl);
        s.renderer->onUpdate(camera, s.options);
        s.renderer->onRender(camera, 0);
        glFinish();
    }
    state.counters["drawn"] = double(s.renderer->shapesRendered());
}

void BM_Pick_Baseline(benchmark::State& state)
{
    Scene& s = scene();
    testsupport::GLTestContext& gl = context();
    std::vector<unsigned char> square(4 * (2 * kPickRadius + 1) * (2 * kPickRadius + 1));
    for (auto _ : state) {
        clear(gl);
        bareDraw(s, int(state.range(0)));
        glReadPixels(gl.width() / 2 - kPickRadius, gl.height() / 2 - kPickRadius, 2 * kPickRadius + 1,
            2 * kPickRadius + 1, GL_RGBA, GL_UNSIGNED_BYTE, square.data());
        benchmark::DoNotOptimize(square.data());
    }
}

void BM_Pick_Depth(benchmark::State& state)
{
    Scene& s = scene();
    testsupport::GLTestContext& gl = context();
    s.file->setBBoxTreeDepth(unsigned(state.range(0)));
    std::int32_t result[3];
    s.renderer->onUpdate(s.cameras[state.range(1)], s.options);
    for (auto _ : state) {
        s.renderer->releasePickBuffer();
        s.renderer->colorPick(gl.width() / 2, gl.height() / 2, gl.width(), gl.height(), result, kPickRadius);
        benchmark::DoNotOptimize(result);
    }
}

// Depth, view.
BENCHMARK(BM_Draw_Baseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw_Depth)->Args({ 3, 0 })->Args({ 0, 0 })->Args({ 3, 1 })->Args({ 0, 1 })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pick_Baseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pick_Depth)->Args({ 3, 0 })->Args({ 0, 0 })->Args({ 3, 1 })->Args({ 0, 1 })->Unit(benchmark::kMillisecond);

// "BM_Draw_Depth/3/1" (depth 3, view 1) is compared with "BM_Draw_Baseline/1".
std::string baselineOf(const std::string& name)
{
    const std::size_t at = name.find("_Depth/");
    if (at == std::string::npos)
        return std::string();
    const std::size_t rest = name.find('/', at + 7);
    return name.substr(0, at) + "_Baseline" + (rest == std::string::npos ? std::string() : name.substr(rest));
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(argc, argv, bench::RatioReporter(bench::RatioReporter::Clock::Cpu, baselineOf));
}
