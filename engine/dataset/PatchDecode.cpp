/*
 * Turns the bits of one patch cell into a triangle mesh with a skirt. decode first runs
 * decodeHeader, which derives every count and size, then readVertices, which fills the positions,
 * then peel, which turns the step codes into surface triangles, and adds the skirt triangles last.
 * These steps share m_stream, whose read position passes from the vertex data straight on to the
 * mesh data, so their order is fixed. Vertices are numbered boundary first, then interior, then
 * skirt, while the index array holds the skirt's triangles ahead of the surface's.
 */
#include "engine/dataset/PatchDecode.h"

#include "engine/dataset/TerrainPatch.h"

#include <cmath>
#include <utility>

namespace {

// Number of significant bits of v (0 for 0).
unsigned significantBits(std::uint32_t v)
{
    // __builtin_clz is undefined for 0, hence the test; 5 has 29 leading zeros and gives 3.
    return v ? 32u - unsigned(__builtin_clz(v)) : 0u;
}

std::string text(std::uint64_t v)
{
    return std::to_string(v);
}

} // namespace

PatchDecode::PatchDecode(const std::uint8_t* bytes, std::size_t size)
{
    m_stream.assign(bytes, size);
}

PatchDecode::~PatchDecode() = default;

// Keeps the first reason only and answers false, so a caller can return its result directly. The
// failed state is final: decodeHeader, and through it decode, refuses from then on.
bool PatchDecode::fail(std::string reason)
{
    if (!m_failed) {
        m_failed = true;
        m_error = std::move(reason);
    }
    return false;
}

bool PatchDecode::decodeHeader()
{
    if (m_failed)
        return false;
    if (m_headerDecoded)
        return true;
    if (m_stream.bitLength() == 0)
        return fail("empty cell");
    PatchCodec& c = m_codec;
    c.dataOffset = m_stream.read(16);
    c.coordinateBits = m_stream.read(6);
    c.heightBits = m_stream.read(6);
    c.edgeCountBits = m_stream.read(6);
    // A 6-bit field can say up to 63, so the widths are checked before any of them is used for a
    // read.
    if (c.coordinateBits > 32 || c.heightBits > 32 || c.edgeCountBits > 32)
        return fail("field widths " + text(c.coordinateBits) + ", " + text(c.heightBits) + ", "
            + text(c.edgeCountBits) + " exceed 32 bits");
    c.samplesX = m_stream.read(c.coordinateBits);
    c.samplesY = m_stream.read(c.coordinateBits);
    const bool negative = m_stream.read(1) != 0;
    const std::int64_t magnitude = m_stream.read(31);
    c.heightOffset = negative ? -magnitude : magnitude;
    c.e1 = m_stream.read(6);
    c.e2 = m_stream.read(6);
    c.e3 = m_stream.read(6);
    c.triangleCount = m_stream.read(32);
    for (int j = 3; j >= 0; --j)
        c.edgeVertices[j] = m_stream.read(c.edgeCountBits);
    if (m_stream.overrun())
        return fail("header longer than the cell (" + text(m_stream.bitLength()) + " bits)");
    const std::uint64_t headerEnd = m_stream.position();
    // The skirt height below divides by samplesX - 1, so a single column must not get past this
    // point.
    if (c.samplesX < 2 || c.samplesY < 2)
        return fail("patch of " + text(c.samplesX) + " x " + text(c.samplesY) + " samples spans no area");

    // With W1 = 8, q is 128, and a patch of 129 samples has size 128 / 128 = 1.
    c.q = std::ldexp(1.0f, int(c.coordinateBits) - 1);
    c.sizeX = float(c.samplesX - 1u) / c.q;
    c.sizeY = float(c.samplesY - 1u) / c.q;
    // A negative exponent divides by the power of two, which is infinite in
    // floats beyond 2^127: such scales are 0.
    const int exponent = int(c.e2) - int(c.e3) - int(c.e1) - int(c.coordinateBits) + 1;
    c.heightScale = exponent >= 0 ? std::ldexp(1.0f, exponent) : 1.0f / std::ldexp(1.0f, -exponent);
    // One height for the whole skirt: 128 height steps below code 0, and 1 / (A - 1) lower still.
    // H0 = 0, h = 1/128 and A = 129 give -1 - 1/128.
    c.skirtHeight = float(c.heightOffset - 128) * c.heightScale - 1.0f / float(c.samplesX - 1u);
    c.boundaryCount = std::uint64_t(c.edgeVertices[0]) + c.edgeVertices[1] + c.edgeVertices[2] + c.edgeVertices[3] + 4;
    // Closing a polygon of NB vertices around NI interior ones takes T = NB - 2 + 2 NI triangles,
    // solved here for NB + NI. NB = 4 and T = 4 give 5 vertices, one of them interior. An odd T +
    // NB is rounded down; no mesh can match it, so the count check in decode refuses it.
    c.surfaceCount = (std::uint64_t(c.triangleCount) + c.boundaryCount + 2) / 2;
    c.interiorCount = c.surfaceCount >= c.boundaryCount ? c.surfaceCount - c.boundaryCount : 0;
    m_dataPosition = c.dataOffset;

    if (c.dataOffset < headerEnd || c.dataOffset > m_stream.bitLength())
        return fail("data offset " + text(c.dataOffset) + " outside the cell's data (bits " + text(headerEnd)
            + " to " + text(m_stream.bitLength()) + ")");
    if (c.surfaceCount < c.boundaryCount)
        return fail(text(c.triangleCount) + " triangles cannot cover a boundary of " + text(c.boundaryCount)
            + " vertices");
    // The skirt repeats the boundary, so it counts towards the limit. Passing this also keeps the
    // products below and the 32-bit counts in decode from overflowing.
    if (c.surfaceCount + c.boundaryCount > maxVertexCount)
        return fail(text(c.surfaceCount + c.boundaryCount) + " vertices exceed 16-bit indices");
    // The vertex data and at least one bit per triangle must fit in the cell.
    const std::uint64_t vertexBits = c.boundaryCount * c.heightBits + (c.boundaryCount - 4) * c.coordinateBits
        + c.interiorCount * (2 * std::uint64_t(c.coordinateBits) + c.heightBits);
    const std::uint64_t dataBits = m_stream.bitLength() - c.dataOffset;
    // Corners store no coordinate, which is why four of them are left out of the coordinate bits.
    // The shortest step code is one bit, so T bits are the least the mesh can take.
    if (vertexBits + c.triangleCount > dataBits)
        return fail(text(c.boundaryCount + c.interiorCount) + " vertices and " + text(c.triangleCount)
            + " triangles need more than the " + text(dataBits) + " bits of data");
    m_headerDecoded = true;
    return true;
}

