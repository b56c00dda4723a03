/*
 * Maps a cell address to its offset in the store file and keeps that mapping on disk, either as
 * dense tables at a fixed offset in the store file or as a quadtree in a file of its own. An index
 * starts with create() or load(); a later change marks it modified until save() succeeds or it is
 * loaded again. The dense form turns an address into one array position through slot(), which its
 * entry and extent methods share. Its extents exist only after computeExtents() and go away with
 * the tables. The sparse form leaves lookup to its tree and adds the file handling.
 */
#include "terrain-support/FileIndexTable.h"
#include "foundation/FilePtr.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using sparse_quadtree::kMaxExtraLevels;
using sparse_quadtree::kMaxLevels;
using sparse_quadtree::pow4;
using sparse_quadtree::saturatingAdd;
using sparse_quadtree::saturatingMul;

FileIndexTable::~FileIndexTable() = default;

uint64_t FileIndexTable::cellExtent(uint32_t, uint32_t, uint32_t) const
{
    return 0;
}

void FileIndexTable::computeExtents(uint64_t) { }

bool FileIndexTable::hasExtents() const
{
    return false;
}

void FileIndexTable::setCellExtent(uint32_t, uint32_t, uint32_t, uint64_t) { }

bool FileIndexTable::countCellsBeyond(uint64_t, uint64_t& cells, uint64_t& beyond) const
{
    // Both counts are cleared although the answer is false, so a caller that reads them anyway
    // sees zeros.
    cells = beyond = 0;
    return false;
}

// ---------------------------------------------------------------------------
// FileIndexTableV1

FileIndexTableV1::FileIndexTableV1(std::FILE* file, uint64_t offset)
    : m_file(file)
    , m_offset(offset)
{
}

uint64_t FileIndexTableV1::byteSize(uint32_t levels, uint32_t extra)
{
    if (levels == 0)
        return 0;
    // Counts read from a file: more levels than a table can have make a size
    // no file holds, without walking billions of tables first.
    if (levels > kMaxLevels || extra > kMaxExtraLevels)
        return sparse_quadtree::kSaturated;
    // With 3 levels and 1 extra level the tables hold 1 + 4 + 16 + 16 = 37 entries, so 296 bytes.
    return saturatingMul(8, sparse_quadtree::tablesEntries(levels, extra));
}

void FileIndexTableV1::release()
{
    // m_modified is left alone here; create() and load() set it themselves.
    m_levels = m_extra = 0;
    m_tableStart.clear();
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_extents.clear();
    m_extents.shrink_to_fit();
    m_hasExtents = false;
}

void FileIndexTableV1::allocate(uint32_t levels, uint32_t extra)
{
    release();
    m_levels = levels;
    m_extra = extra;
    if (levels == 0)
        return;
    uint64_t total = 0;
    // Extra levels repeat the size of the last regular one. For 3 levels and 1 extra the tables
    // start at entries 0, 1, 5 and 21. slot() and the layout in the file both depend on this
    // order.
    for (uint32_t i = 0; i < levels + extra; ++i) {
        m_tableStart.push_back(total);
        total += pow4(std::min(i, levels - 1));
    }
    // The new entries are zero, which reads as a cell at offset 0 and not as "no cell", so the
    // caller must fill them.
    m_entries.resize(total);
}

void FileIndexTableV1::create(uint32_t levels, uint32_t extra, uint32_t /*levelsPerNode*/)
{
    // Checked before allocate(), so a refused call leaves the existing tables as they were.
    if (levels > kMaxLevels || extra > kMaxExtraLevels)
        throw std::invalid_argument("FileIndexTableV1::create: at most 32 levels and 32 extra levels");
    allocate(levels, extra);
    // Eight 0xFF bytes make kNoCellOffset, so every cell starts out absent.
    std::memset(m_entries.data(), 0xFF, m_entries.size() * 8);
    m_modified = true;
}

bool FileIndexTableV1::load(uint32_t levels, uint32_t extra)
{
    release();
    m_modified = false;
    if (!m_file || levels > kMaxLevels || extra > kMaxExtraLevels)
        return false;
    const uint64_t bytes = byteSize(levels, extra);
    struct stat st;
    // The size is compared with the offset first, as the unsigned subtraction would wrap for a
    // file that ends before the tables. A saturated byte count fails here too, before anything is
    // allocated.
    if (fstat(fileno(m_file), &st) != 0 || uint64_t(st.st_size) < m_offset || uint64_t(st.st_size) - m_offset < bytes)
        return false;
    allocate(levels, extra);
    if (bytes == 0)
        return true;
    if (fseeko(m_file, off_t(m_offset), SEEK_SET) != 0 || std::fread(m_entries.data(), size_t(bytes), 1, m_file) != 1) {
        std::clearerr(m_file);
        release();
        return false;
    }
    return true;
}

