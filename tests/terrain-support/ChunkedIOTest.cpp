/*
 * Checks the chunk container against exact bytes: a 12-byte header, the chunk data, then a table
 * of entries that ends the file. The tests write through ChunkedIO and its chunks, let the
 * container close, then compare the file on disk or open it again. Closing matters, since pending
 * chunks and the table reach the file through commit() or at the end of the container's life.
 * Further tests change existing files to follow where chunks and table move, and the last ones
 * feed damaged, random or nearly full containers.
 */
#include "terrain-support/ChunkedIO.h"

#include "foundation/MemoryStream.h"
#include "foundation/Reader.h"
#include "foundation/STLInputOutputStream.h"
#include "foundation/Writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <unistd.h>

using io::ChunkedIO;

namespace {

// memcpy keeps the byte order of the machine, so the text is little-endian on a little-endian
// host.
std::string le32(std::uint32_t v)
{
    std::string s(4, '\0');
    std::memcpy(&s[0], &v, 4);
    return s;
}

// One table entry of 16 bytes: type, id, offset from the start of the file, size. Four characters
// of the type are copied whatever its length, so shorter names need padding, as in "BIG " further
// down.
std::string entry(const char* type, std::uint32_t id, std::uint32_t offset, std::uint32_t size)
{
    return std::string(type, 4) + le32(id) + le32(offset) + le32(size);
}

// Reads from the start wherever the chunk stood before, and leaves it behind the last byte read.
// The text is cut to the bytes really read, so a short read shows as a wrong text and not as
// trailing zeros.
std::string chunkText(io::Chunk& chunk)
{
    std::string text(std::size_t(chunk.size()), '\0');
    chunk.seekAbs(0);
    text.resize(chunk.read(&text[0], text.size()));
    return text;
}

// Writes at the chunk's current position, so an earlier seek decides whether bytes are replaced or
// added.
void writeText(io::Chunk& chunk, const std::string& text)
{
    ASSERT_EQ(chunk.write(text.data(), text.size()), text.size());
}

class ChunkedIOTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name keep tests that run side by side out of each other's files.
        m_dir = std::filesystem::temp_directory_path()
            / ("velmarok_chunked_" + std::to_string(::getpid()) + "_" + test->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string path(const std::string& name = "file.cpm") const { return (m_dir / name).string(); }

    static std::string fileBytes(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static void setFileBytes(const std::string& file, const std::string& bytes)
    {
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    }

    // The two-chunk file of the container's worked example.
    std::string writeExample()
    {
        const std::string file = path("example.cpm");
        ChunkedIO out(file, ChunkedIO::Write | ChunkedIO::Truncate);
        out.setFileType("CMPM");
        writeText(*out.createChunk("AAAA"), "0123456789");
        writeText(*out.createChunk("BBBB"), "abcdefghijklmnopqrst");
        out.commit();
        return file;
    }

    std::filesystem::path m_dir;
};

// The header holds the type, the chunk count and the table offset in 12 bytes. With 10 + 20 bytes
// of data the table starts at 42, and two entries of 16 bring the file to 74.
const std::string kExampleBytes = std::string("CMPM") + le32(2) + le32(42) + "0123456789" + "abcdefghijklmnopqrst"
    + entry("AAAA", 1, 12, 10) + entry("BBBB", 2, 22, 20);

} // namespace

TEST_F(ChunkedIOTest, NewContainerIsItsHeader)
{
    {
        ChunkedIO out(path(), ChunkedIO::Write | ChunkedIO::Truncate);
        out.setFileType("CMPM");
        EXPECT_EQ(out.mode(), unsigned(ChunkedIO::Write | ChunkedIO::Truncate | ChunkedIO::OwnsStream));
        // Ranges are half-open: the free space begins right behind the header, at 12, and ends
        // before 2^32 - 1.
        EXPECT_EQ(out.freeSpace().ranges(), (std::vector<io::Range> { { 12, 4294967295u } }));
    }
    EXPECT_EQ(fileBytes(path()), std::string("CMPM") + le32(0) + le32(12));
}

TEST_F(ChunkedIOTest, WorkedExampleByteForByte)
{
    const std::string file = writeExample();
    EXPECT_EQ(fileBytes(file), kExampleBytes);
    EXPECT_EQ(fileBytes(file).size(), 74u);
}

TEST_F(ChunkedIOTest, ReadingTheExample)
{
    ChunkedIO in(writeExample(), ChunkedIO::Read);
    EXPECT_EQ(in.fileType(), FourCC("CMPM"));
    ASSERT_EQ(in.chunkCount(), 2u);
    io::Chunk* b = in.findChunk("BBBB");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b, in.getChunk(1));
    EXPECT_EQ(b, in.getChunkById(2));
    EXPECT_EQ(b->id(), 2u);
    EXPECT_EQ(b->type(), FourCC("BBBB"));
    EXPECT_EQ(in.getChunkById(3), nullptr);
    EXPECT_EQ(in.findChunk("CCCC"), nullptr);
    // The table at 42 counts as free space: chunk data may be placed over it, and the table then
    // moves behind the data.
    EXPECT_EQ(in.freeSpace().ranges(), (std::vector<io::Range> { { 42, 4294967295u } }));