// Writes NS surface vertices followed by NB skirt vertices, so positions must have room for both.
// Skirt vertex NS + k lies under boundary vertex k. The boundary runs through the corners (0, 0),
// (sx, 0), (sx, -sy), (0, -sy), each followed by the inner vertices of its edge.
bool PatchDecode::readVertices(float* positions)
{
    const PatchCodec& c = m_codec;
    const std::uint32_t nb = std::uint32_t(c.boundaryCount);
    const std::uint32_t ns = std::uint32_t(c.surfaceCount);
    const float q = c.q;
    const float h = c.heightScale;
    const std::int64_t h0 = c.heightOffset;
    const unsigned w1 = c.coordinateBits;
    const unsigned w2 = c.heightBits;
    const float cornerX[4] = { 0.0f, c.sizeX, c.sizeX, 0.0f };
    const float cornerY[4] = { 0.0f, 0.0f, -c.sizeY, -c.sizeY };
    float* skirt = positions + std::size_t(ns) * 3;
    // Unchecked reads: decodeHeader made sure that the vertex data fits.
    BitStream::Cursor in = m_stream.cursor();
    std::uint32_t k = 0;
    auto boundaryVertex = [&](float x, float y, std::uint32_t w) {
        float* p = positions + std::size_t(k) * 3;
        float* s = skirt + std::size_t(k) * 3;
        p[0] = s[0] = x;
        p[1] = s[1] = y;
        // Added in 64 bits, since the offset may be negative and the code may use all 32 bits.
        p[2] = float(std::int64_t(w) + h0) * h;
        s[2] = c.skirtHeight;
        ++k;
    };
    for (int j = 0; j < 4; ++j) {
        boundaryVertex(cornerX[j], cornerY[j], in.fetch(w2));
        const bool alongX = (j & 1) == 0;
        for (std::uint32_t i = 0; i < c.edgeVertices[j]; ++i) {
            const float t = float(in.fetch(w1)) / q;
            const std::uint32_t w = in.fetch(w2);
            // Edges 0 and 2 keep their corner's y, edges 1 and 3 its x. Along y the code is
            // shifted down by one unit: code 32 with q = 128 gives 0.25 - 1 = -0.75.
            if (alongX)
                boundaryVertex(t, cornerY[j], w);
            else
                boundaryVertex(cornerX[j], t - 1.0f, w);
        }
    }
    for (std::uint32_t v = nb; v < ns; ++v) {
        const std::uint32_t cx = in.fetch(w1);
        const std::uint32_t cy = in.fetch(w1);
        const std::uint32_t w = in.fetch(w2);
        float* p = positions + std::size_t(v) * 3;
        p[0] = (float(cx) + 0.25f) / q;
        p[1] = (float(cy) + 0.25f) / q - 1.0f;
        p[2] = float(std::int64_t(w) + h0) * h;
    }
    // decodeHeader made sure that the vertex data fits in the cell.
    if (in.position > in.length)
        return fail("vertex data longer than the cell");
    // Hands the position back, since peel goes on reading where the vertices end.
    m_stream.restore(in);
    return true;
}

