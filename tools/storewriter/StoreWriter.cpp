/*
 * Holds the checks shared by the store writers, the indexed store writer and the writers of
 * quadtree files. The indexed writer sends each cell straight to the data file and remembers its
 * offset; finish() then writes those offsets over the dense tables reserved by create(), or puts
 * each channel's sparse tree into a file of its own. The box functions turn float height ranges
 * into one byte per cell, measured against the range its parent left, so a box can only be
 * expanded from the root down.
 */
#include "tools/storewriter/StoreWriter.h"
#include "tools/storewriter/LittleEndianOutput.h"

#include "terrain-support/FileIndexTable.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace storewriter {

namespace {

constexpr uint32_t kStoreMagic = 0xDEADBEAF;
constexpr uint32_t kIndexedVersion = 1;
constexpr uint32_t kMaxLevels = 32;

} // namespace

// ---------------------------------------------------------------------------
// StoreWriter

StoreWriter::~StoreWriter() = default;

// Returns false so that a caller can record the message and leave in one statement.
bool StoreWriter::fail(const std::string& message)
{
    m_error = message;
    return false;
}

bool StoreWriter::validChannel(const ChannelLayout& channel)
{
    // The limit of 32 levels keeps a grid side at 2^31 or less, within the 32-bit coordinates.
    return channel.levels >= 1 && channel.levels <= kMaxLevels && channel.extraLevels <= kMaxLevels;
}

bool StoreWriter::validKey(const ChannelLayout& channel, uint32_t x, uint32_t y, uint32_t level) const
{
    if (level >= channel.levels + channel.extraLevels)
        return false;
    // Extra levels keep the grid of the last regular one: with 8 levels and 2 extra, levels 7, 8
    // and 9 are each 128 cells wide. The channel must have passed validChannel(), as 0 levels
    // would wrap the subtraction.
    const uint64_t side = uint64_t(1) << std::min(level, channel.levels - 1);
    return x < side && y < side;
}

// ---------------------------------------------------------------------------
// IndexedStoreWriter

struct IndexedStoreWriter::Channel {
    ChannelLayout layout;
    std::vector<std::vector<uint64_t>> dense; // table i: 4^min(i, levels-1) offsets
    SparseQuadtree<uint64_t> sparse;
};

IndexedStoreWriter::IndexedStoreWriter(IndexKind kind, uint32_t levelsPerNode)
    : m_kind(kind)
    , m_levelsPerNode(levelsPerNode)
{
}

IndexedStoreWriter::~IndexedStoreWriter()
{
    closeFile();
}

void IndexedStoreWriter::closeFile()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

uint64_t IndexedStoreWriter::denseTableBytes(uint32_t levels, uint32_t extraLevels)
{
    if (levels == 0)
        return 0;
    uint64_t entries = 0;
    // With 3 levels and 1 extra the tables hold 1 + 4 + 16 + 16 = 37 entries, which makes 296
    // bytes.
    for (uint32_t i = 0; i < levels + extraLevels; ++i)
        entries += uint64_t(1) << (2 * std::min(i, levels - 1));
    return 8 * entries;
}

bool IndexedStoreWriter::writeBytes(const void* data, size_t size)
{
    if (size > 0 && std::fwrite(data, size, 1, m_file) != 1)
        return fail("IndexedStoreWriter: cannot write " + m_path + ": " + std::strerror(errno));
    m_end += size;
    return true;
}

