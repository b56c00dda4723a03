#pragma once
// Writer of terrain patch cells, the cells of "geometry" channels: an
// irregular triangle mesh over the cell's square, bit-packed exactly as the
// viewer's patch decoder reads it. Used by tests, benchmarks, fuzz seeds and
// the dataset maker.
//
// Three levels:
//   - PatchCell: every stored field as it is written, nothing checked beyond
//     "the value fits its field" (tests build broken cells with it);
//   - encodeTin: a triangulated irregular network on the sample lattice,
//     with heights in metres, turned into a consistent PatchCell and bytes;
//   - encodeGrid: a height grid, every stride-th sample, triangulated into
//     squares of two triangles, then as encodeTin.
//
// Positions. A patch of A x B samples with coordinate width W1 has
// q = 2^(W1-1) lattice steps per patch unit: the sample in column i and row
// j (row 0 in the north) lies at x = i / q, y = -j / q. Boundary vertices
// are stored exactly; interior vertices are stored a quarter step east and
// north of their lattice point ((i + 1/4) / q, (-j + 1/4) / q), as the cell
// format places them. Rows must satisfy B - 1 <= q.
//
// Heights. A height step of 2^E metres: codes w = round(z / 2^E) - H0 with
// H0 = round(min z / 2^E); the decoder gives z = (w + H0) 2^E.
//
// Mesh. The surface is written as boundary peeling: the boundary runs
// clockwise (x east, y north) from the north-west corner, each step takes
// the triangle inside the edge from the polygon's last vertex to its first.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace patchwriter {

// Writes fields of 0..32 bits, most significant bit first, into 32-bit
// words that are stored little-endian; the cell is whole words long.
class BitWriter {
public:
    // value must fit in bits.
    void write(std::uint32_t value, unsigned bits);
    std::uint64_t position() const { return m_bits; }
    std::vector<std::uint8_t> bytes() const;

private:
    std::vector<std::uint32_t> m_words;
    std::uint64_t m_bits = 0;
};

// One step of the boundary peeling, one triangle each.
enum class PeelStep : std::uint8_t {
    Advance, // 0: the third vertex is the polygon's second
    NewVertex, // 10: the third vertex is the next interior vertex
    Retreat, // 110: the third vertex is the polygon's last but one
    Split, // 111 and the offset: the third vertex is polygon entry 2 + offset
};

struct PeelOp {
    PeelStep step = PeelStep::Advance;
    std::uint32_t splitOffset = 0;
    unsigned splitBits = 0; // splitOffsetBits() of the polygon's size
};

// Bits of a split's offset in a polygon of n >= 4 vertices: 0 for 4 and 5,
// else the significant bits of n - 5.
unsigned splitOffsetBits(std::uint32_t n);

struct EdgeVertex {
    std::uint32_t coordinate = 0; // edges 0, 2: x code; edges 1, 3: y code (y = c / q - 1)
    std::uint32_t height = 0; // height code
};

struct InteriorVertex {
    std::uint32_t x = 0, y = 0; // codes: x = (cx + 1/4) / q, y = (cy + 1/4) / q - 1
    std::uint32_t height = 0;
};

// Every field of a cell as written.
struct PatchCell {
    std::uint32_t coordinateBits = 9; // W1
    std::uint32_t heightBits = 16; // W2
    std::uint32_t edgeCountBits = 8; // W3
    std::uint32_t samplesX = 257; // A
    std::uint32_t samplesY = 257; // B
    std::int64_t heightOffset = 0; // H0, |H0| < 2^31
    std::uint32_t e1 = 0, e2 = 0, e3 = 0;
    std::uint32_t triangleCount = 0; // T as stored
    std::uint32_t edgeCounts[4] = {}; // g0..g3 as stored
    std::uint32_t cornerHeights[4] = {}; // height codes of corners 0..3
    std::vector<EdgeVertex> edges[4]; // inner vertices of edges 0..3 in boundary order
    std::vector<InteriorVertex> interior; // in the order the peeling meets them
    std::vector<PeelOp> mesh;
    std::uint32_t headerPadding = 0; // zero bits between the header and the data
    std::int64_t dataOffset = -1; // stored data offset; -1: where the data starts
};

// Sets edgeCounts, triangleCount and edgeCountBits from the vertex and mesh
// lists.
void fillCounts(PatchCell& cell);

// Writes the cell; false with *error when a value does not fit its field.
bool writePatchCell(const PatchCell& cell, std::vector<std::uint8_t>& bytes, std::string* error);

struct TinVertex {
    std::uint32_t column = 0, row = 0; // lattice position
    double height = 0; // metres
};

struct Tin {
    std::uint32_t samplesX = 257, samplesY = 257; // A, B
    std::uint32_t coordinateBits = 9; // W1
    std::vector<TinVertex> vertices;
    // Vertex indices; either orientation.
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

struct EncodedPatch {
    std::vector<std::uint8_t> bytes;
    PatchCell cell;
    // For each vertex number of the decoded surface (boundary first, then
    // interior), the index of the Tin vertex it came from.
    std::vector<std::uint32_t> vertexOrder;
};

// Encodes a triangulated disk that covers the patch's rectangle: its
// boundary vertices lie on the rectangle's sides, the four corners among
// them. heightStepExponent E: heights in steps of 2^E metres. False with
// *error for a network the format cannot hold (holes, overlapping or
// degenerate triangles, positions off the lattice, over 65535 vertices).
bool encodeTin(const Tin& tin, int heightStepExponent, EncodedPatch& out, std::string* error);

struct HeightGrid {
    std::uint32_t columns = 0, rows = 0; // becomes A x B
    std::vector<double> heights; // rows x columns, row 0 first (north)
};

// The samples of every stride-th column and row (and the last ones) of the
// grid, two triangles per square. Surface and skirt together must stay
// within 65535 vertices: a 257 x 257 cell needs stride 2 or more.
Tin gridTin(const HeightGrid& grid, std::uint32_t coordinateBits, std::uint32_t stride);

bool encodeGrid(const HeightGrid& grid, std::uint32_t coordinateBits, std::uint32_t stride, int heightStepExponent,
    EncodedPatch& out, std::string* error);

// The grid's samples thinned out where the surface is nearly flat: the
// right-triangle hierarchy over the smallest square of 2^k + 1 samples that
// holds the grid, each triangle split at the middle of its long side while
// any sample inside it lies more than maxError (in the grid's height unit)
// off its plane, or any finer split below it asks for it (so that
// neighbours split along and no vertex ends on another triangle's side).
// Triangles that reach across the grid's last column or row are always
// split, and those beyond it dropped, so that the network covers the grid's
// rectangle exactly. Every vertex is a sample at its own height, and every
// sample lies within maxError of the network. maxError < 0 keeps every
// sample.
Tin simplifiedGridTin(const HeightGrid& grid, std::uint32_t coordinateBits, double maxError);

} // namespace patchwriter
