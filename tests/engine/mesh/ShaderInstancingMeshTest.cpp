// The instancing mesh: batch sizes and the program's size, then drawing
// under Xvfb with llvmpipe: every copy at its own place, batches of a part,
// the per-part state (untextured, alpha-tested blending) and its restoring,
// the fallback when the driver will not take the program, and the meshes
// that cannot be instanced.
#include "engine/mesh/ShaderInstancingMesh.h"
#include "engine/gl/GLExtensionQuery.h"
#include "engine/mesh/InstanceableMesh.h"
#include "engine/mesh/InstanceableMeshImpl.h"
#include "engine/mesh/InstanceableMeshPool.h"
#include "engine/mesh/Mesh.h"
#include "engine/mesh/SimpleMesh.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/PixelStorage.h"
#include "engine/gl/TextureMapImage.h"
#include "tests/GLTestSupport.h"
#include "tests/engine/CapturedLog.h"

#include <gtest/gtest.h>

#include <QColor>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

TEST(ShaderInstancingBatch, CopiesPerBatchAsTable)
{
    const struct {
        unsigned transforms;
        std::uint64_t vertices, triangles;
        unsigned copies;
    } cases[] = {
        { 83, 1000, 300, 65 }, // 65536 / 1000
        { 83, 100, 2000, 32 }, // 65535 / 2000
        { 256, 1000, 300, 65 }, // llvmpipe's N changes nothing here
        { 83, 4, 2, 83 }, // the program's size bounds a small mesh
        { 256, 4, 2, 256 }, { 83, 65536, 1, 1 }, // the most 16-bit indices address
        { 83, 65537, 1, 0 }, // refused
        { 83, 3, 65535, 1 }, { 83, 3, 65536, 0 }, // refused
        { 83, 0, 5, 0 }, // nothing to draw
        { 83, 5, 0, 0 }, { 0, 5, 5, 0 }, // no program
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShaderInstancingMesh::batchSize(c.transforms, c.vertices, c.triangles), c.copies)
            << c.transforms << " " << c.vertices << " " << c.triangles;
}

