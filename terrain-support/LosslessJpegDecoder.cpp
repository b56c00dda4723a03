#include "terrain-support/LosslessJpegDecoder.h"

#include "foundation/Log.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__GNUC__)
#define LJPEG_HOT_INLINE inline __attribute__((always_inline))
#define LJPEG_COLD __attribute__((noinline, cold))
#else
#define LJPEG_HOT_INLINE inline
#define LJPEG_COLD
#endif

namespace {

// A fault in the stream. Thrown anywhere inside one decode and caught by
// decodeLosslessJpeg, which turns it into the error result.
struct DecodeFailure {
    std::string message;
};

[[noreturn]] void fail(std::string message)
{
    throw DecodeFailure { std::move(message) };
}

std::string format(const char* pattern, int value)
{
    char text[96];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

const char* const kPrematureEnd = "Premature end of JPEG file";

enum : int {
    kTEM = 0x01,
    kSOF0 = 0xC0,
    kSOF1 = 0xC1,
    kSOF3 = 0xC3,
    kDHT = 0xC4,
    kDAC = 0xCC,
    kRST0 = 0xD0,
    kRST7 = 0xD7,
    kSOI = 0xD8,
    kEOI = 0xD9,
    kSOS = 0xDA,
    kDQT = 0xDB,
    kDRI = 0xDD,
};

// SOF0-SOF15 and JPG (0xC8); DHT and DAC share the range but are tables.
bool isFrameMarker(int code)
{
    return code >= 0xC0 && code <= 0xCF && code != kDHT && code != kDAC;
}

// Bounded big-endian reads over header bytes.
struct ByteReader {
    const std::uint8_t* pos;
    const std::uint8_t* end;
    const char* overrun; // message when a read would pass `end`

    std::size_t left() const { return static_cast<std::size_t>(end - pos); }
    unsigned u8()
    {
        if (pos == end)
            fail(overrun);
        return *pos++;
    }
    unsigned u16()
    {
        if (left() < 2)
            fail(overrun);
        unsigned value = (unsigned(pos[0]) << 8) | pos[1];
        pos += 2;
        return value;
    }
};

// ---------------------------------------------------------------------------
// Huffman tables

// Bits looked at in one table access. Codes up to this length are found in a
// single step; when the difference's extra bits fit too, the entry holds the
// finished difference ("fused"). 2^10 entries of 4 bytes keep building a table
// cheap next to decoding even a small cell.
constexpr int kLookupBits = 10;
constexpr std::uint8_t kFused = 0xFF; // value holds the difference, length counts code and extra bits
constexpr std::uint8_t kBadCategory = 0xFE; // the code stands for no difference category (above 16)

struct LookupEntry {
    std::uint16_t value;
    std::uint8_t length; // 0: the code is longer than kLookupBits
    std::uint8_t category; // kFused, kBadCategory, or the category whose extra bits follow the code
};

struct HuffmanTable {
    bool defined = false;
    int valueCount = 0;
    std::array<std::int32_t, 17> maxCode {}; // by code length: the largest code, -1 when there is none
    std::array<std::int32_t, 17> valueOffset {}; // by code length: index of its first value minus its first code
    std::array<std::uint8_t, 256> values {};
    std::array<LookupEntry, 1u << kLookupBits> lookup {};
};

// The difference coded by `bits` extra bits of category `category` (1 ... 15),
// as a 16-bit pattern.
inline std::uint16_t extendDifference(unsigned bits, int category)
{
    int value = static_cast<int>(bits);
    if (value < (1 << (category - 1)))
        value += 1 - (1 << category);
    return static_cast<std::uint16_t>(value);
}

void fillLookup(HuffmanTable& table, unsigned code, int length, unsigned category)
{
    const int spare = kLookupBits - length;
    const unsigned first = code << spare;
    const unsigned count = 1u << spare;
    for (unsigned j = 0; j < count; ++j) {
        LookupEntry entry { 0, static_cast<std::uint8_t>(length), 0 };
        if (category == 0) {
            entry.category = kFused;
        } else if (category > 16) {
            entry.category = kBadCategory;
        } else if (length + static_cast<int>(category) <= kLookupBits) {
            const unsigned extra = j >> (spare - category);
            entry.value = extendDifference(extra, static_cast<int>(category));
            entry.length = static_cast<std::uint8_t>(length + category);
            entry.category = kFused;
        } else {
            entry.category = static_cast<std::uint8_t>(category);
        }
        table.lookup[first + j] = entry;
    }
}

// Builds the code table from the 16 code-length counts (counts[1 ... 16]) and
// the values, as T.81 Annex C assigns canonical codes.
void buildHuffmanTable(HuffmanTable& table, const unsigned* counts, const std::uint8_t* values, int valueCount)
{
    table.defined = false;
    table.valueCount = valueCount;
    std::copy(values, values + valueCount, table.values.begin());
    table.lookup.fill(LookupEntry { 0, 0, 0 });
    unsigned code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        const unsigned n = counts[length];
        table.maxCode[length] = -1;
        table.valueOffset[length] = k - static_cast<int>(code);
        for (unsigned i = 0; i < n; ++i, ++code, ++k) {
            // More codes than the length can hold: no prefix code.
            if (code >= (1u << length))
                fail("Bogus Huffman table");
            if (length <= kLookupBits)
                fillLookup(table, code, length, values[k]);
        }
        if (n)
            table.maxCode[length] = static_cast<std::int32_t>(code) - 1;
        code <<= 1;
    }
    table.defined = true;
}

// ---------------------------------------------------------------------------
// Entropy-coded data

// Reads the entropy-coded segment bit by bit, most significant bit first.
// 0xFF 0x00 is the data byte 0xFF; 0xFF followed by anything else is a marker,
// which is left unread. Past a marker or the end of the input the reader
// supplies zero bits and counts them, so that a row which used them is found.
struct BitReader {
    const std::uint8_t* pos = nullptr;
    const std::uint8_t* end = nullptr;
    std::uint64_t bits = 0; // the next `count` bits, left-aligned; the bits below them are 0
    int count = 0;
    int padding = 0; // zero bits supplied past the data, not all consumed yet
    bool stopped = false;

