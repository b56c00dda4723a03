#pragma once
// A small lossless JPEG writer for Isofield files and for the fixtures of the
// decoder's tests, benchmark and fuzz seeds (the system library cannot write
// the lossless process). Frames are at most 65535 samples wide and high. It writes
// SOI, DHT, optional DRI, the frame, one scan with all components interleaved,
// RSTn markers at row starts and EOI, with Huffman tables made from the
// statistics of the data (T.81 Annex K.2) or from given code lengths.
//
// Samples are unsigned P-bit values already shifted by the point transform;
// the decoder gives them back as they are. The predictors mirror the
// decoder's rules: the first row of the image and of every restart interval
// starts from 2^(P - Pt - 1) and predicts from the left, every other row
// starts from the sample above. Category 16 is written with its 16 bits.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace ljpeg {

struct EncodeOptions {
    int precision = 16;
    int psv = 1; // written as it is; values above 7 are coded with prediction 0
    int pointTransform = 0;
    int restartRows = 0; // restart interval in rows, 0 for none
    int components = 1;
    std::uint8_t frameMarker = 0xC3;
    int fillBytes = 0; // extra 0xFF bytes before every marker after SOI
    bool tablesFirst = false; // DHT before the frame header instead of after it
    // Code length per category 0 ... 16 (0: the category has no code). Empty:
    // optimal lengths from the data.
    std::vector<int> codeLengths;
};

namespace detail {

inline int predict(int psv, int ra, int rb, int rc)
{
    switch (psv) {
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

inline int categoryOf(int difference)
{
    if (difference == -32768)
        return 16;
    int magnitude = difference < 0 ? -difference : difference;
    int category = 0;
    while (magnitude) {
        ++category;
        magnitude >>= 1;
    }
    return category;
}

struct CodeTable {
    std::vector<int> counts; // [1 ... 16]
    std::vector<int> values;
    int code[17] = {};
    int size[17] = {};
};

inline void assignCodes(CodeTable& table)
{
    int code = 0;
    std::size_t k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table.counts[length]; ++i, ++k) {
            table.code[table.values[k]] = code++;
            table.size[table.values[k]] = length;
        }
        code <<= 1;
    }
}

inline CodeTable tableFromLengths(const std::vector<int>& lengths)
{
    CodeTable table;
    table.counts.assign(17, 0);
    for (int length = 1; length <= 16; ++length) {
        for (int category = 0; category <= 16; ++category) {
            if (category < static_cast<int>(lengths.size()) && lengths[category] == length) {
                table.counts[length]++;
                table.values.push_back(category);
            }
        }
    }
    assignCodes(table);
    return table;
}

// T.81 Annex K.2: code sizes by Huffman's procedure with a reserved symbol
// (so that no code is all ones), limited to 16 bits.
inline CodeTable tableFromFrequencies(const long (&frequencyIn)[17])
{
    long frequency[18];
    std::copy(frequencyIn, frequencyIn + 17, frequency);
    frequency[17] = 1;
    int codeSize[18] = {};
    int others[18];
    std::fill(others, others + 18, -1);
    for (;;) {
        int v1 = -1;
        for (int i = 0; i < 18; ++i)
            if (frequency[i] > 0 && (v1 < 0 || frequency[i] <= frequency[v1]))
                v1 = i;
        int v2 = -1;
        for (int i = 0; i < 18; ++i)
            if (i != v1 && frequency[i] > 0 && (v2 < 0 || frequency[i] <= frequency[v2]))
                v2 = i;
        if (v2 < 0)
            break;
        frequency[v1] += frequency[v2];
        frequency[v2] = 0;
        ++codeSize[v1];
        while (others[v1] >= 0) {
            v1 = others[v1];
            ++codeSize[v1];
        }
        others[v1] = v2;
        ++codeSize[v2];
        while (others[v2] >= 0) {
            v2 = others[v2];
            ++codeSize[v2];
        }
    }
    int bits[40] = {};
    for (int i = 0; i < 18; ++i)
        if (codeSize[i])
            ++bits[codeSize[i]];
    for (int i = 39; i > 16; --i) {
        while (bits[i] > 0) {
            int j = i - 2;
            while (bits[j] == 0)
                --j;
            bits[i] -= 2;
            bits[i - 1] += 1;
            bits[j + 1] += 2;
            bits[j] -= 1;
        }
    }
    int i = 16;
    while (bits[i] == 0)
        --i;
    bits[i] -= 1; // the reserved symbol
    CodeTable table;
    table.counts.assign(bits, bits + 17);
    table.counts[0] = 0;
    for (int size = 1; size < 40; ++size)
        for (int symbol = 0; symbol < 17; ++symbol)
            if (codeSize[symbol] == size)
                table.values.push_back(symbol);
    assignCodes(table);
    return table;
}

class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out)
        : m_out(out)
    {
    }
    void put(unsigned value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = (m_byte << 1) | ((value >> i) & 1u);
            if (++m_bits == 8)
                emit();
        }
    }
    // Pads the last byte with one bits.
    void flush()
    {
        while (m_bits != 0)
            put(1, 1);
    }

