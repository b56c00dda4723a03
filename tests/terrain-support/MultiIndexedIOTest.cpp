#include "terrain-support/MappedFileWindows.h"
#include "terrain-support/MultiIndexedIO.h"
#include "terrain-support/SharedByteBuffer.h"
#include "terrain-support/BatchFileReader.h"
#include "terrain-support/FileIndexTable.h"
#include "tools/storewriter/StoreWriter.h"

#include "FileSizeLimit.h"
#include "StoreTestCells.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <tuple>

namespace {

using storewriter::ChannelLayout;
using storewriter::IndexedStoreWriter;
using storewriter::IndexKind;
using Key = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>; // channel, x, y, level
using Bytes = std::vector<uint8_t>;

Bytes multiIndexedCellBytes(uint32_t seed, size_t size)
{
    return storetest::cellBytes(seed, size, 1);
}

void putU32(Bytes& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}
void putU64(Bytes& v, uint64_t x)
{
    for (int i = 0; i < 8; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

// A store of three channels with different shapes; every fifth cell of each
// channel is present, with sizes from 0 to a few pages.
struct StoreFixture {
    std::vector<ChannelLayout> channels;
    std::map<Key, Bytes> cells;
    uint32_t blockSize = 24;

    StoreFixture()
    {
        channels.push_back({ 4, 2, multiIndexedCellBytes(100, 24) });
        channels.push_back({ 2, 0, multiIndexedCellBytes(101, 10) }); // padded with zeros
        channels.push_back({ 5, 1, {} });
        uint32_t n = 0;
        for (uint32_t c = 0; c < channels.size(); ++c) {
            const ChannelLayout& layout = channels[c];
            for (uint32_t level = 0; level < layout.levels + layout.extraLevels; ++level) {
                const uint32_t side = 1u << std::min(level, layout.levels - 1);
                for (uint32_t y = 0; y < side; ++y)
                    for (uint32_t x = 0; x < side; ++x)
                        if (++n % 5 == 0)
                            cells[{ c, x, y, level }] = multiIndexedCellBytes(n, (n * 37) % 9000);
            }
        }
        cells[{ 0, 1, 1, 1 }] = Bytes(); // an empty cell
        // Channel 0 has no root cell: its index must not pass for an empty one.
        cells.erase({ 0, 0, 0, 0 });
    }

    std::string write(const std::string& path, IndexKind kind, uint32_t levelsPerNode = 2)
    {
        IndexedStoreWriter writer(kind, levelsPerNode);
        EXPECT_TRUE(writer.create(path, blockSize, channels)) << writer.error();
        for (const auto& [key, bytes] : cells) {
            const auto [c, x, y, level] = key;
            EXPECT_TRUE(writer.writeCell(c, x, y, level, bytes.data(), uint32_t(bytes.size()))) << writer.error();
        }
        EXPECT_TRUE(writer.finish()) << writer.error();
        return path;
    }
};

using storetest::readCell;

// Every cell of every channel reads back as written; absent ones do not.
void expectStoreMatches(const std::string& path, const StoreFixture& f, bool sparse)
{
    for (uint32_t c = 0; c < f.channels.size(); ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        MultiIndexedIO store;
        ASSERT_TRUE(store.open(path, c, true));
        EXPECT_TRUE(store.isOpen());
        EXPECT_EQ(store.isSparse(), sparse);
        EXPECT_EQ(store.channelCount(), f.channels.size());
        const ChannelLayout& layout = f.channels[c];
        EXPECT_EQ(store.levelCount(), layout.levels);
        EXPECT_EQ(store.extraLevelCount(), layout.extraLevels);
        EXPECT_EQ(store.channelBlockSize(), f.blockSize);
        Bytes block(f.blockSize);
        ASSERT_TRUE(store.readChannelBlock(block.data()));
        Bytes expectedBlock = layout.block;
        expectedBlock.resize(f.blockSize, 0);
        EXPECT_EQ(block, expectedBlock);
        for (uint32_t level = 0; level < layout.levels + layout.extraLevels + 1; ++level) {
            const uint32_t side = 1u << std::min(level, layout.levels - 1);
            for (uint32_t y = 0; y <= side; ++y)
                for (uint32_t x = 0; x <= side; ++x) {
                    const auto it = f.cells.find({ c, x, y, level });
                    const bool present = it != f.cells.end();
                    ASSERT_EQ(store.hasCell(x, y, level), present) << x << "," << y << "," << level;
                    bool got;
                    const Bytes bytes = readCell(store, x, y, level, got);
                    if (!present || it->second.empty()) {
                        EXPECT_FALSE(got);
                        EXPECT_EQ(store.cellSize(x, y, level), 0u);
                        continue;
                    }
                    ASSERT_TRUE(got) << x << "," << y << "," << level;
                    EXPECT_EQ(bytes, it->second) << x << "," << y << "," << level;
                    EXPECT_EQ(store.cellSize(x, y, level), it->second.size());
                }
        }
    }
}

// Memory for one cell of a batch read; refuses room when asked to. With
// adopting, it also takes buffers the store hands over (their bytes copied
// into bytes, mapped counting them).
struct BatchRoom : DirectCellReader::Sink {
    Bytes bytes;
    bool refuse = false;
    bool adopting = false;
    int mapped = 0;
    uint8_t* room(uint32_t size) override
    {
        if (refuse)
            return nullptr;
        bytes.assign(size, 0xEE);
        return bytes.data();
    }
    bool adopts() const override { return adopting && !refuse; }
    bool adopt(SharedByteBuffer* buffer) override
    {
        bytes.assign(buffer->data(), buffer->data() + buffer->size());
        SharedByteBuffer::release(buffer);
        ++mapped;
        return true;
    }
};

using Address = std::tuple<uint32_t, uint32_t, uint32_t>;

// The cells read as batches of batchSize (in the order given) give what
// readCell gives for each; the cells at the refused positions get no room
// and report size 0.
// Returns how many cells came mapped.
int expectBatchesMatchSingleReads(MultiIndexedIO& store, const std::vector<Address>& cells, size_t batchSize,
    const std::vector<size_t>& refused = {}, bool adopting = false)
{
    std::vector<BatchRoom> rooms(cells.size());
    for (BatchRoom& room : rooms)
        room.adopting = adopting;
    std::vector<DirectCellReader::BatchCell> batch;
    for (size_t i = 0; i < cells.size(); ++i) {
        const auto [x, y, level] = cells[i];
        batch.push_back({ x, y, level, &rooms[i], 12345 });
    }
    for (size_t i : refused)
        if (i < rooms.size())
            rooms[i].refuse = true;
    for (size_t at = 0; at < batch.size(); at += batchSize)
        store.readCellsInto(batch.data() + at, std::min(batchSize, batch.size() - at));
    for (size_t i = 0; i < cells.size(); ++i) {
        const auto [x, y, level] = cells[i];
        SCOPED_TRACE(testing::Message() << "cell " << x << "," << y << "," << level);
        bool got;
        const Bytes single = readCell(store, x, y, level, got);
        if (rooms[i].refuse || !got) {
            EXPECT_EQ(batch[i].size, 0u);
            continue;
        }
        EXPECT_EQ(batch[i].size, single.size());
        EXPECT_GE(rooms[i].bytes.size(), single.size());
        if (batch[i].size == single.size() && rooms[i].bytes.size() >= single.size()) {
            EXPECT_TRUE(std::equal(single.begin(), single.end(), rooms[i].bytes.begin()));
        }
    }
    int mapped = 0;
    for (const BatchRoom& room : rooms)
        mapped += room.mapped;
    return mapped;
}

long fileSize(const std::string& path)
{
    return long(TempDir::read(path).size());
}

} // namespace

class MultiIndexedIOKinds : public testing::TestWithParam<IndexKind> { };

TEST_P(MultiIndexedIOKinds, StoreWrittenByTheToolReadsBackEveryCell)
{
    TempDir dir;
    StoreFixture f;
    const bool sparse = GetParam() == IndexKind::Sparse;
    const std::string path = f.write(dir.file("terrain.dat"), GetParam());
    EXPECT_EQ(std::filesystem::exists(dir.file("terrain_c0.idx")), sparse);
    EXPECT_EQ(std::filesystem::exists(dir.file("terrain_c2.idx")), sparse);
    expectStoreMatches(path, f, sparse);
}

// Batches of cells (absent ones and addresses outside the store among them,
// in shuffled order, in batches larger and smaller than one run) give what
// single reads give, also when a cell in the middle of a run gets no room.
TEST_P(MultiIndexedIOKinds, BatchReadsGiveWhatSingleReadsGive)
{
    TempDir dir;
    StoreFixture f;
    const std::string path = f.write(dir.file("terrain.dat"), GetParam());
    for (uint32_t c = 0; c < f.channels.size(); ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        MultiIndexedIO store;
        ASSERT_TRUE(store.open(path, c, true));
        std::vector<Address> cells;
        const ChannelLayout& layout = f.channels[c];
        for (uint32_t level = 0; level < layout.levels + layout.extraLevels + 1; ++level) {
            const uint32_t side = 1u << std::min(level, layout.levels - 1);
            for (uint32_t y = 0; y <= side; ++y)
                for (uint32_t x = 0; x <= side; ++x)
                    cells.emplace_back(x, y, level);
        }
        std::mt19937 random(c);
        std::shuffle(cells.begin(), cells.end(), random);
        for (size_t batchSize : { size_t(1), size_t(7), MultiIndexedIO::kRunCells + 5, cells.size() }) {
            SCOPED_TRACE(testing::Message() << "batches of " << batchSize);
            expectBatchesMatchSingleReads(store, cells, batchSize);
        }
        // Cells in file order, so that runs form; some get no room.
        std::vector<Address> written;
        for (const auto& [key, bytes] : f.cells)
            if (std::get<0>(key) == c)
                written.emplace_back(std::get<1>(key), std::get<2>(key), std::get<3>(key));
        expectBatchesMatchSingleReads(store, written, written.size(), { 0, written.size() / 2, written.size() - 1 });
    }
}

TEST_P(MultiIndexedIOKinds, WritableStoreAppendsRepointsAndKeepsEverythingOverReopen)
{
    TempDir dir;
    StoreFixture f;
    const std::string path = f.write(dir.file("terrain.dat"), GetParam());
    {
        MultiIndexedIO store;
        ASSERT_TRUE(store.open(path, 2, false));
        const Bytes fresh = multiIndexedCellBytes(7, 5000);
        const Bytes again = multiIndexedCellBytes(8, 33);
        ASSERT_TRUE(store.writeCell(15, 14, 5, fresh.data(), uint32_t(fresh.size()))); // extra level
        ASSERT_TRUE(store.writeCell(0, 0, 0, again.data(), uint32_t(again.size())));
        ASSERT_TRUE(store.writeCell(1, 0, 1, nullptr, 0));
        EXPECT_FALSE(store.writeCell(16, 0, 4, again.data(), 1)); // outside the grid
        f.cells[{ 2, 15, 14, 5 }] = fresh;
        f.cells[{ 2, 0, 0, 0 }] = again; // the old copy stays in the file, unused
        f.cells[{ 2, 1, 0, 1 }] = Bytes();
        bool got;
        EXPECT_EQ(readCell(store, 15, 14, 5, got), fresh); // readable at once
        const Bytes block = multiIndexedCellBytes(9, f.blockSize);
        ASSERT_TRUE(store.writeChannelBlock(block.data()));
        f.channels[2].block = block;
        EXPECT_TRUE(store.close());
        EXPECT_FALSE(store.isOpen());
    }
    expectStoreMatches(path, f, GetParam() == IndexKind::Sparse);
}

TEST_P(MultiIndexedIOKinds, ReadOnlyStoreRefusesWritesAndLeavesTheFilesAlone)
{
    TempDir dir;
    StoreFixture f;
    const std::string path = f.write(dir.file("terrain.dat"), GetParam());
    const Bytes before = TempDir::read(path);
    {
        MultiIndexedIO store;
        ASSERT_TRUE(store.open(path, 0, true));
        const Bytes bytes = multiIndexedCellBytes(1, 10);
        EXPECT_FALSE(store.writeCell(0, 0, 0, bytes.data(), 10));
        EXPECT_FALSE(store.writeChannelBlock(multiIndexedCellBytes(2, f.blockSize).data()));
        EXPECT_TRUE(store.close());
    }
    EXPECT_EQ(TempDir::read(path), before);
}

TEST_P(MultiIndexedIOKinds, ClosingAStoreThatWasOnlyReadLeavesTheIndexAlone)
{
    TempDir dir;
    StoreFixture f;
    const std::string path = f.write(dir.file("terrain.dat"), GetParam());
    const Bytes before = TempDir::read(path);
    const std::string index = dir.file("terrain_c1.idx");
    MultiIndexedIO store;
    ASSERT_TRUE(store.open(path, 1, false));
    if (GetParam() == IndexKind::Sparse)
        std::filesystem::remove(index); // would come back if the index were saved
    bool got;
    readCell(store, 0, 0, 0, got);
    EXPECT_TRUE(store.close());
    EXPECT_EQ(std::filesystem::exists(index), false);
    EXPECT_EQ(TempDir::read(path), before); // header and records rewritten unchanged
}

// The bytes of a one-channel dense store, worked out by hand.
TEST(MultiIndexedIO, DenseStoreFileHasTheDocumentedLayout)
{
    TempDir dir;
    IndexedStoreWriter writer(IndexKind::Dense);
    ASSERT_TRUE(writer.create(dir.file("s.dat"), 3, { { 2, 1, { 'a', 'b' } } }));
    const Bytes cell = { 1, 2, 3, 4, 5 };
    ASSERT_TRUE(writer.writeCell(0, 1, 0, 1, cell.data(), 5));
    ASSERT_TRUE(writer.writeCell(0, 1, 1, 2, cell.data(), 2)); // extra level
    ASSERT_TRUE(writer.finish());

    Bytes expected;
    putU32(expected, 0xDEADBEAF);
    putU32(expected, 1);
    putU32(expected, 1); // dense
    putU32(expected, 3);
    putU32(expected, 1);
    putU32(expected, 2); // levels
    putU32(expected, 1); // extra
    expected.insert(expected.end(), { 'a', 'b', 0 });
    // tables: level 0 (1 entry), level 1 (4), extra level 2 (4): 72 bytes
    const uint64_t tables = 20 + 8 + 3;
    ASSERT_EQ(writer.tableOffsets(), std::vector<uint64_t> { tables });
    EXPECT_EQ(FileIndexTableV1::byteSize(2, 1), 72u);
    const uint64_t first = tables + 72, second = first + 4 + 5;
    const uint64_t none = ~uint64_t(0);
    for (uint64_t e : { none, /* level 1 */ none, first, none, none, /* level 2 */ none, none, none, second })
        putU64(expected, e);
    putU32(expected, 5);
    expected.insert(expected.end(), cell.begin(), cell.end());
    putU32(expected, 2);
    expected.insert(expected.end(), cell.begin(), cell.begin() + 2);
    EXPECT_EQ(TempDir::read(dir.file("s.dat")), expected);
}

TEST(MultiIndexedIO, DenseTablesOfLaterChannelsFollowAllEarlierOnes)
{
    TempDir dir;
    IndexedStoreWriter writer(IndexKind::Dense);
    ASSERT_TRUE(writer.create(dir.file("s.dat"), 0, { { 3, 0, {} }, { 1, 2, {} }, { 2, 0, {} } }));
    const uint64_t start = 20 + 3 * 8;
    EXPECT_EQ(writer.tableOffsets(), (std::vector<uint64_t> { start, start + 8 * 21, start + 8 * 21 + 8 * 3 }));
    const Bytes cell = { 9 };
    ASSERT_TRUE(writer.writeCell(2, 1, 1, 1, cell.data(), 1));
    ASSERT_TRUE(writer.finish());
    MultiIndexedIO store;
    ASSERT_TRUE(store.open(dir.file("s.dat"), 2, true));
    bool got;
    EXPECT_EQ(readCell(store, 1, 1, 1, got), cell);
    EXPECT_FALSE(store.readChannelBlock(Bytes(1).data())); // B = 0
}

TEST(MultiIndexedIO, SparseIndexFilesAreNamedAfterTheStore)
{
    struct Case {
        const char* store;
        uint32_t channel;
        const char* index;
    } cases[] = {
        { "/data/terrain.dat", 0, "/data/terrain_c0.idx" },
        { "/data/terrain", 3, "/data/terrain_c3.idx" },
        { "/data.v2/terrain", 0, "/data_c0.idx" }, // cut at the folder's dot
        { "a.b.c", 12, "a.b_c12.idx" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SparseFileIndexTable::indexPath(c.store, c.channel), c.index);

    TempDir dir;
    StoreFixture f;
    f.write(dir.file("noext"), IndexKind::Sparse);
    const Bytes index = TempDir::read(dir.file("noext_c1.idx"));
    ASSERT_GE(index.size(), 16u);
    EXPECT_EQ(std::string(index.begin(), index.begin() + 16), "sprs_idxsprs_QDT");
    expectStoreMatches(dir.file("noext"), f, true);
}

TEST(MultiIndexedIO, OpenRefusesWhatIsNotAStoreOfThisKindAndStaysReusable)
{
    TempDir dir;
    StoreFixture f;
    const std::string good = f.write(dir.file("good.dat"), IndexKind::Dense);
    const std::string sparse = f.write(dir.file("sparse.dat"), IndexKind::Sparse);
    const Bytes bytes = TempDir::read(good);

    auto patched = [&](const std::string& name, size_t at, uint32_t value) {
        Bytes b = bytes;
        std::memcpy(&b[at], &value, 4);
        TempDir::write(dir.file(name), b);
        return dir.file(name);
    };
    const std::string clustered = patched("clustered.dat", 4, 2);
    const std::string magic = patched("magic.dat", 0, 0xDEADBEEF);
    const std::string manyChannels = patched("channels.dat", 16, 0xFFFFFFFFu);
    const std::string deepChannel = patched("deep.dat", 20, 30); // 30 levels of dense tables
    const std::string beyond = patched("beyond.dat", 20 + 8 * 2, 20); // channel 2 now has 20 levels
    TempDir::write(dir.file("short.dat"), Bytes(bytes.begin(), bytes.begin() + 12));
    TempDir::write(dir.file("records.dat"), Bytes(bytes.begin(), bytes.begin() + 30));

    // An index file whose shape differs from the channel record.
    std::filesystem::copy_file(sparse, dir.file("other.dat"));
    std::filesystem::copy_file(dir.file("sparse_c1.idx"), dir.file("other_c0.idx"));
    // A sparse store without its index file.
    std::filesystem::copy_file(sparse, dir.file("lonely.dat"));

    struct Case {
        std::string path;
        uint32_t channel;
    } cases[] = {
        { clustered, 0 },
        { magic, 0 },
        { manyChannels, 0 },
        { deepChannel, 0 },
        { beyond, 2 },
        { dir.file("short.dat"), 0 },
        { dir.file("records.dat"), 2 },
        { good, 3 },
        { dir.file("missing.dat"), 0 },
        { dir.file("other.dat"), 0 },
        { dir.file("lonely.dat"), 0 },
    };
    MultiIndexedIO store;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " channel " + std::to_string(c.channel));
        EXPECT_FALSE(store.open(c.path, c.channel, true));
        EXPECT_FALSE(store.isOpen());
        EXPECT_EQ(store.levelCount(), 0u);
    }
    ASSERT_TRUE(store.open(good, 1, true));
    EXPECT_FALSE(store.open(good, 0, true)); // a file is attached
    EXPECT_EQ(store.levelCount(), 2u);
}

TEST(MultiIndexedIO, DamagedCellsAndIndexEntriesGiveNoData)
{
    TempDir dir;
    IndexedStoreWriter writer(IndexKind::Dense);
    ASSERT_TRUE(writer.create(dir.file("s.dat"), 0, { { 2, 0, {} } }));
    const Bytes cell = multiIndexedCellBytes(3, 100);
    for (uint32_t x = 0; x < 2; ++x)
        ASSERT_TRUE(writer.writeCell(0, x, 0, 1, cell.data(), 100));
    ASSERT_TRUE(writer.writeCell(0, 0, 0, 0, cell.data(), 100));
    ASSERT_TRUE(writer.finish());
    Bytes bytes = TempDir::read(dir.file("s.dat"));
    const size_t tables = 28;
    uint64_t cell0; // the cell (0, 0, 1)
    std::memcpy(&cell0, &bytes[tables + 8], 8);
    const uint32_t huge = 0xFFFFFFF0u; // a count far beyond the file
    std::memcpy(&bytes[cell0], &huge, 4);
    const uint64_t outside = bytes.size() + 1000; // (1, 0, 1) points past the end
    std::memcpy(&bytes[tables + 16], &outside, 8);
    const uint64_t nearEnd = bytes.size() - 2; // (0, 0, 0) points at the last two bytes
    std::memcpy(&bytes[tables], &nearEnd, 8);
    TempDir::write(dir.file("s.dat"), bytes);

    MultiIndexedIO store;
    ASSERT_TRUE(store.open(dir.file("s.dat"), 0, true));
    for (auto [x, y, level] : { std::tuple<uint32_t, uint32_t, uint32_t> { 0, 0, 1 }, { 1, 0, 1 }, { 0, 0, 0 } }) {
        SCOPED_TRACE(testing::Message() << x << "," << y << "," << level);
        EXPECT_TRUE(store.hasCell(x, y, level));
        bool got;
        readCell(store, x, y, level, got);
        EXPECT_FALSE(got);
        EXPECT_EQ(store.cellSize(x, y, level), 0u);
    }
    // Read together, the intact cell (1, 1, 1) among them, as one by one.
    expectBatchesMatchSingleReads(store, { { 0, 0, 1 }, { 1, 0, 1 }, { 0, 0, 0 }, { 1, 1, 1 } }, 4);
}

// A dense store reads a cell with its count in one read, up to where the next
// cell begins; entries that share a cell, a count reaching into the next
// cell and stale bytes behind a cell all give the bytes the count names.
TEST(MultiIndexedIO, CellsReadUpToTheNextCellGiveExactlyTheirCount)
{
    TempDir dir;
    IndexedStoreWriter writer(IndexKind::Dense);
    ASSERT_TRUE(writer.create(dir.file("s.dat"), 0, { { 2, 0, {} } }));
    for (uint32_t x = 0; x < 2; ++x)
        for (uint32_t y = 0; y < 2; ++y)
            ASSERT_TRUE(writer.writeCell(0, x, y, 1, multiIndexedCellBytes(x + 2 * y, 100).data(), 100));
    ASSERT_TRUE(writer.finish());
    Bytes bytes = TempDir::read(dir.file("s.dat"));
    const size_t tables = 28; // header and one channel record; table 0 has 1 entry
    auto entry = [&](uint32_t x, uint32_t y) {
        uint64_t offset;
        std::memcpy(&offset, &bytes[tables + 8 + 8 * (x + 2 * y)], 8);
        return offset;
    };
    auto setEntry = [&](uint32_t x, uint32_t y, uint64_t offset) {
        std::memcpy(&bytes[tables + 8 + 8 * (x + 2 * y)], &offset, 8);
    };
    // (0,0) claims 150 bytes: into the next cell. (1,0) now shares the cell
    // of (0,1). (1,1) counts 40 of its 100 bytes: stale bytes follow.
    const uint32_t longer = 150, shorter = 40;
    std::memcpy(&bytes[entry(0, 0)], &longer, 4);
    setEntry(1, 0, entry(0, 1));
    std::memcpy(&bytes[entry(1, 1)], &shorter, 4);
    TempDir::write(dir.file("s.dat"), bytes);

    MultiIndexedIO store;
    ASSERT_TRUE(store.open(dir.file("s.dat"), 0, true));
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            uint32_t count;
            std::memcpy(&count, &bytes[entry(x, y)], 4);
            const Bytes expected(bytes.begin() + long(entry(x, y) + 4), bytes.begin() + long(entry(x, y) + 4 + count));
            bool got;
            EXPECT_EQ(readCell(store, x, y, 1, got), expected);
            EXPECT_TRUE(got);
            EXPECT_EQ(store.cellSize(x, y, 1), count);
        }
    // Read together (in file order and backwards) as one by one.
    expectBatchesMatchSingleReads(store, { { 0, 0, 1 }, { 0, 1, 1 }, { 1, 0, 1 }, { 1, 1, 1 } }, 4);
    expectBatchesMatchSingleReads(store, { { 1, 1, 1 }, { 1, 0, 1 }, { 0, 1, 1 }, { 0, 0, 1 } }, 4);
}

