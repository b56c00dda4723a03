// The frame time of the village view through the LOD-mesh stage on llvmpipe:
// the mesh maker's village (sixty houses, as the demo has it) in a
// LODMeshRenderer, 640 x 480, seen from the south 250 m away and 125 m up,
// every cell of the cut loaded before timing starts (no progressive
// rendering). What is timed is a whole stage frame (the refinement pass with
// its requests, the request completion, the drawing pass with its per-cell
// transforms and per-mesh texture binds) up to glFinish.
//
// Baseline in the same run: a bare draw of the same triangles (every drawn
// leaf's meshes placed by its cell transform once at set-up into one vertex
// buffer) with one draw call and one texture bind, each triangle sampling
// its own mesh's texels: the set-up copies every drawn mesh's texture (as
// GL holds it, with its filters and anisotropy) into one shelf-packed
// texture and moves the texture coordinates into it. The same depth test
// and back-face culling, up to glFinish: the least the frame must do, since the houses' pictures
// must be sampled (on llvmpipe the sampling of the finer houses' textures
// is most of the frame: one small texture over all of them would draw in
// a fraction of the time), but need no more than one bind and one draw.
//
// BM_VillageFrame_LODMeshStageOwnTextures times the same stage frame with
// the pages switched off (one bind and one draw per mesh), to show what the
// pages save.
//
// Run under a display (xvfb-run -a env LIBGL_ALWAYS_SOFTWARE=1 ...); the
// machine's other load shows in the ratio, so take the median of a few
// repetitions (--benchmark_repetitions=5
// --benchmark_enable_random_interleaving).

#include "bench/BareDraw.h"
#include "bench/RatioReporter.h"
#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/LODMesh.h"
#include "engine/dataset/LODMeshAtlas.h"
#include "engine/dataset/LODMeshDatasetInterface.h"
#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/Transform.h"
#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "engine/gl/TextureMap.h"
#include "engine/lod/LODMeshNode.h"
#include "engine/mesh/Mesh.h"
#include "engine/render/LODMeshRenderer.h"
#include "engine/render/LODMeshVisitor.h"
#include "tests/GLTestSupport.h"
#include "tools/makemesh/lib/LODMeshVillage.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;

struct VillageScene {
    testsupport::GLTestContext gl { kWidth, kHeight };
    QTemporaryDir dir;
    LODMeshRenderer stage;
    Camera camera;
    RenderOptions options;
    GLuint buffer = 0, texCoordBuffer = 0, texture = 0;
    GLsizei vertices = 0;
    unsigned leaves = 0, meshes = 0;
    Camera shifted;

    VillageScene()
    {
        if (!gl.valid())
            fail("no GL context: " + gl.error().toStdString());
        meshmaker::LODMeshVillageOptions village;
        village.houses = 60;
        std::string error;
        const std::string path = dir.filePath("village").toStdString();
        if (!meshmaker::writeLODMeshVillage(path, village, error))
            fail("making the village: " + error);
        if (!stage.open(path, false))
            fail("cannot open " + path);
        placeCamera(250.0);
        options.flags &= ~RenderOptions::PROGRESSIVE_RENDERING;
        int settling = 0;
        while (frame() && ++settling < 20) { }
        if (stage.needsRedraw())
            fail("the cut did not complete");
        buildBaseline();
    }

    // Looking at the village's centre from the south, distance metres away
    // and distance / 2 up.
    void placeCamera(double distance)
    {
        const CoordinateTransform* t = stage.dataset()->coordinateTransform();
        const Vector3d c = meshmaker::lodVillageCentre();
        Vector3d centre, south;
        t->projectedToCartesian(Vector2d(c.x, c.y), c.z, false, centre);
        t->projectedToCartesian(Vector2d(c.x, c.y - distance), c.z, false, south);
        const Vector3d up = centre * (1.0 / std::sqrt(centre.dot(centre)));
        camera.setViewport(kWidth, kHeight);
        camera.setFieldOfView(45.0);
        camera.setNearFar(1.0, 20000.0);
        camera.setLookAt(south + up * (distance / 2), centre, up);
    }

    bool frame()
    {
        gl.bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        stage.onUpdate(camera, options);
        stage.onRender(camera, 0);
        glFinish();
        return stage.needsRedraw();
    }

    // A mesh texture read back from GL, and where it sits in the baseline's
    // packed texture.
    struct Image {
        GLuint name = 0;
        int width = 0, height = 0, x = 0, y = 0;
        std::vector<unsigned char> rgba;
    };
    std::vector<Image> images;
    std::vector<int> owner; // per baseline vertex: its image, or -1
    GLint minFilter = GL_LINEAR, magFilter = GL_LINEAR;
    GLfloat anisotropy = 1.0f;

    int readTexture(GLuint name)
    {
        for (std::size_t i = 0; i < images.size(); ++i)
            if (images[i].name == name)
                return int(i);
        Image image;
        image.name = name;
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &image.width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &image.height);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
        image.rgba.resize(std::size_t(image.width) * std::size_t(image.height) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
        images.push_back(std::move(image));
        return int(images.size()) - 1;
    }

    // Packs the images on shelves of a 1024 wide texture.
    GLuint packImages(int& side)
    {
        side = 1024;
        int x = 0, y = 0, shelf = 0;
        for (Image& image : images) {
            if (x + image.width > side) {
                x = 0;
                y += shelf;
                shelf = 0;
            }
            image.x = x;
            image.y = y;
            x += image.width;
            shelf = std::max(shelf, image.height);
        }
        int height = 1;
        while (height < y + shelf)
            height *= 2;
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        for (const Image& image : images)
            glTexSubImage2D(GL_TEXTURE_2D, 0, image.x, image.y, image.width, image.height, GL_RGBA,
                GL_UNSIGNED_BYTE, image.rgba.data());
        if (minFilter != GL_LINEAR && minFilter != GL_NEAREST)
            glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        packedHeight = height;
        return name;
    }
    int packedHeight = 1;

