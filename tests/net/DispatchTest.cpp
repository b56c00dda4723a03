/*
 * Resources are pushed through NetBase::dispatchResource to Recorder handlers, and the tests check
 * which handler got them, with what text, and what was logged. The Dispatch fixture encodes each
 * body and puts a short prefix before it, so the offset argument is exercised too. Outcomes are
 * read from the boolean result, the Recorder's public fields and the captured log. Handlers have
 * to be registered before a dispatch can find them, and among equal candidates the order of
 * registration decides.
 */
#include "net/ConnectionData.h"
#include "net/ConnectionError.h"
#include "net/NetBase.h"
#include "net/ResourceBody.h"
#include "net/ResourceHandler.h"
#include "tests/CapturedLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace voskletNet;

// Used both for encoding in dispatch() and in the settings of net; the two must agree for a body
// to decode.
constexpr std::uint32_t kKey = 0x0BADC0DEu;

// Records what it got; accepts the identifiers it is given (all with "*").
class Recorder : public ResourceHandler {
public:
    Recorder(const std::string& type, const std::string& name, std::vector<std::string> accepted = {})
        : ResourceHandler(type)
        , m_accepted(std::move(accepted))
    {
        // The base constructor takes only the type, so the name is set here; this-> is needed
        // because the parameter hides the member.
        this->name = name;
    }
    bool accepts(const std::string& identifier) const override
    {
        // With a name, the base class decides and m_accepted is not consulted. Without a name, an
        // empty list accepts nothing.
        if (hasName())
            return ResourceHandler::accepts(identifier);
        for (const std::string& a : m_accepted)
            if (a == "*" || a == identifier)
                return true;
        return false;
    }
    bool handle(const std::string&, const std::string& identifier, const SharedByteBufferRef& data,
        std::uint32_t offset) override
    {
        // Recorded before the throw and the return, so a test also sees calls that end in failure.
        received.push_back(identifier + "=" + data.toString(offset));
        if (!throwText.empty())
            throw std::runtime_error(throwText);
        return answer;
    }
    // Reports through a pointer, so several recorders can share one list and reveal their relative
    // order.
    void finish() override { finishOrder->push_back(hasName() ? name : "unnamed"); }

    std::vector<std::string> received;
    std::string throwText;
    bool answer = true;
    // Points into this object by default. A list set from outside has to live until finish() has
    // been called, and a copied Recorder would still write to the original's list.
    std::vector<std::string>* finishOrder = &ownOrder;
    std::vector<std::string> ownOrder;

private:
    std::vector<std::string> m_accepted;
};

class Dispatch : public testing::Test {
protected:
    ClientConnectionData data;
    // Built from data, so it has to be declared after it: members are initialised in the order of
    // declaration.
    NetBase net { data, ResourceBodySettings { kKey, 1u << 20 } };

    bool dispatch(const std::string& type, const std::string& identifier, const std::string& body,
        bool compress = false)
    {
        const std::string encoded = encodeResourceBody(body, compress, kKey);
        // The prefix "head" is four bytes long, which is the offset passed below; changing one
        // means changing the other.
        const std::string bytes = "head" + encoded;
        // This local buffer hides the fixture's connection data of the same name.
        SharedByteBufferRef data = SharedByteBufferRef::copyOf(bytes.data(), std::uint32_t(bytes.size()));
        return net.dispatchResource(type, identifier, data, 4);
    }
};

TEST_F(Dispatch, RulesOfTheMultiplexer)
{
    auto early = std::make_shared<Recorder>("cell_request", "A");
    auto late = std::make_shared<Recorder>("cell_request", "A");
    auto first = std::make_shared<Recorder>("cell_request", "", std::vector<std::string> { "*" });
    auto second = std::make_shared<Recorder>("cell_request", "", std::vector<std::string> { "*" });
    for (const auto& handler : { early, late, first, second })
        net.registerResourceHandler(handler);
    net.registerResourceHandler(nullptr); // ignored

    // The first body is compressed and the second is not, so both forms of encoding pass through
    // the decoder.
    EXPECT_TRUE(dispatch("cell_request", "A", "to A", true));
    EXPECT_TRUE(dispatch("cell_request", "B", "to B"));
    EXPECT_TRUE(early->received.empty()); // the later handler of the same name wins
    EXPECT_EQ(late->received, std::vector<std::string> { "A=to A" }); // named before unnamed
    EXPECT_EQ(first->received, std::vector<std::string> { "B=to B" }); // the first accepting unnamed
    EXPECT_TRUE(second->received.empty());
}

TEST_F(Dispatch, AHandlerWithoutNameTakesOnlyTheEmptyIdentifier)
{
    // Overrides only handle, so the checks below exercise the accepts and canHandle of the base
    // class.
    class Plain : public ResourceHandler {
    public:
        Plain()
            : ResourceHandler("note_from_server")
        {
        }
        bool handle(const std::string&, const std::string&, const SharedByteBufferRef&, std::uint32_t) override
        {
            return true;
        }
    };
    Plain plain;
    EXPECT_TRUE(plain.accepts(""));
    EXPECT_FALSE(plain.accepts("x"));
    EXPECT_TRUE(plain.canHandle("note_from_server", ""));
    // The empty identifier alone is not enough; the type has to match as well.
    EXPECT_FALSE(plain.canHandle("other", ""));
}

