/*
 * Checks a binary file writer and reader by round trips through files in the temporary folder.
 * Plain values go out as raw bytes, records through their own write and read members, and the
 * bytes on disk are compared where the layout matters. Writers live in inner blocks so that they
 * are destroyed before the file is read back. Errors are expected as std::runtime_error with an
 * exact message.
 */
#include "foundation/IStreamWrapper.h"
#include "foundation/OStreamWrapper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <ostream>
#include <unistd.h>

namespace {

// The process id in the name keeps test processes that run at the same time from writing to the
// same file.
std::string tempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("velmarok_bsw_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A record that stores itself as a length-prefixed text.
struct Label {
    std::string text;
    void write(std::ostream& out) const
    {
        std::uint32_t n = std::uint32_t(text.size());
        out.write(reinterpret_cast<const char*>(&n), 4);
        out.write(text.data(), n);
    }
    void read(std::istream& in)
    {
        std::uint32_t n = 0;
        in.read(reinterpret_cast<char*>(&n), 4);
        // The length is checked before the resize, so a damaged prefix sets failbit instead of
        // causing a huge allocation.
        if (!in || n > 1000)
            return in.setstate(std::ios::failbit);
        text.resize(n);
        in.read(&text[0], n);
    }
};

// Passes only if the action throws std::runtime_error with exactly this text. Another exception
// type is not caught here and leaves the helper.
void expectMessage(const std::function<void()>& action, const std::string& message)
{
    try {
        action();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), message);
    }
}

} // namespace

TEST(BinaryStreamWrapper, WritesValuesAndRecordsAndReadsThemBack)
{
    const std::string path = tempPath("values.bin");
    {
        binarystream::OStreamWrapper out(path);
        out.write(std::uint32_t(1));
        out.write(std::uint64_t(0x0102030405060708ull));
        out.write(Label { "pass" });
    }
    // Four bytes for the 1, then eight for the 64-bit value, lowest byte first, so this
    // expectation needs a little-endian machine. The explicit length of 12 is needed because the
    // literal contains zero bytes.
    EXPECT_EQ(fileBytes(path).substr(0, 12), std::string("\x01\0\0\0\x08\x07\x06\x05\x04\x03\x02\x01", 12));
    binarystream::IStreamWrapper in(path);
    std::uint32_t a = 0;
    std::uint64_t b = 0;
    Label label;
    in.read(a);
    in.read(b);
    in.read(label);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 0x0102030405060708ull);
    EXPECT_EQ(label.text, "pass");
    // The file holds 4 + 8 + 4 + 4 = 20 bytes and the reads above used them all, so one more read
    // hits the end.
    expectMessage([&] { in.read(a); }, "IStreamWrapper::read: error during input");
    std::filesystem::remove(path);
}

TEST(BinaryStreamWrapper, SeekOverwrites)
{
    const std::string path = tempPath("seek.bin");
    {
        binarystream::OStreamWrapper out(path);
        out.write(std::uint32_t(0xAAAAAAAA));
        out.write(std::uint32_t(0xBBBBBBBB));
        out.seek(0);
        out.write(std::uint16_t(0x0102));
    }
    // Seeking back does not truncate: two of the eight bytes are replaced and the other six stay.
    EXPECT_EQ(fileBytes(path), std::string("\x02\x01\xAA\xAA\xBB\xBB\xBB\xBB", 8));
    std::filesystem::remove(path);
}

TEST(BinaryStreamWrapper, Failures)
{
    expectMessage([] { binarystream::IStreamWrapper in("/nonexistent/velmarok.bin"); },
        "IStreamWrapper: error opening file stream");
    expectMessage([] { binarystream::OStreamWrapper out("/nonexistent/dir/velmarok.bin"); },
        "OStreamWrapper: error opening file stream");

    const std::string path = tempPath("short.bin");
    {
        // Three bytes are one short of the 32-bit value read below. The temporary stream closes
        // the file at the end of the statement.
        std::ofstream(path, std::ios::binary) << "abc";
    }
    binarystream::IStreamWrapper in(path);
    std::uint32_t value = 0;
    expectMessage([&] { in.read(value); }, "IStreamWrapper::read: error during input");

    // A record that refuses its bytes fails the read as well.
    {
        // The prefix decodes to 65535, above the limit of 1000 in Label::read, which sets failbit;
        // the wrapper must turn that into its exception.
        std::ofstream(path, std::ios::binary) << std::string("\xFF\xFF\0\0", 4);
    }
    binarystream::IStreamWrapper records(path);
    Label label;
    expectMessage([&] { records.read(label); }, "IStreamWrapper::read: error during input");
    std::filesystem::remove(path);
}
