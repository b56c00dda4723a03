/*
 * Computes a CRC-32 that can be continued from piece to piece, sharing each buffer between two
 * engines. When the processor has the needed instructions and at least 64 bytes are given, the
 * longest run that is a multiple of 16 is folded in vector registers, and the remaining 0 to 15
 * bytes go to zlib. Shorter buffers and other processors use zlib alone. Both engines carry on
 * from the same running value, so the place of the split does not show in the result.
 */
#include "net/FastCrc32.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELMAROK_CRC_FOLDING 1
#include <immintrin.h>
#endif

namespace voskletNet {

namespace {

std::uint32_t zlibCrc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size)
{
    uLong value = crc;
    // zlib takes the length as a uInt, so a larger size has to be cut up: 3 GiB take three calls,
    // each continuing from the value before.
    while (size) {
        const uInt chunk = uInt(std::min<std::size_t>(size, std::size_t(1) << 30));
        value = ::crc32(value, bytes, chunk);
        bytes += chunk;
        size -= chunk;
    }
    return std::uint32_t(value);
}

#ifdef VELMAROK_CRC_FOLDING

// Folding constants of the reflected polynomial: x^(k) mod P for the fold
// distances 512+64 / 512 (four lanes), 128+64 / 128 (one lane), the 64-bit
// and 32-bit folds, and the Barrett pair (P with its x^64 quotient).
constexpr long long kFold512Low = 0x154442bd4LL;
constexpr long long kFold512High = 0x1c6e41596LL;
constexpr long long kFold128Low = 0x1751997d0LL;
constexpr long long kFold128High = 0x0ccaa009eLL;
constexpr long long kFold64 = 0x163cd6124LL;
constexpr long long kPolynomial = 0x1db710641LL;
constexpr long long kQuotient = 0x1f7011641LL;

// Moves a 128-bit remainder ahead by the distance of the constants: each half is multiplied by its
// own constant, and the XOR of the products stays congruent modulo P. It may run only after
// detectFolding has said yes.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i value, __m128i constants)
{
    return _mm_xor_si128(
        _mm_clmulepi64_si128(value, constants, 0x00), _mm_clmulepi64_si128(value, constants, 0x11));
}

// The register after size bytes (size at least 64, a multiple of 16);
// register in, register out (not complemented).
__attribute__((target("pclmul,sse4.1"))) std::uint32_t foldBlocks(
    std::uint32_t state, const std::uint8_t* bytes, std::size_t size)
{
    auto load = [](const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    // Continuing a CRC equals XORing the register into the first 32 bits of the message.
    __m128i x0 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(int(state)));
    __m128i x1 = load(bytes + 16);
    __m128i x2 = load(bytes + 32);
    __m128i x3 = load(bytes + 48);
    bytes += 64;
    size -= 64;
    const __m128i by512 = _mm_set_epi64x(kFold512High, kFold512Low);
    while (size >= 64) {
        x0 = _mm_xor_si128(fold(x0, by512), load(bytes));
        x1 = _mm_xor_si128(fold(x1, by512), load(bytes + 16));
        x2 = _mm_xor_si128(fold(x2, by512), load(bytes + 32));
        x3 = _mm_xor_si128(fold(x3, by512), load(bytes + 48));
        bytes += 64;
        size -= 64;
    }
    const __m128i by128 = _mm_set_epi64x(kFold128High, kFold128Low);
    // The lanes lie 16 bytes apart, so x0 is folded onto x1, x2 and x3 in turn.
    x0 = _mm_xor_si128(fold(x0, by128), x1);
    x0 = _mm_xor_si128(fold(x0, by128), x2);
    x0 = _mm_xor_si128(fold(x0, by128), x3);
    while (size >= 16) {
        x0 = _mm_xor_si128(fold(x0, by128), load(bytes));
        bytes += 16;
        size -= 16;
    }
    // 128 to 64 bits (with 32 zero bits appended), then 64 to 32.
    x0 = _mm_xor_si128(_mm_clmulepi64_si128(by128, x0, 0x01), _mm_srli_si128(x0, 8));
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    x0 = _mm_xor_si128(
        _mm_clmulepi64_si128(_mm_and_si128(x0, low32), _mm_set_epi64x(0, kFold64), 0x00), _mm_srli_si128(x0, 4));
    // Barrett reduction.
    const __m128i barrett = _mm_set_epi64x(kQuotient, kPolynomial);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return std::uint32_t(_mm_extract_epi32(_mm_xor_si128(t, x0), 1));
}

bool detectFolding()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

// Zero-initialised to false first, so a call from an earlier static initialiser takes the zlib
// path and gets the same checksum.
const bool kFolding = detectFolding();

#endif

} // namespace

bool fastCrc32Folds()
{
#ifdef VELMAROK_CRC_FOLDING
    return kFolding;
#else
    return false;
#endif
}

std::uint32_t fastCrc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size)
{
#ifdef VELMAROK_CRC_FOLDING
    if (kFolding && size >= 64) {
        // For 100 bytes, 96 are folded and 4 are left for zlib.
        const std::size_t folded = size & ~std::size_t(15);
        // foldBlocks works on the bare register, while crc is its complement, as in zlib; hence
        // the inversion on both sides.
        crc = ~foldBlocks(~crc, bytes, folded);
        bytes += folded;
        size -= folded;
    }
#endif
    return size ? zlibCrc(crc, bytes, size) : crc;
}

} // namespace voskletNet
