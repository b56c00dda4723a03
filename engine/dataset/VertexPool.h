#pragma once
// The vertex pool of a LOD-mesh dataset: shared vertex arrays laid out as
// the 4^L cells of level L (the base level). Cells at level L or finer
// index the pool cell that covers them instead of carrying their own
// vertices.
//
// Files: "<prefix><i>.vp" for i = 0 .. 4^L - 1 (decimal, no padding), file i
// holding the vertices of cell (i mod 2^L, i div 2^L) at level L: a u32
// count N, then N positions of three little-endian floats.
//
// A file that is missing is skipped; one whose count cannot be read, or
// whose count claims more vertices than the file holds, leaves its cell
// empty (the count is checked against the file's size before anything is
// allocated). The pool keeps the vertex count of every cell, so that a
// decoder can check indices against it.
//
// Threads: read and clear on the loading thread; afterwards the pool is only
// read (by the pipeline workers and the GL thread) until it is cleared.

#include "foundation/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

class VertexPool {
public:
    // Deepest base level whose files are looked for (4^10 files at most).
    static constexpr std::uint32_t kMaxBaseLevel = 10;

    struct Cell {
        std::vector<Vector3f> vertices;
        bool present = false;
    };

    // clear, then reads the 4^level files. True when at least one file was
    // read (its count was readable). False without reading anything for a
    // level beyond kMaxBaseLevel.
    bool read(const std::string& prefix, std::uint32_t level);
    void clear();
    // A pool made in memory: 4^level cells (missing ones empty, extra ones
    // dropped).
    void assign(std::uint32_t level, std::vector<Cell> cells);

    std::uint32_t level() const { return m_level; }
    // Index of the pool cell covering (x, y, level); -1 for a level above the
    // base level or a cell outside the pool.
    std::int64_t cellIndex(std::uint32_t x, std::uint32_t y, std::uint32_t level) const;
    // The covering cell's vertices, null when it has none.
    const Cell* cell(std::uint32_t x, std::uint32_t y, std::uint32_t level) const;
    bool hasCell(std::uint32_t x, std::uint32_t y, std::uint32_t level) const { return cell(x, y, level) != nullptr; }
    std::size_t cellCount() const { return m_cells.size(); }
    const Cell& cellAt(std::size_t index) const { return m_cells[index]; }

    // Reads one pool file's bytes into a cell; false (with the reason) for
    // bytes that do not hold a count and that many vertices.
    static bool parse(const std::uint8_t* bytes, std::size_t size, Cell& out, std::string* reason = nullptr);
    // "<prefix><index>.vp"; empty when the name would exceed 1023 characters.
    static std::string fileName(const std::string& prefix, std::uint64_t index);

private:
    std::uint32_t m_level = 0;
    std::vector<Cell> m_cells;
};
