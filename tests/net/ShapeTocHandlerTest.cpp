// The shape table-of-contents handler: two requests on the wire in priority
// order, CRC checks with one more try, the stall check, the table of
// contents from the map server; and the table-of-contents reader.

#include "net/ShapeTocHandler.h"
#include "net/VoskletClientProtocol.h"
#include "terrain-support/TocFile.h"
#include "tests/CapturedLog.h"
#include "tests/net/ClientTestSupport.h"
#include "tools/mapserver/MapServer.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace voskletNet;
using namespace clienttest;

// ---- writing tables of contents ----

struct TocWriter {
    std::string out;
    // Writes the low byte first, so 7 becomes 07 00 00 00. The cast to unsigned keeps the shift
    // free of the sign, so a negative number goes out as its plain bit pattern.
    void i32(std::int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(char((std::uint32_t(v) >> (8 * i)) & 0xFF));
    }
    // A string is its byte count followed by the bytes, with no terminator: "de" becomes 02 00 00
    // 00 and the two letters.
    void str(const std::string& s)
    {
        i32(std::int32_t(s.size()));
        out += s;
    }
    // The order name, id, template id, checksum is the order the reader takes them in; swapping
    // two of them would still parse but mix up the numbers.
    void shape(const std::string& name, std::int32_t id, std::int32_t templateId, std::uint32_t crc)
    {
        str(name);
        i32(id);
        i32(templateId);
        i32(std::int32_t(crc));
    }
};

std::uint32_t crcOf(const std::string& bytes)
{
    // The inner call with Z_NULL gives zlib's starting value, the outer one runs over the bytes.
    // An empty string is fine and yields that starting value.
    return std::uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

// The text differs for each id, so a record handed to the wrong shape fails its checksum and also
// shows up in the delivered list.
std::string recordOf(std::int32_t id) { return "record of shape " + std::to_string(id); }

// "TOC2" with one template and the tree "de": shapes 1..5 at the root, shape
// 6 in the group "Huetten".
std::string sampleToc()
{
    TocWriter w;
    // The four letters go in raw, without the length that str() would put in front of them.
    w.out = "TOC2";
    w.i32(7);
    // These 26 bytes are counted by hand in BadStreamsFailWithTheirTexts, so a change of this text
    // has to be made there too.
    w.str("+proj=longlat +datum=WGS84");
    w.i32(1);
    // The template's own id. Shapes refer to it by this number, which is why each shape() call
    // below passes 0.
    w.i32(0);
    // One field follows: its name and three numbers, of which the 40 is read back with
    // std::get<1>. A template without fields writes 0 here and goes straight on to the geometry
    // type.
    w.i32(1);
    w.str("NAME");
    w.i32(4);
    w.i32(40);
    w.i32(0);
    w.i32(1); // points
    // The number of trees, then the tree's name. A tree holds a count of shapes, the shapes, a
    // count of groups and the groups, and each group repeats that layout.
    w.i32(1);
    w.str("de");
    w.i32(5);
    // The checksums are those of recordOf(id), so answer(id, recordOf(id)) passes the check and
    // other bytes count as damaged.
    for (std::int32_t id = 1; id <= 5; ++id)
        w.shape("shape " + std::to_string(id), id, 0, crcOf(recordOf(id)));
    w.i32(1);
    w.str("Huetten");
    w.i32(1);
    w.shape("shape 6", 6, 0, crcOf(recordOf(6)));
    // No groups inside "Huetten". This last count ends the nesting, and the "cut short" case
    // further down removes three of its four bytes.
    w.i32(0);
    return w.out;
}

shptoc::TocFile readToc(const std::string& bytes)
{
    shptoc::TocFile toc;
    std::istringstream in(bytes, std::ios::binary);
    toc.readStream(in);
    return toc;
}

// Records the shape requests and the dropped cache copies; sends nothing.
class ShapeProtocol : public VoskletClientProtocol {
public:
    explicit ShapeProtocol(ClientConnectionData& data)
        : VoskletClientProtocol(data, 2.0f)
    {
    }
    // The request is noted before the result is chosen, so a refused one is in the list as well.
    bool requestResource(const std::string& type, const std::string& identifier, bool) override
    {
        requests.push_back(type + "/" + identifier);
        return accept;
    }
    void dropCachedResource(const std::string& type, const std::string& identifier) override
    {
        // Same "type/identifier" form as in requests, so both lists can be compared with
        // requestOf().
        dropped.push_back(type + "/" + identifier);
    }
    std::vector<std::string> requests;
    std::vector<std::string> dropped;
    bool accept = true;
};

// A list of one id is encoded, so the tests expect one request per shape and can match it by its
// name.
std::string nameOf(std::int32_t id) { return encodeShapeTocDataRequest({ std::uint32_t(id) }); }
std::string requestOf(std::int32_t id) { return "shapetoc/" + nameOf(id); }

class ShapeLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        pointAt(data, closedPort());
        handler.setConnection(&protocol);
        // The table of contents has to be in place before an answer comes in, because the checksum
        // to compare with is looked up there by shape id.
        handler.setTocFile(readToc(sampleToc()));
        handler.setDataCallback([this](shptoc::ShapeIdType id, const std::string& bytes) {
            delivered.push_back(std::to_string(id) + "=" + bytes);
        });
    }
    void answer(std::int32_t id, const std::string& bytes)
    {
        SharedByteBufferRef buffer = SharedByteBufferRef::copyOf(bytes.data(), std::uint32_t(bytes.size()));
        // The handler returns true for a damaged record too, since it has dealt with it. Only the
        // effects on requests, dropped and delivered tell good from bad.
        EXPECT_TRUE(handler.handle("shapetoc", nameOf(id), buffer, 0));
    }

    ClientConnectionData data;
    // The order of these members matters: the protocol is built on data and the handler keeps a
    // pointer to the protocol, so destruction in reverse order takes the handler first.
    ShapeProtocol protocol { data };
    ShapeTocHandler handler;
    std::vector<std::string> delivered;
};

} // namespace

