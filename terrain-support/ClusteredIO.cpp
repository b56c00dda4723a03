/*
 * Keeps quadtree cells packed into clusters, in a file split into channels of which one is open at
 * a time. writeCell gathers cells in an open cluster in memory, flushLocked appends it to the
 * file, and close adds the new table entries, the tree and then the channel record that points to
 * both. readCell goes the other way: the tree gives cluster number and offset, the table gives the
 * file position, and the caller gets a pointer into a shared copy, to be handed back through
 * releaseCellData. Helpers that run under the mutex must not lock it again, as it is not
 * recursive.
 */
#include "terrain-support/ClusteredIO.h"

#include "config/IniCipherTable.h"
#include "foundation/Log.h"
#include "terrain-support/SeekableIO.h"
#include "terrain-support/SparseQuadtree.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <sys/types.h>

using namespace clustered_store;

namespace {

// memcpy, because p may be unaligned: a cell's size field can start at any byte of a cluster. The
// value is taken in the machine's own byte order, the same order the store functions write.
std::uint32_t loadU32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint64_t loadU64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

void storeU32(std::uint8_t* p, std::uint32_t v)
{
    std::memcpy(p, &v, 4);
}

void storeU64(std::uint8_t* p, std::uint64_t v)
{
    std::memcpy(p, &v, 8);
}

} // namespace

ClusteredIO::ClusteredIO() = default;

// The result of close() is lost here, so a writer that has to know whether its cells were saved
// must call close() itself first. The close() here then finds no file and does nothing.
ClusteredIO::~ClusteredIO()
{
    stopAsyncReader();
    close();
}

bool ClusteredIO::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_isOpen;
}

std::uint32_t ClusteredIO::levelCount() const
{
    // Fixed while the store is open; read without the lock, as the address
    // checks call it with the lock held.
    return m_isOpen ? m_records[m_channel].levels : 0;
}

// Takes no lock, for the same reason as levelCount().
std::uint32_t ClusteredIO::extraLevelCount() const
{
    return m_isOpen ? m_records[m_channel].extraLevels : 0;
}

std::uint32_t ClusteredIO::channelBlockSize() const
{
    return m_records.empty() ? 0 : m_headerWords[3];
}

std::uint32_t ClusteredIO::channelCount() const
{
    return m_headerWords[4];
}

bool ClusteredIO::isEncrypted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_encrypted;
}

// The setting acts on whole clusters when they are read or flushed, not on single cells. Cells
// already waiting in the open cluster are therefore written under the setting in force when that
// cluster is flushed.
void ClusteredIO::setEncrypted(bool encrypted)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (encrypted == m_encrypted)
        return;
    m_encrypted = encrypted;
    // Only a warning: the setting is taken anyway, and the routines are first called when a
    // cluster is read or flushed.
    if (encrypted && !iniCiphersInstalled())
        logging::warning(logging::Important) << "ClusteredIO::setEncrypted: the cipher routines are not installed yet";
    // A cluster that a caller still holds stays in the cache with the bytes it was given at
    // loading, since pointers into them are in use.
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (it->second.references == 0) {
            m_cacheByAddress.erase(it->second.bytes.get());
            it = m_cache.erase(it);
        } else {
            ++it;
        }
    }
}

// releaseCluster drops a cluster together with its last reference, so this counts the clusters of
// which a cell is still held.
std::size_t ClusteredIO::cachedClusterCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cache.size();
}

// Counts the clusters already in the file; the open cluster joins only when it is flushed.
std::size_t ClusteredIO::clusterCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clusters.size();
}

