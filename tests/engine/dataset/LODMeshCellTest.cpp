// LOD-mesh cells: decoding (own vertices, the vertex pool, textures, v
// flipped), the checks every cell passes before it is used, and the vertex
// pool's files.
#include "tests/CapturedLog.h"
#include "tests/engine/LODMeshTestSupport.h"

#include "engine/dataset/LODMesh.h"
#include "engine/dataset/LODMeshInstantiator.h"
#include "engine/dataset/VertexPool.h"
#include "engine/mesh/Mesh.h"
#include "engine/gl/TextureMap.h"

#include <gtest/gtest.h>

#include <memory>

using namespace lodmeshtest;

namespace {

// Calls LODMesh::decode straight on the string's bytes, without the instantiator. The defaults
// give node 0,0@0 with no pool and v left as stored, so a caller names just what its case is
// about. A null error pointer is passed on when the caller wants no message.
std::unique_ptr<LODMesh> decode(const std::string& bytes, std::uint32_t x = 0, std::uint32_t y = 0,
    std::uint32_t level = 0, const VertexPool* pool = nullptr, bool flipV = false, std::string* error = nullptr)
{
    return LODMesh::decode(x, y, level, reinterpret_cast<const std::uint8_t*>(bytes.data()),
        std::uint32_t(bytes.size()), pool, 4, flipV, error);
}

// A pool at base level 4 whose file 89 holds five vertices (vertex i at
// (i, 2i, 3i)); the other files are missing.
struct Pool89 {
    TempDir dir;
    VertexPool pool;
    // Level 4 means 4^4 = 256 files, numbered 0 to 255. Writing one of them is enough for read to
    // return true, which leaves the other cells free to stand for missing ones. The check is an
    // EXPECT because gtest's fatal ASSERT macros can't be used in a constructor.
    Pool89()
    {
        std::vector<float> p;
        for (int i = 0; i < 5; ++i)
            p.insert(p.end(), { float(i), float(2 * i), float(3 * i) });
        writeFile(dir.file("p-89.vp"), poolFile(5, p));
        EXPECT_TRUE(pool.read(dir.file("p-"), 4));
    }
};

} // namespace

