#pragma once
// Writer of clustered cell stores (magic 0xDEADBEAF, version 2), plain or
// enciphered, laid out as ClusteredIO reads them: cells packed into clusters
// that are closed before a cell would take them beyond the cluster size, one
// cluster table and one index tree per channel.
//
//   storewriter::ClusteredStoreWriter writer({ true });   // enciphered
//   writer.create("terrain.dat", 64, { { 8, 2, headerBytes } });
//   writer.writeCell(0, x, y, level, bytes, size);
//   if (!writer.finish()) std::cerr << writer.error();
//
// A channel without cells keeps tree and table offsets of 0, as a store that
// was never written to. Enciphered stores install the cipher routines
// (installIniCiphers) when they are created.

#include "terrain-support/ClusteredIO.h"
#include "tools/storewriter/StoreWriter.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace storewriter {

struct ClusteredStoreOptions {
    bool encrypted = false;
    uint32_t levelsPerNode = clustered_store::kLevelsPerNode;
    uint32_t maxClusterBytes = clustered_store::kMaxClusterBytes;
    // Entries per cluster-table block; 0 puts a channel's whole table in one
    // block. Smaller numbers give chains of several blocks.
    uint32_t tableBlockEntries = 0;
};

class ClusteredStoreWriter : public StoreWriter {
public:
    explicit ClusteredStoreWriter(ClusteredStoreOptions options = {});
    ~ClusteredStoreWriter() override;

    bool create(
        const std::string& path, uint32_t channelBlockSize, const std::vector<ChannelLayout>& channels) override;
    // Cells above clustered_store::kMaxCellBytes are refused: the store could
    // not read them.
    bool writeCell(uint32_t channel, uint32_t x, uint32_t y, uint32_t level, const void* data, uint32_t size) override;
    bool finish() override;

    struct ClusterInfo {
        uint64_t offset;
        uint32_t size;
    };
    // The clusters written for a channel so far, by cluster number.
    const std::vector<ClusterInfo>& clusters(uint32_t channel) const;
    // Offsets of a channel's cluster-table blocks in chain order (after finish()).
    const std::vector<uint64_t>& tableBlocks(uint32_t channel) const;

private:
    struct Channel;
    bool writeBytes(const void* data, size_t size);
    bool flushCluster(Channel& channel);
    bool writeTable(Channel& channel);
    void closeFile();

    ClusteredStoreOptions m_options;
    std::string m_path;
    std::FILE* m_file = nullptr;
    uint64_t m_end = 0;
    std::vector<Channel> m_channels;
};

} // namespace storewriter
