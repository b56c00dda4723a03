/*
 * The tests build small cell stores in temporary folders, with the writer tool or through
 * ClusteredIO itself, and check them from two sides: StoreFile decodes the raw bytes on its own,
 * and expectChannelMatches reads cells back through the QuadtreeIO interface. Fixture keeps the
 * expected cells in a map, so a test that adds cells to a file also adds them to a copy of that
 * map and compares again. Further tests alter chosen bytes or cap the file size and expect a
 * refusal or a logged error. Enciphered stores need the ciphers installed first, and setEncrypted
 * called between open and the first cell access.
 */
#include "terrain-support/ClusteredIO.h"
#include "config/IniCipherTable.h"
#include "foundation/Log.h"
#include "terrain-support/MultiIndexedIO.h"
#include "terrain-support/OpenQuadtreeIO.h"
#include "tools/storewriter/ClusteredStoreWriter.h"

#include "FileSizeLimit.h"
#include "StoreTestCells.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <thread>
#include <tuple>

namespace {

using storewriter::ChannelLayout;
using storewriter::ClusteredStoreOptions;
using storewriter::ClusteredStoreWriter;
using Key = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>; // channel, x, y, level
using Bytes = std::vector<uint8_t>;

// Tests call this again with the same seed and size to get the expected bytes, so the result must
// depend on the arguments alone.
Bytes clusteredCellBytes(uint32_t seed, size_t size)
{
    return storetest::cellBytes(seed, size, 7);
}

// Copies with memcpy because the offsets in a store file need not be aligned; a cluster table
// entry, for one, starts 12 bytes into its block. The value is taken in the byte order of the
// host, and the caller keeps at + 4 within the vector.
uint32_t u32At(const Bytes& b, uint64_t at)
{
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
uint64_t u64At(const Bytes& b, uint64_t at)
{
    uint64_t v;
    std::memcpy(&v, &b[at], 8);
    return v;
}
// Overwrites four bytes in place and does not grow the vector, so a damaged copy keeps the size of
// the good file.
void setU32(Bytes& b, uint64_t at, uint32_t v)
{
    std::memcpy(&b[at], &v, 4);
}
void setU64(Bytes& b, uint64_t at, uint64_t v)
{
    std::memcpy(&b[at], &v, 8);
}

// Log thresholds (0 until main() sets them) for tests that look at log lines.
class LogLevels {
public:
    // The members are initialised before the body runs, so they hold the thresholds from before
    // setLevels(100). Tests that capture stderr create this object first, or the lines they search
    // for could be held back by a threshold of 0.
    LogLevels()
        : m_error(logging::errorLevel())
        , m_warning(logging::warningLevel())
    {
        logging::setLevels(100);
    }
    // Restores both thresholds on every way out of a test, including the early return of a failed
    // ASSERT.
    ~LogLevels()
    {
        logging::setErrorLevel(m_error);
        logging::setWarningLevel(m_warning);
    }

private:
    unsigned m_error, m_warning;
};

// The parts of a clustered store file that the tests look at.
struct StoreFile {
    // Mirrors one 24-byte channel record: levels at +0, extra levels at +4, tree offset at +8 and
    // the offset of the first cluster table block at +16. A tree offset of 0 means that no index
    // has been saved for the channel yet.
    struct Record {
        uint32_t levels, extra;
        uint64_t tree, firstBlock;
    };
    // The first 12 bytes of a 16-byte table entry: a u64 file offset and a u32 size. The last four
    // bytes of the entry are not read here.
    struct Cluster {
        uint64_t offset;
        uint32_t size;
    };
    Bytes bytes;
    uint32_t blockSize = 0, channels = 0;
    std::vector<Record> records;

    // Expects a well-formed file, since nothing is checked against its size. Tests therefore
    // decode the good store here and then damage a copy of its bytes.
    explicit StoreFile(const std::string& path)
        : bytes(TempDir::read(path))
    {
        blockSize = u32At(bytes, 12);
        channels = u32At(bytes, 16);
        for (uint32_t k = 0; k < channels; ++k) {
            // The header takes 20 bytes and the records follow without gaps: record 0 is at 20,
            // record 1 at 44 and record 2 at 68.
            const uint64_t r = 20 + 24 * k;
            records.push_back({ u32At(bytes, r), u32At(bytes, r + 4), u64At(bytes, r + 8), u64At(bytes, r + 16) });
        }
    }
    // File offset of a record, for tests that overwrite its fields: +0 is levels, +8 the tree, +16
    // the first block.
    uint64_t recordAt(uint32_t k) const { return 20 + 24 * k; }
    std::vector<uint64_t> blocks(uint32_t k) const
    {
        std::vector<uint64_t> chain;
        // A block starts with the u64 offset of the next one, and 0 ends the chain. The limit of
        // 1000 blocks keeps a chain that loops from running for ever.
        for (uint64_t b = records[k].firstBlock; b != 0 && chain.size() < 1000; b = u64At(bytes, b))
            chain.push_back(b);
        return chain;
    }
    // Lists the clusters in chain order, block by block. A block has its entry count at +8 and its
    // entries from +12 on, so entry 2 of a block is at +44 with its size at +52.
    std::vector<Cluster> clusters(uint32_t k) const
    {
        std::vector<Cluster> all;
        for (uint64_t b : blocks(k))
            for (uint32_t i = 0; i < u32At(bytes, b + 8); ++i)
                all.push_back({ u64At(bytes, b + 12 + 16 * i), u32At(bytes, b + 12 + 16 * i + 8) });
        return all;
    }
};

// A store of three channels of different shapes; cells from empty to larger
// than a cluster, so that every channel has several clusters.
struct Fixture {
    std::vector<ChannelLayout> channels;
    std::map<Key, Bytes> cells;
    uint32_t blockSize = 32;

    Fixture()
    {
        // The values are levels, extra levels and channel block. Channel 0 thus has levels 0 to 5,
        // of which 4 and 5 are the extra ones.
        channels.push_back({ 4, 2, clusteredCellBytes(100, 32) });
        channels.push_back({ 2, 0, clusteredCellBytes(101, 5) }); // padded with zeros
        channels.push_back({ 7, 1, {} });
        // Counts grid positions across all channels, whether or not a cell is stored there, and is
        // not reset. As it gives both seed and size, cells differ between channels too.
        uint32_t n = 0;
        for (uint32_t c = 0; c < channels.size(); ++c) {
            const ChannelLayout& layout = channels[c];
            for (uint32_t level = 0; level < layout.levels + layout.extraLevels; ++level) {
                // The grid doubles per level up to the last regular one, and extra levels keep
                // that size. For channel 0 the sides are 1, 2, 4, 8, 8, 8. The layout needs at
                // least one level, or levels - 1 would wrap around.
                const uint32_t side = 1u << std::min(level, layout.levels - 1);
                // Levels 0 to 4 store every third position, deeper ones every 97th, which keeps
                // the large grids sparse. The first cell is n = 3, at (1, 0) on level 1 of channel
                // 0, with 3 * 613 = 1839 bytes.
                for (uint32_t y = 0; y < side; ++y)
                    for (uint32_t x = 0; x < side; ++x)
                        if (++n % (level < 5 ? 3 : 97) == 0)
                            cells[{ c, x, y, level }] = clusteredCellBytes(n, (n * 613) % 21000);
            }
        }
        // The next three assignments come after the loop, so they replace whatever it stored under
        // the same keys.
        cells[{ 0, 1, 1, 1 }] = Bytes(); // an empty cell
        cells[{ 0, 0, 0, 0 }] = clusteredCellBytes(1, 70000); // a cluster of its own
        cells[{ 2, 5, 9, 4 }] = clusteredCellBytes(2, clustered_store::kMaxCellBytes); // the largest readable cell
    }

    // Writes the cells in map order: by channel, then x, y and level. It returns the path, and
    // gtest allows ASSERT macros only in functions returning void, so failures are reported with
    // EXPECT and the function runs on.
    std::string write(const std::string& path, ClusteredStoreOptions options = {},
        std::vector<std::vector<uint64_t>>* tableBlocks = nullptr) const
    {
        ClusteredStoreWriter writer(options);
        EXPECT_TRUE(writer.create(path, blockSize, channels)) << writer.error();
        for (const auto& [key, bytes] : cells) {
            const auto [c, x, y, level] = key;
            EXPECT_TRUE(writer.writeCell(c, x, y, level, bytes.data(), uint32_t(bytes.size()))) << writer.error();
        }
        EXPECT_TRUE(writer.finish()) << writer.error();
        // The offsets are asked for after finish(). One vector per channel is appended, so the
        // caller passes an empty list if it wants to index it by channel number.
        if (tableBlocks)
            for (uint32_t c = 0; c < channels.size(); ++c)
                tableBlocks->push_back(writer.tableBlocks(c));
        return path;
    }
};

using storetest::readCell;

// Every cell of one channel reads back as written; absent ones do not.
void expectChannelMatches(QuadtreeIO& store, const Fixture& f, uint32_t c)
{
    SCOPED_TRACE(testing::Message() << "channel " << c);
    const ChannelLayout& layout = f.channels[c];
    // The counts come first because the loops below take their bounds from the layout and not from
    // the store.
    EXPECT_EQ(store.levelCount(), layout.levels);
    EXPECT_EQ(store.extraLevelCount(), layout.extraLevels);
    EXPECT_EQ(store.channelBlockSize(), f.blockSize);
    Bytes block(f.blockSize);
    ASSERT_TRUE(store.readChannelBlock(block.data()));
    // The tool accepts a channel block shorter than the block size. The expected bytes are filled
    // up with zeros: 5 bytes become 32 for channel 1, and the empty block of channel 2 becomes 32
    // zeros.
    Bytes expectedBlock = layout.block;
    expectedBlock.resize(f.blockSize, 0);
    EXPECT_EQ(block, expectedBlock);
    // Level, y and x each run one step past the valid range. Those keys are not in the map, so the
    // store has to answer that there is no such cell instead of reading outside its index.
    for (uint32_t level = 0; level <= layout.levels + layout.extraLevels; ++level) {
        const uint32_t side = 1u << std::min(level, layout.levels - 1);
        for (uint32_t y = 0; y <= side; ++y)
            for (uint32_t x = 0; x <= side; ++x) {
                const auto it = f.cells.find({ c, x, y, level });
                const bool present = it != f.cells.end();
                ASSERT_EQ(store.hasCell(x, y, level), present) << x << "," << y << "," << level;
                bool got;
                const Bytes bytes = readCell(store, x, y, level, got);
                // An empty cell counts as present for hasCell but gives no data when read, just
                // like an absent one. Cell (1, 1) on level 1 of channel 0 takes this path.
                if (!present || it->second.empty()) {
                    EXPECT_FALSE(got) << x << "," << y << "," << level;
                    continue;
                }
                ASSERT_TRUE(got) << x << "," << y << "," << level;
                EXPECT_EQ(bytes, it->second) << x << "," << y << "," << level;
            }
    }
}

void expectStoreMatches(const std::string& path, const Fixture& f, bool encrypted)
{
    for (uint32_t c = 0; c < f.channels.size(); ++c) {
        ClusteredIO store;
        ASSERT_TRUE(store.open(path, c, true));
        // The caller has to state that a store is enciphered: open() succeeds either way, and
        // without this call the cells come back with wrong contents.
        store.setEncrypted(encrypted);
        EXPECT_EQ(store.channelCount(), f.channels.size());
        expectChannelMatches(store, f, c);
        // The cache must be empty again once the cells have been read, which shows that each
        // reference taken while reading was given back.
        EXPECT_EQ(store.cachedClusterCount(), 0u);
    }
}

// Writes cells into channel 0 through the store itself.
void writeThroughStore(const std::string& path, const std::vector<Bytes>& cells, bool encrypted = false)
{
    // Cell i goes to (i % 8, i / 8) on level 3, whose grid is 8 by 8 in a channel of four levels.
    // Cell 9 lands on (1, 1), and at most 64 cells fit.
    ClusteredIO store;
    ASSERT_TRUE(store.open(path, 0, false));
    store.setEncrypted(encrypted);
    for (size_t i = 0; i < cells.size(); ++i)
        ASSERT_TRUE(store.writeCell(uint32_t(i % 8), uint32_t(i / 8), 3, cells[i].data(), uint32_t(cells[i].size())));
    EXPECT_TRUE(store.close());
}

// An empty store of one channel (levels 4): no tree, no cluster table yet.
std::string emptyStore(const std::string& path, uint32_t blockSize = 16)
{
    // The channel has levels 0 to 3 and one extra level 4. Its block is made from seed 9 and fills
    // the block size exactly, which lets a test build the same bytes for comparison.
    ClusteredStoreWriter writer;
    EXPECT_TRUE(writer.create(path, blockSize, { { 4, 1, clusteredCellBytes(9, blockSize) } })) << writer.error();
    EXPECT_TRUE(writer.finish()) << writer.error();
    return path;
}

// Installs the ciphers when constructed. There is no destructor that undoes it, so they are not
// removed at the end of the test.
class CipherGuard {
public:
    CipherGuard() { installIniCiphers(); }
};

} // namespace

// ---------------------------------------------------------------------------
// Stores written by the tool

struct ToolCase {
    bool encrypted;
    // Most entries one cluster table block may hold; with 0 the table of a channel goes into a
    // single block.
    uint32_t tableBlockEntries;
    uint32_t levelsPerNode;
};

class ClusteredToolStores : public testing::TestWithParam<ToolCase> { };

TEST_P(ClusteredToolStores, ReadBackEveryCellOfEveryChannel)
{
    CipherGuard ciphers;
    TempDir dir;
    Fixture f;
    const ToolCase p = GetParam();
    std::vector<std::vector<uint64_t>> blocks;
    // The order of the writer options differs from that in ToolCase: levels per node come second
    // and table block entries last, after the cluster size limit of 65536. Both are plain
    // integers, so a swap would still compile.
    const std::string path
        = f.write(dir.file("store.dat"), { p.encrypted, p.levelsPerNode, 65536, p.tableBlockEntries }, &blocks);
    const StoreFile file(path);
    // More than two clusters are needed for a limit of two entries to spread the table over
    // several blocks. Channel 1 is left out because the counter gives it one cell, n = 216 at (1,
    // 0) on level 1 with 6408 bytes, and so one cluster.
    EXPECT_GT(file.clusters(0).size(), 2u);
    EXPECT_GT(file.clusters(2).size(), 2u);
    for (uint32_t c = 0; c < f.channels.size(); ++c) {
        // The offsets the writer reports must be the ones met when following the links in the
        // file. Their number is the cluster count divided by the entries per block, rounded up: 5
        // clusters at 2 per block give (5 + 2 - 1) / 2 = 3.
        EXPECT_EQ(file.blocks(c), blocks[c]);
        if (p.tableBlockEntries != 0)
            EXPECT_EQ(blocks[c].size(), (file.clusters(c).size() + p.tableBlockEntries - 1) / p.tableBlockEntries);
        else
            EXPECT_EQ(blocks[c].size(), 1u);
    }
    expectStoreMatches(path, f, p.encrypted);
}

// Each case lists encrypted, entries per table block and levels per node. The last two have small
// limits, so both the table chain and the tree are split up.
INSTANTIATE_TEST_SUITE_P(Stores, ClusteredToolStores,
    testing::Values(
        ToolCase { false, 0, 6 }, ToolCase { true, 0, 6 }, ToolCase { false, 2, 2 }, ToolCase { true, 3, 1 }));

TEST(ClusteredIO, ToolStoreHasTheDocumentedLayout)
{
    TempDir dir;
    Fixture f;
    const std::string path = f.write(dir.file("store.dat"));
    const StoreFile file(path);
    EXPECT_EQ(u32At(file.bytes, 0), 0xDEADBEAFu);
    EXPECT_EQ(u32At(file.bytes, 4), 2u);
    EXPECT_EQ(file.blockSize, f.blockSize);
    ASSERT_EQ(file.channels, 3u);
    // Header, three records and three channel blocks of 32 bytes: 20 + 72 + 96 = 188.
    const uint64_t dataStart = 20 + 24 * 3 + 3 * f.blockSize;
    for (uint32_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(file.records[c].levels, f.channels[c].levels);
        EXPECT_EQ(file.records[c].extra, f.channels[c].extraLevels);
        EXPECT_EQ(std::memcmp(&file.bytes[file.records[c].tree], "sprs_QDT", 8), 0);
        EXPECT_EQ(u32At(file.bytes, file.records[c].tree + 16), 6u); // levels per node
        // Clusters follow the channel blocks, hold u32 count + bytes per cell,
        // and none but a lone oversized cell exceeds 64 KiB.
        for (const StoreFile::Cluster& cl : file.clusters(c)) {
            EXPECT_GE(cl.offset, dataStart);
            // Walks the cluster by its length fields. A wrong length makes the walk step over the
            // end, which the comparison after the loop notices, as at must land exactly on the
            // end.
            uint64_t at = cl.offset;
            uint32_t cellsInCluster = 0;
            while (at < cl.offset + cl.size) {
                at += 4 + u32At(file.bytes, at);
                ++cellsInCluster;
            }
            EXPECT_EQ(at, cl.offset + cl.size);
            EXPECT_TRUE(cl.size <= 65536 || cellsInCluster == 1) << cl.size;
        }
    }
    // The channel block of channel 1 is zero-padded.
    Bytes block1(file.bytes.begin() + 20 + 72 + f.blockSize, file.bytes.begin() + 20 + 72 + 2 * f.blockSize);
    Bytes expected = f.channels[1].block;
    expected.resize(f.blockSize, 0);
    EXPECT_EQ(block1, expected);
}

TEST(ClusteredIO, WriterRefusesBadArgumentsAndCellsTooLargeToRead)
{
    TempDir dir;
    ClusteredStoreWriter writer;
    // In turn: no channels, a channel without levels, a 3-byte block where the block size is 2,
    // and a folder that does not exist. The writer stays usable after these failures, as the
    // create() further down shows.
    EXPECT_FALSE(writer.create(dir.file("a.dat"), 8, {}));
    EXPECT_FALSE(writer.create(dir.file("a.dat"), 8, { { 0, 0, {} } }));
    EXPECT_FALSE(writer.create(dir.file("a.dat"), 2, { { 3, 0, Bytes(3) } }));
    EXPECT_FALSE(writer.create(dir.file("nofolder/a.dat"), 0, { { 3, 0, {} } }));
    EXPECT_FALSE(writer.error().empty());
    ASSERT_TRUE(writer.create(dir.file("a.dat"), 0, { { 3, 0, {} } }));
    const Bytes big(clustered_store::kMaxCellBytes + 1);
    EXPECT_FALSE(writer.writeCell(0, 0, 0, 0, big.data(), uint32_t(big.size())));
    // Level 2 has a grid of 4 by 4, so x = 4 is the first column outside it and (3, 3) the last
    // cell inside. Channel 1 is refused because the store has only channel 0.
    EXPECT_FALSE(writer.writeCell(0, 4, 0, 2, big.data(), 4));
    EXPECT_FALSE(writer.writeCell(1, 0, 0, 0, big.data(), 4));
    EXPECT_TRUE(writer.writeCell(0, 3, 3, 2, big.data(), 4));
    EXPECT_TRUE(writer.finish());
}

// ---------------------------------------------------------------------------
// Writing through the store

TEST(ClusteredIO, CellsArePackedIntoClustersOfAtMost64KiB)
{
    TempDir dir;
    const std::string path = emptyStore(dir.file("s.dat"));
    const std::vector<Bytes> cells
        = { clusteredCellBytes(1, 30000), clusteredCellBytes(2, 30000), clusteredCellBytes(3, 30000), clusteredCellBytes(4, 70000), clusteredCellBytes(5, 10) };
    writeThroughStore(path, cells);
    const StoreFile file(path);
    // A cell takes its bytes plus a 4-byte length. Two cells of 30000 make 60008, and a third
    // would make 90012, above 65536. The cell of 70000 is over the limit by itself, so it shares
    // its cluster with neither neighbour.
    std::vector<uint32_t> sizes;
    for (const StoreFile::Cluster& c : file.clusters(0))
        sizes.push_back(c.size);
    // the second 30000-byte cell shares the first cluster, the third starts a
    // new one; 70000 bytes go alone into one; the small cell follows it.
    EXPECT_EQ(sizes, (std::vector<uint32_t> { 60008, 30004, 70004, 14 }));
    ClusteredIO store;
    ASSERT_TRUE(store.open(path, 0, true));
    for (size_t i = 0; i < cells.size(); ++i) {
        bool got;
        EXPECT_EQ(readCell(store, uint32_t(i % 8), uint32_t(i / 8), 3, got), cells[i]) << i;
    }
}

TEST(ClusteredIO, AChannelWithoutIndexOpensEmptyAndTakesCells)
{
    TempDir dir;
    const std::string path = emptyStore(dir.file("s.dat"));
    {
        ClusteredIO store;
        ASSERT_TRUE(store.open(path, 0, true));
        // Opening for reading must not create an index, so the record still has tree offset 0.
        EXPECT_EQ(StoreFile(path).records[0].tree, 0u);
        // Covers levels 0 to 4 and the level below them, and columns 0 to 7 and the one beyond,
        // all of which must be answered without a tree.
        for (uint32_t level = 0; level < 6; ++level)
            for (uint32_t x = 0; x < 9; ++x)
                EXPECT_FALSE(store.hasCell(x, x, level));
        EXPECT_EQ(store.clusterCount(), 0u);
        Bytes block(16);
        ASSERT_TRUE(store.readChannelBlock(block.data()));
        EXPECT_EQ(block, clusteredCellBytes(9, 16));
    }
    // Compared byte for byte after a writable session without writes: closing must not save an
    // empty index or table block.
    const Bytes before = TempDir::read(path);
    {
        ClusteredIO store; // writable, nothing written: the file stays as it was
        ASSERT_TRUE(store.open(path, 0, false));
        EXPECT_TRUE(store.close());
    }
    EXPECT_EQ(TempDir::read(path), before);
    const Bytes cell = clusteredCellBytes(3, 100);
    writeThroughStore(path, { cell });
    EXPECT_NE(StoreFile(path).records[0].tree, 0u);
    ClusteredIO store;
    ASSERT_TRUE(store.open(path, 0, true));
    bool got;
    EXPECT_EQ(readCell(store, 0, 0, 3, got), cell);
    EXPECT_TRUE(store.hasCell(0, 0, 3));
    EXPECT_FALSE(store.hasCell(1, 0, 3));
}

TEST(ClusteredIO, ReadingAnUnflushedCellFailsWithTheTwoErrorLines)
{
    LogLevels levels;
    TempDir dir;
    const std::string path = emptyStore(dir.file("s.dat"));
    const Bytes cell = clusteredCellBytes(4, 500);
    {
        ClusteredIO store;
        ASSERT_TRUE(store.open(path, 0, false));
        ASSERT_TRUE(store.writeCell(2, 3, 2, cell.data(), uint32_t(cell.size())));
        // The index knows the cell from the moment it is written, although its cluster is still
        // held in memory. hasCell() can therefore be true while reading fails until flush() has
        // stored the cluster.
        EXPECT_TRUE(store.hasCell(2, 3, 2));
        testing::internal::CaptureStderr();
        bool got;
        readCell(store, 2, 3, 2, got);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(got);
        const size_t first = err.find("Trying to read a non-flushed cluster. This is unsupported.");
        const size_t second = err.find("Don't intermix reading and writing using the ClusteredIO driver!");
        EXPECT_NE(first, std::string::npos) << err;
        EXPECT_NE(second, std::string::npos) << err;
        EXPECT_LT(first, second);
        ASSERT_TRUE(store.flush());
        // The same store object can read the cell once it is flushed, without being reopened.
        EXPECT_EQ(readCell(store, 2, 3, 2, got), cell);
    }
    // The writable store above went out of scope without close(), so finding the cell here shows
    // that its destructor saved the index.
    ClusteredIO store;
    ASSERT_TRUE(store.open(path, 0, true));
    bool got;
    EXPECT_EQ(readCell(store, 2, 3, 2, got), cell);
}

TEST(ClusteredIO, WritingACellAgainWarnsAndRepointsTheIndex)
{
    LogLevels levels;
    TempDir dir;
    const std::string path = emptyStore(dir.file("s.dat"));
    const Bytes first = clusteredCellBytes(1, 300), second = clusteredCellBytes(2, 200);
    {
        ClusteredIO store;
        ASSERT_TRUE(store.open(path, 0, false));
        ASSERT_TRUE(store.writeCell(1, 1, 1, first.data(), uint32_t(first.size())));
        testing::internal::CaptureStderr();
        // The second write succeeds in spite of the warning. From then on the index names the new
        // copy, and that holds after reopening as well.
        ASSERT_TRUE(store.writeCell(1, 1, 1, second.data(), uint32_t(second.size())));
        EXPECT_NE(testing::internal::GetCapturedStderr().find(
                      "ClusteredIO multiple write of same cell index. This is a misuse of the ClusteredIO format."),
            std::string::npos);
    }
    ClusteredIO store;
    ASSERT_TRUE(store.open(path, 0, true));
    bool got;
    EXPECT_EQ(readCell(store, 1, 1, 1, got), second);
}

TEST(ClusteredIO, SavingAppendsOneTableBlockPerSaveWithNewClustersOnly)
{
    TempDir dir;
    Fixture f;
    const std::string path = f.write(dir.file("s.dat"));
    const size_t oldClusters = StoreFile(path).clusters(0).size();
    {
        ClusteredIO store; // opened for writing, nothing written
        ASSERT_TRUE(store.open(path, 0, false));
        EXPECT_TRUE(store.close());
    }
    // Taken after the first idle session, so the comparison below covers the second one alone. The
    // block count of 1 shows that neither session added a table block.
    const Bytes unchanged = TempDir::read(path);
    {
        ClusteredIO store;
        ASSERT_TRUE(store.open(path, 0, false));
        EXPECT_TRUE(store.close());
    }
    EXPECT_EQ(TempDir::read(path), unchanged); // the second save changes nothing at all
    EXPECT_EQ(StoreFile(path).blocks(0).size(), 1u);

    // Two sessions with new clusters: one more block each, linked in order.
    Fixture more = f;
    // Five cells of 20004 bytes with their lengths fill two clusters, as three make 60012 and a
    // fourth would make 80016. Both clusters go into the one block their session adds, so the
    // chain has 2 blocks after the first session and 3 after the second.
    for (int session = 0; session < 2; ++session) {
        ClusteredIO store;
        ASSERT_TRUE(store.open(path, 0, false));
        for (uint32_t i = 0; i < 5; ++i) {
            const uint32_t x = i, y = 4 + session;
            const Bytes cell = clusteredCellBytes(1000 + i + 10 * session, 20000);
            ASSERT_TRUE(store.writeCell(x, y, 5, cell.data(), uint32_t(cell.size())));
            // Session 1 also rewrites a cell of the fixture: n = 194 falls on (4, 5) of level 5.
            // The copy of the map takes the new bytes, as the index must name the later copy.
            more.cells[{ 0, x, y, 5 }] = cell;
        }
        ASSERT_TRUE(store.close());
        const StoreFile file(path);
        EXPECT_EQ(file.blocks(0).size(), 2u + session);
        EXPECT_GT(file.clusters(0).size(), oldClusters);
    }
    expectStoreMatches(path, more, false); // the other channels are untouched too
}

// ---------------------------------------------------------------------------
// The cluster cache

TEST(ClusteredIO, AClusterStaysCachedWhileAnyOfItsCellsIsHeld)
{
    TempDir dir;
    const std::string path = emptyStore(dir.file("s.dat"));
    // The first two cells take 104 bytes each. Adding 65404 would give 65612, above 65536, so the
    // third cell starts a second cluster.
    writeThroughStore(path, { clusteredCellBytes(1, 100), clusteredCellBytes(2, 100), clusteredCellBytes(3, 65400) });
    ClusteredIO store;
    ASSERT_TRUE(store.open(path, 0, true));
    ASSERT_EQ(store.clusterCount(), 2u);
    uint32_t s1, s2, s3;
    uint8_t* a = store.readCell(0, 0, 3, s1);
    uint8_t* b = store.readCell(1, 0, 3, s2);
    ASSERT_TRUE(a && b);
    // The distance is the 100 bytes of the first cell plus the 4-byte length of the second.
    EXPECT_EQ(b, a + 104); // pointers into the one cached cluster, no copies
    EXPECT_EQ(store.cachedClusterCount(), 1u);
    uint8_t* c = store.readCell(2, 0, 3, s3);
    ASSERT_TRUE(c);
    EXPECT_EQ(store.cachedClusterCount(), 2u);
    // The second cell still holds the cluster, so it stays cached and b remains readable. It is
    // dropped with the last release, not the first.
    store.releaseCellData(0, 0, 3, a);
    EXPECT_EQ(store.cachedClusterCount(), 2u);
    EXPECT_EQ(Bytes(b, b + s2), clusteredCellBytes(2, 100));
    store.releaseCellData(1, 0, 3, b);
    EXPECT_EQ(store.cachedClusterCount(), 1u);
    store.releaseCellData(2, 0, 3, c);
    EXPECT_EQ(store.cachedClusterCount(), 0u);
    store.releaseCellData(2, 0, 3, nullptr); // harmless
    // A pointer that lies in no cached cluster has to be ignored. The address of a local variable
    // stands for such a pointer.
    int notOurs = 0;
    store.releaseCellData(2, 0, 3, reinterpret_cast<uint8_t*>(&notOurs));
}

// A held cell goes back to the cluster it came from even when the index now
// names another copy of it.
TEST(ClusteredIO, ReleaseFindsTheClusterOfACellWrittenAgainMeanwhile)
{
    TempDir dir;
    const std::string path = emptyStore(dir.file("s.dat"));
    writeThroughStore(path, { clusteredCellBytes(1, 100) });
    ClusteredIO store;
    // Opened for writing, because the cell is replaced while a pointer to its old copy is still
    // held.
    ASSERT_TRUE(store.open(path, 0, false));
    uint32_t size;
    uint8_t* old = store.readCell(0, 0, 3, size);
    ASSERT_TRUE(old);
    const Bytes replacement = clusteredCellBytes(2, 50);
    ASSERT_TRUE(store.writeCell(0, 0, 3, replacement.data(), 50));
    // The new copy cannot be read before its cluster is flushed. The old pointer has to survive
    // this, as it is released further down.
    ASSERT_TRUE(store.flush());
    uint8_t* fresh = store.readCell(0, 0, 3, size);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(Bytes(fresh, fresh + size), replacement);
    EXPECT_EQ(store.cachedClusterCount(), 2u);
    // The index now names the new cluster, so looking the cell up by x, y and level would release
    // the wrong one. The pointer decides which cluster it belongs to, and the new copy must stay
    // intact.
    store.releaseCellData(0, 0, 3, old);
    EXPECT_EQ(store.cachedClusterCount(), 1u);
    EXPECT_EQ(Bytes(fresh, fresh + size), replacement);
    store.releaseCellData(0, 0, 3, fresh);
    EXPECT_EQ(store.cachedClusterCount(), 0u);
}

TEST(ClusteredIO, ReadersOnSeveralThreadsShareTheCache)
{
    TempDir dir;
    Fixture f;
    const std::string path = f.write(dir.file("s.dat"));
    ClusteredIO store;
    ASSERT_TRUE(store.open(path, 2, true));
    // Holds pointers into the map of the fixture, which is not changed while the threads run.
    // Empty cells are left out because reading them gives no data and would count as a mismatch.
    std::vector<std::pair<Key, const Bytes*>> cells;
    for (const auto& [key, bytes] : f.cells)
        if (std::get<0>(key) == 2 && !bytes.empty())
            cells.push_back({ key, &bytes });
    ASSERT_GT(cells.size(), 50u);
    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Threads 0 and 2 take the even indices and threads 1 and 3 the odd ones, so from
            // index 2 on each cell is read by two threads, which compete for the same clusters.
            // Index 0 is read by thread 0 alone, index 1 by thread 1 alone.
            for (int round = 0; round < 3; ++round)
                for (size_t i = t; i < cells.size(); i += 2) {
                    const auto [c, x, y, level] = cells[i].first;
                    uint32_t size;
                    uint8_t* data = store.readCell(x, y, level, size);
                    // The null test comes first because size and data are used only after a
                    // successful read. The release below also runs for null, which the store
                    // accepts.
                    if (!data || Bytes(data, data + size) != *cells[i].second)
                        ++mismatches;
                    store.releaseCellData(x, y, level, data);
                }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(store.cachedClusterCount(), 0u);
}

// ---------------------------------------------------------------------------
// Encryption

TEST(ClusteredIO, EncipheredClustersHideTheCellsAndReadBackPlain)
{
    CipherGuard ciphers;
    TempDir dir;
    Fixture f;
    const std::string plain = f.write(dir.file("plain.dat"));
    const std::string enciphered = f.write(dir.file("enc.dat"), { true });
    const Bytes plainBytes = TempDir::read(plain), encBytes = TempDir::read(enciphered);
    ASSERT_EQ(plainBytes.size(), encBytes.size()); // the cipher keeps lengths
    const Bytes& cell = f.cells.at({ 0, 0, 0, 0 });
    // Looks for the first 64 bytes of the 70000-byte cell. They must be found in the plain file,
    // otherwise not finding them in the enciphered one would prove nothing.
    auto contains = [&](const Bytes& file) {
        return std::search(file.begin(), file.end(), cell.begin(), cell.begin() + 64) != file.end();
    };
    EXPECT_TRUE(contains(plainBytes));
    EXPECT_FALSE(contains(encBytes));
    // Same clusters, different bytes: each cluster is enciphered with its own number.
    const StoreFile p(plain), e(enciphered);
    // The offsets of the plain file are used for both files. This works because the cipher keeps
    // lengths, so the clusters lie at the same places.
    const auto clusters = p.clusters(0);
    ASSERT_GT(clusters.size(), 1u);
    for (const StoreFile::Cluster& c : clusters)
        EXPECT_FALSE(std::equal(
            plainBytes.begin() + c.offset, plainBytes.begin() + c.offset + c.size, encBytes.begin() + c.offset));

    expectStoreMatches(enciphered, f, true);
    ClusteredIO store; // without the cipher the cells are not what was written
    ASSERT_TRUE(store.open(enciphered, 0, true));
    bool got;
    EXPECT_NE(readCell(store, 0, 0, 0, got), cell);
}

TEST(ClusteredIO, EncipheredStoreTakesMoreCellsThroughTheStore)
{
    CipherGuard ciphers;
    TempDir dir;
    Fixture f;
    const std::string path = f.write(dir.file("enc.dat"), { true });
    Fixture more = f;
    {
        ClusteredIO store;
        ASSERT_TRUE(store.open(path, 1, false));
        // New clusters have to be enciphered like those already in the file, as the final check
        // reads old and new cells with the cipher on. The two cells need 80008 bytes with their
        // lengths and so go into two clusters.
        store.setEncrypted(true);
        const Bytes cell = clusteredCellBytes(77, 40000);
        for (uint32_t x = 0; x < 2; ++x) {
            ASSERT_TRUE(store.writeCell(x, 1, 1, cell.data(), uint32_t(cell.size())));
            more.cells[{ 1, x, 1, 1 }] = cell;
        }
        ASSERT_TRUE(store.close());
    }
    expectStoreMatches(path, more, true);
}

// ---------------------------------------------------------------------------
// Opening

TEST(ClusteredIO, OpenRefusesIndexedStoresAndStaysReusable)
{
    TempDir dir;
    storewriter::IndexedStoreWriter indexed(storewriter::IndexKind::Dense);
    const std::string v1 = dir.file("v1.dat");
    ASSERT_TRUE(indexed.create(v1, 0, { { 3, 0, {} } }));
    ASSERT_TRUE(indexed.finish());
    Fixture f;
    const std::string v2 = f.write(dir.file("v2.dat"));
    ClusteredIO store;
    EXPECT_FALSE(store.open(v1, 0, true));
    EXPECT_FALSE(store.open(dir.file("missing.dat"), 0, true));
    EXPECT_FALSE(store.open("", 0, true));
    EXPECT_FALSE(store.open(v2, 3, true)); // channel C
    // A failed open leaves the object closed, with a block size of 0, and ready for another
    // attempt.
    EXPECT_FALSE(store.isOpen());
    EXPECT_EQ(store.channelBlockSize(), 0u);
    ASSERT_TRUE(store.open(v2, 1, true));
    // The refused second open must not disturb the channel already attached, which is then read in
    // full.
    EXPECT_FALSE(store.open(v2, 1, true)); // a file is attached
    expectChannelMatches(store, f, 1);
}

TEST(ClusteredIO, ReadOnlyStoreRefusesWritesAndLeavesTheFileAlone)
{
    TempDir dir;
    Fixture f;
    const std::string path = f.write(dir.file("s.dat"));
    const Bytes before = TempDir::read(path);
    {
        ClusteredIO store;
        ASSERT_TRUE(store.open(path, 0, true));
        const Bytes cell = clusteredCellBytes(3, 10), block(f.blockSize, 1);
        // Both writes fail at the call itself. There is nothing left to save, so close() still
        // succeeds and the file keeps its bytes.
        EXPECT_FALSE(store.writeCell(0, 0, 1, cell.data(), 10));
        EXPECT_FALSE(store.writeChannelBlock(block.data()));
        EXPECT_TRUE(store.close());
    }
    EXPECT_EQ(TempDir::read(path), before);
}

TEST(ClusteredIO, StoreChecksWhatItIsGiven)
{
    TempDir dir;
    const std::string path = emptyStore(dir.file("s.dat"));
    ClusteredIO store;
    ASSERT_TRUE(store.open(path, 0, false));
    const Bytes big(clustered_store::kMaxCellBytes + 1);
    EXPECT_FALSE(store.writeCell(0, 0, 0, big.data(), uint32_t(big.size())));
    // Level 3 is 8 by 8, so valid columns are 0 to 7. With levels 0 to 3 and the extra level 4,
    // level 5 does not exist.
    EXPECT_FALSE(store.writeCell(8, 0, 3, big.data(), 4)); // outside the grid
    EXPECT_FALSE(store.writeCell(0, 0, 5, big.data(), 4)); // below the last extra level
    EXPECT_FALSE(store.writeCell(0, 0, 1, nullptr, 4));
    EXPECT_TRUE(store.writeCell(7, 7, 4, big.data(), 4)); // the extra level keeps the grid
    const Bytes block = clusteredCellBytes(5, 16);
    ASSERT_TRUE(store.writeChannelBlock(block.data()));
    ASSERT_TRUE(store.close());
    // The same object is opened again after close(), now for reading.
    ASSERT_TRUE(store.open(path, 0, true));
    Bytes read(16);
    ASSERT_TRUE(store.readChannelBlock(read.data()));
    EXPECT_EQ(read, block);
    EXPECT_TRUE(store.hasCell(7, 7, 4));
    // Same column and row as the stored cell, but on another level: the extra level has entries of
    // its own, although its grid is no larger.
    EXPECT_FALSE(store.hasCell(7, 7, 3));
}

// Damage in the header, records, tree or cluster-table chain refuses the open.
TEST(ClusteredIO, DamagedStructureRefusesTheOpen)
{
    TempDir dir;
    Fixture f;
    // Two entries per table block split the table of channel 0 into a chain of at least three
    // blocks, which the damages to the links below need.
    const std::string good = f.write(dir.file("good.dat"), { false, 6, 65536, 2 });
    const StoreFile file(good);
    const auto blocks = file.blocks(0);
    ASSERT_GE(blocks.size(), 3u);
    const uint64_t r0 = file.recordAt(0);
    const uint64_t fileSize = file.bytes.size();
    struct Damage {
        const char* what;
        std::function<void(Bytes&)> apply;
    };
    // Offsets 4, 12 and 16 are version, block size and channel count. Cutting at byte 50 ends the
    // file inside record 1, which spans 44 to 68. Offset 20 is where record 0 lies, not a tree,
    // and fileSize - 4 leaves no room for the 12 bytes in front of a block's entries. The last
    // three damages link a block to itself, to an earlier one and into its own bytes: following
    // such a link would loop or read entries as a block header.
    const std::vector<Damage> damages = {
        { "version 3", [](Bytes& b) { setU32(b, 4, 3); } },
        { "channel count beyond the file", [](Bytes& b) { setU32(b, 16, 0xFFFFFFFFu); } },
        { "block size beyond the file", [](Bytes& b) { setU32(b, 12, 0x7FFFFFFFu); } },
        { "truncated in the records", [](Bytes& b) { b.resize(50); } },
        { "no levels", [r0](Bytes& b) { setU32(b, r0, 0); } },
        { "33 levels", [r0](Bytes& b) { setU32(b, r0, 33); } },
        { "tree levels differ from the record", [r0](Bytes& b) { setU32(b, r0, 5); } },
        { "tree beyond the file", [r0, fileSize](Bytes& b) { setU64(b, r0 + 8, fileSize + 100); } },
        { "tree offset names no tree", [r0](Bytes& b) { setU64(b, r0 + 8, 20); } },
        { "first block beyond the file", [r0, fileSize](Bytes& b) { setU64(b, r0 + 16, fileSize - 4); } },
        { "first block in the header", [r0](Bytes& b) { setU64(b, r0 + 16, 8); } },
        { "entry count beyond the file", [&](Bytes& b) { setU32(b, blocks[0] + 8, 0x7FFFFFFFu); } },
        { "block points at itself", [&](Bytes& b) { setU64(b, blocks[1], blocks[1]); } },
        { "block points back", [&](Bytes& b) { setU64(b, blocks[2], blocks[0]); } },
        { "block points into the one before", [&](Bytes& b) { setU64(b, blocks[1], blocks[1] + 4); } },
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Each damage is applied to a fresh copy of the good file, so the cases do not add up.
        Bytes bytes = file.bytes;
        d.apply(bytes);
        const std::string path = dir.file("damaged.dat");
        TempDir::write(path, bytes);
        ClusteredIO store;
        EXPECT_FALSE(store.open(path, 0, true));
        EXPECT_FALSE(store.isOpen());
        EXPECT_TRUE(store.open(good, 0, true)); // still usable
    }
}

// Damage in clusters and index entries gives no data for the cells concerned.
TEST(ClusteredIO, DamagedClustersAndEntriesGiveNoData)
{
    LogLevels levels;
    TempDir dir;
    const std::string good = emptyStore(dir.file("good.dat"));
    const Bytes a = clusteredCellBytes(1, 100), b = clusteredCellBytes(2, 200);
    writeThroughStore(good, { a, b }); // cells (0,0,3) and (1,0,3) in cluster 0
    // The one cluster is 104 + 204 = 308 bytes long, the second cell starting at offset 104.
    const StoreFile file(good);
    const uint64_t block = file.blocks(0).at(0);
    const uint64_t cluster = file.clusters(0).at(0).offset;
    // Levels 4 with 6 levels per node: the root is one leaf; level 3 is its table 3.
    const uint64_t root = file.records[0].tree + 20;
    ASSERT_EQ(u32At(file.bytes, root + 1), 4u);
    // The tables for levels 0 to 2 come first with 1, 4 and 16 entries of 8 bytes, after 9 bytes
    // at the start of the leaf: 9 + 8 * 21 = 177 bytes past the root. An entry holds the cluster
    // number and then the offset in the cluster.
    const uint64_t table3 = root + 9 + 8 * (1 + 4 + 16);
    ASSERT_EQ(u32At(file.bytes, table3), 0u); // cell (0,0,3): cluster 0
    ASSERT_EQ(u32At(file.bytes, table3 + 4), 0u); // at offset 0
    const uint64_t fileSize = file.bytes.size();
    struct Damage {
        const char* what;
        std::function<void(Bytes&)> apply;
        // False where the damage hits the table entry of the cluster, which both cells share. True
        // where it hits the length or the index entry of the first cell, since the second has its
        // own.
        bool secondCellReadable;
    };
    // In these functions b is the file contents, hiding the second cell of the same name. block +
    // 12 and block + 20 are offset and size of the cluster in its table entry. Offset 400 lies
    // past the 308 bytes, and 306 leaves two bytes where a 4-byte length is needed.
    const std::vector<Damage> damages = {
        { "cluster beyond the file", [&](Bytes& b) { setU64(b, block + 12, fileSize); }, false },
        { "cluster reaching past the end", [&](Bytes& b) { setU32(b, block + 20, 0x7FFFFFFFu); }, false },
        { "cluster in the header", [&](Bytes& b) { setU64(b, block + 12, 4); }, false },
        { "empty cluster", [&](Bytes& b) { setU32(b, block + 20, 0); }, false },
        { "cell count beyond the cluster", [&](Bytes& b) { setU32(b, cluster, 0xFFFFFF00u); }, true },
        { "cell count above the limit", [&](Bytes& b) { setU32(b, cluster, 420001); }, true },
        { "entry names a cluster beyond the table", [&](Bytes& b) { setU32(b, table3, 7); }, true },
        { "entry names the next cluster number", [&](Bytes& b) { setU32(b, table3, 1); }, true },
        { "entry offset beyond the cluster", [&](Bytes& b) { setU32(b, table3 + 4, 400); }, true },
        { "entry offset at the cluster's last bytes", [&](Bytes& b) { setU32(b, table3 + 4, 306); }, true },
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Bytes bytes = file.bytes;
        d.apply(bytes);
        const std::string path = dir.file("damaged.dat");
        TempDir::write(path, bytes);
        ClusteredIO store;
        // This damage does not refuse the open; it shows up when a cell is read.
        ASSERT_TRUE(store.open(path, 0, true));
        testing::internal::CaptureStderr();
        bool got, gotSecond;
        readCell(store, 0, 0, 3, got);
        const bool secondReadable = readCell(store, 1, 0, 3, gotSecond) == b;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(got);
        EXPECT_NE(err.find("ClusteredIO"), std::string::npos) << err;
        // Cluster number 1 is the one the next cluster would get. In a store opened for reading it
        // must be reported as damage and not as a cluster waiting to be flushed.
        EXPECT_EQ(err.find("non-flushed"), std::string::npos) << err;
        EXPECT_EQ(secondReadable, d.secondCellReadable);
        // A failed read must not leave its cluster behind in the cache.
        EXPECT_EQ(store.cachedClusterCount(), 0u);
    }
}

// ---------------------------------------------------------------------------
// Write errors

TEST(ClusteredIO, FailedClusterWriteIsReportedAndLosesNothingAlreadyStored)
{
    LogLevels levels;
    TempDir dir;
    Fixture f;
    const std::string path = f.write(dir.file("s.dat"));
    const long before = long(TempDir::read(path).size());
    const Bytes cell = clusteredCellBytes(8, 40000);
    {
        ClusteredIO store;
        ASSERT_TRUE(store.open(path, 0, false));
        // A cell rewritten in the lost cluster must keep its old copy.
        ASSERT_TRUE(store.writeCell(0, 0, 0, cell.data(), uint32_t(cell.size())));
        // The open cluster now holds 40004 + 104 = 40108 bytes, still in memory. The next cell
        // would bring it to 80112, above 65536, so it has to be written first.
        ASSERT_TRUE(store.writeCell(3, 3, 5, cell.data(), 100));
        // Set after the two writes, with room for 1000 more bytes, far less than the 40108 of the
        // open cluster.
        FileSizeLimit limit(rlim_t(before + 1000));
        testing::internal::CaptureStderr();
        // The open cluster is full: the flush fails, the new cell is refused.
        EXPECT_FALSE(store.writeCell(4, 3, 5, cell.data(), uint32_t(cell.size())));
        EXPECT_FALSE(store.flush());
        EXPECT_FALSE(store.close());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("cannot write cluster"), std::string::npos) << err;
        // The error counts the cells that went down with the cluster: the two accepted ones,
        // without the refused third.
        EXPECT_NE(err.find("2 cells written to"), std::string::npos) << err;
    }
    expectStoreMatches(path, f, false); // the store as it was, readable
}