// Brings the object back to the closed state, so that open() can be called again; nothing is
// saved. The caller holds the mutex. The cache goes too, so pointers obtained from readCell are
// dead afterwards. The path, the channel and the encryption setting are kept.
void ClusteredIO::reset()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_fd = -1;
    m_fileSize = 0;
    m_isOpen = false;
    m_tree.reset();
    m_clusters.clear();
    m_savedClusters = 0;
    m_lastTableBlock = 0;
    m_cache.clear();
    m_cacheByAddress.clear();
    m_records.clear();
    std::memset(m_headerWords, 0, sizeof m_headerWords);
    m_openCluster.clear();
    m_openCluster.shrink_to_fit();
    m_pendingCells.clear();
    m_cellsInOpenCluster = 0;
    m_cellsWritten = false;
    m_channelBlockOffset = 0;
    m_dataStart = 0;
}

bool ClusteredIO::open(const std::string& path, std::uint32_t channel, bool readOnly)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // One file per object at a time: a second open() is refused and leaves the current one
    // untouched.
    if (m_file || m_isOpen || path.empty())
        return false;
    m_readOnly = readOnly;
    m_channel = channel;
    m_path = path;
    // Both modes need an existing file; "r+b" neither creates nor empties it.
    m_file = std::fopen(path.c_str(), readOnly ? "rb" : "r+b");
    if (!m_file)
        return false;
    m_fd = fileno(m_file);
    struct stat st;
    if (fstat(m_fd, &st) != 0) {
        reset();
        return false;
    }
    m_fileSize = std::uint64_t(st.st_size);

    std::uint8_t head[kHeaderSize];
    if (std::fread(head, sizeof head, 1, m_file) != 1) {
        reset();
        return false;
    }
    for (int i = 0; i < 5; ++i)
        m_headerWords[i] = loadU32(head + 4 * i);
    const std::uint64_t blockSize = m_headerWords[3];
    const std::uint64_t channels = m_headerWords[4];
    // The header has just been read in full, so the file is at least kHeaderSize long and the
    // subtraction cannot wrap. Dividing the rest by the record size, instead of multiplying the
    // count, bounds the vector allocated below by the size of the file.
    if (m_headerWords[0] != kMagic || m_headerWords[1] != kVersion || channel >= channels
        || (m_fileSize - kHeaderSize) / kChannelRecordSize < channels) {
        reset(); // not a clustered store, no such channel, or records the file does not hold
        return false;
    }
    const std::uint64_t blocksStart = kHeaderSize + kChannelRecordSize * channels;
    // u32 times u32 cannot overflow 64 bits; the blocks must be in the file.
    if (blockSize * channels > m_fileSize - blocksStart) {
        reset();
        return false;
    }
    std::vector<std::uint8_t> records(std::size_t(channels * kChannelRecordSize));
    if (std::fread(records.data(), records.size(), 1, m_file) != 1) {
        reset();
        return false;
    }
    m_records.resize(std::size_t(channels));
    for (std::size_t k = 0; k < m_records.size(); ++k) {
        const std::uint8_t* r = &records[k * kChannelRecordSize];
        // Record layout: levels at byte 0, extra levels at 4, tree offset at 8, first table block
        // at 16. saveLocked writes the same layout.
        m_records[k] = { loadU32(r), loadU32(r + 4), loadU64(r + 8), loadU64(r + 16) };
    }
    // The blocks of all channels lie one after another behind the records, and cluster data starts
    // after the last. With 3 channels, blocks of 100 bytes and channel 1, this channel's block is
    // at blocksStart + 100 and the data starts at blocksStart + 300.
    m_channelBlockOffset = blocksStart + std::uint64_t(channel) * blockSize;
    m_dataStart = blocksStart + blockSize * channels;

    const ChannelRecord& record = m_records[channel];
    if (record.levels == 0 || record.levels > sparse_quadtree::kMaxLevels
        || record.extraLevels > sparse_quadtree::kMaxExtraLevels) {
        reset();
        return false;
    }
    m_tree = std::make_unique<ClusterIndexTree>();
    // Offset 0 is the file header, so it can stand for "no index saved yet": the channel starts
    // with an empty tree.
    if (record.treeOffset == 0) {
        m_tree->create(kLevelsPerNode, record.levels, record.extraLevels, true);
    } else {
        file_io io(m_file);
        // The tree must describe the channel's quadtree, or its keys mean other cells.
        if (!m_tree->read(io, record.treeOffset) || m_tree->levelCount() != record.levels
            || m_tree->extraLevelCount() != record.extraLevels) {
            reset();
            return false;
        }
    }
    // A channel without a table has first block 0, which loads as an empty table and succeeds.
    if (!loadClusterTable(record.firstTableBlock)) {
        reset();
        return false;
    }
    // Set last, so that a failed open() never shows as open and close() has nothing to save for
    // it.
    m_isOpen = true;
    return true;
}

