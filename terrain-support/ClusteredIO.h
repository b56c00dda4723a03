#pragma once
// The clustered cell store: cells packed into clusters of up to 64 KiB that
// are appended to the store file as a whole, found through a sparse quadtree
// whose entry names the cluster and the cell's place inside it. A read loads
// and caches the whole cluster; with encryption on, each cluster passes
// through cipher pair 2 of iniCipherTable keyed by its cluster number.
//
// Store file (little-endian; C channels, B bytes per channel block):
//   0  u32 magic 0xDEADBEAF      4  u32 version 2
//   8  u32 (kept as found)       12 u32 B       16 u32 C
//   20 C channel records of 24 bytes:
//        u32 levels, u32 extra levels,
//        u64 offset of the channel's index tree ("sprs_QDT"), 0 = none yet,
//        u64 offset of the first cluster-table block, 0 = none
//   20 + 24C  C channel blocks of B bytes
//   then clusters, cluster-table blocks and tree nodes, appended as written.
// Cluster-table block: u64 next block (0 = last), u32 n, n entries of
//   {u64 cluster offset, u32 cluster bytes, u32 reserved 0}; a cluster's number
//   is its position in the whole chain.
// Cluster: cells, each a u32 byte count and that many bytes.
// Index tree entry: {u32 cluster number, u32 offset of the cell's count inside
//   the cluster}; cluster number 0xFFFFFFFF = no cell.
//
// Everything read from the file is checked before it is used: records, table
// blocks, clusters and cells must lie inside the file (or the cluster), a
// chain of table blocks that runs into itself refuses the open, and nothing
// is allocated for a size that the file does not hold.
//
// Reading and writing do not mix on one open store: a cell written since the
// store was opened can be read once its cluster was flushed (flush(), a full
// cluster, close()). Cells are returned as pointers into the cached cluster
// and must go back through releaseCellData() before the store is closed.
//
// Threads: one mutex serialises the index, the cluster cache, the open
// cluster and every file access. open() and close()/the destructor run while
// no other thread uses the store.

#include "terrain-support/QuadtreeIO.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Where a cell lies: its cluster and the offset of its u32 count inside it.
struct ClusterCellEntry {
    std::uint32_t cluster;
    std::uint32_t offset;
};

struct cluster_entry_is_empty {
    bool operator()(const ClusterCellEntry& entry) const { return entry.cluster == 0xFFFFFFFFu; }
};

template <typename Entry, typename IsEmpty> class SparseQuadtree;
using ClusterIndexTree = SparseQuadtree<ClusterCellEntry, cluster_entry_is_empty>;

namespace clustered_store {
constexpr std::uint32_t kMagic = 0xDEADBEAF;
constexpr std::uint32_t kVersion = 2;
constexpr std::uint64_t kHeaderSize = 20;
constexpr std::uint64_t kChannelRecordSize = 24;
constexpr std::uint64_t kTableBlockHeaderSize = 12;
constexpr std::uint64_t kTableEntrySize = 16;
constexpr std::uint32_t kNoCluster = 0xFFFFFFFFu;
// A cluster is closed before a cell would take it beyond this size; a larger
// cell goes alone into a cluster of its own.
constexpr std::uint32_t kMaxClusterBytes = 65536;
// Cells above this size are not read (and therefore not written).
constexpr std::uint32_t kMaxCellBytes = 420000;
// Node size of index trees made by the store.
constexpr std::uint32_t kLevelsPerNode = 6;
} // namespace clustered_store

class ClusteredIO : public MultiChannelIO {
public:
    ClusteredIO();
    // close(); its failures are logged.
    ~ClusteredIO() override;

    bool isOpen() const override;
    // Pointer to the cell's bytes inside its cached cluster; null with size 0
    // when the cell is absent, empty, damaged or still in the open cluster.
    std::uint8_t* readCell(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t& size) override;
    // Drops the reference that readCell() took on the cluster holding data.
    void releaseCellData(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint8_t* data) override;
    bool hasCell(std::uint32_t x, std::uint32_t y, std::uint32_t level) override;
    // Adds the cell to the open cluster, flushing that first when the cell
    // does not fit. false (nothing changed) when the store is closed or
    // read-only, the address lies outside it, the cell is larger than
    // kMaxCellBytes or the flush failed.
    bool writeCell(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* data, std::uint32_t size) override;
    std::uint32_t levelCount() const override;
    std::uint32_t extraLevelCount() const override;
    // B once a store was opened, else 0.
    std::uint32_t channelBlockSize() const override;
    // B bytes at the channel's block; false when closed, read-only, B is 0 or
    // the write fails.
    bool writeChannelBlock(const std::uint8_t* data) override;
    // B bytes of the channel's block; false when closed or B is 0.
    bool readChannelBlock(std::uint8_t* buffer) override;

