// Simple meshes: native files as the mesh maker writes them, read back; the
// reader's refusals of malformed files; the reader registry's choice by
// extension; placement and the world corners; drawing under Xvfb.
#include "engine/gl/Camera.h"
#include "engine/gl/GLColorPickBuffer.h"
#include "engine/geo/UTMGeoRefTransform.h"
#include "engine/mesh/SimpleMesh.h"
#include "engine/mesh/SimpleMeshReader.h"
#include "foundation/MemoryStream.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/PixelStorage.h"
#include "engine/gl/TextureMap.h"
#include "tests/GLTestSupport.h"
#include "tools/makemesh/lib/DemoModels.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>

namespace {

std::string meshTestDir(const std::string& name)
{
    const std::string dir = QDir::tempPath().toStdString() + "/velmarok-simplemesh-" + name;
    QDir(QString::fromStdString(dir)).removeRecursively();
    QDir().mkpath(QString::fromStdString(dir));
    return dir + "/";
}

std::shared_ptr<ImageBuffer> meshTestImage(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    auto image = std::make_shared<ImageBuffer>(8, 8, PIXEL_I8888);
    for (std::uint32_t i = 0; i < 64; ++i) {
        std::uint8_t* p = image->data() + 4 * i;
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = 255;
    }
    return image;
}

// A house: a box with a textured roof part (texture 1) and an untextured
// wall part, its origin somewhere in zone 32.
meshmaker::MeshModel meshTestHouse()
{
    meshmaker::MeshModel model;
    model.origin = Vector3d(5205000, 600000, 1200);
    model.textures.push_back(meshTestImage(200, 40, 30));
    meshmaker::ModelBuilder b(model);
    b.beginPart(0.9f, 0.9f, 0.8f);
    b.box({ -4, -3, 0 }, { 4, 3, 5 });
    b.beginPart(1, 1, 1, 1);
    b.quad({ -4, -3, 5 }, { 4, -3, 5 }, { 4, 0, 7 }, { -4, 0, 7 }, 1.0f);
    return model;
}

void meshTestWriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(SimpleMeshFile, MakersMeshReadsBack)
{
    const std::string dir = meshTestDir("readback");
    const meshmaker::MeshModel model = meshTestHouse();
    std::string error;
    ASSERT_TRUE(meshmaker::writeMesh(dir + "house.mesh", model, error)) << error;
    ASSERT_TRUE(QFile::exists(QString::fromStdString(dir + "house.1.png")));

    std::unique_ptr<SimpleMesh> mesh = SimpleMesh::load(dir + "house.mesh");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->position(), Vector3d(5205000, 600000, 1200));
    EXPECT_EQ(mesh->utmZone(), 32);
    ASSERT_TRUE(mesh->geoReference());
    // The upper corner comes first in the file.
    EXPECT_EQ(mesh->boundingBoxMin(), Vector3f(-4, -3, 0));
    EXPECT_EQ(mesh->boundingBoxMax(), Vector3f(4, 3, 7));
    ASSERT_EQ(mesh->vertices.size(), model.vertices.size());
    EXPECT_EQ(std::memcmp(mesh->vertices.data(), model.vertices.data(), model.vertices.size() * 20), 0);
    ASSERT_EQ(mesh->parts.size(), 2u);
    for (std::size_t p = 0; p < 2; ++p) {
        const SimpleMesh::Part& part = mesh->parts[p];
        EXPECT_EQ(part.triangleCount * 3, model.parts[p].indices.size());
        EXPECT_EQ(part.indices, model.parts[p].indices);
        EXPECT_EQ(part.textureIndex, model.parts[p].textureIndex);
        EXPECT_EQ(std::memcmp(part.colour, model.parts[p].colour, sizeof(part.colour)), 0);
        EXPECT_TRUE(part.name.empty());
        EXPECT_FALSE(part.transparent);
        EXPECT_EQ(part.displayList, 0u);
    }
    ASSERT_EQ(mesh->textures.size(), 1u); // house.1.png
    EXPECT_EQ(mesh->textures[0]->getWidth(), 8u);
    EXPECT_EQ(mesh->textures[0]->textureName(), 0u); // uploaded at its first bind
}

