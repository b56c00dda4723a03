#include "config/IniCipherTable.h"

#include "config/CompressBuffer.h"
#include "foundation/ImageLoader.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The routines XOR the data with a key stream: word i of the stream is a
// mixing function of (seed + i * golden ratio), so applying a routine twice
// restores the data and any position can be transformed on its own.

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;

std::uint64_t mixA(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint64_t mixB(std::uint64_t z)
{
    z ^= z >> 33;
    z *= 0xFF51AFD7ED558CCDull;
    z ^= z >> 33;
    z *= 0xC4CEB9FE1A85EC53ull;
    return z ^ (z >> 33);
}

template <std::uint64_t (*Mix)(std::uint64_t)>
std::uint32_t xorBytes(unsigned char* data, std::size_t length, std::uint64_t seed)
{
    std::uint64_t counter = seed;
    if (!data)
        return 0;
    std::size_t pos = 0;
    for (; pos + 8 <= length; pos += 8) {
        counter += kGolden;
        std::uint64_t k = Mix(counter);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // Byte b of the word is bits 8b..8b+7 of k: one 64-bit XOR, which
        // runs at several times the speed of the byte loop.
        std::uint64_t word;
        std::memcpy(&word, data + pos, sizeof word);
        word ^= k;
        std::memcpy(data + pos, &word, sizeof word);
#else
        for (int b = 0; b < 8; ++b)
            data[pos + b] ^= static_cast<unsigned char>(k >> (8 * b));
#endif
    }
    if (pos < length) {
        counter += kGolden;
        std::uint64_t k = Mix(counter);
        for (int b = 0; pos < length; ++pos, ++b)
            data[pos] ^= static_cast<unsigned char>(k >> (8 * b));
    }
    return static_cast<std::uint32_t>(counter ^ (counter >> 32));
}

void xorWords32(std::uint32_t* words, std::size_t count, std::uint64_t seed)
{
    if (!words)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t k = mixA(seed + (i + 1) * kGolden);
        words[2 * i] ^= static_cast<std::uint32_t>(k);
        words[2 * i + 1] ^= static_cast<std::uint32_t>(k >> 32);
    }
}

// The bit pattern of every double is xored with the key stream, except
// where that would give a NaN or an infinity (the exponent all ones), which
// no file format of coordinates takes: there only sign and mantissa are
// xored and the exponent stays as it is. A finite value thus always gives a
// finite one, and the routine stays its own inverse: a value whose exponent
// the key would turn into all ones keeps that exponent, and only such values
// carry it after the routine (for a finite input). For every value whose
// plain xor is finite the result is the plain xor, so coordinates written
// before this rule read back as they were.
void xorDoubles(double* values, std::size_t count, std::uint64_t seed)
{
    constexpr std::uint64_t exponentBits = 0x7FF0000000000000ull;
    if (!values)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, &values[i], sizeof bits);
        const std::uint64_t key = mixB(seed + (i + 1) * kGolden);
        bits ^= ((bits ^ key) & exponentBits) == exponentBits ? key & ~exponentBits : key;
        std::memcpy(&values[i], &bits, sizeof bits);
    }
}

// Seeds: the key word spread over 64 bits, with a different salt per use.
std::uint64_t seedOf(std::uint64_t keyWord, std::uint64_t salt) { return mixA(keyWord ^ salt); }

std::uint32_t bufferEncode1(unsigned char* data, std::size_t length, std::uint32_t keyWord)
{
    return xorBytes<mixA>(data, length, seedOf(keyWord, 0x243F6A8885A308D3ull));
}

std::uint32_t bufferEncode2(unsigned char* data, std::size_t length, std::uint32_t keyWord)
{
    return xorBytes<mixB>(data, length, seedOf(keyWord, 0x13198A2E03707344ull));
}

void itemEncode(std::uint32_t* items, std::size_t count)
{
    xorWords32(items, count, seedOf(iniCipherSettings().itemKeyWord, 0xA4093822299F31D0ull));
}

void itemPairEncode(std::uint32_t* first, std::uint32_t* second, std::size_t count)
{
    const IniCipherSettings& settings = iniCipherSettings();
    xorWords32(first, count, seedOf(settings.itemPairKeyWords[0], 0x082EFA98EC4E6C89ull));
    xorWords32(second, count, seedOf(settings.itemPairKeyWords[1], 0x452821E638D01377ull));
}

