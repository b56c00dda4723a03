#pragma once
// CRC-32 of IEEE 802.3 (reflected, polynomial 0x04C11DB7): the same checksum
// as zlib's crc32. Used by the network disk cache and the table-of-contents
// loader.
//
// Checksumming in pieces: state = 0xFFFFFFFF, crc32_update per piece, and
// the complement of the state at the end.

#include <cstdint>

// The checksum of length bytes (0 for none).
std::uint32_t crc32(const void* data, int length);

// Runs the bytes [first, last) through the register.
void crc32_update(std::uint32_t& state, const unsigned char* first, const unsigned char* last);

// The table is built at compile time; kept for callers that prepare it.
void crc32_init_table();
