/*
 * Checks that height ranges, LOD-mesh boxes and versions come back from disk as the storewriter
 * functions put them there. A test fills a tree in memory, has it written into its own TempDir and
 * queries the loaded result by x, y and level, including cells that are absent and must report
 * false. Expected numbers are worked out by hand, or bounded by the source tree where rounding is
 * allowed. Damaged input is written as raw bytes or made by patching a good file at a fixed
 * offset, so the tests also depend on the exact file layout.
 */
#include "terrain-support/BoundingBoxFile.h"
#include "terrain-support/VersionStore.h"
#include "tools/storewriter/StoreWriter.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

namespace {

using storewriter::HeightRangeTree;

// A "compV1BB" file from a hand-made byte tree.
void writeCompressed(const std::string& path, float zmin, float zmax, float step, CompressedBoxTree& bytes)
{
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
    // calling test goes on with its next line.
    std::string error;
    ASSERT_TRUE(storewriter::writeCompressedBoundingBoxFile(path, zmin, zmax, step, bytes, &error)) << error;
}

} // namespace

TEST(BoundingBoxFile, SparseFileLoadsItsHeightRanges)
{
    TempDir dir;
    HeightRangeTree ranges;
    // Three regular levels, 0 to 2, and one extra level, 3, with two levels to a node. An extra
    // level keeps the grid of the last regular one, here 4 by 4, so (2, 3) at level 3 lies inside
    // it.
    ranges.create(2, 3, 1, true);
    ranges.set(0, 0, 0, { 100.0f, 900.0f });
    ranges.set(1, 0, 1, { 150.5f, 400.25f });
    ranges.set(3, 2, 3, { -7.0f, 12.0f }); // extra level
    ASSERT_TRUE(storewriter::writeSparseBoundingBoxFile(dir.file("a.bb"), ranges));

    const std::vector<unsigned char> bytes = TempDir::read(dir.file("a.bb"));
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16), "sparseBBsprs_QDT");

    BoundingBoxFile file;
    ASSERT_TRUE(file.read(dir.file("a.bb")));
    EXPECT_EQ(file.levelCount(), 3u);
    EXPECT_EQ(file.extraLevelCount(), 1u);
    float lo = -1, hi = -1;
    EXPECT_TRUE(file.getBoundingBox(1, 0, 1, lo, hi));
    EXPECT_EQ(lo, 150.5f);
    EXPECT_EQ(hi, 400.25f);
    EXPECT_TRUE(file.getBoundingBox(3, 2, 3, lo, hi));
    EXPECT_EQ(lo, -7.0f);
    // An absent cell gives false and also sets both outputs to 0, replacing the bounds left by the
    // call before.
    EXPECT_FALSE(file.getBoundingBox(0, 1, 1, lo, hi));
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 0.0f);
}

