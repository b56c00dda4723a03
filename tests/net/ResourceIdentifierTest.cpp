/*
 * Packs a type and a name into one 64-bit key, unpacks the key again and compares both strings
 * with what went in. The same keys then go through their two masked forms, hex text and an
 * eight-byte stream. The last tests cover the text encoding of requests and the binary record of a
 * server note. Malformed input is part of the tests: it yields a null identifier, an exception
 * with a checked message, or a false return with a logged reason.
 */
#include "net/ResourceIdentifier.h"
#include "tests/CapturedLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using namespace voskletNet;

// The zero padding matters, because the expected text must match the masked hex form character by
// character.
std::string hex8(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

TEST(ResourceIdentifier, KeysOfTheThreeKinds)
{
    struct Case {
        const char* type;
        const char* name;
        std::uint64_t key; // 0: null
    };
    // In a cell key x starts at bit 0, y at 26, level at 52, channel at 57, and bit 63 marks the
    // kind. So "3 5 2 texturemap19" gives 3, 5, 2 and channel 29 in those places. The other kinds
    // carry a type number from bit 48: "0000002a" is read as hex and adds 42, while Customer "17"
    // is decimal and adds 17 * 256 = 4352.
    const Case cases[] = {
        { "cell_request", "0 0 0 geometry", (1ull << 63) | (1ull << 57) },
        { "cell_request", "3 5 2 texturemap19", (1ull << 63) | (29ull << 57) | (2ull << 52) | (5ull << 26) | 3 },
        { "cell_request", "3 5 2 texturemap1", 0 },
        { "cell_request", "3 5", 0 },
        { "cell_request", "67108864 0 0 geometry", 0 }, // x beyond 26 bits
        { "shapetoc", "tocfile", 1ull << 48 },
        { "shapetoc", "0000002a", (1ull << 48) | 42 },
        { "shapetoc", "zz", 0 },
        { "Customer", "17", (2ull << 48) | 4352 },
        { "Customer", "8388608", 0 },
        { "res", "17", 0 },
    };
    for (const Case& c : cases) {
        const ResourceIdentifier id(c.type, c.name);
        if (c.key == 0) {
            EXPECT_TRUE(id.isNull()) << c.type << " " << c.name;
            EXPECT_TRUE(id.type().empty());
            try {
                id.getIdentifier();
                // ADD_FAILURE records the failure and lets the loop go on to the remaining cases,
                // where FAIL would leave the test.
                ADD_FAILURE();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "ResourceIdentifier::getIdentifier: identifier is NULL");
            }
            continue;
        }
        EXPECT_EQ(id.getIdentifier(), c.key) << c.type << " " << c.name;
        // And back.
        std::string type, name;
        // The low half goes first. For Customer "17" the call gets 4352 and 0x20000.
        ResourceIdentifier::identifierToString(std::uint32_t(c.key), std::uint32_t(c.key >> 32), type, name);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(name, c.name);
    }
}

TEST(ResourceIdentifier, CellFieldsAndFailures)
{
    const ResourceIdentifier cell("cell_request", "3 5 2 texturemap19");
    std::uint32_t x, y, level, channel;
    cell.getCellRequestData(x, y, level, channel);
    EXPECT_EQ(x, 3u);
    EXPECT_EQ(y, 5u);
    EXPECT_EQ(level, 2u);
    EXPECT_EQ(channel, 29u);
    try {
        ResourceIdentifier("shapetoc", "tocfile").getCellRequestData(x, y, level, channel);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ResourceIdentifier::getCellRequestData: not a cell request");
    }
    std::string type, name;
    try {
        // The high word holds type number 3 with the cell bit clear, one past the two numbers used
        // in the table above.
        ResourceIdentifier::identifierToString(0, 3u << 16, type, name);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ResourceIdentifier::identifierToString: unknown type identifier");
    }
    // A cell key with a channel index of no name (5).
    EXPECT_THROW(ResourceIdentifier::identifierToString(0, 0x80000000u | (5u << 25), type, name), std::out_of_range);
}

TEST(ResourceIdentifier, MaskedForms)
{
    const ResourceIdentifier cell("cell_request", "0 0 0 geometry");
    for (const ResourceIdentifier& id : { cell, ResourceIdentifier("cell_request", "5 3 2 geometry"),
             ResourceIdentifier("Customer", "17"), ResourceIdentifier("shapetoc", "0000002a") }) {
        const std::uint64_t key = id.getIdentifier();
        // The high word comes first. The first cell's low word is 0, so its second half shows the
        // low mask itself.
        EXPECT_EQ(id.toMaskedHexString(), hex8(std::uint32_t(key >> 32) ^ ResourceIdentifier::highMask()) + "/"
                + hex8(std::uint32_t(key) ^ ResourceIdentifier::lowMask()));
        std::stringstream bytes;
        id.writeMasked(bytes);
        // str() copies the bytes without consuming them, so readMasked below still finds all
        // eight.
        EXPECT_EQ(bytes.str().size(), 8u);
        ResourceIdentifier back;
        back.readMasked(bytes);
        EXPECT_EQ(back.getIdentifier(), id.getIdentifier());
        EXPECT_EQ(back.type(), id.type());
        EXPECT_EQ(back.name(), id.name());
    }
}

TEST(StringEncoding, ErrorsNameTheFunction)
{
    EXPECT_EQ(StringEncoding<CellRequest>::encode({ 1, 2, 3, "geometry" }), "1 2 3 geometry");
    try {
        StringEncoding<CellRequest>::decode("not a cell");
        FAIL();
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("error in ", 0), 0u);
        EXPECT_NE(text.find("voskletNet::StringEncoding<T>::decode"), std::string::npos) << text;
        EXPECT_NE(text.find("CellRequest"), std::string::npos) << text;
    }
    EXPECT_THROW(StringEncoding<ShapeTocDataRequest>::decode("?"), std::runtime_error);
}

TEST(NoteFromServer, DecodesAndRefusesCutRecords)
{
    NoteFromServer note;
    ASSERT_TRUE(NoteFromServer::decode(SharedByteBufferRef::copyOf("\0\0\0\x04\0\0\0\0", 8), 0, note));
    EXPECT_EQ(note.flags, 4u);
    EXPECT_EQ(note.note, "");
    // Two filler bytes, then flags and length as big-endian 32-bit numbers, then the text: 2 + 4 +
    // 4 + 5 = 15. The explicit size is needed because the literal contains zero bytes.
    const std::string record("xx\0\0\0\x02\0\0\0\x05hello", 15);
    ASSERT_TRUE(NoteFromServer::decode(SharedByteBufferRef::copyOf(record.data(), 15), 2, note));
    EXPECT_EQ(note.flags, 2u);
    EXPECT_EQ(note.note, "hello");
    {
        testsupport::CapturedLog log(10);
        // With 14 bytes the record still announces five characters but holds only four.
        EXPECT_FALSE(NoteFromServer::decode(SharedByteBufferRef::copyOf(record.data(), 14), 2, note));
        EXPECT_NE(log.take().find("While decoding NoteFromServer packet: Could not read note string."),
            std::string::npos);
    }
    EXPECT_EQ(note.note, "hello"); // unchanged
    testsupport::CapturedLog log(10);
    EXPECT_FALSE(NoteFromServer::decode(SharedByteBufferRef::copyOf("\0\0", 2), 0, note));
    EXPECT_NE(log.take().find("Could not read flags."), std::string::npos);
}

} // namespace
