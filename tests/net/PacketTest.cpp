/*
 * Pins the byte layout of resource packets and how headers and payloads decode at their limits and
 * when cut short. Packets are built with the make functions, then compared with hand-written bytes
 * or read back into a ReceivedResource. Integers travel as four bytes, most significant first, and
 * strings as such a length followed by their characters. A short header throws, while oversized
 * lengths and cut resource payloads return false and log a line, which CapturedLog catches.
 */
#include "net/ConnectionError.h"
#include "net/Packet.h"
#include "tests/CapturedLog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace voskletNet;

// Takes integers so that zero bytes can be spelled out; a plain literal converted to std::string
// would stop at the first one.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

TEST(PacketFormat, KeepAliveRequestHasTheWireBytes)
{
    const ResourcePacket packet = makeResourceRequest("keep-alive", "message");
    ASSERT_EQ(packet.chunkCount(), 1u);
    EXPECT_EQ(packet.chunk(0).toString(),
        bytes({ 0, 0, 0, 0x0A }) + "keep-alive" + bytes({ 0, 0, 0, 7 }) + "message");
    // Two length fields and their texts: 4 + 10 + 4 + 7 = 25, which returns as 0x19 in the header
    // below.
    EXPECT_EQ(packet.payloadLength(), 25u);
    const std::string wire = packet.wireBytes();
    EXPECT_EQ(wire, bytes({ 0, 0, 0, 0x19, 0, 0, 0, 7 }) + "res_req" + packet.chunk(0).toString());
    EXPECT_EQ(wire.size(), 40u);
    // An empty type and identifier: two zero lengths.
    EXPECT_EQ(makeResourceRequest("", "").chunk(0).toString(), std::string(8, '\0'));
}

TEST(PacketFormat, HeaderLimits)
{
    struct Case {
        std::uint32_t idLength;
        std::uint32_t packetLength;
        bool valid;
        const char* lines;
    };
    const Case cases[] = {
        { 1023, 134217727, true, "" },
        { 1024, 0, false, "header.id_length == 1024" },
        { 0, 134217728, false, "header.packet_length == 134217728" },
        { 0xFFFFFFFF, 0xFFFFFFFF, false, "header.id_length == 4294967295|header.packet_length == 4294967295" },
    };
    for (const Case& c : cases) {
        std::string wire(8, '\0');
        for (int i = 0; i < 4; ++i) {
            // Packet length comes before name length, both most significant byte first. For 1024
            // (0x400) the shifts by 24, 16, 8 and 0 give 00 00 04 00.
            wire[i] = char(c.packetLength >> (24 - 8 * i));
            wire[4 + i] = char(c.idLength >> (24 - 8 * i));
        }
        testsupport::CapturedLog log(1);
        PacketHeader header;
        EXPECT_EQ(header.decode(reinterpret_cast<const std::uint8_t*>(wire.data()), 8), c.valid);
        // The decoded numbers are kept even when the header is rejected, so these checks hold for
        // every case.
        EXPECT_EQ(header.idLength, c.idLength);
        EXPECT_EQ(header.packetLength, c.packetLength);
        EXPECT_TRUE(header.filled);
        const std::string text = log.take();
        std::string expected = c.lines;
        std::size_t lines = 0;
        // Splits the expected text at the bars: the last case yields two lines, as both limits are
        // reported even when both fail. An empty text skips the loop and leaves the count at zero.
        for (std::size_t from = 0; !expected.empty();) {
            const std::size_t bar = expected.find('|', from);
            const std::string line = expected.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
            EXPECT_NE(text.find("[w 1] " + line + "\n"), std::string::npos) << text;
            ++lines;
            if (bar == std::string::npos)
                break;
            from = bar + 1;
        }
        // Counting newlines rules out extra messages, which the searches above would not notice.
        EXPECT_EQ(std::size_t(std::count(text.begin(), text.end(), '\n')), lines) << text;
    }
    // A header found valid is not tested again: a second check logs nothing.
    PacketHeader header;
    header.idLength = 3;
    ASSERT_TRUE(header.isValid());
    testsupport::CapturedLog log(1);
    EXPECT_TRUE(header.isValid());
    EXPECT_EQ(log.take(), "");
}

TEST(PacketFormat, ShortHeaderIsMalformed)
{
    const std::uint8_t seven[7] = {};
    try {
        PacketHeader().decode(seven, 7);
        FAIL();
    } catch (const ConnectionError& e) {
        EXPECT_EQ(e.code(), 256);
        EXPECT_FALSE(e.detail());
        EXPECT_STREQ(e.what(), "short message while trying to decode PacketHeader");
    }
}

TEST(PacketFormat, ReaderNeverReadsPastTheEnd)
{
    // A string whose length field exceeds the remaining bytes fails and
    // leaves the position on the length field.
    SharedByteBufferRef buffer = SharedByteBufferRef::copyOf("\0\0\0\x09" "abc", 7);
    PacketReader reader(buffer);
    std::string text;
    EXPECT_FALSE(reader.readString(text));
    EXPECT_EQ(reader.position(), 0u);
    std::uint32_t value = 0;
    // Works only because the failed read did not consume the length: the same four bytes now yield
    // 9, more than the 3 bytes behind them.
    EXPECT_TRUE(reader.readU32(value));
    EXPECT_EQ(value, 9u);
    EXPECT_FALSE(reader.readU32(value)); // 3 bytes left
    EXPECT_EQ(reader.position(), 4u);
    EXPECT_FALSE(reader.readString(text));
}

TEST(PacketFormat, ResourceRecords)
{
    const ResourcePacket answer = makeResourceAnswer("cell_request", "1 2 3 geometry", 7, "");
    EXPECT_TRUE(answer.isResource());
    ReceivedResource resource;
    ASSERT_TRUE(answer.readHeader(resource));
    EXPECT_EQ(resource.type, "cell_request");
    EXPECT_EQ(resource.identifier, "1 2 3 geometry");
    EXPECT_EQ(resource.value, 7u);
    EXPECT_EQ(resource.data.get(), answer.chunk(0).get()); // shared, not copied
    // The payload ends right after the value: an empty body.
    EXPECT_EQ(resource.dataOffset, answer.chunk(0).size());

    // Only "res" itself with a chunk is a resource.
    ResourcePacket longer("resX");
    longer.addChunk(answer.chunk(0));
    EXPECT_FALSE(longer.isResource());
    EXPECT_FALSE(longer.readHeader(resource));
    EXPECT_FALSE(ResourcePacket("res").isResource());

    // A payload cut inside the value.
    ResourcePacket cut("res");
    // The body is empty, so dropping the last byte leaves three of the value's four.
    cut.addChunk(answer.chunk(0).slice(0, answer.chunk(0).size() - 1));
    testsupport::CapturedLog log(10);
    EXPECT_FALSE(cut.readHeader(resource));
    EXPECT_NE(log.take().find("[w 10] Resource header could not be read."), std::string::npos);
}

} // namespace