// A byte narrows the range of its parent: the high nibble raises the bottom, the low nibble lowers
// the top. R is the number of step positions left, counting both ends, and children work with the
// R their parent leaves. The cuts add up from the root down, so a cell spans zmin + bottom cuts *
// step to zmax - top cuts * step.
TEST(BoundingBoxFile, CompressedFileExpandsNibblesAsWholeStepsOrSixteenths)
{
    TempDir dir;
    CompressedBoxTree bytes;
    bytes.create(4, 3, 0, true);
    // zmin 0, zmax 100, step 1: n = 100, R = 101 > 16, so nibbles are sixteenths.
    bytes.set(0, 0, 0, 0x21); // bottom (101*2)>>4 = 12, top (101*1)>>4 = 6, R = 83
    // With the root's cuts the bottom is 12 + 20 = 32 and the top 100 - 6 - 15 = 79; 79 - 32 + 1 =
    // 48 is the R handed on.
    bytes.set(1, 0, 1, 0x43); // bottom (83*4)>>4 = 20, top (83*3)>>4 = 15, R = 48
    bytes.set(3, 1, 2, 0x12); // bottom (48*1)>>4 = 3, top (48*2)>>4 = 6
    // A zero byte is a present cell that cuts nothing, so it keeps its parent's 12 to 94.
    bytes.set(0, 1, 1, 0x00);
    bytes.set(0, 0, 2, 0x55); // parent (0,0,1) is absent: never reached
    writeCompressed(dir.file("c.bb"), 0.0f, 100.0f, 1.0f, bytes);

    BoundingBoxFile file;
    ASSERT_TRUE(file.read(dir.file("c.bb")));
    EXPECT_EQ(file.levelCount(), 3u);
    EXPECT_EQ(file.extraLevelCount(), 0u);
    struct Case {
        uint32_t x, y, level;
        bool present;
        float lo, hi;
    } cases[] = {
        { 0, 0, 0, true, 12.0f, 94.0f },
        { 1, 0, 1, true, 32.0f, 79.0f },
        { 3, 1, 2, true, 35.0f, 73.0f },
        { 0, 1, 1, true, 12.0f, 94.0f },
        { 0, 0, 1, false, 0, 0 },
        { 0, 0, 2, false, 0, 0 },
        { 2, 0, 2, false, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.level);
        float lo, hi;
        ASSERT_EQ(file.getBoundingBox(c.x, c.y, c.level, lo, hi), c.present);
        EXPECT_FLOAT_EQ(lo, c.lo);
        EXPECT_FLOAT_EQ(hi, c.hi);
    }

    // zmin 10, zmax 20, step 2: n = 5, R = 6 <= 16, so nibbles are whole steps.
    CompressedBoxTree small;
    small.create(1, 2, 0, true);
    small.set(0, 0, 0, 0x11); // lo 1, hi 1, R 4
    // Added to the parent's cuts this gives 10 + 3 * 2 = 16 and 20 - 2 * 2 = 16. With R = 1 the
    // range is down to a single height, which is still a valid box.
    small.set(1, 1, 1, 0x21); // lo 3, hi 2, R 1
    writeCompressed(dir.file("s.bb"), 10.0f, 20.0f, 2.0f, small);
    // The object still holds the first file here; the second tree has to replace it.
    ASSERT_TRUE(file.read(dir.file("s.bb")));
    float lo, hi;
    ASSERT_TRUE(file.getBoundingBox(0, 0, 0, lo, hi));
    EXPECT_FLOAT_EQ(lo, 12.0f);
    EXPECT_FLOAT_EQ(hi, 18.0f);
    ASSERT_TRUE(file.getBoundingBox(1, 1, 1, lo, hi));
    EXPECT_FLOAT_EQ(lo, 16.0f);
    EXPECT_FLOAT_EQ(hi, 16.0f);
}

TEST(BoundingBoxFile, QuantisedRangesContainTheOriginals)
{
    TempDir dir;
    HeightRangeTree ranges;
    ranges.create(2, 4, 0, true);
    // A pyramid whose children lie inside their parents.
    ranges.set(0, 0, 0, { 500.0f, 3200.0f });
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x) {
            ranges.set(x, y, 1, { 600.0f + 300.0f * x, 2000.0f + 500.0f * y });
            // The children of (x, y) are (2x + i, 2y + j). Below (1, 0), which has 900 to 2000,
            // the tightest child gets 700 + 300 + 40 = 1040 to 1900 - 100 = 1800.
            for (uint32_t j = 0; j < 2; ++j)
                for (uint32_t i = 0; i < 2; ++i)
                    ranges.set(2 * x + i, 2 * y + j, 2,
                        { 700.0f + 300.0f * x + 40.0f * i, 1900.0f + 500.0f * y - 100.0f * j });
        }
    ranges.set(5, 5, 3, { 1100.0f, 1200.0f });
    const float zmin = 400.0f, zmax = 3300.0f, step = 2.5f;
    ASSERT_TRUE(storewriter::writeCompressedBoundingBoxFile(dir.file("q.bb"), ranges, zmin, zmax, step));
    BoundingBoxFile file;
    ASSERT_TRUE(file.read(dir.file("q.bb")));
    int checked = 0;
    for (uint32_t level = 0; level < 4; ++level)
        for (uint32_t y = 0; y < (1u << level); ++y)
            for (uint32_t x = 0; x < (1u << level); ++x) {
                min_max_t truth;
                float lo, hi;
                const bool present = ranges.tryGet(x, y, level, truth);
                ASSERT_EQ(file.getBoundingBox(x, y, level, lo, hi), present) << x << "," << y << "," << level;
                if (!present)
                    continue;
                ++checked;
                EXPECT_LE(lo, truth.min);
                EXPECT_GE(hi, truth.max);
                EXPECT_GE(lo, zmin);
                EXPECT_LE(hi, zmax);
            }
    // The count guards against a loop that passes because it found no cell to compare.
    EXPECT_EQ(checked, 1 + 4 + 16 + 1);
    // Quantisation tightens the ranges level by level.
    float lo, hi;
    ASSERT_TRUE(file.getBoundingBox(5, 5, 3, lo, hi));
    // A quarter of the full height is 725. The true range is only 100 high, so the bounds may be
    // loose but must have narrowed on the way down.
    EXPECT_LT(hi - lo, (zmax - zmin) / 4);
}