TEST(MultiIndexedIO, CorruptSparseIndexRefusesTheOpen)
{
    TempDir dir;
    StoreFixture f;
    const std::string path = f.write(dir.file("s.dat"), IndexKind::Sparse, 1);
    Bytes index = TempDir::read(dir.file("s_c0.idx"));
    // The root's first child offset (root at 28: 9 header bytes, one u64 entry)
    // pointed back at the root: a cycle.
    const size_t childBlock = 28 + 9 + 8;
    uint64_t child;
    std::memcpy(&child, &index[childBlock], 8);
    ASSERT_NE(child, 0u);
    const uint64_t root = 28;
    std::memcpy(&index[childBlock], &root, 8);
    TempDir::write(dir.file("s_c0.idx"), index);
    MultiIndexedIO store;
    EXPECT_FALSE(store.open(path, 0, true));
    EXPECT_TRUE(store.open(path, 1, true));
}

TEST(MultiIndexedIO, FailedCellWriteIsReportedAndTheIndexKeepsTheOldCell)
{
    TempDir dir;
    StoreFixture f;
    const std::string path = f.write(dir.file("s.dat"), IndexKind::Sparse);
    MultiIndexedIO store;
    ASSERT_TRUE(store.open(path, 0, false));
    const Bytes big = multiIndexedCellBytes(5, 100000);
    uint32_t oldX = 0, oldY = 0;
    Bytes old;
    for (const auto& [key, bytes] : f.cells)
        if (std::get<0>(key) == 0 && std::get<3>(key) == 2 && !bytes.empty()) {
            oldX = std::get<1>(key);
            oldY = std::get<2>(key);
            old = bytes;
        }
    ASSERT_FALSE(old.empty());
    {
        FileSizeLimit limit(rlim_t(fileSize(path) + 1000));
        EXPECT_FALSE(store.writeCell(oldX, oldY, 2, big.data(), uint32_t(big.size())));
        EXPECT_FALSE(store.writeCell(3, 3, 2, big.data(), uint32_t(big.size())));
    }
    EXPECT_FALSE(store.hasCell(3, 3, 2));
    bool got;
    EXPECT_EQ(readCell(store, oldX, oldY, 2, got), old);
    const Bytes small = multiIndexedCellBytes(6, 50); // the store still works afterwards
    ASSERT_TRUE(store.writeCell(3, 3, 2, small.data(), 50));
    EXPECT_EQ(readCell(store, 3, 3, 2, got), small);
}