TEST_F(ShapeLoading, TwoRequestsAreOnTheWireAndAnswersLetTheNextGoByPriority)
{
    // The smaller number goes first. Shape 1 has the worst priority and still leaves at once,
    // because priority counts only among shapes that are waiting for a slot.
    const float priorities[] = { 5.0f, 1.0f, 3.0f, 1.0f, 2.0f }; // shapes 1..5
    for (std::int32_t id = 1; id <= 5; ++id)
        handler.requestShapeData(id, priorities[id - 1]);
    // Shapes 1 and 2 went out at once (each the only wish at its time).
    EXPECT_EQ(protocol.requests, (std::vector<std::string> { requestOf(1), requestOf(2) }));
    // The window is two requests wide, so shapes 3, 4 and 5 are queued at this point.
    EXPECT_EQ(handler.freeSlots(), 0);
    answer(2, recordOf(2));
    // Of 3 (3.0), 4 (1.0), 5 (2.0): shape 4.
    EXPECT_EQ(protocol.requests.back(), requestOf(4));
    answer(1, recordOf(1));
    EXPECT_EQ(protocol.requests.back(), requestOf(5));
    answer(4, recordOf(4));
    EXPECT_EQ(protocol.requests.back(), requestOf(3));
    // The queue is empty by now, so the last two answers only free their slots and the count of
    // requests stays at five.
    answer(5, recordOf(5));
    answer(3, recordOf(3));
    EXPECT_EQ(protocol.requests.size(), 5u);
    // Records are delivered in the order of the answers, not by id or priority.
    EXPECT_EQ(delivered,
        (std::vector<std::string> { "2=" + recordOf(2), "1=" + recordOf(1), "4=" + recordOf(4), "5=" + recordOf(5),
            "3=" + recordOf(3) }));
    EXPECT_EQ(handler.freeSlots(), 2);
}

TEST_F(ShapeLoading, ADamagedRecordIsAskedForOnceMoreAndTwoDamagedOnesDoNotStallLoading)
{
    for (std::int32_t id = 1; id <= 3; ++id)
        handler.requestShapeData(id, 1.0f);
    // The bytes do not match the checksum: the cached copy is dropped, the shape goes back into
    // the queue and its slot goes to the next in line.
    answer(1, "damaged");
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(protocol.dropped, (std::vector<std::string> { requestOf(1) }));
    // Shape 3 waited longer than the new request for shape 1 (same priority).
    EXPECT_EQ(protocol.requests, (std::vector<std::string> { requestOf(1), requestOf(2), requestOf(3) }));
    // Shape 2 fails for the first time as well. Its slot goes to shape 1, which has been waiting
    // since its own failure.
    answer(2, "bad");
    EXPECT_EQ(protocol.dropped, (std::vector<std::string> { requestOf(1), requestOf(2) }));
    EXPECT_EQ(protocol.requests.back(), requestOf(1));
    // The second damaged answer: nothing delivered, nothing dropped or asked
    // again for it, but its slot lets shape 2's second try go out.
    answer(1, "damaged again");
    EXPECT_EQ(protocol.requests.back(), requestOf(2));
    // Three first requests and two second tries.
    EXPECT_EQ(protocol.requests.size(), 5u);
    answer(2, "bad");
    EXPECT_EQ(protocol.requests.size(), 5u) << "no third try";
    EXPECT_EQ(protocol.dropped.size(), 2u);
    // Shape 3 still holds one slot; the two given up shapes hold none.
    EXPECT_TRUE(delivered.empty());
    // Two shapes bad twice: loading goes on with both slots.
    EXPECT_EQ(handler.freeSlots(), 1);
    handler.requestShapeData(4, 1.0f);
    handler.requestShapeData(5, 1.0f);
    // Shape 4 took the free slot beside shape 3, and shape 5 waits until the answer for 3 arrives.
    EXPECT_EQ(handler.inFlightCount(), 2u);
    answer(3, recordOf(3));
    answer(4, recordOf(4));
    answer(5, recordOf(5));
    EXPECT_EQ(delivered, (std::vector<std::string> { "3=" + recordOf(3), "4=" + recordOf(4), "5=" + recordOf(5) }));
    EXPECT_EQ(handler.freeSlots(), 2);
}

