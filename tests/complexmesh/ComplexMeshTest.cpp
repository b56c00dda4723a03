// The complex mesh: conversion from a simple mesh, resources released from
// the shaders when they leave the mesh, the order in which materials draw,
// placement through the root's transformation, and the maker's church read
// from its file and drawn.
#include "complexmesh/ComplexMesh.h"
#include "complexmesh/ComplexMeshPlacement.h"
#include "complexmesh/ComplexMeshPlugins.h"
#include "complexmesh/MaterialGroup.h"
#include "complexmesh/Shader.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/mesh/ArrayBuffer.h"
#include "engine/mesh/ComplexMeshDrawable.h"
#include "engine/mesh/SimpleMesh.h"
#include "terrain-support/ImageBuffer.h"
#include "tests/GLTestSupport.h"
#include "tests/TestOutput.h"
#include "tools/makemesh/lib/DemoModels.h"
#include "tools/makemesh/lib/MeshModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace complexmeshtest {

namespace {

// Two textures (2 x 1 and 1 x 1 pixels) and three parts whose texture
// indices are 0, 2 and 1; the third part is transparent.
std::unique_ptr<SimpleMesh> texturedSimpleMesh()
{
    // Each vertex is x, y, z, u, v. The fourth reaches z = 2 so that the box set below has a depth
    // of its own to compare.
    auto simple = std::make_unique<SimpleMesh>();
    simple->vertices = { { 0, 0, 0, 0, 0 }, { 1, 0, 0, 1, 0 }, { 0, 1, 0, 0, 1 }, { 1, 1, 2, 1, 1 } };
    // Byte i of an image holds ten times its width plus i. The 2 x 1 image holds 20 to 25 and the
    // 1 x 1 image 10 to 12, so one byte tells which texture a copy came from.
    for (std::uint32_t width : { 2u, 1u }) {
        auto* image = new ImageBuffer(width, 1, PIXEL_I888);
        for (std::size_t i = 0; i < image->byteCount(); ++i)
            image->data()[i] = std::uint8_t(10 * width + i);
        // The texture map takes over the raw image pointer through the ownership flags, and the
        // mesh's list takes over the texture map. Nothing here deletes either.
        simple->textures.emplace_back(new TextureMapImage(image, TextureMap::OwnsData | TextureMap::OwnsTexture));
    }
    // Texture indices count from one and 0 means no texture. Index 2 is therefore the second
    // texture and index 1 the first, crossed on purpose so that a mix-up with the part's number
    // shows.
    const std::uint32_t textureIndices[3] = { 0, 2, 1 };
    for (int h = 0; h < 3; ++h) {
        SimpleMesh::Part part;
        part.textureIndex = textureIndices[h];
        // The reds are 0.1, 0.2 and 0.3, with green and blue left at their defaults. The
        // conversion keeps the colour of the untextured part and draws the textured ones in white.
        part.colour[0] = 0.1f * float(h + 1);
        part.triangleCount = 1;
        // The third corner is vertex 2, 3 and 2 for the three parts, so each index stays below the
        // four vertices.
        part.indices = { 0, 1, std::uint32_t(2 + h % 2) };
        part.transparent = h == 2;
        simple->parts.push_back(part);
    }
    simple->setBoundingBox(Vector3f(0, 0, 0), Vector3f(1, 1, 2));
    return simple;
}

// Names come out in the container's own order, so comparing the list checks the order of creation
// as well as the names.
std::vector<std::string> resourceNames(const mesh::ComplexMesh& m)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < m.resources().count(); ++i)
        names.push_back(m.resources().name(i));
    return names;
}

// Shaders that only say when they are bound, drawn and unbound, with the
// model-view matrix at the draw.
struct Recorder {
    // One entry per bind, draw or unbind, in the order they happen across all the shaders sharing
    // this recorder.
    std::vector<std::string> calls;
    // One matrix per draw call, so matrices[i] belongs to the i-th draw since the list was last
    // cleared.
    std::vector<std::vector<float>> matrices;
};