TEST(MultiIndexedIO, FailedIndexSaveIsReportedAndKeepsTheOldIndexFile)
{
    TempDir dir;
    StoreFixture f;
    const std::string path = f.write(dir.file("s.dat"), IndexKind::Sparse);
    const Bytes oldIndex = TempDir::read(dir.file("s_c0.idx"));
    {
        MultiIndexedIO store;
        ASSERT_TRUE(store.open(path, 0, false));
        const Bytes cell = multiIndexedCellBytes(5, 10);
        ASSERT_TRUE(store.writeCell(3, 3, 2, cell.data(), 10));
        FileSizeLimit limit(rlim_t(oldIndex.size() / 2)); // the new index cannot be written
        EXPECT_FALSE(store.close());
    }
    EXPECT_EQ(TempDir::read(dir.file("s_c0.idx")), oldIndex);
    EXPECT_FALSE(std::filesystem::exists(dir.file("s_c0.idx.tmp")));
    expectStoreMatches(path, f, true); // the old cells are all still there
}

TEST(MultiIndexedIO, WriterReportsBadArgumentsAndWriteErrors)
{
    TempDir dir;
    IndexedStoreWriter writer(IndexKind::Dense);
    EXPECT_FALSE(writer.create(dir.file("a.dat"), 4, {}));
    EXPECT_FALSE(writer.create(dir.file("a.dat"), 4, { { 0, 0, {} } }));
    EXPECT_FALSE(writer.create(dir.file("a.dat"), 4, { { 33, 0, {} } }));
    EXPECT_FALSE(writer.create(dir.file("a.dat"), 1, { { 2, 0, { 1, 2 } } })); // block too large
    EXPECT_FALSE(writer.create(dir.file("no/such/folder/a.dat"), 0, { { 2, 0, {} } }));
    EXPECT_FALSE(writer.error().empty());
    ASSERT_TRUE(writer.create(dir.file("a.dat"), 0, { { 2, 0, {} } }));
    const Bytes cell = multiIndexedCellBytes(1, 100000);
    EXPECT_FALSE(writer.writeCell(1, 0, 0, 0, cell.data(), 1));
    EXPECT_FALSE(writer.writeCell(0, 2, 0, 1, cell.data(), 1));
    {
        FileSizeLimit limit(1000);
        EXPECT_FALSE(writer.writeCell(0, 0, 0, 0, cell.data(), uint32_t(cell.size())) && writer.finish());
    }
    EXPECT_NE(writer.error().find("a.dat"), std::string::npos);
}

