/*
 * Checks one stream interface over memory, standard library streams and files. The tests put in
 * known text, move the position and compare what comes back, so position, size and the good and
 * eof states are checked together. Reading and writing share one position, which is why written
 * text can be read back only after a seek. Saved positions form a stack on the stream, with index
 * 0 as the newest. Memory and standard streams differ in two ways that callers must know: the sign
 * of an offset from the end, and what a short read does to the state.
 */
#include "foundation/MemoryStream.h"
#include "foundation/STLInputOutputStream.h"
#include "foundation/STLInputStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using streams::Stream;

namespace {

// The string is cut to the count that read() returns, so a short read shows up as a shorter text.
std::string readAll(streams::InputStream& stream, std::size_t count)
{
    std::string text(count, '\0');
    text.resize(stream.read(&text[0], count));
    return text;
}

// A failed ASSERT leaves only this helper; the calling test goes on.
void writeText(streams::OutputStream& stream, const std::string& text)
{
    ASSERT_EQ(stream.write(text.data(), text.size()), text.size());
}

// A file below the test's temporary folder, removed afterwards.
class TempFile {
public:
    // The process id keeps test programs that run at the same time apart. The file itself is not
    // created here; a leftover of that name is removed, and removing a missing file is no error.
    explicit TempFile(const std::string& name)
        : m_path(
            (std::filesystem::temp_directory_path() / ("velmarok_" + std::to_string(::getpid()) + "_" + name)).string())
    {
        std::filesystem::remove(m_path);
    }
    ~TempFile() { std::filesystem::remove(m_path); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace

TEST(MemoryStream, NewStreamIsEmptyGoodAndAtEnd)
{
    streams::MemoryInputOutputStream stream;
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_EQ(stream.tell(), 0u);
    EXPECT_TRUE(stream.good());
    // Position 0 equals size 0, which counts as the end although the stream is still good.
    EXPECT_TRUE(stream.eof());
    EXPECT_TRUE(stream.isOpen());
    EXPECT_EQ(stream.capabilities(), 7u);
    EXPECT_EQ(stream.capacity(), 0u);
    char byte;
    EXPECT_EQ(stream.read(&byte, 1), 0u);
}

TEST(MemoryStream, GrowsInSteps4096)
{
    struct Case {
        std::size_t writtenSize;
        Stream::Position capacity;
    };
    // The capacity is the size rounded up to a multiple of 4096: 4096 bytes fill one step exactly,
    // 4097 need a second, and 10000 need three, which is 12288.
    const Case cases[] = { { 1, 4096 }, { 4096, 4096 }, { 4097, 8192 }, { 8192, 8192 }, { 10000, 12288 } };
    for (const Case& c : cases) {
        streams::MemoryOutputStream stream;
        std::string bytes(c.writtenSize, 'x');
        EXPECT_EQ(stream.write(bytes.data(), bytes.size()), bytes.size());
        EXPECT_EQ(stream.size(), c.writtenSize);
        EXPECT_EQ(stream.capacity(), c.capacity) << c.writtenSize;
    }
    // Growth keeps the contents.
    streams::MemoryInputOutputStream stream;
    // 4000 + 200 = 4200 bytes pass the first 4096, so the second write has to grow the memory and
    // carry the first text over.
    std::string first(4000, 'a'), second(200, 'b');
    writeText(stream, first);
    writeText(stream, second);
    stream.seekAbs(0);
    EXPECT_EQ(readAll(stream, 5000), first + second);
}

TEST(MemoryStream, WritePastTheEndTakesNothing)
{
    streams::MemoryInputOutputStream stream;
    writeText(stream, "hello");
    // The seek is not clamped to the size of 5. Beyond the end the stream is neither good nor at
    // eof, and it recovers once the position is back at 5 or less.
    stream.seekAbs(10);
    EXPECT_FALSE(stream.good());
    EXPECT_FALSE(stream.eof());
    EXPECT_EQ(stream.write("x", 1), 0u);
    EXPECT_EQ(stream.size(), 5u);
    char buffer[4];
    EXPECT_EQ(stream.read(buffer, 4), 0u);
    // Writing exactly at the end appends.
    stream.seekAbs(5);
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(stream.write("!", 1), 1u);
    stream.seekAbs(0);
    EXPECT_EQ(readAll(stream, 10), "hello!");
}

TEST(MemoryStream, SeekOrigins)
{
    streams::MemoryInputOutputStream stream;
    writeText(stream, std::string(100, 'z'));
    // In memory an offset from the end counts backwards: 100 - 10 = 90.
    stream.seek(10, Stream::FromEnd);
    EXPECT_EQ(stream.tell(), 90u);
    stream.seek(-20, Stream::FromCurrent);
    EXPECT_EQ(stream.tell(), 70u);
    stream.seek(3, Stream::FromStart);
    EXPECT_EQ(stream.tell(), 3u);
    stream.seek(50, 7); // unknown origin: nothing
    EXPECT_EQ(stream.tell(), 3u);
    // From position 3, 100 - 3 = 97 bytes are left, and reading them leaves the position at 100.
    EXPECT_EQ(readAll(stream, 1000).size(), 97u);
    EXPECT_TRUE(stream.eof());
    // Before the start counts as past the end.
    stream.seek(-200, Stream::FromCurrent);
    EXPECT_FALSE(stream.good());
    char buffer[4];
    EXPECT_EQ(stream.read(buffer, 4), 0u);
}

TEST(MemoryStream, ReadTakesAtMostWhatIsLeft)
{
    streams::MemoryInputOutputStream stream;
    writeText(stream, "0123456789");
    stream.seekAbs(6);
    EXPECT_EQ(readAll(stream, 100), "6789");
    EXPECT_TRUE(stream.eof());
}

TEST(PositionStack, PushAndPopReturn)
{
    streams::MemoryInputOutputStream stream;
    writeText(stream, "0123456789");
    stream.seekAbs(2);
    // Saves the current position 2 first and then moves to 0.
    stream.pushPosition(0, Stream::FromStart);
    EXPECT_EQ(stream.tell(), 0u);
    EXPECT_EQ(readAll(stream, 3), "012");
    stream.popPosition(0);
    EXPECT_EQ(stream.tell(), 2u);
    EXPECT_EQ(stream.savedPositionCount(), 0u);

    // Two saved places: popPosition(1) goes back to the older one.
    stream.seekAbs(1);
    stream.pushPosition(4, Stream::FromStart); // saves 1
    stream.pushPosition(2, Stream::FromCurrent); // saves 4, now at 6
    EXPECT_EQ(stream.tell(), 6u);
    // Index 0 is the newest saved position (4) and index 1 the older one (1). Seeking to them
    // leaves both on the stack.
    stream.seekSavedPosition(0);
    EXPECT_EQ(stream.tell(), 4u);
    stream.seekSavedPosition(1);
    EXPECT_EQ(stream.tell(), 1u);
    EXPECT_EQ(stream.savedPositionCount(), 2u);
    stream.seekAbs(9);
    // Going back to index 1 also drops the newer entry above it, so the count falls from 2 to 0.
    stream.popPosition(1);
    EXPECT_EQ(stream.tell(), 1u);
    EXPECT_EQ(stream.savedPositionCount(), 0u);
}

TEST(PositionStack, TooFewSavedPositionsThrowAndKeepTheStack)
{
    streams::MemoryInputOutputStream stream;
    writeText(stream, "0123456789");
    // The index must be below the number of saved positions: with none saved even 0 is refused,
    // with one saved 1 is refused.
    EXPECT_THROW(stream.popPosition(0), streams::StreamException);
    stream.pushPosition(5, Stream::FromStart);
    EXPECT_THROW(stream.popPosition(1), streams::StreamException);
    EXPECT_THROW(stream.seekSavedPosition(1), streams::StreamException);
    EXPECT_EQ(stream.savedPositionCount(), 1u);
    EXPECT_EQ(stream.tell(), 5u);
    stream.popPosition(0);
    // writeText() had left the position at the end, 10, and that is what the push saved.
    EXPECT_EQ(stream.tell(), 10u);
}

TEST(STLInputStream, ReadsSeeksAndReportsShortReads)
{
    auto* text = new std::istringstream("abcdefghij");
    streams::STLInputStream stream(text, true);
    EXPECT_EQ(stream.capabilities(), 5u);
    EXPECT_TRUE(stream.isOpen());
    EXPECT_EQ(stream.size(), 10u);
    EXPECT_EQ(stream.tell(), 0u);
    // 10 - 3 = 7; the memory stream would need +3 for the same place.
    stream.seek(-3, Stream::FromEnd); // over standard streams the offset is added to the end
    EXPECT_EQ(stream.tell(), 7u);
    EXPECT_EQ(readAll(stream, 2), "hi");
    stream.seekAbs(1);
    // Saves 1 and moves to 5, where "f" stands; the pop below returns to 1, where "b" stands.
    stream.pushPosition(4, Stream::FromCurrent);
    EXPECT_EQ(readAll(stream, 1), "f");
    stream.popPosition();
    EXPECT_EQ(readAll(stream, 1), "b");

    // A short read answers what arrived and fails the stream.
    stream.seekAbs(8);
    EXPECT_EQ(readAll(stream, 5), "ij");
    EXPECT_FALSE(stream.good());
    EXPECT_TRUE(stream.eof());
    // A failed standard stream has no position to report, so tell() gives npos, while size() still
    // answers.
    EXPECT_EQ(stream.tell(), Stream::npos);
    EXPECT_EQ(stream.size(), 10u);
}

TEST(FileInputStream, MissingFileIsNotGood)
{
    // A missing file does not throw; it shows in the state, and reads then return 0.
    streams::FileInputStream stream("/nonexistent/velmarok/file.bin");
    EXPECT_FALSE(stream.isOpen());
    EXPECT_FALSE(stream.good());
    char byte;
    EXPECT_EQ(stream.read(&byte, 1), 0u);
}

TEST(FileInputStream, ReadsAFile)
{
    TempFile file("read.bin");
    {
        // The inner block closes the file, so its text is written out before the stream under test
        // opens it.
        std::ofstream out(file.path(), std::ios::binary);
        out << "0123456789";
    }
    streams::FileInputStream stream(file.path());
    EXPECT_TRUE(stream.isOpen());
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(stream.size(), 10u);
    stream.seekAbs(4);
    EXPECT_EQ(readAll(stream, 3), "456");
    stream.close();
    EXPECT_FALSE(stream.isOpen());
}

// Positions pass 4 GiB: a sparse file of 5 GiB is measured and read at its end.
TEST(FileInputStream, PositionsPast4GiB)
{
    TempFile file("large.bin");
    // 5 GiB is 5368709120. Cut to 32 bits it would become 1 GiB, so a narrowed position would be
    // noticed.
    const std::uint64_t size = 5ull << 30;
    {
        // resize_file() needs an existing file, so an empty one is made first.
        std::ofstream out(file.path(), std::ios::binary);
    }
    std::error_code error;
    // Grown to 4 bytes short of the full size; the write of "WXYZ" adds the rest. File systems
    // that refuse this skip the test.
    std::filesystem::resize_file(file.path(), size - 4, error);
    if (error)
        GTEST_SKIP() << "no sparse file: " << error.message();
    {
        // std::ios::in keeps the contents; opened for output alone, the file would be cut to zero
        // length.
        std::ofstream out(file.path(), std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(std::streamoff(size - 4));
        out.write("WXYZ", 4);
    }
    streams::FileInputStream stream(file.path());
    EXPECT_EQ(stream.size(), size);
    stream.seekAbs(size - 4);
    EXPECT_EQ(stream.tell(), size - 4);
    EXPECT_EQ(readAll(stream, 4), "WXYZ");
    stream.seek(-2, Stream::FromEnd);
    EXPECT_EQ(stream.tell(), size - 2);
}

TEST(STLInputOutputStream, KeepsReadAndWritePositionsTogether)
{
    auto* text = new std::stringstream(std::ios::in | std::ios::out | std::ios::binary);
    streams::STLInputOutputStream stream(text, true);
    writeText(stream, "hello world");
    EXPECT_EQ(stream.tell(), 11u);
    EXPECT_EQ(stream.size(), 11u);
    stream.seekAbs(6);
    EXPECT_EQ(readAll(stream, 5), "world");
    stream.seekAbs(0);
    // Overwrites "h" in place and leaves the position at 1, so the read goes on with "ello"
    // without a seek between.
    writeText(stream, "J");
    EXPECT_EQ(readAll(stream, 4), "ello");
    EXPECT_EQ(stream.tell(), 5u);
    // The position is 5, so this replaces the space and the length stays 11.
    writeText(stream, "!");
    stream.seekAbs(0);
    EXPECT_EQ(readAll(stream, 20), "Jello!world");
}

TEST(STLInputOutputStream, OverAFile)
{
    TempFile file("rw.bin");
    // Without trunc, opening for both input and output fails when the file does not exist, as is
    // the case here.
    auto* out = new std::fstream(file.path(), std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
    {
        streams::STLInputOutputStream stream(out, true);
        EXPECT_TRUE(stream.isOpen());
        writeText(stream, "abcdef");
        stream.seek(-2, Stream::FromCurrent);
        EXPECT_EQ(readAll(stream, 2), "ef");
        stream.seekAbs(1);
        // Replaces the bytes at 1 and 2 without inserting, so "abcdef" becomes "aXYdef" and the
        // size stays 6.
        writeText(stream, "XY");
        stream.flush();
        EXPECT_EQ(stream.size(), 6u);
    }
    std::ifstream in(file.path(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "aXYdef");
}
