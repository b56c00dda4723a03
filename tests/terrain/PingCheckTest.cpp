// The ping check: the codes of the real ping on this machine's loopback
// (through an ICMP datagram socket where the system allows one, else the
// TCP probe), the grading of injected answers, the overview templates and
// the reader of echo replies.
#include "terrain/network/PingCheck.h"
#include "terrain/network/EchoReply.h"

#include "tests/config/IniScope.h"
#include "tests/terrain/ReportListener.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <vector>

namespace pingchecktest {

namespace {

// Overview templates of the ping's kind (4): plain "[%1|%2|%3]", HTML
// "<%1|%2|%3|%4>".
class OverviewTemplates {
public:
    // Entries are written for the kinds 0 to kinds - 1, and just number 4 names the two files
    // created here; "other.html" and "other.txt" are never written. With kinds = 4 the loop stops
    // at number 3, so the ping's kind has no entry at all.
    explicit OverviewTemplates(configtest::IniScope& ini, int kinds = 5)
    {
        writeFile("ping.txt", "[%1|%2|%3]");
        writeFile("ping.html", "<%1|%2|%3|%4>");
        ini.set("HTML_DIR", m_dir.path().toStdString());
        for (int i = 0; i < kinds; ++i) {
            ini.set("CHECK_OVERVIEW_HTML_" + std::to_string(i), i == 4 ? "ping.html" : "other.html");
            ini.set("CHECK_OVERVIEW_TEXT_" + std::to_string(i), i == 4 ? "ping.txt" : "other.txt");
        }
    }
    // Public so that a test can replace a template after construction; WriteOnly truncates what
    // was there. The ASSERT leaves just this function, so after a failed open the caller carries
    // on with the failure recorded.
    void writeFile(const QString& name, const QByteArray& text)
    {
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

private:
    // Deletes the folder with its templates on destruction, so the object has to live as long as
    // the checks that read them.
    QTemporaryDir m_dir;
};

// A ping that answers what the test says.
class InjectedPing : public sys::PingCheck {
public:
    InjectedPing(int code, std::optional<unsigned> roundTrip)
        : m_code(code)
        , m_roundTrip(roundTrip)
    {
    }
    // Overwrites the caller's value even when no time was injected, so a stale round trip cannot
    // survive the call.
    int ping(std::optional<unsigned>& roundTrip) override
    {
        roundTrip = m_roundTrip;
        return m_code;
    }

private:
    int m_code;
    std::optional<unsigned> m_roundTrip;
};

} // namespace

TEST(PingCheck, LoopbackByAddressByNameAndAnUnresolvableHost)
{
    configtest::IniScope ini;
    OverviewTemplates templates(ini);
    struct Case {
        const char* host;
        int code;
        int state;
        bool otherAddress;
        const char* text;
    };
    // The name "localhost" is expected to give OtherOutcome with the other-address flag, and yet
    // state 0, because a time was measured. The top-level domain "invalid" is reserved and never
    // resolves, which makes the third case independent of the network.
    const Case cases[] = {
        { "127.0.0.1", sys::PingCheck::Answered, 0, false, nullptr },
        { "localhost", sys::PingCheck::OtherOutcome, 0, true, nullptr },
        { "nohost.invalid", sys::PingCheck::NotResolvable, 2, false, "[||0]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        sys::PingCheckLinux check;
        check.setHost(c.host);
        std::optional<unsigned> roundTrip;
        // This direct call and run() below each send their own ping. The two times may differ, so
        // the round trip obtained here is not compared with the result of run().
        EXPECT_EQ(check.ping(roundTrip), c.code);
        EXPECT_EQ(roundTrip.has_value(), c.code != sys::PingCheck::NotResolvable);
        check.run();
        const sys::CheckResult& r = check.result();
        EXPECT_EQ(r.title, "Internet-Verbindung");
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.otherAddress, c.otherAddress);
        if (c.text) {
            EXPECT_EQ(r.textOverview, c.text);
            EXPECT_EQ(r.htmlOverview, "<||0|Es kann keine Verbindung mit dem Internet hergestellt werden.>");
            EXPECT_EQ(r.measured, 0u);
        } else {
            // The time on loopback is not predictable, so the expected text is built from the
            // measured value: 3 ms would give "[||3]". %1 and %2 are filled with nothing for a
            // ping.
            EXPECT_EQ(r.textOverview, "[||" + std::to_string(r.measured) + "]");
        }
    }
}

TEST(PingCheck, TcpProbeAnswersFromAListenerAndGivesUpOnASilentHost)
{
    configtest::IniScope ini;
    {
        reporttest::ReportListener listener;
        sys::PingCheckLinux check;
        check.setHost("127.0.0.1");
        // The port matters just where the TCP probe is used. Where the system allows the ICMP
        // socket the same two expectations hold, so this half needs no distinction.
        check.setProbePort(listener.port());
        std::optional<unsigned> roundTrip;
        EXPECT_EQ(check.ping(roundTrip), sys::PingCheck::Answered);
        EXPECT_TRUE(roundTrip.has_value());
    }
    // A listener that accepts nothing, its queue filled: nothing answers the
    // probe. Only the TCP probe can be kept from answering on loopback.
    reporttest::ReportListener held(true);
    // This connection takes up the listener's queue. It is made with plain sockets, outside the
    // class under test, so that the probe afterwards is the one left without an answer.
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(held.port()));
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    sys::PingCheckLinux check;
    check.setHost("127.0.0.1");
    check.setProbePort(held.port());
    // The silent host costs the full waiting time, so it is shortened to 300 for this test.
    check.setTimeout(300);
    std::optional<unsigned> roundTrip;
    const int code = check.ping(roundTrip);
    // With an ICMP socket the loopback answers whatever the listener does, so the expectations for
    // silence apply to the TCP probe alone.
    if (check.usedTcpProbe()) {
        EXPECT_EQ(code, sys::PingCheck::OtherOutcome);
        EXPECT_FALSE(roundTrip.has_value());
        // run() probes a second time and relies on the queue still being filled.
        check.run();
        // No answer: no time is invented, the connection failed.
        EXPECT_EQ(check.result().state, 2);
        EXPECT_FALSE(check.result().replied);
        EXPECT_EQ(check.result().measured, 0u);
    }
    ::close(filler);
}

TEST(PingCheck, GradingOfTheAnswers)
{
    configtest::IniScope ini;
    OverviewTemplates templates(ini);
    ini.set("PING_HOSTNAME_DISPLAY", "Kartenserver");
    // The expected note is taken from the same function that the product uses; the check of its
    // first words after the loop keeps this from being a mere comparison with itself.
    const std::string slow = sys::checkHelpMessage(2);
    struct Case {
        const char* what;
        int code;
        std::optional<unsigned> roundTrip;
        int state;
        bool otherAddress;
        std::string note;
        std::string text;
    };
    // The limit is exclusive: 401 ms is graded 1, 400 ms still 0. For code 3 the round trip
    // decides: with a time the state is 0, without one it is 2, and the address flag is set both
    // times. An unresolvable host gets a help text instead of the note with the display name.
    const std::vector<Case> cases = {
        { "401 ms", 4, 401u, 1, false, slow, "[||401]" },
        { "400 ms", 4, 400u, 0, false, "", "[||400]" },
        { "another address", 3, 120u, 0, true, "", "[||120]" },
        { "no echo from another address", 3, std::nullopt, 2, true, "Kartenserver ist nicht erreichbar.", "[||0]" },
        { "no ping sent", 1, std::nullopt, 2, false, "Kartenserver ist nicht erreichbar.", "[||0]" },
        { "unreachable", 2, std::nullopt, 2, false, "Kartenserver ist nicht erreichbar.", "[||0]" },
        { "unresolvable", 0, std::nullopt, 2, false, sys::checkHelpMessage(1), "[||0]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InjectedPing check(c.code, c.roundTrip);
        // No threshold is set in this test, so 400 is the default.
        EXPECT_EQ(check.threshold(), 400u);
        check.run();
        const sys::CheckResult& r = check.result();
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.otherAddress, c.otherAddress);
        // Whether a reply came follows from the round trip and not from the code: code 3 occurs
        // both with and without one.
        EXPECT_EQ(r.replied, c.roundTrip.has_value());
        EXPECT_EQ(check.note(), c.note);
        EXPECT_EQ(r.textOverview, c.text);
        // The HTML text is derived from the plain one by dropping the brackets and adding the note
        // as the fourth field: "[||401]" has 7 characters, substr(1, 5) leaves "||401", and the
        // result is "<||401|note>".
        EXPECT_EQ(r.htmlOverview, "<" + c.text.substr(1, c.text.size() - 2) + "|" + c.note + ">");
    }
    // rfind with start position 0 can match just at the beginning, so this tests a prefix.
    EXPECT_EQ(slow.rfind("<p>Die Internet-Verbindung ist sehr langsam.", 0), 0u) << slow;
    // Without a display name the row keeps its placeholder.
    ini.set("PING_HOSTNAME_DISPLAY", "");
    InjectedPing silent(2, std::nullopt);
    silent.run();
    EXPECT_EQ(silent.note(), "%1 ist nicht erreichbar.");
}

TEST(PingCheck, OverviewsNeedTheirTemplates)
{
    configtest::IniScope ini;
    {
        // Lists of four elements: no element 4, both overviews empty.
        OverviewTemplates templates(ini, 4);
        InjectedPing check(4, 401u);
        check.run();
        // The grade is independent of the overviews: 401 ms is still state 1 although no template
        // was found.
        EXPECT_EQ(check.result().state, 1);
        EXPECT_EQ(check.result().textOverview, "");
        EXPECT_EQ(check.result().htmlOverview, "");
    }
    // Element 4 names a file that is not there.
    ini.set("HTML_DIR", "/nonexistent-folder");
    InjectedPing check(4, 20u);
    check.run();
    EXPECT_EQ(check.result().htmlOverview, "");
    EXPECT_EQ(check.result().state, 0);
}

TEST(PingCheck, OverviewItemsByColourAndPlaceholders)
{
    configtest::IniScope ini;
    OverviewTemplates templates(ini);
    // The length is given because the array would otherwise end at the zero byte. The file thus
    // holds text behind that byte, and the expected result stops before it.
    templates.writeFile("ping.html", QByteArray("%2 before %1, %3 once more %2, 100%\0ignored", 42));
    // State 0 is inserted without colour, 1 in D18600, and 7 in FF0000. Inserted text is not
    // searched again: the "%1" inside "b%1" stays instead of becoming "a". A placeholder may occur
    // twice, and the lone "%" at the end is kept.
    const std::string filled = sys::checkOverview(4, { { "a", 0 }, { "b%1", 1 }, { "c", 7 } }, true);
    EXPECT_EQ(filled,
        "<font color=#D18600>b%1</font> before a, <font color=#FF0000>c</font> once more "
        "<font color=#D18600>b%1</font>, 100%");
    // The templates were entered for the kinds 0 to 4, so kind 5 has none.
    EXPECT_EQ(sys::checkOverview(5, { { "a", 0 } }, true), "");
    EXPECT_EQ(sys::checkHelpMessage(14, "http://treiber.example"),
        "<p>Aktuelle Treiber finden Sie auf den Internetseiten der Chiphersteller; eine Liste der Verweise steht "
        "unter <a href=\"http://treiber.example\">http://treiber.example</a>.</p>");
    EXPECT_EQ(sys::checkHelpMessage(23), "");
}

TEST(EchoReply, ReaderTakesRepliesWithOrWithoutTheirIpHeader)
{
    std::vector<std::uint8_t> request = sys::makeEchoRequest(0x1234, 7);
    // 8 bytes of ICMP header and 64 bytes of data.
    ASSERT_EQ(request.size(), 72u);
    // Summing a message together with its correct checksum gives 0, which is how a receiver
    // verifies it.
    EXPECT_EQ(sys::internetChecksum(request.data(), request.size()), 0);
    // The reply: the request turned into type 0 with its checksum again.
    std::vector<std::uint8_t> reply = request;
    reply[0] = 0;
    // The checksum field must be zero while the sum is computed, or the request's old checksum
    // would enter the new one.
    reply[2] = reply[3] = 0;
    const std::uint16_t sum = sys::internetChecksum(reply.data(), reply.size());
    reply[2] = std::uint8_t(sum >> 8);
    reply[3] = std::uint8_t(sum & 0xFF);
    // A 20-byte IPv4 header: 0x45 is version 4 with 5 words of 4 bytes, 92 the total length (20 +
    // 72), 64 the time to live and 1 the protocol ICMP. Its own checksum is left at 0, and the
    // reader is expected to take it all the same.
    std::vector<std::uint8_t> withIp = { 0x45, 0, 0, 92, 0, 0, 0, 0, 64, 1, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1 };
    withIp.insert(withIp.end(), reply.begin(), reply.end());
    std::vector<std::uint8_t> otherData = reply;
    // Byte 20 lies in the data, behind the 8 header bytes. The checksum is deliberately not
    // computed again, so the last expectation of this test finds it wrong.
    otherData[20] = 0x55;
    std::vector<std::uint8_t> unreachable = reply;
    unreachable[0] = 3;
    unreachable[1] = 1;
    std::vector<std::uint8_t> shortIhl = withIp;
    // 4 words are 16 bytes, less than the smallest IPv4 header of 20.
    shortIhl[0] = 0x44;
    std::vector<std::uint8_t> longIhl = withIp;
    longIhl.resize(30);
    // 15 words are 60 bytes, but the datagram has just been cut to 30.
    longIhl[0] = 0x4F;
    std::vector<std::uint8_t> udp = withIp;
    // Byte 9 of the IPv4 header is the protocol; 17 is UDP.
    udp[9] = 17;

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool ok;
        bool dataMatches;
    };
    // A bare 8-byte header is a valid reply whose data does not match, while 7 bytes are too short
    // for one. The request is refused because its type is still 8.
    const Case cases[] = {
        { "ICMP alone", reply, true, true },
        { "after an IPv4 header", withIp, true, true },
        { "other data", otherData, true, false },
        { "header only", std::vector<std::uint8_t>(reply.begin(), reply.begin() + 8), true, false },
        { "seven bytes", std::vector<std::uint8_t>(reply.begin(), reply.begin() + 7), false, false },
        { "IPv4 header alone", std::vector<std::uint8_t>(withIp.begin(), withIp.begin() + 20), false, false },
        { "destination unreachable", unreachable, false, false },
        { "the request itself", request, false, false },
        { "IPv4 header length 16", shortIhl, false, false },
        { "IPv4 header longer than the datagram", longIhl, false, false },
        { "not ICMP", udp, false, false },
        { "empty", {}, false, false },
    };
    for (const Case& c : cases) {
        // Fresh for each case, so that a refused datagram cannot show the fields of the one
        // before.
        sys::EchoReply read;
        std::string error;
        EXPECT_EQ(sys::readEchoReply(c.bytes.data(), c.bytes.size(), read, error), c.ok) << c.what << ": " << error;
        EXPECT_EQ(read.dataMatches, c.dataMatches) << c.what;
        EXPECT_EQ(error.empty(), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(read.identifier, 0x1234) << c.what;
            EXPECT_EQ(read.sequence, 7) << c.what;
        }
    }
    sys::EchoReply read;
    std::string error;
    ASSERT_TRUE(sys::readEchoReply(reply.data(), reply.size(), read, error));
    EXPECT_TRUE(read.checksumOk);
    ASSERT_TRUE(sys::readEchoReply(otherData.data(), otherData.size(), read, error));
    // A wrong checksum is reported in the reply but does not make the reader refuse it.
    EXPECT_FALSE(read.checksumOk);
}

} // namespace pingchecktest