TEST(ShaderInstancingBatch, PlacementsPerProgramFromLocalParameters)
{
    const struct {
        int localParameters;
        unsigned transforms;
    } cases[] = { { 256, 83 }, { 96, 30 }, { 773, 256 }, { 2048, 256 }, { 4096, 256 }, { 8, 1 }, { 7, 0 }, { 0, 0 },
        { -1, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ(ShaderInstancingMesh::transformsFor(c.localParameters), c.transforms) << c.localParameters;
}

TEST(ShaderInstancingBatch, ProgramTextHoldsThreeRowsPerPlacement)
{
    const std::string text = ShaderInstancingMesh::programText(83);
    EXPECT_EQ(text.rfind("!!ARBvp1.0\n", 0), 0u);
    EXPECT_NE(text.find("transforms[249] = { program.local[0..248] }"), std::string::npos) << text;
    EXPECT_EQ(text.find("$<"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "END\n");
    EXPECT_NE(ShaderInstancingMesh::programText(256).find("program.local[0..767]"), std::string::npos);
}

// ---- drawing ----

// A square of side 2 r around the origin in the z = 0 plane, seen from +z
// (counter-clockwise there), in one part of the colour.
std::unique_ptr<SimpleMesh> squareMesh(float r, const float colour[3])
{
    auto mesh = std::make_unique<SimpleMesh>();
    mesh->vertices = { { -r, -r, 0, 0, 0 }, { r, -r, 0, 1, 0 }, { r, r, 0, 1, 1 }, { -r, r, 0, 0, 1 } };
    SimpleMesh::Part part;
    std::memcpy(part.colour, colour, 3 * sizeof(float));
    part.triangleCount = 2;
    part.indices = { 0, 1, 2, 0, 2, 3 };
    mesh->parts.push_back(part);
    mesh->recomputeBoundingBox();
    return mesh;
}

const float orange[3] = { 1.0f, 0.5f, 0.0f };

// Placements on a grid of cells of one unit: placement k sits in the cell
// (k mod columns, k / columns).
struct GridPlacements {
    GridPlacements(unsigned count, unsigned columns)
    {
        matrices.resize(count);
        for (unsigned k = 0; k < count; ++k) {
            matrices[k] = Matrix4f::translation(Vector3f(float(k % columns) + 0.5f, float(k / columns) + 0.5f, 0));
            pointers.push_back(&matrices[k]);
        }
    }
    std::vector<Matrix4f> matrices;
    std::vector<const Matrix4f*> pointers;
};

// The next program build loads the given text while this lives.
struct ProgramTextReplaced {
    explicit ProgramTextReplaced(const std::string& text)
        : previous(ShaderInstancingMesh::replaceProgramText(text))
    {
    }
    ~ProgramTextReplaced() { ShaderInstancingMesh::replaceProgramText(previous); }
    std::string previous;
};

class InstancingPicture : public testing::Test {
protected:
    static constexpr int size = 256;

    void SetUp() override { ASSERT_TRUE(gl.valid()) << gl.error().toStdString(); }

    // A view of cells x cells units over the whole picture, cleared grey.
    void begin(int cells)
    {
        gl.bind();
        glViewport(0, 0, size, size);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, cells, 0, cells, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0.4f, 0.4f, 0.4f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // The picture's colour at the point (x, y) of the view's units.
    static QColor at(const QImage& picture, int cells, float x, float y)
    {
        const float pixels = float(size) / float(cells);
        return QColor(picture.pixel(int(x * pixels), size - 1 - int(y * pixels)));
    }

    static bool isColour(const QColor& c, int r, int g, int b)
    {
        return std::abs(c.red() - r) <= 2 && std::abs(c.green() - g) <= 2 && std::abs(c.blue() - b) <= 2;
    }

    // Every cell k < drawn holds an orange square at its centre and grey at
    // its corner; the cells after it are grey. Answers the failures.
    static int checkGrid(const QImage& picture, int cells, unsigned drawn)
    {
        int failures = 0;
        for (unsigned k = 0; k < unsigned(cells * cells); ++k) {
            const float x = float(k % unsigned(cells)), y = float(k / unsigned(cells));
            const QColor centre = at(picture, cells, x + 0.5f, y + 0.5f);
            const QColor corner = at(picture, cells, x + 0.05f, y + 0.05f);
            const bool ok = (k < drawn ? isColour(centre, 255, 128, 0) : isColour(centre, 102, 102, 102))
                && isColour(corner, 102, 102, 102);
            if (!ok && ++failures <= 5)
                ADD_FAILURE() << "copy " << k << ": centre " << centre.name().toStdString() << ", corner "
                              << corner.name().toStdString();
        }
        return failures;
    }

    testsupport::GLTestContext gl { size, size };
};

TEST_F(InstancingPicture, LlvmpipeHoldsTwoHundredFiftySixPlacementsPerProgram)
{
    gl.bind();
    GLint localParameters = 0;
    glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB, &localParameters);
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    {
        auto source = squareMesh(0.3f, orange);
        ShaderInstancingMesh mesh(source.get());
        EXPECT_EQ(ShaderInstancingMesh::liveCount(), 1u);
        EXPECT_NE(ShaderInstancingMesh::program(), 0u);
        EXPECT_EQ(ShaderInstancingMesh::transformsPerProgram(), ShaderInstancingMesh::transformsFor(localParameters));
        if (renderer.find("llvmpipe") != std::string::npos) {
            EXPECT_EQ(ShaderInstancingMesh::transformsPerProgram(), 256u) << localParameters;
        }
        EXPECT_EQ(mesh.copies(), ShaderInstancingMesh::transformsPerProgram());
        // Copy k: the four vertices again, tagged k; its indices moved by 4k.
        const IndexedMesh& geometry = *mesh.geometry();
        ASSERT_EQ(geometry.positionCount(), 4 * mesh.copies());
        EXPECT_EQ(geometry.colours()[4 * 200 + 3].c[0], 200);
        EXPECT_EQ(geometry.positions()[4 * 200 + 2], Vector3f(0.3f, 0.3f, 0));
        ASSERT_EQ(mesh.partRanges().size(), 1u);
        EXPECT_EQ(mesh.partRanges()[0].first, 0u);
        EXPECT_EQ(mesh.partRanges()[0].count, 6u);
        EXPECT_EQ(geometry.indices()[6 * 200 + 5], 4 * 200 + 3);
    }
    EXPECT_EQ(ShaderInstancingMesh::liveCount(), 0u);
    EXPECT_EQ(ShaderInstancingMesh::program(), 0u);
    EXPECT_EQ(ShaderInstancingMesh::transformsPerProgram(), 0u);
}

TEST_F(InstancingPicture, EveryCopyOfAFullBatchStandsInItsOwnCell)
{
    InstanceableMeshPool pool;
    ASSERT_TRUE(pool.add("square", squareMesh(0.3f, orange).release()));
    InstanceableMesh* square = pool.getInstanceable("square");
    ASSERT_TRUE(square);
    const GridPlacements grid(256, 16);
    begin(16);
    enginetest::CapturedLog log(1);
    square->draw(0, grid.pointers.data(), 256);
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "ShaderInstancing_grid256");
    EXPECT_EQ(log.take(), "");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const ShaderInstancingMesh* mesh = static_cast<InstanceableMeshImpl*>(square)->instancingMesh();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->copies(), 256u);
    EXPECT_EQ(mesh->lastDrawCalls(), 1u);
    EXPECT_EQ(checkGrid(picture, 16, 256), 0);
}

TEST_F(InstancingPicture, TwoHundredPlacementsAtSixtyFivePerBatchMakeFourDraws)
{
    // 1000 vertices and 300 triangles: 65 copies per batch (65536 / 1000).
    auto source = squareMesh(0.3f, orange);
    const std::vector<SimpleMesh::Vertex> corners = source->vertices;
    while (source->vertices.size() < 1000)
        source->vertices.push_back(corners[source->vertices.size() % 4]);
    SimpleMesh::Part& part = source->parts[0];
    while (part.indices.size() < 900)
        part.indices.insert(part.indices.end(), { 0, 1, 2, 0, 2, 3 });
    part.triangleCount = 300;
    ShaderInstancingMesh mesh(source.get());
    ASSERT_EQ(mesh.copies(), 65u);
    const GridPlacements grid(200, 15);
    begin(15);
    mesh.draw(0, grid.pointers.data(), 200);
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "ShaderInstancing_batches200");
    EXPECT_EQ(mesh.lastDrawCalls(), 4u); // 65, 65, 65, 5
    EXPECT_EQ(checkGrid(picture, 15, 200), 0);
    // A part index beyond the parts draws nothing.
    mesh.draw(1, grid.pointers.data(), 200);
    EXPECT_EQ(mesh.lastDrawCalls(), 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(InstancingPicture, RejectedProgramDrawsEveryCopyOnItsOwnAndSaysWhyOnce)
{
    // A program without its END line. (An unknown word would be refused as
    // well, but Mesa's parser keeps a copy of it that the leak checker
    // reports at exit.)
    const ProgramTextReplaced broken("!!ARBvp1.0\nPARAM\tt[$<N_XFORM>] = { program.local[0..$<N_XFORM_MINUS_1>] };\n"
                                     "DP4\tresult.position.x,\tt[0],\tvertex.position;\n");
    const GridPlacements grid(256, 16);
    enginetest::CapturedLog log(1);
    {
        InstanceableMeshPool pool;
        ASSERT_TRUE(pool.add("a", squareMesh(0.3f, orange).release()));
        ASSERT_TRUE(pool.add("b", squareMesh(0.3f, orange).release()));
        begin(16);
        pool.getInstanceable("a")->draw(0, grid.pointers.data(), 256);
        pool.getInstanceable("b")->draw(0, grid.pointers.data(), 256);
        const QImage picture = gl.grab();
        testsupport::savePicture(picture, "ShaderInstancing_rejected");
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(checkGrid(picture, 16, 256), 0);
        const ShaderInstancingMesh* mesh
            = static_cast<InstanceableMeshImpl*>(pool.getInstanceable("a"))->instancingMesh();
        EXPECT_EQ(mesh->lastDrawCalls(), 256u);
        EXPECT_EQ(mesh->copies(), 1u);
        EXPECT_EQ(ShaderInstancingMesh::program(), 0u);
        GLboolean programOn = GL_TRUE;
        glGetBooleanv(GL_VERTEX_PROGRAM_ARB, &programOn);
        EXPECT_FALSE(programOn);
    }
    const std::string lines = log.take();
    EXPECT_NE(lines.find("rejects the instancing vertex program"), std::string::npos) << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
}

TEST_F(InstancingPicture, DriverWithoutVertexProgramsDrawsEveryCopyOnItsOwn)
{
    // llvmpipe offers the rest of what the mesh uses (buffer objects).
    const GLExtensionOverride noPrograms(
        [](const char* name) { return std::strcmp(name, "GL_ARB_vertex_program") != 0; });
    enginetest::CapturedLog log(1);
    auto source = squareMesh(0.3f, orange);
    ShaderInstancingMesh mesh(source.get());
    const GridPlacements grid(64, 8);
    begin(8);
    mesh.draw(0, grid.pointers.data(), 64);
    const QImage picture = gl.grab();
    EXPECT_EQ(mesh.lastDrawCalls(), 64u);
    EXPECT_EQ(checkGrid(picture, 8, 64), 0);
    EXPECT_NE(log.take().find("offers no ARB vertex programs"), std::string::npos);
}

TEST_F(InstancingPicture, PartsTakeTheirStateAndLeaveTheCallersStateAlone)
{
    // Part 0: blue, untextured. Part 1: white, transparent, textured with
    // four columns (of four texels each, so that the filtering keeps their
    // middles): opaque red, green at half cover (premultiplied), blue at a
    // quarter and nothing.
    const float blue[3] = { 0, 0, 1 };
    auto source = squareMesh(0.5f, blue);
    SimpleMesh::Part textured = source->parts[0];
    const float white[4] = { 1, 1, 1, 1 };
    std::memcpy(textured.colour, white, sizeof(white));
    textured.textureIndex = 1;
    textured.transparent = true;
    source->parts.push_back(textured);
    auto image = std::make_shared<ImageBuffer>(16, 4, PIXEL_I8888);
    const std::uint8_t columns[4][4] = { { 255, 0, 0, 255 }, { 0, 128, 0, 128 }, { 0, 0, 64, 64 }, { 0, 0, 0, 0 } };
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 16; ++x)
            std::memcpy(image->row(y) + 4 * x, columns[x / 4], 4);
    source->textures.emplace_back(new TextureMapImage(image, TextureMap::OwnsTexture));
    ShaderInstancingMesh mesh(source.get());

    // The caller's state: another texture on, a colour, an alpha test and
    // blending of its own, unit 1 active, the projection matrix selected.
    auto yellowImage = std::make_shared<ImageBuffer>(1, 1, PIXEL_I8888);
    std::memcpy(yellowImage->row(0), "\xff\xff\x00\xff", 4);
    TextureMapImage yellow(yellowImage, TextureMap::OwnsTexture);
    begin(4);
    const unsigned yellowName = yellow.bind();
    glEnable(GL_TEXTURE_2D);
    glColor4f(0.2f, 0.3f, 0.4f, 0.5f);
    glAlphaFunc(GL_LESS, 0.7f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glActiveTexture(GL_TEXTURE1);
    glMatrixMode(GL_PROJECTION);

    const Matrix4f left = Matrix4f::translation(Vector3f(1, 2, 0)), right = Matrix4f::translation(Vector3f(3, 2, 0));
    const Matrix4f* placements[] = { &left, &right };
    mesh.draw(0, &placements[0], 1);
    mesh.draw(1, &placements[1], 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    GLint value = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, GL_TEXTURE1);
    glGetIntegerv(GL_MATRIX_MODE, &value);
    EXPECT_EQ(value, GL_PROJECTION);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
    EXPECT_EQ(unsigned(value), yellowName);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_PROGRAM_ARB));
    glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_ALPHA_TEST_FUNC, &value);
    EXPECT_EQ(value, GL_LESS);
    glGetIntegerv(GL_BLEND_SRC, &value);
    EXPECT_EQ(value, GL_SRC_ALPHA);
    glGetIntegerv(GL_BLEND_DST, &value);
    EXPECT_EQ(value, GL_ONE);
    float colour[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.2f);
    EXPECT_FLOAT_EQ(colour[3], 0.5f);

    glDisable(GL_TEXTURE_2D);
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "ShaderInstancing_parts");
    yellow.deleteTexture();
    // Part 0 is plain blue although the caller's yellow texture was on.
    EXPECT_TRUE(isColour(at(picture, 4, 1, 2), 0, 0, 255)) << at(picture, 4, 1, 2).name().toStdString();
    // Part 1: red covers, half-covering green blends over the grey, the
    // quarter and empty columns fail the alpha test.
    const float column = 1.0f / 4;
    const QColor red = at(picture, 4, 2.5f + column * 0.5f, 2), green = at(picture, 4, 2.5f + column * 1.5f, 2),
                 quarter = at(picture, 4, 2.5f + column * 2.5f, 2), empty = at(picture, 4, 2.5f + column * 3.5f, 2);
    EXPECT_TRUE(isColour(red, 255, 0, 0)) << red.name().toStdString();
    EXPECT_TRUE(isColour(green, 51, 128 + 51, 51)) << green.name().toStdString();
    EXPECT_TRUE(isColour(quarter, 102, 102, 102)) << quarter.name().toStdString();
    EXPECT_TRUE(isColour(empty, 102, 102, 102)) << empty.name().toStdString();
    source->textures[0]->deleteTexture();
}