private:
    void emit()
    {
        m_out.push_back(static_cast<std::uint8_t>(m_byte));
        if (m_byte == 0xFF)
            m_out.push_back(0);
        m_byte = 0;
        m_bits = 0;
    }
    std::vector<std::uint8_t>& m_out;
    unsigned m_byte = 0;
    int m_bits = 0;
};

// Visits every coded difference in stream order: (row, column, component, difference).
template <typename Visit>
void forEachDifference(
    const std::vector<std::uint16_t>& samples, int width, int height, const EncodeOptions& o, Visit visit)
{
    const int n = o.components;
    const int initial = 1 << (o.precision - o.pointTransform - 1);
    auto at = [&](int x, int y, int c) { return static_cast<int>(samples[(std::size_t(y) * width + x) * n + c]); };
    for (int y = 0; y < height; ++y) {
        const bool firstRow = y == 0 || (o.restartRows > 0 && y % o.restartRows == 0);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < n; ++c) {
                int prediction;
                if (x == 0)
                    prediction = firstRow ? initial : at(0, y - 1, c);
                else if (firstRow)
                    prediction = at(x - 1, y, c);
                else
                    prediction = predict(o.psv, at(x - 1, y, c), at(x, y - 1, c), at(x - 1, y - 1, c));
                int difference = (at(x, y, c) - prediction) & 0xFFFF;
                if (difference >= 32768)
                    difference -= 65536;
                visit(y, x, c, difference);
            }
        }
    }
}

inline void marker(std::vector<std::uint8_t>& out, int fill, std::uint8_t code)
{
    for (int i = 0; i < fill; ++i)
        out.push_back(0xFF);
    out.push_back(0xFF);
    out.push_back(code);
}

inline void u16(std::vector<std::uint8_t>& out, unsigned value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

} // namespace detail