TEST(ClusteredIO, FailedSaveIsReportedAndTheRecordKeepsTheOldIndex)
{
    LogLevels levels;
    TempDir dir;
    Fixture f;
    const std::string path = f.write(dir.file("s.dat"));
    const StoreFile before(path);
    {
        ClusteredIO store;
        ASSERT_TRUE(store.open(path, 2, false));
        const Bytes cell = clusteredCellBytes(9, 100);
        ASSERT_EQ(f.cells.count({ 2, 60, 61, 6 }), 0u); // a new node of the tree
        ASSERT_TRUE(store.writeCell(60, 61, 6, cell.data(), 100));
        // Stores the cluster before the limit is set, so that what fails is the saving of the
        // index and not the cluster write.
        ASSERT_TRUE(store.flush());
        // Room for the table block, not for the new tree nodes.
        FileSizeLimit limit(rlim_t(TempDir::read(path).size() + 40));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(store.close());
        EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot save the index"), std::string::npos);
    }
    const StoreFile after(path);
    // The record must still name the old tree after the failed save. The store then reads as
    // before, and the new cell counts as absent.
    EXPECT_EQ(after.records[2].tree, before.records[2].tree);
    expectStoreMatches(path, f, false);
}

// ---------------------------------------------------------------------------
// openQuadtreeIO

