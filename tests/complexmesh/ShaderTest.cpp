// Shaders: slot declarations, typed values and allowed resource types, the
// alpha state a material sets, primitive modes, copying slots into a new
// shader, and materials that have nothing to draw.
#include "complexmesh/MaterialGroup.h"
#include "complexmesh/MeshNode.h"
#include "complexmesh/Resource.h"
#include "complexmesh/Shader.h"
#include "engine/mesh/ArrayBuffer.h"
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace shadertest {

namespace {

// Runs the action and hands back the text of the std::runtime_error it throws, so a test can check
// the wording. When nothing is thrown, the returned text contains none of the messages searched
// for, so the checks fail instead of passing unnoticed. Exceptions of other types go through to
// the test framework.
std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// A red single-colour triangle over most of the viewport, with its own
// resources; the caller may take single slots away.
struct Triangle {
    // The slots get plain pointers to these resources. Members are destroyed in reverse order, so
    // the shader declared last goes first and its slots never outlive what they point to.
    std::unique_ptr<mesh::ResourceVertexBuffer> vertices { mesh::makeVertexBufferResource(
        ArrayBuffer::VertexKind, std::vector<Vector3f> { { -0.9f, -0.9f, 0 }, { 0.9f, -0.9f, 0 }, { 0, 0.9f, 0 } },
        true) };
    std::unique_ptr<mesh::ResourceIndexBuffer> indices { mesh::makeIndexBufferResource({ 0, 1, 2 }, true) };
    mesh::ShaderSingleColor shader;

    Triangle()
    {
        // Primitive type 5 is GL_TRIANGLES, and three indices starting at base 0 make exactly one
        // triangle. Alpha mode 0 with alpha test 0 keeps it opaque, so the red reaches the picture
        // unblended.
        shader.slot("PTYP")->setPrimitiveType(5);
        shader.slot("IDXC")->setInt(3);
        shader.slot("IDXB")->setInt(0);
        shader.slot("PCOL")->setVector3(Vector3f(1, 0, 0));
        shader.slot("ABMD")->setInt(0);
        shader.slot("ATOP")->setInt(0);
        shader.slot("VTXA")->setResource(vertices.get());
        shader.slot("IDXA")->setResource(indices.get());
    }
};

// Red pixels after one bind, draw and unbind of the shader on black.
int redPixelsDrawnBy(testsupport::GLTestContext& gl, mesh::Shader& shader)
{
    // The context has to be current before any GL call. Identity matrices let the vertex
    // coordinates from -0.9 to 0.9 act directly as clip coordinates, and with the depth test off
    // nothing can hide the triangle.
    gl.bind();
    glViewport(0, 0, gl.width(), gl.height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    shader.bind();
    shader.draw();
    shader.unbind();
    const QImage picture = gl.grab();
    // Counts pixels whose red part is above 200 of 255. The black background adds nothing, so 0
    // means that nothing was drawn.
    int red = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            red += QColor(picture.pixel(x, y)).red() > 200;
    return red;
}

} // namespace

TEST(ShaderSlots, NamesAndTagsAreUniqueWithinAShader)
{
    mesh::ShaderSingleColor shader;
    // Each attempt repeats just one of the two identifiers: first the name with a new tag, then
    // the tag with a new name. That way each message is known to come from its own check.
    const std::string byName = messageOf([&] { shader.declareSlot("Color", FourCC("XCOL")); });
    // Searching backwards from position 0 can match only at the very start, so this is a "begins
    // with" test.
    EXPECT_EQ(byName.rfind("ERROR in Shader(", 0), 0u) << byName;
    EXPECT_NE(byName.find(" : a slot with the name \"Color\" already exists!"), std::string::npos) << byName;
    const std::string byTag = messageOf([&] { shader.declareSlot("Paint", FourCC("PCOL")); });
    EXPECT_NE(byTag.find(" : a slot with the fourcc \"PCOL\" already exists!"), std::string::npos) << byTag;
    // Still nine slots: neither refused declaration left one behind.
    EXPECT_EQ(shader.slotCount(), 9u);

    // Declaration order as files store it; the two shaders differ in where
    // the indices and vertices come.
    mesh::ShaderSingleTexture textured;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < textured.slotCount(); ++i)
        names.push_back(textured.slotAt(i)->name());
    EXPECT_EQ(names,
        std::vector<std::string>({ "PrimitiveType", "IndexCount", "IndexBase", "Color", "AlphaMode", "AlphaTestOp",
            "AlphaTestRefVal", "Indices", "Vertices", "TextureCoordinates", "Texture" }));
    // The textured shader has "Indices" at position 7, so code that walks two shaders of different
    // types by index would pair the wrong slots.
    EXPECT_EQ(shader.slotAt(7)->name(), "Vertices");
}

TEST(ShaderSlots, ValuesOfTypesASlotDoesNotTakeAreRefused)
{
    mesh::ShaderSingleColor shader;
    mesh::Shader::Slot* color = shader.slot("PCOL");
    color->setVector3(Vector3f(0.5f, 0.25f, 1));
    struct Case {
        const char* what;
        std::function<void()> action;
    };
    mesh::ResourceTexture2D texture;
    // Reading with the wrong type is refused just like writing. The null resource is refused too,
    // because the slot's type is checked even when there is no object to look at.
    const Case refused[] = {
        { "a float into Color", [&] { color->setFloat(1.0f); } },
        { "reading Color as Vector4", [&] { color->getVector4(); } },
        { "an int into PrimitiveType", [&] { shader.slot("PTYP")->setInt(5); } },
        { "a resource into Color", [&] { color->setResource(nullptr); } },
    };
    for (const Case& c : refused) {
        const std::string text = messageOf(c.action);
        EXPECT_NE(text.find(" : Invalid datatype!"), std::string::npos) << c.what << ": " << text;
    }
    // A refused value leaves the slot as it was.
    EXPECT_EQ(color->type(), mesh::Shader::Slot::Vector3);
    EXPECT_EQ(color->getVector3(), Vector3f(0.5f, 0.25f, 1));

    // This slot does take resources, but not textures, so the complaint names the resource type
    // instead of the datatype. The slot stays empty; it does not end up holding a null resource.
    const std::string text = messageOf([&] { shader.slot("VTXA")->setResource(&texture); });
    EXPECT_NE(text.find(" : Invalid resource type \"TEX2\"!"), std::string::npos) << text;
    EXPECT_TRUE(shader.slot("VTXA")->empty());
}

TEST(ShaderSlots, PrimitiveTypesAndTheirGLModes)
{
    // Codes 1 to 10 each have their own mode. Codes outside that range, here 0 and 11, fall back
    // to GL_POINTS.
    const std::pair<std::uint32_t, unsigned> cases[] = { { 1, GL_POINTS }, { 2, GL_LINES }, { 3, GL_LINE_STRIP },
        { 4, GL_LINE_LOOP }, { 5, GL_TRIANGLES }, { 6, GL_TRIANGLE_STRIP }, { 7, GL_TRIANGLE_FAN }, { 8, GL_QUADS },
        { 9, GL_QUAD_STRIP }, { 10, GL_POLYGON }, { 11, GL_POINTS }, { 0, GL_POINTS } };
    for (const auto& c : cases)
        EXPECT_EQ(mesh::primitiveMode(c.first), c.second) << c.first;
}

TEST(ShaderDrawing, AlphaSettingsDecideTransparencyBlendingAndTheTest)
{
    testsupport::GLTestContext gl(32, 32);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    struct Case {
        std::int32_t mode, test;
        bool transparent, blend, alphaTest;
    };
    const Case cases[] = {
        { 0, 0, false, false, false },
        { 0, 3, true, false, true }, // the test alone makes it transparent
        { 1, 0, true, true, false },
        { 2, 0, true, false, false }, // transparent, but mode 2 does not blend
    };
    for (const Case& c : cases) {
        // A new triangle for each case, so no setting is carried over from the one before.
        Triangle t;
        t.shader.slot("ABMD")->setInt(c.mode);
        t.shader.slot("ATOP")->setInt(c.test);
        t.shader.slot("ATRF")->setFloat(0.4f);
        EXPECT_EQ(t.shader.isTransparent(), c.transparent) << c.mode << " " << c.test;
        // The flags are read from GL itself between bind and unbind, which shows the state a draw
        // call would meet.
        gl.bind();
        t.shader.bind();
        EXPECT_EQ(bool(glIsEnabled(GL_BLEND)), c.blend) << c.mode << " " << c.test;
        EXPECT_EQ(bool(glIsEnabled(GL_ALPHA_TEST)), c.alphaTest) << c.mode << " " << c.test;
        // With GL_GREATER and a reference of 0.4, a fragment with alpha 0.5 is kept and one with
        // exactly 0.4 is dropped.
        if (c.alphaTest) {
            GLint func = 0;
            GLfloat ref = 0;
            glGetIntegerv(GL_ALPHA_TEST_FUNC, &func);
            glGetFloatv(GL_ALPHA_TEST_REF, &ref);
            EXPECT_EQ(func, GL_GREATER);
            EXPECT_FLOAT_EQ(ref, 0.4f);
        }
        t.shader.unbind();
        // Unbind has to switch both off again, otherwise whatever is drawn next would inherit
        // them.
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    }
    // Without the alpha settings a shader is opaque.
    mesh::ShaderSingleColor bare;
    EXPECT_FALSE(bare.isTransparent());
}

TEST(ShaderDrawing, OnlyACompleteShaderWithAllItsResourcesDraws)
{
    testsupport::GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    {
        Triangle t;
        EXPECT_TRUE(t.shader.isComplete());
        // In clip space the triangle covers 1.8 * 1.8 / 2 = 1.62 of 4 units, about 40 percent of
        // the 4096 pixels. The limit of 1024 leaves room for differences at the edges.
        EXPECT_GT(redPixelsDrawnBy(gl, t.shader), 64 * 64 / 4);
        testsupport::savePicture(gl.grab(), "ComplexMeshShader_triangle");
    }
    {
        // A null resource counts as a value, but there is nothing to bind.
        Triangle t;
        t.shader.slot("VTXA")->setResource(nullptr);
        EXPECT_TRUE(t.shader.isComplete());
        EXPECT_FALSE(t.shader.canDraw());
        EXPECT_EQ(redPixelsDrawnBy(gl, t.shader), 0);
    }
    {
        // An empty required slot: incomplete, skipped.
        Triangle t;
        // Releasing a resource empties the slot that held it. This differs from setting null,
        // which leaves the slot filled and the shader complete.
        t.shader.releaseResource(t.indices.get());
        EXPECT_TRUE(t.shader.slot("IDXA")->empty());
        EXPECT_FALSE(t.shader.isComplete());
        EXPECT_EQ(redPixelsDrawnBy(gl, t.shader), 0);
    }
    {
        // An index range past the indices draws nothing.
        Triangle t;
        // Six indices are asked for but the buffer holds three. The draw is skipped as a whole, so
        // even the one valid triangle does not appear.
        t.shader.slot("IDXC")->setInt(6);
        EXPECT_EQ(redPixelsDrawnBy(gl, t.shader), 0);
    }
}

TEST(MaterialGroupShader, ANewShaderTakesTheSlotValuesOfTheOldOne)
{
    Triangle t;
    t.shader.slot("ATRF")->setFloat(0.7f);
    mesh::MeshNode node(nullptr, "node");
    auto* group = new mesh::MaterialGroup(&node, "group");
    auto* old = new mesh::ShaderSingleColor;
    // Copying by index works here because both shaders are of the same class and so share one slot
    // order.
    for (std::size_t i = 0; i < t.shader.slotCount(); ++i)
        old->slotAt(i)->assign(*t.shader.slotAt(i));
    group->setShader(old, false, true);

    auto* textured = new mesh::ShaderSingleTexture;
    // With true as second argument the values move across. They must be matched by slot identity,
    // not position: the vertices are at index 7 in the old shader and at 8 in the new one.
    group->setShader(textured, true, true);
    EXPECT_EQ(group->shader(), textured);
    EXPECT_EQ(textured->slot("PTYP")->getPrimitiveType(), 5u);
    EXPECT_EQ(textured->slot("IDXC")->getInt(), 3);
    EXPECT_FLOAT_EQ(textured->slot("ATRF")->getFloat(), 0.7f);
    EXPECT_EQ(textured->slot("VTXA")->getResource(), t.vertices.get());
    EXPECT_EQ(textured->slot("IDXA")->getResource(), t.indices.get());
    // The old shader has no texture slot, so there was nothing to copy into this one.
    EXPECT_TRUE(textured->slot("TXM1")->empty());

    // A value the new shader's slot refuses: the group keeps its shader.
    mesh::ShaderSingleColor picky;
    // Allowing only Vector4 makes this slot refuse the Vector3 that the current shader holds, so
    // the copy throws. The shader lives on the stack and is passed with false as last argument,
    // unlike the heap shaders above.
    picky.slot("PCOL")->setAllowedTypes(mesh::Shader::Slot::Vector4);
    textured->slot("PCOL")->setVector3(Vector3f(1, 1, 0));
    EXPECT_THROW(group->setShader(&picky, true, false), std::runtime_error);
    EXPECT_EQ(group->shader(), textured);
}

} // namespace shadertest
