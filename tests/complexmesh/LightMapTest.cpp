// Baked lighting: the two light-map shaders (their slots, the units they
// bind, the colour sum, the colour a fragment gets) and the light-map merger
// over small meshes built here and over the mesh maker's pair.

#include "complexmesh/ComplexMesh.h"
#include "complexmesh/ComplexMeshFile.h"
#include "complexmesh/ComplexMeshPlugins.h"
#include "complexmesh/FourCCText.h"
#include "complexmesh/MaterialGroup.h"
#include "complexmesh/MeshMergerLightMap.h"
#include "complexmesh/PointMap.h"
#include "complexmesh/Resource.h"
#include "complexmesh/ShaderLightMap.h"
#include "config/Property.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/mesh/ArrayBuffer.h"
#include "engine/mesh/SimpleMesh.h"
#include "terrain-support/ImageBuffer.h"
#include "tests/CapturedLog.h"
#include "tests/GLTestSupport.h"
#include "tests/TestOutput.h"
#include "tools/makemesh/lib/DemoModels.h"
#include "tools/makemesh/lib/LightMapBaker.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lightmaptest {

namespace {

// Runs the action and gives the message of a std::runtime_error as text. With no exception the
// text is a fixed phrase, so a search for the expected message fails. Other exception types pass
// through to the test framework.
std::string thrownBy(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// An owning 2-D texture of one colour.
mesh::ResourceTexture2D* plainTexture(std::uint8_t r, std::uint8_t g, std::uint8_t b, unsigned edge = 4)
{
    // The texture map made below takes the image over, and the resource wraps that map. The caller
    // owns the returned resource.
    auto* image = new ImageBuffer(edge, edge, PIXEL_I888);
    // Three bytes to a pixel, so the loop relies on the byte count being a multiple of three. An
    // edge of 4 gives 48 bytes, or 16 pixels.
    for (std::size_t i = 0; i < image->byteCount(); i += 3) {
        image->data()[i] = r;
        image->data()[i + 1] = g;
        image->data()[i + 2] = b;
    }
    return new mesh::ResourceTexture2D(new TextureMapImage(image, TextureMap::OwnsData | TextureMap::OwnsTexture));
}

// A 2 x 2 texture whose bytes all hold one grey, so reading its first byte is enough to recognise
// it or a copy of it.
std::unique_ptr<TextureMap> plainTextureMap(std::uint8_t grey)
{
    auto* image = new ImageBuffer(2, 2, PIXEL_I888);
    std::memset(image->data(), grey, image->byteCount());
    return std::make_unique<TextureMapImage>(image, TextureMap::OwnsData | TextureMap::OwnsTexture);
}

// A square over most of the viewport with the resources the light-map
// shaders need, the light map and the texture each of one colour.
struct LitSquare {
    // With identity matrices these are clip coordinates. On 64 pixels the square leaves a margin
    // of 0.05 * 64 = 3.2 pixels, so pixel (1, 1) lies outside and (32, 32) inside.
    std::unique_ptr<mesh::ResourceVertexBuffer> vertices { mesh::makeVertexBufferResource(ArrayBuffer::VertexKind,
        std::vector<Vector3f> { { -0.9f, -0.9f, 0 }, { 0.9f, -0.9f, 0 }, { 0.9f, 0.9f, 0 }, { -0.9f, 0.9f, 0 } },
        true) };
    std::unique_ptr<mesh::ResourceVertexBuffer> coordinates { mesh::makeVertexBufferResource(ArrayBuffer::TexCoordKind,
        std::vector<Vector2f> { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } }, true) };
    // Two triangles sharing the diagonal from corner 0 to corner 2. Their six indices are the
    // count that fill() sets.
    std::unique_ptr<mesh::ResourceIndexBuffer> indices { mesh::makeIndexBufferResource({ 0, 1, 2, 0, 2, 3 }, true) };
    std::unique_ptr<mesh::ResourceTexture2D> texture { plainTexture(204, 153, 102) };  // (0.8, 0.6, 0.4)
    std::unique_ptr<mesh::ResourceTexture2D> lightMap { plainTexture(128, 255, 191) }; // (0.5, 1, 0.75)

    // Fills a shader of either type far enough to be complete. The slots get plain pointers and
    // the square keeps the ownership. SCOL and ATRF are left empty, so a test that wants a
    // secondary colour sets it afterwards.
    void fill(mesh::Shader& shader)
    {
        shader.slot("PTYP")->setPrimitiveType(5);
        shader.slot("IDXC")->setInt(6);
        shader.slot("IDXB")->setInt(0);
        shader.slot("PCOL")->setVector4(Vector4f(1, 0.5f, 0.8f, 1));
        shader.slot("ABMD")->setInt(0);
        shader.slot("ATOP")->setInt(0);
        shader.slot("IDXA")->setResource(indices.get());
        shader.slot("VTXA")->setResource(vertices.get());
        // Both sets of texture coordinates can be the same array, because the textures have one
        // colour and the place sampled makes no difference.
        shader.slot("TX1A")->setResource(coordinates.get());
        // The same tag means different things in the two shaders. TXM1 is the surface texture for
        // LMTX, with the light map in TXM2, but it is the light map itself for LMCL.
        if (shader.type() == FourCC("LMTX")) {
            shader.slot("TX2A")->setResource(coordinates.get());
            shader.slot("TXM1")->setResource(texture.get());
            shader.slot("TXM2")->setResource(lightMap.get());
        } else {
            shader.slot("TXM1")->setResource(lightMap.get());
        }
    }
};

// Binds the context and brings it to a known state: identity matrices, so that vertices are clip
// coordinates, and a black background, so that untouched pixels can be compared exactly.
void prepareViewport(testsupport::GLTestContext& gl)
{
    gl.bind();
    glViewport(0, 0, gl.width(), gl.height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // A single flat square needs no depth test, and switching it off keeps state from elsewhere
    // from hiding it.
    glDisable(GL_DEPTH_TEST);
}

} // namespace

// ---- the shaders ----

TEST(LightMapShaders, SlotsInTheirOrderAndWhatCompletesThem)
{
    // The factories have to be registered before the registry can make a shader from its type.
    mesh::registerComplexMeshPlugins();
    std::unique_ptr<mesh::Shader> textured(mesh::shaderFactoryRegistry().create(FourCC("LMTX")));
    std::unique_ptr<mesh::Shader> coloured(mesh::shaderFactoryRegistry().create(FourCC("LMCL")));
    ASSERT_NE(textured, nullptr);
    ASSERT_NE(coloured, nullptr);
    EXPECT_EQ(textured->name(), "SingleTextureLightMapShader");
    EXPECT_EQ(coloured->name(), "SingleColorLightMapShader");
    // Joins the tags in slot order with a space after each one, which is why the expected texts
    // end in a space.
    const auto tagsOf = [](const mesh::Shader& s) {
        std::string tags;
        for (std::size_t i = 0; i < s.slotCount(); ++i)
            tags += mesh::fourCCText(s.slotAt(i)->tag()) + " ";
        return tags;
    };
    EXPECT_EQ(tagsOf(*textured), "PTYP IDXC IDXB PCOL SCOL ABMD ATOP ATRF IDXA VTXA TX1A TX2A TXM1 TXM2 ");
    // The first eight slots agree with the textured shader's. After them the order differs, with
    // the index array following the coordinates here and leading there.
    EXPECT_EQ(tagsOf(*coloured), "PTYP IDXC IDXB PCOL SCOL ABMD ATOP ATRF VTXA TX1A IDXA TXM1 ");
    EXPECT_EQ(textured->slot("TX2A")->name(), "LightMapTextureCoordinates");
    // The light-map coordinates sit under TX1A here and under TX2A in the textured shader, so code
    // filling slots has to look at the shader's type first.
    EXPECT_EQ(coloured->slot("TX1A")->name(), "LightMapTextureCoordinates");
    EXPECT_EQ(coloured->slot("TXM1")->name(), "LightMap");

    LitSquare square;
    // Each shader goes from incomplete to complete and back. Two slots remain empty at the
    // complete stage, which shows them to be optional, while clearing the vertices alone is enough
    // to undo it.
    for (mesh::Shader* shader : { textured.get(), coloured.get() }) {
        SCOPED_TRACE(shader->name());
        EXPECT_FALSE(shader->isComplete());
        square.fill(*shader);
        // SecondaryColor and AlphaTestRefVal stay empty.
        EXPECT_TRUE(shader->slot("SCOL")->empty());
        EXPECT_TRUE(shader->slot("ATRF")->empty());
        EXPECT_TRUE(shader->isComplete());
        EXPECT_FALSE(shader->isTransparent());
        shader->slot("VTXA")->clear();
        EXPECT_FALSE(shader->isComplete());
    }
    // The single-colour light map takes 2-D textures only.
    mesh::TypedResource<TextureMap> lineTexture(FourCC("TEX1"), nullptr, false, 0);
    EXPECT_NE(thrownBy([&] { coloured->slot("TXM1")->setResource(&lineTexture); }).find("Invalid resource type \"TEX1\""),
        std::string::npos);
    // The refused assignment must leave the slot as it was, still holding the square's light map.
    EXPECT_EQ(coloured->slot("TXM1")->getResource(), square.lightMap.get());
    // The textured shader's light-map slot takes the same one-dimensional resource that the
    // single-colour shader has just refused.
    textured->slot("TXM2")->setResource(&lineTexture);
    EXPECT_EQ(textured->slot("TXM2")->getResource(), &lineTexture);
    // Blending with the alpha mode.
    coloured->slot("ABMD")->setInt(1);
    EXPECT_TRUE(coloured->isTransparent());
}

// Looks at the GL state between bind and draw and again after unbind, so that whatever a light-map
// shader switches on is seen to be switched off again.
TEST(LightMapShaders, BindingUsesTwoUnitsAndTheColourSumOnlyWhileDrawn)
{
    testsupport::GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    prepareViewport(gl);
    LitSquare square;
    mesh::ShaderSingleTextureLightMap shader;
    square.fill(shader);
    // A secondary colour is set so that the colour sum has something to add. fill() leaves this
    // slot empty.
    shader.slot("SCOL")->setVector3(Vector3f(0.2f, 0.2f, 0.2f));
    shader.bind();
    GLint unit0 = 0, unit1 = 0;
    // Texture bindings and the 2-D enable belong to the active unit, so the unit has to be
    // selected before it is asked about.
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit1);
    const bool unit1On = glIsEnabled(GL_TEXTURE_2D);
    // Goes back to unit 0 for its own query, and leaves that unit active for the draw below.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit0);
    EXPECT_NE(unit0, 0);
    EXPECT_NE(unit1, 0);
    // Two different texture names show that the texture and the light map went to separate units,
    // not one over the other.
    EXPECT_NE(unit0, unit1);
    EXPECT_TRUE(unit1On);
    EXPECT_TRUE(glIsEnabled(GL_COLOR_SUM));
    GLfloat secondary[4] = { 0, 0, 0, 0 };
    glGetFloatv(GL_CURRENT_SECONDARY_COLOR, secondary);
    EXPECT_NEAR(secondary[0], 0.2f, 1e-6);
    shader.draw();
    shader.unbind();
    EXPECT_FALSE(glIsEnabled(GL_COLOR_SUM));
    glGetFloatv(GL_CURRENT_SECONDARY_COLOR, secondary);
    // Compared exactly, because unbinding has to put the colour back to zero and not just switch
    // off the sum. Otherwise the old colour would return with the next user of the colour sum.
    EXPECT_EQ(secondary[0], 0.0f);
    EXPECT_EQ(secondary[1], 0.0f);
    EXPECT_EQ(secondary[2], 0.0f);
    // Texturing left on in unit 1 would go on affecting whatever fixed-function drawing follows.
    glActiveTexture(GL_TEXTURE1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // An incomplete shader logs and touches nothing.
    mesh::ShaderSingleColorLightMap empty;
    // The capture has to be in place before bind(), which is where the message is logged.
    testsupport::CapturedLog log(100);
    empty.bind();
    EXPECT_NE(log.take().find("Validating shader \"LMCL\" failed!"), std::string::npos);
    // The failed bind must not have switched the colour sum on, as there is no unbind() after it
    // to clear up.
    EXPECT_FALSE(glIsEnabled(GL_COLOR_SUM));
}

// Draws the square with each shader and compares the pixel in the middle with the sum worked out
// by hand.
TEST(LightMapShaders, AFragmentIsColourTimesTextureTimesLightMapPlusTheSecondaryColour)
{
    testsupport::GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    LitSquare square;
    const Vector3f secondary(0.2f, 0.1f, 0.0f);
    // The expected colour is the product of the factors plus the secondary colour. For LMTX that
    // gives (0.6, 0.4, 0.24), and for LMCL, which has no surface texture, (0.7, 0.6, 0.6). No
    // channel reaches 1, so clamping cannot hide an error.
    struct Case {
        const char* type;
        Vector3f expected;
    };
    // Colour (1, 0.5, 0.8), texture (0.8, 0.6, 0.4), light map (0.5, 1, 0.75).
    const Case cases[] = {
        { "LMTX", { 1 * 0.8f * 0.5f + 0.2f, 0.5f * 0.6f * 1 + 0.1f, 0.8f * 0.4f * 0.75f } },
        { "LMCL", { 1 * 0.5f + 0.2f, 0.5f * 1 + 0.1f, 0.8f * 0.75f } },
    };
    mesh::registerComplexMeshPlugins();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<mesh::Shader> shader(mesh::shaderFactoryRegistry().create(FourCC(c.type)));
        square.fill(*shader);
        shader->slot("SCOL")->setVector3(secondary);
        // Clears the previous case's picture, so that a shader which draws nothing leaves black
        // and fails.
        prepareViewport(gl);
        shader->bind();
        shader->draw();
        shader->unbind();
        const QImage picture = gl.grab();
        testsupport::savePicture(picture, QString("LightMap_") + c.type);
        const QColor centre(picture.pixel(32, 32));
        // The tolerance of 0.02 is about five steps of 255. It covers the rounding of 128 / 255 =
        // 0.502 for 0.5 as well as that of the frame buffer.
        EXPECT_NEAR(centre.redF(), c.expected.x, 0.02);
        EXPECT_NEAR(centre.greenF(), c.expected.y, 0.02);
        EXPECT_NEAR(centre.blueF(), c.expected.z, 0.02);
        EXPECT_EQ(QColor(picture.pixel(1, 1)), QColor(0, 0, 0)) << "outside the square";
    }
}

