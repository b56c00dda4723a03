/*
 * Grades the internet connection by one round trip to a configured host and turns the grade into a
 * message and two filled template texts. run() drives it: it calls the virtual ping(), maps the
 * returned code and the optional time to a state, picks a message row and hands the items to the
 * template code. The platform ping tries an ICMP datagram socket first and times a TCP connect
 * when it gets none. Host and threshold are read once in the constructor, so later changes go
 * through the setters. An empty time, not a zero, means that no answer came.
 */
#include "terrain/network/PingCheck.h"

#include "terrain/network/EchoReply.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "terrain/network/RemoteConfigKeys.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

namespace sys {

namespace {

using ini_parameters::IniParameter;

const IniParameter<std::string> pingHostNameKey("PING_HOST_NAME", "");
const IniParameter<unsigned> pingThresholdKey("PING_THRESHOLD_ACCEPTABLE", 400u);
const IniParameter<std::string> pingHostDisplayKey("PING_HOSTNAME_DISPLAY", "");
const IniParameter<std::string> checkHtmlDirKey("HTML_DIR", "html_img/html");

// The kind of the ping check in the overview template lists.
constexpr int kPingOverviewKind = 4;

// The position in this table is the row number that callers pass to checkHelpMessage(): run() uses
// rows 0, 1 and 2, the constructor row 5. Inserting or reordering entries shifts those numbers
// silently, so add new texts at the end. The macro only marks the strings for the translation
// tools; the lookup happens at run time under the same context name.
const char* const kCheckMessages[] = {
    QT_TRANSLATE_NOOP("CheckHelpMessages", "%1 ist nicht erreichbar."),
    QT_TRANSLATE_NOOP("CheckHelpMessages", "Es kann keine Verbindung mit dem Internet hergestellt werden."),
    QT_TRANSLATE_NOOP("CheckHelpMessages",
        "<p>Die Internet-Verbindung ist sehr langsam. Wenn Sie &uuml;ber eine Breitband-Verbindung verf&uuml;gen, "
        "stellen Sie bitte sicher, dass keine anderen Programme die Download-Rate verringern.</p>"),
    QT_TRANSLATE_NOOP("CheckHelpMessages", "Grafikkarte"),
    QT_TRANSLATE_NOOP("CheckHelpMessages", "Arbeitsspeicher"),
    QT_TRANSLATE_NOOP("CheckHelpMessages", "Internet-Verbindung"),
    QT_TRANSLATE_NOOP("CheckHelpMessages", "Festplatten"),
    QT_TRANSLATE_NOOP("CheckHelpMessages", "Prozessor"),
    QT_TRANSLATE_NOOP("CheckHelpMessages", "Betriebssystem"),
    QT_TRANSLATE_NOOP("CheckHelpMessages", "Admin-Rechte"),
    QT_TRANSLATE_NOOP("CheckHelpMessages", "<h1>Grafikkarten-Test</h1>"),
    QT_TRANSLATE_NOOP("CheckHelpMessages", "<h1>Arbeitsspeicher-Test</h1>"),
    QT_TRANSLATE_NOOP("CheckHelpMessages", "<h1>Prozessor-Test</h1>"),
    QT_TRANSLATE_NOOP("CheckHelpMessages",
        "Ihrer Grafikkarte fehlen Funktionen, die das Programm ben&ouml;tigt. Meist hilft eine Aktualisierung des "
        "Grafiktreibers.<br>"),
    QT_TRANSLATE_NOOP("CheckHelpMessages",
        "<p>Aktuelle Treiber finden Sie auf den Internetseiten der Chiphersteller; eine Liste der Verweise steht "
        "unter <a href=\"%1\">%1</a>.</p>"),
    QT_TRANSLATE_NOOP("CheckHelpMessages",
        "<p>Ihre Grafikkarte hat wenig Speicher (%1 MB), das Programm wird daher langsam laufen. Mehr Speicher oder "
        "eine neue Grafikkarte schaffen Abhilfe.</p>"),
    QT_TRANSLATE_NOOP("CheckHelpMessages",
        "<p>Ihr Grafiktreiber wurde lange nicht aktualisiert (seit mehr als %1 Monaten). Ein neuerer Treiber "
        "verbessert Leistung und Stabilit&auml;t.</p>"),
    QT_TRANSLATE_NOOP("CheckHelpMessages",
        "<p>Ihr PC hat wenig Arbeitsspeicher (%1 MB). Vermeiden Sie es, weitere Programme zu &ouml;ffnen.</p>"),
    QT_TRANSLATE_NOOP("CheckHelpMessages",
        "<p>Ihr PC hat zu wenig Arbeitsspeicher. Er muss auf mindestens %1 MB aufger&uuml;stet werden.</p>"),
    QT_TRANSLATE_NOOP("CheckHelpMessages",
        "<p>Die Taktrate Ihres Prozessors ist niedrig. Vermeiden Sie es, weitere rechenintensive Programme "
        "auszuf&uuml;hren.</p>"),
    QT_TRANSLATE_NOOP("CheckHelpMessages",
        "<p>Ihr Prozessor ist zu langsam. Er muss auf mindestens %1 MHz aufger&uuml;stet werden.</p>"),
    QT_TRANSLATE_NOOP("CheckHelpMessages",
        "<p>Es ist nur der Standard-Grafiktreiber ohne 3D-Funktionen installiert. Meist hilft eine Aktualisierung "
        "des Grafiktreibers.</p>"),
    QT_TRANSLATE_NOOP("CheckHelpMessages", "Kann nicht ausgelesen werden"),
};

// Any colour other than 0 wraps the text in HTML markup, whichever template it goes into. run()
// passes only colour 0, so its plain overview gets no tags.
std::string colouredItem(const OverviewItem& item)
{
    if (item.colour == 0)
        return item.text;
    const char* const open = item.colour == 1 ? "<font color=#D18600>" : "<font color=#FF0000>";
    return open + item.text + "</font>";
}

// The placeholders %1 ... %99 of a template in one pass: the k-th lowest
// number present takes item k, as many placeholders as there are items; an
// item's own text is never searched again.
std::string fillPlaceholders(const std::string& text, const std::vector<std::string>& items)
{
    // Reads a placeholder starting at i and returns its number, or -1 when there is none. At most
    // two digits count: "%12" is 12 with length 3, "%123" is 12 followed by a literal 3, and "%0"
    // is no placeholder.
    auto numberAt = [&text](std::size_t i, std::size_t& length) {
        length = 0;
        if (text[i] != '%' || i + 1 >= text.size() || text[i + 1] < '0' || text[i + 1] > '9')
            return -1;
        int number = text[i + 1] - '0';
        length = 2;
        if (i + 2 < text.size() && text[i + 2] >= '0' && text[i + 2] <= '9') {
            number = number * 10 + (text[i + 2] - '0');
            length = 3;
        }
        return number > 0 ? number : -1;
    };
    // The sorted map yields the rank of each distinct number. For "%5 of %2, again %5" the keys
    // are 2 and 5, which get the slots 0 and 1, so %2 shows the first item and both %5 show the
    // second.
    std::map<int, std::size_t> numbered;
    for (std::size_t i = 0, length = 0; i < text.size(); ++i)
        if (numberAt(i, length) > 0)
            numbered.emplace(numberAt(i, length), 0);
    std::size_t next = 0;
    for (auto& slot : numbered)
        slot.second = next++;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        const int number = numberAt(i, length);
        // A placeholder whose slot lies beyond the items stays in the text as written. The number
        // > 0 test must come first, because indexing the map with -1 would insert an entry.
        if (number > 0 && numbered[number] < items.size()) {
            out += items[numbered[number]];
            i += length;
        } else {
            out += text[i++];
        }
    }
    return out;
}

} // namespace

