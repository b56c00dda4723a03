#include "config/IniCipherTable.h"
#include "net/ConnectionError.h"
#include "net/Packet.h"
#include "net/ResourceBody.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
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

// zeros bytes of zeros as one zlib stream, behind the mark naming named,
// made without holding the zeros.
std::string zeroBomb(std::uint64_t zeros, std::uint32_t named)
{
    std::string out("\x70\x69\x5A\xFF", 4);
    for (int i = 0; i < 4; ++i)
        out += char(named >> (8 * i));
    z_stream stream {};
    EXPECT_EQ(deflateInit(&stream, 9), Z_OK);
    std::string block(1u << 20, '\0');
    unsigned char chunk[65536];
    for (std::uint64_t left = zeros; left > 0 || stream.avail_in > 0;) {
        if (stream.avail_in == 0 && left > 0) {
            const std::uint64_t n = std::min<std::uint64_t>(left, block.size());
            stream.next_in = reinterpret_cast<Bytef*>(&block[0]);
            stream.avail_in = uInt(n);
            left -= n;
        }
        do {
            stream.next_out = chunk;
            stream.avail_out = sizeof chunk;
            deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(reinterpret_cast<char*>(chunk), sizeof chunk - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

std::uint64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

// The peak of this process image's own memory (VmHWM). Not getrusage's
// maximum: that one carries over the peak of the process it was started
// from (a death test's child starts from its parent's), so that whatever
// the tests before had held counted as growth here.
std::uint64_t peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// A body's memory is what the peer makes it inflate to, never more: in a
// child of its own (the peak of resident memory is the process's), a body
// that inflates beyond the limit is refused while nothing of it is held,
// or with the most it named within the limit, and one within the limit
// holds its length once.
TEST_F(ResourceBody, AnAnswerNearTheLimitIsHeldOnceAndOneBeyondItNever)
{
    // A fresh process for each child: a forked one would start from the
    // parent's peak.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr std::uint64_t kMiB = 1u << 20;
    const ResourceBodySettings tight { settings.keyWord, 24 * kMiB };
    struct Case {
        std::uint64_t zeros;
        std::uint32_t named;
        bool accepted;
        std::uint64_t mostGrowth;
    };
    constexpr std::uint64_t kSlack = 6 * kMiB;
#if defined(__SANITIZE_THREAD__)
    // The thread checker's build: resident memory also holds the checker's
    // shadow of every byte touched (twice and more the bytes themselves),
    // and its allocator copies a block it resizes instead of moving its
    // pages. The bounds hold at that scale there (the other builds keep them
    // as they stand): a body inflated beyond the limit still breaks them.
    constexpr std::uint64_t kCheckerScale = 6;
#else
    constexpr std::uint64_t kCheckerScale = 1;
#endif
    const Case cases[] = {
        { 32 * kMiB, std::uint32_t(32 * kMiB), false, kSlack }, // names its true length, beyond the limit
        // Names a length within it: at most that length is held.
        { 32 * kMiB, std::uint32_t(20 * kMiB), false, 20 * kMiB + kSlack },
        { 32 * kMiB, 0u, false, kSlack }, // names none
        // Names more than its stream can hold: nothing is.
        { 4 * kMiB, std::uint32_t(20 * kMiB), true, 4 * kMiB + kSlack },
        { 20 * kMiB, std::uint32_t(23 * kMiB), true, 20 * kMiB + kSlack }, // a wrong length within the limit
        { 20 * kMiB, std::uint32_t(20 * kMiB), true, 20 * kMiB + kSlack },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.zeros / kMiB) + " MiB naming " + std::to_string(c.named));
        const ReceivedResource resource
            = received(encodeResourceBody(zeroBomb(c.zeros, c.named), false, settings.keyWord));
        EXPECT_EXIT(
            {
                const std::uint64_t before = residentBytes();
                bool accepted = false;
                try {
                    accepted = decodeResourceBody(resource, tight).size() == c.zeros;
                } catch (const ConnectionError&) {
                }
                const std::uint64_t growth = peakResidentBytes() - before;
                std::exit(accepted == c.accepted && growth < kCheckerScale * c.mostGrowth ? 0 : int(1 + growth / kMiB % 200));
            },
            testing::ExitedWithCode(0), "");
    }
}

} // namespace