TEST(LODMeshCell, DecodesWhatTheCellHolds)
{
    Pool89 pool;
    struct Case {
        const char* what;
        std::string bytes;
        std::uint32_t x, y, level;
        bool flipV;
        std::uint32_t meshes;
        // Corner 0 of mesh 0: position and texture coordinate.
        Vector3f position;
        Vector2f texCoord;
        // Speaks of mesh 0 alone. The one mesh here that does get a texture is mesh 1 of the
        // two-record case, checked apart from the table.
        bool textured;
    };
    // A record without vertices of its own, so its indices point into the pool cell. Corner 0
    // names vertex 4, which is (4, 8, 12) in file 89. Starting with 4 instead of 0 makes a lookup
    // in the wrong place show up in the position.
    Record pooled;
    pooled.cornerCount = 3;
    pooled.indices = { 4, 1, 2 };
    pooled.texCoords = { 0.25f, 0.1f, 1, 0, 0, 1 };
    // The texture has width 0 but still brings 8 bytes. It comes before the good record in its
    // cell, so the second record reads properly only if those bytes are stepped over.
    Record zeroWidth = ownTriangle();
    zeroWidth.code = 7;
    zeroWidth.texture = blockTexture(0, 4, 8);
    // 8 by 4 texels are two 4 by 4 blocks, and at 8 bytes a block that makes the 16 bytes given.
    // The 0.5 coordinates tell this triangle from the first one.
    Record dxt = ownTriangle(0.5f, 0.5f);
    dxt.code = 7;
    dxt.texture = blockTexture(8, 4, 16);
    const Case cases[] = {
        { "no meshes", cellBytes({}), 0, 0, 0, false, 0, {}, {}, false },
        { "own vertices", cellBytes({ ownTriangle() }), 0, 0, 0, false, 1, { 0, 0, 0 }, { 0.25f, 0.1f }, false },
        { "v flipped", cellBytes({ ownTriangle() }), 0, 0, 0, true, 1, { 0, 0, 0 }, { 0.25f, 0.9f }, false },
        { "pool cell 89 for (37, 21, 6)", cellBytes({ pooled }), 37, 21, 6, true, 1, { 4, 8, 12 }, { 0.25f, 0.9f },
            false },
        { "below the base level: its own vertices", cellBytes({ ownTriangle() }), 3, 3, 3, false, 1, { 0, 0, 0 },
            { 0.25f, 0.1f }, false },
        { "zero width: no texture, the next record reads", cellBytes({ zeroWidth, dxt }), 0, 0, 0, false, 2,
            { 0, 0, 0 }, { 0.25f, 0.1f }, false },
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so a line logged by one case can't satisfy the check of
        // another.
        testsupport::CapturedLog log(10);
        std::string error;
        std::unique_ptr<LODMesh> mesh = decode(c.bytes, c.x, c.y, c.level, &pool.pool, c.flipV, &error);
        const std::string lines = log.take();
        ASSERT_TRUE(mesh) << c.what << ": " << error;
        ASSERT_EQ(mesh->meshCount(), c.meshes) << c.what;
        // A cell with a mesh count of zero decodes to an object, not to null, but there is no mesh
        // 0 to look at.
        if (c.meshes == 0)
            continue;
        const Mesh<4>* m = mesh->mesh(0);
        // Positions are laid out one per corner: the pooled case also has 3, though its pool cell
        // holds 5 vertices.
        ASSERT_EQ(m->positionCount(), 3u) << c.what;
        ASSERT_EQ(m->texCoordCount(), 3u) << c.what;
        EXPECT_EQ(m->positions()[0].x, c.position.x) << c.what;
        EXPECT_EQ(m->positions()[0].y, c.position.y) << c.what;
        EXPECT_EQ(m->positions()[0].z, c.position.z) << c.what;
        // Compared with tolerance because the flipped v is computed: 1 - 0.1 need not equal the
        // literal 0.9 bit for bit.
        EXPECT_FLOAT_EQ(m->texCoords()[0].x, c.texCoord.x) << c.what;
        EXPECT_FLOAT_EQ(m->texCoords()[0].y, c.texCoord.y) << c.what;
        EXPECT_EQ(mesh->texture(0) != nullptr, c.textured) << c.what;
        if (c.meshes == 2) {
            EXPECT_NE(lines.find("texture with zero width/height!"), std::string::npos) << lines;
            ASSERT_NE(mesh->texture(1), nullptr);
            EXPECT_EQ(mesh->texture(1)->getWidth(), 8u);
            EXPECT_FLOAT_EQ(mesh->mesh(1)->texCoords()[0].x, 0.5f);
        }
    }
    // Level 6 is two below the base level 4, so x and y are shifted right by 2: (37, 21) becomes
    // (9, 5), and 5 * 16 + 9 = 89. A level coarser than the base has no pool cell, hence -1 for
    // level 3.
    EXPECT_EQ(pool.pool.cellIndex(37, 21, 6), 89);
    EXPECT_EQ(pool.pool.cellIndex(3, 3, 3), -1);
}

