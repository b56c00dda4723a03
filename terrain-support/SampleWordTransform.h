#pragma once
// The word scrambler of height data. Height cells are stored scrambled, both
// as lossless JPEG streams (scrambled as a byte buffer) and as raw 16-bit
// samples; the reader undoes it with sample_word_transform, the data
// preparation applies sample_word_inverse_transform when it writes a cell.
//
// The transform keeps the length, works in place and runs through the words
// from the first to the last: each word is mixed with a key stream and chained
// to the stored word before it, so the same height gives different stored
// words along a row. It hides the data from casual reading; it is not a
// cipher and protects nothing against a determined reader.
//
// The byte forms treat each pair of bytes as one little-endian word; an odd
// last byte is left alone.

#include <cstddef>
#include <cstdint>

// Stored words -> plain words (the reading direction).
void sample_word_transform(std::uint16_t* words, std::size_t count);
void sample_word_transform(std::uint8_t* bytes, std::size_t byteCount);

// Plain words -> stored words (the writing direction).
void sample_word_inverse_transform(std::uint16_t* words, std::size_t count);
void sample_word_inverse_transform(std::uint8_t* bytes, std::size_t byteCount);