TEST_F(Dispatch, UnknownTypesAndFailingHandlers)
{
    auto handler = std::make_shared<Recorder>("shapetoc", "", std::vector<std::string> { "*" });
    net.registerResourceHandler(handler);
    {
        // Unknown: only the warning, nothing decoded (a body that does not
        // decode would log its own error).
        testsupport::CapturedLog log(1);
        EXPECT_FALSE(dispatch("cell_request", "1 2 3 geometry", std::string("\x70\x69\x5A\xFFjunkjunk", 12)));
        const std::string text = log.take();
        EXPECT_NE(text.find("[w 1] Could not find ResourceHandler for resource cell_request/1 2 3 geometry\n"),
            std::string::npos);
        EXPECT_EQ(text.find("[e]"), std::string::npos) << text;
    }
    {
        // The handler does get the body here; its false answer alone turns into the warning and
        // the false result.
        handler->answer = false;
        testsupport::CapturedLog log(1);
        EXPECT_FALSE(dispatch("shapetoc", "x", "b"));
        EXPECT_NE(log.take().find("[w 1] Error handling resource shapetoc/x\n"), std::string::npos);
    }
    {
        // The exception stays inside dispatchResource and comes out as false, with its text after
        // the colon in the log. Since answer is still false from the previous block, it is the log
        // line that tells the two failures apart.
        handler->throwText = "broken toc";
        testsupport::CapturedLog log(1);
        EXPECT_FALSE(dispatch("shapetoc", "y", "b"));
        const std::string text = log.take();
        EXPECT_NE(text.find("[e] exception in resource handler for resource shapetoc/y:broken toc\n"),
            std::string::npos)
            << text;
    }
}

TEST_F(Dispatch, ABodyThatDoesNotDecodeFailsOnlyItsResource)
{
    auto handler = std::make_shared<Recorder>("cell_request", "", std::vector<std::string> { "*" });
    net.registerResourceHandler(handler);
    {
        testsupport::CapturedLog log(1);
        // The length is given because the literal contains zero bytes; without it the string would
        // end after four characters instead of 16.
        EXPECT_FALSE(dispatch("cell_request", "bad", std::string("\x70\x69\x5A\xFF\0\0\0\0garbage!", 16)));
        EXPECT_NE(log.take().find("[e] resource body could not be decoded"), std::string::npos);
    }
    EXPECT_TRUE(dispatch("cell_request", "good", "fine"));
    // The handler is called even for the undecodable body, with empty text, yet dispatch returned
    // false although the handler answered true. The next resource is unaffected.
    EXPECT_EQ(handler->received, (std::vector<std::string> { "bad=", "good=fine" }));
}

TEST_F(Dispatch, FinishReachesEveryHandlerInOrder)
{
    std::vector<std::string> order;
    // Registered in an order that differs from the expected one, so the result cannot come from
    // registration order.
    const std::vector<std::shared_ptr<Recorder>> handlers = {
        std::make_shared<Recorder>("b_type", "", std::vector<std::string> { "*" }),
        std::make_shared<Recorder>("b_type", "zeta"),
        std::make_shared<Recorder>("b_type", "alpha"),
        std::make_shared<Recorder>("a_type", "mid"),
    };
    for (const auto& handler : handlers) {
        handler->finishOrder = &order;
        net.registerResourceHandler(handler);
    }
    net.finishAllHandlers();
    // Types come in alphabetical order, then names within a type, and the unnamed handler last
    // although it was registered first.
    EXPECT_EQ(order, (std::vector<std::string> { "mid", "alpha", "zeta", "unnamed" }));
}

TEST_F(Dispatch, RegistrationWhileDispatching)
{
    auto handler = std::make_shared<Recorder>("cell_request", "", std::vector<std::string> { "*" });
    net.registerResourceHandler(handler);
    std::atomic<bool> done { false };
    std::thread registrar([&] {
        // Names are the running number, so no two registrations collide, and none has the type
        // being dispatched. The lookup therefore has to keep finding the same handler while the
        // registry grows.
        for (int i = 0; i < 300; ++i)
            net.registerResourceHandler(std::make_shared<Recorder>("type" + std::to_string(i % 17), std::to_string(i)));
        done = true;
    });
    int dispatched = 0;
    // Dispatches for as long as the registrar runs, and at least 50 times if it finishes early.
    while (!done.load() || dispatched < 50) {
        // EXPECT rather than ASSERT: an early return would destroy a thread that is still
        // joinable, which terminates the program.
        EXPECT_TRUE(dispatch("cell_request", "x", "y"));
        ++dispatched;
    }
    registrar.join();
    // Only this thread dispatches, so received needs no lock; an equal count shows that no
    // resource was lost or delivered twice.
    EXPECT_EQ(handler->received.size(), std::size_t(dispatched));
}

TEST_F(Dispatch, RequestsNeedARunningTransport)
{
    try {
        net.sendResourceRequest("keep-alive", "message");
        // Reached only if nothing was thrown. FAIL returns from the test instead of throwing, so
        // the catch below cannot swallow it.
        FAIL();
    } catch (const ConnectionError& e) {
        EXPECT_EQ(e.code(), 100);
        EXPECT_STREQ(e.what(), "Send/Receive thread not running.");
    }
}

} // namespace