bool IndexedStoreWriter::create(
    const std::string& path, uint32_t channelBlockSize, const std::vector<ChannelLayout>& channels)
{
    closeFile();
    m_error.clear();
    m_channels.clear();
    m_tableOffsets.clear();
    m_path = path;
    m_end = 0;
    if (channels.empty())
        return fail("IndexedStoreWriter::create: a store needs at least one channel");
    if (m_kind == IndexKind::Sparse && m_levelsPerNode == 0)
        return fail("IndexedStoreWriter::create: sparse indexes need at least one level per node");
    for (const ChannelLayout& c : channels) {
        if (!validChannel(c))
            return fail("IndexedStoreWriter::create: a channel needs 1..32 levels and at most 32 extra levels");
        if (c.block.size() > channelBlockSize)
            return fail("IndexedStoreWriter::create: a channel block is larger than the block size");
    }
    // The indexes are built before the file is opened, so tables too large for memory do not cost
    // an existing store its content.
    try {
        for (const ChannelLayout& c : channels) {
            Channel channel;
            channel.layout = c;
            if (m_kind == IndexKind::Dense) {
                // Entries start with all bits set, and a cell that is never written keeps that
                // value in the finished table.
                for (uint32_t i = 0; i < c.levels + c.extraLevels; ++i)
                    channel.dense.emplace_back(uint64_t(1) << (2 * std::min(i, c.levels - 1)), ~uint64_t(0));
            } else {
                channel.sparse.create(m_levelsPerNode, c.levels, c.extraLevels, false);
            }
            m_channels.push_back(std::move(channel));
        }
    } catch (const std::exception&) { // bad_alloc, or length_error for tables no memory can hold
        m_channels.clear();
        return fail("IndexedStoreWriter::create: the dense tables do not fit in memory");
    }

    m_file = std::fopen(path.c_str(), "w+b");
    if (!m_file)
        return fail("IndexedStoreWriter::create: cannot create " + path + ": " + std::strerror(errno));

    std::vector<uint8_t> head;
    putU32(head, kStoreMagic);
    putU32(head, kIndexedVersion);
    putU32(head, static_cast<uint32_t>(m_kind));
    putU32(head, channelBlockSize);
    putU32(head, static_cast<uint32_t>(channels.size()));
    for (const ChannelLayout& c : channels) {
        putU32(head, c.levels);
        putU32(head, c.extraLevels);
    }
    for (const ChannelLayout& c : channels) {
        head.insert(head.end(), c.block.begin(), c.block.end());
        head.resize(head.size() + (channelBlockSize - c.block.size()), 0);
    }
    if (!writeBytes(head.data(), head.size()))
        return false;
    if (m_kind == IndexKind::Dense) {
        // Empty tables now; the cells follow them and finish() fills them in.
        for (const Channel& c : m_channels) {
            // The position is kept because finish() comes back to it; the cells are appended after
            // the last table.
            m_tableOffsets.push_back(m_end);
            for (const auto& table : c.dense)
                if (!writeBytes(table.data(), table.size() * 8))
                    return false;
        }
    }
    return true;
}

bool IndexedStoreWriter::writeCell(
    uint32_t channel, uint32_t x, uint32_t y, uint32_t level, const void* data, uint32_t size)
{
    if (!m_file)
        return fail("IndexedStoreWriter::writeCell: no store is being written");
    if (channel >= m_channels.size())
        return fail("IndexedStoreWriter::writeCell: no channel " + std::to_string(channel));
    Channel& c = m_channels[channel];
    if (!validKey(c.layout, x, y, level))
        return fail("IndexedStoreWriter::writeCell: cell " + std::to_string(x) + " " + std::to_string(y) + " "
            + std::to_string(level) + " lies outside channel " + std::to_string(channel));
    if (size > 0 && !data)
        return fail("IndexedStoreWriter::writeCell: no bytes");
    // The offset is that of the 4-byte size in front of the cell, so a reader finds the length
    // there first.
    const uint64_t offset = m_end;
    uint8_t count[4];
    std::memcpy(count, &size, 4);
    if (!writeBytes(count, 4) || !writeBytes(data, size))
        return false;
    if (m_kind == IndexKind::Dense) {
        const uint32_t width = std::min(level, c.layout.levels - 1);
        // Rows lie one after another, each 2^width entries long: at level 3 of a deeper channel,
        // cell (5, 2) is entry 5 + (2 << 3) = 21.
        c.dense[level][x + (uint64_t(y) << width)] = offset;
    } else {
        c.sparse.set(x, y, level, offset);
    }
    return true;
}