// ---- the point map ----

TEST(LightMapPointMap, PointsWithinTheToleranceMatchAcrossCellBorders)
{
    struct Case {
        float a, b;
        bool match;
    };
    // With cells of 0.1 the first pair gets the keys 0 and 1, so a search in the point's own cell
    // alone would miss it. The second pair shares key 0 because both values truncate toward zero,
    // though they are 0.1 apart. The tolerance lies below the 4e-6 of the fourth.
    const Case cases[] = {
        { 0.0999999f, 0.1000001f, true }, // either side of the border at 0.1
        { -0.05f, 0.05f, false },         // one cell, but far apart
        { -0.1000001f, -0.0999999f, true },
        { 1.0f, 1.0f + 4e-6f, false },    // beyond the tolerance
        { 12345.6f, 12345.6f, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        // A new map for each case, as points left from an earlier one could otherwise be found.
        PointMap<float, unsigned int, int> points(3, 0.1f);
        // The points differ in x alone, so that coordinate decides the match.
        const float p[3] = { c.a, 2.0f, -3.0f }, q[3] = { c.b, 2.0f, -3.0f };
        points.insert(p, 7);
        unsigned int value = 0;
        EXPECT_EQ(points.find(q, value), c.match);
        if (c.match) {
            EXPECT_EQ(value, 7u);
        }
    }
    // The grid key truncates toward zero; coordinates beyond its range and
    // NaN stay in range.
    PointMap<float, unsigned int, int> points(3, 0.1f);
    const float mixed[3] = { -0.05f, 0.25f, -0.25f }, huge[3] = { 1e30f, -1e30f, std::nanf("") };
    // In units of 0.1 the values are -0.5, 2.5 and -2.5, which truncate to 0, 2 and -2.
    EXPECT_EQ(points.gridKey(mixed), (std::vector<int> { 0, 2, -2 }));
    const std::vector<int> far = points.gridKey(huge);
    // One less than the largest int, and below one more than the smallest, so a neighbour's key
    // one step away still fits in an int. NaN has no place on the grid and gets 0.
    EXPECT_EQ(far[0], 2147483646);
    EXPECT_EQ(far[1], -2147483647);
    EXPECT_EQ(far[2], 0);
    points.insert(huge, 1);
    unsigned int value = 0;
    // Even the point just inserted is not found, since a distance involving NaN does not compare
    // as within the tolerance.
    EXPECT_FALSE(points.find(huge, value));
    // Inserting within the tolerance replaces the value.
    const float a[3] = { 1, 1, 1 }, b[3] = { 1, 1, 1.0000005f };
    points.insert(a, 3);
    // The two points are about 5e-7 apart, within the tolerance, so the second insert has to
    // change the first entry's value.
    points.insert(b, 4);
    ASSERT_TRUE(points.find(a, value));
    EXPECT_EQ(value, 4u);
}

// ---- the merger ----

namespace {

// A mesh of the given triangles (corners as positions with u, v), one part
// each entry of parts (triangle numbers), textures of the given count.
struct MeshSpec {
    std::vector<SimpleMesh::Vertex> vertices;
    std::vector<std::vector<std::uint32_t>> parts; // indices per part
    // One-based, with 0 for no texture. The list may be shorter than the parts, and meshOf() takes
    // 0 for those without an entry.
    std::vector<std::uint32_t> textureIndex;
    unsigned textures = 0;
};

// Builds the mesh as described without checking it. Indices and texture numbers out of range go
// through unchanged, which the tests of refused arguments depend on.
std::unique_ptr<SimpleMesh> meshOf(const MeshSpec& spec)
{
    auto m = std::make_unique<SimpleMesh>();
    m->vertices = spec.vertices;
    for (std::size_t i = 0; i < spec.parts.size(); ++i) {
        SimpleMesh::Part part;
        part.indices = spec.parts[i];
        // An empty index list gives a part of no triangles, which the merger is expected to skip.
        part.triangleCount = std::uint32_t(spec.parts[i].size() / 3);
        part.textureIndex = i < spec.textureIndex.size() ? spec.textureIndex[i] : 0;
        m->parts.push_back(part);
    }
    // Texture t is filled with 40 * (t + 1), so three textures hold 40, 80 and 120. From the
    // seventh on the value would no longer fit in a byte.
    for (unsigned t = 0; t < spec.textures; ++t)
        m->textures.push_back(plainTextureMap(std::uint8_t(40 * (t + 1))));
    m->recomputeBoundingBox();
    return m;
}

// Two triangles of a unit square: (0,0,0) (1,0,0) (1,1,0) and (0,0,0)
// (1,1,0) (0,1,0); u, v given per corner.
std::vector<SimpleMesh::Vertex> squareCorners(float uScale)
{
    // The scale applies to v as well as u. Diffuse meshes use 1 and light maps 0.5, so a
    // coordinate taken from the wrong mesh has a different value.
    return { { 0, 0, 0, 0, 0 }, { 1, 0, 0, uScale, 0 }, { 1, 1, 0, uScale, uScale }, { 0, 1, 0, 0, uScale } };
}

// The smallest light-map mesh the merger accepts: one part, one texture, and the same square as
// the diffuse meshes. Tests copy it and spoil one thing at a time.
MeshSpec lightMapSpec()
{
    MeshSpec light;
    light.vertices = squareCorners(0.5f);
    light.parts = { { 0, 1, 2, 0, 2, 3 } };
    light.textureIndex = { 1 };
    light.textures = 1;
    return light;
}

// Returns the one merger held by the registry, with its properties put back to their defaults on
// each call. Colours set earlier are lost by calling this again, so a test that sets them has to
// keep the reference and merge through it.
mesh::MeshMergerLightMap& registeredMerger()
{
    mesh::registerComplexMeshPlugins();
    auto* merger = dynamic_cast<mesh::MeshMergerLightMap*>(mesh::complexMeshMergerRegistry().find(FourCC("LMAP")));
    EXPECT_NE(merger, nullptr);
    merger->resetProperties();
    return *merger;
}

// Merges with the default colours, because registeredMerger() resets them. The order of the
// sources matters: the diffuse mesh first, the light map second.
bool mergeInto(mesh::ComplexMesh& destination, const SimpleMesh& diffuse, const SimpleMesh& light)
{
    const SimpleMesh* sources[2] = { &diffuse, &light };
    return registeredMerger().merge(&destination, 2, sources);
}

// Copies a buffer resource into a vector. T has to have the size of the buffer's elements, since
// the bytes are copied without conversion.
template <typename T> std::vector<T> arrayOf(mesh::Resource* resource)
{
    std::vector<T> out;
    // An index resource holds an IndexArrayBuffer and must be asked for that type. The cast to the
    // base class then lets both kinds share the copying below.
    ArrayBuffer* array = resource->type() == FourCC("IDXB")
        ? static_cast<ArrayBuffer*>(resource->instanceAs<IndexArrayBuffer>())
        : resource->instanceAs<ArrayBuffer>();
    out.resize(array->elementCount());
    // An empty vector may have no storage, and memcpy must not be handed a null pointer even for
    // zero bytes.
    if (!out.empty())
        std::memcpy(out.data(), array->data(), out.size() * sizeof(T));
    return out;
}

std::vector<std::string> resourceNames(const mesh::ComplexMesh& m)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < m.resources().count(); ++i)
        names.push_back(m.resources().name(i));
    return names;
}

} // namespace