// Blocks are appended to the file as the table grows, so each block lies
// behind the one before it: a chain that points back (or into itself) is
// damaged, which also ends every cycle.
bool ClusteredIO::loadClusterTable(std::uint64_t firstBlock)
{
    // The lowest offset the next block may have. It moves past the entries of each block that is
    // read, so every step goes forward in the file and the loop must end.
    std::uint64_t earliest = m_dataStart;
    std::uint64_t offset = firstBlock;
    std::uint64_t last = 0;
    while (offset != 0) {
        // The order matters: the offset is known to lie within the file before it is subtracted
        // from the file size.
        if (offset < earliest || offset > m_fileSize || m_fileSize - offset < kTableBlockHeaderSize)
            return false;
        std::uint8_t head[kTableBlockHeaderSize];
        if (fseeko(m_file, off_t(offset), SEEK_SET) != 0 || std::fread(head, sizeof head, 1, m_file) != 1) {
            std::clearerr(m_file);
            return false;
        }
        const std::uint64_t next = loadU64(head);
        const std::uint64_t n = loadU32(head + 8);
        const std::uint64_t room = m_fileSize - offset - kTableBlockHeaderSize;
        // Entries must be in the file, and cluster numbers must stay below kNoCluster.
        if (n > room / kTableEntrySize || n > kNoCluster - m_clusters.size())
            return false;
        std::vector<std::uint8_t> entries(std::size_t(n * kTableEntrySize));
        // fread answers 0 for a request of no bytes, which would look like a failure; a block
        // without entries is accepted instead.
        if (n > 0 && std::fread(entries.data(), entries.size(), 1, m_file) != 1) {
            std::clearerr(m_file);
            return false;
        }
        // A cluster's number is its position in m_clusters, so the entries must be appended in the
        // order of the chain. The tree refers to clusters by these numbers.
        for (std::size_t i = 0; i < n; ++i)
            m_clusters.push_back(
                { loadU64(&entries[i * kTableEntrySize]), loadU32(&entries[i * kTableEntrySize + 8]) });
        last = offset;
        earliest = offset + kTableBlockHeaderSize + n * kTableEntrySize;
        offset = next;
    }
    // Everything loaded is already in the file; saveClusterTable will append only what comes after
    // it, behind the last block.
    m_savedClusters = m_clusters.size();
    m_lastTableBlock = last;
    return true;
}

bool ClusteredIO::hasCell(std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_isOpen && isValidAddress(x, y, level) && m_tree->has(x, y, level);
}