// Encodes width x height sample positions of o.components interleaved
// components (samples[(y * width + x) * components + c]).
inline std::vector<std::uint8_t> encodeLosslessJpeg(
    const std::vector<std::uint16_t>& samples, int width, int height, const EncodeOptions& o = {})
{
    using namespace detail;
    const int n = o.components;
    if (n < 1 || n > 4 || samples.size() != std::size_t(width) * height * n)
        throw std::invalid_argument("encodeLosslessJpeg: bad sample count");
    for (std::uint16_t s : samples)
        if (s >> (o.precision - o.pointTransform))
            throw std::invalid_argument("encodeLosslessJpeg: sample out of range");

    std::vector<CodeTable> tables;
    for (int c = 0; c < n; ++c) {
        if (!o.codeLengths.empty()) {
            tables.push_back(tableFromLengths(o.codeLengths));
            continue;
        }
        long frequency[17] = {};
        forEachDifference(samples, width, height, o, [&](int, int, int component, int difference) {
            if (component == c)
                ++frequency[categoryOf(difference)];
        });
        tables.push_back(tableFromFrequencies(frequency));
    }

    std::vector<std::uint8_t> out;
    out.push_back(0xFF);
    out.push_back(0xD8);
    auto writeTables = [&] {
        for (int c = 0; c < n; ++c) {
            marker(out, o.fillBytes, 0xC4);
            u16(out, static_cast<unsigned>(2 + 1 + 16 + tables[c].values.size()));
            out.push_back(static_cast<std::uint8_t>(c));
            for (int length = 1; length <= 16; ++length)
                out.push_back(static_cast<std::uint8_t>(tables[c].counts[length]));
            for (int value : tables[c].values)
                out.push_back(static_cast<std::uint8_t>(value));
        }
    };
    if (o.tablesFirst)
        writeTables();
    marker(out, o.fillBytes, o.frameMarker);
    u16(out, static_cast<unsigned>(8 + 3 * n));
    out.push_back(static_cast<std::uint8_t>(o.precision));
    u16(out, static_cast<unsigned>(height));
    u16(out, static_cast<unsigned>(width));
    out.push_back(static_cast<std::uint8_t>(n));
    for (int c = 0; c < n; ++c) {
        out.push_back(static_cast<std::uint8_t>(c + 1));
        out.push_back(0x11);
        out.push_back(0);
    }
    if (!o.tablesFirst)
        writeTables();
    if (o.restartRows > 0) {
        marker(out, o.fillBytes, 0xDD);
        u16(out, 4);
        u16(out, static_cast<unsigned>(o.restartRows * width));
    }
    marker(out, o.fillBytes, 0xDA);
    u16(out, static_cast<unsigned>(6 + 2 * n));
    out.push_back(static_cast<std::uint8_t>(n));
    for (int c = 0; c < n; ++c) {
        out.push_back(static_cast<std::uint8_t>(c + 1));
        out.push_back(static_cast<std::uint8_t>(c << 4));
    }
    out.push_back(static_cast<std::uint8_t>(o.psv));
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(o.pointTransform));

    BitWriter bits(out);
    int nextRestart = 0;
    forEachDifference(samples, width, height, o, [&](int y, int x, int c, int difference) {
        if (x == 0 && c == 0 && y > 0 && o.restartRows > 0 && y % o.restartRows == 0) {
            bits.flush();
            marker(out, o.fillBytes, static_cast<std::uint8_t>(0xD0 + nextRestart));
            nextRestart = (nextRestart + 1) & 7;
        }
        const int category = categoryOf(difference);
        const CodeTable& table = tables[c];
        if (table.size[category] == 0)
            throw std::invalid_argument("encodeLosslessJpeg: category without a code");
        bits.put(static_cast<unsigned>(table.code[category]), table.size[category]);
        if (category == 16)
            bits.put(static_cast<unsigned>(difference) & 0xFFFF, 16);
        else if (category > 0)
            bits.put(static_cast<unsigned>(difference < 0 ? difference + (1 << category) - 1 : difference), category);
    });
    bits.flush();
    marker(out, o.fillBytes, 0xD9);
    return out;
}

// Offset of the 0xFF that starts the first marker `code` in the header part
// of a stream (segments are walked by their lengths up to and including SOS),
// or -1.
inline long findMarker(const std::vector<std::uint8_t>& stream, std::uint8_t code)
{
    std::size_t pos = 2;
    while (pos + 1 < stream.size()) {
        if (stream[pos] != 0xFF)
            return -1;
        while (pos < stream.size() && stream[pos] == 0xFF)
            ++pos;
        if (pos >= stream.size())
            return -1;
        const std::uint8_t found = stream[pos++];
        if (found == code)
            return static_cast<long>(pos - 2);
        if (found == 0xDA || pos + 1 >= stream.size())
            return -1;
        pos += (std::size_t(stream[pos]) << 8) | stream[pos + 1];
    }
    return -1;
}

// Offset of the first byte of entropy-coded data (after the SOS segment).
inline std::size_t scanDataOffset(const std::vector<std::uint8_t>& stream)
{
    const long sos = findMarker(stream, 0xDA);
    if (sos < 0)
        throw std::invalid_argument("scanDataOffset: no SOS");
    const std::size_t length = (std::size_t(stream[sos + 2]) << 8) | stream[sos + 3];
    return static_cast<std::size_t>(sos) + 2 + length;
}

} // namespace ljpeg