    io::Chunk* a = in.getChunk(0);
    char buffer[100];
    // Asks for more than the chunk's 10 bytes: the read stops at the chunk's end and does not run
    // on into "BBBB".
    EXPECT_EQ(a->read(buffer, 30), 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_TRUE(a->eof());
    EXPECT_EQ(a->read(buffer, 30), 0u);

    b->seekAbs(0);
    EXPECT_EQ(b->read(buffer, 5), 5u);
    // FromEnd counts backwards: 20 - 5 = 15, the place of the letter p.
    b->seek(5, streams::Stream::FromEnd);
    EXPECT_EQ(b->read(buffer, 100), 5u);
    EXPECT_EQ(std::string(buffer, 5), "pqrst");
    b->seek(30, streams::Stream::FromStart); // past the end: nothing to read
    EXPECT_EQ(b->read(buffer, 100), 0u);
    // Reads past a chunk's end are cut off before they reach the file, so the stream shared by the
    // chunks keeps no error state.
    EXPECT_TRUE(in.fileStream()->good());
}

TEST_F(ChunkedIOTest, WrittenClosedAndReadBackIdentically)
{
    // The fixed seed gives the same 40 chunks in each run. Sizes go from 0 to 8999; for an empty
    // chunk the writing loop below does nothing.
    std::mt19937 random(99);
    std::vector<std::pair<FourCC, std::string>> chunks;
    const char* types[] = { "CMSH", "RESR", "CMND", "CMMG" };
    for (int i = 0; i < 40; ++i) {
        std::string data(std::size_t(random() % 9000), '\0');
        for (char& c : data)
            c = char(random());
        chunks.emplace_back(FourCC(types[i % 4]), data);
    }
    {
        ChunkedIO out(path(), ChunkedIO::Write | ChunkedIO::Truncate);
        out.setFileType("TEST");
        for (auto& [type, data] : chunks) {
            io::Chunk* chunk = out.createChunk(type);
            // In pieces, to cross the memory buffer's growth steps.
            for (std::size_t done = 0; done < data.size(); done += 1000)
                ASSERT_GT(chunk->write(data.data() + done, std::min<std::size_t>(1000, data.size() - done)), 0u);
            if (chunks.size() % 3 == 0)
                chunk->close(); // commits this one chunk now
        }
    }
    const std::string bytes = fileBytes(path());
    ChunkedIO in(path(), ChunkedIO::Read);
    EXPECT_EQ(in.fileType(), FourCC("TEST"));
    EXPECT_EQ(in.header().chunkCount, chunks.size());
    ASSERT_EQ(in.chunkCount(), chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        io::Chunk* chunk = in.getChunk(i);
        EXPECT_EQ(chunk->type(), chunks[i].first);
        EXPECT_EQ(chunk->id(), i + 1);
        EXPECT_EQ(chunkText(*chunk), chunks[i].second) << i;
    }
    // The table is the end of the file.
    EXPECT_EQ(bytes.size(), in.header().tableOffset + 16 * chunks.size());
}

TEST_F(ChunkedIOTest, TableToleratesPartialEntryAndDuplicateIds)
{
    // A trailing partial entry is ignored.
    const std::string file = writeExample();
    // Seven bytes cannot make another entry of 16, so the count stays at 2.
    setFileBytes(file, fileBytes(file) + "1234567");
    {
        ChunkedIO in(file, ChunkedIO::Read);
        EXPECT_EQ(in.chunkCount(), 2u);
    }
    // Two entries with the same id: the first wins; ids go on after the largest.
    setFileBytes(file,
        std::string("TEST") + le32(3) + le32(12 + 6) + "xxxyyy" + entry("AAAA", 5, 12, 3) + entry("BBBB", 5, 15, 3)
            + entry("CCCC", 9, 0, 0));
    ChunkedIO in(file, ChunkedIO::Read | ChunkedIO::Write);
    // The second chunk with id 5 is hidden only from the lookup by id; by position it can still be
    // reached. The empty "CCCC" may have offset 0, although that lies in the header.
    ASSERT_EQ(in.chunkCount(), 3u);
    EXPECT_EQ(in.getChunkById(5)->type(), FourCC("AAAA"));
    EXPECT_EQ(chunkText(*in.getChunk(1)), "yyy");
    EXPECT_EQ(chunkText(*in.getChunk(2)), "");
    EXPECT_EQ(in.createChunk("DDDD")->id(), 10u);
}

TEST_F(ChunkedIOTest, SubChunks)
{
    streams::MemoryOutputStream data;
    {
        streams::Writer writer(&data, false);
        writer.write(std::uint32_t(7));
        writer.write(std::string("name"));
    }
    std::uint32_t firstId = 0, secondId = 0;
    {
        ChunkedIO out(path(), ChunkedIO::Write | ChunkedIO::Truncate);
        io::Chunk* chunk = out.createChunk("CMSH");
        writeText(*chunk, "head");
        firstId = io::writeSubChunk(*chunk, "REST", data.data(), std::size_t(data.size()));
        secondId = io::writeSubChunk(*chunk, "ABCD", "hello", 5);
        writeText(*chunk, "tail");
        // Ids count up across containers and streams.
        streams::MemoryOutputStream elsewhere;
        EXPECT_EQ(io::writeSubChunk(elsewhere, "ZZZZ", "", 0), secondId + 1);
    }
    // Only the difference is fixed: the counter is shared, so the first id depends on what ran
    // earlier in this process.
    EXPECT_EQ(secondId, firstId + 1);
    EXPECT_NE(firstId, 0u);

    ChunkedIO in(path(), ChunkedIO::Read);
    io::Chunk* chunk = in.findChunk("CMSH");
    ASSERT_NE(chunk, nullptr);
    chunk->seekAbs(4);
    std::unique_ptr<io::SubChunk> rest = chunk->getSubChunk();
    EXPECT_EQ(rest->type(), FourCC("REST"));
    EXPECT_EQ(rest->id(), firstId);
    EXPECT_EQ(rest->size(), data.size());
    // The 4 bytes of "head" and the 12 of the sub-chunk's header (type, id, size) put the data at
    // 16, counted from the start of the chunk.
    EXPECT_EQ(rest->info().offset, 16u);
    // getSubChunk() moves the parent behind the sub-chunk at once. Reading through rest does not
    // move the parent, which is why the next getSubChunk() finds "ABCD".
    EXPECT_EQ(chunk->tell(), 16u + data.size());
    streams::Reader reader(rest.get(), false);
    EXPECT_EQ(reader.read<std::uint32_t>(), 7u);
    EXPECT_EQ(reader.read<std::string>(), "name");
    EXPECT_TRUE(rest->eof());

    std::unique_ptr<io::SubChunk> hello = chunk->getSubChunk();
    EXPECT_EQ(hello->size(), 5u);
    EXPECT_EQ(hello->info().offset, 16u + data.size() + 12u);
    EXPECT_EQ(chunk->tell(), hello->info().offset + 5u); // 17 bytes past the header
    EXPECT_EQ(chunkText(*hello), "hello");
    char tail[4];
    EXPECT_EQ(chunk->read(tail, 4), 4u);
    EXPECT_EQ(std::string(tail, 4), "tail");
    // Nothing left for another header.
    EXPECT_THROW(chunk->getSubChunk(), io::IOException);
}

TEST_F(ChunkedIOTest, SubChunkRewrittenInPlace)
{
    {
        ChunkedIO out(path(), ChunkedIO::Write | ChunkedIO::Truncate);
        io::Chunk* chunk = out.createChunk("CMSH");
        io::writeSubChunk(*chunk, "ABCD", "hello", 5);
        writeText(*chunk, "after");
    }
    {
        ChunkedIO io(path(), ChunkedIO::Read | ChunkedIO::Write);
        io::Chunk* chunk = io.getChunk(0);
        std::unique_ptr<io::SubChunk> sub = chunk->getSubChunk();
        sub->seekAbs(1);
        writeText(*sub, "ELL");
        // The position is 4 after "ELL", so two more bytes would end at 6 in a sub-chunk of 5. It
        // cannot grow, because the parent's "after" follows directly. The refused write must leave
        // the last letter as it was.
        EXPECT_THROW(sub->write("!!", 2), io::IOException); // would pass the sub-chunk's end
        sub->close();
    }
    ChunkedIO in(path(), ChunkedIO::Read);
    io::Chunk* chunk = in.getChunk(0);
    EXPECT_EQ(chunk->size(), 22u);
    std::unique_ptr<io::SubChunk> sub = chunk->getSubChunk();
    EXPECT_EQ(chunkText(*sub), "hELLo");
    char rest[5];
    EXPECT_EQ(chunk->read(rest, 5), 5u);
    EXPECT_EQ(std::string(rest, 5), "after");
}

TEST_F(ChunkedIOTest, RewriteInPlaceTouchesOnlyDataAndEntry)
{
    const std::string file = writeExample();
    {
        ChunkedIO io(file, ChunkedIO::Read | ChunkedIO::Write);
        io::Chunk* b = io.getChunk(1);
        b->seekAbs(2);
        writeText(*b, "CDE");
        EXPECT_TRUE(b->isModified());
    }
    std::string expected = kExampleBytes;
    // "BBBB" starts at 22 in the file. Its size and place do not change, so header and table must
    // come out equal too.
    expected.replace(22 + 2, 3, "CDE");
    EXPECT_EQ(fileBytes(file), expected);
}

TEST_F(ChunkedIOTest, GrownChunkMovesAndFreedPlaceIsReused)
{
    const std::string file = writeExample();
    {
        ChunkedIO io(file, ChunkedIO::Read | ChunkedIO::Write);
        io::Chunk* a = io.getChunk(0);
        a->seekAbs(10);
        writeText(*a, "+grown"); // passes its end: the chunk moves to memory
        // While the chunk is in memory it has no place in the file and shows offset 0; the commit
        // gives it a new one.
        EXPECT_EQ(a->info().offset, 0u);
        EXPECT_EQ(a->size(), 16u);
        io.commit();
        // [12, 22) was too small, so it went behind "BBBB", over the old table.
        EXPECT_EQ(a->info().offset, 42u);
        EXPECT_EQ(io.header().tableOffset, 58u);
        // A new chunk of up to ten bytes takes the freed place first-fit.
        writeText(*io.createChunk("CCCC"), "small");
    }
    ChunkedIO in(file, ChunkedIO::Read);
    ASSERT_EQ(in.chunkCount(), 3u);
    EXPECT_EQ(chunkText(*in.getChunk(0)), "0123456789+grown");
    EXPECT_EQ(chunkText(*in.getChunk(1)), "abcdefghijklmnopqrst");
    EXPECT_EQ(chunkText(*in.getChunk(2)), "small");
    EXPECT_EQ(in.chunkInfo(2).offset, 12u);
    // The 5 bytes placed at 12 do not move the table, which only gains an entry: 58 + 48 = 106.
    EXPECT_EQ(fileBytes(file).size(), 58u + 3 * 16);
}

// After chunks shrink, the table moves down; no bytes of the old table may
// stay behind it, where a later reading would take them as entries.
TEST_F(ChunkedIOTest, ShrunkChunksLeaveNoStaleTable)
{
    const std::string file = path();
    {
        ChunkedIO out(file, ChunkedIO::Write | ChunkedIO::Truncate);
        writeText(*out.createChunk("AAAA"), std::string(100, 'a'));
        writeText(*out.createChunk("BBBB"), std::string(100, 'b'));
    }
    ASSERT_EQ(fileBytes(file).size(), 212u + 32u);
    {
        ChunkedIO io(file, ChunkedIO::Read | ChunkedIO::Write);
        io::Chunk* b = io.getChunk(1);
        b->seekAbs(10);
        // truncate() cuts at the current position, so the seek to 10 decides the new size: "BBBB"
        // now ends at 112 + 10 = 122.
        b->truncate();
        io.commit(); // shrunk in place: the table stays at 212
        EXPECT_EQ(io.header().tableOffset, 212u);
        writeText(*io.createChunk("CCCC"), "ccccc"); // goes to 122, the table follows it
    }
    const std::string bytes = fileBytes(file);
    // The data ends at 122 + 5 = 127, and three entries bring the file to 175. That is less than
    // the 244 it had before, so the file itself has to be shortened.
    EXPECT_EQ(bytes.size(), 127u + 3 * 16);
    ChunkedIO in(file, ChunkedIO::Read);
    ASSERT_EQ(in.chunkCount(), 3u);
    EXPECT_EQ(chunkText(*in.getChunk(0)), std::string(100, 'a'));
    EXPECT_EQ(chunkText(*in.getChunk(1)), std::string(10, 'b'));
    EXPECT_EQ(chunkText(*in.getChunk(2)), "ccccc");
}

// A moved chunk that lands below the old table but ends behind it moves the
// table; the whole table must follow, not only the moved entry.
TEST_F(ChunkedIOTest, TableFollowsAMovedChunk)
{
    const std::string file = path();
    {
        ChunkedIO out(file, ChunkedIO::Write | ChunkedIO::Truncate);
        writeText(*out.createChunk("AAAA"), std::string(100, 'a'));
        writeText(*out.createChunk("BBBB"), std::string(100, 'b'));
    }
    {
        ChunkedIO io(file, ChunkedIO::Read | ChunkedIO::Write);
        io::Chunk* b = io.getChunk(1);
        b->seekAbs(10);
        b->truncate();
        io.commit();
        io::Chunk* a = io.getChunk(0);
        a->seekAbs(100);
        writeText(*a, "12345"); // 105 bytes: not in [12, 112), goes to 122
        io.commit();
        EXPECT_EQ(a->info().offset, 122u);
        // 122 + 105 = 227, past the old table at 212, whose first bytes are overwritten by the
        // data. Only "AAAA" has changed, but the entry of "BBBB" must be written again at the new
        // place too.
        EXPECT_EQ(io.header().tableOffset, 227u);
    }
    ChunkedIO in(file, ChunkedIO::Read);
    ASSERT_EQ(in.chunkCount(), 2u);
    EXPECT_EQ(chunkText(*in.getChunk(0)), std::string(100, 'a') + "12345");
    EXPECT_EQ(chunkText(*in.getChunk(1)), std::string(10, 'b'));
    EXPECT_EQ(fileBytes(file).size(), 227u + 32u);
}

TEST_F(ChunkedIOTest, TypedReadsAndStrings)
{
    {
        ChunkedIO out(path(), ChunkedIO::Write | ChunkedIO::Truncate);
        io::Chunk* chunk = out.createChunk("DATA");
        std::uint32_t value = 0xCAFEBABE;
        chunk->write(&value, 4);
        std::string stored = le32(6) + std::string("hello", 6); // length counts the terminator
        // Next come a length of 0, a length of 1 with just a zero byte, and a huge length with
        // only two bytes behind it.
        stored += le32(0) + le32(1) + std::string(1, '\0') + le32(0x7FFFFFFF) + "xy";
        writeText(*chunk, stored);
    }
    ChunkedIO in(path(), ChunkedIO::Read);
    io::Chunk* chunk = in.getChunk(0);
    std::uint32_t value = 0;
    chunk->read(value, false, nullptr);
    EXPECT_EQ(value, 0xCAFEBABEu);
    EXPECT_EQ(chunk->readString(), "hello");
    EXPECT_EQ(chunk->readString(), ""); // a length of 0
    EXPECT_EQ(chunk->readString(), ""); // only the terminator
    // A length far beyond the chunk fails without a huge allocation.
    EXPECT_THROW(chunk->readString(), io::IOException);
    // Sets the position anew after the refused string: two bytes are left for a read that needs
    // four.
    chunk->seek(2, streams::Stream::FromEnd);
    try {
        chunk->read<std::uint32_t>();
        FAIL() << "short typed read";
    } catch (const io::IOException& e) {
        // A short typed read reports this bare text, without the place that the refusals in the
        // next test carry.
        EXPECT_STREQ(e.what(), "Reading data failed!");
    }
}

TEST_F(ChunkedIOTest, RefusalsCarryTheirPlace)
{
    const std::string file = writeExample();
    struct Case {
        std::function<void()> action;
        const char* signature;
        const char* text;
    };
    // The lambdas below hold references to reader, writer, fresh and buffer, so these have to
    // outlive the cases. reader was opened without write mode and writer without read mode, which
    // most refusals rely on.
    ChunkedIO reader(file, ChunkedIO::Read);
    ChunkedIO writer(path("new.cpm"), ChunkedIO::Write | ChunkedIO::Truncate);
    io::Chunk* fresh = writer.createChunk("NEW ");
    char buffer[4] = {};
    const Case cases[] = {
        { [&] { reader.createChunk("XXXX"); }, "io::ChunkedIO::createChunk(FourCC)",
            "ChunkedIO is not in write mode!" },
        { [&] { reader.commit(); }, "io::ChunkedIO::commit()", "ChunkedIO is not in write mode!" },
        { [&] { reader.getChunk(0)->write("x", 1); }, "io::Chunk::write(const void*, std::size_t)",
            "ChunkedIO not in write mode!" },
        { [&] { reader.getChunk(0)->read(buffer, 1, true, nullptr); }, "io::Chunk::read(",
            "Asynchronous read not yet supported by ChunkedIO!" },
        { [&] { fresh->read(buffer, 1); }, "io::Chunk::read(void*, std::size_t)", "ChunkedIO not in read mode!" },
        { [&] { fresh->write(buffer, 1, true, nullptr); }, "io::Chunk::write(",
            "Asynchronous write not yet supported by ChunkedIO!" },
        { [&] { writer.readHeader(); }, "io::ChunkedIO::readHeader()", "ChunkedIO is not in read mode!" },
        { [&] { fresh->getSubChunk(); }, "io::Chunk::getSubChunk()", "ChunkedIO not in read mode!" },
        { [&] { reader.getChunk(5); }, "io::ChunkedIO::getChunk(", "Chunk index out of range!" },
        { [&] { ChunkedIO(path("missing.cpm"), ChunkedIO::Read); }, "io::ChunkedIO::readHeader()",
            "Reading header failed!" },
        { [&] { ChunkedIO(file, ChunkedIO::Write); }, "io::ChunkedIO::ChunkedIO(",
            "Writing without truncating needs read mode!" },
        { [&] {
             // Opening with RestreamToFiles succeeds; the refusal comes with the first chunk.
             ChunkedIO(path("r.cpm"), ChunkedIO::Write | ChunkedIO::Truncate | ChunkedIO::RestreamToFiles)
                 .createChunk("XXXX");
         },
            "io::ChunkedIO::createChunk(FourCC)", "Restreaming to files not yet supported by ChunkedIO!" },
    };
    for (const Case& c : cases) {
        try {
            c.action();
            ADD_FAILURE() << "no exception: " << c.text;
        } catch (const io::IOException& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("ERROR in ", 0), 0u) << message;
            EXPECT_NE(message.find(".cpp("), std::string::npos) << message;
            EXPECT_NE(message.find(c.signature), std::string::npos) << message;
            const std::string tail = std::string(" : ") + c.text;
            // min() keeps the subtraction from wrapping when a message is shorter than the
            // expected end; the comparison then fails in the normal way.
            EXPECT_EQ(message.substr(message.size() - std::min(message.size(), tail.size())), tail) << message;
        }
    }
    // Fixes the full format, of which the loop above checks only pieces.
    EXPECT_EQ(io::ioErrorMessage("src/x.cpp", 17, "void f(int)", "Bad!"), "ERROR in src/x.cpp(17 void f(int) : Bad!");
}

