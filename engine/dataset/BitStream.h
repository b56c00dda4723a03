#pragma once
// Bit reader over the bytes of one cell.
//
// The bytes are read as 32-bit little-endian words (byte 4k is the least
// significant byte of word k); within a word bits are taken from bit 31 down
// to bit 0, and a field of n bits (1..32) is the next n bits, most
// significant first, continuing into the next word. A trailing partial word
// holds its bytes as its low-order bytes with zeros above them. The stream is
// exactly 8 x count bits long.
//
// A read that does not fit in what is left answers 0, leaves the position
// where it was and marks the stream as overrun; a read of 0 bits answers 0.
// Decoders check overrun() to tell a short cell from one whose fields are 0.

#include <cstddef>
#include <cstdint>
#include <vector>

class BitStream {
public:
    // The read state as a value, for hot loops that keep it in registers:
    // take it with cursor(), read from it with the same rules, hand it back
    // with restore().
    struct Cursor {
        const std::uint32_t* words; // the cell's words and two zero words
        std::uint64_t position;
        std::uint64_t length;
        bool overrun;

        std::uint32_t readBit()
        {
            if (position == length) {
                overrun = true;
                return 0;
            }
            const std::uint32_t value = (words[position >> 5] >> (31 - (position & 31))) & 1u;
            ++position;
            return value;
        }
        std::uint32_t read(unsigned bits)
        {
            if (bits == 0)
                return 0;
            if (bits > 32 || bits > length - position) {
                overrun = true;
                return 0;
            }
            const std::size_t word = std::size_t(position >> 5);
            const std::uint64_t pair = (std::uint64_t(words[word]) << 32) | words[word + 1];
            position += bits;
            return std::uint32_t((pair << ((position - bits) & 31)) >> (64 - bits));
        }
        // The next bits (0..32) without the length check, for fields whose
        // room the caller has made sure of; past the end it reads the zero
        // pad words, never beyond them.
        std::uint32_t fetch(unsigned bits)
        {
            const std::size_t word = std::size_t(position >> 5);
            const std::uint64_t pair = (std::uint64_t(words[word]) << 32) | words[word + 1];
            const std::uint64_t value = (pair << (position & 31)) >> (63 - bits) >> 1;
            position += bits;
            return std::uint32_t(value);
        }
    };

    Cursor cursor() const { return { m_words.data(), position(), m_bitLength, m_overrun }; }
    void restore(const Cursor& c)
    {
        seek(c.position);
        m_overrun = c.overrun;
    }

    // Loads count bytes; the read position becomes bit 0.
    void assign(const std::uint8_t* bytes, std::size_t count);

    // The next bits (0..32) as an unsigned number.
    std::uint32_t read(unsigned bits)
    {
        if (bits == 0)
            return 0;
        if (bits > 32 || bits > m_bitLength - position()) {
            m_overrun = true;
            return 0;
        }
        // The words after the last one are zero pads, so two words can always
        // be taken together.
        const std::uint64_t pair = (std::uint64_t(m_words[m_word]) << 32) | m_words[m_word + 1];
        const std::uint32_t value = std::uint32_t((pair << m_bit) >> (64 - bits));
        m_bit += bits;
        m_word += m_bit >> 5;
        m_bit &= 31;
        return value;
    }
    // One bit; the same rules as read(1).
    std::uint32_t readBit()
    {
        if (m_bitLength == position()) {
            m_overrun = true;
            return 0;
        }
        const std::uint32_t value = (m_words[m_word] >> (31 - m_bit)) & 1u;
        if (++m_bit == 32) {
            m_bit = 0;
            ++m_word;
        }
        return value;
    }

    // Moves to an absolute bit position; false (and the position unchanged)
    // beyond the end.
    bool seek(std::uint64_t bitPosition);

    std::uint64_t position() const { return std::uint64_t(m_word) * 32 + m_bit; }
    std::uint64_t bitLength() const { return m_bitLength; }
    std::uint64_t bitsLeft() const { return m_bitLength - position(); }
    // True once a read asked for more bits than were left.
    bool overrun() const { return m_overrun; }

private:
    std::vector<std::uint32_t> m_words; // the cell's words and two zero words
    std::size_t m_word = 0; // index of the word being read
    unsigned m_bit = 0; // bits of that word already read, 0..31
    std::uint64_t m_bitLength = 0;
    bool m_overrun = false;
};
