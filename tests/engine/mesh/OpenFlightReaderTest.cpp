// OpenFlight files as the mesh maker's writer makes them, read by the
// record parser and the simple-mesh reader: fans, nodes that are not
// applied (LOD, switch, matrix), parts per object and texture, text fields
// of both revisions, centring, the messages of records read short or long,
// and the refusals of broken files (lengths that do not advance or reach
// past the end, offsets outside the palette). Messages are caught from the
// parser's own streams.
#include "engine/mesh/OpenFlightParser.h"
#include "engine/mesh/SimpleMesh.h"
#include "engine/mesh/SimpleMeshOpenFlightReader.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "terrain-support/PixelStorage.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/makemesh/lib/ModelConverter.h"
#include "tools/makemesh/lib/OpenFlightWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

namespace {

using Writer = meshmaker::OpenFlightWriter;

void writePicture(const std::string& path)
{
    ImageBuffer image(2, 2, PIXEL_I8888);
    std::fill(image.data(), image.data() + image.byteCount(), std::uint8_t(200));
    ASSERT_TRUE(ImageCodec::encodeFile(path, &image, ImageCodec::PNG));
}

// A parse of the writer's bytes with its messages.
struct Parse {
    std::ostringstream out, err;
    OpenFlightParser parser { out, err };
    explicit Parse(const Writer& w)
    {
        std::istringstream in(std::string(w.bytes().begin(), w.bytes().end()));
        parser.readRecords(in);
    }
};

// Six vertices of all four kinds on a unit square and beyond.
std::vector<Writer::Vertex> squareVertices()
{
    return { { 68, 0, 0, 0, 0, 0 }, { 69, 1, 0, 0, 0, 0 }, { 70, 1, 1, 0, 0.5f, 0.25f }, { 71, 0, 1, 0, 0.75f, 1 },
        { 70, 0, 0, 1, 0, 0 }, { 70, 1, 0, 1, 0, 0 } };
}

TEST(OpenFlightParser, FansFacesUnderEveryNodeAndReportsWhatItSkips)
{
    Writer w(1570);
    w.header(40); // longer than its fields: re-synced without a word
    w.texturePalette(0, "bark.png");
    const auto o = w.vertexPalette(squareVertices());
    // group { LOD { object { quad } } switch { object { triangle } } }
    w.group();
    w.push();
    w.record(73, std::vector<std::uint8_t>(76)); // a level of detail
    w.push();
    w.object();
    w.push();
    w.face(0);
    w.push();
    w.vertexList({ o[0], o[1], o[2], o[3] });
    w.pop();
    w.pop();
    w.pop();
    w.record(96, std::vector<std::uint8_t>(24)); // a switch
    w.push();
    w.object();
    w.push();
    w.face(0);
    w.push();
    w.vertexList({ o[4], o[5], o[0] });
    w.pop();
    w.pop();
    w.pop();
    w.pop();
    Parse p(w);

    EXPECT_EQ(p.parser.formatRevision(), 1570);
    ASSERT_EQ(p.parser.vertices().size(), 6u);
    EXPECT_EQ(p.parser.vertices()[2].u, 0.5f);
    EXPECT_EQ(p.parser.vertices()[3].v, 1.0f);
    EXPECT_EQ(p.parser.vertices()[1].u, 0.0f);
    for (std::size_t i = 0; i < o.size(); ++i)
        EXPECT_EQ(p.parser.findVertex(o[i]), int(i));
    EXPECT_EQ(p.parser.findVertex(o[1] + 1), -1);

    // Both children are collected: (a, b, c), (a, c, d) from the quad.
    ASSERT_EQ(p.parser.objectCount(), 2u);
    EXPECT_EQ(p.parser.objects()[0].indices, (std::vector<std::uint32_t> { 0, 1, 2, 0, 2, 3 }));
    EXPECT_EQ(p.parser.objects()[1].indices, (std::vector<std::uint32_t> { 4, 5, 0 }));
    ASSERT_EQ(p.parser.objects()[0].groups.size(), 1u);
    EXPECT_EQ(p.parser.objects()[0].groups[0].count, 2u);

    EXPECT_EQ(p.out.str(), "  LOD_OP (80 bytes)\n  SWITCH_OP (28 bytes)\n");
    EXPECT_EQ(p.err.str(), "");
}

TEST(OpenFlightParser, PartsPerObjectAndTexture)
{
    TempDir temp;
    writePicture(temp.file("three.png"));
    writePicture(temp.file("five.png"));
    Writer w(1570);
    w.header();
    w.texturePalette(3, "three.png");
    w.texturePalette(5, "five.png");
    const auto o = w.vertexPalette(squareVertices());
    const std::pair<std::int16_t, std::int16_t> objects[] = { { 3, -1 }, { 5, 3 } };
    for (const auto& textures : objects) {
        w.object();
        w.push();
        for (std::int16_t texture : { textures.first, textures.second }) {
            w.face(texture);
            w.push();
            w.vertexList({ o[0], o[1], o[2] });
            w.pop();
        }
        w.pop();
    }
    std::string error;
    ASSERT_TRUE(w.save(temp.file("parts.flt"), error)) << error;

    SimpleMesh mesh;
    ASSERT_TRUE(mesh.loadFromFile(temp.file("parts.flt")));
    ASSERT_EQ(mesh.parts.size(), 3u);
    ASSERT_EQ(mesh.textures.size(), 3u);
    const char* names[] = { "three.png", "three.png", "five.png" };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(mesh.parts[i].name, names[i]);
        EXPECT_EQ(mesh.parts[i].textureIndex, i + 1);
        EXPECT_EQ(mesh.parts[i].triangleCount, 1u);
        EXPECT_EQ(mesh.parts[i].colour[3], 1.0f);
    }
    // All palette vertices, centred on their box (the unused ones too).
    ASSERT_EQ(mesh.vertices.size(), 6u);
    EXPECT_EQ(mesh.boundingBoxMin(), Vector3f(-0.5f, -0.5f, -0.5f));
    EXPECT_EQ(mesh.boundingBoxMax(), Vector3f(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(mesh.vertices[0].x, -0.5f);
}

TEST(OpenFlightParser, TextureNamesByRevision)
{
    const std::string longName = std::string(150, 'n') + ".png";
    const std::string shortName = std::string(70, 's') + ".png";
    const std::string exactName(200, 'x'); // no zero byte: cut at its size
    const struct {
        std::int32_t revision;
        std::string name;
        unsigned bytes;
    } cases[] = { { 1420, longName, 216 }, { 1420, exactName, 216 }, { 13, shortName, 96 } };
    for (const auto& c : cases) {
        Writer w(c.revision);
        w.header();
        w.texturePalette(7, c.name);
        w.texturePalette(8, "after.png");
        Parse p(w);
        EXPECT_EQ(OpenFlightParser::texturePaletteBytes(c.revision), c.bytes);
        EXPECT_EQ(p.parser.texturePalette().at(7), c.name) << c.revision;
        EXPECT_EQ(p.parser.texturePalette().at(8), "after.png") << c.revision;
        EXPECT_EQ(p.err.str(), "") << c.revision;
    }
}

TEST(OpenFlightParser, MatrixAndRecordsOfTheWrongLength)
{
    Writer w(1570);
    w.header();
    const auto o = w.vertexPalette(squareVertices());
    w.group(4); // four bytes more than its fields
    w.push();
    w.object();
    w.push();
    w.matrix();
    w.face(-1);
    w.push();
    w.vertexList({ o[0], o[1], o[2] });
    w.pop();
    w.pop();
    w.pop();
    Parse p(w);
    EXPECT_EQ(p.out.str(), "    MATRIX_OP (68 bytes)\n");
    EXPECT_EQ(p.err.str(),
        "warning: out of sync in IO, re-syncing (op was GROUP_OP).\n"
        "20 bytes consumed, should be 24.\n");
    // Reading went on: the object is there, its geometry untransformed.
    ASSERT_EQ(p.parser.objectCount(), 1u);
    EXPECT_EQ(p.parser.objects()[0].groups[0].texture, -1);
    EXPECT_EQ(p.parser.vertices()[1].position[0], 1.0);
}

TEST(OpenFlightParser, BrokenFilesEndTheParseOrLoseOnlyWhatIsBroken)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> tail;
        const char* message;
    };
    const Case cases[] = {
        { "a length below 4", { 0, 2, 0, 2, 0, 10, 0, 4 }, "shorter than its own header; reading stops." },
        { "a length of 0", { 0, 2, 0, 0 }, "shorter than its own header; reading stops." },
        { "a length past the end", { 0, 2, 0, 200, 0, 0, 0, 0 }, "reaches past the end of the file" },
    };
    for (const Case& c : cases) {
        Writer w(1570);
        w.header();
        w.raw(c.tail);
        Parse p(w);
        EXPECT_NE(p.err.str().find(c.message), std::string::npos) << c.what << ": " << p.err.str();
        EXPECT_EQ(p.parser.objectCount(), 0u);
    }

