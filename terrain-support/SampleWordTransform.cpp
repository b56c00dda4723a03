/*
 * Scrambles and unscrambles 16-bit words in place by running a stateful step over them. The public
 * functions pair a loop, over words or over bytes, with a step, Scramble or Unscramble. A step
 * starts from kSeed at each call and draws one key per word, so a block must be undone from its
 * first word on and not in separate pieces.
 */
#include "terrain-support/SampleWordTransform.h"

namespace {

// Key stream: a 32-bit linear congruential generator whose upper half gives
// one key word per data word. Changing any constant here makes every stored
// height cell unreadable.
constexpr std::uint32_t kSeed = 0x5A17C0DEu;
constexpr std::uint32_t kMultiplier = 1664525u;
constexpr std::uint32_t kIncrement = 1013904223u;
constexpr unsigned kRotation = 5;

inline std::uint32_t nextKey(std::uint32_t& state)
{
    state = state * kMultiplier + kIncrement;
    // The low bits of such a generator repeat after short periods, so the upper 16 are used.
    return state >> 16;
}

inline std::uint16_t rotateLeft(std::uint32_t word, unsigned n)
{
    // word must fit in 16 bits; the cast drops what is shifted past them, so 0x8001 rotated by 5
    // gives 0x0030.
    return static_cast<std::uint16_t>((word << n) | (word >> (16 - n)));
}

inline std::uint16_t rotateRight(std::uint32_t word, unsigned n)
{
    return static_cast<std::uint16_t>((word >> n) | (word << (16 - n)));
}

// stored = rotl(plain ^ key, 5) + previous stored word (mod 2^16)
struct Scramble {
    std::uint32_t state = kSeed;
    std::uint32_t previous = 0;
    std::uint16_t operator()(std::uint16_t plain)
    {
        const std::uint16_t stored
            = static_cast<std::uint16_t>(rotateLeft(plain ^ nextKey(state), kRotation) + previous);
        previous = stored;
        return stored;
    }
};

// plain = rotr(stored - previous stored word, 5) ^ key
struct Unscramble {
    std::uint32_t state = kSeed;
    std::uint32_t previous = 0;
    std::uint16_t operator()(std::uint16_t stored)
    {
        // The difference is cut to 16 bits before rotating; when it wraps below zero, its high
        // bits would otherwise shift down into the word.
        const std::uint16_t plain = static_cast<std::uint16_t>(
            rotateRight(static_cast<std::uint16_t>(stored - previous), kRotation) ^ nextKey(state));
        // The chain runs over stored words in both directions, so the input is kept here, not the
        // result.
        previous = stored;
        return plain;
    }
};

template <typename Step> void applyToWords(std::uint16_t* words, std::size_t count)
{
    Step step;
    for (std::size_t i = 0; i < count; ++i)
        words[i] = step(words[i]);
}

template <typename Step> void applyToBytes(std::uint8_t* bytes, std::size_t byteCount)
{
    Step step;
    for (std::size_t i = 0; i + 1 < byteCount; i += 2) {
        // Built from single bytes, so the buffer needs no alignment and the host's byte order does
        // not matter.
        const std::uint16_t word = static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8));
        const std::uint16_t result = step(word);
        bytes[i] = static_cast<std::uint8_t>(result);
        bytes[i + 1] = static_cast<std::uint8_t>(result >> 8);
    }
}

} // namespace

void sample_word_transform(std::uint16_t* words, std::size_t count)
{
    applyToWords<Unscramble>(words, count);
}

void sample_word_transform(std::uint8_t* bytes, std::size_t byteCount)
{
    applyToBytes<Unscramble>(bytes, byteCount);
}

void sample_word_inverse_transform(std::uint16_t* words, std::size_t count)
{
    applyToWords<Scramble>(words, count);
}

void sample_word_inverse_transform(std::uint8_t* bytes, std::size_t byteCount)
{
    applyToBytes<Scramble>(bytes, byteCount);
}