// The type and the transparency come from the constructor, so a test can choose freely what the
// mesh sorts by. The recorder is borrowed and has to outlive the shader.
class RecordingShader : public mesh::Shader {
public:
    RecordingShader(const char* type, bool transparent, Recorder* recorder)
        : mesh::Shader("RecordingShader", FourCC(type))
        , m_transparent(transparent)
        , m_recorder(recorder)
    {
        declareSlot("PrimitiveType", FourCC("PTYP"));
    }
    bool isTransparent() const override { return m_transparent; }
    void bind() override { record("bind"); }
    void unbind() override { record("unbind"); }
    void draw() override
    {
        record("draw");
        std::vector<float> m(16);
        // Read at the moment of the draw, because the root's transformation is on the model-view
        // stack just while the mesh renders.
        glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
        m_recorder->matrices.push_back(m);
    }

private:
    void record(const char* what)
    {
        // A transparent shader is marked with a star, as in "draw STEX*", which keeps it apart
        // from an opaque one of the same type.
        m_recorder->calls.push_back(std::string(what) + " " + mesh::fourCCText(type()) + (m_transparent ? "*" : ""));
    }
    bool m_transparent;
    Recorder* m_recorder;
};

// Adds a group to the root and gives it a recording shader. The star in the name keeps the
// transparent and the opaque group of one type from sharing a name.
void addGroup(mesh::ComplexMesh& m, const char* type, bool transparent, Recorder* recorder)
{
    auto* group = new mesh::MaterialGroup(&m.root(), std::string(type) + (transparent ? "*" : ""));
    group->setShader(new RecordingShader(type, transparent, recorder), false, true);
}

// Pixels of the picture near a colour, and their mean row.
int pixelsNear(const QImage& picture, QColor colour, double* meanRow = nullptr)
{
    // The tolerance applies to each channel by itself. Red 237 accepts 225 to 249, while the grey
    // background of about 128 stays well outside the roof's 89.
    const int tolerance = 12;
    int n = 0;
    double rows = 0;
    // Row 0 is the top of a QImage, so a smaller mean row means higher up in the picture.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c(picture.pixel(x, y));
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance
                && std::abs(c.blue() - colour.blue()) <= tolerance) {
                ++n;
                rows += y;
            }
        }
    // With no pixel found the mean row is -1, which would read as above everything. Callers
    // comparing rows need to check the count too.
    if (meanRow)
        *meanRow = n ? rows / n : -1;
    return n;
}

// Draws the mesh seen from the south-west and above, 60 m away, on grey.
QImage picture(testsupport::GLTestContext& gl, mesh::ComplexMeshDrawable& drawable)
{
    gl.bind();
    glViewport(0, 0, gl.width(), gl.height());
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Without the depth test, walls on the far side could be painted over nearer ones, depending
    // on the order of the groups.
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The half width is 0.5 at distance 1, so about 62 m away the view is 62 m wide, or 160 pixels
    // at roughly 2.6 per metre. Scaling the height by the aspect keeps the pixels square.
    glFrustum(-0.5, 0.5, -0.5 * gl.height() / gl.width(), 0.5 * gl.height() / gl.width(), 1, 500);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // z up: look from (-40, -45, 25) at (0, 0, 10).
    gluLookAt(-40, -45, 25, 0, 0, 10, 0, 0, 1);
    drawable.draw();
    return gl.grab();
}

} // namespace

