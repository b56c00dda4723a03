// The usage reports as a listener on 127.0.0.1 receives them: the request
// line with its items in key order, the Host line, the port the address
// names, what goes out when only some addresses are configured, and a
// report that waits in the worker instead of its caller.
#include "terrain/base/SessionLogging.h"

#include "config/ProxySetting.h"
#include "foundation/Log.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/ReportListener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sessionloggingtest {

namespace {

using reporttest::ReportListener;

// The id belongs to the one SessionLogging instance of the process, so it is asked for when needed
// and not written into the expected texts.
std::string id()
{
    return std::to_string(SessionLogging::instance().sessionId());
}

// Without a line end, find gives npos and the whole text comes back.
std::string requestLine(const std::string& request)
{
    return request.substr(0, request.find("\r\n"));
}

// Fills each item that the start report test expects in its request. The blanks in gpu_name are
// there to show the escaping.
SessionLogging::CheckResult sampleCheck()
{
    SessionLogging::CheckResult r;
    r.ver = "RELEASE_1_2_1_1";
    r.col = "alps";
    r.chk = 23;
    r.gpu_name = "Radeon HD 7000";
    r.gpu_driver_date = "2012.12.24";
    r.os_name = "Linux";
    r.language = "de";
    r.country = "AT";
    r.gl_version = "4.5";
    r.gpu_state = 3;
    r.ram_amount = 8192;
    return r;
}

// Sets addresses through ini and lets the shared SessionLogging instance send to a local listener.
// Reports go out from a worker, so the destructor waits for it first: its body runs before ini is
// destroyed, and no report of one test is left to run into the next.
class SessionLoggingReports : public testing::Test {
protected:
    ~SessionLoggingReports() override { EXPECT_TRUE(SessionLogging::instance().waitUntilIdle(30000)); }
    configtest::IniScope ini;
};

} // namespace

TEST_F(SessionLoggingReports, StartReportIsOneGetWithItsItemsInKeyOrder)
{
    ReportListener listener;
    ini.set("SESSION_LOGGING/CHECK_RESULT_URL", listener.url("/stats/check.php"));
    SessionLogging::instance().sendCheckResult(sampleCheck());
    const std::vector<std::string> got = listener.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    // The listener's own port was used (not 80); the Host line names no
    // port; the blank arrives as %20; the GPU state is a decimal number.
    EXPECT_EQ(got[0],
        "GET /stats/check.php?chk=23&col=alps&country=AT&gl_version=4.5&gpu_driver_date=2012.12.24"
        "&gpu_name=Radeon%20HD%207000&gpu_state=3&id="
            + id()
            + "&language=de&os_name=Linux&ram_amount=8192&ver=RELEASE_1_2_1_1 HTTP/1.1\r\n"
              "Host: 127.0.0.1\r\nAccept: */*\r\n\r\n");
}

TEST_F(SessionLoggingReports, AGpuStateOfZeroPutsNoZeroByteIntoTheRequest)
{
    ReportListener listener;
    ini.set("SESSION_LOGGING/CHECK_RESULT_URL", listener.url("/c"));
    SessionLogging::CheckResult r = sampleCheck();
    // Both values would show a state written as a raw character: 0 would be a zero byte, and 256 +
    // 65 = 321 cut to one byte would be 65, the letter A. As decimal text they are "0" and "321".
    for (unsigned state : { 0u, 256u + 65u }) {
        r.gpu_state = state;
        SessionLogging::instance().sendCheckResult(r);
    }
    const std::vector<std::string> got = listener.waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].find('\0'), std::string::npos);
    EXPECT_NE(got[0].find("&gpu_state=0&"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find("&gpu_state=321&"), std::string::npos) << got[1];
}

TEST_F(SessionLoggingReports, OnlyTheStatisticsAddressSendsOnlyStatisticsWithTheFramesCounted)
{
    ReportListener listener;
    ini.set("SESSION_LOGGING/STATISTICS_URL", listener.url("/stat.php?src=viewer"));
    SessionLogging& logging = SessionLogging::instance();
    // The counter belongs to the process and may already have been raised, so the test expects
    // before + 3 and not 3.
    const std::uint32_t before = logging.frameCount();
    for (int i = 0; i < 3; ++i)
        logging.countFrame();
    // Without their addresses the start report and the events send nothing.
    logging.sendCheckResult(sampleCheck());
    logging.sendEvent(1);
    // Each number is different, so swapped fields would show: the request must carry req=10,
    // res=9, cac=8, rcv=7000, snd=600, dur=45 and con=2.
    logging.sendStatistics({ 10, 9, 8, 7000, 600, 45, 2 });
    logging.sendEvent(2);
    // Waits for all reports before the listener is asked. A start report or event sent by mistake
    // would then be among the requests and break the count of one.
    ASSERT_TRUE(logging.waitUntilIdle(30000));
    const std::vector<std::string> got = listener.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    // The address's own query stays; the items follow a second "?".
    EXPECT_EQ(requestLine(got[0]),
        "GET /stat.php?src=viewer?cac=8&con=2&dur=45&frames=" + std::to_string(before + 3) + "&id=" + id()
            + "&rcv=7000&req=10&res=9&snd=600 HTTP/1.1");
}