TEST(MultiIndexedIO, ReadersOnSeveralThreadsSeeCellsWrittenMeanwhile)
{
    TempDir dir;
    StoreFixture f;
    const std::string path = f.write(dir.file("s.dat"), IndexKind::Dense);
    MultiIndexedIO store;
    ASSERT_TRUE(store.open(path, 2, false));
    std::atomic<bool> done { false };
    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!done) {
                for (const auto& [key, bytes] : f.cells) {
                    const auto [c, x, y, level] = key;
                    if (c != 2 || bytes.empty())
                        continue;
                    uint32_t size;
                    uint8_t* data = store.readCell(x, y, level, size);
                    if (!data || Bytes(data, data + size) != bytes)
                        ++mismatches;
                    store.releaseCellData(x, y, level, data);
                }
            }
        });
    for (uint32_t i = 0; i < 200; ++i) {
        const Bytes cell = multiIndexedCellBytes(i, 300);
        const uint32_t x = i % 16, y = (i / 16) % 16;
        if (f.cells.count({ 2, x, y, 5 }))
            continue;
        ASSERT_TRUE(store.writeCell(x, y, 5, cell.data(), 300));
        bool got;
        ASSERT_EQ(readCell(store, x, y, 5, got), cell);
    }
    done = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(mismatches, 0);
}