TEST_F(InstancingPicture, MeshesThatCannotBeInstancedDrawNothing)
{
    const GridPlacements grid(16, 4);
    auto empty = std::make_unique<SimpleMesh>();
    auto noTriangles = squareMesh(0.3f, orange);
    noTriangles->parts[0].indices.clear();
    noTriangles->parts[0].triangleCount = 0;
    auto noParts = squareMesh(0.3f, orange);
    noParts->parts.clear();
    auto large = squareMesh(0.3f, orange);
    large->vertices.resize(65537, large->vertices[0]);
    auto strayIndex = squareMesh(0.3f, orange);
    strayIndex->parts[0].indices[4] = 4;
    const struct {
        const char* name;
        SimpleMesh* mesh;
        const char* logged;
    } cases[] = {
        { "empty", empty.get(), "" },
        { "no triangles", noTriangles.get(), "" },
        { "no parts", noParts.get(), "" },
        { "65537 vertices", large.get(), "a mesh of 65537 vertices and 2 triangles is refused for instancing" },
        { "index beyond the vertices", strayIndex.get(), "part 0 names vertex 4 of 4" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enginetest::CapturedLog log(1);
        ShaderInstancingMesh mesh(c.mesh);
        EXPECT_EQ(mesh.copies(), 0u);
        begin(4);
        mesh.draw(0, grid.pointers.data(), 16);
        EXPECT_EQ(mesh.lastDrawCalls(), 0u);
        EXPECT_EQ(checkGrid(gl.grab(), 4, 0), 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::string lines = log.take();
        if (*c.logged)
            EXPECT_NE(lines.find(c.logged), std::string::npos) << lines;
        else
            EXPECT_EQ(lines, "");
    }
    // The largest mesh that fits: one copy per batch.
    auto largest = squareMesh(0.3f, orange);
    largest->vertices.resize(65536, largest->vertices[0]);
    ShaderInstancingMesh mesh(largest.get());
    EXPECT_EQ(mesh.copies(), 1u);
    begin(4);
    mesh.draw(0, grid.pointers.data(), 16);
    EXPECT_EQ(mesh.lastDrawCalls(), 16u);
    EXPECT_EQ(checkGrid(gl.grab(), 4, 16), 0);
}

} // namespace