    // Bits of real data not consumed yet; negative once padding was consumed.
    int realBits() const { return count - padding; }

    void restart(const std::uint8_t* at)
    {
        pos = at;
        bits = 0;
        count = 0;
        padding = 0;
        stopped = false;
    }

    LJPEG_HOT_INLINE void skip(int n)
    {
        bits <<= n;
        count -= n;
    }

    // Tops the buffer up to at least 57 bits.
    LJPEG_HOT_INLINE void refill()
    {
        // Eight bytes without 0xFF: take as many whole bytes as fit at once.
        if (!stopped && end - pos >= 8) {
            std::uint64_t word;
            std::memcpy(&word, pos, 8);
            const std::uint64_t inverted = ~word;
            if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0) {
                const std::uint64_t ordered = toBigEndian(word);
                const int take = (64 - count) & ~7;
                std::uint64_t incoming = ordered >> count;
                if (count + take < 64)
                    incoming &= ~(~0ull >> (count + take));
                bits |= incoming;
                count += take;
                pos += take / 8;
                return;
            }
        }
        while (count <= 56) {
            if (stopped) {
                padding += 64 - count;
                count = 64;
                return;
            }
            if (pos == end) {
                stopped = true;
                continue;
            }
            const unsigned byte = *pos;
            if (byte == 0xFF) {
                if (end - pos < 2 || pos[1] != 0) {
                    stopped = true;
                    continue;
                }
                pos += 2;
            } else {
                ++pos;
            }
            bits |= std::uint64_t(byte) << (56 - count);
            count += 8;
        }
    }

    static std::uint64_t toBigEndian(std::uint64_t word)
    {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return word;
#else
        return __builtin_bswap64(word);
#endif
    }
};

struct SlowDifference {
    unsigned difference;
    int length; // bits of code and extra bits
};

// The difference for codes longer than kLookupBits or with extra bits that did
// not fit the lookup entry, from the next bits of the stream (at least 32).
// Category 16 is followed by 16 bits that are the difference as they stand:
// that is how the height streams were written.
LJPEG_COLD SlowDifference decodeDifferenceSlow(std::uint64_t bits, const HuffmanTable& table, LookupEntry entry)
{
    int length = entry.length;
    unsigned category = entry.category;
    if (length == 0) {
        const std::int32_t code16 = static_cast<std::int32_t>(bits >> 48);
        for (length = kLookupBits + 1;; ++length) {
            if (length > 16)
                fail("Corrupt JPEG data: bad Huffman code");
            const std::int32_t code = code16 >> (16 - length);
            if (code <= table.maxCode[length]) {
                const int index = table.valueOffset[length] + code;
                if (index < 0 || index >= table.valueCount)
                    fail("Corrupt JPEG data: bad Huffman code");
                category = table.values[index];
                break;
            }
        }
    }
    if (category > 16)
        fail("Corrupt JPEG data: bad difference category");
    if (category == 0)
        return { 0, length };
    const unsigned extra = static_cast<unsigned>((bits << length) >> (64 - category));
    const unsigned difference = category == 16 ? extra : extendDifference(extra, static_cast<int>(category));
    return { difference, length + static_cast<int>(category) };
}

