// The shape renderer's label pass (collecting the icons of a layer by their
// distances, sorting them, and drawing each with its image, pole line and
// label) for 1000, 10000 and 100000 points of interest, against drawing the same
// number of textured quads bare (one texture, one quad each, no labels).
// Both draw into the same off-screen frame buffer, with textures filtered as
// the engine sets them up on the renderer (no anisotropic filtering on a
// software rasteriser), and wait for GL to finish each frame; the closing lines print the pass's time as a ratio of its
// baseline's.
//
// Run under X: xvfb-run -a env QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=0
// build/bench/bench_IconLabelBench

#include "tests/GLTestSupport.h"

#include "engine/gl/Camera.h"
#include "engine/gl/Engine.h"
#include "engine/gl/TextureMap.h"
#include "engine/gl/RenderOptions.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/render/SHPIconFactory.h"
#include "foundation/FolderRegistry.h"
#include "overlaylib/FileScannerQT.h"
#include "overlaylib/FontEngine.h"
#include "overlaylib/OpenGLSingleTextureFontAllocator.h"
#include "shapelib/SHPIcon.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

testsupport::GLTestContext& context()
{
    static testsupport::GLTestContext* gl = new testsupport::GLTestContext(640, 480);
    if (!gl->valid())
        throw std::runtime_error(gl->error().toStdString());
    gl->bind();
    // The pins filter as the program's textures do on this renderer (the
    // engine, which the bench does not start, sets it).
    TextureMap::setMaxAnisotropy(Engine::defaultAnisotropy(reinterpret_cast<const char*>(glGetString(GL_RENDERER))));
    return *gl;
}

// The icon image, in a folder of its own for the run.
const std::string& imageFolder()
{
    static QTemporaryDir* dir = [] {
        auto* d = new QTemporaryDir;
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(qRgba(220, 40, 40, 255));
        image.save(d->filePath("pin.png"));
        FolderRegistry::addFolder(FolderRegistry::Images, d->path().toStdString());
        return d;
    }();
    static const std::string path = dir->path().toStdString();
    return path;
}

struct Scene {
    std::unique_ptr<shp::SHPShapefileRenderer> renderer;
    Camera camera;
    RenderOptions options;
    // The baseline's quads: eye-space corners of every icon, as the pass places them.
    std::vector<float> corners;
};

// n points on a grid of 20 x 20 km around the frame's centre, each with the
// pin, a label beside it and a pole, seen from 15 km above.
Scene& scene(int n)
{
    static std::map<int, std::unique_ptr<Scene>> scenes;
    std::unique_ptr<Scene>& s = scenes[n];
    if (s)
        return *s;
    context();
    imageFolder();
    if (!FontEngine::isInitialized())
        FontEngine::initialize(96, 96, getFontDirectories(), new FileScannerQT, new OpenGLSingleTextureFontAllocator,
            0.08f, {}, 255);
    s = std::make_unique<Scene>();
    s->renderer = std::make_unique<shp::SHPShapefileRenderer>();
    const float position[3] = { 46.94f, 10.31f, 0.0f };
    const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    s->renderer->setReferenceFrame(position, identity, false);

    GDALAllRegister();
    GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("Memory")->Create("", 0, 0, 0, GDT_Unknown, nullptr);
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayer* layer = ds->CreateLayer("icons", &utm, wkbPoint25D, nullptr);
    for (const char* name : { "NAME", "ICON", "ICON_LABEL" }) {
        OGRFieldDefn field(name, OFTString);
        layer->CreateField(&field);
    }
    for (const char* name : { "SIZE", "FONT_SIZE", "ICON_HOEHE", "DISTANCE", "DIST_OUT" }) {
        OGRFieldDefn field(name, OFTReal);
        layer->CreateField(&field);
    }
    const int side = int(std::ceil(std::sqrt(double(n))));
    for (int i = 0; i < n; ++i) {
        OGRFeature* f = OGRFeature::CreateFeature(layer->GetLayerDefn());
        const std::string label = "Punkt " + std::to_string(i);
        f->SetField("NAME", label.c_str());
        f->SetField("ICON", "pin.png");
        f->SetField("ICON_LABEL", label.c_str());
        f->SetField("SIZE", 200.0);
        f->SetField("FONT_SIZE", 120.0);
        f->SetField("ICON_HOEHE", 400.0);
        f->SetField("DISTANCE", 100000.0);
        f->SetField("DIST_OUT", 1.0);
        const double x = 590000.0 + 20000.0 * (i % side) / side, y = 5190000.0 + 20000.0 * (i / side) / side;
        f->SetGeometryDirectly(new OGRPoint(x, y, 10000.0));
        if (layer->CreateFeature(f) != OGRERR_NONE)
            throw std::runtime_error("cannot make the icon layer");
        OGRFeature::DestroyFeature(f);
    }
    auto* file = new shp::SHPRenderableShapefile(s->renderer.get()); // the renderer owns it
    file->openLayer(ds, layer, false);
    for (const auto& entry : file->objects())
        entry.second->setVisible(true);

    const Vector3d centre = s->renderer->geodeticToScene(46.94, 10.31, 1000.0, false);
    const Vector3d up = centre * (1.0 / centre.length());
    const Vector3d north = Vector3d(0, 0, 1) - up * up.z;
    testsupport::GLTestContext& gl = context();
    s->camera.setViewport(gl.width(), gl.height());
    s->camera.setNearFar(10, 200000);
    s->camera.setLookAt(centre + up * 15000.0, centre, north * (1.0 / north.length()));
    s->options.flags = RenderOptions::LABELS;

    // One pass to learn where the icons stand in eye space.
    s->renderer->onUpdate(s->camera, s->options);
    s->renderer->onRender(s->camera, 0);
    float modelView[16];
    s->renderer->updateOwnCamera();
    s->renderer->modelViewMatrix(modelView);
    for (const auto& entry : file->objects()) {
        const float* a = entry.second->icon()->getAnchor();
        // Eye position of the top point, 200 units square.
        const double p[3] = { a[0] + up.x * 400.0, a[1] + up.y * 400.0, a[2] + up.z * 400.0 };
        float e[3];
        for (int r = 0; r < 3; ++r)
            e[r] = float(modelView[r] * p[0] + modelView[4 + r] * p[1] + modelView[8 + r] * p[2] + modelView[12 + r]);
        s->corners.insert(s->corners.end(), { e[0] - 100, e[1] - 100, e[2], e[0] + 100, e[1] - 100, e[2], e[0] + 100,
                                                e[1] + 100, e[2], e[0] - 100, e[1] + 100, e[2] });
    }
    return *s;
}

