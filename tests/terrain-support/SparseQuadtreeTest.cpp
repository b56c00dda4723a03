#include "terrain-support/SparseQuadtree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using ByteTree = SparseQuadtree<unsigned char, voskletNet::index_empty_functor>;
using OffsetTree = SparseQuadtree<uint64_t>;
using Key = std::tuple<uint32_t, uint32_t, uint32_t>;

// A temporary file with helpers to look at and patch its bytes.
class TempFile {
public:
    TempFile()
        : m_file(std::tmpfile())
    {
    }
    ~TempFile() { std::fclose(m_file); }
    std::FILE* get() { return m_file; }

    std::vector<unsigned char> bytes()
    {
        std::fflush(m_file);
        std::fseek(m_file, 0, SEEK_END);
        std::vector<unsigned char> out(size_t(std::ftell(m_file)));
        std::fseek(m_file, 0, SEEK_SET);
        if (!out.empty()) {
            EXPECT_EQ(std::fread(out.data(), out.size(), 1, m_file), 1u);
        }
        return out;
    }
    void patch(long offset, const void* data, size_t size)
    {
        std::fseek(m_file, offset, SEEK_SET);
        std::fwrite(data, size, 1, m_file);
        std::fflush(m_file);
    }
    void patchU32(long offset, uint32_t v) { patch(offset, &v, 4); }
    void patchU64(long offset, uint64_t v) { patch(offset, &v, 8); }
    void append(const std::vector<unsigned char>& data)
    {
        std::fseek(m_file, 0, SEEK_END);
        std::fwrite(data.data(), data.size(), 1, m_file);
        std::fflush(m_file);
    }

private:
    std::FILE* m_file;
};

void putU32(std::vector<unsigned char>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back((x >> (8 * i)) & 0xFF);
}
void putU64(std::vector<unsigned char>& v, uint64_t x)
{
    for (int i = 0; i < 8; ++i)
        v.push_back((x >> (8 * i)) & 0xFF);
}

// Writes a tree behind an 8-byte prefix (a tree header never sits at offset 0).
template <typename Tree> uint64_t writeAfterPrefix(Tree& tree, TempFile& file)
{
    file.append({ 'p', 'r', 'e', 'f', 'i', 'x', '!', '!' });
    file_io io(file.get());
    return tree.write(io);
}

// Every valid key of a tree shape, in a fixed order.
std::vector<Key> allKeys(uint32_t levels, uint32_t extra)
{
    std::vector<Key> keys;
    for (uint32_t level = 0; level < levels + extra; ++level) {
        const uint32_t side = 1u << std::min(level, levels - 1);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                keys.emplace_back(x, y, level);
    }
    return keys;
}

} // namespace

TEST(SparseQuadtree, KeysOutsideTheGridOrTheLevelsAreAbsentAndCannotBeSet)
{
    OffsetTree tree;
    tree.create(2, 3, 2, false);
    struct Case {
        uint32_t x, y, level;
        bool valid;
    } cases[] = {
        { 0, 0, 0, true },
        { 1, 0, 0, false },
        { 0, 1, 0, false },
        { 1, 1, 1, true },
        { 2, 0, 1, false },
        { 3, 3, 2, true },
        { 4, 0, 2, false },
        { 3, 3, 3, true }, // extra levels keep the last grid
        { 4, 3, 3, false },
        { 3, 3, 4, true },
        { 0, 0, 5, false },
        { 0, 0, 0xFFFFFFFFu, false },
        { 0xFFFFFFFFu, 0, 2, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.level);
        EXPECT_EQ(tree.isValidKey(c.x, c.y, c.level), c.valid);
        EXPECT_EQ(tree.set(c.x, c.y, c.level, 42), c.valid);
        EXPECT_EQ(tree.has(c.x, c.y, c.level), c.valid);
    }
    OffsetTree empty;
    EXPECT_FALSE(empty.has(0, 0, 0));
    EXPECT_FALSE(empty.set(0, 0, 0, 1));
    EXPECT_EQ(empty.get(0, 0, 0), ~uint64_t(0));
}

