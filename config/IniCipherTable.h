#pragma once
// The process-wide table of cipher routine pairs and the enciphered INI text.
//
// Five (encode, decode) pairs. Every routine is its own inverse and keeps
// lengths; decode calls encode through the table. Until installIniCiphers()
// runs, every entry does nothing. Users: pair 1 enciphered INI files, the
// per-user proxy password and other files and messages (each with its own
// key word); pair 2 clustered cell stores (cluster number as key word); pair
// 5 the vector layer's coordinate cipher; pairs 3 and 4 are unused.
//
// An enciphered INI file is the text "<header>\n" followed by the entry
// lines of a plain save, compressed by iniCompressHook and then encoded by
// pair 1 with the INI key word of iniCipherSettings().
//
// The table, the hooks and the settings are written during start-up and only
// read afterwards.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Transforms a byte buffer in place; the result is not used by callers.
using IniBufferCipher = std::uint32_t (*)(unsigned char* data, std::size_t length, std::uint32_t keyWord);
// Transforms count items of two 32-bit words (2 * count words).
using IniItemCipher = void (*)(std::uint32_t* items, std::size_t count);
// Transforms two such arrays.
using IniItemPairCipher = void (*)(std::uint32_t* first, std::uint32_t* second, std::size_t count);
// Transforms x, y and z coordinate arrays (the bit patterns of the doubles);
// any array may be null.
using IniCoordinateCipher = void (*)(double* x, double* y, double* z, std::size_t count);

template <typename Routine>
struct IniCipherPair {
    Routine encode;
    Routine decode;
};

struct IniCipherTable {
    IniCipherPair<IniBufferCipher> pair1;
    IniCipherPair<IniBufferCipher> pair2;
    IniCipherPair<IniItemCipher> pair3;
    IniCipherPair<IniItemPairCipher> pair4;
    IniCipherPair<IniCoordinateCipher> pair5;
};

extern IniCipherTable iniCipherTable;

// Replaces the do-nothing entries by the five routine pairs. Called once
// during start-up, after the application INI has been loaded; further calls
// change nothing.
void installIniCiphers();
bool iniCiphersInstalled();
// The content cipher of enciphered files other than INI files (the
// program's enciphered pictures): pair 1 with the INI key word from the
// file's first byte on, in place, no compression. installIniCiphers makes
// decipherContent the image loader's decipher routine.
void encipherContent(unsigned char* data, std::size_t length);
void decipherContent(unsigned char* data, std::size_t length);
// Puts the do-nothing entries back. For tests only.
void restoreDoNothingIniCiphers();

// Key words and the default header. A deployment may change them before the
// first enciphered file is read or written; files stay readable only with
// the values they were written with.
struct IniCipherSettings {
    std::uint32_t iniKeyWord = 0x3A7C91E5u; // pair 1 for INI files
    std::string defaultHeader = "VELMAROKRC"; // ten upper-case letters
    std::uint32_t itemKeyWord = 0x51D2A4C7u; // pair 3
    std::uint32_t itemPairKeyWords[2] = { 0x6B8E1F23u, 0x2C47D9B1u }; // pair 4
    std::uint64_t coordinateKeyWord = 0x7E3D5A91C4B2F608ull; // pair 5
    std::uint32_t proxyPasswordKeyWord = 0x4D2F86B3u; // pair 1 for the per-user proxy password
};
IniCipherSettings& iniCipherSettings();

// Compression hooks: take a buffer and its byte count, set the count to the
// result's and return a new buffer that the caller frees with free(); null
// (count 0) when the data cannot be processed. Set before main() to
// compressBuffer and uncompressBuffer (CompressBuffer.h).
using IniBufferHook = unsigned char* (*)(const unsigned char* data, std::size_t& count);
extern IniBufferHook iniCompressHook;
extern IniBufferHook iniUncompressHook;

// The bytes of an enciphered file for the given text: compressed, then
// encoded by pair 1 with the INI key word. Nothing when compression fails.
std::optional<std::string> encipherIniText(const std::string& text);
// The text of an enciphered file's bytes: decoded by pair 1 (unless decipher
// is false) and uncompressed. Nothing, with the reason in error, when the
// data does not decompress.
std::optional<std::string> decipherIniText(std::string data, bool decipher, std::string& error);
