/*
 * Keeps a connection's parameters and counters and, for the server role, takes the client's
 * version from its User-Agent text. Collection and language can be set once and then only
 * repeated. The stateless switch must be set before parseUserAgent, which compares the text
 * against it. Failed checks throw ConnectionError and leave the stored values as they were.
 */
#include "net/ConnectionData.h"

#include "net/ConnectionError.h"
#include "net/HttpCodec.h"

#include <cctype>
#include <ctime>

namespace voskletNet {

ConnectionData::ConnectionData() = default;
ConnectionData::~ConnectionData() = default;

void ConnectionData::setHttp(bool on)
{
    if (on == m_http)
        return;
    m_http = on;
    // Turning HTTP off destroys the codec, so a pointer got from httpCodec() earlier must not be
    // used afterwards.
    if (on)
        m_codec = std::make_unique<HttpCodec>(*this);
    else
        m_codec.reset();
}

void ConnectionData::setCollection(const std::string& collection)
{
    // Repeating the current value passes; an empty text after a set one counts as a change and
    // throws.
    if (!m_collection.empty() && m_collection != collection)
        throw ConnectionError("collection change " + m_collection + "->" + collection
                + ", while already initialized. Currently unsupported.",
            ConnectionError::Generic);
    m_collection = collection;
}

void ConnectionData::setLanguage(const std::string& language)
{
    if (!m_language.empty() && m_language != language)
        throw ConnectionError("language change " + m_language + "->" + language
                + ", while already initialized. Currently unsupported.",
            ConnectionError::Generic);
    m_language = language;
}

void ConnectionData::addSaturating(std::atomic<std::uint32_t>& counter, std::uint64_t n)
{
    std::uint32_t current = counter.load(std::memory_order_relaxed);
    for (;;) {
        // The sum is formed in 64 bits so that passing the 32-bit limit shows: 0xFFFFFFF0 + 0x20
        // gives 0x100000010, and 0xFFFFFFFF is stored. If another thread changed the counter,
        // compare_exchange_weak puts the new value in current and the loop adds again.
        const std::uint64_t sum = std::uint64_t(current) + n;
        const std::uint32_t next = sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(sum);
        if (counter.compare_exchange_weak(current, next, std::memory_order_relaxed))
            return;
    }
}

namespace {

[[noreturn]] void badAgent(const std::string& message)
{
    throw ConnectionError(message, ConnectionError::MalformedData);
}

// The next word from at: up to a blank or the end; at moves past it and
// the blanks that follow.
std::string nextWord(const std::string& text, std::size_t& at)
{
    const std::size_t from = at;
    while (at < text.size() && text[at] != ' ')
        ++at;
    std::string word = text.substr(from, at - from);
    while (at < text.size() && text[at] == ' ')
        ++at;
    return word;
}

} // namespace

void ConnectionData::parseUserAgent(const std::string& text)
{
    static const std::string kProduct = "voskletClient";
    if (text.compare(0, kProduct.size(), kProduct) != 0)
        badAgent("User-Agent string does not start with \"voskletClient\": " + text);
    std::size_t at = kProduct.size();
    std::uint32_t version = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.')
                badAgent("Version number not encoded as expected: " + text);
            ++at;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        // At most four digits are taken, which keeps value below 10000 until the test against 255.
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && digits < 4) {
            value = value * 10 + unsigned(text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || value > 255)
            badAgent("Version number not encoded as expected: " + text);
        version = (version << 8) | value;
    }
    const std::string suffix = nextWord(text, at);
    if (suffix.empty())
        badAgent("Expected suffix on version string not found: " + text);
    if (suffix == "(stateless") {
        if (!stateless())
            badAgent("Version mismatch: stateless expected, but stateful request");
    } else if (suffix == "(stateful") {
        if (stateless())
            badAgent("Version mismatch: stateful expected, but stateless request");
    } else {
        badAgent("invalid version suffix: " + suffix);
    }
    const std::string second = nextWord(text, at);
    if (second.empty())
        badAgent("Expected second suffix on version string not found: " + text);
    if (second != "HTTP)")
        badAgent("invalid version suffix: " + second);
    setVersion(version);
}

ClientConnectionData::ClientConnectionData()
    : m_creationTime(static_cast<std::int64_t>(std::time(nullptr)))
{
    setVersion(kClientVersion);
}

} // namespace voskletNet