// Converts the three-part mesh and follows each part through to its group, its shader's slots and
// the render lists. Part h becomes MatGroup#h with its own index resource, while the vertex arrays
// are shared.
TEST(ComplexMeshConversion, ResourcesGroupsAndShadersOfASimpleMesh)
{
    std::unique_ptr<SimpleMesh> simple = texturedSimpleMesh();
    mesh::ComplexMesh m(*simple, "converted");
    simple.reset(); // the textures were copied

    EXPECT_EQ(resourceNames(m),
        std::vector<std::string>({ "MeshVertices", "MeshTextureCoordinates", "Texture#0", "Texture#1",
            "FaceIndicesMatGroup#0", "FaceIndicesMatGroup#1", "FaceIndicesMatGroup#2" }));
    EXPECT_EQ(m.root().name(), "root");
    EXPECT_EQ(m.root().boundingBoxMax, Vector3f(1, 1, 2));
    mesh::Resource* vertices = m.resources().find("MeshVertices");
    ArrayBuffer* positions = vertices->instanceAs<ArrayBuffer>();
    // An assertion that stops the test, since the next check reads element 3.
    ASSERT_EQ(positions->elementCount(), 4u);
    EXPECT_EQ(static_cast<const Vector3f*>(positions->data())[3], Vector3f(1, 1, 2));
    ArrayBuffer* coordinates = m.resources().find("MeshTextureCoordinates")->instanceAs<ArrayBuffer>();
    EXPECT_EQ(coordinates->kind(), ArrayBuffer::TexCoordKind);
    EXPECT_EQ(static_cast<const Vector2f*>(coordinates->data())[1], Vector2f(1, 0));

    // The source held plain image textures. The cast checks that the conversion made mip-mapped
    // ones of them.
    auto* texture0 = dynamic_cast<MipMapTextureMapImage*>(m.resources().find("Texture#0")->instanceAs<TextureMap>());
    ASSERT_NE(texture0, nullptr);
    EXPECT_EQ(texture0->image()->width(), 2u);
    // Byte 5 of the image two pixels wide is 10 * 2 + 5 = 25. It is read after the simple mesh is
    // gone, so the pixels must be the copy's own.
    EXPECT_EQ(texture0->image()->data()[5], 25);
    EXPECT_TRUE(texture0->repeatS() && texture0->repeatT());

    const mesh::MeshNode::MaterialGroupList& groups = m.root().materialGroups();
    ASSERT_EQ(groups.count(), 3u);
    struct Expected {
        const char* name;
        const char* type;
        const char* texture; // "" for none
        std::int32_t alphaMode, alphaTest;
    };
    // Part 1 with index 2 gets Texture#1, part 2 with index 1 gets Texture#0, and part 0 with
    // index 0 gets the single-colour shader. The transparent part alone has non-zero alpha slots.
    const Expected expected[] = { { "MatGroup#0", "SCOL", "", 0, 0 }, { "MatGroup#1", "STEX", "Texture#1", 0, 0 },
        { "MatGroup#2", "STEX", "Texture#0", 1, 3 } };
    for (std::size_t h = 0; h < 3; ++h) {
        const Expected& e = expected[h];
        mesh::MaterialGroup* group = groups.item(h);
        EXPECT_EQ(group->name(), e.name);
        EXPECT_EQ(group->node(), &m.root());
        mesh::Shader* shader = group->shader();
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(shader->type(), FourCC(e.type)) << e.name;
        EXPECT_TRUE(shader->isComplete()) << e.name;
        EXPECT_EQ(shader->slot("PTYP")->getPrimitiveType(), 5u);
        // One triangle per part makes three indices.
        EXPECT_EQ(shader->slot("IDXC")->getInt(), 3);
        EXPECT_EQ(shader->slot("IDXA")->getResource(),
            m.resources().find("FaceIndicesMatGroup#" + std::to_string(h)));
        EXPECT_EQ(shader->slot("VTXA")->getResource(), vertices);
        EXPECT_EQ(shader->slot("ABMD")->getInt(), e.alphaMode);
        EXPECT_EQ(shader->slot("ATOP")->getInt(), e.alphaTest);
        EXPECT_FLOAT_EQ(shader->slot("ATRF")->getFloat(), 0.25f);
        // A textured part is drawn in white, so its own red of 0.2 or 0.3 is not passed on. The
        // untextured part keeps its 0.1.
        if (*e.texture) {
            EXPECT_EQ(shader->slot("TXM1")->getResource(), m.resources().find(e.texture)) << e.name;
            EXPECT_EQ(shader->slot("PCOL")->getVector4(), Vector4f(1, 1, 1, 1));
        } else {
            EXPECT_EQ(shader->slot("PCOL")->getVector4(), Vector4f(0.1f, 1, 1, 1));
        }
    }

    // The lists are read directly below without rendering a frame, so they have to be built by
    // hand first.
    m.rebuildRenderLists();
    ASSERT_EQ(m.opaqueList().size(), 2u);
    ASSERT_EQ(m.transparentList().size(), 1u);
    EXPECT_EQ(m.transparentList()[0].shader, groups.item(2)->shader());
    EXPECT_EQ(m.transparentList()[0].node, &m.root());
}