// The next difference as a 16-bit pattern (sums are taken modulo 2^16).
LJPEG_HOT_INLINE unsigned decodeDifference(BitReader& reader, const HuffmanTable& table)
{
    // A code and its extra bits take at most 32 bits.
    if (reader.count < 32)
        reader.refill();
    const LookupEntry entry = table.lookup[reader.bits >> (64 - kLookupBits)];
    if (entry.category == kFused) {
        reader.skip(entry.length);
        return entry.value;
    }
    const SlowDifference slow = decodeDifferenceSlow(reader.bits, table, entry);
    reader.skip(slow.length);
    return slow.difference;
}

// T.81 Table H.1; the samples are P-bit values, the sums 32-bit with arithmetic shifts.
template <int Psv> inline int predict(int ra, int rb, int rc)
{
    switch (Psv) {
    case 1:
        return ra;
    case 2:
        return rb;
    case 3:
        return rc;
    case 4:
        return ra + rb - rc;
    case 5:
        return ra + ((rb - rc) >> 1);
    case 6:
        return rb + ((ra - rc) >> 1);
    case 7:
        return (ra + rb) >> 1;
    default:
        return 0;
    }
}

inline int predictBy(int psv, int ra, int rb, int rc)
{
    switch (psv) {
    case 1:
        return predict<1>(ra, rb, rc);
    case 2:
        return predict<2>(ra, rb, rc);
    case 3:
        return predict<3>(ra, rb, rc);
    case 4:
        return predict<4>(ra, rb, rc);
    case 5:
        return predict<5>(ra, rb, rc);
    case 6:
        return predict<6>(ra, rb, rc);
    case 7:
        return predict<7>(ra, rb, rc);
    default:
        return 0;
    }
}

inline std::uint16_t sample(int prediction, unsigned difference)
{
    return static_cast<std::uint16_t>(static_cast<unsigned>(prediction) + difference);
}

// One row of a one-component scan. The first row of the image or of a restart
// interval starts from `initial` and predicts from the left; every other row
// starts from the sample above and predicts by the PSV.
template <int Psv>
void decodeRow(BitReader& reader, const HuffmanTable& table, std::uint16_t* row, const std::uint16_t* above, int width,
    bool firstRow, unsigned initial)
{
    BitReader r = reader;
    if (firstRow) {
        unsigned value = initial + decodeDifference(r, table);
        row[0] = static_cast<std::uint16_t>(value);
        for (int x = 1; x < width; ++x) {
            value += decodeDifference(r, table);
            row[x] = static_cast<std::uint16_t>(value);
        }
    } else {
        int ra = sample(above[0], decodeDifference(r, table));
        row[0] = static_cast<std::uint16_t>(ra);
        for (int x = 1; x < width; ++x) {
            ra = sample(predict<Psv>(ra, above[x], above[x - 1]), decodeDifference(r, table));
            row[x] = static_cast<std::uint16_t>(ra);
        }
    }
    reader = r;
}

using RowDecoder = void (*)(BitReader&, const HuffmanTable&, std::uint16_t*, const std::uint16_t*, int, bool, unsigned);

RowDecoder rowDecoderFor(int psv)
{
    switch (psv) {
    case 1:
        return &decodeRow<1>;
    case 2:
        return &decodeRow<2>;
    case 3:
        return &decodeRow<3>;
    case 4:
        return &decodeRow<4>;
    case 5:
        return &decodeRow<5>;
    case 6:
        return &decodeRow<6>;
    case 7:
        return &decodeRow<7>;
    default:
        return &decodeRow<0>;
    }
}

