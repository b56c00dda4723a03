/*
 * Index bytes are assembled by indexBytes through appendLittle, put on disk by writeFile, and read
 * back by readFile and little. Integers are split and joined by shifting, so the byte order is the
 * same on any host. Nothing is shared between calls; the one object with a lifetime is
 * ScratchFolder, which has to outlive the use of paths under it.
 */
#pragma once
// What the disk cache's tests share: identifiers of the three kinds, a
// scratch folder, whole files, and index bytes written by hand.

#include "net/ResourceIdentifier.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace diskcachetest {

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa".
inline std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

inline voskletNet::ResourceIdentifier cell(unsigned x, unsigned y, unsigned level, const char* channel = "geometry")
{
    return voskletNet::ResourceIdentifier(
        "cell_request", std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(level) + " " + channel);
}

inline voskletNet::ResourceIdentifier shapeToc(const char* name = "tocfile")
{
    return voskletNet::ResourceIdentifier("shapetoc", name);
}

inline voskletNet::ResourceIdentifier customer(int number)
{
    return voskletNet::ResourceIdentifier("Customer", std::to_string(number));
}

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmarok-diskcache-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable string, and m_path is
        // taken only afterwards.
        if (!mkdtemp(&pattern[0]))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~ScratchFolder()
    {
        // With an error code, a failed removal is dropped instead of thrown out of the destructor,
        // which would end the test program.
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

inline void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

inline std::string readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Appends the low bytes first: value 0x1234 with 2 bytes gives 0x34, 0x12. Higher bytes are
// dropped, and bytes must not exceed 8.
inline void appendLittle(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char(value >> (8 * i));
}

inline std::uint64_t little(const std::string& bytes, std::size_t at, int count)
{
    std::uint64_t value = 0;
    // Starts at the highest byte; the unsigned cast keeps bytes from 0x80 up from sign-extending
    // into the value.
    for (int i = count; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return value;
}

// One index record as the file holds it.
struct IndexRecord {
    std::uint64_t key;
    std::uint64_t size;
    std::uint32_t value;
    std::uint32_t crc;
};

// The header takes 16 bytes and each record 24, so two records give 64. Magic and crc are written
// as given, unchecked, which lets a test write wrong ones.
inline std::string indexBytes(std::uint32_t magic, std::uint64_t maximum, std::initializer_list<IndexRecord> records)
{
    std::string out;
    appendLittle(out, magic, 4);
    appendLittle(out, maximum, 8);
    appendLittle(out, records.size(), 4);
    for (const IndexRecord& r : records) {
        // IndexRecord holds the plain key; each half is masked here, the low half first.
        appendLittle(out, std::uint32_t(r.key) ^ voskletNet::ResourceIdentifier::lowMask(), 4);
        appendLittle(out, std::uint32_t(r.key >> 32) ^ voskletNet::ResourceIdentifier::highMask(), 4);
        appendLittle(out, r.size, 8);
        appendLittle(out, r.value, 4);
        appendLittle(out, r.crc, 4);
    }
    return out;
}

} // namespace diskcachetest