// Removes one shared resource and then the whole content, checking that slots are emptied when
// their resource goes and that unrelated slots keep theirs.
TEST(ComplexMeshConversion, RemovingTheVerticesEmptiesEveryVerticesSlot)
{
    std::unique_ptr<SimpleMesh> simple = texturedSimpleMesh();
    mesh::ComplexMesh m(*simple, "");
    mesh::Resource* coordinates = m.resources().find("MeshTextureCoordinates");
    m.resources().remove(m.resources().find("MeshVertices"), false);
    for (std::size_t h = 0; h < m.root().materialGroups().count(); ++h) {
        mesh::Shader* shader = m.root().materialGroups().item(h)->shader();
        EXPECT_TRUE(shader->slot("VTXA")->empty()) << h;
        EXPECT_FALSE(shader->isComplete()) << h;
        // A shader without texture coordinates has no such slot, so the lookup may give null and
        // the check is skipped.
        if (mesh::Shader::Slot* s = shader->slot("TX1A")) {
            EXPECT_EQ(s->getResource(), coordinates);
        }
    }
    // Taking another resource out must not change the identifiers of those that remain.
    EXPECT_EQ(m.resources().findById(coordinates->id()), coordinates);

    // Clearing the mesh empties every resource slot; the groups stay.
    m.clear();
    EXPECT_EQ(m.resources().count(), 0u);
    ASSERT_EQ(m.root().materialGroups().count(), 3u);
    EXPECT_TRUE(m.root().materialGroups().item(1)->shader()->slot("TXM1")->empty());
}

TEST(ComplexMeshDrawing, OpaqueMaterialsByTypeThenTransparentOnesAndTheRootPlacementOfTheNextFrame)
{
    testsupport::GLTestContext gl(16, 16);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    // Declared before the mesh, so that it is destroyed after the shaders which point to it.
    Recorder recorder;
    mesh::ComplexMesh m("ordered");
    // The groups are added out of drawing order, a transparent one first, so the expected order
    // can come just from the mesh's sorting.
    addGroup(m, "STEX", true, &recorder);
    addGroup(m, "STEX", false, &recorder);
    addGroup(m, "SCOL", false, &recorder);
    addGroup(m, "LMTX", false, &recorder);
    addGroup(m, "LMCL", true, &recorder);
    addGroup(m, "LMCL", false, &recorder);
    // A group without a shader has to be passed over. The six others give 18 calls and six
    // matrices.
    new mesh::MaterialGroup(&m.root(), "no shader");

    gl.bind();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    m.render();
    std::vector<std::string> expected;
    // Within the opaque and the transparent run the types go by their letters read from the last
    // to the first: LMCL before SCOL, then STEX before LMTX.
    for (const char* type : { "LMCL", "SCOL", "STEX", "LMTX", "LMCL*", "STEX*" })
        for (const char* call : { "bind ", "draw ", "unbind " })
            expected.push_back(call + std::string(type));
    EXPECT_EQ(recorder.calls, expected);
    ASSERT_EQ(recorder.matrices.size(), 6u);
    EXPECT_EQ(recorder.matrices[0][0], 1.0f);

    // A scale set between frames applies to every material of the next one.
    mesh::Transformation& t = m.root().transformation();
    t.scale[0] = 2;
    t.scale[1] = 3;
    t.scale[2] = 4;
    t.translation[2] = 5;
    // The fields above are plain values, so the flag has to be raised by hand for the next frame
    // to work out the matrix again.
    t.changed = true;
    recorder.matrices.clear();
    m.render();
    ASSERT_EQ(recorder.matrices.size(), 6u);
    // The matrix is column-major, with the scales on the diagonal at 0, 5 and 10 and the z
    // translation at 14. It stays 5 rather than 4 * 5 = 20, so the translation is applied after
    // the scale.
    for (const std::vector<float>& matrix : recorder.matrices) {
        EXPECT_EQ(matrix[0], 2.0f);
        EXPECT_EQ(matrix[5], 3.0f);
        EXPECT_EQ(matrix[10], 4.0f);
        EXPECT_EQ(matrix[14], 5.0f);
    }
    // The model-view stack is left as it was found.
    std::vector<float> after(16);
    glGetFloatv(GL_MODELVIEW_MATRIX, after.data());
    EXPECT_EQ(after[0], 1.0f);
    EXPECT_EQ(after[14], 0.0f);
}