// The result points into the cached cluster, just behind the cell's size field, and stays valid
// until it is given to releaseCellData or the store is closed. A cell written with size 0 gives
// null with size 0, like a missing one, although its entry is in the tree.
std::uint8_t* ClusteredIO::readCell(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t& size)
{
    size = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    ClusterCellEntry entry;
    if (!m_isOpen || !isValidAddress(x, y, level) || !m_tree->tryGet(x, y, level, entry))
        return nullptr;
    if (entry.cluster >= m_clusters.size()) {
        // writeCell gives a cell the number its cluster will get when flushed, which until then
        // equals the number of clusters in the table. With no cells waiting, the same number means
        // an index that does not match the table.
        if (entry.cluster == m_clusters.size() && m_cellsInOpenCluster > 0) {
            logging::error() << "Trying to read a non-flushed cluster. This is unsupported.";
            logging::error() << "Don't intermix reading and writing using the ClusteredIO driver!";
        } else {
            logging::error() << "ClusteredIO::readCell: cell " << x << " " << y << " " << level << " of " << m_path
                             << " names cluster " << entry.cluster << " of " << m_clusters.size();
        }
        return nullptr;
    }
    std::uint32_t clusterSize = 0;
    std::uint8_t* cluster = acquireCluster(entry.cluster, clusterSize);
    if (!cluster)
        return nullptr;
    // The size is tested first, as clusterSize - 4 would wrap for a smaller cluster.
    if (clusterSize < 4 || entry.offset > clusterSize - 4) {
        logging::error() << "ClusteredIO::readCell: cell " << x << " " << y << " " << level << " of " << m_path
                         << " lies outside its cluster " << entry.cluster;
        releaseCluster(entry.cluster);
        return nullptr;
    }
    const std::uint32_t n = loadU32(cluster + entry.offset);
    // The size field and the data must both fit behind the offset. In a cluster of 16 bytes, a
    // cell at offset 9 may claim at most 16 - 9 - 4 = 3 bytes.
    if (n == 0 || n > kMaxCellBytes || n > clusterSize - entry.offset - 4) {
        if (n != 0)
            logging::error() << "ClusteredIO::readCell: cell " << x << " " << y << " " << level << " of " << m_path
                             << " claims " << n << " bytes, more than cluster " << entry.cluster << " holds";
        // No pointer is handed out, so the reference taken by acquireCluster has to be given back
        // here.
        releaseCluster(entry.cluster);
        return nullptr;
    }
    size = n;
    return cluster + entry.offset + 4;
}

// Gives the decoded bytes of a cluster and adds one reference, which each successful call must
// balance with releaseCluster. The caller holds the mutex and has checked that number is within
// the table.
std::uint8_t* ClusteredIO::acquireCluster(std::uint32_t number, std::uint32_t& size)
{
    auto cached = m_cache.find(number);
    if (cached != m_cache.end()) {
        ++cached->second.references;
        size = cached->second.size;
        return cached->second.bytes.get();
    }
    const ClusterLocation where = m_clusters[number];
    // The position comes from the file, so it is checked against the file's size before anything
    // is allocated; the last subtraction cannot wrap because the offset was tested before it.
    if (where.size == 0 || where.offset < m_dataStart || where.offset > m_fileSize
        || where.size > m_fileSize - where.offset) {
        logging::error() << "ClusteredIO: cluster " << number << " of " << m_path << " lies outside the file";
        return nullptr;
    }
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[where.size]);
    if (!bytes)
        return nullptr;
    if (fseeko(m_file, off_t(where.offset), SEEK_SET) != 0 || std::fread(bytes.get(), where.size, 1, m_file) != 1) {
        std::clearerr(m_file);
        logging::error() << "ClusteredIO: cannot read cluster " << number << " of " << m_path;
        return nullptr;
    }
    // The cluster number is an input of the cipher, here and in flushLocked, so a cluster can be
    // decoded only under the number it was written with.
    if (m_encrypted)
        iniCipherTable.pair2.decode(bytes.get(), where.size, number);
    // Entered only after a complete read, so a failure leaves no half-filled cluster for later
    // calls to find.
    CachedCluster& entry = m_cache[number];
    entry.references = 1;
    entry.size = where.size;
    entry.bytes = std::move(bytes);
    m_cacheByAddress[entry.bytes.get()] = number;
    size = entry.size;
    return entry.bytes.get();
}

// The last release frees the bytes at once: the cache shares a cluster between holders but does
// not keep it for later reads.
void ClusteredIO::releaseCluster(std::uint32_t number)
{
    auto it = m_cache.find(number);
    if (it == m_cache.end())
        return;
    if (it->second.references > 0)
        --it->second.references;
    if (it->second.references == 0) {
        m_cacheByAddress.erase(it->second.bytes.get());
        m_cache.erase(it);
    }
}