    // An offset outside the palette: the triangles that use it are dropped,
    // the others kept; a vertex list before any face has no texture.
    Writer w(1570);
    w.header();
    const auto o = w.vertexPalette(squareVertices());
    w.object();
    w.push();
    w.vertexList({ o[0], o[1], o[2], o[3] + 3, o[4] });
    w.pop();
    // A vertex record after the palette's end is not taken.
    w.record(68, std::vector<std::uint8_t>(36));
    Parse p(w);
    ASSERT_EQ(p.parser.objectCount(), 1u);
    EXPECT_EQ(p.parser.objects()[0].indices, (std::vector<std::uint32_t> { 0, 1, 2 }));
    EXPECT_EQ(p.parser.objects()[0].groups[0].texture, -1);
    EXPECT_EQ(p.parser.vertices().size(), 6u);
    EXPECT_EQ(p.err.str(),
        "Unknown vertex referenced!\n"
        "Unexpected vertex record!\n"
        "warning: out of sync in IO, re-syncing (op was VERTEX_C_OP).\n"
        "4 bytes consumed, should be 40.\n");
}

TEST(OpenFlightParser, NamesOfOpcodes)
{
    const std::pair<int, const char*> cases[] = { { 0, "UNKNOWN_OP" }, { 1, "HEADER_OP" }, { 6, "UNKNOWN_OP" },
        { 49, "MATRIX_OP" }, { 119, "BOUNDING_HISTOGRAM" }, { 133, "SHADER_PALETTE_OP" }, { 134, "UNKNOWN_OP" },
        { 65535, "UNKNOWN_OP" } };
    for (const auto& [opcode, name] : cases)
        EXPECT_STREQ(OpenFlightParser::opcodeName(opcode), name) << opcode;
}

