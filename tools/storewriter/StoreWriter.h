#pragma once
// Writers of cell-store files. The viewer only reads and updates stores; these
// lay out new ones for tests, benchmarks and demo data, byte for byte as the
// stores read them. Cells are whatever bytes the caller gives.
//
// Every writer reports failures (bad arguments, write and close errors) by a
// false result and a message in error(); a failed store is incomplete.
//
//   storewriter::IndexedStoreWriter writer(storewriter::IndexKind::Sparse);
//   writer.create("terrain.dat", 64, { { 8, 2, headerBytes } });
//   writer.writeCell(0, x, y, level, bytes, size);
//   if (!writer.finish()) std::cerr << writer.error();
//
// Clustered stores (version 2, plain or enciphered): ClusteredStoreWriter.h.

#include "terrain-support/BoundingBoxFile.h"
#include "terrain-support/VersionStore.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace storewriter {

// One channel of a store file.
struct ChannelLayout {
    uint32_t levels = 0; // full levels, 1..32
    uint32_t extraLevels = 0; // levels after the last full one, 0..32
    std::vector<uint8_t> block; // the channel block; zero-padded to the store's block size
};

// A store file with several channels. Store kinds derive from it.
class StoreWriter {
public:
    StoreWriter() = default;
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;
    virtual ~StoreWriter();

    // Creates (or truncates) the store file with its header and channel blocks.
    virtual bool create(const std::string& path, uint32_t channelBlockSize, const std::vector<ChannelLayout>& channels)
        = 0;
    // Adds one cell; a second write of a key supersedes the first.
    virtual bool writeCell(uint32_t channel, uint32_t x, uint32_t y, uint32_t level, const void* data, uint32_t size)
        = 0;
    // Writes the indexes and closes the file(s).
    virtual bool finish() = 0;

    const std::string& error() const { return m_error; }

protected:
    bool fail(const std::string& message);
    bool validKey(const ChannelLayout& channel, uint32_t x, uint32_t y, uint32_t level) const;
    static bool validChannel(const ChannelLayout& channel);

    std::string m_error;
};

enum class IndexKind : uint32_t {
    Dense = 1, // per-level tables inside the store file
    Sparse = 2, // a "sprs_idx" side file per channel: <stem>_c<N>.idx
};

// Indexed stores: magic 0xDEADBEAF, version 1, cells as u32 count + bytes.
class IndexedStoreWriter : public StoreWriter {
public:
    // levelsPerNode: node size of the sparse index trees.
    explicit IndexedStoreWriter(IndexKind kind, uint32_t levelsPerNode = 4);
    ~IndexedStoreWriter() override;

    bool create(
        const std::string& path, uint32_t channelBlockSize, const std::vector<ChannelLayout>& channels) override;
    bool writeCell(uint32_t channel, uint32_t x, uint32_t y, uint32_t level, const void* data, uint32_t size) override;
    bool finish() override;

    // Where the dense index tables of each channel start (empty for sparse stores).
    const std::vector<uint64_t>& tableOffsets() const { return m_tableOffsets; }

    // Bytes of a channel's dense tables: 8 * sum over tables i < levels+extra
    // of 4^min(i, levels-1).
    static uint64_t denseTableBytes(uint32_t levels, uint32_t extraLevels);

private:
    struct Channel;
    bool writeBytes(const void* data, size_t size);
    void closeFile();

    IndexKind m_kind;
    uint32_t m_levelsPerNode;
    std::string m_path;
    std::FILE* m_file = nullptr;
    uint64_t m_end = 0;
    std::vector<Channel> m_channels;
    std::vector<uint64_t> m_tableOffsets;
};

// ---------------------------------------------------------------------------
// Tree files: a magic, then a "sprs_QDT" tree right behind it. The trees are
// written completely, whatever files they came from.

using HeightRangeTree = SparseQuadtree<min_max_t, bb_is_empty>;
using VersionTree = VersionStore::Tree;

// Any tree behind any magic; the tree lands at offset magicSize.
template <typename Entry, typename IsEmpty>
bool writeTreeFile(const std::string& path, const void* magic, size_t magicSize, SparseQuadtree<Entry, IsEmpty>& tree,
    std::string* error = nullptr);

// "sparseBB": height ranges per cell.
bool writeSparseBoundingBoxFile(const std::string& path, HeightRangeTree& tree, std::string* error = nullptr);

// Quantises height ranges for "compV1BB" against the range (zmin, zmax) of
// the whole tree in steps of `step`: each cell's byte takes whole steps (or
// sixteenths of the parent's remaining steps) off the parent's range so that
// the expanded range still contains the cell's. Cells whose parent is absent
// are left out, as the reader would not reach them. false when the numbers
// make no range.
bool quantizeBoundingBoxes(const HeightRangeTree& ranges, float zmin, float zmax, float step, CompressedBoxTree& out,
    std::string* error = nullptr);

// "compV1BB" from an already quantised tree.
bool writeCompressedBoundingBoxFile(const std::string& path, float zmin, float zmax, float step,
    CompressedBoxTree& quantised, std::string* error = nullptr);
// "compV1BB" from height ranges (quantizeBoundingBoxes, then the file).
bool writeCompressedBoundingBoxFile(const std::string& path, const HeightRangeTree& ranges, float zmin, float zmax,
    float step, std::string* error = nullptr);

// "LODMeshBB": LOD-mesh boxes per cell.
bool writeLODMeshBoundingBoxFile(const std::string& path, LODMeshBoxTree& tree, std::string* error = nullptr);

// "QVERSION": 16-bit cell versions.
bool writeVersionFile(const std::string& path, VersionTree& tree, std::string* error = nullptr);

} // namespace storewriter

// ---------------------------------------------------------------------------

namespace storewriter {

template <typename Entry, typename IsEmpty>
bool writeTreeFile(const std::string& path, const void* magic, size_t magicSize, SparseQuadtree<Entry, IsEmpty>& tree,
    std::string* error)
{
    auto failed = [&](const std::string& what) {
        if (error)
            *error = what + " " + path;
        return false;
    };
    if (tree.empty())
        return failed("writeTreeFile: no tree to write to");
    if (magicSize == 0)
        return failed("writeTreeFile: a tree needs a magic in front of it in");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return failed("writeTreeFile: cannot create");
    file_io io(file);
    tree.resetOffsets();
    const bool written = io.write(magic, magicSize) && tree.write(io) == magicSize;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        tree.resetOffsets();
        return failed(written ? "writeTreeFile: cannot close" : "writeTreeFile: cannot write");
    }
    return true;
}

} // namespace storewriter