bool IndexedStoreWriter::finish()
{
    if (!m_file)
        return fail("IndexedStoreWriter::finish: no store is being written");
    bool ok = true;
    if (m_kind == IndexKind::Dense) {
        // The tables have the same sizes and order as in create(), so they cover the placeholders
        // exactly and leave the cells behind them alone. m_end moves on here although the file
        // does not grow, so no cell may follow.
        for (size_t k = 0; k < m_channels.size() && ok; ++k) {
            if (fseeko(m_file, off_t(m_tableOffsets[k]), SEEK_SET) != 0) {
                ok = fail("IndexedStoreWriter::finish: cannot seek in " + m_path);
                break;
            }
            // The break leaves only this inner loop; the test of ok in the outer one then stops
            // the remaining channels.
            for (const auto& table : m_channels[k].dense)
                if (!(ok = writeBytes(table.data(), table.size() * 8)))
                    break;
        }
    }
    if (std::fflush(m_file) != 0 && ok)
        ok = fail("IndexedStoreWriter::finish: cannot write " + m_path + ": " + std::strerror(errno));
    if (std::fclose(m_file) != 0 && ok)
        ok = fail("IndexedStoreWriter::finish: cannot close " + m_path + ": " + std::strerror(errno));
    m_file = nullptr;
    // Sparse trees are written after the data file is closed, one file per channel number. A
    // failure there returns false with the data file already complete.
    if (!ok || m_kind == IndexKind::Dense)
        return ok;
    for (size_t k = 0; k < m_channels.size(); ++k) {
        const std::string indexPath = SparseFileIndexTable::indexPath(m_path, uint32_t(k));
        std::string error;
        if (!writeTreeFile(indexPath, kSparseIndexMagic, 8, m_channels[k].sparse, &error))
            return fail("IndexedStoreWriter::finish: " + error);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Tree files

bool writeSparseBoundingBoxFile(const std::string& path, HeightRangeTree& tree, std::string* error)
{
    return writeTreeFile(path, kSparseBBMagic, 8, tree, error);
}

bool writeLODMeshBoundingBoxFile(const std::string& path, LODMeshBoxTree& tree, std::string* error)
{
    // The number is the count of leading bytes to write, and this magic takes 9 where the others
    // take 8.
    return writeTreeFile(path, kLODMeshBBMagic, 9, tree, error);
}

bool writeVersionFile(const std::string& path, VersionTree& tree, std::string* error)
{
    return writeTreeFile(path, kVersionStoreMagic, 8, tree, error);
}

bool writeCompressedBoundingBoxFile(
    const std::string& path, float zmin, float zmax, float step, CompressedBoxTree& quantised, std::string* error)
{
    // The 8 bytes of magic are followed by the three floats at 8, 12 and 16. They are stored
    // because the nibbles mean nothing without the whole range and its step.
    uint8_t head[20];
    std::memcpy(head, kCompressedBBMagic, 8);
    std::memcpy(head + 8, &zmin, 4);
    std::memcpy(head + 12, &zmax, 4);
    std::memcpy(head + 16, &step, 4);
    return writeTreeFile(path, head, sizeof head, quantised, error);
}

bool writeCompressedBoundingBoxFile(
    const std::string& path, const HeightRangeTree& ranges, float zmin, float zmax, float step, std::string* error)
{
    CompressedBoxTree quantised;
    // Quantising comes first, so a refused range writes no file.
    if (!quantizeBoundingBoxes(ranges, zmin, zmax, step, quantised, error))
        return false;
    return writeCompressedBoundingBoxFile(path, zmin, zmax, step, quantised, error);
}

namespace {

// Mirrors the expansion of BoundingBoxFile: lo steps taken from the bottom of
// the whole range, hi from the top, range the steps still open.
struct Quantiser {
    const HeightRangeTree& ranges;
    CompressedBoxTree& out;
    float zmin, zmax, step;

    // Above 16 steps a nibble counts sixteenths of the range, below that single steps: nibble 5
    // takes (100 * 5) >> 4 = 31 steps of 100, but 5 steps of 10. In a small range a nibble can
    // therefore exceed the range itself.
    uint64_t steps(uint64_t range, uint32_t nibble) const { return range > 16 ? (range * nibble) >> 4 : nibble; }

    // lo and hi are the steps the ancestors have taken from the bottom and the top. A cell without
    // a box ends its branch, so its descendants are not looked at.
    void encode(uint32_t x, uint32_t y, uint32_t level, uint32_t lo, uint32_t hi, uint64_t range)
    {
        min_max_t box;
        if (!ranges.tryGet(x, y, level, box))
            return;
        // The largest nibbles whose expanded range still holds the box.
        auto bottomFits = [&](uint32_t b) { return zmin + float(lo + steps(range, b)) * step <= box.min; };
        auto topFits = [&](uint32_t t) { return zmax - float(hi + steps(range, t)) * step >= box.max; };
        uint32_t b = 15, t = 15;
        // Searching down from 15 finds the tightest bound that still holds the box. At 0 the
        // search stops untested, and the cell keeps its parent's bound.
        while (b > 0 && !bottomFits(b))
            --b;
        while (t > 0 && !topFits(t))
            --t;
        if (b == 15 && t == 15) // 0xFF marks an absent cell
            t = 14;
        // Each nibble fits by itself, but together they may take more than there is, and the
        // unsigned subtraction below would wrap. The larger one gives way, which only widens the
        // box: with 10 steps, 9 and 4 become 6 and 4.
        while (steps(range, b) + steps(range, t) > range) {
            if (b >= t)
                --b;
            else
                --t;
        }
        const uint64_t bottom = steps(range, b);
        const uint64_t top = steps(range, t);
        out.set(x, y, level, static_cast<unsigned char>((b << 4) | t));
        // The children start from the rounded box that a reader will compute, not from the exact
        // one, so rounding does not add up over the levels. Of 100 steps, nibbles 5 and 3 take 31
        // and 18 and leave 51.
        lo += uint32_t(bottom);
        hi += uint32_t(top);
        range -= bottom + top;
        if (level + 1 >= ranges.levelCount())
            return;
        encode(2 * x, 2 * y, level + 1, lo, hi, range);
        encode(2 * x, 2 * y + 1, level + 1, lo, hi, range);
        encode(2 * x + 1, 2 * y, level + 1, lo, hi, range);
        encode(2 * x + 1, 2 * y + 1, level + 1, lo, hi, range);
    }
};

} // namespace

bool quantizeBoundingBoxes(
    const HeightRangeTree& ranges, float zmin, float zmax, float step, CompressedBoxTree& out, std::string* error)
{
    // Cleared before the checks, so a refused call leaves an empty tree and not an old one.
    out.clear();
    // The negated comparison also refuses a difference that overflows to infinity. The upper limit
    // keeps the step counts within the 32 bits of lo and hi.
    if (ranges.empty() || !std::isfinite(zmin) || !std::isfinite(zmax) || !std::isfinite(step) || !(step > 0.0f)
        || zmax < zmin || !(std::floor((zmax - zmin) / step) < 4294967295.0f)) {
        if (error)
            *error = "quantizeBoundingBoxes: no tree, or zmin, zmax and step make no range";
        return false;
    }
    out.create(ranges.levelsPerNode(), ranges.levelCount(), 0, true);
    // The added step covers the remainder that floor drops and gives a flat range one step: from 0
    // to 10 by 3 makes 3 + 1 = 4.
    const uint64_t range = uint64_t(std::floor((zmax - zmin) / step)) + 1;
    Quantiser { ranges, out, zmin, zmax, step }.encode(0, 0, 0, 0, 0, range);
    return true;
}

} // namespace storewriter