TEST(OpenFlightReader, RegisteredOnceAndChosenByExtension)
{
    SimpleMesh::registerReaders();
    registerOpenFlightReader();
    int readers = 0;
    for (SimpleMeshReader* reader : SimpleMesh::readers())
        readers += dynamic_cast<SimpleMeshOpenFlightReader*>(reader) != nullptr;
    EXPECT_EQ(readers, 1);
    EXPECT_TRUE(dynamic_cast<SimpleMeshOpenFlightReader*>(SimpleMesh::findReader("tower.FLT")));
    EXPECT_EQ(SimpleMeshOpenFlightReader().fourCC(), FourCC());

    TempDir temp;
    SimpleMesh mesh;
    EXPECT_FALSE(mesh.loadFromFile(temp.file("missing.flt")));
    std::ofstream(temp.file("empty.flt"));
    EXPECT_FALSE(mesh.loadFromFile(temp.file("empty.flt")));
}

// A textured house: four walls and a floor, all with one texture.
const char* houseObj = R"(mtllib house.mtl
v 0 0 0
v 4 0 0
v 4 3 0
v 0 3 0
v 0 0 2
v 4 0 2
v 4 3 2
v 0 3 2
vt 0 0
vt 1 0
vt 1 1
vt 0 1
usemtl wood
f 1/1 2/2 6/3 5/4
f 2/1 3/2 7/3 6/4
f 3/1 4/2 8/3 7/4
f 4/1 1/2 5/3 8/4
f 4/1 3/2 2/3 1/4
)";