// The usual way to fill a store: the tool lays out an empty one, the store
// itself takes the cells.
TEST_P(MultiIndexedIOKinds, EmptyStoreFromTheToolIsFilledByTheStoreItself)
{
    TempDir dir;
    IndexedStoreWriter writer(GetParam(), 3);
    ASSERT_TRUE(writer.create(dir.file("new.dat"), 4, { { 6, 1, {} }, { 3, 0, {} } }));
    ASSERT_TRUE(writer.finish());
    std::map<Key, Bytes> cells;
    {
        MultiIndexedIO store;
        ASSERT_TRUE(store.open(dir.file("new.dat"), 0, false));
        EXPECT_FALSE(store.hasCell(0, 0, 0));
        for (uint32_t i = 0; i < 40; ++i) {
            const uint32_t level = i % 7, side = 1u << std::min(level, 5u);
            const uint32_t x = (i * 7) % side, y = (i * 3) % side;
            cells[{ 0, x, y, level }] = multiIndexedCellBytes(i, 10 + i * 100);
            const Bytes& b = cells[{ 0, x, y, level }];
            ASSERT_TRUE(store.writeCell(x, y, level, b.data(), uint32_t(b.size())));
        }
        EXPECT_TRUE(store.close());
    }
    MultiIndexedIO store;
    ASSERT_TRUE(store.open(dir.file("new.dat"), 0, true));
    for (const auto& [key, bytes] : cells) {
        const auto [c, x, y, level] = key;
        bool got;
        EXPECT_EQ(readCell(store, x, y, level, got), bytes) << x << "," << y << "," << level;
    }
    MultiIndexedIO other;
    ASSERT_TRUE(other.open(dir.file("new.dat"), 1, true));
    EXPECT_FALSE(other.hasCell(0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Index, MultiIndexedIOKinds, testing::Values(IndexKind::Dense, IndexKind::Sparse),
    [](const testing::TestParamInfo<IndexKind>& i) { return i.param == IndexKind::Dense ? "Dense" : "Sparse"; });

// The batch reads through io_uring, through the plain reads, and handed over
// mapped (to sinks that adopt buffers).
enum class ReadPath { Ring, Plain, Mapped };

class MultiIndexedIOReadPaths : public testing::TestWithParam<ReadPath> {
protected:
    void SetUp() override
    {
        BatchFileReader::forceFallback(GetParam() == ReadPath::Plain);
        MappedFileWindows::setMode(
            GetParam() == ReadPath::Mapped ? MappedFileWindows::Mode::Always : MappedFileWindows::Mode::Never);
        if (GetParam() == ReadPath::Ring && !BatchFileReader::ringInUse())
            GTEST_SKIP() << "the kernel refuses io_uring here";
    }
    void TearDown() override
    {
        BatchFileReader::forceFallback(false);
        MappedFileWindows::setMode(MappedFileWindows::Mode::Auto);
    }
    static bool adopting() { return GetParam() == ReadPath::Mapped; }

    // Every cell of channel c of the fixture's store.
    static std::vector<Address> cellsOf(const StoreFixture& f, uint32_t c)
    {
        std::vector<Address> cells;
        for (const auto& [key, bytes] : f.cells)
            if (std::get<0>(key) == c)
                cells.emplace_back(std::get<1>(key), std::get<2>(key), std::get<3>(key));
        return cells;
    }
};

// Cells scattered over the file (every fifth cell, shuffled), in batches
// larger than one submission, give what single reads give.
TEST_P(MultiIndexedIOReadPaths, ScatteredBatchesGiveWhatSingleReadsGive)
{
    TempDir dir;
    StoreFixture f;
    const std::string path = f.write(dir.file("terrain.dat"), IndexKind::Dense);
    for (uint32_t c = 0; c < f.channels.size(); ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        MultiIndexedIO store;
        ASSERT_TRUE(store.open(path, c, true));
        std::vector<Address> cells = cellsOf(f, c);
        std::mt19937 random(c + 10);
        std::shuffle(cells.begin(), cells.end(), random);
        for (size_t batchSize : { size_t(2), MultiIndexedIO::kBatchCells + 3, cells.size() }) {
            const int mapped = expectBatchesMatchSingleReads(store, cells, batchSize, { 1, 5 }, adopting());
            if (adopting()) {
                EXPECT_GT(mapped, 0);
            }
        }
    }
}

// The file cut short within its last cell after the store was opened: the
// batch's read of that cell comes short, and only that cell fails.
TEST_P(MultiIndexedIOReadPaths, AShortReadFailsItsCellOnly)
{
    TempDir dir;
    StoreFixture f;
    const std::string path = f.write(dir.file("terrain.dat"), IndexKind::Dense);
    const uint32_t c = 2;
    MultiIndexedIO store;
    ASSERT_TRUE(store.open(path, c, true));
    std::vector<Address> cells = cellsOf(f, c);
    // The last cell written is the last one in the file.
    const Address last = cells.back();
    ASSERT_FALSE(f.cells.at({ c, std::get<0>(last), std::get<1>(last), std::get<2>(last) }).empty());
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1);
    std::mt19937 random(3);
    std::shuffle(cells.begin(), cells.end(), random);
    std::vector<BatchRoom> rooms(cells.size());
    std::vector<DirectCellReader::BatchCell> batch;
    for (size_t i = 0; i < cells.size(); ++i) {
        rooms[i].adopting = adopting();
        batch.push_back({ std::get<0>(cells[i]), std::get<1>(cells[i]), std::get<2>(cells[i]), &rooms[i], 1 });
    }
    store.readCellsInto(batch.data(), batch.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        const auto [x, y, level] = cells[i];
        SCOPED_TRACE(testing::Message() << "cell " << x << "," << y << "," << level);
        const Bytes& expected = f.cells.at({ c, x, y, level });
        if (cells[i] == last || expected.empty()) {
            EXPECT_EQ(batch[i].size, 0u);
            continue;
        }
        ASSERT_EQ(batch[i].size, expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), rooms[i].bytes.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, MultiIndexedIOReadPaths,
    testing::Values(ReadPath::Ring, ReadPath::Plain, ReadPath::Mapped), [](const testing::TestParamInfo<ReadPath>& info) {
        return info.param == ReadPath::Ring ? "Ring" : info.param == ReadPath::Plain ? "Plain" : "Mapped";
    });

// A read-only store whose batch reads keep finding the file in the page
// cache hands cells over mapped from then on; once a mapped batch had to
// bring its cells from the disk, the next batches are read again.
TEST(MultiIndexedIO, BatchesGoMappedWhileTheFileIsInThePageCacheAndBackToReadsAfterTheDisk)
{
    MappedFileWindows::setMode(MappedFileWindows::Mode::Auto);
    TempDir dir;
    StoreFixture f;
    const std::string path = f.write(dir.file("terrain.dat"), IndexKind::Dense);
    const uint32_t c = 0;
    std::vector<Address> cells;
    for (const auto& [key, bytes] : f.cells)
        if (std::get<0>(key) == c && !bytes.empty())
            cells.emplace_back(std::get<1>(key), std::get<2>(key), std::get<3>(key));
    ASSERT_GE(cells.size(), 4u);
    MultiIndexedIO store;
    ASSERT_TRUE(store.open(path, c, true));
    // Brought into the page cache, then read batch after batch.
    (void)TempDir::read(path);
    int mapped = 0;
    for (unsigned i = 0; i < MultiIndexedIO::kWarmBatches; ++i)
        mapped += expectBatchesMatchSingleReads(store, cells, cells.size(), {}, true);
    EXPECT_EQ(mapped, 0) << "mapped before the reads found the file in the page cache";
    EXPECT_EQ(expectBatchesMatchSingleReads(store, cells, cells.size(), {}, true), int(cells.size()));

    // Out of the page cache (the mapping let go first, the file flushed).
    store.releaseIdleMappings();
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::fsync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    const long pages = long((std::filesystem::file_size(path) + 4095) / 4096);
    void* view = ::mmap(nullptr, size_t(pages) * 4096, PROT_READ, MAP_SHARED, fd, 0);
    std::vector<unsigned char> resident(size_t(pages), 0);
    const bool dropped = view != MAP_FAILED && ::mincore(view, size_t(pages) * 4096, resident.data()) == 0
        && std::none_of(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; });
    if (view != MAP_FAILED)
        ::munmap(view, size_t(pages) * 4096);
    ::close(fd);
    if (!dropped)
        GTEST_SKIP() << "the system keeps the file's pages here";
    // The next batch still goes mapped and finds the disk; the one after reads.
    EXPECT_EQ(expectBatchesMatchSingleReads(store, cells, cells.size(), {}, true), int(cells.size()));
    EXPECT_EQ(expectBatchesMatchSingleReads(store, cells, cells.size(), {}, true), 0);
}

// ---- the mapped windows of a store's file ----

namespace {

constexpr std::uint64_t kWindow = MappedFileWindows::kWindowBytes;

// A file whose byte at offset i is i * 7 + (i >> 12), in the given size
// (written only around the window boundary and at the end, the rest a hole
// of zeros, when it is large).
struct PatternFile {
    std::string path;
    std::uint64_t size;
    int fd = -1;

    static std::uint8_t at(std::uint64_t i) { return std::uint8_t(i * 7 + (i >> 12)); }

    PatternFile(const TempDir& dir, std::uint64_t bytes)
        : path(dir.file("pattern.dat"))
        , size(bytes)
    {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, off_t(size)), 0);
        writePattern(0, std::min<std::uint64_t>(size, 64 * 1024));
        if (size > kWindow)
            writePattern(kWindow - 64 * 1024, std::min<std::uint64_t>(size, kWindow + 64 * 1024));
        writePattern(size > 64 * 1024 ? size - 64 * 1024 : 0, size);
    }
    ~PatternFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    void writePattern(std::uint64_t from, std::uint64_t to)
    {
        Bytes bytes;
        for (std::uint64_t i = from; i < to; ++i)
            bytes.push_back(at(i));
        EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), off_t(from)), ssize_t(bytes.size()));
    }
    // Whether the buffer holds the file's bytes from offset.
    static bool holds(const SharedByteBuffer* buffer, std::uint64_t offset)
    {
        for (std::uint32_t i = 0; i < buffer->size(); ++i)
            if (buffer->data()[i] != at(offset + i))
                return false;
        return true;
    }
};

} // namespace

