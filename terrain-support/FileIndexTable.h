#pragma once
// Cell indexes of the indexed cell store: where in the store file the cell
// (x, y, level) lies. FileIndexTableV1 keeps dense per-level tables inside the
// store file; SparseFileIndexTable keeps a sparse quadtree in a side file
// ("sprs_idx" followed by a "sprs_QDT" tree of u64 offsets). An entry of all
// 0xFF bytes means no cell. Neither takes a lock; the store serialises access.

#include "terrain-support/SparseQuadtree.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class FileIndexTable {
public:
    virtual ~FileIndexTable();
    // A new empty index.
    virtual void create(uint32_t levels, uint32_t extra, uint32_t levelsPerNode) = 0;
    // Reads the index; false when it cannot be read or does not match.
    virtual bool load(uint32_t levels, uint32_t extra) = 0;
    // Writes the index; false when it could not be written completely.
    virtual bool save() = 0;
    // An entry was set since the index was loaded or saved.
    virtual bool isModified() const = 0;
    virtual void setEntry(uint32_t x, uint32_t y, uint32_t level, uint64_t offset) = 0;
    virtual uint64_t getEntry(uint32_t x, uint32_t y, uint32_t level) const = 0;
    virtual bool hasEntry(uint32_t x, uint32_t y, uint32_t level) const = 0;
    virtual uint32_t levelCount() const = 0;
    virtual uint32_t extraLevelCount() const = 0;
    // Bytes the index takes inside the store file.
    virtual uint64_t byteSize() const = 0;

    // Cell extents: the bytes from a cell's offset to the next cell's offset
    // in the file (or to the file's end), an upper bound of its count and
    // bytes that lets the store read a cell with one read. 0 when unknown
    // (the base knows none).
    virtual uint64_t cellExtent(uint32_t x, uint32_t y, uint32_t level) const;
    // Works the extents out from the entries, for a file of fileEnd bytes.
    virtual void computeExtents(uint64_t fileEnd);
    virtual bool hasExtents() const;
    // How many cells the table lists and how many of them start where a
    // file ending at fileEnd cannot hold their 4-byte count (a file cut
    // short). False when the table cannot tell (the base answer).
    virtual bool countCellsBeyond(uint64_t fileEnd, uint64_t& cells, uint64_t& beyond) const;
    // The extent of a cell just written.
    virtual void setCellExtent(uint32_t x, uint32_t y, uint32_t level, uint64_t extent);
};

constexpr uint64_t kNoCellOffset = ~uint64_t(0);

// Dense tables inside the store file: for table i from 0 to levels+extra-1,
// 4^min(i, levels-1) u64 entries, row-major. Tables i < levels serve level i,
// table levels-1+k the extra level levels-1+k.
class FileIndexTableV1 : public FileIndexTable {
public:
    // file: the store's file (not owned); offset: where the channel's tables start.
    FileIndexTableV1(std::FILE* file, uint64_t offset);

    void create(uint32_t levels, uint32_t extra, uint32_t levelsPerNode) override;
    // Reads the tables at the offset. false when the tables would reach past
    // the end of the file (nothing is allocated then) or the read is short.
    bool load(uint32_t levels, uint32_t extra) override;
    bool save() override;
    bool isModified() const override { return m_modified; }
    void setEntry(uint32_t x, uint32_t y, uint32_t level, uint64_t offset) override;
    uint64_t getEntry(uint32_t x, uint32_t y, uint32_t level) const override;
    bool hasEntry(uint32_t x, uint32_t y, uint32_t level) const override;
    uint32_t levelCount() const override { return m_levels; }
    uint32_t extraLevelCount() const override { return m_extra; }
    uint64_t byteSize() const override { return byteSize(m_levels, m_extra); }
    uint64_t cellExtent(uint32_t x, uint32_t y, uint32_t level) const override;
    // One sort of the entries by offset.
    void computeExtents(uint64_t fileEnd) override;
    bool hasExtents() const override { return m_hasExtents; }
    bool countCellsBeyond(uint64_t fileEnd, uint64_t& cells, uint64_t& beyond) const override;
    void setCellExtent(uint32_t x, uint32_t y, uint32_t level, uint64_t extent) override;

    // 8 * ((4^levels - 1) / 3 + extra * 4^(levels-1)), 0 when levels is 0;
    // saturates at 2^64-1 for sizes no file can hold.
    static uint64_t byteSize(uint32_t levels, uint32_t extra);

    // Drops every table.
    void release();
    // Replaces the tables by new, unfilled ones.
    void allocate(uint32_t levels, uint32_t extra);

private:
    // Index into m_entries, or -1 for a key outside the tables.
    int64_t slot(uint32_t x, uint32_t y, uint32_t level) const;

    bool m_modified = false;
    std::FILE* m_file;
    uint64_t m_offset;
    uint32_t m_levels = 0;
    uint32_t m_extra = 0;
    std::vector<uint64_t> m_tableStart; // first entry of each table
    std::vector<uint64_t> m_entries; // all tables, in file order
    std::vector<uint32_t> m_extents; // per entry, capped at 2^32-1; 0 unknown
    bool m_hasExtents = false;
};

// A sparse quadtree of u64 offsets in its own file.
class SparseFileIndexTable : public FileIndexTable {
public:
    explicit SparseFileIndexTable(std::string path);

    void create(uint32_t levels, uint32_t extra, uint32_t levelsPerNode) override;
    bool load(uint32_t levels, uint32_t extra) override;
    // Rewrites the whole file. The new index goes to a temporary file beside
    // it that replaces the old one only once it is complete.
    bool save() override;
    bool isModified() const override { return m_modified; }
    void setEntry(uint32_t x, uint32_t y, uint32_t level, uint64_t offset) override;
    uint64_t getEntry(uint32_t x, uint32_t y, uint32_t level) const override;
    bool hasEntry(uint32_t x, uint32_t y, uint32_t level) const override;
    uint32_t levelCount() const override { return m_tree.levelCount(); }
    uint32_t extraLevelCount() const override { return m_tree.extraLevelCount(); }
    uint64_t byteSize() const override { return 0; }

    const std::string& path() const { return m_path; }
    const SparseQuadtree<uint64_t>& tree() const { return m_tree; }

    // The index file of a channel: the store path up to its last '.' (or the
    // whole path when it has none), then "_c", the channel and ".idx".
    static std::string indexPath(const std::string& storePath, uint32_t channel);

private:
    SparseQuadtree<uint64_t> m_tree;
    std::string m_path;
    bool m_modified = false;
};

constexpr char kSparseIndexMagic[8] = { 's', 'p', 'r', 's', '_', 'i', 'd', 'x' };