bool FileIndexTableV1::save()
{
    if (!m_file)
        return false;
    const uint64_t bytes = m_entries.size() * 8;
    // An index without levels has nothing to write and counts as saved. The flush brings out write
    // errors that stdio buffering would otherwise hide until later.
    if (bytes > 0
        && (fseeko(m_file, off_t(m_offset), SEEK_SET) != 0
            || std::fwrite(m_entries.data(), size_t(bytes), 1, m_file) != 1 || std::fflush(m_file) != 0)) {
        std::clearerr(m_file);
        return false;
    }
    m_modified = false;
    return true;
}

int64_t FileIndexTableV1::slot(uint32_t x, uint32_t y, uint32_t level) const
{
    if (m_levels == 0 || level >= m_levels + m_extra)
        return -1;
    const uint32_t width = std::min(level, m_levels - 1);
    if (uint64_t(x) >= (uint64_t(1) << width) || uint64_t(y) >= (uint64_t(1) << width))
        return -1;
    // Row-major within the level's table: with 3 levels and 1 extra, cell (1, 2) of level 3 has
    // width 2 and lands at 21 + 1 + (2 << 2) = 30. The shift is done in 64 bits because the
    // product can exceed 32.
    return int64_t(m_tableStart[level] + x + (uint64_t(y) << width));
}

void FileIndexTableV1::setEntry(uint32_t x, uint32_t y, uint32_t level, uint64_t offset)
{
    const int64_t i = slot(x, y, level);
    if (i < 0)
        return;
    m_entries[size_t(i)] = offset;
    if (m_hasExtents)
        m_extents[size_t(i)] = 0; // until the writer tells it
    m_modified = true;
}

void FileIndexTableV1::computeExtents(uint64_t fileEnd)
{
    std::vector<std::pair<uint64_t, uint64_t>> cells; // offset, entry
    // Entries at or past the end of the file are left out and keep extent 0, meaning unknown.
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i] != kNoCellOffset && m_entries[i] < fileEnd)
            cells.emplace_back(m_entries[i], i);
    std::sort(cells.begin(), cells.end());
    m_extents.assign(m_entries.size(), 0);
    // A cell reaches at most to the next cell that starts after it (two
    // entries may share one cell), or to the end of the file.
    size_t next = 0;
    // next only moves forward, so this pass is linear after the sort. Offsets 100, 100 and 180 in
    // a file of 250 bytes give extents 80, 80 and 70.
    for (size_t k = 0; k < cells.size(); ++k) {
        if (next <= k)
            next = k + 1;
        while (next < cells.size() && cells[next].first == cells[k].first)
            ++next;
        const uint64_t end = next < cells.size() ? cells[next].first : fileEnd;
        const uint64_t extent = end - cells[k].first;
        m_extents[size_t(cells[k].second)] = uint32_t(std::min<uint64_t>(extent, 0xFFFFFFFFu));
    }
    m_hasExtents = true;
}

bool FileIndexTableV1::countCellsBeyond(uint64_t fileEnd, uint64_t& cells, uint64_t& beyond) const
{
    cells = beyond = 0;
    for (const uint64_t entry : m_entries) {
        if (entry == kNoCellOffset)
            continue;
        ++cells;
        // With fileEnd 100, a cell at 96 still has room for its count and one at 97 does not.
        // Testing entry > fileEnd first keeps the subtraction from wrapping.
        if (entry > fileEnd || fileEnd - entry < 4)
            ++beyond;
    }
    return true;
}

uint64_t FileIndexTableV1::cellExtent(uint32_t x, uint32_t y, uint32_t level) const
{
    if (!m_hasExtents)
        return 0;
    const int64_t i = slot(x, y, level);
    return i < 0 ? 0 : m_extents[size_t(i)];
}