// Every cell of a pyramid set, read back, written, read again, for node sizes
// from one level per node to a single leaf.
TEST(SparseQuadtree, EveryCellRoundTripsThroughMemoryAndFileForAnyNodeSize)
{
    const uint32_t levels = 4, extra = 2;
    for (uint32_t perNode : { 1u, 2u, 3u, 4u, 9u }) {
        SCOPED_TRACE(perNode);
        OffsetTree tree;
        tree.create(perNode, levels, extra, true);
        std::map<Key, uint64_t> model;
        uint64_t value = 1000;
        const std::vector<Key> keys = allKeys(levels, extra);
        for (size_t i = 0; i < keys.size(); i += 3) { // every third cell
            const auto [x, y, level] = keys[i];
            ASSERT_TRUE(tree.set(x, y, level, value));
            model[keys[i]] = value++;
        }
        auto check = [&](const OffsetTree& t) {
            for (const Key& key : keys) {
                const auto [x, y, level] = key;
                const auto it = model.find(key);
                ASSERT_EQ(t.has(x, y, level), it != model.end()) << x << "," << y << "," << level;
                if (it != model.end()) {
                    EXPECT_EQ(t.get(x, y, level), it->second);
                }
            }
        };
        check(tree);
        TempFile file;
        const uint64_t at = writeAfterPrefix(tree, file);
        ASSERT_EQ(at, 8u);
        EXPECT_FALSE(tree.isModified());

        OffsetTree loaded;
        file_io io(file.get());
        ASSERT_TRUE(loaded.read(io, at));
        EXPECT_EQ(loaded.levelCount(), levels);
        EXPECT_EQ(loaded.extraLevelCount(), extra);
        EXPECT_EQ(loaded.levelsPerNode(), perNode);
        EXPECT_EQ(loaded.fileOffset(), 8u);
        EXPECT_FALSE(loaded.isModified());
        check(loaded);
    }
}

TEST(SparseQuadtree, ExtraLevelsLiveInTheTablesBehindTheLastRegularLevel)
{
    OffsetTree tree;
    tree.create(8, 3, 3, true); // one leaf: L = 3, E = 3
    const OffsetTree::Node* root = tree.root();
    ASSERT_EQ(root->L(), 3u);
    ASSERT_EQ(root->E(), 3u);
    EXPECT_FALSE(root->hasChildren);
    for (uint32_t k = 1; k <= 3; ++k)
        tree.set(3, 2, 2 + k, 100 + k);
    for (uint32_t k = 1; k <= 3; ++k) {
        const auto& table = root->tables.table[3 + k - 1];
        ASSERT_EQ(table.size(), 16u); // the grid of the last regular level
        EXPECT_EQ(table[3 + (2 << 2)], 100u + k);
    }
    EXPECT_FALSE(tree.has(3, 2, 2));
}

// The bytes of a two-level tree with one level per node, worked out by hand.
TEST(SparseQuadtree, WritesTheDocumentedFileForm)
{
    ByteTree tree;
    tree.create(1, 2, 0, true);
    tree.set(0, 0, 0, 7);
    tree.set(1, 0, 1, 9);
    TempFile file;
    ASSERT_EQ(writeAfterPrefix(tree, file), 8u);

    std::vector<unsigned char> expected = { 'p', 'r', 'e', 'f', 'i', 'x', '!', '!' };
    for (char c : std::string("sprs_QDT"))
        expected.push_back(static_cast<unsigned char>(c));
    putU32(expected, 2); // levels
    putU32(expected, 0); // extra levels
    putU32(expected, 1); // levels per node
    // root at 28: inner node, L 1, E 0, one entry, four child offsets
    expected.push_back(1);
    putU32(expected, 1);
    putU32(expected, 0);
    expected.push_back(7);
    const uint64_t child = 28 + 9 + 1 + 32;
    putU64(expected, 0);
    putU64(expected, child); // child index cx + cy * 2 = 1
    putU64(expected, 0);
    putU64(expected, 0);
    // the child: leaf, L 1, E 0, one entry
    expected.push_back(0);
    putU32(expected, 1);
    putU32(expected, 0);
    expected.push_back(9);
    EXPECT_EQ(file.bytes(), expected);
}

TEST(SparseQuadtree, RewritingInPlaceKeepsTheFileSize)
{
    OffsetTree tree;
    tree.create(2, 5, 1, true);
    tree.set(0, 0, 0, 1);
    ASSERT_TRUE(tree.set(15, 15, 4, 2));
    tree.set(5, 9, 5, 3);
    TempFile file;
    ASSERT_EQ(writeAfterPrefix(tree, file), 8u);
    const std::vector<unsigned char> first = file.bytes();

    file_io io(file.get());
    EXPECT_EQ(tree.write(io), 8u); // unchanged: headers and child blocks only
    EXPECT_EQ(file.bytes(), first);

    ASSERT_TRUE(tree.set(7, 6, 3, 77)); // a node that is already stored
    EXPECT_EQ(tree.write(io), 8u);
    EXPECT_EQ(file.bytes().size(), first.size());

    OffsetTree loaded;
    ASSERT_TRUE(loaded.read(io, 8));
    EXPECT_EQ(loaded.get(7, 6, 3), 77u);
    EXPECT_EQ(loaded.get(15, 15, 4), 2u);
    EXPECT_EQ(loaded.get(5, 9, 5), 3u);

    ASSERT_TRUE(tree.set(0, 15, 4, 5)); // a new node is appended, the parent repointed
    EXPECT_EQ(tree.write(io), 8u);
    EXPECT_GT(file.bytes().size(), first.size());
    ASSERT_TRUE(loaded.read(io, 8));
    EXPECT_EQ(loaded.get(0, 15, 4), 5u);
    EXPECT_EQ(loaded.get(7, 6, 3), 77u);
}

