/*
 * Builds each log line in memory and writes it in one piece. warning() and error() test their
 * threshold when the LogLine is created; the line gathers the streamed text, and its destructor
 * adds time and tag and writes under a process-wide mutex that OutputGuard also takes.
 */
#include "foundation/Log.h"
#include "foundation/PrintableBytes.h"

#include <atomic>
#include <ctime>
#include <iostream>
#include <mutex>

namespace logging {

namespace {
// Relaxed access is enough for both thresholds, as no other data is published through them.
std::atomic<unsigned> g_errorLevel{0};
std::atomic<unsigned> g_warningLevel{0};

// Recursive: a thread that holds an OutputGuard may log.
std::recursive_mutex& outputMutex()
{
    // Never destroyed: threads may log while the process ends.
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}
} // namespace

unsigned errorLevel() { return g_errorLevel.load(std::memory_order_relaxed); }
unsigned warningLevel() { return g_warningLevel.load(std::memory_order_relaxed); }
void setErrorLevel(unsigned level) { g_errorLevel.store(level, std::memory_order_relaxed); }
void setWarningLevel(unsigned level) { g_warningLevel.store(level, std::memory_order_relaxed); }
void setLevels(unsigned level)
{
    setErrorLevel(level);
    setWarningLevel(level);
}

std::string logTimestamp()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // The line is then still written, only without its time.
    if (!localtime_r(&now, &local))
        return std::string();
    char buffer[64];
    // asctime_r's layout ("Www Mmm dd hh:mm:ss yyyy\n") without its undefined
    // behaviour for years past 9999.
    std::size_t n = std::strftime(buffer, sizeof buffer, "%a %b %e %H:%M:%S %Y", &local);
    return std::string(buffer, n);
}

// With a threshold of 10, level 10 is written and level 20 is not; level 0 passes any threshold.
bool warningEnabled(unsigned level) { return warningLevel() >= level; }
bool errorEnabled() { return errorLevel() >= 1; }

LogLine::LogLine(LineKind kind, unsigned level, bool enabled)
    : m_kind(kind), m_level(level), m_enabled(enabled)
{
}

LogLine::LogLine(LogLine&& other) noexcept
    : m_kind(other.m_kind), m_level(other.m_level), m_enabled(other.m_enabled),
      m_text(std::move(other.m_text))
{
    // Without this the moved-from object would write a second line from its destructor.
    other.m_enabled = false;
}

LogLine::~LogLine()
{
    if (!m_enabled)
        return;
    std::ostringstream line;
    line << std::dec << logTimestamp();
    switch (m_kind) {
    case LineKind::Message: line << " [m " << m_level << "] "; break;
    case LineKind::Warning: line << " [w " << m_level << "] "; break;
    case LineKind::Error: line << " [e] "; break;
    }
    line << m_text.str() << '\n';
    // Formatted before the lock is taken, so other threads wait only for the output itself.
    const std::string text = line.str();
    std::lock_guard<std::recursive_mutex> lock(outputMutex());
    std::ostream& out = m_kind == LineKind::Message ? std::cout : std::cerr;
    out << text;
    out.flush();
}

OutputGuard::OutputGuard()
{
    outputMutex().lock();
}

OutputGuard::~OutputGuard()
{
    outputMutex().unlock();
}

LogLine message(unsigned level) { return LogLine(LineKind::Message, level, true); }
LogLine warning(unsigned level) { return LogLine(LineKind::Warning, level, warningEnabled(level)); }
LogLine error() { return LogLine(LineKind::Error, 0, errorEnabled()); }

std::string printable(std::string_view bytes, std::size_t limit)
{
    static const char kHex[] = "0123456789abcdef";
    // The limit counts input bytes; an escaped byte takes four characters of output.
    const std::size_t shown = bytes.size() < limit ? bytes.size() : limit;
    std::string text;
    text.reserve(shown + 24);
    for (std::size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The backslash is escaped too, so an escape in the text always stands for one byte: a
        // line feed becomes \x0a and a backslash \x5c.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += char(c);
        } else {
            text += "\\x";
            text += kHex[c >> 4];
            text += kHex[c & 15];
        }
    }
    // 300 bytes with a limit of 64 end in "...(300 bytes)".
    if (shown < bytes.size())
        text += "...(" + std::to_string(bytes.size()) + " bytes)";
    return text;
}

} // namespace logging
