// The mesh maker's converter: an OBJ model written here (quads, triangles,
// two materials, one texture) turned into a native mesh and read back by
// the native reader, checked against the Open Asset Import Library's own
// command-line report ("assimp info") of the same file.
#include "engine/mesh/SimpleMesh.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "terrain-support/PixelStorage.h"
#include "tools/makemesh/lib/DemoModels.h"
#include "tools/makemesh/lib/ModelConverter.h"
#include "tests/terrain-support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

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