TEST(SparseQuadtree, CompactTrimsUnusedTablesAndKeepsLoadedOnes)
{
    OffsetTree tree;
    tree.create(8, 4, 2, false); // a single leaf with all six tables
    tree.set(1, 1, 1, 11);
    tree.compact();
    EXPECT_EQ(tree.root()->L(), 2u);
    EXPECT_EQ(tree.root()->E(), 0u);
    EXPECT_EQ(tree.get(1, 1, 1), 11u);
    EXPECT_FALSE(tree.has(0, 0, 0));

    TempFile file;
    ASSERT_EQ(writeAfterPrefix(tree, file), 8u);
    OffsetTree loaded;
    file_io io(file.get());
    ASSERT_TRUE(loaded.read(io, 8));
    EXPECT_EQ(loaded.root()->L(), 2u);
    loaded.compact(); // every loaded table counts as used
    EXPECT_EQ(loaded.root()->L(), 2u);
    EXPECT_EQ(loaded.get(1, 1, 1), 11u);

    // The trimmed leaf takes cells of the levels it lost, and the file written
    // in place afterwards still reads back completely.
    loaded.set(7, 7, 3, 33); // below the trimmed leaf: becomes a child
    loaded.set(7, 7, 5, 55);
    ASSERT_NE(loaded.write(io), 0u);
    OffsetTree again;
    ASSERT_TRUE(again.read(io, loaded.fileOffset()));
    EXPECT_EQ(again.get(1, 1, 1), 11u);
    EXPECT_EQ(again.get(7, 7, 3), 33u);
    EXPECT_EQ(again.get(7, 7, 5), 55u);
}

TEST(SparseQuadtree, TrimmedExtraTablesGrowAgainAndMoveTheNode)
{
    OffsetTree tree;
    tree.create(2, 4, 3, true);
    tree.set(3, 3, 3, 1); // leaf of levels 2..3, extra tables 0..2
    tree.set(3, 3, 4, 2); // first extra level
    tree.set(0, 0, 0, 9);
    tree.compact();
    TempFile file;
    ASSERT_EQ(writeAfterPrefix(tree, file), 8u);
    OffsetTree loaded;
    file_io io(file.get());
    ASSERT_TRUE(loaded.read(io, 8));
    ASSERT_TRUE(loaded.set(3, 3, 6, 3)); // third extra level: the leaf grows
    ASSERT_EQ(loaded.write(io), 8u);
    OffsetTree again;
    ASSERT_TRUE(again.read(io, 8));
    EXPECT_EQ(again.get(3, 3, 3), 1u);
    EXPECT_EQ(again.get(3, 3, 4), 2u);
    EXPECT_EQ(again.get(3, 3, 6), 3u);
    EXPECT_EQ(again.get(0, 0, 0), 9u);
    EXPECT_FALSE(again.has(3, 3, 5));
}

TEST(SparseQuadtree, FailedWriteIsReportedAndTheNextWriteIsComplete)
{
    ByteTree tree;
    tree.create(1, 3, 0, true);
    tree.set(1, 1, 2, 5);
    char name[] = "/tmp/sqt-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::FILE* readOnly = std::fopen(name, "rb");
    ASSERT_NE(readOnly, nullptr);
    {
        file_io io(readOnly);
        EXPECT_EQ(tree.write(io), 0u);
    }
    std::fclose(readOnly);
    EXPECT_TRUE(tree.isModified());

    TempFile file;
    ASSERT_EQ(writeAfterPrefix(tree, file), 8u);
    ByteTree loaded;
    file_io io(file.get());
    ASSERT_TRUE(loaded.read(io, 8));
    EXPECT_EQ(loaded.get(1, 1, 2), 5u);
    std::remove(name);
}

// Damaged and hostile files. The reference tree: levels 3, one level per node,
// root at 8 with child 0 present.
class SparseQuadtreeDamage : public testing::Test {
protected:
    void SetUp() override
    {
        tree.create(1, 3, 1, true);
        tree.set(0, 0, 0, 1);
        tree.set(0, 0, 1, 2);
        tree.set(1, 1, 1, 3);
        tree.set(2, 2, 2, 4);
        ASSERT_EQ(writeAfterPrefix(tree, file), 8u);
        rootChildBlock = 28 + 9 + 1;
    }
    bool load()
    {
        file_io io(file.get());
        return loaded.read(io, 8);
    }
    uint64_t childOffset(int c)
    {
        uint64_t v;
        std::memcpy(&v, file.bytes().data() + rootChildBlock + 8 * c, 8);
        return v;
    }