TEST_F(ShapeLoading, TheSecondStallCheckWithoutAnAnswerAsksAgain)
{
    handler.requestShapeData(1, 1.0f);
    handler.requestShapeData(2, 1.0f);
    handler.retryMissingShapes(); // arms
    EXPECT_EQ(protocol.requests.size(), 2u);
    handler.retryMissingShapes(); // still nothing: both again
    // The repeated requests keep the order of the first ones, and no new slots are used for them.
    EXPECT_EQ(protocol.requests,
        (std::vector<std::string> { requestOf(1), requestOf(2), requestOf(1), requestOf(2) }));

    // An answer between two checks only re-arms.
    handler.retryMissingShapes();
    // The check before this answer only armed again after the repeat, and the answer takes that
    // mark away. The next check therefore arms once more, and the count stays at 4.
    answer(1, recordOf(1));
    handler.retryMissingShapes();
    EXPECT_EQ(protocol.requests.size(), 4u);
    handler.retryMissingShapes();
    // Shape 1 has been answered, so only shape 2 is still missing and is asked for again.
    EXPECT_EQ(protocol.requests.back(), requestOf(2));
    EXPECT_EQ(protocol.requests.size(), 5u);
}

TEST_F(ShapeLoading, FinishPutsTheRequestsBackAndLateAnswersDoNotWidenTheWindow)
{
    handler.requestShapeData(1, 1.0f);
    handler.requestShapeData(2, 1.0f);
    handler.finish();
    // finish() moves both shapes from the wire back to the queue: in flight goes from 2 to 0 and
    // wanted from 0 to 2, but nothing is sent.
    EXPECT_EQ(handler.inFlightCount(), 0u);
    EXPECT_EQ(handler.wantedCount(), 2u);
    EXPECT_EQ(handler.freeSlots(), 2);
    EXPECT_EQ(protocol.requests.size(), 2u) << "nothing asked until the next wish, answer or check";
    // A late answer to a request that is no longer in flight: checked, not
    // delivered, and it frees no slot it did not hold.
    answer(1, recordOf(1));
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(protocol.requests.size(), 4u) << "the queued ones go out again";
    // Both slots were free when the late answer came and both were taken again. Counting the late
    // answer as a freed slot would leave 1 here and let a third request out.
    EXPECT_EQ(handler.freeSlots(), 0);
}

TEST_F(ShapeLoading, RefusedRequestsStayQueuedAndBadAnswersAreLogged)
{
    protocol.accept = false;
    handler.requestShapeData(1, 1.0f);
    // A refusal leaves the shape in the queue and gives its slot back, so a later wish or check
    // can try it again.
    EXPECT_EQ(handler.wantedCount(), 1u);
    EXPECT_EQ(handler.freeSlots(), 2);
    protocol.accept = true;
    testsupport::CapturedLog log(1);
    SharedByteBufferRef buffer = SharedByteBufferRef::copyOf("x", 1);
    // A shape the table of contents does not list.
    EXPECT_FALSE(handler.handle("shapetoc", nameOf(99), buffer, 0));
    EXPECT_NE(log.take().find(
                  "unhandled and unexpected exception: GroupEntry::findShapeById: no shape with that identifier"),
        std::string::npos);
    EXPECT_TRUE(handler.accepts(nameOf(5)));
    // The name of the table of contents is not a shape request; downloadTocFile() fetches that one
    // itself.
    EXPECT_FALSE(handler.accepts("tocfile"));
}

