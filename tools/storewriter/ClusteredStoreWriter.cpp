/*
 * Writes a store front to back: create() puts down a header with blank offsets, writeCell()
 * gathers cells in each channel's open cluster, and finish() appends what is left, the tables and
 * the trees before it returns to fill in the channel records. Until finish() succeeds, cells may
 * exist in memory only and the file has no usable index. Offsets are taken from m_end, so whatever
 * appends to the file must keep it equal to the file's end.
 */
#include "tools/storewriter/ClusteredStoreWriter.h"
#include "tools/storewriter/LittleEndianOutput.h"

#include "config/IniCipherTable.h"
#include "terrain-support/SeekableIO.h"
#include "terrain-support/SparseQuadtree.h"

#include <cerrno>
#include <cstring>
#include <sys/types.h>

namespace storewriter {

using namespace clustered_store;

// State of one channel while the store is written. The tree already refers to cells that are still
// in the open cluster, which works because it keeps a cluster number and a position, not a file
// offset.
struct ClusteredStoreWriter::Channel {
    ChannelLayout layout;
    ClusterIndexTree tree;
    std::vector<uint8_t> open; // the cluster being filled
    // The index is the cluster number; an entry is added only once the cluster is in the file.
    std::vector<ClusterInfo> clusters;
    std::vector<uint64_t> tableBlocks;
    uint64_t treeOffset = 0;
    bool hasCells = false;
};

ClusteredStoreWriter::ClusteredStoreWriter(ClusteredStoreOptions options)
    : m_options(options)
{
}

ClusteredStoreWriter::~ClusteredStoreWriter()
{
    // Without finish() this merely closes the file, so the channel records keep their zero
    // offsets.
    closeFile();
}

void ClusteredStoreWriter::closeFile()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

const std::vector<ClusteredStoreWriter::ClusterInfo>& ClusteredStoreWriter::clusters(uint32_t channel) const
{
    // at() throws std::out_of_range for a channel that does not exist.
    return m_channels.at(channel).clusters;
}

const std::vector<uint64_t>& ClusteredStoreWriter::tableBlocks(uint32_t channel) const
{
    return m_channels.at(channel).tableBlocks;
}

bool ClusteredStoreWriter::writeBytes(const void* data, size_t size)
{
    // fwrite returns 0 items for a size of 0, which would look like an error, so empty writes skip
    // it.
    if (size > 0 && std::fwrite(data, size, 1, m_file) != 1)
        return fail("ClusteredStoreWriter: cannot write " + m_path + ": " + std::strerror(errno));
    m_end += size;
    return true;
}

bool ClusteredStoreWriter::create(
    const std::string& path, uint32_t channelBlockSize, const std::vector<ChannelLayout>& channels)
{
    closeFile();
    m_error.clear();
    m_channels.clear();
    m_path = path;
    m_end = 0;
    // The checks run before fopen, whose mode empties the file, so a refused layout leaves an
    // existing store at this path as it was.
    if (channels.empty())
        return fail("ClusteredStoreWriter::create: a store needs at least one channel");
    if (m_options.levelsPerNode == 0)
        return fail("ClusteredStoreWriter::create: index trees need at least one level per node");
    if (m_options.maxClusterBytes == 0)
        return fail("ClusteredStoreWriter::create: clusters need room for at least one byte");
    for (const ChannelLayout& c : channels) {
        if (!validChannel(c))
            return fail("ClusteredStoreWriter::create: a channel needs 1..32 levels and at most 32 extra levels");
        if (c.block.size() > channelBlockSize)
            return fail("ClusteredStoreWriter::create: a channel block is larger than the block size");
    }
    m_channels.resize(channels.size());
    for (size_t k = 0; k < channels.size(); ++k) {
        m_channels[k].layout = channels[k];
        m_channels[k].tree.create(m_options.levelsPerNode, channels[k].levels, channels[k].extraLevels, true);
    }
    if (m_options.encrypted)
        installIniCiphers();

    m_file = std::fopen(path.c_str(), "w+b");
    if (!m_file)
        return fail("ClusteredStoreWriter::create: cannot create " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> head;
    putU32(head, kMagic);
    putU32(head, kVersion);
    putU32(head, 0);
    putU32(head, channelBlockSize);
    putU32(head, uint32_t(channels.size()));
    for (const ChannelLayout& c : channels) { // offsets follow in finish()
        putU32(head, c.levels);
        putU32(head, c.extraLevels);
        putU64(head, 0);
        putU64(head, 0);
    }
    for (const ChannelLayout& c : channels) {
        head.insert(head.end(), c.block.begin(), c.block.end());
        // Each block is filled with zeros to the common size, so that block k can be found by
        // multiplication: 10 bytes at a block size of 64 get 54 zeros.
        head.resize(head.size() + (channelBlockSize - c.block.size()), 0);
    }
    return writeBytes(head.data(), head.size());
}

bool ClusteredStoreWriter::flushCluster(Channel& channel)
{
    if (channel.open.empty())
        return true;
    // The number the cluster is about to get also goes into the cipher, so it must equal its later
    // index in the list. Enciphering changes the buffer in place, which is why it happens once,
    // just before the write.
    const uint32_t number = uint32_t(channel.clusters.size());
    if (m_options.encrypted)
        iniCipherTable.pair2.encode(channel.open.data(), channel.open.size(), number);
    const uint64_t offset = m_end;
    if (!writeBytes(channel.open.data(), channel.open.size()))
        return false;
    channel.clusters.push_back({ offset, uint32_t(channel.open.size()) });
    channel.open.clear();
    return true;
}

bool ClusteredStoreWriter::writeCell(
    uint32_t channel, uint32_t x, uint32_t y, uint32_t level, const void* data, uint32_t size)
{
    if (!m_file)
        return fail("ClusteredStoreWriter::writeCell: no store is being written");
    if (channel >= m_channels.size())
        return fail("ClusteredStoreWriter::writeCell: no channel " + std::to_string(channel));
    Channel& c = m_channels[channel];
    if (!validKey(c.layout, x, y, level))
        return fail("ClusteredStoreWriter::writeCell: cell " + std::to_string(x) + " " + std::to_string(y) + " "
            + std::to_string(level) + " lies outside channel " + std::to_string(channel));
    if (size > 0 && !data)
        return fail("ClusteredStoreWriter::writeCell: no bytes");
    if (size > kMaxCellBytes)
        return fail("ClusteredStoreWriter::writeCell: a cell of " + std::to_string(size)
            + " bytes is larger than a clustered store can read");
    // The 4 bytes are the cell's size prefix. With a limit of 100 and 60 bytes open, a cell of 36
    // still fits and one of 37 starts a new cluster. An empty cluster takes a cell of whatever
    // size was let through above, so a cell over the limit gets a cluster to itself. The 64-bit
    // sum cannot wrap.
    if (!c.open.empty() && c.open.size() + 4 + uint64_t(size) > m_options.maxClusterBytes && !flushCluster(c))
        return false;
    // Tested after the flush, which may have raised the count, so that kNoCluster is not given out
    // as a cluster number.
    if (c.clusters.size() >= kNoCluster)
        return fail("ClusteredStoreWriter::writeCell: channel " + std::to_string(channel) + " is full");
    // The entry is taken before the append, so it points at the size prefix and not at the cell's
    // bytes.
    const ClusterCellEntry entry = { uint32_t(c.clusters.size()), uint32_t(c.open.size()) };
    putU32(c.open, size);
    const auto* bytes = static_cast<const uint8_t*>(data);
    c.open.insert(c.open.end(), bytes, bytes + size);
    c.tree.set(x, y, level, entry);
    c.hasCells = true;
    return true;
}

// The channel's table as a chain of blocks, each pointing at the next one,
// which follows it directly.
bool ClusteredStoreWriter::writeTable(Channel& channel)
{
    const size_t total = channel.clusters.size();
    // finish() calls this only for channels with cells, after their last flush, so total is at
    // least 1 and the block size is not 0.
    const size_t perBlock = m_options.tableBlockEntries == 0 ? total : m_options.tableBlockEntries;
    size_t done = 0;
    do {
        const size_t n = std::min(perBlock, total - done);
        const bool last = done + n == total;
        const uint64_t offset = m_end;
        std::vector<uint8_t> block;
        // The next block's offset can be worked out before that block exists because nothing is
        // written between them. Five clusters at two entries per block give blocks of 2, 2 and 1,
        // and the last one points to 0.
        putU64(block, last ? 0 : offset + kTableBlockHeaderSize + n * kTableEntrySize);
        putU32(block, uint32_t(n));
        for (size_t i = done; i < done + n; ++i) {
            putU64(block, channel.clusters[i].offset);
            putU32(block, channel.clusters[i].size);
            putU32(block, 0);
        }
        if (!writeBytes(block.data(), block.size()))
            return false;
        channel.tableBlocks.push_back(offset);
        done += n;
    } while (done < total);
    return true;
}

bool ClusteredStoreWriter::finish()
{
    if (!m_file)
        return fail("ClusteredStoreWriter::finish: no store is being written");
    // After a failure the loop goes on without writing cells or indexes, the file is still closed,
    // and the tests of ok keep the first message from being overwritten.
    bool ok = true;
    std::vector<uint8_t> records;
    for (Channel& c : m_channels) {
        if (ok && c.hasCells) {
            // The flush has to come first, since the table lists the offset and size of every
            // cluster.
            ok = flushCluster(c) && writeTable(c);
            if (ok) {
                // The tree goes through the same FILE but not through writeBytes(), so m_end is
                // read back from the end of the file. Otherwise the next channel's offsets would
                // be wrong.
                file_io io(m_file);
                c.treeOffset = c.tree.write(io);
                if (c.treeOffset == 0)
                    ok = fail("ClusteredStoreWriter::finish: cannot write the index of " + m_path);
                else if (fseeko(m_file, 0, SEEK_END) != 0 || ftello(m_file) < 0)
                    ok = fail("ClusteredStoreWriter::finish: cannot seek in " + m_path);
                else
                    m_end = uint64_t(ftello(m_file));
            }
        }
        putU32(records, c.layout.levels);
        putU32(records, c.layout.extraLevels);
        putU64(records, c.treeOffset);
        putU64(records, c.tableBlocks.empty() ? 0 : c.tableBlocks.front());
    }
    // The records replace the placeholders from create() and must keep their size, 24 bytes a
    // channel, or they would run into the channel blocks. m_end is no longer the file's end after
    // this, so nothing may be appended.
    if (ok && (fseeko(m_file, off_t(kHeaderSize), SEEK_SET) != 0 || !writeBytes(records.data(), records.size())))
        ok = fail("ClusteredStoreWriter::finish: cannot write the channel records of " + m_path);
    if (std::fflush(m_file) != 0 && ok)
        ok = fail("ClusteredStoreWriter::finish: cannot write " + m_path + ": " + std::strerror(errno));
    if (std::fclose(m_file) != 0 && ok)
        ok = fail("ClusteredStoreWriter::finish: cannot close " + m_path + ": " + std::strerror(errno));
    m_file = nullptr;
    return ok;
}

} // namespace storewriter