// Checks that the properties can be found, described, read as text and set from text. The merger
// is shared by the whole program, so the test ends by restoring the defaults.
TEST(LightMapMerger, IsRegisteredWithItsColourProperties)
{
    mesh::MeshMergerLightMap& merger = registeredMerger();
    EXPECT_EQ(merger.type(), FourCC("LMAP"));
    EXPECT_EQ(merger.providerName(), "Lightmap complex mesh merger");
    EXPECT_EQ(merger.description("AmbientAdditiveColor"),
        "Defines the additive ambient color. This color is added to all vertex colors during rendering.");
    auto* multiplicative = dynamic_cast<props::ReadProperty*>(merger.property("AmbientMultiplicativeColor"));
    ASSERT_NE(multiplicative, nullptr);
    // Its text reads back as the same colour.
    const std::string text = multiplicative->get();
    EXPECT_EQ(text.front(), '(');
    // The text was taken while the colour was still (1, 1, 1). Changing the colour now shows that
    // the next line works from the text and not from the merger's present value.
    merger.setMultiplicativeColor(Vector3f(3, 3, 3));
    EXPECT_TRUE(merger.configure("AmbientAdditiveColor=" + text, 0));
    EXPECT_EQ(merger.getAdditiveColor(), Vector3f(1, 1, 1));
    // A semicolon separates the properties, while the commas inside the brackets belong to the
    // values.
    EXPECT_TRUE(merger.configure("AmbientMultiplicativeColor=(1, 0.5, 2);AmbientAdditiveColor=(0.1, 0.2, 0.3)", 0));
    EXPECT_EQ(merger.getMultiplicativeColor(), Vector3f(1, 0.5f, 2));
    EXPECT_EQ(merger.getAdditiveColor(), Vector3f(0.1f, 0.2f, 0.3f));
    // A new configuration starts from the defaults.
    EXPECT_TRUE(merger.configure("AmbientAdditiveColor=(0.5, 0.5, 0.5)", 0));
    // The factor of (1, 0.5, 2) set by the previous configuration is gone, although the new text
    // does not mention it.
    EXPECT_EQ(merger.getMultiplicativeColor(), Vector3f(1, 1, 1));
    merger.resetProperties();
    EXPECT_EQ(merger.getAdditiveColor(), Vector3f(0, 0, 0));
}

