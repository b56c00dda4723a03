/*
 * Fills a square grid of vertex cells, from numbered files or from memory, and finds the grid cell
 * that covers a cell of the same or a finer level. Both ways of filling start with clear() and
 * size the grid to 4^level entries, which is what lets a checked index from cellIndex be used
 * directly. A cell whose data fails a check stays in the grid with present false, so one bad file
 * does not shift the others.
 */
#include "engine/dataset/VertexPool.h"

#include "foundation/Log.h"

#include <cstring>
#include <fstream>

namespace {

std::uint32_t readU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

} // namespace

void VertexPool::clear()
{
    m_cells.clear();
    m_level = 0;
}

void VertexPool::assign(std::uint32_t level, std::vector<Cell> cells)
{
    clear();
    if (level > kMaxBaseLevel)
        return;
    m_level = level;
    // Brings the list to exactly 4^level cells, so that lookups cannot run past its end; added
    // cells have present false.
    cells.resize(std::size_t(1) << (2 * level));
    m_cells = std::move(cells);
}

std::string VertexPool::fileName(const std::string& prefix, std::uint64_t index)
{
    std::string name = prefix + std::to_string(index) + ".vp";
    if (name.size() > 1023)
        return std::string();
    return name;
}

bool VertexPool::parse(const std::uint8_t* bytes, std::size_t size, Cell& out, std::string* reason)
{
    out = Cell();
    if (size < 4) {
        if (reason)
            *reason = "no vertex count";
        return false;
    }
    const std::uint64_t count = readU32(bytes);
    // The length check above keeps size - 4 from wrapping, and the 64-bit count keeps the product
    // from overflowing. With 28 bytes, count 2 needs 24 of the 24 left and passes; count 3 needs
    // 36 and fails.
    if (count * 12 > size - 4) {
        if (reason)
            *reason = "count " + std::to_string(count) + " exceeds the file's " + std::to_string(size - 4)
                + " vertex bytes";
        return false;
    }
    out.vertices.resize(std::size_t(count));
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (count)
        std::memcpy(out.vertices.data(), bytes + 4, std::size_t(count) * 12);
    out.present = true;
    return true;
}

bool VertexPool::read(const std::string& prefix, std::uint32_t level)
{
    clear();
    if (level > kMaxBaseLevel) {
        logging::error() << "Vertex pool base level " << level << " is beyond " << kMaxBaseLevel
                         << "; not reading " << prefix << "*.vp";
        return false;
    }
    m_level = level;
    const std::uint64_t count = std::uint64_t(1) << (2 * level);
    m_cells.resize(std::size_t(count));
    bool any = false;
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string name = fileName(prefix, i);
        if (name.empty())
            continue;
        std::ifstream file(name, std::ios::binary);
        if (!file)
            continue;
        std::uint8_t head[4];
        if (!file.read(reinterpret_cast<char*>(head), 4)) {
            logging::error() << "Failed to read vertex pool " << name;
            continue;
        }
        // Set before the size check: a file with a readable count makes the result true even if
        // its cell is then left empty.
        any = true;
        file.seekg(0, std::ios::end);
        const std::streamoff end = file.tellg();
        const std::uint64_t n = readU32(head);
        // A failed tellg gives -1, which the first test catches before end - 4 is converted to
        // unsigned.
        if (end < 4 || n * 12 > std::uint64_t(end - 4)) {
            logging::warning(logging::Normal) << "Failed to read vertex pool " << name << " (count " << n
                                              << " exceeds its " << (end < 4 ? 0 : end - 4) << " vertex bytes)";
            continue;
        }
        Cell& cell = m_cells[std::size_t(i)];
        cell.vertices.resize(std::size_t(n));
        file.seekg(4);
        if (n && !file.read(reinterpret_cast<char*>(cell.vertices.data()), std::streamsize(n * 12))) {
            logging::warning(logging::Normal) << "Failed to read vertex pool " << name;
            // Drops the vertices already allocated, so that a short read leaves no partly filled
            // cell.
            cell = Cell();
            continue;
        }
        cell.present = true;
    }
    return any;
}

std::int64_t VertexPool::cellIndex(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    if (level < m_level || m_cells.empty())
        return -1;
    const std::uint32_t shift = level - m_level;
    // Each level halves the cell, so shifting drops the extra levels. With base level 2, cell (13,
    // 6) at level 4 shifts by 2 to (3, 1), index 1 * 4 + 3 = 7. A shift of 32 or more would be
    // undefined and is taken as 0.
    const std::uint64_t px = shift >= 32 ? 0 : std::uint64_t(x >> shift);
    const std::uint64_t py = shift >= 32 ? 0 : std::uint64_t(y >> shift);
    const std::uint64_t side = std::uint64_t(1) << m_level;
    if (px >= side || py >= side)
        return -1;
    return std::int64_t(py * side + px);
}

const VertexPool::Cell* VertexPool::cell(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    const std::int64_t index = cellIndex(x, y, level);
    if (index < 0)
        return nullptr;
    const Cell& c = m_cells[std::size_t(index)];
    // A file with count 0 still gives a present cell, so callers can get a non-null cell without
    // vertices.
    return c.present ? &c : nullptr;
}
