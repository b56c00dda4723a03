#pragma once
// The IEEE CRC-32 (reflected polynomial 0x04C11DB7, register started at and
// finished with 0xFFFFFFFF: the same checksum as zlib's crc32), fast enough
// to check a cached cell in a fraction of the time its read takes: 16-byte
// blocks are folded with carry-less multiplication where the processor has
// it, the rest goes through zlib.

#include <cstddef>
#include <cstdint>

namespace voskletNet {

// The checksum of size bytes continued from crc (0 for a first piece), as
// zlib's crc32(crc, bytes, size).
std::uint32_t fastCrc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size);

// Whether fastCrc32 folds with carry-less multiplication on this machine.
bool fastCrc32Folds();

} // namespace voskletNet