TEST_F(ChunkedIOTest, HasFileType)
{
    streams::MemoryInputOutputStream stream;
    stream.write("CMPMrest", 8);
    stream.seekAbs(0);
    EXPECT_TRUE(io::hasFileType(stream, "CMPM"));
    // Testing the type is only a peek: the position is put back, whether the type matched or, as
    // further down, it did not.
    EXPECT_EQ(stream.tell(), 0u);
    EXPECT_FALSE(io::hasFileType(stream, "CMSH"));
    stream.seekAbs(6);
    // The two letters match, but only two bytes are left and a type takes four.
    EXPECT_FALSE(io::hasFileType(stream, "st"));
    EXPECT_EQ(stream.tell(), 6u);

    streams::MemoryInputOutputStream shortType;
    shortType.write("AB\0\0", 4);
    shortType.seekAbs(0);
    // A type shorter than four letters counts as filled up with zero bytes.
    EXPECT_TRUE(io::hasFileType(shortType, "AB"));
}

// Corrupt and truncated files give an IOException, never a read outside the
// file or an allocation sized by the file alone.
TEST_F(ChunkedIOTest, CorruptFilesAreRefused)
{
    const std::string good = kExampleBytes;
    // Replaces as many bytes as it is given, so the length stays 74 and only the chosen field
    // changes. The table offset is at 8, the two entries are at 42 and 58.
    auto patched = [&](std::size_t at, const std::string& bytes) {
        std::string copy = good;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    // A chunk at [30, 50) would run into the table at 42. In 32 bits 0xFFFFFFF0 + 0x20 wraps to
    // 0x10, an end below the table, so the sum has to be checked without wrapping. The last case
    // starts at 4, inside the 12-byte header.
    const Case cases[] = {
        { "shorter than a header", good.substr(0, 10) },
        { "cut in the chunk data", good.substr(0, 30) },
        { "table offset beyond the file", patched(8, le32(1000)) },
        { "table offset inside the header", patched(8, le32(4)) },
        { "entry beyond the table", patched(42, entry("AAAA", 1, 30, 20)) },
        { "entry offset wraps", patched(42, entry("AAAA", 1, 0xFFFFFFF0u, 0x20)) },
        { "entry in the header", patched(58, entry("BBBB", 2, 4, 8)) },
    };
    for (const Case& c : cases) {
        setFileBytes(path(), c.bytes);
        EXPECT_THROW(ChunkedIO(path(), ChunkedIO::Read), io::IOException) << c.name;
    }

    // A sub-chunk header claiming more than its chunk holds.
    {
        ChunkedIO out(path(), ChunkedIO::Write | ChunkedIO::Truncate);
        // The container itself is consistent, so opening it works; the claimed size is only met by
        // getSubChunk().
        writeText(*out.createChunk("CMSH"), std::string("REST") + le32(1) + le32(0xFFFFFF00u) + "data");
    }
    ChunkedIO in(path(), ChunkedIO::Read);
    EXPECT_THROW(in.getChunk(0)->getSubChunk(), io::IOException);
}

// Random damage to a valid file: opening and reading everything either works
// or throws IOException (or StreamException from a typed reader); the
// sanitizer build checks that nothing reads outside its buffers.
TEST_F(ChunkedIOTest, RandomDamageNeverReadsOutOfBounds)
{
    {
        ChunkedIO out(path("base.cpm"), ChunkedIO::Write | ChunkedIO::Truncate);
        out.setFileType("CMPM");
        // Each chunk gets one sub-chunk of raw bytes and one with a length-prefixed string, so
        // damage can hit the table, the sub-chunk headers and the string lengths.
        for (int i = 0; i < 4; ++i) {
            io::Chunk* chunk = out.createChunk("CMSH");
            io::writeSubChunk(*chunk, "REST", "abcdefgh", 8);
            std::string text = le32(4) + "abc" + std::string(1, '\0');
            io::writeSubChunk(*chunk, "NAME", text.data(), text.size());
        }
    }
    const std::string base = fileBytes(path("base.cpm"));
    std::mt19937 random(4242);
    for (int round = 0; round < 300; ++round) {
        std::string bytes = base;
        // One to four bytes are overwritten per round, and about one round in four also cuts the
        // file at a random length, which may be 0.
        const int damage = 1 + int(random() % 4);
        for (int d = 0; d < damage; ++d)
            bytes[random() % bytes.size()] = char(random());
        if (random() % 4 == 0)
            bytes.resize(random() % bytes.size());
        setFileBytes(path(), bytes);
        // An IOException ends the round and not the test; an exception of an unrelated type would
        // escape and fail it.
        try {
            ChunkedIO in(path(), ChunkedIO::Read);
            for (std::size_t i = 0; i < in.chunkCount(); ++i) {
                io::Chunk* chunk = in.getChunk(i);
                char buffer[64];
                chunk->seekAbs(0);
                while (chunk->read(buffer, sizeof buffer) > 0) { }
                chunk->seekAbs(0);
                // The loop ends on damaged data too: getSubChunk() either moves on by at least its
                // 12-byte header or throws.
                while (!chunk->eof()) {
                    std::unique_ptr<io::SubChunk> sub = chunk->getSubChunk();
                    if (sub->type() == FourCC("NAME"))
                        sub->readString();
                    else
                        while (sub->read(buffer, sizeof buffer) > 0) { }
                }
            }
        } catch (const io::IOException&) {
        }
    }
}

// Offsets pass 4 GiB in 64-bit arithmetic: a sparse container whose first
// chunk fills almost all of the 32-bit space. The last free bytes take one
// more small chunk; the table then ends beyond 4 GiB and reads back.
TEST_F(ChunkedIOTest, NearTheFourGiBLimit)
{
    const std::uint32_t bigSize = 0xFFFFFE00u;
    // 12 + 0xFFFFFE00 = 0xFFFFFE0C, which leaves 0x1F3 bytes up to the limit of 0xFFFFFFFF.
    const std::uint32_t tableOffset = 12 + bigSize;
    {
        std::ofstream out(path(), std::ios::binary);
        out << "HUGE" << le32(1) << le32(tableOffset);
    }
    std::error_code error;
    // Extends the file without writing the data, so it takes little room on disk where sparse
    // files are supported.
    std::filesystem::resize_file(path(), tableOffset, error);
    if (error)
        GTEST_SKIP() << "no sparse files here: " << error.message();
    {
        // Opening with in as well as out keeps the contents; out alone would empty the file.
        std::ofstream out(path(), std::ios::binary | std::ios::in | std::ios::out);
        // Starts 4 bytes early: "END!" becomes the end of the big chunk, and the entry falls
        // exactly on the table offset.
        out.seekp(std::streamoff(tableOffset) - 4);
        out << "END!" << entry("BIG ", 1, 12, bigSize);
    }
    {
        ChunkedIO io(path(), ChunkedIO::Read | ChunkedIO::Write);
        EXPECT_EQ(io.freeSpace().ranges(), (std::vector<io::Range> { { tableOffset, 0xFFFFFFFFu } }));
        io::Chunk* big = io.getChunk(0);
        big->seek(4, streams::Stream::FromEnd);
        char end[4];
        EXPECT_EQ(big->read(end, 4), 4u);
        EXPECT_EQ(std::string(end, 4), "END!");

        io::Chunk* tooLarge = io.createChunk("LARG");
        writeText(*tooLarge, std::string(0x200, 'x')); // only 0x1FF bytes are free
        // A failed commit leaves the chunk usable in memory: cut to 0x100 bytes it fits into the
        // free space and lands where the table used to start.
        EXPECT_THROW(io.commitChunk(tooLarge), io::IOException);
        tooLarge->seekAbs(0x100);
        tooLarge->truncate();
        io.commit();
        EXPECT_EQ(tooLarge->info().offset, tableOffset);
        EXPECT_EQ(io.header().tableOffset, tableOffset + 0x100u);
    }
    // The two entries follow the new chunk: 0xFFFFFE0C + 0x100 + 0x20 = 0xFFFFFF2C.
    EXPECT_EQ(std::filesystem::file_size(path()), std::uint64_t(tableOffset) + 0x100u + 32u);
    ChunkedIO in(path(), ChunkedIO::Read);
    ASSERT_EQ(in.chunkCount(), 2u);
    EXPECT_EQ(chunkText(*in.getChunk(1)), std::string(0x100, 'x'));
}
