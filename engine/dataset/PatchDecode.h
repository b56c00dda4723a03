#pragma once
// Decoder of terrain patch cells: the bit-packed irregular triangle mesh of
// one "geometry" cell, turned into a TerrainPatch with a skirt.
//
// Cell layout (fields most significant bit first, see BitStream):
//   header   data offset (16), W1, W2, W3 (6 each), A, B (W1 each), height
//            offset sign (1) and magnitude (31), e1, e2, e3 (6 each),
//            triangle count T (32), inner vertices of edges 3, 2, 1, 0 (W3 each);
//            then, at the data offset (an absolute bit position),
//   vertices for each edge 0..3 its corner's height code (W2) and its inner
//            vertices (W1 coordinate, W2 height code); then the interior
//            vertices (W1 x, W1 y, W2 height code);
//   mesh     the surface triangles as boundary-peeling steps, one to a
//            triangle: 0 advance, 10 new vertex, 110 retreat, 111 split
//            (followed by the split offset).
//
// Cells come from disk caches and the map server, so nothing in them is
// trusted: every read stays inside the cell, counts are checked against the
// bits that are left before anything is reserved, the peeling keeps its
// pending polygons on a bounded stack of its own instead of recursing, and
// a cell that breaks any rule is refused with a reason (decode() answers
// null and error() says why).
//
// Threads: one PatchDecode belongs to one call on one thread; it shares
// nothing, needs no lock and makes no GL call.

#include "engine/dataset/BitStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TerrainPatch;

// The header fields of a patch cell and the quantities derived from them.
struct PatchCodec {
    // Stored fields.
    std::uint32_t dataOffset = 0; // bit position of the vertex data
    std::uint32_t coordinateBits = 0; // W1
    std::uint32_t heightBits = 0; // W2
    std::uint32_t edgeCountBits = 0; // W3
    std::uint32_t samplesX = 0; // A
    std::uint32_t samplesY = 0; // B
    std::int64_t heightOffset = 0; // H0
    std::uint32_t e1 = 0, e2 = 0, e3 = 0; // height scale exponents
    std::uint32_t triangleCount = 0; // T, surface triangles
    std::uint32_t edgeVertices[4] = {}; // g0..g3: inner vertices of edges 0..3

    // Derived.
    float q = 0; // 2^(W1 - 1): coordinate codes per patch unit
    float sizeX = 0, sizeY = 0; // sx = (A - 1) / q, sy = (B - 1) / q
    float heightScale = 0; // h = 2^(e2 - e3 - e1 - W1 + 1)
    float skirtHeight = 0; // zs = (H0 - 128) h - 1 / (A - 1)
    std::uint64_t boundaryCount = 0; // NB = g0 + g1 + g2 + g3 + 4
    std::uint64_t surfaceCount = 0; // NS = (T + NB + 2) / 2
    std::uint64_t interiorCount = 0; // NI = NS - NB
};

class PatchDecode {
public:
    // Loads the cell's bytes (copied).
    PatchDecode(const std::uint8_t* bytes, std::size_t size);
    ~PatchDecode();
    PatchDecode(const PatchDecode&) = delete;
    PatchDecode& operator=(const PatchDecode&) = delete;

    // Reads and checks the header; false with error() on a bad header.
    bool decodeHeader();
    // Decodes the whole cell (reading the header first when needed); null
    // with error() on a bad cell.
    std::unique_ptr<TerrainPatch> decode();

    const PatchCodec& codec() const { return m_codec; }
    const std::string& error() const { return m_error; }

    // The largest vertex count of a decoded mesh (16-bit indices).
    static constexpr std::uint64_t maxVertexCount = 65535;

private:
    bool fail(std::string reason);
    bool readVertices(float* positions);
    bool peel(std::uint32_t a, std::uint32_t b, unsigned short* indices);

    BitStream m_stream;
    PatchCodec m_codec;
    std::vector<std::uint32_t> m_boundary; // the boundary list, NS entries
    std::vector<std::uint32_t> m_pending; // polygons waiting behind a split: (a, b) pairs
    std::uint32_t m_nextVertex = 0; // number of the next new vertex
    std::uint32_t m_nextTriangle = 0; // next triangle slot
    bool m_headerDecoded = false;
    bool m_failed = false;
    std::uint64_t m_dataPosition = 0; // bit position of the vertex data
    std::string m_error;
};

// Decodes one cell; null with the reason in *error on a bad cell.
std::unique_ptr<TerrainPatch> decodeTerrainPatch(const std::uint8_t* bytes, std::size_t size, std::string* error);