using Corner = std::array<float, 5>;

std::vector<std::array<Corner, 3>> centredTriangles(const SimpleMesh& mesh)
{
    const Vector3f centre = (mesh.boundingBoxMin() + mesh.boundingBoxMax()) * 0.5f;
    std::vector<std::array<Corner, 3>> out;
    for (const SimpleMesh::Part& part : mesh.parts)
        for (std::size_t i = 0; i + 2 < part.indices.size(); i += 3) {
            std::array<Corner, 3> t;
            for (int c = 0; c < 3; ++c) {
                const SimpleMesh::Vertex& v = mesh.vertices.at(part.indices[i + std::size_t(c)]);
                t[std::size_t(c)] = { v.x - centre.x, v.y - centre.y, v.z - centre.z, v.u, v.v };
            }
            out.push_back(t);
        }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(OpenFlightReader, AModelConvertedBothWaysReadsTheSame)
{
    TempDir temp;
    std::ofstream(temp.file("house.obj")) << houseObj;
    std::ofstream(temp.file("house.mtl")) << "newmtl wood\nKd 1 1 1\nmap_Kd wood.png\n";
    writePicture(temp.file("wood.png"));
    meshmaker::MeshModel model;
    std::string error;
    ASSERT_TRUE(meshmaker::convertModel(temp.file("house.obj"), model, error)) << error;
    ASSERT_TRUE(meshmaker::writeOpenFlight(temp.file("house.flt"), model, error)) << error;
    ASSERT_TRUE(meshmaker::writeMesh(temp.file("house.mesh"), model, error)) << error;

    SimpleMesh flt, native;
    ASSERT_TRUE(flt.loadFromFile(temp.file("house.flt")));
    ASSERT_TRUE(native.loadFromFile(temp.file("house.mesh")));
    EXPECT_EQ(flt.triangleCount(), 10u);
    EXPECT_EQ(flt.triangleCount(), native.triangleCount());
    const auto a = centredTriangles(flt), b = centredTriangles(native);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t t = 0; t < a.size(); ++t)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 5; ++k)
                EXPECT_NEAR(a[t][std::size_t(c)][std::size_t(k)], b[t][std::size_t(c)][std::size_t(k)], 1e-5f)
                    << t << " " << c << " " << k;
    EXPECT_EQ(flt.textures.size(), 1u);

    // The file holds its faces counter-clockwise seen from outside, as the
    // format wants them: each face's normal points away from the box's middle.
    std::ifstream in(temp.file("house.flt"), std::ios::binary);
    std::ostringstream out, err;
    OpenFlightParser parser(out, err);
    parser.readRecords(in);
    ASSERT_EQ(parser.objectCount(), 1u);
    const std::vector<std::uint32_t>& indices = parser.objects()[0].indices;
    ASSERT_EQ(indices.size(), 30u);
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        Vector3d p[3];
        for (int c = 0; c < 3; ++c) {
            const double* q = parser.vertices().at(indices[t + std::size_t(c)]).position;
            p[c] = Vector3d(q[0], q[1], q[2]);
        }
        const Vector3d n = (p[1] - p[0]).cross(p[2] - p[0]);
        const Vector3d outward = (p[0] + p[1] + p[2]) * (1.0 / 3.0) - Vector3d(2, 1.5, 1);
        EXPECT_GT(n.dot(outward), 0.0) << "triangle " << t / 3;
    }
}

} // namespace