// Triangulates the polygon of boundary-list entries a..b-1 by peeling
// triangles off the edge from its last entry to its first. A split finishes
// the sub-polygon s..b-1 before the rest a..s of its parent; the rest waits
// on m_pending, whose depth stays below the list's length (every waiting
// polygon starts at least two entries before the next one).
bool PatchDecode::peel(std::uint32_t a, std::uint32_t b, unsigned short* indices)
{
    // The steps: 0 advance, 10 new vertex, 110 retreat, 111 split.
    enum Step : std::uint8_t { Advance, NewVertex, Retreat, Split };

    const std::uint32_t capacity = std::uint32_t(m_boundary.size());
    const std::uint32_t surfaceCount = std::uint32_t(m_codec.surfaceCount);
    // Triangle slots 0 to 2 NB - 1 are left for the skirt, two to each boundary vertex, so the
    // surface ends at slot 2 NB + T.
    const std::uint32_t triangleEnd = std::uint32_t(2 * m_codec.boundaryCount + m_codec.triangleCount);
    std::uint32_t* list = m_boundary.data();
    // Read state and counters stay in locals for the loop and are handed
    // back before every return.
    struct State {
        PatchDecode& decode;
        BitStream::Cursor in;
        std::uint32_t nextVertex, nextTriangle;
        ~State()
        {
            decode.m_stream.restore(in);
            decode.m_nextVertex = nextVertex;
            decode.m_nextTriangle = nextTriangle;
        }
    } state { *this, m_stream.cursor(), m_nextVertex, m_nextTriangle };
    BitStream::Cursor& in = state.in;
    std::uint32_t& nextVertex = state.nextVertex;
    std::uint32_t& nextTriangle = state.nextTriangle;
    for (;;) {
        while (b - a > 2) {
            // Keeps the writes inside the index array and bounds the loop as well, since new
            // vertices make the polygon grow.
            if (nextTriangle == triangleEnd)
                return fail("the mesh has more than the header's " + text(m_codec.triangleCount) + " triangles");
            const std::uint32_t first = list[b - 1];
            const std::uint32_t second = list[a];
            std::uint32_t third;
            const Step step = !in.readBit() ? Advance
                : !in.readBit()             ? NewVertex
                : !in.readBit()             ? Retreat
                                            : Split;
            if (in.overrun)
                return fail("mesh data longer than the cell");
            // Each step picks the third corner for the edge from the last entry to the first.
            // Advance then drops the first entry, retreat drops the last, and a new vertex becomes
            // the last.
            switch (step) {
            case Advance:
                third = list[a + 1];
                ++a;
                break;
            case NewVertex:
                if (nextVertex == surfaceCount || b == capacity)
                    return fail(
                        "the mesh has more than the header's " + text(m_codec.interiorCount) + " interior vertices");
                third = nextVertex++;
                list[b++] = third;
                break;
            case Retreat:
                third = list[b - 2];
                --b;
                break;
            default: { // split
                const std::uint32_t n = b - a;
                if (n < 4)
                    return fail("split of a three-vertex polygon");
                // For n = 4 the offset takes no bits, and n - 5 would wrap around. For n = 8 it
                // takes 2 bits, as 3 is the largest offset they need to hold.
                const std::uint32_t k = in.read(n == 4 ? 0 : significantBits(n - 5));
                if (in.overrun)
                    return fail("mesh data longer than the cell");
                if (k > n - 4)
                    return fail("split offset " + text(k) + " past a polygon of " + text(n) + " vertices");
                // With a = 0, b = 8 and k = 1, s is 3: the triangle joins entries 7, 0 and 3 and
                // leaves 3..7 and 0..3, which need 3 and 2 more triangles without new vertices.
                const std::uint32_t s = a + 2 + k;
                third = list[s];
                // The part above s has to go first: its new vertices are written from b upwards
                // and leave entries a..s intact, whereas new vertices of the lower part would
                // overwrite the upper one. The end is pushed last because it is popped first.
                m_pending.push_back(a);
                m_pending.push_back(s + 1);
                a = s;
                break;
            }
            }
            unsigned short* t = indices + std::size_t(nextTriangle) * 3;
            t[0] = static_cast<unsigned short>(first);
            t[1] = static_cast<unsigned short>(second);
            t[2] = static_cast<unsigned short>(third);
            ++nextTriangle;
        }
        if (m_pending.empty())
            return true;
        b = m_pending.back();
        m_pending.pop_back();
        a = m_pending.back();
        m_pending.pop_back();
    }
}