    void collect(QuadtreeNode* node, std::vector<float>& out, std::vector<float>& st, bool& haveOrigin,
        Vector3f& origin)
    {
        if (!node || !(node->isInner || node->isLeaf))
            return;
        if (!node->isLeaf) {
            for (QuadtreeNode* child : node->children)
                collect(child, out, st, haveOrigin, origin);
            return;
        }
        auto* meshNode = static_cast<LODMeshNode*>(node);
        LODMesh* cell = meshNode->mesh();
        Transform* transform = cell ? meshNode->updateTransform() : nullptr;
        if (!cell || !transform)
            return;
        ++leaves;
        if (!haveOrigin) {
            origin = transform->hasOrigin() ? transform->origin() : Vector3f(0, 0, 0);
            haveOrigin = true;
        }
        for (std::uint32_t m = 0; m < cell->meshCount(); ++m) {
            const Mesh<4>& mesh = *cell->mesh(m);
            const int image = cell->texture(m) ? readTexture(cell->texture(m)->bind()) : -1;
            ++meshes;
            for (std::uint32_t i = 0; i < mesh.positionCount(); ++i) {
                const Vector3f world = transform->transformPoint(mesh.positions()[i]);
                out.push_back(world.x);
                out.push_back(world.y);
                out.push_back(world.z);
                const Vector2f uv = i < mesh.texCoordCount() ? mesh.texCoords()[i] : Vector2f(0, 0);
                st.push_back(uv.x);
                st.push_back(uv.y);
                owner.push_back(image);
            }
        }
    }

    void buildBaseline()
    {
        std::vector<float> positions, st;
        bool haveOrigin = false;
        Vector3f origin;
        collect(stage.root(), positions, st, haveOrigin, origin);
        vertices = GLsizei(positions.size() / 3);
        if (vertices == 0)
            fail("the stage drew no triangles");
        int width = 0;
        texture = packImages(width);
        for (std::size_t v = 0; v < owner.size(); ++v) {
            if (owner[v] < 0)
                continue;
            const Image& image = images[std::size_t(owner[v])];
            st[2 * v] = (float(image.x) + st[2 * v] * float(image.width)) / float(width);
            st[2 * v + 1] = (float(image.y) + st[2 * v + 1] * float(image.height)) / float(packedHeight);
        }
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(positions.size() * sizeof(float)), positions.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &texCoordBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, texCoordBuffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(st.size() * sizeof(float)), st.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // The cell transforms place the meshes relative to the render
        // origin: the camera moves by minus it, as the stage's does.
        shifted = camera;
        shifted.setPosition(camera.getPosition() - Vector3d(origin.x, origin.y, origin.z));
    }

    void bareDraw()
    {
        gl.bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        shifted.apply();
        // The houses are closed: their back faces are culled, as the stage does.
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        benchsupport::drawTexturedTriangles(texture, buffer, texCoordBuffer, vertices);
        glDisable(GL_CULL_FACE);
    }

    [[noreturn]] static void fail(const std::string& what)
    {
        std::fprintf(stderr, "LODMeshStageBench: %s\n", what.c_str());
        std::exit(1);
    }
};

// Fragments per pixel of the view that one more call of draw shades.
template <typename Draw> double fragmentsPerPixel(Draw draw)
{
    return benchsupport::fragmentsPerPixel(draw, double(kWidth * kHeight));
}

VillageScene& scene()
{
    static VillageScene s;
    return s;
}

void BM_VillageFrame_Baseline(benchmark::State& state)
{
    VillageScene& s = scene();
    for (auto _ : state)
        s.bareDraw();
    state.counters["triangles"] = double(s.vertices / 3);
    state.counters["frag/pixel"] = fragmentsPerPixel([&] { s.bareDraw(); });
}

void BM_VillageFrame_LODMeshStage(benchmark::State& state)
{
    VillageScene& s = scene();
    for (auto _ : state)
        if (s.frame())
            state.SkipWithError("the cut changed while timed");
    state.counters["triangles"] = double(s.vertices / 3);
    state.counters["leaves"] = double(s.leaves);
    state.counters["meshes"] = double(s.meshes);
    const auto& atlas = s.stage.drawingVisitor().atlas();
    state.counters["pages"] = atlas ? double(atlas->pageCount()) : 0.0;
    state.counters["atlased"] = atlas ? double(atlas->slotsInUse()) : 0.0;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["frag/pixel"] = fragmentsPerPixel([&] { s.frame(); });
}

// The same stage frame with the texture pages switched off: every mesh
// drawn with its own texture bind and draw call, for comparison.
void BM_VillageFrame_LODMeshStageOwnTextures(benchmark::State& state)
{
    VillageScene& s = scene();
    s.stage.drawingVisitor().batching = false;
    for (auto _ : state)
        if (s.frame())
            state.SkipWithError("the cut changed while timed");
    state.counters["triangles"] = double(s.vertices / 3);
    state.counters["meshes"] = double(s.meshes);
    state.counters["frag/pixel"] = fragmentsPerPixel([&] { s.frame(); });
    s.stage.drawingVisitor().batching = true;
}

BENCHMARK(BM_VillageFrame_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VillageFrame_LODMeshStage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VillageFrame_LODMeshStageOwnTextures)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    testsupport::qtApplication();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::RatioReporter reporter(bench::RatioReporter::Clock::Real,
        bench::RatioReporter::fixedBaseline("BM_VillageFrame_Baseline/real_time"));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