TEST(OpenQuadtreeIO, OpensWhicheverStoreTheFileHolds)
{
    TempDir dir;
    Fixture f;
    const std::string clustered = f.write(dir.file("c.dat"));
    // Both index kinds must give the same class, so the choice depends on the store found in the
    // file. The casts below check the class behind the returned interface.
    for (auto kind : { storewriter::IndexKind::Dense, storewriter::IndexKind::Sparse }) {
        storewriter::IndexedStoreWriter indexed(kind);
        const std::string path = dir.file(kind == storewriter::IndexKind::Dense ? "dense.dat" : "sparse.dat");
        ASSERT_TRUE(indexed.create(path, 0, { { 3, 0, {} }, { 2, 0, {} } }));
        const Bytes cell = clusteredCellBytes(3, 33);
        // The cell goes to channel 1 and is read from a store opened on channel 1, so a channel
        // number that got lost on the way would show.
        ASSERT_TRUE(indexed.writeCell(1, 1, 1, 1, cell.data(), 33));
        ASSERT_TRUE(indexed.finish());
        auto store = openQuadtreeIO(path, 1, true);
        ASSERT_TRUE(store);
        EXPECT_NE(dynamic_cast<MultiIndexedIO*>(store.get()), nullptr);
        bool got;
        EXPECT_EQ(readCell(*store, 1, 1, 1, got), cell);
    }
    for (uint32_t c = 0; c < 3; ++c) {
        auto store = openQuadtreeIO(clustered, c, true);
        ASSERT_TRUE(store);
        EXPECT_NE(dynamic_cast<ClusteredIO*>(store.get()), nullptr);
        expectChannelMatches(*store, f, c);
    }
    // The read-only flag must be passed on as well: a write through the returned interface
    // succeeds, here to the last cell of the deepest extra level.
    auto writable = openQuadtreeIO(clustered, 0, false);
    ASSERT_TRUE(writable);
    const Bytes cell = clusteredCellBytes(4, 10);
    EXPECT_TRUE(writable->writeCell(7, 7, 5, cell.data(), 10));
}