void FileIndexTableV1::setCellExtent(uint32_t x, uint32_t y, uint32_t level, uint64_t extent)
{
    const int64_t i = slot(x, y, level);
    // Without computed extents m_extents is empty, so the value is dropped instead of indexed.
    if (m_hasExtents && i >= 0)
        m_extents[size_t(i)] = uint32_t(std::min<uint64_t>(extent, 0xFFFFFFFFu));
}

uint64_t FileIndexTableV1::getEntry(uint32_t x, uint32_t y, uint32_t level) const
{
    const int64_t i = slot(x, y, level);
    return i < 0 ? kNoCellOffset : m_entries[size_t(i)];
}

bool FileIndexTableV1::hasEntry(uint32_t x, uint32_t y, uint32_t level) const
{
    return getEntry(x, y, level) != kNoCellOffset;
}

// ---------------------------------------------------------------------------
// SparseFileIndexTable

SparseFileIndexTable::SparseFileIndexTable(std::string path)
    : m_path(std::move(path))
{
}

std::string SparseFileIndexTable::indexPath(const std::string& storePath, uint32_t channel)
{
    // "store.dat" with channel 2 gives "store_c2.idx".
    const size_t dot = storePath.rfind('.');
    const std::string stem = dot == std::string::npos ? storePath : storePath.substr(0, dot);
    return stem + "_c" + std::to_string(channel) + ".idx";
}

void SparseFileIndexTable::create(uint32_t levels, uint32_t extra, uint32_t levelsPerNode)
{
    m_tree.create(levelsPerNode, levels, extra, false);
    m_modified = true;
}

bool SparseFileIndexTable::load(uint32_t levels, uint32_t extra)
{
    m_tree.clear();
    m_modified = false;
    FilePtr file = openFile(m_path, "rb");
    if (!file)
        return false;
    char magic[8];
    if (std::fread(magic, sizeof magic, 1, file.get()) != 1 || std::memcmp(magic, kSparseIndexMagic, 8) != 0)
        return false;
    file_io io(file.get());
    if (!m_tree.read(io, 8))
        return false;
    if (m_tree.levelCount() != levels || m_tree.extraLevelCount() != extra) {
        m_tree.clear();
        return false;
    }
    // An index that holds nothing (as a new store's) goes back to lazily
    // allocated tables. Only a root without children and without entries
    // counts: an index whose root cell is absent may still hold deeper cells.
    const SparseQuadtree<uint64_t>::Node* root = m_tree.root();
    bool holdsNothing = !m_tree.has(0, 0, 0);
    for (const auto& child : root->children)
        holdsNothing = holdsNothing && !child;
    // The break leaves only the inner loop; the cleared flag then ends the outer one.
    for (uint32_t t = 0; holdsNothing && t < root->tables.table.size(); ++t)
        for (uint64_t entry : root->tables.table[t])
            if (entry != kNoCellOffset) {
                holdsNothing = false;
                break;
            }
    if (holdsNothing)
        m_tree.reset();
    return true;
}

bool SparseFileIndexTable::save()
{
    if (m_tree.empty())
        return false;
    m_tree.resetOffsets();
    m_tree.compact();
    const std::string temporary = m_path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "w+b");
    if (!file)
        return false;
    file_io io(file);
    // The tree must land at byte 8, right behind the magic, because load() starts reading it
    // there.
    bool ok = io.write(kSparseIndexMagic, 8) && m_tree.write(io) == 8;
    // fclose() comes first in the expression so that the file is closed even after a failed write.
    // Its result counts, since buffered bytes may only reach the file now.
    ok = (std::fclose(file) == 0) && ok;
    if (ok)
        ok = std::rename(temporary.c_str(), m_path.c_str()) == 0;
    if (!ok) {
        // The old index file is still in place, and m_modified keeps its value, so a later save()
        // can try again.
        std::remove(temporary.c_str());
        m_tree.resetOffsets();
        return false;
    }
    m_modified = false;
    return true;
}

void SparseFileIndexTable::setEntry(uint32_t x, uint32_t y, uint32_t level, uint64_t offset)
{
    if (m_tree.set(x, y, level, offset))
        m_modified = true;
}

uint64_t SparseFileIndexTable::getEntry(uint32_t x, uint32_t y, uint32_t level) const
{
    return m_tree.get(x, y, level);
}

bool SparseFileIndexTable::hasEntry(uint32_t x, uint32_t y, uint32_t level) const
{
    return m_tree.has(x, y, level);
}
