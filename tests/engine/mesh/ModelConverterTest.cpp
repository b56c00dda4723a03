// The mesh maker's converter: an OBJ model written here (quads, triangles,
// two materials, one texture) turned into a native mesh and read back by
// the native reader, checked against the Open Asset Import Library's own
// command-line report ("assimp info") of the same file.
#include "engine/geo/Datum.h"
#include "engine/geo/MatrixTransform.h"
#include "engine/mesh/PlaceableMesh.h"
#include "engine/mesh/SimpleMesh.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "terrain-support/PixelStorage.h"
#include "tools/makemesh/lib/DemoModels.h"
#include "tools/makemesh/lib/ModelConverter.h"
#include "tests/terrain-support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>
#include <vector>

namespace {

// A folder of the test's own (test programs run side by side), with a
// trailing "/".
std::string folderOf(const TempDir& temp)
{
    return temp.path() + "/";
}

std::string runCommand(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// A shed: a floor quad, four wall quads (textured "planks.png") and a
// pyramid roof of four triangles (untextured).
const char* shedObj = R"(mtllib shed.mtl
v -2 -1.5 0
v 2 -1.5 0
v 2 1.5 0
v -2 1.5 0
v -2 -1.5 2.5
v 2 -1.5 2.5
v 2 1.5 2.5
v -2 1.5 2.5
v 0 0 4.25
vt 0 0
vt 1 0
vt 1 1
vt 0 1
usemtl walls
f 1/1 2/2 6/3 5/4
f 2/1 3/2 7/3 6/4
f 3/1 4/2 8/3 7/4
f 4/1 1/2 5/3 8/4
usemtl roof
f 5 6 9
f 6 7 9
f 7 8 9
f 8 5 9
f 4 3 2 1
)";

const char* shedMtl = R"(newmtl walls
Kd 0.8 0.6 0.4
map_Kd planks.png
newmtl roof
Kd 0.5 0.1 0.1
)";

TEST(ModelConverter, ObjConvertsAsTheImportLibraryReadsIt)
{
    TempDir temp;
    const std::string dir = folderOf(temp);
    std::ofstream(dir + "shed.obj") << shedObj;
    std::ofstream(dir + "shed.mtl") << shedMtl;
    ImageBuffer planks(4, 4, PIXEL_I8888);
    ASSERT_TRUE(ImageCodec::encodeFile(dir + "planks.png", &planks, ImageCodec::PNG));

    meshmaker::MeshModel model;
    std::string error;
    ASSERT_TRUE(meshmaker::convertModel(dir + "shed.obj", model, error)) << error;
    ASSERT_TRUE(meshmaker::writeMesh(dir + "out.mesh", model, error)) << error;
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir + "out.1.png")));

    std::unique_ptr<SimpleMesh> mesh = SimpleMesh::load(dir + "out.mesh");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->textures.size(), 1u);
    ASSERT_EQ(mesh->parts.size(), 2u);
    std::uint32_t textured = 0;
    for (const SimpleMesh::Part& part : mesh->parts)
        textured += part.textureIndex == 1 ? part.triangleCount : 0;
    EXPECT_EQ(textured, 8u); // four wall quads

    const std::string info = runCommand("assimp info " + dir + "shed.obj");
    std::smatch faces;
    ASSERT_TRUE(std::regex_search(info, faces, std::regex("Faces:\\s+(\\d+)"))) << info;
    EXPECT_EQ(mesh->triangleCount(), std::stoul(faces[1]));
    EXPECT_EQ(mesh->triangleCount(), 14u);

    // The box is that of the OBJ's vertices, as the library reports it.
    const std::regex point("(Minimum|Maximum) point\\s+\\(([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+)\\)");
    int seen = 0;
    for (auto it = std::sregex_iterator(info.begin(), info.end(), point); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        const Vector3f reported(std::stof(m[2]), std::stof(m[3]), std::stof(m[4]));
        const Vector3f& ours = m[1] == "Minimum" ? mesh->boundingBoxMin() : mesh->boundingBoxMax();
        EXPECT_EQ(ours, reported) << m[1];
        ++seen;
    }
    EXPECT_EQ(seen, 2) << info;
    EXPECT_EQ(mesh->boundingBoxMin(), Vector3f(-2, -1.5f, 0));
    EXPECT_EQ(mesh->boundingBoxMax(), Vector3f(2, 1.5f, 4.25f));
}

