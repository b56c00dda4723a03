/*
 * Tests the binary format that Writer produces and Reader takes back, mostly over memory streams.
 * A value is stored as its raw bytes and a string as a 4-byte length followed by its characters
 * without a terminator. Nothing in the data tells the types, so reads have to follow the order and
 * types of the writes. Tests that read first fill a buffer and then seek back to 0, since writing
 * leaves the position at the end. A transfer that cannot be completed must end in a
 * StreamException.
 */
#include "foundation/MemoryStream.h"
#include "foundation/Reader.h"
#include "foundation/STLInputStream.h"
#include "foundation/Writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace {

// Takes the length from the stream, because the bytes contain zeros that would end a C string
// early.
std::string bytesOf(streams::MemoryStream& stream)
{
    return std::string(stream.data(), std::size_t(stream.size()));
}

// Three floats without padding, so a raw copy is exactly 12 bytes.
struct Vec3 {
    float x, y, z;
};

// Takes at most one byte per call, or none at all once full.
class TrickleStream : public streams::MemoryOutputStream {
public:
    explicit TrickleStream(std::size_t limit)
        : m_limit(limit)
    {
    }
    std::size_t write(const void* buffer, std::size_t count) override
    {
        if (count == 0 || size() >= m_limit)
            return 0;
        // Passes on one byte whatever count asks for, so a caller has to use the returned number
        // and go on from there.
        return MemoryOutputStream::write(buffer, 1);
    }

private:
    std::size_t m_limit;
};

} // namespace

TEST(Writer, ValuesAreLittleEndianRawBytes)
{
    streams::MemoryOutputStream buffer;
    streams::Writer writer(&buffer, false);
    writer.write(std::uint32_t(0x01020304));
    writer.write(std::uint16_t(0xBEEF));
    writer.write(Vec3 { 1.0f, 2.0f, 3.0f });
    const std::string bytes = bytesOf(buffer);
    ASSERT_EQ(bytes.size(), 4u + 2u + 12u);
    EXPECT_EQ(bytes.substr(0, 6), std::string("\x04\x03\x02\x01\xEF\xBE", 6));
    float y;
    // y lies at 4 + 2 + 4 = 10, which is not a multiple of 4, so it is copied out instead of being
    // read through a float pointer.
    std::memcpy(&y, bytes.data() + 10, 4);
    EXPECT_EQ(y, 2.0f);
}

TEST(Writer, StringIsLengthAndCharacters)
{
    streams::MemoryOutputStream buffer;
    streams::Writer writer(&buffer, false);
    writer.write(std::string("abc"));
    writer.write("de"); // a C string is written as a string too
    // 4 + 3 + 4 + 2 = 13 bytes. The size is passed because the literal contains zeros.
    EXPECT_EQ(bytesOf(buffer), std::string("\x03\0\0\0abc\x02\0\0\0de", 13));
}

TEST(Writer, RepeatsUntilAllBytesAreTaken)
{
    TrickleStream trickle(100);
    streams::Writer writer(&trickle, false);
    writer.write(std::uint64_t(0x1122334455667788ull));
    writer.write(std::string("xyz"));
    // 8 bytes for the number, 4 for the length and 3 characters, each taken by a call of its own.
    EXPECT_EQ(bytesOf(trickle), std::string("\x88\x77\x66\x55\x44\x33\x22\x11\x03\0\0\0xyz", 15));
}

// A stream that takes no bytes must not make the writer loop for ever.
TEST(Writer, StreamTakingNothingThrows)
{
    streams::MemoryOutputStream full;
    full.seekAbs(1); // past the end: every write takes 0 bytes
    streams::Writer writer(&full, false);
    EXPECT_THROW(writer.write(std::uint32_t(7)), streams::StreamException);
    EXPECT_THROW(writer.write(std::string("abc")), streams::StreamException);

    TrickleStream trickle(6); // takes the length prefix, then 2 characters
    streams::Writer partial(&trickle, false);
    EXPECT_THROW(partial.write(std::string("abcdef")), streams::StreamException);
    // The 4 length bytes and "ab" stay in the stream: a failed write is not rolled back.
    EXPECT_EQ(trickle.size(), 6u);
}