// One row of an interleaved scan: per column one sample of each component, in
// scan order, each with its own table.
void decodeInterleavedRow(BitReader& reader, const HuffmanTable* const* tables, int components, int psv,
    std::uint16_t* row, const std::uint16_t* above, int width, bool firstRow, unsigned initial)
{
    BitReader r = reader;
    for (int c = 0; c < components; ++c) {
        const unsigned difference = decodeDifference(r, *tables[c]);
        row[c] = firstRow ? static_cast<std::uint16_t>(initial + difference) : sample(above[c], difference);
    }
    for (int x = 1; x < width; ++x) {
        for (int c = 0; c < components; ++c) {
            const int i = x * components + c;
            const unsigned difference = decodeDifference(r, *tables[c]);
            const int prediction
                = firstRow ? row[i - components] : predictBy(psv, row[i - components], above[i], above[i - components]);
            row[i] = sample(prediction, difference);
        }
    }
    reader = r;
}

// ---------------------------------------------------------------------------

struct FrameComponent {
    int id;
    int horizontal;
    int vertical;
};

class Decoder {
public:
    Decoder(const std::uint8_t* data, std::size_t length, bool verbose, LosslessJpegResult& result)
        : m_begin(data)
        , m_in { data, data + length, kPrematureEnd }
        , m_verbose(verbose)
        , m_result(result)
    {
    }

    void run(std::int16_t* samples, std::size_t capacity);

private:
    int nextMarker();
    int processTables();
    const std::uint8_t* segmentEnd();
    void readHuffmanTables();
    void readRestartInterval();
    void readFrame();
    void readScan();
    void checkSetup(std::size_t capacity);
    void decodeScan(std::uint16_t* out);
    void restartAt(int number);

    const std::uint8_t* m_begin;
    ByteReader m_in;
    bool m_verbose;
    LosslessJpegResult& m_result;

    std::array<HuffmanTable, 4> m_tables;
    unsigned m_restartInterval = 0;
    int m_precision = 0;
    int m_width = 0;
    int m_height = 0;
    std::vector<FrameComponent> m_frame;
    int m_scanCount = 0;
    std::array<int, 4> m_scanTables {};
    int m_psv = 0;
    int m_pointTransform = 0;
    BitReader m_bits;
};

// Searches the next marker: skips to 0xFF and over fill bytes; 0xFF 0x00 is no marker.
int Decoder::nextMarker()
{
    for (;;) {
        while (m_in.u8() != 0xFF) { }
        unsigned code;
        do {
            code = m_in.u8();
        } while (code == 0xFF);
        if (code != 0)
            return static_cast<int>(code);
    }
}

// Reads a segment's length and returns where its payload ends.
const std::uint8_t* Decoder::segmentEnd()
{
    const unsigned length = m_in.u16();
    if (length < 2 || length - 2 > m_in.left())
        fail("Corrupt JPEG data: bad segment length");
    return m_in.pos + (length - 2);
}

// Handles table and miscellaneous segments until a frame, scan, SOI or EOI
// marker, which it returns.
int Decoder::processTables()
{
    for (;;) {
        const int code = nextMarker();
        if (isFrameMarker(code) || code == kSOI || code == kEOI || code == kSOS)
            return code;
        switch (code) {
        case kTEM:
        case kRST0 + 0:
        case kRST0 + 1:
        case kRST0 + 2:
        case kRST0 + 3:
        case kRST0 + 4:
        case kRST0 + 5:
        case kRST0 + 6:
        case kRST7:
            logging::warning(logging::Normal)
                << "decodeLosslessJpeg: " << format("Warning: unexpected marker 0x%02x", code);
            break;
        case kDHT:
            readHuffmanTables();
            break;
        case kDQT:
            // Quantisation tables have no place in a lossless stream; they are
            // passed over whole, so that table bytes are never taken for markers.
            logging::warning(logging::Normal) << "decodeLosslessJpeg: Not a lossless JPEG file.";
            m_in.pos = segmentEnd();
            break;
        case kDRI:
            readRestartInterval();
            break;
        default:
            m_in.pos = segmentEnd();
            break;
        }
    }
}

void Decoder::readHuffmanTables()
{
    const std::uint8_t* const end = segmentEnd();
    ByteReader segment { m_in.pos, end, "Bogus DHT length" };
    while (segment.left() > 0) {
        const unsigned index = segment.u8();
        unsigned counts[17] = {};
        unsigned total = 0;
        for (int length = 1; length <= 16; ++length) {
            counts[length] = segment.u8();
            total += counts[length];
        }
        if (total > 256)
            fail("Bogus DHT counts");
        if (segment.left() < total)
            fail("Bogus DHT length");
        if (index & 0x10) {
            logging::warning(logging::Normal) << "decodeLosslessJpeg: Huffman table for lossless JPEG is not defined.";
            fail(format("Bogus DHT index %d", static_cast<int>(index)));
        }
        if (index > 3)
            fail(format("Bogus DHT index %d", static_cast<int>(index)));
        buildHuffmanTable(m_tables[index], counts, segment.pos, static_cast<int>(total));
        segment.pos += total;
    }
    m_in.pos = segment.end;
}