void clear(testsupport::GLTestContext& gl)
{
    glViewport(0, 0, gl.width(), gl.height());
    glClearColor(0.2f, 0.35f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void BM_Icons_LabelPass(benchmark::State& state)
{
    Scene& s = scene(int(state.range(0)));
    testsupport::GLTestContext& gl = context();
    for (auto _ : state) {
        clear(gl);
        s.renderer->onUpdate(s.camera, s.options);
        s.renderer->onRender(s.camera, 0);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // What the pass drew in its last frame: labels in the view, the layers
    // of labels that do not overlap, draw calls and vertices.
    const shp::SHPLabelBatch& batch = s.renderer->iconList().batch();
    state.counters["labels"] = double(batch.labelCount());
    state.counters["layers"] = double(batch.lastLayers());
    state.counters["draws"] = double(batch.lastDrawCalls());
    state.counters["vertices"] = double(batch.lastVertices());
    // Labels taken over from the frame before (the view stood still).
    state.counters["kept"] = double(batch.lastKeptLabels());
    // Labels whose finished text came from the label atlas as one quad.
    state.counters["composed"] = double(batch.lastComposedLabels());
    if (const char* folder = std::getenv("VELMAROK_BENCH_PICTURES"))
        gl.grab().save(QString("%1/labels-%2.png").arg(folder).arg(state.range(0)));
}

void BM_Icons_Baseline(benchmark::State& state)
{
    Scene& s = scene(int(state.range(0)));
    testsupport::GLTestContext& gl = context();
    float rect[4];
    TextureMapImage* pin = shp::SHPIconFactory::instance().getImage("pin.png", rect, true);
    const std::size_t quads = s.corners.size() / 12;
    for (auto _ : state) {
        clear(gl);
        s.camera.apply();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        for (std::size_t q = 0; q < quads; ++q) {
            if (pin)
                pin->bind();
            const float* c = &s.corners[q * 12];
            glColor4f(1, 1, 1, 1);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            glVertex3fv(c);
            glTexCoord2f(1, 1);
            glVertex3fv(c + 3);
            glTexCoord2f(1, 0);
            glVertex3fv(c + 6);
            glTexCoord2f(0, 0);
            glVertex3fv(c + 9);
            glEnd();
        }
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Icons_LabelPass)->Arg(1000)->Arg(10000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Icons_Baseline)->Arg(1000)->Arg(10000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("LabelPass")));
}
