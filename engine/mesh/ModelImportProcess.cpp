/*
 * Runs a piece of work in a forked child and brings its result back through a pipe as one status
 * byte followed by the answer or the error text. In the child, control goes from runChild through
 * runHere and writeAll to the exit. The parent collects bytes until the pipe ends, the deadline
 * passes or the answer grows too large, then reaps the child and judges how it ended. The on/off
 * switch and the default limits are shared by all threads.
 */
#include "engine/mesh/ModelImportProcess.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The address and thread checkers reserve terabytes of address space for
// their shadow memory: a limit on the address space would end every child.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kReservingRuntime = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kReservingRuntime = true;
#else
constexpr bool kReservingRuntime = false;
#endif
#else
constexpr bool kReservingRuntime = false;
#endif

std::atomic<bool> g_enabled { true };
// Limits has two fields that must be read and written together, so a lock guards it where the
// single flag above can be atomic.
std::mutex g_limitsMutex;
ModelImportProcess::Limits g_limits;

// Turns every exception into false with a text. In the child this also keeps an exception from
// unwinding into the copied frames of the caller. bad_alloc derives from std::exception and so has
// to be caught first.
bool runHere(const ModelImportProcess::Work& work, std::string& answer, std::string& error)
{
    try {
        return work(answer, error);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "an unknown failure";
    }
    return false;
}

// A pipe may take only part of the data at once, so the rest is offered again; an interrupted
// write is repeated.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// The child: limits, the work, its answer ('A' and the answer, or 'E' and
// the error) and the end, without the program's exit handlers or buffers.
[[noreturn]] void runChild(int fd, const ModelImportProcess::Work& work, const ModelImportProcess::Limits& limits)
{
    // The program's crash handler would report the child's end as a crash
    // of the program: the parent reports it instead.
    for (int sig : { SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGXCPU, SIGPIPE })
        std::signal(sig, SIG_DFL);
    const rlimit noCore { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (limits.seconds > 0) {
        // The soft limit sends SIGXCPU, the hard one a second later ends the child for good: 60 s
        // gives 61 and 62. A child with one thread cannot use more processor time than wall-clock
        // time, so the parent's deadline normally comes first.
        const rlimit cpu { rlim_t(limits.seconds) + 1, rlim_t(limits.seconds) + 2 };
        ::setrlimit(RLIMIT_CPU, &cpu);
    }
    if (!kReservingRuntime && limits.memoryBytes > 0) {
        // The limit counts all address space of the child, including what it inherits from the
        // caller by the fork.
        const rlimit memory { rlim_t(limits.memoryBytes), rlim_t(limits.memoryBytes) };
        ::setrlimit(RLIMIT_AS, &memory);
    }
    std::string answer, error;
    const bool ok = runHere(work, answer, error);
    // The status byte goes out even when the body is empty, so the parent can tell an empty answer
    // from none.
    const char status = ok ? 'A' : 'E';
    const std::string& body = ok ? answer : error;
    const bool sent = writeAll(fd, &status, 1) && writeAll(fd, body.data(), body.size());
    ::_exit(sent ? 0 : 3);
}

std::string signalText(int sig)
{
    const char* name = ::strsignal(sig);
    return "signal " + std::to_string(sig) + " (" + (name ? name : "?") + ")";
}

} // namespace

ModelImportProcess::Limits ModelImportProcess::defaultLimits()
{
    std::lock_guard<std::mutex> lock(g_limitsMutex);
    return g_limits;
}

void ModelImportProcess::setDefaultLimits(const Limits& limits)
{
    std::lock_guard<std::mutex> lock(g_limitsMutex);
    g_limits = limits;
}

void ModelImportProcess::setEnabled(bool enabled) { g_enabled = enabled; }

bool ModelImportProcess::memoryLimitApplies()
{
    return !kReservingRuntime;
}

bool ModelImportProcess::enabled() { return g_enabled; }

bool ModelImportProcess::run(const Work& work, const Limits& limits, std::string& answer, std::string& why)
{
    answer.clear();
    why.clear();
    // Without a child the limits have no effect.
    if (!enabled())
        return runHere(work, answer, why);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        why = std::string("no pipe to an import process: ") + std::strerror(errno);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        why = std::string("no import process: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    // runChild does not return, so the child never reaches the parent's code below. Each side
    // closes the end it does not use; if the parent kept its writing end open, its read would
    // never see the end of the pipe.
    if (pid == 0) {
        ::close(fds[0]);
        runChild(fds[1], work, limits);
    }
    ::close(fds[1]);

    // The answer is read as it comes, so that a large one never blocks the
    // child on a full pipe; the deadline covers the whole run.
    using Clock = std::chrono::steady_clock;
    // Without a time limit the deadline is 1 << 20 seconds away, about 12 days; without a memory
    // limit the answer may grow to 16 GiB.
    const auto deadline = Clock::now() + std::chrono::seconds(limits.seconds > 0 ? limits.seconds : 1 << 20);
    const std::uint64_t answerCap = limits.memoryBytes > 0 ? limits.memoryBytes : std::uint64_t(1) << 34;
    std::string received;
    bool timedOut = false, tooLarge = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p { fds[0], POLLIN, 0 };
        // Waits a second at most, then works out the remaining time anew.
        const int ready = ::poll(&p, 1, int(std::min<long long>(left, 1000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            continue;
        char buffer[65536];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means that the writing end is closed. A read error ends the loop too, and the exit
        // status below decides.
        if (n <= 0)
            break;
        received.append(buffer, std::size_t(n));
        if (received.size() > answerCap) {
            tooLarge = true;
            break;
        }
    }
    ::close(fds[0]);
    // The child must be killed before the wait, which would otherwise last as long as a stalled
    // child does. Its pid cannot have been reused, as it is not reaped yet.
    if (timedOut || tooLarge)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    // Tested before the signal: the parent's own SIGKILL would otherwise be reported as the cause.
    if (timedOut) {
        why = "no answer within " + std::to_string(limits.seconds) + " s (stopped)";
        return false;
    }
    if (tooLarge) {
        why = "an answer larger than the memory limit";
        return false;
    }
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (sig == SIGXCPU)
            why = "more than " + std::to_string(limits.seconds) + " s of processor time (stopped)";
        else if (sig == SIGABRT)
            why = "the import library aborted (" + signalText(sig) + ")";
        else
            why = "the import ended by " + signalText(sig);
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || received.empty()) {
        why = "the import ended without an answer (exit status "
            + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
        return false;
    }
    // The first byte is cut off: "Aabc" gives the answer "abc", and "A" alone succeeds with an
    // empty one.
    if (received[0] == 'A') {
        answer.assign(received, 1, std::string::npos);
        return true;
    }
    why.assign(received, 1, std::string::npos);
    if (why.empty())
        why = "the import failed";
    return false;
}