void Decoder::readRestartInterval()
{
    if (m_in.u16() != 4)
        fail("Bogus length in DRI");
    m_restartInterval = m_in.u16();
}

void Decoder::readFrame()
{
    const unsigned length = m_in.u16();
    m_precision = static_cast<int>(m_in.u8());
    m_height = static_cast<int>(m_in.u16());
    m_width = static_cast<int>(m_in.u16());
    const unsigned components = m_in.u8();
    if (m_height < 1 || m_width < 1 || components < 1)
        fail("Empty JPEG image (DNL not supported)");
    if (m_precision < 2 || m_precision > 16)
        fail("Unsupported JPEG data precision");
    if (length != 8 + 3 * components)
        fail("Bogus SOF length");
    m_frame.clear();
    for (unsigned i = 0; i < components; ++i) {
        const int id = static_cast<int>(m_in.u8());
        const unsigned sampling = m_in.u8();
        m_in.u8(); // quantisation table: unused in lossless coding
        m_frame.push_back({ id, static_cast<int>(sampling >> 4), static_cast<int>(sampling & 15) });
    }
    m_result.precision = m_precision;
    m_result.height = m_height;
    m_result.width = m_width;
    m_result.components = static_cast<int>(components);
    if (m_verbose) {
        std::fprintf(stderr, "sample precision=%d\n", m_precision);
        std::fprintf(stderr, "image height=%d\n", m_height);
        std::fprintf(stderr, "image width=%d\n", m_width);
        std::fprintf(stderr, "component=%d\n", static_cast<int>(components));
    }
}

void Decoder::readScan()
{
    const unsigned length = m_in.u16();
    const unsigned count = m_in.u8();
    if (length != 6 + 2 * count || count < 1 || count > 4)
        fail("Bogus SOS length");
    m_scanCount = static_cast<int>(count);
    for (unsigned i = 0; i < count; ++i) {
        const int id = static_cast<int>(m_in.u8());
        const unsigned tables = m_in.u8();
        const bool known
            = std::any_of(m_frame.begin(), m_frame.end(), [id](const FrameComponent& c) { return c.id == id; });
        if (!known)
            fail("Invalid component number in SOS");
        m_scanTables[i] = static_cast<int>(tables >> 4);
    }
    m_psv = static_cast<int>(m_in.u8());
    m_in.u8(); // Se: unused in lossless coding
    m_pointTransform = static_cast<int>(m_in.u8() & 15);
}

void Decoder::checkSetup(std::size_t capacity)
{
    for (const FrameComponent& component : m_frame) {
        if (component.horizontal != 1 || component.vertical != 1)
            fail("Error: Downsampling is not supported.");
    }
    if (m_scanCount > 4)
        fail("Too many components for interleaved scan");
    for (int i = 0; i < m_scanCount; ++i) {
        if (m_scanTables[i] > 3 || !m_tables[m_scanTables[i]].defined)
            fail("Error: Use of undefined Huffman table");
    }
    if (m_pointTransform >= m_precision)
        fail("Bogus point transform");
    if (m_psv > 7) {
        logging::warning(logging::Normal) << "decodeLosslessJpeg: Warning: Undefined PSV";
        m_psv = 0;
    }
    // Restarts come at row starts: a lossless restart interval is a whole
    // number of rows. Any other interval cannot be followed.
    if (m_restartInterval % static_cast<unsigned>(m_width) != 0)
        fail("Corrupt JPEG data: restart interval is not a whole number of rows");
    const std::size_t needed = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height);
    if (needed > capacity)
        fail("Output buffer too small: " + std::to_string(m_width) + " x " + std::to_string(m_height)
            + " samples, room for " + std::to_string(capacity));
}