// The cluster is found by the address of the cell, not by the index: the cell
// may have been written again since it was read.
void ClusteredIO::releaseCellData(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t* data)
{
    if (!data)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // upper_bound finds the first cluster that starts above data, and the one before it is the
    // only one that can contain data. With clusters at addresses 1000 and 5000, data at 1204 finds
    // 5000 and steps back to 1000.
    auto it = m_cacheByAddress.upper_bound(data);
    if (it == m_cacheByAddress.begin())
        return;
    --it;
    const CachedCluster& cluster = m_cache.at(it->second);
    if (data >= it->first + cluster.size)
        return; // not one of ours
    // The number is passed by value, as releaseCluster may erase the very map node it is read
    // from.
    releaseCluster(it->second);
}

bool ClusteredIO::writeCell(
    std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* data, std::uint32_t size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_isOpen || m_readOnly || !isValidAddress(x, y, level) || (size > 0 && !data))
        return false;
    if (size > kMaxCellBytes) {
        logging::error() << "ClusteredIO::writeCell: cell " << x << " " << y << " " << level << " of " << size
                         << " bytes is larger than a cell may be (" << kMaxCellBytes << ")";
        return false;
    }
    if (m_tree->has(x, y, level))
        logging::warning(logging::Normal)
            << "ClusteredIO multiple write of same cell index. This is a misuse of the ClusteredIO format.";
    // The size limit counts the 4-byte size field: with a limit of 1000 and 900 bytes waiting, a
    // cell of 96 still fits and one of 97 starts a new cluster. An empty cluster takes a cell of
    // any permitted size, so one above the limit gets a cluster of its own.
    if (m_cellsInOpenCluster >= m_maxCellsPerCluster
        || (!m_openCluster.empty() && m_openCluster.size() + 4 + std::uint64_t(size) > m_maxClusterBytes)) {
        // On failure the new cell is refused, but the waiting ones stay in the open cluster and
        // the next call tries again.
        if (!flushLocked())
            return false;
    }
    // Tested after the flush, which may have added a cluster and so changed the number this cell
    // will get.
    if (m_clusters.size() >= kNoCluster) {
        logging::error() << "ClusteredIO::writeCell: " << m_path << " holds as many clusters as it can";
        return false;
    }
    // The offset is that of the size field, not of the data. In a new cluster, cells of 5 and 3
    // bytes get offsets 0 and 9, and the cluster is then 16 bytes long.
    const ClusterCellEntry entry = { std::uint32_t(m_clusters.size()), std::uint32_t(m_openCluster.size()) };
    std::uint8_t count[4];
    storeU32(count, size);
    // The old entry must be fetched before set() below replaces it; dropOpenCluster needs it to
    // undo the write.
    m_pendingCells.push_back({ x, y, level, m_tree->get(x, y, level) });
    m_openCluster.insert(m_openCluster.end(), count, count + 4);
    if (size > 0)
        m_openCluster.insert(m_openCluster.end(), data, data + size);
    m_tree->set(x, y, level, entry);
    ++m_cellsInOpenCluster;
    m_cellsWritten = true;
    return true;
}

bool ClusteredIO::flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_isOpen || m_readOnly)
        return m_openCluster.empty();
    return flushLocked();
}