TEST(ComplexMeshDrawing, RotationTurnsXOntoMinusZ)
{
    mesh::Transformation t;
    // A quarter turn about the first angle. The first three elements are the image of the x axis,
    // and the tolerance covers a float's half pi not being exact.
    t.setRotation(float(M_PI / 2), 0, 0);
    EXPECT_NEAR(t.rotation[0], 0, 1e-6);
    EXPECT_NEAR(t.rotation[1], 0, 1e-6);
    EXPECT_NEAR(t.rotation[2], -1, 1e-6);
    // Scaled, then rotated, then translated.
    t.scale[0] = 2;
    t.translation[0] = 10;
    // The x axis of length 2 turns to z = -2. The translation stays 10 at element 12, since it
    // comes last and is neither scaled nor rotated.
    t.update();
    EXPECT_FALSE(t.changed);
    EXPECT_NEAR(t.local[2], -2, 1e-6);
    EXPECT_EQ(t.local[12], 10.0f);
    EXPECT_EQ(t.local[15], 1.0f);
}

TEST(ComplexMeshDrawing, TheMakersChurchLoadsFromItsFileAndDraws)
{
    // The readers have to be registered before anything is loaded. Other tests in the program call
    // this too, so it must bear being repeated.
    mesh::registerComplexMeshPlugins();
    const std::string dir = testoutput::path("complexmesh-church").string();
    std::filesystem::create_directories(dir);
    std::string error;
    ASSERT_TRUE(meshmaker::writeMesh(dir + "/church.mesh", meshmaker::church(), error)) << error;

    // Not read by any reader: nothing.
    EXPECT_EQ(mesh::loadComplexMesh(dir + "/church.unknown"), nullptr);
    // Here the extension is a known one and the file itself is absent, which also gives null
    // rather than an exception.
    EXPECT_EQ(mesh::loadComplexMeshDrawable(dir + "/missing.mesh"), nullptr);

    std::unique_ptr<mesh::ComplexMeshDrawable> drawable(mesh::loadComplexMeshDrawable(dir + "/church.mesh"));
    ASSERT_NE(drawable, nullptr);
    // The cast reaches the mesh behind the drawable. The pointer is borrowed, and the drawable
    // keeps the ownership.
    auto* placed = dynamic_cast<mesh::ComplexMeshPlacement*>(drawable.get());
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->mesh().root().materialGroups().count(), 4u);

    testsupport::GLTestContext gl(160, 160);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    const QColor wall(237, 232, 219), roof(89, 89, 97), spire(51, 82, 66);
    const QImage upright = picture(gl, *drawable);
    testsupport::savePicture(upright, "ComplexMesh_church");
    double wallRow = 0, spireRow = 0;
    // The counts are out of 160 * 160 = 25600 pixels. They also rule out the mean row of -1 that
    // stands for no pixel found.
    EXPECT_GT(pixelsNear(upright, wall, &wallRow), 1000);
    EXPECT_GT(pixelsNear(upright, roof), 200);
    EXPECT_GT(pixelsNear(upright, spire, &spireRow), 100);
    // The spire stands above the walls: the church is upright.
    EXPECT_LT(spireRow, wallRow - 10);

    // The stage's placement: half the height leaves the spire below the
    // middle of the picture.
    drawable->scale[2] = 0.5f;
    // Between the two pictures nothing changes but the scale and this flag, so any difference
    // comes from the placement.
    drawable->placementSet = true;
    const QImage squat = picture(gl, *drawable);
    testsupport::savePicture(squat, "ComplexMesh_church_half_height");
    EXPECT_LT(pixelsNear(squat, wall), pixelsNear(upright, wall));
    // The walls shrink but must still be there. The lower bound keeps an empty picture from
    // passing the comparison above.
    EXPECT_GT(pixelsNear(squat, wall), 300);
}

} // namespace complexmeshtest