TEST(OpenQuadtreeIO, FailsClearlyOnAnythingElse)
{
    LogLevels levels;
    TempDir dir;
    Fixture f;
    const Bytes good = TempDir::read(f.write(dir.file("c.dat")));
    // Differs from the good store in its version alone, while notAStore differs in its first four
    // bytes, so each file leads to its own message.
    Bytes v3 = good;
    setU32(v3, 4, 3);
    Bytes notAStore = good;
    setU32(notAStore, 0, 0x12345678u);
    TempDir::write(dir.file("v3.dat"), v3);
    TempDir::write(dir.file("other.dat"), notAStore);
    // Five bytes end before the version field at 4 to 7 is complete.
    TempDir::write(dir.file("short.dat"), Bytes(5, 0));
    struct Case {
        std::string path;
        uint32_t channel;
        const char* reason;
    };
    const std::vector<Case> cases = {
        { dir.file("missing.dat"), 0, "cannot open it" },
        { dir.file("short.dat"), 0, "too short" },
        { dir.file("other.dat"), 0, "not a cell store" },
        { dir.file("v3.dat"), 0, "unknown store version 3" },
        { dir.file("c.dat"), 3, "channel 3 cannot be opened" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStderr();
        // Failure is a null pointer plus a log line that starts with the function name and the
        // path, so the reader of a log can tell which file was meant.
        EXPECT_EQ(openQuadtreeIO(c.path, c.channel, true), nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("openQuadtreeIO: " + c.path), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
}