// Ranges within the file come mapped with the file's bytes (one starting
// just before a window's end lies in that window's slack); empty ranges,
// ranges beyond the size given and ranges longer than the slack do not.
TEST(MappedFileWindows, RangesComeWithTheFilesBytesAndOnlyWithinTheFile)
{
    TempDir dir;
    PatternFile file(dir, kWindow + 2 * MappedFileWindows::kSlackBytes);
    MappedFileWindows windows(file.fd, file.size);
    MappedFileWindows::Batch batch(windows);
    struct Case {
        std::uint64_t offset;
        std::uint32_t length;
        bool mapped;
    };
    const Case cases[] = {
        { 0, 100, true },
        { 4090, 20, true }, // across a page
        { kWindow - 10, 5000, true }, // into the next window
        { kWindow, 64, true },
        { file.size - 16, 16, true }, // the last bytes
        { file.size - 16, 17, false }, // one beyond the end
        { file.size, 1, false },
        { 100, 0, false },
        { 0, std::uint32_t(MappedFileWindows::kSlackBytes + 1), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", length " << c.length);
        SharedByteBuffer* buffer = batch.map(c.offset, c.length);
        EXPECT_EQ(buffer != nullptr, c.mapped);
        if (buffer) {
            EXPECT_EQ(buffer->size(), c.length);
            EXPECT_TRUE(PatternFile::holds(buffer, c.offset));
            const std::uint8_t* seen = batch.peek(c.offset, c.length);
            EXPECT_EQ(seen, buffer->data());
        }
        SharedByteBuffer::release(buffer);
    }
    EXPECT_EQ(windows.mappedWindows(), 2u);
}

