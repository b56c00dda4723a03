#include "config/IniCipherTable.h"
#include "net/ConnectionError.h"
#include "net/Packet.h"
#include "net/ResourceBody.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

namespace {

using namespace voskletNet;

class ResourceBody : public testing::Test {
protected:
    void SetUp() override { ensureResourceCipher(); }

    ResourceBodySettings settings { 0x1234ABCDu, 1u << 20 };

    ReceivedResource received(const std::string& encoded)
    {
        ReceivedResource resource;
        EXPECT_TRUE(makeResourceAnswer("cell_request", "0 0 0 geometry", 1, encoded).readHeader(resource));
        return resource;
    }
};

TEST_F(ResourceBody, RoundTripsPlainAndCompressed)
{
    const std::string body = "terrain cell " + std::string(5000, 'z');
    for (const bool compress : { false, true }) {
        const std::string encoded = encodeResourceBody(body, compress, settings.keyWord);
        EXPECT_NE(encoded.substr(0, 13), body.substr(0, 13)); // enciphered
        const SharedByteBufferRef decoded = decodeResourceBody(received(encoded), settings);
        EXPECT_EQ(decoded.toString(), body);
    }
    // The empty body.
    EXPECT_EQ(decodeResourceBody(received(encodeResourceBody("", false, settings.keyWord)), settings).size(), 0u);
}

TEST_F(ResourceBody, EightByteBodyWithTheMarkIsNotInflated)
{
    const std::string marked = std::string("\x70\x69\x5A\xFF", 4) + "1234";
    const SharedByteBufferRef decoded
        = decodeResourceBody(received(encodeResourceBody(marked, false, settings.keyWord)), settings);
    EXPECT_EQ(decoded.toString(), marked);
}

TEST_F(ResourceBody, BadCompressedBodiesAreConnectionErrors)
{
    const std::string mark("\x70\x69\x5A\xFF\0\0\0\0", 8);
    std::string good = encodeResourceBody(std::string(3000, 'a'), true, 0);
    iniCipherTable.pair1.decode(reinterpret_cast<unsigned char*>(&good[0]), good.size(), 0); // plain again
    std::string damaged = good;
    damaged[10] = char(damaged[10] ^ 0x55);
    // A bomb: 4 MiB of zeros inflate beyond the 1 MiB limit.
    std::string zeros(4u << 20, '\0');
    uLongf bound = compressBound(uLong(zeros.size()));
    std::string bomb(bound, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(&bomb[0]), &bound, reinterpret_cast<const Bytef*>(zeros.data()),
                  uLong(zeros.size()), 9),
        Z_OK);
    bomb.resize(bound);
    // The same bomb naming a length within the limit.
    std::string smallMark = mark;
    smallMark[5] = 4; // 1024
    const std::string bodies[] = {
        mark + "not a zlib stream",
        damaged,
        good.substr(0, good.size() - 6), // cut inside the stream
        mark + bomb,
        smallMark + bomb,
    };
    for (const std::string& plain : bodies) {
        try {
            decodeResourceBody(received(encodeResourceBody(plain, false, settings.keyWord)), settings);
            ADD_FAILURE() << "no error for a body of " << plain.size() << " bytes";
        } catch (const ConnectionError& e) {
            EXPECT_EQ(e.code(), 256);
            EXPECT_NE(std::string(e.what()).find("cell_request/0 0 0 geometry"), std::string::npos);
        }
    }
    // Within a larger limit the same bomb inflates.
    ResourceBodySettings roomy { settings.keyWord, 8u << 20 };
    EXPECT_EQ(decodeResourceBody(received(encodeResourceBody(mark + bomb, false, settings.keyWord)), roomy).size(),
        4u << 20);
}

TEST_F(ResourceBody, TheInflatedBodyDoesNotDependOnTheLengthNamedAfterTheMark)
{
    const std::string body = "terrain cell " + std::string(3000, 'q') + std::string(2000, 'r');
    std::string plain = encodeResourceBody(body, true, 0);
    iniCipherTable.pair1.decode(reinterpret_cast<unsigned char*>(&plain[0]), plain.size(), 0);
    ASSERT_EQ(int(static_cast<unsigned char>(plain[4]) | static_cast<unsigned char>(plain[5]) << 8), int(body.size()));
    // The true length, shorter and longer ones, none, and one beyond the
    // limit: the stream decides.
    for (const std::uint32_t named : { std::uint32_t(body.size()), 100u, 4000u, 5014u, 9000u, 0u, 2u << 20 }) {
        SCOPED_TRACE(named);
        std::string marked = plain;
        for (int i = 0; i < 4; ++i)
            marked[4 + i] = char(named >> (8 * i));
        const SharedByteBufferRef decoded
            = decodeResourceBody(received(encodeResourceBody(marked, false, settings.keyWord)), settings);
        EXPECT_EQ(decoded.toString(), body);
    }
}

} // namespace
