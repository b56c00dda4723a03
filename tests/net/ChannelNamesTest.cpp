#include "net/ChannelNames.h"
#include "net/Packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace voskletNet;

TEST(ChannelNameTable, NumbersTheKnownNamesOnly)
{
    const ChannelNameTable& table = ChannelNameTable::instance();
    const std::pair<const char*, std::int64_t> known[] = { { "geometry", 1 }, { "texturemap", 2 },
        { "texturemap2", 3 }, { "lod_meshes", 4 }, { "texturemap3", 13 }, { "texturemap19", 29 } };
    for (const auto& [name, index] : known) {
        EXPECT_EQ(table.indexOf(name), index) << name;
        EXPECT_EQ(table.nameOf(index), name);
    }
    for (const char* name : { "texturemap20", "texturemap1", "texturemap0", "Geometry", "" }) {
        EXPECT_FALSE(table.contains(name)) << name;
        try {
            table.indexOf(name);
            ADD_FAILURE() << name;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "bimap<>: invalid key");
        }
    }
    for (std::int64_t index : { 0, 5, 12, 30 })
        EXPECT_THROW(table.nameOf(index), std::out_of_range) << index;
}

SharedByteBufferRef channelListBody(std::uint32_t count, int entries)
{
    SharedByteBufferRef body = SharedByteBufferRef::create(0);
    PacketWriter writer(body);
    writer.writeU32(count);
    for (int i = 0; i < entries; ++i) {
        writer.writeString(i == 0 ? "geometry" : "texturemap" + std::to_string(i + 1));
        writer.writeU32(10 + i);
        writer.writeU32(i);
    }
    return body;
}

TEST(ChannelList, DecodesAndRefuses)
{
    ChannelList list;
    ASSERT_TRUE(list.fromNetwork(channelListBody(3, 3)));
    EXPECT_EQ(list.names(), (std::vector<std::string> { "geometry", "texturemap2", "texturemap3" }));
    EXPECT_EQ(list.values()[2], std::make_pair(12u, 2u));

    // 65 channels are refused before any entry is read.
    EXPECT_FALSE(list.fromNetwork(channelListBody(65, 0)));
    EXPECT_EQ(list.count(), 0u);
    ASSERT_TRUE(list.fromNetwork(channelListBody(64, 64)));
    EXPECT_EQ(list.count(), 64u);
    EXPECT_FALSE(list.append("one too many", 0, 0));

    // Cut in the middle of the third entry: false and empty.
    const SharedByteBufferRef whole = channelListBody(3, 3);
    EXPECT_FALSE(list.fromNetwork(whole.slice(0, whole.size() - 5)));
    EXPECT_EQ(list.count(), 0u);
    EXPECT_TRUE(list.values().empty());
    EXPECT_FALSE(list.fromNetwork(SharedByteBufferRef::create(3)));
}

TEST(ChannelHeader, OnlyOneWholeBlockIsTaken)
{
    std::string header;
    for (std::uint32_t size : { 16383u, 16385u, 0u }) {
        EXPECT_FALSE(acceptChannelHeader(SharedByteBufferRef::create(size), header)) << size;
        EXPECT_TRUE(header.empty());
    }
    SharedByteBufferRef block = SharedByteBufferRef::create(16384);
    std::memset(block.data(), 'h', block.size());
    ASSERT_TRUE(acceptChannelHeader(block, header));
    EXPECT_EQ(header, std::string(16384, 'h'));
}

TEST(RequestTexts, CellAndShapeRequests)
{
    const CellRequest zero { 0, 0, 0, "texturemap2" };
    EXPECT_EQ(encodeCellRequest(zero), "0 0 0 texturemap2");
    EXPECT_EQ(encodeCellRequest({ 5, 7, 3, "geometry" }), "5 7 3 geometry");
    CellRequest read;
    ASSERT_TRUE(decodeCellRequest("0 0 0 texturemap2", read));
    EXPECT_EQ(read, zero);
    // Every white space of the C locale separates; the form that reads the
    // channel in place reads the same.
    const std::pair<const char*, CellRequest> good[] = {
        { "  12\t7 5 geometry trailing words", { 12, 7, 5, "geometry" } },
        { "1\v2\f3\rgeo\xc3\xa4\n", { 1, 2, 3, "geo\xc3\xa4" } },
    };
    for (const auto& [text, expected] : good) {
        ASSERT_TRUE(decodeCellRequest(text, read)) << text;
        EXPECT_EQ(read, expected);
        CellRequestView view;
        ASSERT_TRUE(decodeCellRequest(std::string_view(text), view));
        EXPECT_EQ((CellRequest { view.x, view.y, view.level, std::string(view.channel) }), expected);
    }
    for (const char* bad : { "", "1 2 3", "1 2 x geometry", "-1 2 3 geometry", "4294967296 0 0 geometry", "1 2 3 " }) {
        EXPECT_FALSE(decodeCellRequest(bad, read)) << bad;
        CellRequestView view;
        EXPECT_FALSE(decodeCellRequest(std::string_view(bad), view)) << bad;
    }

    EXPECT_EQ(encodeShapeTocDataRequest({ 0 }), "00000000");
    EXPECT_EQ(encodeShapeTocDataRequest({ 42 }), "0000002a");
    EXPECT_EQ(encodeShapeTocDataRequest({ 0xDEADBEEF }), "deadbeef");
    ShapeTocDataRequest shape;
    ASSERT_TRUE(decodeShapeTocDataRequest("FF", shape));
    EXPECT_EQ(shape.number, 255u);
    ASSERT_TRUE(decodeShapeTocDataRequest(" 0000002a", shape));
    EXPECT_EQ(shape.number, 42u);
    for (const char* bad : { "", "xyz", "100000000" })
        EXPECT_FALSE(decodeShapeTocDataRequest(bad, shape)) << bad;
}

} // namespace