// Appends the open cluster to the file and enters it in the table in memory; the table in the file
// follows in close(). The caller holds the mutex. On failure the cluster and its cells are kept as
// they were.
bool ClusteredIO::flushLocked()
{
    if (m_openCluster.empty())
        return true;
    const std::uint32_t number = std::uint32_t(m_clusters.size());
    const std::size_t size = m_openCluster.size();
    if (m_encrypted)
        iniCipherTable.pair2.encode(m_openCluster.data(), size, number);
    off_t end = -1;
    bool ok = fseeko(m_file, 0, SEEK_END) == 0 && (end = ftello(m_file)) >= 0
        && std::fwrite(m_openCluster.data(), size, 1, m_file) == 1 && std::fflush(m_file) == 0;
    if (!ok) {
        // Saved first, as the calls below may change errno before it is logged.
        const int error = errno;
        std::clearerr(m_file);
        if (m_encrypted) // the cipher is its own inverse: the cluster is plain again for the next try
            iniCipherTable.pair2.decode(m_openCluster.data(), size, number);
        logging::error() << "ClusteredIO: cannot write cluster " << number << " (" << m_cellsInOpenCluster
                         << " cells) to " << m_path << ": " << std::strerror(error);
        return false;
    }
    // The entry lands at index number, which is what the cells' tree entries already say. It is
    // added only after the write succeeded.
    m_clusters.push_back({ std::uint64_t(end), std::uint32_t(size) });
    // acquireCluster checks against m_fileSize, so without this the new cluster would count as
    // lying outside the file.
    m_fileSize = std::max(m_fileSize, std::uint64_t(end) + size);
    m_openCluster.clear();
    m_pendingCells.clear();
    m_cellsInOpenCluster = 0;
    return true;
}

// Gives up the open cluster: its cells go back to the entries they replaced
// (an older copy or no cell), so that the saved index names no lost cluster.
void ClusteredIO::dropOpenCluster()
{
    if (m_cellsInOpenCluster > 0)
        logging::error() << "ClusteredIO: " << m_cellsInOpenCluster << " cells written to " << m_path << " are lost";
    // Backwards, because a cell may have been written twice into the same cluster. If its entry A
    // was replaced by B and then by C, the list holds A and B; undoing B first and A last leaves
    // A.
    for (auto it = m_pendingCells.rbegin(); it != m_pendingCells.rend(); ++it)
        m_tree->set(it->x, it->y, it->level, it->previous);
    m_pendingCells.clear();
    m_openCluster.clear();
    m_cellsInOpenCluster = 0;
}

bool ClusteredIO::writeAt(std::uint64_t offset, const void* data, std::size_t size)
{
    // The seek is also what C demands between a read and a write on the same stream. size must not
    // be 0, since fwrite then answers 0 and the call would fail.
    if (fseeko(m_file, off_t(offset), SEEK_SET) != 0 || std::fwrite(data, size, 1, m_file) != 1
        || std::fflush(m_file) != 0) {
        std::clearerr(m_file);
        return false;
    }
    m_fileSize = std::max(m_fileSize, offset + size);
    return true;
}

// Appends one block with the entries the chain in the file does not hold yet
// and links it to the chain. Nothing is appended when there are none.
bool ClusteredIO::saveClusterTable()
{
    if (m_savedClusters >= m_clusters.size())
        return true;
    const std::size_t n = m_clusters.size() - m_savedClusters;
    std::vector<std::uint8_t> block(std::size_t(kTableBlockHeaderSize + n * kTableEntrySize), 0);
    // The new block ends the chain, so its link to the next one is 0.
    storeU64(block.data(), 0);
    storeU32(block.data() + 8, std::uint32_t(n));
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* e = &block[std::size_t(kTableBlockHeaderSize + i * kTableEntrySize)];
        storeU64(e, m_clusters[m_savedClusters + i].offset);
        storeU32(e + 8, m_clusters[m_savedClusters + i].size);
    }
    if (fseeko(m_file, 0, SEEK_END) != 0) {
        std::clearerr(m_file);
        return false;
    }
    const off_t end = ftello(m_file);
    // The block is written in full before anything points to it; if this fails, the chain in the
    // file is still the old one.
    if (end < 0 || !writeAt(std::uint64_t(end), block.data(), block.size()))
        return false;
    const std::uint64_t offset = std::uint64_t(end);
    if (m_lastTableBlock == 0) {
        m_records[m_channel].firstTableBlock = offset; // written with the record
    } else {
        std::uint8_t next[8];
        storeU64(next, offset);
        // The link is the first field of a block, so writing 8 bytes at the block's start changes
        // it and leaves count and entries alone.
        if (!writeAt(m_lastTableBlock, next, sizeof next))
            return false;
    }
    // Moved on only when block and link are both written; after a failure the same entries still
    // count as unsaved.
    m_lastTableBlock = offset;
    m_savedClusters = m_clusters.size();
    return true;
}

