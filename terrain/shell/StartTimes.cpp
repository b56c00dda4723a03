#include "terrain/shell/StartTimes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <unistd.h>

namespace starttimes {

namespace {

double nowMs(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The process's start on the boot clock, in milliseconds: field 22 of
// /proc/self/stat (after the command name in parentheses, which may hold
// blanks). 0 when it cannot be read.
double processStartMs()
{
    std::ifstream in("/proc/self/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0.0;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // Fields 3 to 21, then the start time.
    int skipped = 3;
    while (skipped <= 21 && (fields >> field))
        ++skipped;
    unsigned long long ticks = 0;
    if (!(fields >> ticks))
        return 0.0;
    const long perSecond = sysconf(_SC_CLK_TCK);
    return perSecond > 0 ? double(ticks) * 1000.0 / double(perSecond) : 0.0;
}

struct Clock {
    bool on = false;
    double start = 0.0; // the process's start on the boot clock
    double last = 0.0;
};

Clock& clock()
{
    static Clock c = [] {
        Clock made;
        const char* value = std::getenv("VELMAROK_START_TIMES");
        made.on = value && *value && std::strcmp(value, "0") != 0;
        if (made.on) {
            made.start = processStartMs();
            made.last = made.start;
        }
        return made;
    }();
    return c;
}

} // namespace

bool enabled()
{
    return clock().on;
}

void mark(const char* what)
{
    Clock& c = clock();
    if (!c.on)
        return;
    const double now = nowMs(CLOCK_BOOTTIME);
    std::fprintf(stderr, "start: %.1f ms (+%.1f) %s\n", now - c.start, now - c.last, what);
    std::fflush(stderr);
    c.last = now;
}

} // namespace starttimes
