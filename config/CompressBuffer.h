#pragma once
// Whole-buffer compression in the toolkit's format: a 4-byte big-endian
// length of the uncompressed data followed by a zlib stream (qCompress at
// level 9, qUncompress). These are the compression hooks of enciphered INI
// files (IniCipherTable.h).

#include <cstddef>

// Returns a new buffer (free() it) with the compressed bytes and sets count
// to their number; null and count 0 when the data cannot be compressed.
unsigned char* compressBuffer(const unsigned char* data, std::size_t& count);

// Returns a new buffer (free() it) with the uncompressed bytes and sets count
// to their number; null and count 0 when the data is not a valid compressed
// buffer. The stream is checked before anything is allocated: it must
// inflate completely to exactly the length it declares, which may not
// exceed kMaxUncompressedBytes.
unsigned char* uncompressBuffer(const unsigned char* data, std::size_t& count);

constexpr std::size_t kMaxUncompressedBytes = std::size_t(256) << 20;