std::string checkHelpMessage(int row, const std::string& first, const std::string& second)
{
    // Covers negative rows as well as rows past the end, so the table is never indexed outside its
    // bounds.
    if (row < 0 || row >= int(std::size(kCheckMessages)))
        return std::string();
    // The context must equal the one in the table's macros, otherwise no translation is found and
    // the German source text is shown.
    QString text = QCoreApplication::translate("CheckHelpMessages", kCheckMessages[row]);
    // An empty argument leaves its placeholder visible in the message. The replacements run one
    // after the other, so a "%2" inside the first argument would be replaced by the second.
    if (!first.empty())
        text.replace(QLatin1String("%1"), QString::fromStdString(first));
    if (!second.empty())
        text.replace(QLatin1String("%2"), QString::fromStdString(second));
    return text.toStdString();
}

std::string statusWord(bool)
{
    // The words of success and failure are both empty in this program.
    return std::string();
}

std::string noteOrDefault(const std::string& note)
{
    return note.empty() ? std::string() : note;
}

std::string checkOverview(int kind, const std::vector<OverviewItem>& items, bool html)
{
    const INIFile& store = INIFile::instance();
    const std::vector<std::string> htmlList = store.getList(keys::checkOverviewHtml);
    const std::vector<std::string> textList = store.getList(keys::checkOverviewText);
    // Both lists must reach the index, even though only one of them is used for the chosen format.
    if (kind < 0 || std::size_t(kind) >= htmlList.size() || std::size_t(kind) >= textList.size())
        return std::string();
    const std::string path = checkHtmlDirKey.get() + "/" + (html ? htmlList : textList)[std::size_t(kind)];
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::string();
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The template ends at its first zero byte; whatever follows in the file is dropped.
    const std::size_t end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    std::vector<std::string> filled;
    for (const OverviewItem& item : items)
        filled.push_back(colouredItem(item));
    return fillPlaceholders(text, filled);
}