    ByteTree tree;
    ByteTree loaded;
    TempFile file;
    long rootChildBlock = 0;
};

TEST_F(SparseQuadtreeDamage, ChildOutsideTheFileIsDroppedAndTheRestKept)
{
    ASSERT_NE(childOffset(0), 0u);
    file.patchU64(rootChildBlock, 1u << 30);
    ASSERT_TRUE(load());
    EXPECT_EQ(loaded.get(0, 0, 0), 1u);
    EXPECT_FALSE(loaded.has(0, 0, 1));
    EXPECT_EQ(loaded.get(1, 1, 1), 3u);
    EXPECT_EQ(loaded.get(2, 2, 2), 4u);
}

TEST_F(SparseQuadtreeDamage, ChildCutOffByTheEndOfTheFileIsDropped)
{
    const uint64_t size = file.bytes().size();
    file.patchU64(rootChildBlock, size - 4);
    ASSERT_TRUE(load());
    EXPECT_FALSE(loaded.has(0, 0, 1));
    EXPECT_TRUE(loaded.has(1, 1, 1));
}

TEST_F(SparseQuadtreeDamage, StructuralContradictionsFailTheWholeRead)
{
    const uint64_t child0 = childOffset(0);
    const uint64_t child3 = childOffset(3);
    ASSERT_NE(child3, 0u);
    struct Case {
        const char* what;
        long offset;
        int width;
        uint64_t value;
    } cases[] = {
        { "child points at its parent", rootChildBlock, 8, 28 },
        { "child points into the header", rootChildBlock, 8, 12 },
        { "two children share a node", rootChildBlock + 8 * 3, 8, child0 },
        { "child overlaps another node", rootChildBlock + 8 * 3, 8, child0 + 3 },
        { "node without levels", 28 + 1, 4, 0 },
        { "node deeper than the tree", long(child0) + 1, 4, 3 },
        { "more extra tables than the tree", long(child3) + 5, 4, 2 },
        { "no levels", 16, 4, 0 },
        { "too many levels", 16, 4, 33 },
        { "too many extra levels", 20, 4, 1000 },
        { "no levels per node", 24, 4, 0 },
        { "bad magic", 8, 4, 0x21212121 },
    };
    const std::vector<unsigned char> original = file.bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        file.patch(0, original.data(), original.size());
        if (c.width == 8)
            file.patchU64(c.offset, c.value);
        else
            file.patchU32(c.offset, uint32_t(c.value));
        EXPECT_FALSE(load());
        EXPECT_TRUE(loaded.empty());
        EXPECT_FALSE(loaded.has(0, 0, 0));
    }
}

TEST_F(SparseQuadtreeDamage, HugeCountsAreCheckedBeforeAnythingIsAllocated)
{
    // A root that claims 16 levels of tables (and 4^16 children) in a file
    // of a few hundred bytes is not read, and nothing of that size is made.
    ByteTree big;
    TempFile f;
    std::vector<unsigned char> bytes = { 'p', 'r', 'e', 'f', 'i', 'x', '!', '!' };
    for (char c : std::string("sprs_QDT"))
        bytes.push_back(static_cast<unsigned char>(c));
    putU32(bytes, 32);
    putU32(bytes, 0);
    putU32(bytes, 16);
    bytes.push_back(1);
    putU32(bytes, 16);
    putU32(bytes, 0);
    bytes.resize(bytes.size() + 200, 0);
    f.append(bytes);
    file_io io(f.get());
    EXPECT_FALSE(big.read(io, 8));
    EXPECT_FALSE(big.read(io, 1u << 20)); // header past the end
    EXPECT_FALSE(big.read(io, bytes.size() - 10)); // header cut off
}

TEST_F(SparseQuadtreeDamage, HeaderCannotSizeTheNodesThatLaterWritesCreate)
{
    // levelsPerNode 30 in the header, nodes of one level in the file: new
    // nodes are no larger than the nodes the file really holds.
    file.patchU32(24, 30);
    ASSERT_TRUE(load());
    EXPECT_EQ(loaded.levelsPerNode(), 30u);
    ASSERT_TRUE(loaded.set(3, 0, 2, 8)); // a new branch below the root
    ASSERT_TRUE(loaded.set(1, 0, 3, 9)); // an extra level
    EXPECT_EQ(loaded.get(3, 0, 2), 8u);
    EXPECT_EQ(loaded.get(1, 0, 3), 9u);
    EXPECT_EQ(loaded.get(2, 2, 2), 4u);
    loaded.reset();
    ASSERT_TRUE(loaded.set(3, 3, 2, 1));
    EXPECT_LE(loaded.root()->L(), 1u);
}