TEST(Reader, ReadsBackWhatTheWriterWrote)
{
    streams::MemoryInputOutputStream buffer;
    {
        // The writer is gone at the end of this block while the buffer is still used below, as the
        // false flag leaves the stream with the caller.
        streams::Writer writer(&buffer, false);
        writer.write(std::uint32_t(42));
        writer.write(Vec3 { 1.5f, -2.0f, 8.25f });
        writer.write(std::string("abc"));
        writer.write(std::string());
        writer.write(2.5);
    }
    buffer.seekAbs(0);
    streams::Reader reader(&buffer, false);
    EXPECT_EQ(reader.readInt32(), 42u);
    Vec3 v = reader.read<Vec3>();
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -2.0f);
    EXPECT_EQ(v.z, 8.25f);
    EXPECT_EQ(reader.read<std::string>(), "abc");
    EXPECT_EQ(reader.readString(), "");
    EXPECT_EQ(reader.read<double>(), 2.5);
    EXPECT_TRUE(reader.eof());
}

TEST(Reader, StringIsCutAtAZeroByte)
{
    streams::MemoryInputOutputStream buffer;
    // The length says 5 and covers a, b, a zero byte, c and d. The result stops at the zero, but
    // the position must move past all five, or the number after them would be misread.
    const std::string stored("\x05\0\0\0ab\0cd\x01\0\0\0", 13);
    buffer.write(stored.data(), stored.size());
    buffer.seekAbs(0);
    streams::Reader reader(&buffer, false);
    EXPECT_EQ(reader.read<std::string>(), "ab");
    EXPECT_EQ(reader.read<std::uint32_t>(), 1u); // all 5 bytes were consumed
}

TEST(Reader, ShortReadsThrow)
{
    struct Case {
        std::string stored;
        bool readString;
        const char* message;
    };
    // Too few bytes for a number and a cut-off length prefix give the first message, as the prefix
    // is read like any value; missing characters give the second. The last length is 0xFFFFFFF0
    // with 6 characters behind it. Its literal is in two pieces because a to f are hex digits and
    // would otherwise continue the \xFF escape.
    const Case cases[] = {
        { std::string("\x01\x02\x03", 3), false, "ERROR in T Reader::read<T>(): could not read enough data!" },
        { std::string("\x02\0", 2), true, "ERROR in T Reader::read<T>(): could not read enough data!" },
        { std::string("\x04\0\0\0abc", 7), true,
            "ERROR in T Reader::read<std::string>(): could not read enough data!" },
        // A corrupt length far beyond the stream fails without a huge allocation.
        { std::string("\xF0\xFF\xFF\xFF"
                      "abcdef",
              10),
            true, "ERROR in T Reader::read<std::string>(): could not read enough data!" },
    };
    for (const Case& c : cases) {
        streams::MemoryInputOutputStream buffer;
        buffer.write(c.stored.data(), c.stored.size());
        buffer.seekAbs(0);
        streams::Reader reader(&buffer, false);
        // Caught by hand because the message is compared too, which EXPECT_THROW does not do.
        try {
            if (c.readString)
                reader.read<std::string>();
            else
                reader.read<std::uint32_t>();
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const streams::StreamException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(Reader, ShortReadOverAStandardStreamThrows)
{
    // No pointer to either heap object is kept here; the true flags hand the inner stream to
    // STLInputStream and that one to the reader.
    streams::Reader reader(new streams::STLInputStream(new std::istringstream(std::string("\x01\x02", 2)), true), true);
    EXPECT_THROW(reader.read<std::uint32_t>(), streams::StreamException);
}

TEST(Reader, KeepsItsOwnPositionStack)
{
    streams::MemoryInputOutputStream buffer;
    buffer.write("\x01\0\0\0\x02\0\0\0", 8);
    buffer.seekAbs(0);
    streams::Reader reader(&buffer, false);
    // Saves position 0 on the reader's own stack and moves the shared buffer to 4, where the 2 is
    // stored. The buffer's stack stays empty, so both can save positions without popping each
    // other's.
    reader.pushPosition(4, streams::Stream::FromStart);
    EXPECT_EQ(reader.read<std::uint32_t>(), 2u);
    EXPECT_EQ(reader.savedPositionCount(), 1u);
    EXPECT_EQ(buffer.savedPositionCount(), 0u);
    reader.popPosition();
    EXPECT_EQ(buffer.tell(), 0u);
    EXPECT_EQ(reader.read<std::uint32_t>(), 1u);
}