// Windows stay mapped while idle until released; a window a buffer lies in
// is not released, and a buffer keeps its bytes after the windows object
// and the file's descriptor are gone.
TEST(MappedFileWindows, IdleWindowsGoWhenReleasedAndBuffersOutliveEverything)
{
    TempDir dir;
    PatternFile file(dir, kWindow + 4096);
    SharedByteBuffer* kept = nullptr;
    {
        MappedFileWindows windows(file.fd, file.size);
        {
            MappedFileWindows::Batch batch(windows);
            SharedByteBuffer* passing = batch.map(10, 100);
            kept = batch.map(kWindow + 8, 4000);
            ASSERT_TRUE(passing && kept);
            SharedByteBuffer::release(passing);
        }
        EXPECT_EQ(windows.mappedWindows(), 2u);
        windows.releaseIdle();
        EXPECT_EQ(windows.mappedWindows(), 1u);
        ::close(file.fd);
        file.fd = -1;
    }
    std::filesystem::remove(file.path);
    EXPECT_TRUE(PatternFile::holds(kept, kWindow + 8));
    SharedByteBuffer::release(kept);
}

// A file cut short under a buffer: its pages beyond the new end read as
// zeros instead of ending the process, and the damage is told.
TEST(MappedFileWindows, AFileCutShortUnderABufferReadsZerosThere)
{
    TempDir dir;
    PatternFile file(dir, 64 * 1024);
    MappedFileWindows windows(file.fd, file.size);
    SharedByteBuffer* buffer = MappedFileWindows::Batch(windows).map(8192, 16384);
    ASSERT_TRUE(buffer);
    ASSERT_EQ(::ftruncate(file.fd, 4096), 0);
    unsigned sum = 0;
    for (std::uint32_t i = 0; i < buffer->size(); ++i)
        sum += buffer->data()[i];
    EXPECT_EQ(sum, 0u);
    EXPECT_TRUE(MappedFileWindows::damaged());
    SharedByteBuffer::release(buffer);
}

