// The shape renderer's label pass (collecting the icons of a layer by their
// distances, sorting them, and drawing each with its image, pole line and
// label) for 1000, 10000 and 100000 points of interest, against two
// baselines:
//  - BM_Icons_Baseline draws the same number of bare textured quads (one
//    texture, one pin quad each, no labels, no poles): less than the pass
//    must draw, kept as the first measure of the pass.
//  - BM_Icons_PiecesBaseline draws exactly what the pass puts on the
//    screen and nothing more: the same pins, label quads and poles, at the
//    same places and sizes and in the same colours (the vertices the pass
//    drew in the scene's first frame, taken once), from a vertex buffer
//    filled once, with the label texts drawn into their texture beforehand
//    (the pages of the pass's label atlas, filled in that first frame), in
//    one draw per kind of piece and texture (the poles, the pins, the
//    label quads of each page), in the pass's GL state (depth and alpha
//    test, blending, smoothed lines). It does no collecting, sorting,
//    fading or overlap layering: that is the pass's own work, which this
//    ratio measures.
// All draw into the same off-screen frame buffer, with textures filtered as
// the engine sets them up on the renderer (no anisotropic filtering on a
// software rasteriser), and wait for GL to finish each frame; the closing
// lines print the pass's time as a ratio of either baseline's.
//
// Run under X: xvfb-run -a env QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=0
// build/bench/bench_IconLabelBench
// (VELMAROK_BENCH_PICTURES=folder keeps each case's last frame of the pass
// and of the second baseline.)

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
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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
    // The second baseline's pieces: the pass's first frame's vertices in
    // eye space, quads made triangles, in one vertex buffer of two parts
    // (poles and pins with float colours, label quads with byte colours).
    struct Draw {
        shp::SHPLabelBatch::Kind kind;
        std::uintptr_t texture;
        GLint first;
        GLsizei count;
    };
    std::vector<Draw> draws;
    GLuint buffer = 0;
    std::size_t offsets[6] = {};
};