TEST_F(SessionLoggingReports, EventsGoToTheirAddressInOrder)
{
    ReportListener listener;
    ini.set("SESSION_LOGGING/SUCC_START_URL", listener.url("/event"));
    // Sent back to back without waiting, so the order of arrival shows that the worker keeps the
    // order of the calls.
    SessionLogging::instance().sendEvent(1);
    SessionLogging::instance().sendEvent(2);
    const std::vector<std::string> got = listener.waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(requestLine(got[0]), "GET /event?event_id=1&id=" + id() + " HTTP/1.1");
    EXPECT_EQ(requestLine(got[1]), "GET /event?event_id=2&id=" + id() + " HTTP/1.1");
}

TEST_F(SessionLoggingReports, AReportWaitsInTheWorkerNotInItsCaller)
{
    // A listener that accepts nothing, its queue filled: the report's
    // connect waits in the kernel.
    ReportListener listener(true);
    // The kernel completes this connection without an accept, and it takes up the listener's
    // queue. It sends nothing and is closed before the listener is released.
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(listener.port()));
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ini.set("SESSION_LOGGING/SUCC_START_URL", listener.url("/held"));
    // Has to outlast the checks up to release(), or the held report would give up before it can
    // connect.
    ini.set("SESSION_LOGGING/CONNECT_TIMEOUT", "20");
    SessionLogging::instance().sendEvent(1);
    // The caller is back while the worker still waits for the connection.
    EXPECT_FALSE(SessionLogging::instance().waitUntilIdle(0));
    ::close(filler);
    listener.release();
    // Two connections are awaited because the filler's is accepted first and fills got[0]; the
    // report is got[1].
    const std::vector<std::string> got = listener.waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(requestLine(got[1]), "GET /held?event_id=1&id=" + id() + " HTTP/1.1");
}

TEST(SessionLogging, FailedConnectionsAreLoggedAndReportedAsNotSent)
{
    configtest::IniScope ini;
    ini.set("SESSION_LOGGING/CONNECT_TIMEOUT", "2");
    // A port where nothing listens: refused.
    unsigned closedPort = 0;
    {
        ReportListener gone;
        closedPort = gone.port();
    }
    // Logging is turned up before the capture so that the failures reach stderr, and set back to 0
    // afterwards for the other tests.
    logging::setLevels(10);
    testing::internal::CaptureStderr();
    // httpGet is called directly and gives its result to the caller, so no wait for the worker is
    // needed. The second host fails at name lookup, since the .invalid domain is reserved and
    // never resolves.
    EXPECT_FALSE(SessionLogging::instance().httpGet("http://127.0.0.1:" + std::to_string(closedPort) + "/x?a=1"));
    EXPECT_FALSE(SessionLogging::instance().httpGet("http://nohost.invalid/x"));
    const std::string log = testing::internal::GetCapturedStderr();
    logging::setLevels(0);
    EXPECT_NE(
        log.find("Unexpected error while requesting: http://127.0.0.1:" + std::to_string(closedPort) + "/x?a=1 : "),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("Unexpected error while requesting: http://nohost.invalid/x : "), std::string::npos) << log;
}

TEST(SessionLogging, QueryAndRequestText)
{
    struct QueryCase {
        const char* base;
        std::map<std::string, std::string> items;
        const char* address;
    };
    // The map sorts the items, so a comes before b however they are listed. An address with a
    // query of its own gets a second "?", and one without items stays as it is. The umlaut is
    // escaped byte by byte as UTF-8. Its literal is split because the f after \xa4 would otherwise
    // be read as another hex digit.
    const QueryCase queries[] = {
        { "http://h/p", { { "b", "2" }, { "a", "x y" } }, "http://h/p?a=x%20y&b=2" },
        { "http://h/p?k=v", { { "id", "7" } }, "http://h/p?k=v?id=7" },
        { "http://h:8080/p", {}, "http://h:8080/p" },
        { "http://h/p",
            { { "gpu_name",
                "Gr\xc3\xa4"
                "fik\"<>" } },
            "http://h/p?gpu_name=Gr%C3%A4fik%22%3C%3E" },
    };
    for (const QueryCase& c : queries)
        EXPECT_EQ(SessionLogging::buildQuery(c.base, c.items), c.address) << c.base;

    struct RequestCase {
        const char* address;
        bool proxy;
        const char* line;
    };
    // An address without a query still gets a "?", and one without a path gets "/". Through a
    // proxy the request line carries the whole address, port included.
    const RequestCase requests[] = {
        { "http://h:81/a/b?x=1?y=2", false, "GET /a/b?x=1?y=2 HTTP/1.1" },
        { "http://h/a", false, "GET /a? HTTP/1.1" },
        { "http://h", false, "GET /? HTTP/1.1" },
        { "http://h:81/a?x=1", true, "GET http://h:81/a?x=1 HTTP/1.1" },
    };
    for (const RequestCase& c : requests) {
        const std::string text = SessionLogging::requestText(c.address, c.proxy);
        EXPECT_EQ(requestLine(text), c.line) << c.address;
        // The Host line is "h" for each address, also for those with port 81, and the empty line
        // must close the header.
        EXPECT_NE(text.find("\r\nHost: h\r\nAccept: */*\r\n\r\n"), std::string::npos) << text;
    }
}

} // namespace sessionloggingtest