TEST(ShapeTocHandlerSetup, ConnectionAndDownloadFailWithTheirTexts)
{
    ShapeTocHandler handler;
    try {
        handler.downloadTocFile();
        // Reached only if nothing was thrown; without it a missing error would let the test pass.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ShapeTocHandler::downloadTocFile: pConnection is NULL");
    }
    ClientConnectionData data;
    pointAt(data, closedPort());
    ShapeProtocol protocol(data);
    handler.setConnection(&protocol);
    try {
        // Even the same pointer is refused: the connection can be set once, whatever the value.
        handler.setConnection(&protocol);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ShapeTocHandler::setConnection: connection already set");
    }
}

TEST(ShapeTocHandlerSetup, TheInstanceEndsWithItsRegistration)
{
    // Holds only if no earlier test in the same process left an instance behind.
    EXPECT_FALSE(ShapeTocHandler::hasInstance());
    ShapeTocHandler* first = ShapeTocHandler::instance();
    EXPECT_TRUE(ShapeTocHandler::hasInstance());
    // From here on the shared pointers own the object that instance() created, and first is a
    // plain pointer that ends with them.
    std::shared_ptr<ResourceHandler> shared = ShapeTocHandler::sharedInstance();
    EXPECT_EQ(shared.get(), static_cast<ResourceHandler*>(first));
    std::shared_ptr<ResourceHandler> again = ShapeTocHandler::sharedInstance();
    EXPECT_EQ(again, shared) << "one owner, not two";
    again.reset();
    // If the second call had made its own count of owners, resetting again would already have
    // destroyed the object.
    EXPECT_TRUE(ShapeTocHandler::hasInstance());
    shared.reset();
    EXPECT_FALSE(ShapeTocHandler::hasInstance());
}

TEST(ShapeTocFromTheServer, TheTableOfContentsAndAShapeArrive)
{
    MapServer server;
    server.setAnswer("shapetoc", "tocfile", sampleToc(), 0, true);
    server.setAnswer("shapetoc", nameOf(6), recordOf(6), 1, true);
    ASSERT_TRUE(server.start());
    ClientConnectionData data;
    pointAt(data, server.port());
    VoskletClientProtocol protocol(data, 10.0f);
    ASSERT_TRUE(protocol.connect());
    std::shared_ptr<ShapeTocHandler> handler = std::make_shared<ShapeTocHandler>();
    handler->setConnection(&protocol);
    // The download waits for its answer, so it runs before dispatching starts and the table can be
    // checked on the next line.
    handler->downloadTocFile();
    ASSERT_EQ(handler->tocFile().trees.size(), 1u);
    EXPECT_EQ(handler->tocFile().getName(), "+proj=longlat +datum=WGS84");
    EXPECT_EQ(handler->tocFile().getChecksum(6), crcOf(recordOf(6)));
    // Registered before dispatching begins, so that the answer for shape 6 finds its handler.
    protocol.registerResourceHandler(handler);
    ASSERT_TRUE(protocol.startDispatching());
    std::mutex mutex;
    std::vector<std::string> delivered;
    handler->setDataCallback([&](shptoc::ShapeIdType id, const std::string& bytes) {
        // The callback runs while the test's thread is polling, so both sides take the mutex
        // around the list.
        std::lock_guard<std::mutex> lock(mutex);
        delivered.push_back(std::to_string(id) + "=" + bytes);
    });
    handler->requestShapeData(6, 1.0f);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !delivered.empty();
    }));
    EXPECT_EQ(delivered[0], "6=" + recordOf(6));
}

TEST(ShapeTocFromTheServer, AnUnreadableTableOfContentsIsAConnectionError)
{
    MapServer server;
    // The unknown first four letters make the reader fail; downloadTocFile() has to turn that into
    // a ConnectionError with code 0.
    server.setAnswer("shapetoc", "tocfile", "TOC9 not a table of contents");
    ASSERT_TRUE(server.start());
    ClientConnectionData data;
    pointAt(data, server.port());
    VoskletClientProtocol protocol(data, 1.0f);
    ASSERT_TRUE(protocol.connect());
    ShapeTocHandler handler;
    handler.setConnection(&protocol);
    testsupport::CapturedLog log(1);
    try {
        handler.downloadTocFile();
        ADD_FAILURE() << "no error";
    } catch (const ConnectionError& e) {
        EXPECT_EQ(e.code(), 0);
        EXPECT_STREQ(e.what(), "ShapeTocHandler::downloadTocFile: no instance received");
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other error: " << e.what();
    }
}

// ---- the table-of-contents reader ----