PingCheck::PingCheck()
{
    // Without the key the host stays empty until setHost() is called, and ping() then reports
    // NotResolvable.
    if (INIFile::instance().hasKey(pingHostNameKey.key()))
        m_host = pingHostNameKey.get();
    m_threshold = pingThresholdKey.get();
    m_result.title = checkHelpMessage(5);
}

void PingCheck::run()
{
    const std::string display = pingHostDisplayKey.get();
    std::optional<unsigned> roundTrip;
    // A virtual call: the platform class supplies the code and, only if an answer came, the time.
    const int code = ping(roundTrip);
    m_result.replied = roundTrip.has_value();
    // A missing time becomes 0 here, and a very fast answer can also be 0, so replied is what
    // tells the two apart.
    m_result.measured = roundTrip.value_or(0);
    m_result.otherAddress = false;
    // The object can be run again, so the note of an earlier run must not survive into a good
    // result.
    m_note.clear();
    std::vector<OverviewItem> items;
    if (code == NotResolvable) {
        m_result.state = 2;
        m_note = checkHelpMessage(1);
        // The items are positional: first whether the name was resolved, then whether the host
        // answered, then the time in milliseconds. The three branches keep this order because the
        // templates refer to it by rank.
        items = { { statusWord(false), 0 }, { statusWord(false), 0 }, { "0", 0 } };
    } else if (code == Unreachable || !roundTrip) {
        // No answer (the host unreachable, no ping sent, or none came): no
        // time to grade, the connection failed.
        m_result.state = 2;
        m_result.otherAddress = code == OtherOutcome;
        m_note = checkHelpMessage(0, display);
        items = { { statusWord(true), 0 }, { statusWord(false), 0 }, { "0", 0 } };
    } else {
        // The threshold itself is still good: with 400, a time of 400 gives state 0 and 401 gives
        // state 1.
        m_result.state = m_result.measured > m_threshold ? 1 : 0;
        m_result.otherAddress = code == OtherOutcome;
        if (m_result.state == 1)
            m_note = checkHelpMessage(2, display);
        items = { { statusWord(true), 0 }, { statusWord(true), 0 }, { std::to_string(m_result.measured), 0 } };
    }
    m_note = noteOrDefault(m_note);
    // The plain text is built before the note is appended, so its template has three items to draw
    // on while the HTML template has four. Swapping these steps would offer the note to the plain
    // template too.
    m_result.textOverview = checkOverview(kPingOverviewKind, items, false);
    items.push_back({ m_note, 0 });
    m_result.htmlOverview = checkOverview(kPingOverviewKind, items, true);
}

// ---- the ping of this platform ----