    // Opens channel of the store at path ("rb" when readOnly, else "r+b").
    // Refused while a file is attached; a failure leaves the store closed
    // and reusable. Reports no message.
    bool open(const std::string& path, std::uint32_t channel, bool readOnly) override;
    std::uint32_t channelCount() const override;
    // Clusters pass through cipher pair 2 from now on (on) or no longer (off).
    // Meant to be set once, before the first read or write; cached clusters
    // that nobody holds are dropped so that they are read again.
    void setEncrypted(bool encrypted) override;
    bool isEncrypted() const;

    // Writes the open cluster to the file. true when there was nothing to
    // write; false (logged, the cluster kept for another try) on a write error.
    bool flush();

    // When writable and cells were written: flushes the open cluster and saves
    // the cluster table, the index tree and the channel record. Then closes
    // the file. false when any
    // of it failed (each failure is logged); the store is closed and reusable
    // afterwards either way. Cells still held are invalid afterwards.
    bool close();

    // Clusters in the cache (for tests and statistics).
    std::size_t cachedClusterCount() const;
    // Clusters in the cluster table (flushed ones).
    std::size_t clusterCount() const;

private:
    struct ChannelRecord {
        std::uint32_t levels = 0, extraLevels = 0;
        std::uint64_t treeOffset = 0, firstTableBlock = 0;
    };
    struct ClusterLocation {
        std::uint64_t offset = 0;
        std::uint32_t size = 0;
    };
    // A cell of the open cluster and the index entry it replaced.
    struct PendingCell {
        std::uint32_t x, y, level;
        ClusterCellEntry previous;
    };
    struct CachedCluster {
        std::uint32_t references = 0;
        std::unique_ptr<std::uint8_t[]> bytes;
        std::uint32_t size = 0;
    };

    bool loadClusterTable(std::uint64_t firstBlock);
    std::uint8_t* acquireCluster(std::uint32_t cluster, std::uint32_t& size);
    void releaseCluster(std::uint32_t cluster);
    bool flushLocked();
    void dropOpenCluster();
    bool saveLocked();
    bool saveClusterTable();
    bool writeAt(std::uint64_t offset, const void* data, std::size_t size);
    void reset();

    mutable std::mutex m_mutex;
    std::unique_ptr<ClusterIndexTree> m_tree;
    std::vector<ClusterLocation> m_clusters;
    std::size_t m_savedClusters = 0; // table entries that the chain in the file holds
    std::uint64_t m_lastTableBlock = 0; // offset of the chain's last block, 0 = no chain
    std::FILE* m_file = nullptr;
    int m_fd = -1;
    std::uint64_t m_fileSize = 0; // bytes known to be in the file
    std::string m_path;
    bool m_isOpen = false;
    std::map<std::uint32_t, CachedCluster> m_cache;
    std::map<const std::uint8_t*, std::uint32_t> m_cacheByAddress; // cluster bytes -> cluster number
    bool m_encrypted = false;
    bool m_readOnly = true;
    std::uint32_t m_channel = 0;
    std::uint64_t m_channelBlockOffset = 0;
    std::uint32_t m_headerWords[5] = {}; // magic, version, unused word, B, C
    std::vector<ChannelRecord> m_records;
    std::uint64_t m_dataStart = 0; // end of the channel blocks
    std::vector<std::uint8_t> m_openCluster;
    std::vector<PendingCell> m_pendingCells;
    std::uint64_t m_maxClusterBytes = clustered_store::kMaxClusterBytes;
    std::uint32_t m_maxCellsPerCluster = 0xFFFFFFFFu;
    std::uint32_t m_cellsInOpenCluster = 0;
    bool m_cellsWritten = false; // since the store was opened
};