void coordinateEncode(double* x, double* y, double* z, std::size_t count)
{
    std::uint64_t key = iniCipherSettings().coordinateKeyWord;
    xorDoubles(x, count, seedOf(key, 0xBE5466CF34E90C6Cull));
    xorDoubles(y, count, seedOf(key, 0xC0AC29B7C97C50DDull));
    xorDoubles(z, count, seedOf(key, 0x3F84D5B5B5470917ull));
}

// Decode entries call the encode entries through the table.
std::uint32_t bufferDecode1(unsigned char* data, std::size_t length, std::uint32_t keyWord)
{
    return iniCipherTable.pair1.encode(data, length, keyWord);
}

std::uint32_t bufferDecode2(unsigned char* data, std::size_t length, std::uint32_t keyWord)
{
    return iniCipherTable.pair2.encode(data, length, keyWord);
}

void itemDecode(std::uint32_t* items, std::size_t count) { iniCipherTable.pair3.encode(items, count); }

void itemPairDecode(std::uint32_t* first, std::uint32_t* second, std::size_t count)
{
    iniCipherTable.pair4.encode(first, second, count);
}

void coordinateDecode(double* x, double* y, double* z, std::size_t count)
{
    iniCipherTable.pair5.encode(x, y, z, count);
}

std::uint32_t bufferNothing(unsigned char*, std::size_t, std::uint32_t) { return 0; }
void itemNothing(std::uint32_t*, std::size_t) { }
void itemPairNothing(std::uint32_t*, std::uint32_t*, std::size_t) { }
void coordinateNothing(double*, double*, double*, std::size_t) { }

constexpr IniCipherTable kDoNothingTable = {
    { bufferNothing, bufferNothing },
    { bufferNothing, bufferNothing },
    { itemNothing, itemNothing },
    { itemPairNothing, itemPairNothing },
    { coordinateNothing, coordinateNothing },
};

constexpr IniCipherTable kInstalledTable = {
    { bufferEncode1, bufferDecode1 },
    { bufferEncode2, bufferDecode2 },
    { itemEncode, itemDecode },
    { itemPairEncode, itemPairDecode },
    { coordinateEncode, coordinateDecode },
};

struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};

} // namespace

IniCipherTable iniCipherTable = kDoNothingTable;

IniBufferHook iniCompressHook = &compressBuffer;
IniBufferHook iniUncompressHook = &uncompressBuffer;

void installIniCiphers()
{
    iniCipherTable = kInstalledTable;
    // The image loader deciphers the program's enciphered pictures with the
    // same routine.
    ImageLoader::setContentDecipher(&decipherContent);
}

void encipherContent(unsigned char* data, std::size_t length)
{
    iniCipherTable.pair1.encode(data, length, iniCipherSettings().iniKeyWord);
}

void decipherContent(unsigned char* data, std::size_t length)
{
    iniCipherTable.pair1.decode(data, length, iniCipherSettings().iniKeyWord);
}

bool iniCiphersInstalled() { return iniCipherTable.pair1.encode == kInstalledTable.pair1.encode; }

void restoreDoNothingIniCiphers() { iniCipherTable = kDoNothingTable; }

IniCipherSettings& iniCipherSettings()
{
    static IniCipherSettings settings;
    return settings;
}

std::optional<std::string> encipherIniText(const std::string& text)
{
    std::string data;
    if (iniCompressHook) {
        std::size_t count = text.size();
        std::unique_ptr<unsigned char, FreeDeleter> compressed(
            iniCompressHook(reinterpret_cast<const unsigned char*>(text.data()), count));
        if (!compressed && !text.empty())
            return std::nullopt;
        data.assign(reinterpret_cast<const char*>(compressed.get()), compressed ? count : 0);
    } else {
        data = text;
    }
    iniCipherTable.pair1.encode(
        reinterpret_cast<unsigned char*>(&data[0]), data.size(), iniCipherSettings().iniKeyWord);
    return data;
}

std::optional<std::string> decipherIniText(std::string data, bool decipher, std::string& error)
{
    if (decipher) {
        iniCipherTable.pair1.decode(
            reinterpret_cast<unsigned char*>(&data[0]), data.size(), iniCipherSettings().iniKeyWord);
    }
    if (!iniUncompressHook)
        return data;
    std::size_t count = data.size();
    std::unique_ptr<unsigned char, FreeDeleter> text(
        iniUncompressHook(reinterpret_cast<const unsigned char*>(data.data()), count));
    if (!text) {
        error = "the data does not decompress (not an enciphered INI file, other key word or damaged data)";
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(text.get()), count);
}
