#pragma once
// Checks of the machine, each graded good (0), acceptable (1) or failed (2)
// with an explanation and two overview texts (HTML and plain) filled into
// template files. The one check is the ping: one ICMP echo request to a
// host, graded by its round-trip time against PING_THRESHOLD_ACCEPTABLE.
//
// PingCheckLinux sends the echo through an unprivileged ICMP datagram
// socket; where the system allows none (net.ipv4.ping_group_range), it
// times a TCP connect to the probe port instead, where a refused
// connection answers as well as an accepted one.
//
// A check is made, run and read by one thread; nothing is shared.

#include <optional>
#include <string>
#include <vector>

namespace sys {

struct CheckResult {
    std::string title;
    int state = 0; // 0 good, 1 acceptable, 2 failed
    std::string htmlOverview;
    std::string textOverview;
    // An answer came from the host (an echo reply or a TCP answer).
    bool replied = false;
    // The round-trip time in milliseconds (0 without an answer).
    unsigned measured = 0;
    // The answer came from an address other than the host text.
    bool otherAddress = false;
};

// One item of an overview: the text and its colour (0 plain, 1 warning,
// any other value error).
struct OverviewItem {
    std::string text;
    int colour = 0;
};

class Check {
public:
    virtual ~Check() = default;
    virtual void run() = 0;
    virtual CheckResult& result() = 0;
    virtual void setParent(void*) { }
};

class PingCheck : public Check {
public:
    // The codes of ping().
    enum Code {
        NotResolvable = 0,
        NotSent = 1,
        Unreachable = 2,
        OtherOutcome = 3, // an answer from another address, or none for another reason
        Answered = 4, // an answer from exactly the address of the host text
    };

    // Host from PING_HOST_NAME when the store holds it, threshold from
    // PING_THRESHOLD_ACCEPTABLE (400), title "Internet-Verbindung".
    PingCheck();

    void run() override;
    CheckResult& result() override { return m_result; }

    // One echo request; the round-trip time only when an answer came.
    virtual int ping(std::optional<unsigned>& roundTrip) = 0;

    const std::string& host() const { return m_host; }
    void setHost(const std::string& host) { m_host = host; }
    unsigned threshold() const { return m_threshold; }
    void setThreshold(unsigned milliseconds) { m_threshold = milliseconds; }
    // The explanation of the last run ("" when all is well).
    const std::string& note() const { return m_note; }

protected:
    std::string m_host;
    unsigned m_threshold = 400;
    CheckResult m_result;
    std::string m_note;
};

class PingCheckLinux : public PingCheck {
public:
    PingCheckLinux();
    int ping(std::optional<unsigned>& roundTrip) override;

    // The port of the TCP probe (80 unless set); the connection's user sets
    // the port of the server or proxy it wants to reach.
    void setProbePort(unsigned port) { m_probePort = port; }
    // How long to wait for an answer (5000 ms unless set).
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    // Whether the last ping went by TCP because no ICMP socket was allowed.
    bool usedTcpProbe() const { return m_usedTcp; }

private:
    unsigned m_probePort = 80;
    int m_timeoutMs = 5000;
    bool m_usedTcp = false;
};

// Row i of the check messages, translated, with %1 and %2 replaced by the
// arguments when they are not empty ("" for a row that does not exist).
std::string checkHelpMessage(
    int row, const std::string& first = std::string(), const std::string& second = std::string());
// The status word of a check's item (empty for both).
std::string statusWord(bool ok);
// The note, or the default note (empty) for an empty note.
std::string noteOrDefault(const std::string& note);
// The overview of check kind i: the template HTML_DIR/CHECK_OVERVIEW_HTML_i
// (or _TEXT_i) with its placeholders filled by the items; "" when either
// list has no element i or the file cannot be read.
std::string checkOverview(int kind, const std::vector<OverviewItem>& items, bool html);

} // namespace sys