TEST(SimpleMeshFile, MissingSecondTextureFailsAndLeavesTheMeshEmpty)
{
    const std::string dir = meshTestDir("missingtexture");
    meshmaker::MeshModel model = meshTestHouse();
    model.textures.push_back(meshTestImage(0, 0, 255));
    std::string error;
    ASSERT_TRUE(meshmaker::writeMesh(dir + "a.mesh", model, error)) << error;
    ASSERT_TRUE(QFile::remove(QString::fromStdString(dir + "a.2.png")));

    SimpleMesh mesh;
    mesh.vertices.resize(5);
    mesh.parts.resize(2);
    EXPECT_FALSE(mesh.loadFromFile(dir + "a.mesh"));
    EXPECT_TRUE(mesh.vertices.empty());
    EXPECT_TRUE(mesh.parts.empty());
    EXPECT_TRUE(mesh.textures.empty());
    EXPECT_FALSE(SimpleMesh::load(dir + "a.mesh"));
}

TEST(SimpleMeshFile, ReaderIsChosenByExtension)
{
    SimpleMesh::registerReaders();
    struct Case {
        const char* name;
        bool taken;
    };
    const Case cases[] = {
        { "house.mesh", true },
        { "house.MeSh", true },
        { "dir.d/mesh", true }, // a whole name without a dot counts as the extension
        { "MESH", true },
        { "house.mesh.bak", false },
        { "house.obj", false },
        { "mesh.obj", false },
        { "house.meshes", false },
        { "house", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken by the native reader (other names may go to the readers of
        // other formats).
        SimpleMeshReader* reader = SimpleMesh::findReader(c.name);
        EXPECT_EQ(reader != nullptr && reader->fourCC() == FourCC("mesh"), c.taken);
    }
    // The generic extension test splits the list and ignores case.
    SimpleMeshReader* native = SimpleMesh::findReaderByFourCC(FourCC("mesh"));
    ASSERT_TRUE(native);
    EXPECT_EQ(native->providerName(), "Default mesh reader");
    EXPECT_TRUE(native->ioplugin::Reader::canRead("a.MESH"));
    EXPECT_FALSE(native->ioplugin::Reader::canRead("mesh"));
    EXPECT_FALSE(native->canReadData("mesh", 4));
    // Registering again adds nothing.
    const std::size_t count = SimpleMesh::readers().size();
    SimpleMesh::registerReaders();
    EXPECT_EQ(SimpleMesh::readers().size(), count);
    EXPECT_FALSE(SimpleMesh::load("no-reader-for.obj"));
}

// Bytes of a one-part mesh (2 textures announced, no file name given, so
// none is loaded) with hooks to break it.
struct MeshFileLayout {
    std::vector<std::uint8_t> bytes;
    std::size_t vertexCountAt, textureCountAt, partCountAt, textureIndexAt, triangleCountAt, indicesAt;
};

MeshFileLayout smallMeshFile()
{
    meshmaker::MeshModel model;
    meshmaker::ModelBuilder b(model);
    b.beginPart(1, 0, 0, 1);
    b.box({ 0, 0, 0 }, { 1, 1, 1 });
    model.textures.push_back(meshTestImage(1, 2, 3));
    MeshFileLayout l;
    l.bytes = meshmaker::meshBytes(model);
    l.vertexCountAt = 36;
    l.textureCountAt = l.vertexCountAt + 4 + 20 * model.vertices.size();
    l.partCountAt = l.textureCountAt + 4;
    l.textureIndexAt = l.partCountAt + 4 + 16;
    l.triangleCountAt = l.textureIndexAt + 4;
    l.indicesAt = l.triangleCountAt + 4;
    return l;
}

void meshTestPutInt(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

bool meshTestRead(const std::vector<std::uint8_t>& bytes, SimpleMesh& mesh)
{
    streams::MemoryInputOutputStream stream;
    stream.write(bytes.data(), bytes.size());
    stream.seekAbs(0);
    SimpleMeshDefaultReader reader;
    return reader.read(mesh, &stream, "");
}

TEST(SimpleMeshFile, MalformedFilesFailBeforeUse)
{
    const MeshFileLayout good = smallMeshFile();
    {
        SimpleMesh mesh;
        ASSERT_TRUE(meshTestRead(good.bytes, mesh));
        EXPECT_EQ(mesh.triangleCount(), 10u);
    }
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
    };
    const MeshFileLayout& l = good;
    const Case cases[] = {
        { "cut inside the box", [](auto& b) { b.resize(30); } },
        { "negative vertex count", [&](auto& b) { meshTestPutInt(b, l.vertexCountAt, -1); } },
        { "vertex count beyond the file", [&](auto& b) { meshTestPutInt(b, l.vertexCountAt, 0x7fffffff); } },
        { "cut inside the vertex block", [&](auto& b) { b.resize(l.vertexCountAt + 4 + 30); } },
        { "negative texture count", [&](auto& b) { meshTestPutInt(b, l.textureCountAt, -2); } },
        { "negative part count", [&](auto& b) { meshTestPutInt(b, l.partCountAt, -1); } },
        { "part count beyond the file", [&](auto& b) { meshTestPutInt(b, l.partCountAt, 1000000); } },
        { "cut inside a colour", [&](auto& b) { b.resize(l.partCountAt + 4 + 8); } },
        { "texture index above the texture count", [&](auto& b) { meshTestPutInt(b, l.textureIndexAt, 2); } },
        { "negative texture index", [&](auto& b) { meshTestPutInt(b, l.textureIndexAt, -1); } },
        { "negative triangle count", [&](auto& b) { meshTestPutInt(b, l.triangleCountAt, -3); } },
        { "triangle count beyond the file", [&](auto& b) { meshTestPutInt(b, l.triangleCountAt, 11); } },
        { "index equal to the vertex count", [&](auto& b) { meshTestPutInt(b, l.indicesAt + 8, 20); } },
        { "cut inside the last index block", [](auto& b) { b.resize(b.size() - 2); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = good.bytes;
        c.spoil(bytes);
        SimpleMesh mesh;
        EXPECT_FALSE(meshTestRead(bytes, mesh));
        EXPECT_TRUE(mesh.vertices.empty());
        EXPECT_TRUE(mesh.parts.empty());
        // Through a file the mesh is left empty too.
        const std::string dir = meshTestDir("malformed");
        meshTestWriteBytes(dir + "m.mesh", bytes);
        EXPECT_FALSE(SimpleMesh::load(dir + "m.mesh"));
    }
}

TEST(SimpleMeshPlacement, WorldCornersFollowTheRotation)
{
    // A long wall along local x, 100 m by 2 m by 10 m, 30 m east of the origin.
    SimpleMesh mesh;
    mesh.setBoundingBox({ 30, -1, 0 }, { 130, 1, 10 });
    mesh.setGeoReference(Vector3d(5205000, 600000, 1000), 32, false);
    ASSERT_TRUE(mesh.hasWorldCorners());
    const UTMGeoRefTransform& geo = *mesh.geoReference();
    auto world = [&](float x, float y, float z) { return geo.transformPointDouble(Vector3f(x, y, z)); };

    // A camera 300 m south of a point 80 m north of the origin, looking
    // north with a narrow view: the unturned wall (along x) is out of view,
    // the wall turned by 90 degrees about z (along y) is in it.
    Camera camera;
    camera.setViewport(200, 200);
    camera.setFieldOfView(10);
    camera.setNearFar(1, 2000);
    const Vector3d up = world(0, 0, 1) - world(0, 0, 0);
    camera.setLookAt(world(0, -220, 5), world(0, 80, 5), up);
    camera.update();
    EXPECT_FALSE(mesh.mayBeVisible(camera));

    mesh.setRotation({ 0, 0, 90 });
    EXPECT_TRUE(mesh.mayBeVisible(camera));
    // Corner 1 (x from the maximum) now lies 130 m north of the origin
    // (world corners are single precision: centimetres at these distances).
    const Vector3d corner1(mesh.worldCorners()[1]);
    const Vector3d expected = world(1, 130, 0); // (130, -1, 0) turned by 90 degrees
    EXPECT_NEAR((corner1 - expected).length(), 0, 0.5);

    // Scale applies after the rotation.
    mesh.setScale({ 1, 0.5f, 1 });
    EXPECT_NEAR((Vector3d(mesh.worldCorners()[1]) - world(1, 65, 0)).length(), 0, 0.5);
}

TEST(SimpleMeshPlacement, BoxesAndRecentring)
{
    SimpleMesh mesh;
    mesh.recomputeBoundingBox();
    EXPECT_EQ(mesh.boundingBoxMin().x, std::numeric_limits<float>::max());
    EXPECT_EQ(mesh.boundingBoxMax().z, -std::numeric_limits<float>::max());
    EXPECT_FALSE(mesh.hasWorldCorners()); // no georeference, no corners

    mesh.vertices = { { 2, 4, 6, 0, 0 }, { 4, 8, 10, 0, 0 } };
    mesh.recomputeBoundingBox();
    EXPECT_EQ(mesh.recentre(), Vector3f(3, 6, 8));
    EXPECT_EQ(mesh.boundingBoxMin(), Vector3f(-1, -2, -2));
    EXPECT_EQ(mesh.vertices[1].x, 1);
}

// The chalet seen from the south-west at 30 m, drawn by renderPlaced.
class ChaletPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
        dir = meshTestDir("chalet");
        std::string error;
        for (const meshmaker::DemoModel& m : meshmaker::demoModels()) {
            if (m.name == "chalet") {
                ASSERT_TRUE(meshmaker::writeMesh(dir + "chalet.mesh", m.model, error)) << error;
            }
        }
        mesh = SimpleMesh::load(dir + "chalet.mesh");
        ASSERT_TRUE(mesh);
        ASSERT_EQ(mesh->textures.size(), 1u);
        const UTMGeoRefTransform& geo = *mesh->geoReference();
        auto world = [&](float x, float y, float z) { return geo.transformPointDouble(Vector3f(x, y, z)); };
        camera.setViewport(gl.width(), gl.height());
        camera.setNearFar(1, 1000);
        camera.setLookAt(world(-14, -22, 7), world(0, 0, 3.5f), world(0, 0, 1) - world(0, 0, 0));
    }

    void TearDown() override
    {
        if (mesh)
            mesh->releaseGL();
    }

    QImage draw(int pass)
    {
        gl.bind();
        glClearColor(0.5f, 0.7f, 0.9f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        mesh->renderPlaced(camera, pass);
        return gl.grab();
    }

    testsupport::GLTestContext gl { 240, 180 };
    std::string dir;
    std::unique_ptr<SimpleMesh> mesh;
    Camera camera;
};

TEST_F(ChaletPicture, DrawnInPassZero)
{
    const QImage picture = draw(0);
    testsupport::savePicture(picture, "SimpleMesh_chalet");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (const SimpleMesh::Part& part : mesh->parts)
        EXPECT_NE(part.displayList, 0u);
    EXPECT_NE(mesh->textures[0]->textureName(), 0u);
    // Sky in the top corners; the timber walls (brown: red over blue) and
    // the red roof in the middle of the picture.
    const QColor sky(picture.pixel(3, 3));
    EXPECT_NEAR(sky.red(), 128, 1);
    EXPECT_NEAR(sky.green(), 178, 1);
    EXPECT_NEAR(sky.blue(), 230, 1);
    int timber = 0, roof = 0;
    for (int y = 40; y < 160; ++y)
        for (int x = 60; x < 180; ++x) {
            const QColor c(picture.pixel(x, y));
            if (c.red() > 90 && c.red() > c.green() && c.green() > c.blue() && c.blue() < 90)
                ++timber;
            if (c.red() > 2 * c.green() + 20 && c.red() < 140)
                ++roof;
        }
    EXPECT_GT(timber, 1500);
    EXPECT_GT(roof, 500);
    // The same picture a second time, from the display lists.
    EXPECT_EQ(draw(0), picture);
}

TEST_F(ChaletPicture, PickingByTrianglePushesPartAndTriangleNames)
{
    pickSetActive(true);
    pickBegin();
    draw(4);
    pickRestoreGLState();
    vosklet::GLColorPickBuffer buffer;
    pickReadBuffer(buffer);
    pickSetActive(false);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (const SimpleMesh::Part& part : mesh->parts)
        EXPECT_EQ(part.displayList, 0u);
    // Every triangle got its (part, triangle) name path.
    std::set<std::vector<std::int32_t>> paths(buffer.paths.begin(), buffer.paths.end());
    for (std::size_t p = 0; p < mesh->parts.size(); ++p)
        for (std::uint32_t t = 0; t < mesh->parts[p].triangleCount; ++t)
            EXPECT_EQ(paths.count({ std::int32_t(p), std::int32_t(t) }), 1u) << p << " " << t;
    // A pick at the middle of the picture finds a wall or roof triangle.
    const std::uint32_t id = pickReadIds(buffer, 0.5, 0.5, 1);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(buffer.path(id).size(), 2u);
    // The lists come at the first other pass.
    draw(0);
    for (const SimpleMesh::Part& part : mesh->parts)
        EXPECT_NE(part.displayList, 0u);
}

} // namespace

namespace {

// Each generated demo model, seen from the south-west at a distance of
// about its size, stands whole in the middle of the view.
TEST(DemoModelPictures, EachModelStandsInView)
{
    testsupport::GLTestContext gl(160, 160);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    const std::string dir = meshTestDir("demomodels");
    std::string error;
    ASSERT_TRUE(meshmaker::writeDemoModels(dir, error)) << error;
    for (const meshmaker::DemoModel& m : meshmaker::demoModels()) {
        SCOPED_TRACE(m.name);
        std::unique_ptr<SimpleMesh> mesh = SimpleMesh::load(dir + m.name + ".mesh");
        ASSERT_TRUE(mesh);
        const Vector3f lo = mesh->boundingBoxMin(), hi = mesh->boundingBoxMax();
        const Vector3f centre = (lo + hi) * 0.5f;
        const float size = (hi - lo).length();
        const UTMGeoRefTransform& geo = *mesh->geoReference();
        auto world = [&](const Vector3f& p) { return geo.transformPointDouble(p); };
        Camera camera;
        camera.setViewport(gl.width(), gl.height());
        camera.setNearFar(0.5, 1000);
        camera.setLookAt(world(centre + Vector3f(-0.6f * size, -1.1f * size, 0.4f * size)), world(centre),
            world(Vector3f(0, 0, 1)) - world(Vector3f(0, 0, 0)));
        gl.bind();
        glClearColor(0.5f, 0.7f, 0.9f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        mesh->renderPlaced(camera, 0);
        const QImage picture = gl.grab();
        testsupport::savePicture(picture, QString::fromStdString("SimpleMesh_demo_" + m.name));
        mesh->releaseGL();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // The model covers a good share of the middle of the picture, and
        // none of its border.
        int covered = 0, border = 0;
        for (int y = 0; y < 160; y += 2)
            for (int x = 0; x < 160; x += 2) {
                const bool model = QColor(picture.pixel(x, y)).blue() < 200;
                const bool middle = x >= 40 && x < 120 && y >= 40 && y < 120;
                covered += model && middle ? 1 : 0;
                border += model && (x < 4 || x >= 156 || y < 4 || y >= 156) ? 1 : 0;
            }
        EXPECT_GT(covered, 400);
        EXPECT_EQ(border, 0);
    }
}

} // namespace