TEST(BoundingBoxFile, BadFilesAreRefusedAndLeaveNoTree)
{
    TempDir dir;
    CompressedBoxTree bytes;
    bytes.create(4, 2, 0, true);
    bytes.set(0, 0, 0, 0x00);
    // zmin 0, zmax 3 and step 1 make n = 3 and R = 4, so nibbles are whole steps, and the root's
    // zero byte hands all 4 positions on to this cell.
    bytes.set(0, 0, 1, 0xF0); // R = 4: 15 steps from the bottom cannot fit
    writeCompressed(dir.file("overdrawn.bb"), 0.0f, 3.0f, 1.0f, bytes);

    CompressedBoxTree fine;
    fine.create(4, 2, 0, true);
    fine.set(0, 0, 0, 0x00);
    // A NaN step makes every ordered comparison false, so a plain check for step <= 0 would let it
    // pass. In the last row zmax - zmin is 6e38, beyond the largest float of about 3.4e38.
    struct Header {
        const char* name;
        float zmin, zmax, step;
    } headers[] = {
        { "zero-step.bb", 0.0f, 10.0f, 0.0f },
        { "negative-step.bb", 0.0f, 10.0f, -1.0f },
        { "nan-step.bb", 0.0f, 10.0f, std::nanf("") },
        { "inverted.bb", 10.0f, 0.0f, 1.0f },
        { "huge-range.bb", -3e38f, 3e38f, 1e-30f },
    };
    for (const Header& h : headers)
        writeCompressed(dir.file(h.name), h.zmin, h.zmax, h.step, fine);
    TempDir::write(dir.file("magic.bb"), { 'n', 'o', 't', 'a', 'b', 'b', '!', '!', 0, 0, 0, 0 });
    TempDir::write(dir.file("short.bb"), { 's', 'p', 'a', 'r' });
    TempDir::write(dir.file("emptytree.bb"), { 's', 'p', 'a', 'r', 's', 'e', 'B', 'B' });

    BoundingBoxFile file;
    for (const char* name : { "overdrawn.bb", "zero-step.bb", "negative-step.bb", "nan-step.bb", "inverted.bb",
             "huge-range.bb", "magic.bb", "short.bb", "emptytree.bb", "missing.bb" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(file.read(dir.file(name)));
        EXPECT_TRUE(file.empty());
    }
}

TEST(BoundingBoxFile, LODMeshBoxesLoadAndAreThereAsSoonAsTheirTableIs)
{
    TempDir dir;
    LODMeshBoxTree tree;
    tree.create(1, 3, 0, true); // one level per node: one node per cell
    tree.set(2, 1, 2, { 1, 2, 3, 4, 5, 6 });
    ASSERT_TRUE(storewriter::writeLODMeshBoundingBoxFile(dir.file("m.bb"), tree));
    EXPECT_EQ(TempDir::read(dir.file("m.bb")).at(9), 's'); // the tree right behind "LODMeshBB"

    LODMeshBoxTree loaded;
    ASSERT_TRUE(openBoundingBoxFile(loaded, dir.file("m.bb")));
    ASSERT_TRUE(loaded.has(2, 1, 2));
    const lod_mesh_bb_t box = loaded.get(2, 1, 2);
    EXPECT_EQ(box.minX, 1.0f);
    EXPECT_EQ(box.maxZ, 6.0f);
    EXPECT_TRUE(loaded.has(1, 0, 1)); // the parent's table exists: present, never empty
    EXPECT_FALSE(loaded.has(0, 0, 1)); // no node
    EXPECT_FALSE(loaded.has(3, 1, 2));

    std::vector<unsigned char> bytes = TempDir::read(dir.file("m.bb"));
    bytes[0] = 'X';
    TempDir::write(dir.file("bad.bb"), bytes);
    // loaded still holds the tree from above at this point, so the final empty() shows that a
    // failed opening drops it.
    EXPECT_FALSE(openBoundingBoxFile(loaded, dir.file("bad.bb")));
    EXPECT_FALSE(openBoundingBoxFile(loaded, dir.file("missing.bb")));
    EXPECT_TRUE(loaded.empty());
}

// The box of a LOD-mesh cell as the LOD-mesh visitors ask for it: extra
// levels keep the last regular level's grid; a child offset of 0 leaves
// that child out, and cells below it have no box.
TEST(BoundingBoxFile, LODMeshBoxesByCellWithExtraLevelsAndMissingChildren)
{
    TempDir dir;
    LODMeshBoxTree tree;
    tree.create(1, 2, 1, true); // levels 0, 1 and one extra level on the grid of level 1
    tree.set(0, 0, 0, { -10, -20, 100, 10, 20, 900 });
    tree.set(1, 0, 1, { 0, -20, 150, 10, 0, 800 });
    // Level 2 is the extra level and uses the 2 by 2 grid of level 1, so the cell below (1, 0) is
    // (1, 0) again and not (2, 0).
    tree.set(1, 0, 2, { 0, -20, 160, 10, 0, 700 });
    ASSERT_TRUE(storewriter::writeLODMeshBoundingBoxFile(dir.file("m.LODMeshBB"), tree));

    LODMeshBoxTree loaded;
    ASSERT_TRUE(openBoundingBoxFile(loaded, dir.file("m.LODMeshBB")));
    float minXY[2] = {}, maxXY[2] = {}, minZ = -1, maxZ = -1;
    ASSERT_TRUE(getBox(loaded, 1, 0, 2, minXY, minZ, maxXY, maxZ));
    EXPECT_EQ(minXY[0], 0.0f);
    EXPECT_EQ(minXY[1], -20.0f);
    EXPECT_EQ(minZ, 160.0f);
    EXPECT_EQ(maxXY[0], 10.0f);
    EXPECT_EQ(maxXY[1], 0.0f);
    EXPECT_EQ(maxZ, 700.0f);
    ASSERT_TRUE(getBox(loaded, 0, 0, 0, minXY, minZ, maxXY, maxZ));
    EXPECT_EQ(maxZ, 900.0f);
    // Outside the grid or below the deepest level: no box, heights 0.
    for (const auto& cell : { std::array<uint32_t, 3> { 2, 0, 1 }, { 2, 0, 2 }, { 0, 0, 3 } }) {
        // Column 2 is outside at level 1 and also at level 2, since the extra level does not
        // double the grid. Starting from -1 shows that getBox writes the zeros itself.
        minZ = maxZ = -1;
        EXPECT_FALSE(getBox(loaded, cell[0], cell[1], cell[2], minXY, minZ, maxXY, maxZ));
        EXPECT_EQ(minZ, 0.0f);
        EXPECT_EQ(maxZ, 0.0f);
    }

    // Root at 29: flag, L, E, one table of one box, then four child offsets.
    std::vector<unsigned char> bytes = TempDir::read(dir.file("m.LODMeshBB"));
    // The flag and two 4-byte counts take 9 bytes, the six floats of the box 24, so the offsets
    // start at 62. They are 8 bytes each, which puts slot 1 at 70.
    const size_t childOffsets = 29 + 9 + 24;
    uint64_t child = 0;
    std::memcpy(&child, bytes.data() + childOffsets + 8, 8);
    ASSERT_NE(child, 0u); // slot 1 holds cell (1, 0) of level 1
    std::memset(bytes.data() + childOffsets + 8, 0, 8);
    TempDir::write(dir.file("orphan.LODMeshBB"), bytes);
    ASSERT_TRUE(openBoundingBoxFile(loaded, dir.file("orphan.LODMeshBB")));
    EXPECT_TRUE(getBox(loaded, 0, 0, 0, minXY, minZ, maxXY, maxZ));
    EXPECT_FALSE(getBox(loaded, 1, 0, 1, minXY, minZ, maxXY, maxZ));
    EXPECT_FALSE(getBox(loaded, 1, 0, 2, minXY, minZ, maxXY, maxZ));

    // A wrong ninth byte of the magic: refused.
    bytes = TempDir::read(dir.file("m.LODMeshBB"));
    bytes[8] = 'b';
    TempDir::write(dir.file("magic.LODMeshBB"), bytes);
    EXPECT_FALSE(openBoundingBoxFile(loaded, dir.file("magic.LODMeshBB")));
    // The tree of the orphan file must be gone and not answer for the refused one.
    EXPECT_FALSE(getBox(loaded, 0, 0, 0, minXY, minZ, maxXY, maxZ));
}

TEST(VersionStore, LoadsVersionsAndReportsBadFiles)
{
    TempDir dir;
    storewriter::VersionTree tree;
    tree.create(4, 5, 1, true);
    tree.set(0, 0, 0, 3);
    // Levels 0 to 4 are regular and 5 is the extra one on the 16 by 16 grid of level 4, so (13, 9)
    // is inside.
    ASSERT_TRUE(tree.set(13, 9, 5, 65534));
    ASSERT_TRUE(storewriter::writeVersionFile(dir.file("v.qversion"), tree));

    VersionStore store;
    store.load(dir.file("v.qversion"));
    uint16_t version = 0;
    ASSERT_TRUE(store.version(13, 9, 5, version));
    EXPECT_EQ(version, 65534);
    ASSERT_TRUE(store.version(0, 0, 0, version));
    EXPECT_EQ(version, 3);
    EXPECT_FALSE(store.version(1, 0, 1, version));
    EXPECT_EQ(store.tree()->levelCount(), 5u);

    // Only the header: loaded, without entries.
    TempDir::write(dir.file("empty.qversion"), { 'Q', 'V', 'E', 'R', 'S', 'I', 'O', 'N' });
    VersionStore empty;
    EXPECT_TRUE(empty.tryLoad(dir.file("empty.qversion")));
    EXPECT_FALSE(empty.version(0, 0, 0, version));

    TempDir::write(dir.file("short.qversion"), { 'Q', 'V', 'E' });
    TempDir::write(dir.file("wrong.qversion"), { 'Q', 'V', 'E', 'R', 'S', 'I', 'O', 'X', 1, 2 });
    struct Case {
        std::string name, message;
    } cases[] = {
        { "missing.qversion", "error opening file '" },
        { "short.qversion", "error reading file '" },
        { "wrong.qversion", "invalid header in file '" },
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        try {
            VersionStore bad;
            bad.load(path);
            // Reached only when load() did not throw.
            ADD_FAILURE() << c.name << " loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.message + path + "'");
        }
        VersionStore bad;
        EXPECT_FALSE(bad.tryLoad(path));
    }
}

TEST(BoundingBoxFile, CompressedFileHeaderCannotBlowUpTheExpandedTree)
{
    // A chain of cells down to level 19 whose header claims 30 levels per
    // node: expanded into nodes that hold a single table, it would need 4^19
    // entries at the bottom.
    TempDir dir;
    CompressedBoxTree chain;
    chain.create(1, 20, 0, true);
    // Zero bytes cut nothing, so the full range of 0 to 1000 must arrive unchanged at level 19.
    for (uint32_t level = 0; level < 20; ++level)
        chain.set(0, 0, level, 0x00);
    writeCompressed(dir.file("chain.bb"), 0.0f, 1000.0f, 1.0f, chain);
    std::vector<unsigned char> bytes = TempDir::read(dir.file("chain.bb"));
    const uint32_t perNode = 30;
    // Overwrites the levels-per-node count, 16 bytes into the tree, which starts at 20. The nodes
    // behind it stay as they were written.
    std::memcpy(&bytes[20 + 16], &perNode, 4);
    TempDir::write(dir.file("chain.bb"), bytes);

    BoundingBoxFile file;
    ASSERT_TRUE(file.read(dir.file("chain.bb")));
    float lo, hi;
    ASSERT_TRUE(file.getBoundingBox(0, 0, 19, lo, hi));
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1000.0f);
    EXPECT_FALSE(file.getBoundingBox(1, 0, 19, lo, hi));
}