TEST(TocFileReader, ReadsTreesTemplatesAndChecksums)
{
    const shptoc::TocFile toc = readToc(sampleToc());
    EXPECT_EQ(toc.number(), 7);
    ASSERT_EQ(toc.templates.size(), 1u);
    EXPECT_EQ(toc.templates.at(0).geometryType, 1);
    EXPECT_EQ(std::get<1>(toc.templates.at(0).fields.at("NAME")), 40);
    const shptoc::GroupEntry& tree = toc.trees.at("de");
    // Shape 6 is not at the root, so this finds it only if the search goes down into the groups.
    EXPECT_EQ(tree.findShapeById(6).name, "shape 6");
    std::vector<std::wstring> visited;
    // The path holds the group names below the tree, without the tree's own name "de". It is empty
    // for shapes at the root, hence the "/" in its place.
    tree.visitShapes([&](const std::vector<std::wstring>& path, const shptoc::ShapeEntry& entry) {
        visited.push_back((path.empty() ? std::wstring(L"/") : path.back()) + L":" + std::to_wstring(entry.shapeId));
    });
    EXPECT_EQ(visited, (std::vector<std::wstring> { L"/:1", L"/:2", L"/:3", L"/:4", L"/:5", L"Huetten:6" }));
    try {
        tree.findShapeById(42);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "GroupEntry::findShapeById: no shape with that identifier");
    }
}

TEST(TocFileReader, Toc1HasOneTreeNamedEmptyAndLaterTemplatesWin)
{
    TocWriter w;
    w.out = "TOC1";
    w.i32(0);
    w.str("");
    w.i32(2);
    // Both templates carry id 4, so the second replaces the first and geometry type 3 remains.
    for (int geometry : { 2, 3 }) {
        w.i32(4); // the same id twice
        w.i32(0);
        w.i32(geometry);
    }
    // Unlike "TOC2", no count of trees and no tree name come here: the root's shape count follows
    // the templates directly, and the tree is filed under "".
    w.i32(1);
    // The highest bit is set, so the value passes through the signed field as -559038737 and has
    // to come back as the same unsigned number.
    w.shape("a", 11, 4, 0xDEADBEEF);
    w.i32(0);
    const shptoc::TocFile toc = readToc(w.out);
    ASSERT_EQ(toc.trees.size(), 1u);
    EXPECT_EQ(toc.trees.begin()->first, "");
    EXPECT_EQ(toc.templates.at(4).geometryType, 3);
    EXPECT_EQ(toc.getChecksum(11), 0xDEADBEEFu);
}

TEST(TocFileReader, BadStreamsFailWithTheirTexts)
{
    const std::string good = sampleToc();
    // Four letters, the number, the name's length and its 26 bytes: 38 bytes, which ends just
    // before the count of templates.
    std::string hugeCount = good.substr(0, 4 + 4 + 4 + 26);
    // 2147483647 templates with no bytes behind them. The reader has to stop at the end of the
    // stream.
    hugeCount += std::string("\xff\xff\xff\x7f", 4);
    // Claims a name of 0x70000000 bytes. The explicit length 4 is needed because the literal
    // starts with zero bytes, which would otherwise end the string at once.
    std::string hugeString = good.substr(0, 8) + std::string("\x00\x00\x00\x70", 4);
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        { "other FourCC", "TOC3" + good.substr(4), "unknown FourCC code in stream" },
        { "cut short", good.substr(0, good.size() - 3), "error reading from stream" },
        { "empty", "", "error reading from stream" },
        { "count beyond the stream", hugeCount, "error reading from stream" },
        { "string beyond the stream", hugeString, "error reading from stream" },
    };
    for (const Case& c : cases) {
        shptoc::TocFile toc;
        try {
            readToc(c.bytes);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error) << c.what;
        }
    }
    shptoc::TocFile empty;
    testsupport::CapturedLog log(1);
    // An empty table gives 0 and a log entry here, where findShapeById() throws for an unknown
    // shape.
    EXPECT_EQ(empty.getChecksum(1), 0u);
    EXPECT_NE(log.take().find("TOC contains no data!"), std::string::npos);
}

TEST(TocFileReader, AddTemplateReusesAnEqualTemplate)
{
    shptoc::TocFile toc;
    shptoc::ShapeTemplate line;
    line.geometryType = 2;
    shptoc::ShapeTemplate point;
    point.geometryType = 1;
    EXPECT_EQ(toc.addTemplate(line), 0);
    EXPECT_EQ(toc.addTemplate(point), 1);
    // The equal template is found by its content and its first id comes back, so the table stays
    // at two entries.
    EXPECT_EQ(toc.addTemplate(line), 0);
    EXPECT_EQ(toc.templates.size(), 2u);
}