void clear(testsupport::GLTestContext& gl)
{
    glViewport(0, 0, gl.width(), gl.height());
    glClearColor(0.2f, 0.35f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// Gathers the pass's last frame's draws by kind and texture (poles, then
// pins, then outline copies, text and finished label quads) into s.draws
// and a vertex buffer.
void takePieces(Scene& s)
{
    using Batch = shp::SHPLabelBatch;
    const auto group = [](Batch::Kind kind) {
        switch (kind) {
        case Batch::PoleBefore:
        case Batch::PoleAfter:
            return 0;
        case Batch::Image:
            return 1;
        case Batch::TextEffect:
            return 2;
        case Batch::Text:
            return 3;
        default:
            return 4;
        }
    };
    struct Part {
        Batch::Kind kind;
        std::vector<float> positions, texCoords, colours;
        std::vector<std::uint8_t> bytes;
    };
    std::map<std::pair<int, std::uintptr_t>, Part> parts;
    for (const Batch::DrawnRun& run : s.renderer->iconList().batch().lastRuns()) {
        const int g = group(run.kind);
        Part& part = parts[{ g, g == 0 ? 0 : run.texture }];
        part.kind = run.kind == Batch::PoleAfter ? Batch::PoleBefore : run.kind;
        const bool quads = g >= 2;
        for (std::size_t v = 0; v < run.vertices; v += quads ? 4 : 1) {
            static const int kQuad[6] = { 0, 1, 2, 0, 2, 3 };
            for (int k = 0; k < (quads ? 6 : 1); ++k) {
                const std::size_t i = v + (quads ? std::size_t(kQuad[k]) : 0);
                part.positions.insert(part.positions.end(), run.positions + 3 * i, run.positions + 3 * i + 3);
                part.texCoords.insert(part.texCoords.end(), run.texCoords + 2 * i, run.texCoords + 2 * i + 2);
                if (run.colours)
                    part.colours.insert(part.colours.end(), run.colours + 4 * i, run.colours + 4 * i + 4);
                else
                    part.bytes.insert(part.bytes.end(), run.bytes + 4 * i, run.bytes + 4 * i + 4);
            }
        }
    }
    // Two streams as the pass has them: shapes (float colours), text (bytes).
    std::vector<float> shapes[3], text[2];
    std::vector<std::uint8_t> textBytes;
    for (const auto& [key, part] : parts) {
        const bool isText = key.first >= 2;
        const std::size_t first = (isText ? text[0].size() : shapes[0].size()) / 3;
        s.draws.push_back(Scene::Draw { part.kind, key.second, GLint(first), GLsizei(part.positions.size() / 3) });
        if (isText) {
            text[0].insert(text[0].end(), part.positions.begin(), part.positions.end());
            text[1].insert(text[1].end(), part.texCoords.begin(), part.texCoords.end());
            textBytes.insert(textBytes.end(), part.bytes.begin(), part.bytes.end());
        } else {
            shapes[0].insert(shapes[0].end(), part.positions.begin(), part.positions.end());
            shapes[1].insert(shapes[1].end(), part.texCoords.begin(), part.texCoords.end());
            shapes[2].insert(shapes[2].end(), part.colours.begin(), part.colours.end());
        }
    }
    const std::size_t sizes[6] = { shapes[0].size() * 4, shapes[1].size() * 4, shapes[2].size() * 4, text[0].size() * 4,
        text[1].size() * 4, textBytes.size() };
    const void* data[6]
        = { shapes[0].data(), shapes[1].data(), shapes[2].data(), text[0].data(), text[1].data(), textBytes.data() };
    std::size_t total = 0;
    for (int i = 0; i < 6; ++i) {
        s.offsets[i] = total;
        total += (sizes[i] + 15) & ~std::size_t(15);
    }
    glGenBuffers(1, &s.buffer);
    glBindBuffer(GL_ARRAY_BUFFER, s.buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(total), nullptr, GL_STATIC_DRAW);
    for (int i = 0; i < 6; ++i)
        if (sizes[i])
            glBufferSubData(GL_ARRAY_BUFFER, GLintptr(s.offsets[i]), GLsizeiptr(sizes[i]), data[i]);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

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

    // One pass to learn where the icons stand in eye space (on a cleared
    // frame, as every pass: a label whose pin lies behind the depth left in
    // the frame is left out).
    clear(gl);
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
    // Passes until the view stands: the pass's first frames bring its
    // labels and make their atlas entries, which the timed passes (a view
    // that stands) no longer do. At 10^5 one frame fills the benchmark's
    // least time, so that the first timed frame would otherwise be the one
    // that composes them; and the second baseline takes the pieces of a
    // frame that stands.
    for (int pass = 0; pass < 40; ++pass) {
        clear(gl);
        s->renderer->onUpdate(s->camera, s->options);
        s->renderer->onRender(s->camera, 0);
        const shp::SHPLabelBatch& batch = s->renderer->iconList().batch();
        if (pass > 0 && !s->renderer->labelsAnimating() && batch.lastKeptLabels() == batch.labelCount())
            break;
    }
    takePieces(*s);
    return *s;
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

void BM_Icons_PiecesBaseline(benchmark::State& state)
{
    Scene& s = scene(int(state.range(0)));
    testsupport::GLTestContext& gl = context();
    const auto at = [&](int i) { return reinterpret_cast<const void*>(s.offsets[i]); };
    for (auto _ : state) {
        clear(gl);
        s.camera.apply();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // The pass's state: depth and alpha test, blending, smoothed lines.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GEQUAL, 0.1f);
        glEnable(GL_BLEND);
        glEnable(GL_LINE_SMOOTH);
        glActiveTexture(GL_TEXTURE0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glBindBuffer(GL_ARRAY_BUFFER, s.buffer);
        glClientActiveTexture(GL_TEXTURE0);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        int stream = -1;
        for (const Scene::Draw& d : s.draws) {
            const bool text = d.kind >= shp::SHPLabelBatch::TextEffect;
            if (stream != int(text)) {
                stream = int(text);
                glVertexPointer(3, GL_FLOAT, 0, at(text ? 3 : 0));
                glTexCoordPointer(2, GL_FLOAT, 0, at(text ? 4 : 1));
                if (text)
                    glColorPointer(4, GL_UNSIGNED_BYTE, 0, at(5));
                else
                    glColorPointer(4, GL_FLOAT, 0, at(2));
            }
            GLenum mode = GL_TRIANGLES;
            glBlendFunc(d.kind == shp::SHPLabelBatch::Composed ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            if (d.kind == shp::SHPLabelBatch::PoleBefore) {
                glDisable(GL_TEXTURE_2D);
                mode = GL_LINES;
            } else {
                glEnable(GL_TEXTURE_2D);
                if (d.kind == shp::SHPLabelBatch::Image)
                    reinterpret_cast<TextureMap*>(d.texture)->bind();
                else
                    glBindTexture(GL_TEXTURE_2D, GLuint(d.texture));
            }
            glDrawArrays(mode, d.first, d.count);
        }
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_BLEND);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["draws"] = double(s.draws.size());
    if (const char* folder = std::getenv("VELMAROK_BENCH_PICTURES"))
        gl.grab().save(QString("%1/pieces-%2.png").arg(folder).arg(state.range(0)));
}

BENCHMARK(BM_Icons_LabelPass)->Arg(1000)->Arg(10000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Icons_Baseline)->Arg(1000)->Arg(10000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Icons_PiecesBaseline)->Arg(1000)->Arg(10000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("LabelPass"))
            .also(bench::RatioReporter::replacingTag("LabelPass", "PiecesBaseline")));
}