// The table goes first: from then on it names every cluster that the tree,
// rewritten partly in place, may point to. The record follows only when both
// are in the file.
bool ClusteredIO::saveLocked()
{
    if (!saveClusterTable()) {
        logging::error() << "ClusteredIO::close: cannot save the cluster table of " << m_path << ": "
                         << std::strerror(errno);
        return false;
    }
    file_io io(m_file);
    const std::uint64_t treeOffset = m_tree->write(io);
    // A tree can never lie at offset 0, where the file header is, so 0 serves as the failure
    // result.
    if (treeOffset == 0) {
        logging::error() << "ClusteredIO::close: cannot save the index of " << m_path;
        return false;
    }
    ChannelRecord& record = m_records[m_channel];
    record.treeOffset = treeOffset;
    std::uint8_t bytes[kChannelRecordSize];
    storeU32(bytes, record.levels);
    storeU32(bytes + 4, record.extraLevels);
    storeU64(bytes + 8, record.treeOffset);
    storeU64(bytes + 16, record.firstTableBlock);
    // Only this channel's record is rewritten; those of the other channels stay as they are in the
    // file.
    if (!writeAt(kHeaderSize + kChannelRecordSize * m_channel, bytes, sizeof bytes)) {
        logging::error() << "ClusteredIO::close: cannot write the channel record of " << m_path << ": "
                         << std::strerror(errno);
        return false;
    }
    return true;
}

// Flushes, saves and closes, and answers whether all of it worked. The store is closed afterwards
// in either case, so a failed close() cannot be repeated. Without an open file it answers true.
bool ClusteredIO::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_file)
        return true;
    bool ok = true;
    // A session that wrote no cell changed neither table nor tree: the file stays as it was.
    if (m_isOpen && !m_readOnly && m_cellsWritten) {
        if (!flushLocked()) {
            // The waiting cells are given up, but clusters flushed earlier are still worth saving,
            // so saveLocked runs all the same.
            dropOpenCluster();
            ok = false;
        }
        // saveLocked() stands first so that it is called even when ok is already false.
        ok = saveLocked() && ok;
    }
    const bool closed = std::fclose(m_file) == 0;
    // Cleared here because reset() would otherwise close the file a second time.
    m_file = nullptr;
    if (!closed && !m_readOnly) {
        logging::error() << "ClusteredIO::close: cannot close " << m_path << ": " << std::strerror(errno);
        ok = false;
    }
    reset();
    return ok;
}

// data must hold channelBlockSize() bytes. The block has a fixed place in the file and is written
// at once, independent of the cells and of what close() saves.
bool ClusteredIO::writeChannelBlock(const std::uint8_t* data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_isOpen || m_readOnly || m_headerWords[3] == 0 || !data)
        return false;
    if (!writeAt(m_channelBlockOffset, data, m_headerWords[3])) {
        logging::error() << "ClusteredIO::writeChannelBlock: " << m_path << ": " << std::strerror(errno);
        return false;
    }
    return true;
}

// buffer must have room for channelBlockSize() bytes. A channel without a block gives false, as
// does a failed read, after which the contents of buffer are not to be used.
bool ClusteredIO::readChannelBlock(std::uint8_t* buffer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_isOpen || m_headerWords[3] == 0 || !buffer)
        return false;
    if (fseeko(m_file, off_t(m_channelBlockOffset), SEEK_SET) != 0
        || std::fread(buffer, m_headerWords[3], 1, m_file) != 1) {
        std::clearerr(m_file);
        return false;
    }
    return true;
}
