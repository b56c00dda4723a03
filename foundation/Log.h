#pragma once
// Log lines of the whole program.
//
// There is no logging object: every line goes to standard output (messages)
// or standard error (warnings, errors), built in one piece and flushed, so
// that wherever the two streams are redirected the same lines land there.
//
//   logging::message() << "Terrain::load: " << path;
//   logging::warning(logging::Normal) << "INIFile::get: unknown key " << key;
//   logging::error() << "ChunkedIO::open: cannot read " << path;
//
// Lines of several threads are written one after the other, never into each
// other (the streams' buffers, a log file's among them, are not safe for two
// writers at once); code that swaps a standard stream's buffer holds an
// OutputGuard meanwhile.
//
// Warnings of level n are written when the warning threshold is >= n,
// errors when the error threshold is >= 1; messages are always written.
// Both thresholds are 0 until main() sets them.

#include <sstream>
#include <string>

namespace logging {

// The levels the call sites give their lines. A warning is written when the
// warning threshold is at least its level: the lower the level, the more a
// line matters. A message is always written; its level only shows in its tag.
// The values are written into every line (" [w 10] "), so they stay as they are.
enum Level : unsigned {
    Essential = 0, // written whatever the threshold
    Important = 1, // a failure the user would miss: a file, a service, a device that fails
    Normal = 10, // a fault that is worked around, a skipped part; the usual threshold
    Detail = 20, // a device or service that is simply not there
    Verbose = 50, // conflicting or unusual settings, fall-backs, expected misses
    Trace = 100, // step by step, for hunting a fault
};

unsigned errorLevel();
unsigned warningLevel();
void setErrorLevel(unsigned level);
void setWarningLevel(unsigned level);
// Sets both thresholds, as main() and the application object do.
void setLevels(unsigned level);

// Local time as asctime() writes it, without its line end.
std::string logTimestamp();

bool warningEnabled(unsigned level);
bool errorEnabled();

enum class LineKind { Message, Warning, Error };

// One log line. Text streamed into it is collected (in decimal, whatever
// other writers did to the target stream) and written with a single line end
// and a flush when the object goes out of scope. A suppressed line collects
// nothing.
class LogLine {
public:
    LogLine(LineKind kind, unsigned level, bool enabled);
    LogLine(LogLine&& other) noexcept;
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;
    LogLine& operator=(LogLine&&) = delete;
    ~LogLine();

    template <typename T>
    LogLine& operator<<(const T& value)
    {
        if (m_enabled)
            m_text << value;
        return *this;
    }
    LogLine& operator<<(std::ostream& (*manip)(std::ostream&))
    {
        if (m_enabled)
            manip(m_text);
        return *this;
    }

private:
    LineKind m_kind;
    unsigned m_level;
    bool m_enabled;
    std::ostringstream m_text;
};

LogLine message(unsigned level = 0);
LogLine warning(unsigned level);
LogLine error();

// While one lives, no log line is written (by other threads; the holding
// thread may still log): held around writes to, and swaps of the buffers
// of, std::cout and std::cerr made outside the log lines.
class OutputGuard {
public:
    OutputGuard();
    ~OutputGuard();
    OutputGuard(const OutputGuard&) = delete;
    OutputGuard& operator=(const OutputGuard&) = delete;
};

} // namespace logging