// Ends a restart interval: nothing but the interval's padding bits may be left
// before the marker, which must be the expected RSTn.
void Decoder::restartAt(int number)
{
    const std::uint8_t* at = m_bits.pos;
    const std::uint8_t* const end = m_in.end;
    const bool dataLeft = m_bits.realBits() >= 8 || (at != end && (*at != 0xFF || (end - at >= 2 && at[1] == 0)));
    if (dataLeft)
        fail("Corrupt JPEG data: extra data before restart marker");
    while (at != end && *at == 0xFF)
        ++at;
    if (at == end)
        fail(format("Corrupt JPEG data: RST%d marker missing", number));
    if (*at != kRST0 + number)
        fail(format("Corrupt JPEG data: expected RST%d", number) + format(", found marker 0x%02x", *at));
    m_bits.restart(at + 1);
}

void Decoder::decodeScan(std::uint16_t* out)
{
    const unsigned initial = 1u << (m_precision - m_pointTransform - 1);
    const unsigned rowsPerInterval = m_restartInterval / static_cast<unsigned>(m_width);
    unsigned rowsLeft = rowsPerInterval;
    int nextRestart = 0;
    const std::size_t width = static_cast<std::size_t>(m_width);

    m_bits.restart(m_in.pos);
    m_bits.end = m_in.end;

    const HuffmanTable* tables[4] = {};
    for (int i = 0; i < m_scanCount; ++i)
        tables[i] = &m_tables[m_scanTables[i]];
    const RowDecoder decodeSingle = rowDecoderFor(m_psv);
    std::vector<std::uint16_t> rows[2];
    if (m_scanCount > 1) {
        rows[0].resize(width * m_scanCount);
        rows[1].resize(width * m_scanCount);
    }

    for (int y = 0; y < m_height; ++y) {
        bool firstRow = y == 0;
        if (rowsPerInterval != 0 && y > 0 && rowsLeft == 0) {
            restartAt(nextRestart);
            nextRestart = (nextRestart + 1) & 7;
            rowsLeft = rowsPerInterval;
            firstRow = true;
        }
        std::uint16_t* row = out + y * width;
        if (m_scanCount == 1) {
            decodeSingle(m_bits, *tables[0], row, row - (firstRow ? 0 : width), m_width, firstRow, initial);
        } else {
            std::vector<std::uint16_t>& current = rows[y & 1];
            const std::vector<std::uint16_t>& above = rows[(y + 1) & 1];
            decodeInterleavedRow(
                m_bits, tables, m_scanCount, m_psv, current.data(), above.data(), m_width, firstRow, initial);
            for (std::size_t x = 0; x < width; ++x)
                row[x] = current[x * m_scanCount];
        }
        if (m_bits.realBits() < 0)
            fail("Corrupt JPEG data: premature end of data segment");
        if (rowsPerInterval != 0)
            --rowsLeft;
    }
}

void Decoder::run(std::int16_t* samples, std::size_t capacity)
{
    if (m_in.left() < 2 || m_begin[0] != 0xFF || m_begin[1] != kSOI)
        fail("Not a JPEG file");
    m_in.pos += 2;

    const int frameMarker = processTables();
    if (frameMarker != kSOF0 && frameMarker != kSOF1 && frameMarker != kSOF3)
        fail(format("Unsupported SOF marker type 0x%02x", frameMarker));
    readFrame();

    const int scanMarker = processTables();
    if (scanMarker != kSOS) {
        if (scanMarker != kEOI)
            logging::warning(logging::Normal)
                << "decodeLosslessJpeg: " << format("Unexpected marker 0x%02x", scanMarker);
        fail("Empty JPEG file");
    }
    readScan();
    checkSetup(capacity);

    // int16_t and uint16_t may alias: the rows are computed as unsigned P-bit
    // samples and land in the caller's buffer as the same bit patterns.
    decodeScan(reinterpret_cast<std::uint16_t*>(samples));
    m_result.samples = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height);
    m_result.ok = true;
}

} // namespace

LosslessJpegResult decodeLosslessJpeg(
    const std::uint8_t* data, std::size_t length, std::int16_t* samples, std::size_t capacity, bool verbose)
{
    LosslessJpegResult result;
    if (!data)
        length = 0;
    try {
        auto decoder = std::make_unique<Decoder>(data, length, verbose, result);
        decoder->run(samples, capacity);
    } catch (const DecodeFailure& failure) {
        result.ok = false;
        result.samples = 0;
        result.error = failure.message;
        logging::error() << "decodeLosslessJpeg: " << failure.message;
    } catch (const std::bad_alloc&) {
        result.ok = false;
        result.samples = 0;
        result.error = "Not enough memory";
        logging::error() << "decodeLosslessJpeg: " << result.error;
    }
    return result;
}
