// The CAD mesh record: its file format (the smallest file, indices that
// use their low 16 bits, files whose counts do not fit their size), its
// texture, and its placement on the generated relief, checked against the
// relief's own render space.
#include "tests/GLTestSupport.h"

#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/TerrainDataset.h"
#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/Datum.h"
#include "engine/geo/MatrixTransform.h"
#include "engine/geo/trProjection.h"
#include "engine/mesh/IndexedTriangleMesh.h"
#include "engine/render/CADMesh.h"
#include "engine/render/CADMeshRenderer.h"
#include "engine/render/Terrain.h"
#include "tests/engine/CapturedLog.h"
#include "tests/engine/ReliefSupport.h"
#include "engine/gl/TextureMapImage.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/makemesh/lib/CadHouse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Projected metres to degrees around the relief; false outside a square of
// 40 km around (601830, 5207050) and for the origin's far-away offset only
// when asked.
class SquareGeoreference : public CoordinateTransform {
public:
    // The base class takes a projection that the override does not consult.
    SquareGeoreference()
        : CoordinateTransform(trProjection())
    {
    }
    bool projectedToGeodetic(const Vector2d& p, GeodCoordd& out) const override
    {
        // Round scales are enough here, because these tests look at acceptance and refusal, not at
        // exact positions. The output is filled in even when the point is refused.
        out.lat = 47.0 + (p.y - 5207050.0) / 111000.0;
        out.lon = 10.0 + (p.x - 601830.0) / 76000.0;
        // The exact comparison works because the tests pass these same constants to load(). The
        // origin must be accepted, since a mesh's transform is built relative to its render-space
        // point.
        const bool origin = p.x == CADMeshRenderer::kOriginX && p.y == CADMeshRenderer::kOriginY;
        return origin || (std::fabs(p.x - 601830.0) < 20000.0 && std::fabs(p.y - 5207050.0) < 20000.0);
    }
};

// Writes the low byte first whatever the host's byte order: 0x70000 becomes 00 00 07 00.
void cadPutWord(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char(v >> (8 * i)));
}

void cadPutFloat(std::string& out, float f)
{
    // Copying the bytes gets at the float's bit pattern without breaking the aliasing rules.
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    cadPutWord(out, bits);
}

// A box of 20 x 20 x 10 m around (easting, northing) relative to the
// stage's origin.
std::string boxHeader(double easting = 601830.0, double northing = 5207050.0)
{
    // The result is six floats, 24 bytes, in the order x0, y0, x1, y1, z0, z1; the heights are not
    // relative to anything.
    std::string out;
    for (double v : { easting - 10 - CADMeshRenderer::kOriginX, northing - 10 - CADMeshRenderer::kOriginY,
             easting + 10 - CADMeshRenderer::kOriginX, northing + 10 - CADMeshRenderer::kOriginY, 900.0, 910.0 })
        cadPutFloat(out, float(v));
    return out;
}

// Header, the indices, three vertices (positions and texture coordinates).
std::string oneTriangle(const std::vector<std::uint32_t>& indices, const std::string& header = boxHeader())
{
    // With three indices the index count is at byte 24, the indices at 28, the vertex count at 40,
    // the positions at 44 and the texture coordinates at 80, which makes 104 bytes. The cut-off
    // cases rely on these offsets.
    std::string out = header;
    cadPutWord(out, std::uint32_t(indices.size()));
    for (std::uint32_t i : indices)
        cadPutWord(out, i);
    // The vertex count is three whatever the indices say, so a caller can pass an index that
    // points past the vertices.
    cadPutWord(out, 3);
    // Three floats per vertex, in the mesh's local frame around the centre of the box.
    for (float v : { -5.f, -5.f, -5.f, 5.f, -5.f, -5.f, 0.f, 5.f, 5.f })
        cadPutFloat(out, v);
    for (float v : { 0.f, 1.f, 1.f, 1.f, 0.5f, 0.f })
        cadPutFloat(out, v);
    return out;
}

void writeCadFile(const std::string& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // anything loads it. Truncating lets a test reuse one name for a shorter file.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// Supplies a temporary directory with the maker's house and its JPEG, so tests can pair a handmade
// mesh file with a real texture. The directory must be declared before the texture path, which is
// initialised from it.
struct CadFiles {
    TempDir dir;
    std::string texture = dir.file("house.jpg");
    CadFiles()
    {
        std::string error;
        EXPECT_TRUE(meshmaker::writeCadMesh(dir.file("house.cad"), meshmaker::cadHouse(), error)) << error;
    }
    // Returns the full path, ready to be passed to load().
    std::string write(const std::string& name, const std::string& bytes) const
    {
        writeCadFile(dir.file(name), bytes);
        return dir.file(name);
    }
};

} // namespace