std::unique_ptr<TerrainPatch> PatchDecode::decode()
{
    if (!decodeHeader())
        return nullptr;
    const PatchCodec& c = m_codec;
    const std::uint32_t nb = std::uint32_t(c.boundaryCount);
    const std::uint32_t ns = std::uint32_t(c.surfaceCount);
    // Checked in decodeHeader: ns + nb < 65536, and T < 2 ns.
    const std::uint32_t indexCount = 6 * nb + 3 * c.triangleCount;

    auto mesh = std::make_unique<TerrainPatch::Mesh>();
    if (!mesh->setIndexCount(indexCount) || !mesh->allocateVertices(ns + nb)) {
        fail("no memory for " + text(ns + nb) + " vertices and " + text(indexCount) + " indices");
        return nullptr;
    }
    m_stream.seek(m_dataPosition);
    if (!readVertices(mesh->positions()))
        return nullptr;

    // Room for every surface vertex, as new ones are appended to the list; at the start it holds
    // just the boundary, in order.
    m_boundary.resize(ns);
    for (std::uint32_t i = 0; i < nb; ++i)
        m_boundary[i] = i;
    m_nextVertex = nb;
    m_nextTriangle = 2 * nb;
    unsigned short* indices = mesh->indices();
    if (!peel(0, nb, indices))
        return nullptr;
    // peel only reports that the polygons closed. Fewer triangles than announced would leave index
    // slots unwritten, and fewer vertices would leave positions that no triangle uses.
    if (m_nextTriangle != 2 * nb + c.triangleCount || m_nextVertex != ns) {
        fail("the mesh closes after " + text(m_nextTriangle - 2 * nb) + " of " + text(c.triangleCount)
            + " triangles and " + text(m_nextVertex - nb) + " of " + text(c.interiorCount) + " interior vertices");
        return nullptr;
    }

    for (std::uint32_t j = 0; j < nb; ++j) {
        const std::uint32_t next = j + 1 == nb ? 0 : j + 1;
        // Two triangles join boundary edge j to its skirt copy. With NB = 4 and NS = 5, j = 3
        // gives (3, 8, 5) and (0, 3, 5). They run along the edge from next to j, the surface from
        // j to next, so both wind the same way.
        unsigned short* t = indices + std::size_t(j) * 6;
        t[0] = static_cast<unsigned short>(j);
        t[1] = static_cast<unsigned short>(ns + j);
        t[2] = static_cast<unsigned short>(ns + next);
        t[3] = static_cast<unsigned short>(next);
        t[4] = static_cast<unsigned short>(j);
        t[5] = static_cast<unsigned short>(ns + next);
    }
    return std::make_unique<TerrainPatch>(std::move(mesh), 6 * nb);
}

// The decoder lives for this call only, so the reason is copied out; *error stays untouched on
// success.
std::unique_ptr<TerrainPatch> decodeTerrainPatch(const std::uint8_t* bytes, std::size_t size, std::string* error)
{
    PatchDecode decoder(bytes, size);
    std::unique_ptr<TerrainPatch> patch = decoder.decode();
    if (!patch && error)
        *error = decoder.error();
    return patch;
}