// Goes through each reason for refusing a merge. Every case has to return false, log its own
// message and leave the destination empty.
TEST(LightMapMerger, ArgumentsThatCannotMergeAreLoggedAndAddNothing)
{
    MeshSpec diffuseSpec;
    diffuseSpec.vertices = squareCorners(1);
    diffuseSpec.parts = { { 0, 1, 2, 0, 2, 3 } };
    const auto diffuse = meshOf(diffuseSpec);
    const auto light = meshOf(lightMapSpec());
    MeshSpec noPart = lightMapSpec();
    noPart.parts.clear();
    MeshSpec twoParts = lightMapSpec();
    // The same two triangles split over two parts, so the number of parts is the one thing wrong.
    twoParts.parts = { { 0, 1, 2 }, { 0, 2, 3 } };
    MeshSpec twoTextures = lightMapSpec();
    twoTextures.textures = 2;
    MeshSpec noTexture = lightMapSpec();
    noTexture.textures = 0;
    MeshSpec beyondVertices = diffuseSpec;
    // The vertices are numbered 0 to 3, which makes 4 the first index out of range.
    beyondVertices.parts[0][4] = 4;
    MeshSpec beyondTextures = diffuseSpec;
    // Texture numbers start at one, so with a single texture 1 would be valid and 2 is the first
    // that is not.
    beyondTextures.textureIndex = { 2 };
    beyondTextures.textures = 1;
    MeshSpec lightBeyond = lightMapSpec();
    lightBeyond.parts[0][5] = 9;
    // The cases are written as braced lists, which copy their elements. A unique_ptr cannot be
    // copied, so the meshes are held by shared pointers.
    const auto keep = [](std::unique_ptr<SimpleMesh> m) { return std::shared_ptr<SimpleMesh>(std::move(m)); };

    // One destination serves all the cases that have one, so anything a refused merge left behind
    // would show in the counts.
    mesh::ComplexMesh target;
    mesh::ComplexMesh* destination = &target;
    struct Case {
        const char* text;
        mesh::ComplexMesh* destination;
        // Passed to the merger as it stands, separately from the list of sources, so the wrong
        // counts of 1 and 3 can be tried.
        int count;
        std::vector<std::shared_ptr<SimpleMesh>> sources;
    };
    const std::shared_ptr<SimpleMesh> d = keep(meshOf(diffuseSpec)), l = keep(meshOf(lightMapSpec()));
    const Case cases[] = {
        { "No destination mesh specified!", nullptr, 2, { d, l } },
        { "Invalid number of source meshes!", destination, 3, { d, l, l } },
        { "Invalid number of source meshes!", destination, 1, { d } },
        { "Diffuse map mesh not specified!", destination, 2, { nullptr, l } },
        { "Light map mesh not specified!", destination, 2, { d, nullptr } },
        { "Light map mesh has more than one material group!", destination, 2, { d, keep(meshOf(noPart)) } },
        { "Light map mesh has more than one material group!", destination, 2, { d, keep(meshOf(twoParts)) } },
        { "Light map mesh has more than one texture or no textures at all!", destination, 2,
            { d, keep(meshOf(twoTextures)) } },
        { "Light map mesh has more than one texture or no textures at all!", destination, 2,
            { d, keep(meshOf(noTexture)) } },
        { "Diffuse part 0: index 4 lies beyond the 4 vertices!", destination, 2, { keep(meshOf(beyondVertices)), l } },
        { "Diffuse part 0 names texture 2 of 1!", destination, 2, { keep(meshOf(beyondTextures)), l } },
        { "Light map part 0: index 9 lies beyond the 4 vertices!", destination, 2, { d, keep(meshOf(lightBeyond)) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // An empty shared pointer gives a null entry, which is how the missing diffuse or light
        // mesh reaches the merger.
        std::vector<const SimpleMesh*> sources;
        for (const auto& s : c.sources)
            sources.push_back(s.get());
        testsupport::CapturedLog log(100);
        EXPECT_FALSE(registeredMerger().merge(c.destination, c.count, sources.data()));
        EXPECT_NE(log.take().find(c.text), std::string::npos);
        // Being refused has to come before the first change to the destination, for resources here
        // and for groups below.
        EXPECT_EQ(target.resources().count(), 0u);
        EXPECT_EQ(target.root().materialGroups().count(), 0u);
    }
}

// Follows a merge through in detail. The result has one vertex per triangle corner, so a position
// shared by two triangles can carry different light-map coordinates in each, and every non-empty
// part becomes a group over its own run of vertices.
TEST(LightMapMerger, SameGeometryGivesEveryCornerItsOwnVertexAndEachGroupARun)
{
    // Part 0 untextured (one triangle), part 1 empty, part 2 textured with
    // the third of three textures (one triangle).
    MeshSpec diffuseSpec;
    diffuseSpec.vertices = squareCorners(1);
    diffuseSpec.parts = { { 0, 1, 2 }, {}, { 0, 2, 3 } };
    diffuseSpec.textureIndex = { 0, 0, 3 };
    diffuseSpec.textures = 3;
    auto diffuse = meshOf(diffuseSpec);
    diffuse->parts[0].colour[0] = diffuse->parts[0].colour[1] = diffuse->parts[0].colour[2] = 0.5f;
    diffuse->parts[0].colour[3] = 0.8f;
    diffuse->parts[2].transparent = true;
    const auto light = meshOf(lightMapSpec());
    mesh::MeshMergerLightMap& merger = registeredMerger();
    // Set on the merger itself, which is then used directly below. mergeInto() would put both
    // colours back to their defaults.
    merger.setMultiplicativeColor(Vector3f(1, 0.5f, 2));
    merger.setAdditiveColor(Vector3f(0.1f, 0.1f, 0.1f));

    mesh::ComplexMesh m;
    const SimpleMesh* sources[2] = { diffuse.get(), light.get() };
    ASSERT_TRUE(merger.merge(&m, 2, sources));
    // The empty part 1 leaves no index resource, and part 2 keeps its number. All three textures
    // are copied although just the third is used.
    EXPECT_EQ(resourceNames(m),
        (std::vector<std::string> { "MeshVertices", "MeshTextureCoordinates", "MeshLightMapTextureCoordinates",
            "Texture#0", "Texture#1", "Texture#2", "LightMap", "FaceIndicesMatGroup#0", "FaceIndicesMatGroup#2" }));

    // 3 x 2 triangles, corners backwards; the light-map coordinates of the
    // light-map corner in the same place of the matched triangle.
    const auto positions = arrayOf<Vector3f>(m.resources().find("MeshVertices"));
    // Triangle 0, 1, 2 is written as 2, 1, 0 and triangle 0, 2, 3 as 3, 2, 0. The corners (1, 1,
    // 0) and (0, 0, 0) appear twice because nothing is shared.
    EXPECT_EQ(positions, (std::vector<Vector3f> { { 1, 1, 0 }, { 1, 0, 0 }, { 0, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 },
                             { 0, 0, 0 } }));
    const auto lightUV = arrayOf<Vector2f>(m.resources().find("MeshLightMapTextureCoordinates"));
    // The same corner order as the positions, with the light map's own scale: corner (1, 1, 0) has
    // 0.5 here and would have 1 in the diffuse mesh.
    EXPECT_EQ(lightUV, (std::vector<Vector2f> { { 0.5f, 0.5f }, { 0.5f, 0 }, { 0, 0 }, { 0, 0.5f }, { 0.5f, 0.5f },
                           { 0, 0 } }));
    EXPECT_EQ(arrayOf<Vector2f>(m.resources().find("MeshTextureCoordinates"))[3], Vector2f(0, 1));

    const auto& groups = m.root().materialGroups();
    ASSERT_EQ(groups.count(), 2u);
    EXPECT_EQ(groups.name(0), "MatGroup#0");
    EXPECT_EQ(groups.name(1), "MatGroup#2");
    const mesh::Shader* coloured = groups.item(0)->shader();
    const mesh::Shader* textured = groups.item(1)->shader();
    EXPECT_EQ(coloured->type(), FourCC("LMCL"));
    EXPECT_EQ(textured->type(), FourCC("LMTX"));
    // The part's colour times the multiplicative one: 0.5 * 1, 0.5 * 0.5 and 0.5 * 2. The alpha of
    // 0.8 is passed on unmultiplied.
    EXPECT_EQ(coloured->slot("PCOL")->getVector4(), Vector4f(0.5f, 0.25f, 1, 0.8f));
    // A textured part starts from white, so the factor itself comes out. The 2 shows that the
    // slot's value is not clamped to 1.
    EXPECT_EQ(textured->slot("PCOL")->getVector4(), Vector4f(1, 0.5f, 2, 1));
    EXPECT_EQ(textured->slot("TXM1")->getResource(), m.resources().find("Texture#2"));
    EXPECT_EQ(textured->slot("TXM2")->getResource(), m.resources().find("LightMap"));
    EXPECT_EQ(textured->slot("TX2A")->getResource(), m.resources().find("MeshLightMapTextureCoordinates"));
    EXPECT_EQ(coloured->slot("TXM1")->getResource(), m.resources().find("LightMap"));
    EXPECT_EQ(coloured->slot("TX1A")->getResource(), m.resources().find("MeshLightMapTextureCoordinates"));
    const int alphaMode[2] = { 0, 1 }, alphaTest[2] = { 0, 3 };
    const char* indexNames[2] = { "FaceIndicesMatGroup#0", "FaceIndicesMatGroup#2" };
    // The runs follow one another in the merged vertex array: the first triangle takes vertices 0
    // to 2 and the second 3 to 5.
    const std::vector<std::uint32_t> runs[2] = { { 0, 1, 2 }, { 3, 4, 5 } };
    for (std::size_t g = 0; g < 2; ++g) {
        SCOPED_TRACE(g);
        const mesh::Shader* s = groups.item(g)->shader();
        EXPECT_TRUE(s->isComplete());
        EXPECT_EQ(s->slot("SCOL")->getVector3(), Vector3f(0.1f, 0.1f, 0.1f));
        EXPECT_EQ(s->slot("IDXC")->getInt(), 3);
        EXPECT_EQ(s->slot("IDXB")->getInt(), 0);
        EXPECT_EQ(s->slot("ABMD")->getInt(), alphaMode[g]);
        EXPECT_EQ(s->slot("ATOP")->getInt(), alphaTest[g]);
        EXPECT_EQ(s->slot("ATRF")->getFloat(), 0.25f);
        EXPECT_EQ(s->slot("IDXA")->getResource(), m.resources().find(indexNames[g]));
        EXPECT_EQ(arrayOf<std::uint32_t>(m.resources().find(indexNames[g])), runs[g]);
    }
    // The light map is not repeated; the diffuse textures are copies.
    auto* lightMap = dynamic_cast<TextureMapImage*>(m.resources().find("LightMap")->instanceAs<TextureMap>());
    ASSERT_NE(lightMap, nullptr);
    // The light map has to be a plain image texture, whereas the diffuse textures become the
    // repeating, mip-mapped kind.
    EXPECT_EQ(dynamic_cast<MipMapTextureMapImage*>(lightMap), nullptr);
    auto* third = dynamic_cast<MipMapTextureMapImage*>(m.resources().find("Texture#2")->instanceAs<TextureMap>());
    ASSERT_NE(third, nullptr);
    // The third texture is filled with 40 * 3 = 120, and the next check makes sure that the image
    // is not the source's own.
    EXPECT_EQ(third->image()->data()[0], 120);
    EXPECT_NE(third->image(), dynamic_cast<TextureMapImage*>(diffuse->textures[2].get())->image());
    EXPECT_EQ(m.root().boundingBoxMax, Vector3f(1, 1, 0));
}

TEST(LightMapMerger, CornersAHairApartAcrossACellBorderStillMatch)
{
    MeshSpec diffuseSpec;
    diffuseSpec.vertices = squareCorners(1);
    diffuseSpec.vertices[1].x = 0.0999999f;
    diffuseSpec.parts = { { 0, 1, 2 } };
    MeshSpec lightSpec = lightMapSpec();
    // This corner is 2e-7 from the diffuse one but on the other side of 0.1. The light map also
    // has a second triangle with no diffuse partner, which must not prevent the merge.
    lightSpec.vertices[1].x = 0.1000001f;
    const auto diffuse = meshOf(diffuseSpec);
    const auto light = meshOf(lightSpec);
    mesh::ComplexMesh m;
    EXPECT_TRUE(mergeInto(m, *diffuse, *light));

    // A corner truly elsewhere is still refused.
    diffuseSpec.vertices[1].x = 0.2f;
    const auto far = meshOf(diffuseSpec);
    mesh::ComplexMesh other;
    testsupport::CapturedLog log(100);
    EXPECT_FALSE(mergeInto(other, *far, *light));
    EXPECT_NE(log.take().find("Could not map vertex!"), std::string::npos);
    // The failure comes up while corners are being matched, so the matching has to be finished
    // before resources are added.
    EXPECT_EQ(other.resources().count(), 0u);
}

// Merging into a mesh where a name is already taken must be refused as a whole, whether the clash
// is with a resource or just with a group.
TEST(LightMapMerger, ADestinationHoldingOneOfItsNamesIsLeftAsItWas)
{
    MeshSpec diffuseSpec;
    diffuseSpec.vertices = squareCorners(1);
    diffuseSpec.parts = { { 0, 1, 2, 0, 2, 3 } };
    const auto diffuse = meshOf(diffuseSpec);
    const auto light = meshOf(lightMapSpec());
    mesh::ComplexMesh m;
    ASSERT_TRUE(mergeInto(m, *diffuse, *light));
    const std::vector<std::string> before = resourceNames(m);
    // A second merge into the same mesh, and one into a mesh that holds only
    // a group of the merge's name.
    mesh::ComplexMesh groupOnly;
    // The group belongs to the root from here on. It is the one thing in this mesh, so the check
    // for groups is reached without a resource clash before it.
    new mesh::MaterialGroup(&groupOnly.root(), "MatGroup#0");
    struct Case {
        mesh::ComplexMesh* destination;
        const char* text;
    };
    for (const Case& c : { Case { &m, "already holds a resource \"MeshVertices\"" },
             Case { &groupOnly, "already holds a material group \"MatGroup#0\"" } }) {
        SCOPED_TRACE(c.text);
        // Taken before the merge, as the two destinations do not start out with the same number of
        // groups.
        const std::size_t groups = c.destination->root().materialGroups().count();
        testsupport::CapturedLog log(100);
        EXPECT_FALSE(mergeInto(*c.destination, *diffuse, *light));
        EXPECT_NE(log.take().find(c.text), std::string::npos);
        EXPECT_EQ(c.destination->root().materialGroups().count(), groups);
    }
    EXPECT_EQ(resourceNames(m), before);
    // The group's name has to be checked before the resources are added, or they would be left
    // here after the refusal.
    EXPECT_EQ(groupOnly.resources().count(), 0u);
}

// Takes the maker's pair through the whole way: written to files, loaded, merged, saved as a
// complex mesh and loaded again.
TEST(LightMapMerger, TheMakersModelAndItsLightMapMeshMerge)
{
    const std::string dir = testoutput::path("lightmap-pair").string();
    std::string error;
    ASSERT_TRUE(meshmaker::writeLightMapPair(dir, "chalet", error)) << error;
    // The readers for simple meshes have to be registered before load() can make anything of the
    // files.
    SimpleMesh::registerReaders();
    const std::unique_ptr<SimpleMesh> diffuse = SimpleMesh::load(dir + "/chalet.mesh");
    const std::unique_ptr<SimpleMesh> light = SimpleMesh::load(dir + "/chalet-light.mesh");
    ASSERT_NE(diffuse, nullptr);
    ASSERT_NE(light, nullptr);
    // One part and one texture are what the merger demands of a light map, so these are settled
    // before the merge is tried.
    ASSERT_EQ(light->parts.size(), 1u);
    ASSERT_EQ(light->textures.size(), 1u);
    EXPECT_EQ(light->triangleCount(), diffuse->triangleCount());
    mesh::ComplexMesh m;
    ASSERT_TRUE(mergeInto(m, *diffuse, *light));
    // Three vertices for each triangle, as no corner is shared between triangles.
    EXPECT_EQ(arrayOf<Vector3f>(m.resources().find("MeshVertices")).size(), 3u * diffuse->triangleCount());
    // Parts without triangles get no group, so they are left out of the expected number.
    std::size_t groups = 0;
    for (const SimpleMesh::Part& part : diffuse->parts)
        groups += part.triangleCount > 0;
    EXPECT_EQ(m.root().materialGroups().count(), groups);
    // A face looking up has to be baked lighter than one looking down.
    EXPECT_GT(meshmaker::bakedShade(Vector3f(0, 0, 1)), meshmaker::bakedShade(Vector3f(0, 0, -1)));

    // Written as a complex-mesh file and read back, the groups keep their
    // light-map shaders, made by the factories, with their slots.
    mesh::ComplexMeshDefaultWriter* writer = mesh::complexMeshWriterRegistry().find(FourCC("CMPM"));
    ASSERT_TRUE(writer->write(m, dir + "/chalet-lit.cpm"));
    std::unique_ptr<mesh::ComplexMesh> back(mesh::loadComplexMesh(dir + "/chalet-lit.cpm"));
    ASSERT_NE(back, nullptr);
    // This stops the test on a difference, because the loop below takes groups by number from both
    // meshes.
    ASSERT_EQ(back->root().materialGroups().count(), groups);
    for (std::size_t g = 0; g < groups; ++g) {
        const mesh::Shader* was = m.root().materialGroups().item(g)->shader();
        const mesh::Shader* read = back->root().materialGroups().item(g)->shader();
        EXPECT_EQ(read->type(), was->type());
        // Being complete means that the resources were linked to the slots again after reading,
        // not just that the shader has the right type.
        EXPECT_TRUE(read->isComplete());
        EXPECT_EQ(read->slot("SCOL")->getVector3(), was->slot("SCOL")->getVector3());
        EXPECT_EQ(read->slot("PCOL")->getVector4(), was->slot("PCOL")->getVector4());
    }
}

} // namespace lightmaptest