// Mesh files hold offsets from an origin that the maker and the stage each define for themselves.
// If the two differed, every house would be shifted by the difference.
TEST(CADMesh, TheMakersOriginIsTheStages)
{
    EXPECT_EQ(meshmaker::kCadOriginX, CADMeshRenderer::kOriginX);
    EXPECT_EQ(meshmaker::kCadOriginY, CADMeshRenderer::kOriginY);
}

// Each index takes four bytes in the file but is kept as 16 bits: 65537 is 0x10001 and becomes 1,
// 0x70000 becomes 0 and 0xFFFF0002 becomes 2. The high bits are dropped without an error, provided
// the remaining index is below the vertex count.
TEST(CADMesh, OneTriangleIs104BytesAndAnIndexUsesItsLow16Bits)
{
    const CadFiles files;
    const SquareGeoreference georeference;
    struct Case {
        const char* name;
        std::vector<std::uint32_t> indices;
        std::vector<std::uint16_t> expected;
    } cases[] = {
        { "plain", { 0, 1, 2 }, { 0, 1, 2 } },
        { "wrapped", { 0, 65537, 2 }, { 0, 1, 2 } },
        { "high bits", { 0x70000, 0xFFFF0002u, 1 }, { 0, 2, 1 } },
    };
    for (const Case& c : cases) {
        const std::string bytes = oneTriangle(c.indices);
        ASSERT_EQ(bytes.size(), 104u) << c.name;
        const std::string path = files.write("triangle.cad", bytes);
        CADMesh mesh;
        ASSERT_TRUE(mesh.load(path, files.texture, &georeference, CADMeshRenderer::kOriginX, CADMeshRenderer::kOriginY))
            << c.name;
        const IndexedTriangleMesh* m = mesh.mesh();
        ASSERT_TRUE(m);
        ASSERT_EQ(m->indexCount(), 3u);
        ASSERT_EQ(m->vertexCount(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(m->indices()[i], c.expected[i]) << c.name << " index " << i;
        // Positions are a flat array of floats: element 3 is the second vertex's x and element 7
        // the third vertex's y. Texture coordinates are indexed by vertex instead.
        EXPECT_EQ(m->positions()[3], 5.0f);
        EXPECT_EQ(m->positions()[7], 5.0f);
        EXPECT_EQ(m->texCoords()[2].x, 0.5f);
        EXPECT_EQ(m->texCoords()[0].y, 1.0f);
        ASSERT_TRUE(mesh.texture());
        EXPECT_EQ(const_cast<MipMapTextureMapImage*>(mesh.texture())->getWidth(), 256u);
        EXPECT_EQ(mesh.box().z1, 910.0f);
    }
}

TEST(CADMesh, FilesThatDoNotHoldWhatTheyAnnounceAreRefused)
{
    const CadFiles files;
    const SquareGeoreference georeference;
    const std::string good = oneTriangle({ 0, 1, 2 });
    // Four bytes for each of 0xFFFFFFFF indices do not fit in 32 bits, so the size check must not
    // be fooled by a wrapped product.
    std::string hugeIndexCount = boxHeader();
    cadPutWord(hugeIndexCount, 0xFFFFFFFFu);
    std::string hugeVertexCount = boxHeader();
    // With no indices the vertex count follows directly. At 12 bytes of position and 8 of texture
    // coordinates per vertex, 0x40000000 vertices give sizes that are both 0 modulo 2^32, so a
    // check in 32 bits would find that they fit.
    cadPutWord(hugeVertexCount, 0);
    cadPutWord(hugeVertexCount, 0x40000000u);
    // Failing within the first 24 bytes gives the header message; everything after the box gives
    // the mesh data message.
    const std::string header = "Error reading bounding box info from file ";
    const std::string body = "Error reading mesh data from file ";
    // The lengths cut the good file inside or just before each section: 24 ends after the box, 32
    // after the first index, 40 before the vertex count, 70 among the positions, and 103 is one
    // byte short. In the last case 0x10003 becomes 3, which shows that the range check also covers
    // the index left after the high bits are dropped.
    const struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        { "empty", "", header },
        { "half a header", good.substr(0, 12), header },
        { "no index count", good.substr(0, 24), body },
        { "indices cut off", good.substr(0, 32), body },
        { "no vertex count", good.substr(0, 40), body },
        { "positions cut off", good.substr(0, 70), body },
        { "texture coordinates cut off", good.substr(0, 103), body },
        { "index count beyond the file", hugeIndexCount, body },
        { "vertex count beyond the file", hugeVertexCount, body },
        { "index not below the vertex count", oneTriangle({ 0, 1, 3 }), body },
        { "wrapped index not below the vertex count", oneTriangle({ 0, 0x10003, 1 }), body },
    };
    for (const Case& c : cases) {
        const std::string path = files.write("bad.cad", c.bytes);
        CADMesh mesh;
        // Captured per case, so the message must name this load's file.
        enginetest::CapturedLog log;
        EXPECT_FALSE(mesh.load(path, files.texture, &georeference, CADMeshRenderer::kOriginX, CADMeshRenderer::kOriginY))
            << c.name;
        const std::string lines = log.take();
        EXPECT_NE(lines.find(c.message + path), std::string::npos) << c.name << ": " << lines;
        // The texture file is good in every case, yet it must not be kept without its mesh.
        EXPECT_EQ(mesh.mesh(), nullptr) << c.name;
        EXPECT_EQ(mesh.texture(), nullptr) << c.name;
    }
    // Bytes after the texture coordinates are not read.
    CADMesh longer;
    // The sizes in the file need only fit, not match its length exactly.
    EXPECT_TRUE(longer.load(files.write("longer.cad", good + "tail"), files.texture, &georeference,
        CADMeshRenderer::kOriginX, CADMeshRenderer::kOriginY));
}

// These failures, unlike malformed mesh data, write nothing to the log. Neither mesh nor texture
// remains, though the transform may.
TEST(CADMesh, QuietFailuresKeepNothing)
{
    const CadFiles files;
    const SquareGeoreference georeference;
    const std::string triangle = files.write("triangle.cad", oneTriangle({ 0, 1, 2 }));
    const std::string notJpeg = files.write("picture.jpg", "not a picture");
    // This centre is 60 km east of the square's middle, far beyond the 20 km it reaches.
    const std::string outside = files.write("outside.cad", oneTriangle({ 0, 1, 2 }, boxHeader(661830.0, 5207050.0)));
    // Its centre lies inside, one corner outside.
    const std::string corner = files.write("corner.cad", oneTriangle({ 0, 1, 2 }, boxHeader(621825.0, 5207050.0)));
    // The flag tells whether a transform remains. It does once the box has been read and its
    // centre converts, even if a corner or the texture then fails, so a transform is no proof of a
    // successful load.
    const struct Case {
        const char* name;
        std::string mesh, texture;
        bool placed;
    } cases[] = {
        { "no mesh file", files.dir.file("none.cad"), files.texture, false },
        { "no texture file", triangle, files.dir.file("none.jpg"), true },
        { "texture not a JPEG", triangle, notJpeg, true },
        { "box outside the georeference", outside, files.texture, false },
        { "a corner outside the georeference", corner, files.texture, true },
    };
    for (const Case& c : cases) {
        CADMesh mesh;
        enginetest::CapturedLog log;
        EXPECT_FALSE(mesh.load(c.mesh, c.texture, &georeference, CADMeshRenderer::kOriginX, CADMeshRenderer::kOriginY))
            << c.name;
        EXPECT_EQ(log.take(), "") << c.name;
        EXPECT_EQ(mesh.mesh(), nullptr) << c.name;
        EXPECT_EQ(mesh.texture(), nullptr) << c.name;
        EXPECT_EQ(mesh.transform() != nullptr, c.placed) << c.name;
    }
    // A failed load drops what an earlier one kept.
    CADMesh mesh;
    // The same mesh file is used twice, so only the bad texture can make the second load drop what
    // the first one kept.
    ASSERT_TRUE(mesh.load(triangle, files.texture, &georeference, CADMeshRenderer::kOriginX, CADMeshRenderer::kOriginY));
    EXPECT_FALSE(mesh.load(triangle, notJpeg, &georeference, CADMeshRenderer::kOriginX, CADMeshRenderer::kOriginY));
    EXPECT_EQ(mesh.mesh(), nullptr);
    EXPECT_EQ(mesh.texture(), nullptr);
}

TEST(CADMesh, TheMakersHouseStandsOnTheRelief)
{
    std::string error;
    const std::string& relief = relieftest::sharedRelief(&error);
    ASSERT_EQ(error, "");
    Terrain terrain;
    ASSERT_TRUE(terrain.load(relief));
    // Here the relief's own projection is used instead of the test's square, so placement is
    // compared with what the terrain itself does.
    const CoordinateTransform* georeference = terrain.dataset()->coordinateTransform();
    const GeoRefFactory& factory = *terrain.dataset()->geoRefFactory();
    const CadFiles files;
    const meshmaker::CadModel house = meshmaker::cadHouse();

    CADMesh mesh;
    ASSERT_TRUE(mesh.load(files.dir.file("house.cad"), files.texture, georeference, CADMeshRenderer::kOriginX,
        CADMeshRenderer::kOriginY));
    // Checked first, because the lines below dereference these pointers.
    ASSERT_TRUE(mesh.mesh() && mesh.texture() && mesh.transform());
    EXPECT_EQ(mesh.mesh()->indexCount(), house.indices.size());
    EXPECT_EQ(mesh.mesh()->vertexCount(), house.positions.size());

    // The corners: bit 0 chooses x0 (set) or x1, bit 1 y1 (set) or y0, bit 2
    // z1 (set) or z0, each where the relief's render space puts it.
    const float* b = house.box;
    // For example, corner 5 is binary 101: x0, y0 and z1. Corner 0 is x1, y0 and z0. The box
    // offsets are widened to double before the origin is added, so the sum is not rounded to a
    // float.
    for (unsigned i = 0; i < 8; ++i) {
        const double x = double((i & 1) ? b[0] : b[2]) + CADMeshRenderer::kOriginX;
        const double y = double((i & 2) ? b[3] : b[1]) + CADMeshRenderer::kOriginY;
        const Vector3d expected = relieftest::renderPoint(factory, x, y, (i & 4) ? b[5] : b[4]);
        EXPECT_LT((Vector3d(mesh.corners()[i]) - expected).length(), 1.0) << "corner " << i;
    }

    // The frame: local x east, y up, z north at the house's centre; the
    // translation plus the origin is the centre's render-space point.
    const Vector3d centre = house.centre();
    const Vector3d at = relieftest::renderPoint(factory, centre.x, centre.y, centre.z);
    // Steps of 10 m in projected space give the three directions in render space; only their
    // direction is used below.
    const Vector3d eastward = relieftest::renderPoint(factory, centre.x + 10, centre.y, centre.z) - at;
    const Vector3d northward = relieftest::renderPoint(factory, centre.x, centre.y + 10, centre.z) - at;
    const Vector3d up = relieftest::renderPoint(factory, centre.x, centre.y, centre.z + 10) - at;
    const RelativeMatrixTransform& t = *mesh.transform();
    // The transform keeps its origin apart from the matrix, so a world position is the origin plus
    // the transformed point. Transforming the zero point yields the translation alone.
    const Vector3d origin(t.origin());
    const Vector3d placed = origin + Vector3d(t.transformPoint(Vector3f(0, 0, 0)));
    EXPECT_LT((placed - at).length(), 1.0);
    const struct {
        Vector3f local;
        Vector3d world;
    } axes[] = { { { 10, 0, 0 }, eastward }, { { 0, 10, 0 }, up }, { { 0, 0, 10 }, northward } };
    for (const auto& axis : axes) {
        // Subtracting the placed centre leaves only the rotated axis. Dividing the dot product by
        // both lengths gives the cosine of the angle: a swapped axis would give about 0 and a
        // mirrored one about -1, while the limit is about 0.99985.
        const Vector3d moved = origin + Vector3d(t.transformPoint(axis.local)) - placed;
        // Grid north and east differ from true ones by the meridian
        // convergence: within a degree here.
        EXPECT_GT(moved.dot(axis.world) / (moved.length() * axis.world.length()), std::cos(1.0 * M_PI / 180.0));
    }
    // The origin is the render-space point of the stage's fixed origin.
    GeodCoordd far;
    // The transform's origin is expected at height zero, not at the height of the house.
    ASSERT_TRUE(georeference->projectedToGeodetic(Vector2d(CADMeshRenderer::kOriginX, CADMeshRenderer::kOriginY), far));
    EXPECT_LT((origin - Datum::defaultDatum().toCartesian(far, 0.0)).length(), 1.0);

    // A box far beyond what the projection converts fails quietly.
    const std::string farFile = files.write("far.cad", oneTriangle({ 0, 1, 2 }, boxHeader(1e12, 5207050.0)));
    CADMesh distant;
    enginetest::CapturedLog log;
    EXPECT_FALSE(
        distant.load(farFile, files.texture, georeference, CADMeshRenderer::kOriginX, CADMeshRenderer::kOriginY));
    EXPECT_EQ(log.take(), "");
    EXPECT_EQ(distant.mesh(), nullptr);
}