TEST(ModelConverter, RefusesWhatItCannotRead)
{
    TempDir temp;
    const std::string dir = folderOf(temp);
    meshmaker::MeshModel model;
    std::string error;
    EXPECT_FALSE(meshmaker::convertModel(dir + "missing.obj", model, error));
    EXPECT_FALSE(error.empty());
    // Lines only: no triangles to make a mesh of.
    std::ofstream(dir + "lines.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2 3\n";
    error.clear();
    EXPECT_FALSE(meshmaker::convertModel(dir + "lines.obj", model, error));
    EXPECT_FALSE(error.empty());
}

// A unit box of 8 corners and 12 triangles whose one material takes its
// base colour from a texture, in glTF 2.0: the binary container (".glb")
// with the picture in its own buffer, or the text form (".gltf") with the
// geometry in "box.bin" and the picture named by its URI.
class GltfBox {
public:
    // The box from low to high (a unit box by default), its triangles
    // counter-clockwise seen from outside, as glTF wants them.
    explicit GltfBox(const Vector3f& low = Vector3f(0, 0, 0), const Vector3f& high = Vector3f(1, 1, 1))
        : m_low(low)
        , m_high(high)
    {
        float corners[8][3] = { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 1, 0, 1 },
            { 1, 1, 1 }, { 0, 1, 1 } };
        for (auto& corner : corners) {
            corner[0] = corner[0] != 0 ? high.x : low.x;
            corner[1] = corner[1] != 0 ? high.y : low.y;
            corner[2] = corner[2] != 0 ? high.z : low.z;
        }
        const float uvs[8][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { 0, 1 }, { 1, 1 }, { 1, 0 }, { 0, 0 } };
        const std::uint16_t triangles[36] = { 0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5,
            2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7 };
        append(corners, sizeof corners);
        append(uvs, sizeof uvs);
        append(triangles, sizeof triangles);
    }

    // The binary container with the picture's bytes as its image.
    std::vector<char> glb(const std::vector<char>& picture) const
    {
        std::vector<char> bin = m_geometry;
        bin.insert(bin.end(), picture.begin(), picture.end());
        while (bin.size() % 4)
            bin.push_back(0);
        std::string json = gltfJson(R"({"bufferView":3,"mimeType":"image/png"})", "", bin.size(), picture.size());
        while (json.size() % 4)
            json.push_back(' ');
        std::vector<char> out;
        auto u32 = [&out](std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.push_back(char((v >> (8 * i)) & 0xff));
        };
        out.insert(out.end(), { 'g', 'l', 'T', 'F' });
        u32(2);
        u32(std::uint32_t(12 + 8 + json.size() + 8 + bin.size()));
        u32(std::uint32_t(json.size()));
        u32(0x4E4F534A); // "JSON"
        out.insert(out.end(), json.begin(), json.end());
        u32(std::uint32_t(bin.size()));
        u32(0x004E4942); // "BIN"
        out.insert(out.end(), bin.begin(), bin.end());
        return out;
    }

    // Writes DIR/NAME.gltf and DIR/box.bin; the picture is the file the URI names.
    void writeGltf(const std::string& dir, const std::string& name, const std::string& imageUri) const
    {
        std::ofstream(dir + "box.bin", std::ios::binary).write(m_geometry.data(), std::streamsize(m_geometry.size()));
        std::ofstream(dir + name + ".gltf")
            << gltfJson("{\"uri\":\"" + imageUri + "\"}", "\"uri\":\"box.bin\",", m_geometry.size(), 0);
    }

private:
    void append(const void* bytes, std::size_t size)
    {
        const char* b = static_cast<const char*>(bytes);
        m_geometry.insert(m_geometry.end(), b, b + size); // little-endian machine, as glTF
    }

    std::string gltfJson(
        const std::string& image, const std::string& bufferUri, std::size_t bufferLength, std::size_t pictureLength) const
    {
        std::ostringstream j;
        j << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
          << R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"indices":2,"material":0}]}],)"
          << R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0},"baseColorFactor":[1,1,1,1]}}],)"
          << R"("textures":[{"source":0}],"images":[)" << image << "],"
          << R"("buffers":[{)" << bufferUri << R"("byteLength":)" << bufferLength << "}],"
          << R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":96},{"buffer":0,"byteOffset":96,"byteLength":64},)"
          << R"({"buffer":0,"byteOffset":160,"byteLength":72})";
        if (pictureLength)
            j << R"(,{"buffer":0,"byteOffset":232,"byteLength":)" << pictureLength << "}";
        j << "],"
          << R"("accessors":[{"bufferView":0,"componentType":5126,"count":8,"type":"VEC3","min":[)" << m_low.x << ","
          << m_low.y << "," << m_low.z << R"(],"max":[)" << m_high.x << "," << m_high.y << "," << m_high.z << "]},"
          << R"({"bufferView":1,"componentType":5126,"count":8,"type":"VEC2"},)"
          << R"({"bufferView":2,"componentType":5123,"count":36,"type":"SCALAR"}]})";
        return j.str();
    }

    Vector3f m_low, m_high;
    std::vector<char> m_geometry;
};