// Nothing is mapped where the system refuses it, or without a descriptor.
TEST(MappedFileWindows, NoDescriptorMapsNothing)
{
    MappedFileWindows windows(-1, 1 << 20);
    EXPECT_EQ(MappedFileWindows::Batch(windows).map(0, 16), nullptr);
    EXPECT_EQ(windows.mappedWindows(), 0u);
}

namespace {

// Pages of [offset, offset + length) of the file that are in the page cache.
std::size_t residentPages(int fd, std::uint64_t offset, std::uint64_t length)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::uint64_t begin = offset / std::uint64_t(page) * std::uint64_t(page);
    const std::size_t span = std::size_t(offset + length - begin);
    void* map = ::mmap(nullptr, span, PROT_READ, MAP_SHARED, fd, off_t(begin));
    if (map == MAP_FAILED)
        return 0;
    std::vector<unsigned char> in((span + std::size_t(page) - 1) / std::size_t(page));
    std::size_t count = 0;
    if (::mincore(map, span, in.data()) == 0)
        for (unsigned char c : in)
            count += c & 1;
    ::munmap(map, span);
    return count;
}

} // namespace

// A frame's hints for cells that lie side by side in the file: where a
// forward stream starts, its stretch is brought in at once; where the next
// hint goes on forward from there, the system's read-ahead follows the reads
// with large requests, so the hint asks nothing ahead (small requests ahead
// of it would have the disk serve them one after the other); read
// backwards, the read-ahead does not see a stream, and the hint brings the
// stretch in.
TEST(MultiIndexedIO, HintsAskAheadWhereAStreamStartsOrGoesBackwards)
{
    TempDir dir;
    const std::string path = dir.file("s.dat");
    constexpr std::uint32_t kLevel = 4; // 16 x 16 cells
    constexpr std::uint32_t kBytes = 4096;
    {
        IndexedStoreWriter writer(IndexKind::Dense);
        ASSERT_TRUE(writer.create(path, 0, { { 6, 0, {} } })) << writer.error();
        const Bytes bytes = multiIndexedCellBytes(7, kBytes);
        // Cells of another level first, so that no read-ahead of the
        // index's reads reaches the cells of the hints.
        for (std::uint32_t i = 0; i < 128; ++i)
            ASSERT_TRUE(writer.writeCell(0, i % 32, i / 32, kLevel + 1, bytes.data(), kBytes)) << writer.error();
        for (std::uint32_t i = 0; i < 256; ++i)
            ASSERT_TRUE(writer.writeCell(0, i % 16, i / 16, kLevel, bytes.data(), kBytes)) << writer.error();
        ASSERT_TRUE(writer.finish()) << writer.error();
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fsync(fd), 0);
    const std::uint64_t size = std::uint64_t(::lseek(fd, 0, SEEK_END));
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    if (residentPages(fd, 0, size) > 4) {
        ::close(fd);
        GTEST_SKIP() << "the file system keeps the file's pages in memory";
    }
    MultiIndexedIO store;
    ASSERT_TRUE(store.open(path, 0, true));
    // Where the cells of the hints lie: last in the file.
    const std::uint64_t cells = size - 256 * (4 + kBytes); // the first cell's count
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);

    // Three quarters of the cells: the first and second quarter forward (a
    // stream's start and its continuation), the last quarter backwards.
    const std::uint64_t quarter = 64 * (4 + kBytes);
    const std::size_t pages = std::size_t(quarter) / std::size_t(::sysconf(_SC_PAGESIZE));
    const auto hint = [&](std::uint32_t from, std::uint32_t to) {
        std::vector<DirectCellReader::BatchCell> cellsOfHint;
        for (std::uint32_t i = from; i != to; i += from < to ? 1 : std::uint32_t(-1))
            cellsOfHint.push_back({ i % 16, i / 16, kLevel, nullptr });
        store.prefetchCells(cellsOfHint.data(), cellsOfHint.size());
    };
    // Pages of a quarter once the disk has brought what was asked for.
    const auto broughtIn = [&](int q) {
        std::size_t resident = 0;
        for (int wait = 0; wait < 500 && resident + 1 < pages; ++wait) {
            resident = residentPages(fd, cells + std::uint64_t(q) * quarter, quarter);
            if (resident + 1 < pages)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return resident;
    };
    hint(0, 64);
    EXPECT_GE(broughtIn(0), pages - 1);
    hint(64, 128);
    EXPECT_LE(residentPages(fd, cells + quarter, quarter), 2u);
    hint(255, 191);
    EXPECT_GE(broughtIn(3), pages - 1);
    EXPECT_LE(residentPages(fd, cells + quarter, quarter), 2u);
    EXPECT_LE(residentPages(fd, cells + 2 * quarter, quarter), 2u);

    // A stream that starts anew with a stretch a little longer than the
    // part of a start asked ahead is brought in whole, to its last page: the
    // reads of its last cells do not wait for the disk once more.
    const std::uint64_t all = 4 * quarter;
    ASSERT_GT(all, MultiIndexedIO::kStreamStartBytes);
    ASSERT_LE(all, MultiIndexedIO::kStreamWholeBytes);
    const std::uint64_t pageSize = std::uint64_t(::sysconf(_SC_PAGESIZE));
    const std::size_t allPages = std::size_t((cells + all + pageSize - 1) / pageSize - cells / pageSize);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    hint(0, 256);
    std::size_t resident = 0;
    for (int wait = 0; wait < 500 && resident < allPages; ++wait) {
        resident = residentPages(fd, cells, all);
        if (resident < allPages)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(resident, allPages);
    ::close(fd);
}