TEST(LODMeshCell, RefusesCellsThatDoNotHoldWhatTheySay)
{
    Pool89 pool;
    Record badIndex = ownTriangle();
    badIndex.indices = { 0, 1, 3 };
    // Serves two cases. At (36, 20, 6) it reaches pool cell 89, where 5 is the first index past
    // the five vertices. At (0, 0, 6) it reaches pool cell 0, which has no file, so the node fails
    // before its indices matter.
    Record badPoolIndex;
    badPoolIndex.cornerCount = 3;
    badPoolIndex.indices = { 0, 1, 5 };
    badPoolIndex.texCoords = { 0, 0, 1, 0, 0, 1 };
    Record longTexture = ownTriangle();
    longTexture.texture = "xyz";
    longTexture.textureLength = 4000;
    // 8 by 8 texels are four blocks of 16 bytes in DXT5, thus 64; half of that is supplied.
    Record shortBlocks = ownTriangle();
    shortBlocks.code = 9;
    shortBlocks.texture = blockTexture(8, 8, 32); // DXT5 needs 64
    // 0x40000000 corners times 4 bytes is 2^32, which wraps to 0 in 32 bits. The size check has to
    // hold without that wrap, or this count would seem to fit.
    Record manyCorners = ownTriangle();
    manyCorners.cornerCount = 0x40000000;
    struct Case {
        const char* what;
        std::string bytes;
        std::uint32_t x, y, level;
        const char* error;
    };
    // The cut leaves the mesh count in the first four bytes whole, so the refusal must come from
    // reading the record itself.
    const std::string truncated = cellBytes({ ownTriangle() }).substr(0, 30);
    const Case cases[] = {
        { "empty", std::string(), 1, 2, 3, "Could not instantiate node 1,2@3: the cell holds no mesh count" },
        { "a mesh count beyond the bytes", cellBytes({}, 1000000), 0, 0, 0, "mesh count 1000000 exceeds" },
        { "cut short", truncated, 0, 0, 0, "exceed the cell" },
        { "an index beyond V", cellBytes({ badIndex }), 0, 0, 0, "corner 2 names vertex 3 of 3" },
        { "an index beyond the pool cell", cellBytes({ badPoolIndex }), 36, 20, 6,
            "corner 2 names vertex 5 of a pool cell of 5" },
        { "a texture beyond the cell", cellBytes({ longTexture }), 0, 0, 0, "texture of 4000 bytes exceeds the cell" },
        { "short DXT blocks", cellBytes({ shortBlocks }), 0, 0, 0, "texture needs 64 block bytes, it has 32" },
        { "corners beyond the cell", cellBytes({ manyCorners }), 0, 0, 0, "1073741824 corners exceed the cell" },
        { "a missing pool cell", cellBytes({ badPoolIndex }), 0, 0, 6,
            "Could not instantiate node 0,0@6 because of missing vertex pool." },
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(decode(c.bytes, c.x, c.y, c.level, &pool.pool, false, &error)) << c.what;
        // Searches for a part of the message, so most cases leave out the node prefix that the
        // first and last spell out.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }

    // Through the instantiator: the error is logged, the instance stays as
    // it was.
    LODMeshInstantiator instantiator(false, &pool.pool, 4);
    const std::string good = cellBytes({ ownTriangle() });
    ASSERT_TRUE(instantiator.instantiate(0, 0, 0, reinterpret_cast<const std::uint8_t*>(good.data()),
        std::uint32_t(good.size())));
    // Remembered to show that a failed instantiate neither replaces nor drops the mesh from the
    // earlier success.
    LODMesh* held = instantiator.mesh();
    testsupport::CapturedLog log(10);
    const std::string bad = cellBytes({ badIndex });
    // Uses another node than the successful call, so 7,8@3 in the log can come from this call
    // only.
    EXPECT_FALSE(instantiator.instantiate(
        7, 8, 3, reinterpret_cast<const std::uint8_t*>(bad.data()), std::uint32_t(bad.size())));
    const std::string lines = log.take();
    EXPECT_NE(lines.find("Could not instantiate node 7,8@3: mesh 0 at byte 4: corner 2 names vertex 3 of 3"),
        std::string::npos)
        << lines;
    EXPECT_EQ(instantiator.mesh(), held);
}

TEST(LODMeshCell, ByteSizeCountsMeshesAndTheTexturesThatExist)
{
    // The same triangle as the plain cell, so the two sizes may differ by the texture's 16 block
    // bytes and nothing else.
    Record dxt = ownTriangle();
    dxt.code = 7;
    dxt.texture = blockTexture(8, 4, 16);
    const std::string plain = cellBytes({ ownTriangle() });
    const std::string textured = cellBytes({ dxt });
    LODMeshInstantiator instantiator(false, nullptr, 4);
    EXPECT_EQ(instantiator.byteSize(), 0u);
    testsupport::CapturedLog log(0);
    ASSERT_TRUE(instantiator.instantiate(
        0, 0, 0, reinterpret_cast<const std::uint8_t*>(plain.data()), std::uint32_t(plain.size())));
    const std::uint32_t meshOnly = instantiator.mesh()->mesh(0)->clientMemory();
    EXPECT_GT(meshOnly, 0u);
    EXPECT_EQ(instantiator.mesh()->texture(0), nullptr);
    EXPECT_EQ(instantiator.byteSize(), meshOnly);
    // The clone is driven through the base class, with its own instantiate, byteSize and release;
    // after release its instance must be null.
    std::unique_ptr<StreamInstantiator> copy = instantiator.clone();
    ASSERT_TRUE(copy->instantiate(
        0, 0, 0, reinterpret_cast<const std::uint8_t*>(textured.data()), std::uint32_t(textured.size())));
    EXPECT_EQ(copy->byteSize(), meshOnly + 16u);
    copy->release();
    EXPECT_EQ(copy->instance, nullptr);
}

TEST(VertexPool, ReadsTheFilesThatHoldWhatTheySay)
{
    TempDir dir;
    // Level 1: four files. 0 good, 1 missing, 2 a count beyond its bytes,
    // 3 without a whole count.
    writeFile(dir.file("v-0.vp"), poolFile(2, { 1, 2, 3, 4, 5, 6 }));
    // Claims 4294967280 vertices while the three floats behind the count make up one.
    writeFile(dir.file("v-2.vp"), poolFile(0xFFFFFFF0u, { 1, 2, 3 }));
    writeFile(dir.file("v-3.vp"), "ab");
    VertexPool pool;
    testsupport::CapturedLog log(10);
    // True although three of the four files are unusable: one good file suffices. The cell count
    // below stays 4, so unusable cells keep their index and are told apart by hasCell.
    ASSERT_TRUE(pool.read(dir.file("v-"), 1));
    const std::string lines = log.take();
    ASSERT_EQ(pool.cellCount(), 4u);
    ASSERT_TRUE(pool.hasCell(0, 0, 1));
    EXPECT_EQ(pool.cell(1, 1, 2)->vertices.size(), 2u) << "(1, 1, 2) lies in pool cell (0, 0)";
    EXPECT_EQ(pool.cell(0, 0, 1)->vertices[1].z, 6.0f);
    EXPECT_FALSE(pool.hasCell(1, 0, 1));
    EXPECT_FALSE(pool.hasCell(0, 1, 1));
    EXPECT_FALSE(pool.hasCell(1, 1, 1));
    EXPECT_FALSE(pool.hasCell(0, 0, 0)) << "above the base level";
    EXPECT_NE(lines.find("Failed to read vertex pool " + dir.file("v-2.vp")), std::string::npos) << lines;
    EXPECT_NE(lines.find("Failed to read vertex pool " + dir.file("v-3.vp")), std::string::npos) << lines;

    // Nothing readable: false. A base level that would mean 4^L files
    // beyond reason is refused without looking.
    VertexPool none;
    EXPECT_FALSE(none.read(dir.file("missing-"), 2));
    // The prefix has a readable file 0, so the refusal is due to the level: 4^20 is about 1.1
    // trillion files.
    EXPECT_FALSE(none.read(dir.file("v-"), 20));
    // A name that would be too long comes back empty instead of cut off, since a cut name could
    // point to some other file.
    EXPECT_EQ(VertexPool::fileName(std::string(1100, 'a'), 1), "");
}
