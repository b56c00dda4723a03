/*
 * Turns a triangle network over a grid of height samples into the bit stream of one patch cell. A
 * height grid first becomes such a network, either at a regular stride or simplified within an
 * error bound, and encodeTin then quantizes the heights, sorts the boundary clockwise and peels
 * the triangles off from the boundary inwards. The result is a PatchCell, whose counts are filled
 * in before writePatchCell packs it bit by bit. The peeling also fixes the vertex numbering, so
 * the order of vertices, steps and fields must stay exactly as a reader replays it. Failures come
 * back as false with an optional message.
 */
#include "tools/patchwriter/PatchWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <cstdint>
#include <vector>
#include <utility>

namespace patchwriter {

namespace {

// Width of the shortest binary form: 0 gives 0, 5 (101) gives 3. A field whose largest value is 0
// therefore takes no bits at all.
unsigned significantBits(std::uint64_t v)
{
    unsigned n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// The test for 64 comes first because shifting a 64-bit value by 64 is undefined. With bits 0 only
// the value 0 fits.
bool fits(std::uint64_t value, unsigned bits)
{
    return bits >= 64 || value < (std::uint64_t(1) << bits);
}

// Directed edge (two 16-bit vertex indices) to the third vertex of its
// triangle: open addressing, linear probing, tombstones for erased entries.
// Encoding a grid cell inserts and erases some 100000 edges; a node-based
// map spends most of the encoding in the allocator.
class EdgeMap {
public:
    // Both indices must be below 65536, or u and w run into each other. The key is directed: (u,
    // w) and (w, u) are different entries, one for the triangle on either side.
    static std::uint32_t key(std::uint32_t u, std::uint32_t w) { return u << 16 | w; }

    // The capacity is a power of two so that m_mask can wrap the probing. At least a quarter of
    // the slots stays empty as long as no more than the given number of entries is inserted, and
    // that ends every probe loop. 300 entries need 512 slots, since 256 * 3 is less than 300 * 4.
    // The table never grows.
    explicit EdgeMap(std::size_t entries)
    {
        std::size_t capacity = 16;
        while (capacity * 3 < entries * 4) // load at most 3/4
            capacity *= 2;
        m_keys.assign(capacity, kEmpty);
        m_values.resize(capacity);
        m_mask = capacity - 1;
    }
    // False when the key is present already.
    bool insert(std::uint32_t key, std::uint32_t value)
    {
        // The first erased slot on the way is remembered but not taken at once: the same key may
        // still sit further along, and only an empty slot proves that it does not.
        std::size_t i = slot(key), free = SIZE_MAX;
        for (; m_keys[i] != kEmpty; i = (i + 1) & m_mask) {
            if (m_keys[i] == key)
                return false;
            if (m_keys[i] == kErased && free == SIZE_MAX)
                free = i;
        }
        if (free == SIZE_MAX)
            free = i;
        m_keys[free] = key;
        m_values[free] = value;
        return true;
    }
    // The pointer leads into m_values and holds until that slot is written again. Null means the
    // key is absent.
    const std::uint32_t* find(std::uint32_t key) const
    {
        for (std::size_t i = slot(key); m_keys[i] != kEmpty; i = (i + 1) & m_mask)
            if (m_keys[i] == key)
                return &m_values[i];
        return nullptr;
    }
    // Does nothing for an absent key. The slot becomes kErased and not kEmpty, because an empty
    // slot would cut off keys that were placed beyond it while it was taken.
    void erase(std::uint32_t key)
    {
        for (std::size_t i = slot(key); m_keys[i] != kEmpty; i = (i + 1) & m_mask)
            if (m_keys[i] == key) {
                m_keys[i] = kErased;
                return;
            }
    }

private:
    // Vertex indices stay below 65535, so no edge has either key.
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    static constexpr std::uint32_t kErased = 0xFFFFFFFEu;
    std::size_t slot(std::uint32_t key) const { return std::size_t((key * 0x9E3779B1u) >> 8) & m_mask; }
    std::vector<std::uint32_t> m_keys;
    std::vector<std::uint32_t> m_values;
    std::size_t m_mask = 0;
};

// Returns false so that callers can report and leave in one statement. A null error drops the
// message.
bool failWith(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

std::string text(std::uint64_t v)
{
    return std::to_string(v);
}

} // namespace

// Appends the low bits of value, highest first, filling each 32-bit word from its top bit down.
// Writing 2 in 2 bits to an empty writer gives the word 0x80000000. The count may be 0, which
// writes nothing, but must not exceed 32, where the shift would be undefined.
void BitWriter::write(std::uint32_t value, unsigned bits)
{
    for (unsigned i = bits; i-- > 0;) {
        if (m_bits % 32 == 0)
            m_words.push_back(0);
        if ((value >> i) & 1u)
            m_words.back() |= 1u << (31 - m_bits % 32);
        ++m_bits;
    }
}

// Each word goes out with its lowest byte first, so the first bit written ends up as the top bit
// of the fourth byte: 0x80000000 becomes 00 00 00 80. The length is a multiple of 4, with zero
// bits filling the last word.
std::vector<std::uint8_t> BitWriter::bytes() const
{
    std::vector<std::uint8_t> out;
    out.reserve(m_words.size() * 4);
    for (std::uint32_t word : m_words)
        for (int b = 0; b < 4; ++b)
            out.push_back(std::uint8_t(word >> (8 * b)));
    return out;
}

// Width of a split offset for a polygon of n vertices. A split vertex lies at least two entries
// after the first and two before the last, so offsets run from 0 to n - 5: n = 8 allows 0 to 3 and
// takes 2 bits, while n = 5 allows only 0 and takes none.
unsigned splitOffsetBits(std::uint32_t n)
{
    return n <= 5 ? 0 : significantBits(n - 5);
}

// Must run after the edges and the mesh are complete and before writePatchCell, which writes these
// counts as it finds them. All four edge counts share the width of the largest one; with no
// vertices between the corners that width is 0.
void fillCounts(PatchCell& cell)
{
    std::uint32_t widest = 0;
    for (int j = 0; j < 4; ++j) {
        cell.edgeCounts[j] = std::uint32_t(cell.edges[j].size());
        widest = std::max(widest, cell.edgeCounts[j]);
    }
    cell.edgeCountBits = significantBits(widest);
    cell.triangleCount = std::uint32_t(cell.mesh.size());
}

// Writes the header, its padding, the four edges, the interior vertices and the peeling steps
// without any alignment in between. On failure bytes keeps its former content, since it is
// assigned only after every field has been checked.
bool writePatchCell(const PatchCell& cell, std::vector<std::uint8_t>& bytes, std::string* error)
{
    std::string bad;
    BitWriter out;
    // A value that does not fit is replaced by 0 and writing goes on. Only the first such message
    // is kept, and it is reported once at the end. Widths above 32 count as misfits too, because
    // BitWriter cannot take them.
    auto field = [&](std::uint64_t value, unsigned bits, const char* name) {
        if (bits > 32 || !fits(value, bits)) {
            if (bad.empty())
                bad = std::string(name) + " " + text(value) + " does not fit in " + text(bits) + " bits";
            value = 0;
            bits = std::min(bits, 32u);
        }
        out.write(std::uint32_t(value), bits);
    };
    const unsigned w1 = cell.coordinateBits, w2 = cell.heightBits, w3 = cell.edgeCountBits;
    // The terms follow the order of the fields below: data offset, three widths, A and B, signed
    // height offset, three exponents, T, four edge counts. With W1 = 8 and W3 = 3 that makes 16 +
    // 18 + 16 + 32 + 18 + 32 + 12 = 144 bits. A field added below must be added here as well.
    const std::uint64_t headerBits = 16 + 18 + 2 * std::uint64_t(w1) + 32 + 18 + 32 + 4 * std::uint64_t(w3);
    const std::uint64_t dataStart = headerBits + cell.headerPadding;
    // A negative dataOffset asks for the computed position. Any other value goes into the header
    // as given, without moving the data, which still follow the padding directly.
    const std::uint64_t dataOffset = cell.dataOffset < 0 ? dataStart : std::uint64_t(cell.dataOffset);
    field(dataOffset, 16, "data offset");
    field(w1, 6, "W1");
    field(w2, 6, "W2");
    field(w3, 6, "W3");
    field(cell.samplesX, w1, "A");
    field(cell.samplesY, w1, "B");
    // The height offset is stored as a sign bit and a 31-bit magnitude, not in two's complement.
    const std::uint64_t magnitude = std::uint64_t(cell.heightOffset < 0 ? -cell.heightOffset : cell.heightOffset);
    field(cell.heightOffset < 0 ? 1 : 0, 1, "height offset sign");
    field(magnitude, 31, "height offset");
    field(cell.e1, 6, "e1");
    field(cell.e2, 6, "e2");
    field(cell.e3, 6, "e3");
    field(cell.triangleCount, 32, "T");
    // The counts go out from edge 3 down to edge 0, while the edge data below run from 0 to 3.
    for (int j = 3; j >= 0; --j)
        field(cell.edgeCounts[j], w3, "edge vertex count");
    for (std::uint32_t i = 0; i < cell.headerPadding; ++i)
        out.write(0, 1);
    for (int j = 0; j < 4; ++j) {
        field(cell.cornerHeights[j], w2, "height code");
        for (const EdgeVertex& v : cell.edges[j]) {
            field(v.coordinate, w1, "edge coordinate");
            field(v.height, w2, "height code");
        }
    }
    // No count of interior vertices is written. For a disk T = 2 * interior + boundary - 2 ties it
    // to the header's counts: a full 3 x 3 grid has 8 triangles, 8 boundary vertices and 1
    // interior vertex.
    for (const InteriorVertex& v : cell.interior) {
        field(v.x, w1, "interior x");
        field(v.y, w1, "interior y");
        field(v.height, w2, "height code");
    }
    // The steps use the prefix code 0, 10, 110 and 111, in which no code begins another, so they
    // need no separators. Only a split carries further bits.
    for (const PeelOp& op : cell.mesh) {
        switch (op.step) {
        case PeelStep::Advance:
            out.write(0, 1);
            break;
        case PeelStep::NewVertex:
            out.write(2, 2);
            break;
        case PeelStep::Retreat:
            out.write(6, 3);
            break;
        case PeelStep::Split:
            out.write(7, 3);
            field(op.splitOffset, op.splitBits, "split offset");
            break;
        }
    }
    if (!bad.empty())
        return failWith(error, bad);
    bytes = out.bytes();
    if (bytes.empty())
        bytes.assign(4, 0);
    return true;
}

namespace {

// A polygon still to be peeled: the entries from a up to, but not including, b of the vertex list
// in encodeTin.
struct PeelState {
    std::uint32_t a, b;
};

// Height codes for the heights in steps of 2^exponent.
bool codeHeights(const std::vector<TinVertex>& vertices, int exponent, std::uint32_t coordinateBits, PatchCell& cell,
    std::vector<std::uint32_t>& codes, std::string* error)
{
    const double step = std::ldexp(1.0, exponent);
    double lowest = std::numeric_limits<double>::infinity();
    for (const TinVertex& v : vertices)
        lowest = std::min(lowest, v.height);
    // The lowest height becomes code 0 and the others count steps above it. With heights 10.2 and
    // 11.0 and exponent -1 the base is round(20.4) = 20 and the codes are 0 and 2, which take 2
    // bits.
    const double base = std::round(lowest / step);
    const double limit = 2147483647.0;
    // The limit is the largest 31-bit magnitude the header can hold. The negated comparison also
    // refuses a base that is not a number.
    if (!(std::fabs(base) <= limit))
        return failWith(error, "the lowest height is out of reach of the height offset at this step");
    cell.heightOffset = std::int64_t(base);
    std::uint64_t highest = 0;
    codes.resize(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const double w = std::round(vertices[i].height / step) - base;
        // A NaN height slips through the search for the minimum, but it fails this negated
        // comparison.
        if (!(w >= 0 && w <= 4294967295.0))
            return failWith(error, "height range too large for 32-bit codes at this step");
        codes[i] = std::uint32_t(w);
        highest = std::max<std::uint64_t>(highest, codes[i]);
    }
    cell.heightBits = significantBits(highest);
    // h = 2^(e2 - e3 - e1 - W1 + 1) = 2^exponent
    const int d = exponent + int(coordinateBits) - 1;
    // d must equal e2 - e3 - e1, with each of them at most 63 to fit 6 bits. With W1 = 9, exponent
    // -1 gives d = 7 and e2 = 7; exponent -80 gives d = -72, split into e3 = 63 and e1 = 9.
    if (d >= 0) {
        if (d > 63)
            return failWith(error, "height step too coarse");
        cell.e2 = std::uint32_t(d);
        cell.e1 = cell.e3 = 0;
    } else {
        if (-d > 126)
            return failWith(error, "height step too fine");
        cell.e2 = 0;
        cell.e3 = std::uint32_t(std::min(-d, 63));
        cell.e1 = std::uint32_t(-d) - cell.e3;
    }
    return true;
}

} // namespace

// Checks the network while encoding it: it must be a disk that covers the patch, with a vertex at
// each corner and no vertex left unused. Triangles may come in either orientation. On failure
// out.bytes and out.cell stay as they were, but out.vertexOrder may already be overwritten.
bool encodeTin(const Tin& tin, int heightStepExponent, EncodedPatch& out, std::string* error)
{
    const std::uint32_t a = tin.samplesX, bRows = tin.samplesY, w1 = tin.coordinateBits;
    if (w1 < 1 || w1 > 32)
        return failWith(error, "coordinate width must be 1 to 32 bits");
    if (a < 2 || bRows < 2)
        return failWith(error, "a patch needs at least 2 x 2 samples");
    // Rows count from the north while stored y coordinates count from the south, as q - row. Hence
    // the last row may be at most q: with W1 = 9, q is 256, row 0 is stored as 256 and row 256 as
    // 0.
    const std::uint64_t q = std::uint64_t(1) << (w1 - 1);
    if (!fits(a, w1) || !fits(bRows, w1) || bRows - 1 > q)
        return failWith(error, "the samples do not fit the coordinate width");
    const std::size_t count = tin.vertices.size();
    if (count < 4)
        return failWith(error, "fewer than four vertices");

    // Boundary in clockwise order from the north-west corner.
    PatchCell cell;
    cell.coordinateBits = w1;
    cell.samplesX = a;
    cell.samplesY = bRows;
    std::vector<std::uint32_t> heightCodes;
    if (!codeHeights(tin.vertices, heightStepExponent, w1, cell, heightCodes, error))
        return false;
    // Vertex at each lattice point: a dense table for patches of up to 2^24
    // samples, a map beyond.
    const bool dense = std::uint64_t(a) * bRows <= (std::uint64_t(1) << 24);
    std::vector<std::uint32_t> atGrid(dense ? std::size_t(a) * bRows : 0, UINT32_MAX);
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> atMap;
    auto vertexAt = [&](std::uint32_t column, std::uint32_t row) -> std::uint32_t {
        if (dense)
            return atGrid[std::size_t(row) * a + column];
        const auto found = atMap.find({ column, row });
        return found == atMap.end() ? UINT32_MAX : found->second;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        const TinVertex& v = tin.vertices[i];
        if (v.column >= a || v.row >= bRows)
            return failWith(error, "vertex " + text(i) + " lies outside the patch");
        const std::uint32_t other = vertexAt(v.column, v.row);
        if (other != UINT32_MAX)
            return failWith(error, "vertices " + text(other) + " and " + text(i) + " coincide");
        if (dense)
            atGrid[std::size_t(v.row) * a + v.column] = i;
        else
            atMap.emplace(std::make_pair(v.column, v.row), i);
    }
    const std::uint32_t lastX = a - 1, lastY = bRows - 1;
    auto onBoundary = [&](const TinVertex& v) { return v.column == 0 || v.column == lastX || v.row == 0 || v.row == lastY; };
    // (edge, position along the edge in boundary order) of a boundary vertex.
    auto edgeKey = [&](const TinVertex& v) -> std::pair<int, std::uint32_t> {
        // Each corner belongs to the edge that starts at it, at position 0, which is why every
        // test leaves out the edge's far end. The south-west corner falls through to edge 3. The
        // function is meant for boundary vertices only; an interior one would land on edge 3 too.
        if (v.row == 0 && v.column < lastX)
            return { 0, v.column };
        if (v.column == lastX && v.row < lastY)
            return { 1, v.row };
        if (v.row == lastY && v.column > 0)
            return { 2, lastX - v.column };
        return { 3, lastY - v.row };
    };
    std::vector<std::pair<std::pair<int, std::uint32_t>, std::uint32_t>> boundary;
    for (std::uint32_t i = 0; i < count; ++i)
        if (onBoundary(tin.vertices[i]))
            boundary.push_back({ edgeKey(tin.vertices[i]), i });
    // Sorting by edge, then by position, gives the clockwise order. Positions are unique because
    // coinciding vertices were refused above.
    std::sort(boundary.begin(), boundary.end());
    for (int j = 0; j < 4; ++j) {
        const std::pair<std::uint32_t, std::uint32_t> corner[4] = { { 0, 0 }, { lastX, 0 }, { lastX, lastY }, { 0, lastY } };
        if (vertexAt(corner[j].first, corner[j].second) == UINT32_MAX)
            return failWith(error, "corner " + text(j) + " has no vertex");
    }
    const std::uint32_t nb = std::uint32_t(boundary.size());
    const std::uint32_t total = std::uint32_t(count);
    // Boundary vertices count twice, once for the skirt. The limit also keeps vertex indices small
    // enough for the 16-bit halves of EdgeMap's keys and clear of its two reserved keys.
    if (std::uint64_t(total) + nb > 65535)
        return failWith(error, text(total + std::uint64_t(nb)) + " vertices with skirt exceed 16-bit indices");

    std::vector<std::int64_t> number(count, -1); // decoded vertex number
    out.vertexOrder.assign(total, 0);
    for (std::uint32_t k = 0; k < nb; ++k) {
        const std::uint32_t i = boundary[k].second;
        const TinVertex& v = tin.vertices[i];
        number[i] = k;
        out.vertexOrder[k] = i;
        const int edge = boundary[k].first.first;
        const bool corner = boundary[k].first.second == 0;
        if (corner) {
            cell.cornerHeights[edge] = heightCodes[i];
        } else {
            EdgeVertex e;
            // Only the coordinate that varies is stored: the column on the north and south edges
            // (0 and 2), q - row on the east and west ones.
            e.coordinate = (edge & 1) == 0 ? v.column : std::uint32_t(q - v.row);
            e.height = heightCodes[i];
            cell.edges[edge].push_back(e);
        }
    }

    // Directed edges of the clockwise triangles (x east, y north) to their
    // third vertex.
    EdgeMap third(tin.triangles.size() * 3);
    auto key = EdgeMap::key; // vertex indices are below 65535 (checked above)
    for (std::size_t t = 0; t < tin.triangles.size(); ++t) {
        std::array<std::uint32_t, 3> tri = tin.triangles[t];
        for (std::uint32_t i : tri)
            if (i >= count)
                return failWith(error, "triangle " + text(t) + " names a missing vertex");
        auto x = [&](std::uint32_t i) { return std::int64_t(tin.vertices[i].column); };
        auto y = [&](std::uint32_t i) { return -std::int64_t(tin.vertices[i].row); };
        // Twice the signed area with y pointing north. The grid points (0,0), (1,0), (1,1), given
        // as column and row, yield -1, which is clockwise and kept; a positive value is turned
        // around by swapping two corners. 64-bit arithmetic is used because products of coordinate
        // differences can exceed 32 bits.
        const std::int64_t cross
            = (x(tri[1]) - x(tri[0])) * (y(tri[2]) - y(tri[0])) - (y(tri[1]) - y(tri[0])) * (x(tri[2]) - x(tri[0]));
        if (cross == 0)
            return failWith(error, "triangle " + text(t) + " is degenerate");
        if (cross > 0)
            std::swap(tri[1], tri[2]);
        // Clockwise neighbours run along their common edge in opposite directions. The same
        // directed edge twice therefore means two triangles on the same side of it.
        for (int e = 0; e < 3; ++e)
            if (!third.insert(key(tri[e], tri[(e + 1) % 3]), tri[(e + 2) % 3]))
                return failWith(error, "triangle " + text(t) + " overlaps another one");
    }

    // Boundary peeling, as the decoder will replay it.
    std::vector<std::uint32_t> list(total); // Tin vertex indices
    // Entries are not cleared when a vertex leaves the list, so a slot counts only if the list
    // still holds the vertex there; the split case below checks that.
    std::vector<std::uint32_t> slot(count, 0); // list entry of a vertex in the list
    for (std::uint32_t k = 0; k < nb; ++k) {
        list[k] = boundary[k].second;
        slot[list[k]] = k;
    }
    std::uint32_t next = nb;
    cell.mesh.reserve(tin.triangles.size());
    std::vector<PeelState> pending;
    std::uint32_t pa = 0, pb = nb;
    for (;;) {
        // The entries pa to pb - 1 are the clockwise outline of the part being peeled. Each round
        // removes the triangle inside the closing edge, from the last entry back to the first.
        // With two entries left no area remains.
        while (pb - pa > 2) {
            const std::uint32_t u = list[pb - 1], w = list[pa];
            const std::uint32_t* found = third.find(key(u, w));
            if (!found)
                return failWith(error, "the network is not a disk over the patch: no triangle inside the edge "
                        + text(u) + " -> " + text(w));
            const std::uint32_t t = *found;
            // Erasing all three edges keeps a triangle from being peeled twice and ties each step
            // to exactly one triangle.
            third.erase(key(u, w));
            third.erase(key(w, t));
            third.erase(key(t, u));
            PeelOp op;
            // The order of the tests matters: with three entries left the second one is also the
            // last but one, and Advance is chosen over Retreat. Advance drops the first vertex
            // from the outline, since the triangle cuts it off.
            if (t == list[pa + 1]) {
                op.step = PeelStep::Advance;
                ++pa;
            } else if (number[t] < 0) {
                if (pb == total)
                    return failWith(error, "the network is not a disk over the patch");
                op.step = PeelStep::NewVertex;
                // Vertices are numbered in the order they are first met, after the boundary.
                // NewVertex can thus do without an index: it means the next interior vertex in the
                // stream.
                number[t] = next;
                out.vertexOrder[next] = t;
                ++next;
                slot[t] = pb;
                list[pb++] = t;
            } else if (t == list[pb - 2]) {
                // The mirror image of Advance: the triangle cuts off the last vertex, and the
                // closing edge now starts at the one before it.
                op.step = PeelStep::Retreat;
                --pb;
            } else {
                const std::uint32_t s = slot[t];
                // The neighbours of the closing edge were handled above, so a valid t sits between
                // pa + 2 and pb - 3. A vertex that left the outline or belongs to a waiting part
                // fails one of these tests.
                if (s < pa + 2 || s + 3 > pb || list[s] != t)
                    return failWith(error, "the network is not a disk over the patch: vertex " + text(t)
                            + " is met off the polygon");
                op.step = PeelStep::Split;
                op.splitBits = splitOffsetBits(pb - pa);
                op.splitOffset = s - pa - 2;
                // The triangle splits the outline at t, which belongs to both parts. The part up
                // to t waits and peeling goes on with the part from t. With 8 entries from 0 and t
                // at 4 the offset is 2 in 2 bits, the range 0 to 4 waits and 4 to 7 goes on. New
                // vertices are appended behind the waiting entries and never overwrite them.
                pending.push_back({ pa, s + 1 });
                pa = s;
            }
            cell.mesh.push_back(op);
        }
        if (pending.empty())
            break;
        // The part put aside last is resumed first; a reader has to use the same order to follow
        // the steps.
        pa = pending.back().a;
        pb = pending.back().b;
        pending.pop_back();
    }
    // Triangles left over are not connected to the peeled region, and vertices left over belong to
    // no peeled triangle. Either would be lost from the stream, so both are refused.
    if (cell.mesh.size() != tin.triangles.size() || next != total)
        return failWith(error, "the network is not a disk over the patch: " + text(tin.triangles.size() - cell.mesh.size())
                + " triangles and " + text(total - next) + " vertices are not reached from the boundary");

    // Interior vertices go out in the order of their numbers, which is the order in which the
    // NewVertex steps ask for them.
    for (std::uint32_t k = nb; k < total; ++k) {
        const TinVertex& v = tin.vertices[out.vertexOrder[k]];
        InteriorVertex iv;
        iv.x = v.column;
        iv.y = std::uint32_t(q - v.row);
        iv.height = heightCodes[out.vertexOrder[k]];
        cell.interior.push_back(iv);
    }
    fillCounts(cell);
    if (!writePatchCell(cell, out.bytes, error))
        return false;
    out.cell = std::move(cell);
    return true;
}

// Takes every stride-th row and column and splits each cell along its diagonal from north-west to
// south-east. Samples missing from grid.heights become 0, so a caller that wants an error instead
// must check the size first, as encodeGrid does.
Tin gridTin(const HeightGrid& grid, std::uint32_t coordinateBits, std::uint32_t stride)
{
    Tin tin;
    tin.samplesX = grid.columns;
    tin.samplesY = grid.rows;
    tin.coordinateBits = coordinateBits;
    // A stride of 0 would never advance the loop below.
    if (stride == 0)
        stride = 1;
    auto picks = [stride](std::uint32_t n) {
        std::vector<std::uint32_t> at;
        // The last sample is added separately so that the patch keeps its far edges whatever the
        // stride, and it is never taken twice. With stride 4, 10 samples give 0, 4, 8, 9 and 9
        // samples give 0, 4, 8.
        for (std::uint32_t i = 0; i + 1 < n; i += stride)
            at.push_back(i);
        if (n > 0)
            at.push_back(n - 1);
        return at;
    };
    const std::vector<std::uint32_t> cols = picks(grid.columns), rows = picks(grid.rows);
    for (std::uint32_t r : rows)
        for (std::uint32_t c : cols) {
            const std::size_t i = std::size_t(r) * grid.columns + c;
            tin.vertices.push_back({ c, r, i < grid.heights.size() ? grid.heights[i] : 0.0 });
        }
    const std::uint32_t nc = std::uint32_t(cols.size());
    for (std::uint32_t r = 0; r + 1 < rows.size(); ++r)
        for (std::uint32_t c = 0; c + 1 < nc; ++c) {
            const std::uint32_t nw = r * nc + c, ne = nw + 1, sw = nw + nc, se = sw + 1;
            tin.triangles.push_back({ nw, ne, se });
            tin.triangles.push_back({ nw, se, sw });
        }
    return tin;
}

// Splits right triangles at the middle of their long sides wherever the samples lie farther than
// maxError off the plane. A negative maxError keeps every sample. A grid too small or with the
// wrong number of heights goes to gridTin at stride 1.
Tin simplifiedGridTin(const HeightGrid& grid, std::uint32_t coordinateBits, double maxError)
{
    Tin tin;
    tin.samplesX = grid.columns;
    tin.samplesY = grid.rows;
    tin.coordinateBits = coordinateBits;
    if (grid.columns < 2 || grid.rows < 2 || grid.heights.size() != std::size_t(grid.columns) * grid.rows)
        return gridTin(grid, coordinateBits, 1);
    const std::uint32_t lastX = grid.columns - 1, lastY = grid.rows - 1;
    // Halving down to single samples needs a power of two for the side. A grid of 11 x 8 samples
    // has lastX = 10 and lastY = 7 and gets a side of 16.
    std::uint32_t side = 2;
    while (side < std::max(lastX, lastY))
        side *= 2;
    const std::uint32_t size = side + 1;
    // The square's samples: the grid's, its last column and row repeated
    // beyond it (those parts are dropped, the repeats only keep them flat).
    std::vector<double> h(std::size_t(size) * size);
    for (std::uint32_t j = 0; j < size; ++j)
        for (std::uint32_t i = 0; i < size; ++i)
            h[std::size_t(j) * size + i] = grid.heights[std::size_t(std::min(j, lastY)) * grid.columns + std::min(i, lastX)];

    // Error of each triangle (the farthest its samples lie off its plane),
    // kept at its long side's middle, finest triangles first, each raised to
    // its children's, so that a split always brings the splits its
    // neighbours need along (no T-junctions inside the patch). Triangle ids
    // follow the hierarchy: 2 and 3 are the square's halves, id's children
    // are 2 id and 2 id + 1.
    std::vector<double> errors(std::size_t(size) * size, 0.0);
    const bool keepAll = maxError < 0;
    // Counts the triangles that can still be split; the unit ones below them have no sample at
    // their middle and no error. The first parents of them have children that are counted too. A
    // side of 4 gives 30 triangles, 14 of them parents.
    const std::uint64_t triangles = std::uint64_t(side) * side * 2 - 2;
    const std::uint64_t parents = triangles - std::uint64_t(side) * side;
    const double forced = std::numeric_limits<double>::infinity();
    // Counting down visits children before their parents, because a child's id has one more binary
    // digit and is larger.
    for (std::uint64_t n = triangles; n-- > 0;) {
        std::uint64_t id = n + 2;
        std::uint32_t ax = 0, ay = 0, bx = 0, by = 0, cx = 0, cy = 0;
        // a and b end the long side, c is the right angle. The lowest bit of id picks the half of
        // the square, and each further bit below the leading one picks one of the two children,
        // until only the leading one is left.
        if (id & 1) {
            bx = by = cx = side;
        } else {
            ax = ay = cy = side;
        }
        while ((id >>= 1) > 1) {
            const std::uint32_t mx = (ax + bx) >> 1, my = (ay + by) >> 1;
            if (id & 1) {
                bx = ax;
                by = ay;
                ax = cx;
                ay = cy;
            } else {
                ax = bx;
                ay = by;
                bx = cx;
                by = cy;
            }
            cx = mx;
            cy = my;
        }
        const std::uint32_t mx = (ax + bx) >> 1, my = (ay + by) >> 1;
        const std::size_t middle = std::size_t(my) * size + mx;
        const std::uint32_t x0 = std::min({ ax, bx, cx }), x1 = std::max({ ax, bx, cx });
        const std::uint32_t y0 = std::min({ ay, by, cy }), y1 = std::max({ ay, by, cy });
        double error = 0.0;
        // A triangle across the grid's last column or row is split whatever its heights. Those
        // that remain lie wholly inside or wholly outside, so the outside ones can be dropped
        // without leaving gaps.
        if (keepAll || (x0 < lastX && lastX < x1) || (y0 < lastY && lastY < y1)) {
            error = forced;
        } else if (x1 - x0 > 1 || y1 - y0 > 1) {
            // The farthest any sample of the triangle lies off its plane.
            const double ha = h[std::size_t(ay) * size + ax], hb = h[std::size_t(by) * size + bx];
            const double hc = h[std::size_t(cy) * size + cx];
            const double d = (double(by) - cy) * (double(ax) - cx) + (double(cx) - bx) * (double(ay) - cy);
            for (std::uint32_t y = y0; y <= y1; ++y)
                for (std::uint32_t x = x0; x <= x1; ++x) {
                    // u, v and 1 - u - v are the weights of a, b and c at the sample. The small
                    // tolerance keeps samples on the triangle's sides from being lost to rounding.
                    const double u = ((double(by) - cy) * (double(x) - cx) + (double(cx) - bx) * (double(y) - cy)) / d;
                    const double v = ((double(cy) - ay) * (double(x) - cx) + (double(ax) - cx) * (double(y) - cy)) / d;
                    if (u < -1e-9 || v < -1e-9 || u + v > 1 + 1e-9)
                        continue;
                    const double plane = u * ha + v * hb + (1 - u - v) * hc;
                    error = std::max(error, std::fabs(plane - h[std::size_t(y) * size + x]));
                }
        }
        if (n < parents) {
            // These are the middles of the two short sides, which are the long sides of the
            // children, where their errors are stored.
            const std::uint32_t lx = (ax + cx) >> 1, ly = (ay + cy) >> 1;
            const std::uint32_t rx = (bx + cx) >> 1, ry = (by + cy) >> 1;
            error = std::max({ error, errors[std::size_t(ly) * size + lx], errors[std::size_t(ry) * size + rx] });
        }
        // Two triangles can share a long side and so its middle. Keeping the larger error makes
        // both split or neither.
        errors[middle] = std::max(errors[middle], error);
    }

    std::vector<std::uint32_t> vertexAt(std::size_t(size) * size, UINT32_MAX);
    // Creates a vertex on first use and shares it afterwards. Only triangles that are kept ask for
    // vertices, so none is left without a triangle, which encodeTin would refuse.
    auto vertex = [&](std::uint32_t x, std::uint32_t y) {
        std::uint32_t& v = vertexAt[std::size_t(y) * size + x];
        if (v == UINT32_MAX) {
            v = std::uint32_t(tin.vertices.size());
            tin.vertices.push_back({ x, y, h[std::size_t(y) * size + x] });
        }
        return v;
    };
    struct Triangle {
        std::uint32_t ax, ay, bx, by, cx, cy;
    };
    // The same two halves as in the error pass, with the corners in the same roles; otherwise the
    // middles looked up here would not match the stored errors.
    std::vector<Triangle> stack { { 0, 0, side, side, side, 0 }, { side, side, 0, 0, 0, side } };
    while (!stack.empty()) {
        const Triangle t = stack.back();
        stack.pop_back();
        const std::uint32_t mx = (t.ax + t.bx) >> 1, my = (t.ay + t.by) >> 1;
        // A short side of length 1 means there is no sample left to split at.
        const bool finest = (t.ax > t.cx ? t.ax - t.cx : t.cx - t.ax) + (t.ay > t.cy ? t.ay - t.cy : t.cy - t.ay) <= 1;
        if (!finest && errors[std::size_t(my) * size + mx] > maxError) {
            // The children have the old short sides as their long sides and the middle as their
            // right angle, matching the walk in the error pass.
            stack.push_back({ t.cx, t.cy, t.ax, t.ay, mx, my });
            stack.push_back({ t.bx, t.by, t.cx, t.cy, mx, my });
            continue;
        }
        if (std::max({ t.ax, t.bx, t.cx }) > lastX || std::max({ t.ay, t.by, t.cy }) > lastY)
            continue;
        tin.triangles.push_back({ vertex(t.ax, t.ay), vertex(t.bx, t.by), vertex(t.cx, t.cy) });
    }
    return tin;
}

// The size is checked here because gridTin would quietly fill missing heights with 0.
bool encodeGrid(const HeightGrid& grid, std::uint32_t coordinateBits, std::uint32_t stride, int heightStepExponent,
    EncodedPatch& out, std::string* error)
{
    if (grid.heights.size() != std::size_t(grid.columns) * grid.rows)
        return failWith(error, "the grid's heights do not match its size");
    return encodeTin(gridTin(grid, coordinateBits, stride), heightStepExponent, out, error);
}

} // namespace patchwriter