namespace {

using PingClock = std::chrono::steady_clock;

// Never negative, because poll() takes a negative timeout as an endless wait. Part milliseconds
// are cut off, so with 0.9 ms left this already returns 0.
int remainingMs(PingClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - PingClock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Whole milliseconds, rounded down: an answer after 0.8 ms counts as 0. The steady clock keeps the
// value free of changes to the system time.
unsigned elapsedMs(PingClock::time_point start)
{
    return unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(PingClock::now() - start).count());
}

std::string dotted(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

// Owns one descriptor and closes it on every return path of the probes. Copying is disabled
// because two owners would close the same number twice, possibly hitting a descriptor opened in
// between.
class PingSocket {
public:
    explicit PingSocket(int fd)
        : fd(fd)
    {
    }
    ~PingSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    PingSocket(const PingSocket&) = delete;
    PingSocket& operator=(const PingSocket&) = delete;
    const int fd;
};

bool unreachableError(int error)
{
    return error == EHOSTUNREACH || error == ENETUNREACH;
}

// The TCP probe: a connect that is accepted or refused is an answer of the
// host; the time of that answer is the round trip.
int tcpProbe(const sockaddr_in& target, unsigned port, int timeoutMs, const std::string& host,
    std::optional<unsigned>& roundTrip)
{
    // Non-blocking, so that connect() returns at once and the wait is limited by poll() instead of
    // the system's much longer connect timeout.
    PingSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.fd < 0)
        return PingCheck::NotSent;
    sockaddr_in address = target;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const auto start = PingClock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    int error = 0;
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Saved at once, since later calls may overwrite errno.
        error = errno;
        if (error == EINPROGRESS) {
            // A pending connect makes the socket writable when it has finished, whether it
            // succeeded or failed. Each retry after a signal computes the rest of the time anew,
            // so signals cannot stretch the limit.
            pollfd wait { socket.fd, POLLOUT, 0 };
            int ready = 0;
            do
                ready = ::poll(&wait, 1, remainingMs(deadline));
            while (ready < 0 && errno == EINTR);
            if (ready <= 0)
                return PingCheck::OtherOutcome; // nothing came back in time
            // Being writable does not say how the connect ended; SO_ERROR does, with 0 for
            // connected.
            socklen_t length = sizeof error;
            if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    if (unreachableError(error))
        return PingCheck::Unreachable;
    // A refusal passes on purpose: the host had to send it, so its time is a valid round trip.
    if (error != 0 && error != ECONNREFUSED)
        return PingCheck::OtherOutcome;
    roundTrip = elapsedMs(start);
    return dotted(target) == host ? PingCheck::Answered : PingCheck::OtherOutcome;
}

} // namespace

PingCheckLinux::PingCheckLinux() = default;

int PingCheckLinux::ping(std::optional<unsigned>& roundTrip)
{
    // Cleared first, so every early return below leaves the caller without a time.
    roundTrip.reset();
    m_usedTcp = false;
    addrinfo hints {};
    // Restricts the lookup to IPv4, which is what makes the copy into a sockaddr_in below valid.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    // An empty host is rejected before the lookup. The lookup runs before the clock starts, so
    // neither the round trip nor the timeout includes it.
    if (m_host.empty() || ::getaddrinfo(m_host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return NotResolvable;
    sockaddr_in target {};
    // Only the first address found is used. It is copied because the list is freed right after.
    std::memcpy(&target, found->ai_addr, std::min<std::size_t>(sizeof target, found->ai_addrlen));
    ::freeaddrinfo(found);

    PingSocket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (socket.fd < 0) {
        m_usedTcp = true;
        return tcpProbe(target, m_probePort, m_timeoutMs, m_host, roundTrip);
    }
    // Errors of the network (host unreachable) come back as socket errors.
    const int on = 1;
    ::setsockopt(socket.fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    // Shared by all objects of this class and not synchronised, which fits the rule that checks
    // belong to one thread. The first request carries 1, and after 65535 the number wraps to 0.
    static std::uint16_t sequence = 0;
    const std::uint16_t ours = ++sequence;
    const std::vector<std::uint8_t> request = makeEchoRequest(0, ours);
    const auto start = PingClock::now();
    const auto deadline = start + std::chrono::milliseconds(m_timeoutMs);
    if (::sendto(
            socket.fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target)
        < 0) {
        // The network can already be known as unreachable when sending, so this is told apart from
        // a request that could not be sent.
        if (unreachableError(errno))
            return Unreachable;
        std::fputs("Unable to open ping service.\n", stderr);
        return NotSent;
    }
    std::uint8_t buffer[1500];
    for (;;) {
        // Recomputed on every round, so foreign or damaged packets cannot extend the wait beyond
        // the one deadline.
        const int wait = remainingMs(deadline);
        if (wait <= 0)
            return OtherOutcome;
        pollfd ready { socket.fd, POLLIN, 0 };
        const int polled = ::poll(&ready, 1, wait);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return OtherOutcome;
        sockaddr_in from {};
        socklen_t fromLength = sizeof from;
        const ssize_t size
            = ::recvfrom(socket.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (size < 0) {
            // An interrupted or empty read is no result; the loop goes back to waiting for the
            // rest of the time.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return unreachableError(errno) ? Unreachable : OtherOutcome;
        }
        EchoReply reply;
        std::string error;
        // All three tests are needed: the packet must parse as an echo reply, carry this request's
        // sequence number and return the data that was sent.
        if (!readEchoReply(buffer, std::size_t(size), reply, error) || reply.sequence != ours || !reply.dataMatches)
            continue; // not the answer to this request
        roundTrip = elapsedMs(start);
        return dotted(from) == m_host ? Answered : OtherOutcome;
    }
}

} // namespace sys