std::vector<char> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 4 x 4 PNG of one colour, as bytes.
std::vector<char> pngOfColour(const std::string& dir, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    ImageBuffer picture(4, 4, PIXEL_I8888);
    for (int i = 0; i < 16; ++i) {
        std::uint8_t* p = picture.data() + 4 * i;
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
    EXPECT_TRUE(ImageCodec::encodeFile(dir + "picture.png", &picture, ImageCodec::PNG));
    return fileBytes(dir + "picture.png");
}

// Standard error of a call, for the converter's messages.
template <typename F>
std::string errorOutputOf(F call)
{
    std::ostringstream captured;
    std::streambuf* before = std::cerr.rdbuf(captured.rdbuf());
    call();
    std::cerr.rdbuf(before);
    return captured.str();
}

// glTF models keep their base-colour texture, embedded in a binary file or
// beside a text one (its URI percent-encoded), and the texture is written
// as OUT.1.png in the picture's own colour. A texture that is missing or
// does not decode is named on standard error; the box stays, untextured.
TEST(ModelConverter, GltfBaseColourTextures)
{
    TempDir temp;
    const std::string dir = folderOf(temp);
    const GltfBox box;
    const std::vector<char> red = pngOfColour(dir, 200, 30, 40);
    const std::vector<char> textured = box.glb(red);
    std::ofstream(dir + "textured.glb", std::ios::binary).write(textured.data(), std::streamsize(textured.size()));
    const std::vector<char> broken = box.glb(std::vector<char>(64, 'x'));
    std::ofstream(dir + "broken.glb", std::ios::binary).write(broken.data(), std::streamsize(broken.size()));
    const std::vector<char> green = pngOfColour(dir, 20, 180, 60);
    std::ofstream(dir + "bark dark.png", std::ios::binary).write(green.data(), std::streamsize(green.size()));
    box.writeGltf(dir, "beside", "bark%20dark.png");
    box.writeGltf(dir, "missing", "no-such-bark.png");

    // The import library itself sees the picture inside the binary file.
    const std::string info = runCommand("assimp info " + dir + "textured.glb");
    EXPECT_TRUE(std::regex_search(info, std::regex("Textures \\(embed\\.\\):\\s+1\\n"))) << info;

    struct Case {
        const char* file;
        bool textured;
        std::uint8_t r, g, b;
        const char* message;
    };
    const Case cases[] = {
        { "textured.glb", true, 200, 30, 40, nullptr },
        { "beside.gltf", true, 20, 180, 60, nullptr },
        { "broken.glb", false, 0, 0, 0, "embedded in" },
        { "missing.gltf", false, 0, 0, 0, "no-such-bark.png not found" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        meshmaker::MeshModel model;
        meshmaker::ConvertReport report;
        std::string error;
        bool converted = false;
        const std::string messages
            = errorOutputOf([&] { converted = meshmaker::convertModel(dir + c.file, model, error, &report); });
        ASSERT_TRUE(converted) << error;
        EXPECT_EQ(model.triangleCount(), 12u);
        const std::string out = dir + "out-" + c.file + ".mesh";
        const std::string texturePath = dir + "out-" + c.file + ".1.png";
        ASSERT_TRUE(meshmaker::writeMesh(out, model, error)) << error;
        std::unique_ptr<SimpleMesh> mesh = SimpleMesh::load(out);
        ASSERT_TRUE(mesh);
        ASSERT_EQ(mesh->parts.size(), 1u);
        if (c.textured) {
            EXPECT_EQ(report.texturesMissing, 0u);
            EXPECT_EQ(messages, "");
            EXPECT_EQ(mesh->textures.size(), 1u);
            EXPECT_EQ(mesh->parts[0].textureIndex, 1u);
            std::unique_ptr<ImageBuffer> written = ImageCodec::loadImageAs(texturePath, PIXEL_I8888);
            ASSERT_TRUE(written);
            EXPECT_EQ(written->width(), 4u);
            const std::uint8_t* p = written->data();
            EXPECT_EQ(int(p[0]), c.r);
            EXPECT_EQ(int(p[1]), c.g);
            EXPECT_EQ(int(p[2]), c.b);
        } else {
            EXPECT_EQ(report.texturesMissing, 1u);
            EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
            EXPECT_NE(messages.find("untextured"), std::string::npos) << messages;
            EXPECT_EQ(mesh->textures.size(), 0u);
            EXPECT_EQ(mesh->parts[0].textureIndex, 0u);
            EXPECT_FALSE(QFile::exists(QString::fromStdString(texturePath)));
        }
    }
}

// A glTF house 10 m wide, 9 m tall and 8 m deep, y up as glTF has it
// ((-5, 0, -4) to (5, 9, 4)): converted, it is z up ((-5, -4, 0) to
// (5, 4, 9)) with its roof facing up, and placed with the model placer it
// stands 9 m tall in the view's up direction, as the glTF file placed
// itself does.
TEST(ModelConverter, GltfHouseStandsUprightWhenPlaced)
{
    TempDir temp;
    const std::string dir = folderOf(temp);
    const GltfBox house(Vector3f(-5, 0, -4), Vector3f(5, 9, 4));
    const std::vector<char> picture = pngOfColour(dir, 120, 90, 60);
    const std::vector<char> glb = house.glb(picture);
    std::ofstream(dir + "house.glb", std::ios::binary).write(glb.data(), std::streamsize(glb.size()));
    house.writeGltf(dir, "house", "picture.png");

    const GeodCoordd place(47.25, 11.4);
    const Datum& datum = Datum::defaultDatum();
    const Vector3f axes[3] = { Vector3f(datum.eastVector(place.lat, place.lon)),
        Vector3f(datum.northVector(place.lat, place.lon)), Vector3f(datum.upVector(place.lat, place.lon)) };
    // The placed model's extents east, north and up, in metres.
    auto placedExtents = [&](const std::string& file) {
        PlaceableMesh placed(place, 1000.0, 1);
        placed.load(file);
        const Vector3f low = placed.mesh()->boundingBoxMin(), high = placed.mesh()->boundingBoxMax();
        Vector3f lowest(1e9f, 1e9f, 1e9f), highest(-1e9f, -1e9f, -1e9f);
        for (int corner = 0; corner < 8; ++corner) {
            const Vector3f p((corner & 1) ? high.x : low.x, (corner & 2) ? high.y : low.y, (corner & 4) ? high.z : low.z);
            const Vector3f world = placed.transform()->matrix().transformPoint(p);
            for (int a = 0; a < 3; ++a) {
                const float along = world.dot(axes[a]);
                lowest[a] = std::min(lowest[a], along);
                highest[a] = std::max(highest[a], along);
            }
        }
        return highest - lowest;
    };
    auto expectStanding = [](const Vector3f& extents, const std::string& what) {
        EXPECT_NEAR(extents.x, 10.0f, 1e-3f) << what << ": east";
        EXPECT_NEAR(extents.y, 8.0f, 1e-3f) << what << ": north";
        EXPECT_NEAR(extents.z, 9.0f, 1e-3f) << what << ": up";
    };

    for (const char* file : { "house.glb", "house.gltf" }) {
        SCOPED_TRACE(file);
        meshmaker::MeshModel model;
        std::string error;
        ASSERT_TRUE(meshmaker::convertModel(dir + file, model, error)) << error;
        Vector3f low, high;
        model.bounds(low, high);
        EXPECT_NEAR((low - Vector3f(-5, -4, 0)).length(), 0.0f, 1e-5f)
            << low.x << " " << low.y << " " << low.z;
        EXPECT_NEAR((high - Vector3f(5, 4, 9)).length(), 0.0f, 1e-5f)
            << high.x << " " << high.y << " " << high.z;
        // The roof's two triangles face up: stored in the file's winding
        // (clockwise from outside), read backwards they turn
        // counter-clockwise about +z.
        int roof = 0;
        for (const meshmaker::MeshPart& part : model.parts)
            for (std::size_t t = 0; t + 2 < part.indices.size(); t += 3) {
                const meshmaker::MeshVertex& a = model.vertices[part.indices[t + 2]];
                const meshmaker::MeshVertex& b = model.vertices[part.indices[t + 1]];
                const meshmaker::MeshVertex& c = model.vertices[part.indices[t]];
                if (a.z != 9.0f || b.z != 9.0f || c.z != 9.0f)
                    continue;
                ++roof;
                const Vector3f n = Vector3f(b.x - a.x, b.y - a.y, b.z - a.z).cross(Vector3f(c.x - a.x, c.y - a.y, c.z - a.z));
                EXPECT_GT(n.z, 0.0f) << "roof triangle " << t / 3;
            }
        EXPECT_EQ(roof, 2);
        const std::string out = dir + file + ".mesh";
        ASSERT_TRUE(meshmaker::writeMesh(out, model, error)) << error;
        EXPECT_EQ(PlaceableMesh::coordinateModeOf(out), 1);
        expectStanding(placedExtents(out), std::string("the converted ") + file);
        expectStanding(placedExtents(dir + file), std::string("the placed ") + file);
    }
}

// Every generated demo model reads back with the triangles it was made of.
TEST(ModelConverter, DemoModelsReadBack)
{
    TempDir temp;
    const std::string dir = folderOf(temp);
    std::string error;
    ASSERT_TRUE(meshmaker::writeDemoModels(dir, error)) << error;
    for (const meshmaker::DemoModel& m : meshmaker::demoModels()) {
        SCOPED_TRACE(m.name);
        std::unique_ptr<SimpleMesh> mesh = SimpleMesh::load(dir + m.name + ".mesh");
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->triangleCount(), m.model.triangleCount());
        EXPECT_EQ(mesh->textures.size(), m.model.textures.size());
        EXPECT_GT(mesh->triangleCount(), 10u);
        EXPECT_LT(mesh->triangleCount(), 500u); // low-poly
        EXPECT_NEAR(mesh->position().y, 600000, 200); // easting near the relief's centre
    }
}

} // namespace
