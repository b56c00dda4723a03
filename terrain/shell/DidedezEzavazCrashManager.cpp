#include "terrain/shell/DidedezEzavazCrashManager.h"

#include "config/UserSettingsStore.h"

#include "terrain/shell/ApplicationSingleton.h"
#include "terrain/base/LogRerouting.h"
#include "terrain/ui/SplashScreenManager.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "foundation/Environment.h"
#include "foundation/Log.h"

#include <QCoreApplication>
#include <QApplication>
#include <QSocketNotifier>
#include <QThread>

#include <boost/stacktrace.hpp>
#include <boost/stacktrace/safe_dump_to.hpp>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

#ifndef VELMAROK_VERSION_TEXT
#define VELMAROK_VERSION_TEXT "unknown"
#endif

void tellOnTerminal(const std::string& text)
{
    // The C stream: std::cerr may write into a log file by now.
    std::fprintf(stderr, "velmarok: %s\n", text.c_str());
    std::fflush(stderr);
}

namespace {

// The streams flushed and the text told on the terminal, with where the
// log is when it goes to a file.
void flushAndTellOnTerminal(const std::string& text)
{
    std::cout.flush();
    std::cerr.flush();
    if (logOutputRerouted())
        tellOnTerminal(text + " (the log is in " + currentErrorLogPath() + ")");
    else
        tellOnTerminal(text);
    std::fflush(nullptr);
}

} // namespace

void reportFatalError(const std::string& text)
{
    // A start that ends before the scene set-up keeps its lines, this one
    // included, in the per-user logs too.
    settleLogOutput();
    // Written whatever the error level: the process ends because of it.
    logging::LogLine(logging::LineKind::Error, logging::Important, true) << text;
    endAfterFatalError(text);
}

void endAfterFatalError(const std::string& text)
{
    flushAndTellOnTerminal(text);
    // No static destructors: the application object and its windows are
    // still alive on the stack of the event loop.
    std::_Exit(1);
}

// ---- what the signal handlers use ----
//
// Everything a handler touches is prepared here beforehand, in buffers of
// static storage: the handlers only format numbers into them, call
// async-signal-safe functions (open, write, read, close, clock_gettime,
// getpid, sigprocmask, execve, _exit) and Boost.Stacktrace's safe dump.

namespace {

constexpr std::size_t kPathBytes = 4200;

struct CrashState {
    std::atomic<bool> crashInProgress { false };
    std::atomic<bool> terminationPending { false };
    // The thread that handles the crash.
    std::atomic<long> handlingThread { 0 };
    std::atomic<DidedezEzavazCrashManager*> manager { nullptr };
    int signalPipe[2] = { -1, -1 };
    char reporterProgram[kPathBytes] = {};
    char reportDirectory[kPathBytes] = {};
    // Filled per crash; the prepared command line points at them.
    char reportPath[kPathBytes] = {};
    char dumpPath[kPathBytes] = {};
    char cause[512] = {};
    // The reporter's command line, built on the GUI thread and published
    // whole (an older one is never freed: a handler may still read it).
    std::atomic<char* const*> launchArgv { nullptr };
};

CrashState& crash()
{
    static CrashState* state = new CrashState;
    return *state;
}

struct SignalRow {
    int number;
    int code;
    const char* text;
};

// In ascending signal-number order.
constexpr SignalRow kSignalTable[] = {
    { SIGINT, 3, "Interrupt detected" },
    { SIGILL, 4, "Invalid description detected" },
    { SIGABRT, 7, "abort called by program" },
    { SIGFPE, 5, "FloatingPointException occured" },
    { SIGSEGV, 1, "Segmentation error detected" },
    { SIGTERM, 6, "Kill executed by user" },
};

// Async-signal-safe text building into a fixed buffer.
class FixedText {
public:
    FixedText(char* buffer, std::size_t capacity)
        : m_buffer(buffer)
        , m_capacity(capacity)
    {
        m_buffer[0] = '\0';
    }
    FixedText& add(const char* text)
    {
        while (text && *text && m_length + 1 < m_capacity)
            m_buffer[m_length++] = *text++;
        m_buffer[m_length] = '\0';
        return *this;
    }
    FixedText& addNumber(unsigned long long value)
    {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value);
        char reversed[24];
        for (int i = 0; i < count; ++i)
            reversed[i] = digits[count - 1 - i];
        reversed[count] = '\0';
        return add(reversed);
    }
    FixedText& addHex(unsigned long long value)
    {
        char digits[20];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value);
        char text[24] = { '0', 'x' };
        for (int i = 0; i < count; ++i)
            text[2 + i] = digits[count - 1 - i];
        text[2 + count] = '\0';
        return add(text);
    }
    const char* text() const { return m_buffer; }
    std::size_t length() const { return m_length; }

private:
    char* m_buffer;
    std::size_t m_capacity;
    std::size_t m_length = 0;
};

void writeAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        length -= std::size_t(written);
    }
}

void writeText(int fd, const char* text)
{
    writeAll(fd, text, std::strlen(text));
}

// Opens a new report file "crash-<pid>-<seconds>[-n].txt" in the report
// folder; its path in crash().reportPath. -1 when none could be made.
int openReportFile()
{
    CrashState& state = crash();
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    for (int attempt = 0; attempt < 20; ++attempt) {
        FixedText path(state.reportPath, sizeof state.reportPath);
        path.add(state.reportDirectory).add("/crash-").addNumber((unsigned long long)::getpid()).add("-");
        path.addNumber((unsigned long long)now.tv_sec);
        if (attempt > 0)
            path.add("-").addNumber((unsigned long long)attempt);
        path.add(".txt");
        const int fd = ::open(state.reportPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void copyInto(char* buffer, std::size_t capacity, const char* text)
{
    FixedText(buffer, capacity).add(text);
}

// Replaces this process with the crash reporter; without one, or when that
// fails, ends it with exit code 1.
[[noreturn]] void launchReporter()
{
    CrashState& state = crash();
    char* const* argv = state.launchArgv.load();
    if (argv && state.reporterProgram[0]) {
        // The reporter starts with no signal blocked (the handler's own is).
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(state.reporterProgram, argv, environ);
        writeText(2, "velmarok: the crash reporter could not be started\n");
    }
    ::_exit(1);
}

const char* signalText(int signalNumber)
{
    for (const SignalRow& row : kSignalTable) {
        if (row.number == signalNumber)
            return row.text;
    }
    return "Unknown";
}

// A fault: the report with raw stack addresses and the memory map, then the
// reporter. Async-signal-safe.
long currentThreadId()
{
    return ::syscall(SYS_gettid);
}

// A fault while another one is handled: in the handling thread itself the
// process ends at once; another thread waits for the handling thread to
// replace the process (and ends it after a while should that not happen).
[[noreturn]] void onSecondFault()
{
    if (crash().handlingThread.load() == currentThreadId())
        ::_exit(1);
    for (int i = 0; i < 300; ++i) {
        struct timespec pause = { 0, 100000000 };
        ::nanosleep(&pause, nullptr);
    }
    ::_exit(1);
}

// Marks the crash as being handled by this thread; false when one already is.
bool beginCrashHandling()
{
    CrashState& state = crash();
    if (state.crashInProgress.exchange(true))
        return false;
    state.handlingThread.store(currentThreadId());
    return true;
}

void onFaultSignal(int signalNumber)
{
    CrashState& state = crash();
    if (!beginCrashHandling())
        onSecondFault();
    const int savedErrno = errno;
    copyInto(state.cause, sizeof state.cause, signalText(signalNumber));
    const int fd = openReportFile();
    if (fd >= 0) {
        char line[256];
        FixedText head(line, sizeof line);
        head.add("velmarok crash report\ncause: ").add(state.cause).add("\nsignal: ").addNumber((unsigned)signalNumber);
        head.add("\nversion: " VELMAROK_VERSION_TEXT "\nprocess: ").addNumber((unsigned long long)::getpid());
        head.add("\nstack (return addresses; resolve them with the memory map below):\n");
        writeAll(fd, head.text(), head.length());
        boost::stacktrace::frame::native_frame_ptr_t frames[64];
        const std::size_t count = boost::stacktrace::safe_dump_to(0, frames, sizeof frames);
        for (std::size_t i = 0; i < count && i < 64; ++i) {
            FixedText frame(line, sizeof line);
            frame.add("  #").addNumber(i).add(" ").addHex((unsigned long long)(std::uintptr_t)frames[i]).add("\n");
            writeAll(fd, frame.text(), frame.length());
        }
        writeText(fd, "memory map:\n");
        const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        if (maps >= 0) {
            char chunk[4096];
            ssize_t got;
            while ((got = ::read(maps, chunk, sizeof chunk)) > 0)
                writeAll(fd, chunk, std::size_t(got));
            ::close(maps);
        }
        ::close(fd);
        copyInto(state.dumpPath, sizeof state.dumpPath, state.reportPath);
    } else {
        state.reportPath[0] = '\0';
        state.dumpPath[0] = '\0';
    }
    char line[kPathBytes + 600];
    FixedText terminal(line, sizeof line);
    terminal.add("velmarok: ").add(state.cause);
    if (state.reportPath[0])
        terminal.add(" (the crash report is in ").add(state.reportPath).add(")");
    terminal.add("\n");
    writeAll(2, terminal.text(), terminal.length());
    errno = savedErrno;
    launchReporter();
}

// SIGINT and SIGTERM go to the GUI thread through the pipe. A second
// SIGTERM before the first was handled ends the process at once.
void onControlSignal(int signalNumber)
{
    CrashState& state = crash();
    const int savedErrno = errno;
    if (signalNumber == SIGTERM && state.terminationPending.exchange(true))
        ::_exit(1);
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (state.signalPipe[1] < 0 || ::write(state.signalPipe[1], &byte, 1) != 1) {
        if (signalNumber == SIGTERM)
            ::_exit(1);
    }
    errno = savedErrno;
}

void onSystemSignal(int signalNumber)
{
    if (signalNumber == SIGINT || signalNumber == SIGTERM)
        onControlSignal(signalNumber);
    else
        onFaultSignal(signalNumber);
}

std::string exceptionText()
{
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return "terminate called without an active exception";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return std::string("An unhandled exception was detected: ") + e.what();
    } catch (...) {
        return "An unknown exception was detected!";
    }
}

[[noreturn]] void onTerminate()
{
    CrashState& state = crash();
    if (!beginCrashHandling())
        onSecondFault();
    const std::string cause = exceptionText();
    logging::LogLine(logging::LineKind::Error, logging::Important, true) << cause;
    const std::string report = writeCrashReport(cause);
    copyInto(state.cause, sizeof state.cause, cause.c_str());
    copyInto(state.reportPath, sizeof state.reportPath, report.c_str());
    copyInto(state.dumpPath, sizeof state.dumpPath, report.c_str());
    tellOnTerminal(cause + (report.empty() ? std::string() : " (the crash report is in " + report + ")"));
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    launchReporter();
}

} // namespace

void setCrashReporterProgram(const std::string& path)
{
    copyInto(crash().reporterProgram, sizeof crash().reporterProgram, path.c_str());
}

std::string crashReporterProgram()
{
    return crash().reporterProgram;
}

const char* signalCodeText(int code)
{
    for (const SignalRow& row : kSignalTable) {
        if (row.code == code)
            return row.text;
    }
    return code == 2 ? "Control Break detected" : "Unknown";
}

int signalCode(int signalNumber)
{
    for (const SignalRow& row : kSignalTable) {
        if (row.number == signalNumber)
            return row.code;
    }
    return 0;
}

std::string writeCrashReport(const std::string& cause)
{
    const std::string directory = crash().reportDirectory[0] ? crash().reportDirectory : getCrashReportDirectory();
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    std::ostringstream name;
    name << directory << "/crash-" << ::getpid() << "-" << std::time(nullptr);
    std::string path = name.str() + ".txt";
    for (int n = 1; std::filesystem::exists(path, ec) && n < 100; ++n)
        path = name.str() + "-" + std::to_string(n) + ".txt";
    std::ofstream out(path, std::ios::binary);
    if (!out)
        return std::string();
    out << "velmarok crash report\ncause: " << cause << "\nversion: " VELMAROK_VERSION_TEXT "\nprocess: " << ::getpid()
        << "\nstack:\n"
        << boost::stacktrace::stacktrace();
    return out ? path : std::string();
}

// ---- the manager ----

namespace {

const ini_parameters::IniParameter<std::string> crashUploadUrlKey(
    "ERROR_REPORT/CRASH_UPLOAD_URL", "https://reports.velmarok.org/rss/crash_report/save_report.php");

std::string absoluteWorkingDirectory()
{
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::current_path(ec);
    return ec ? std::string(".") : path.string();
}

} // namespace

DidedezEzavazCrashManager::DidedezEzavazCrashManager(ApplicationLock* applicationLock, int argc, char** argv)
{
    CrashState& state = crash();
    m_uploadAddress = ini_parameters::get(INIFile::instance(), crashUploadUrlKey);
    m_crashReportDirectory = getCrashReportDirectory();
    std::error_code ec;
    std::filesystem::create_directories(m_crashReportDirectory, ec);
    if (ec)
        logging::error() << "the crash-report folder '" << m_crashReportDirectory << "' could not be made: " << ec.message();
    copyInto(state.reportDirectory, sizeof state.reportDirectory, m_crashReportDirectory.c_str());
    if (!m_uploadAddress.empty()) {
        // Readable by this user only, made afresh (an existing file or link
        // of that name is not followed).
        const std::string path = joinPath(m_crashReportDirectory, "upload-address-" + std::to_string(::getpid()));
        ::unlink(path.c_str());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        bool written = fd >= 0 && ::fchmod(fd, 0600) == 0;
        if (written)
            written = ::write(fd, m_uploadAddress.data(), m_uploadAddress.size()) == ssize_t(m_uploadAddress.size());
        if (fd >= 0)
            ::close(fd);
        if (written) {
            m_uploadAddressFile = path;
        } else {
            ::unlink(path.c_str());
            logging::error() << "the crash-upload address could not be handed to the reporter: no upload";
        }
    }
    m_workingDirectory = absoluteWorkingDirectory();
    if (argc > 0 && argv && argv[0])
        m_program = argv[0];
    for (int i = 1; i < argc && argv && argv[i]; ++i)
        m_arguments.emplace_back(argv[i]);
    if (auto* lock = dynamic_cast<ApplicationSingleton*>(applicationLock))
        m_lockFiles.push_back(namedLockPath(lock->name()).toStdString());
    m_lockFiles.push_back(joinPath(getAppDataDirectory(), "logs.lock"));
    prepareLaunch();

    // SIGINT and SIGTERM reach the GUI thread through a pipe.
    if (state.signalPipe[0] < 0 && ::pipe2(state.signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        logging::error() << "the signal pipe could not be made: " << std::strerror(errno);
    if (state.signalPipe[0] >= 0 && QCoreApplication::instance()) {
        m_signalNotifier = new QSocketNotifier(state.signalPipe[0], QSocketNotifier::Read);
        m_signalNotifier->moveToThread(QCoreApplication::instance()->thread());
        QObject::connect(m_signalNotifier, &QSocketNotifier::activated, [this] {
            unsigned char byte = 0;
            while (::read(crash().signalPipe[0], &byte, 1) == 1) {
                const int signalNumber = byte;
                const bool termination = signalNumber == SIGTERM;
                // An ordered end is no error.
                logging::LogLine(termination ? logging::LineKind::Message : logging::LineKind::Error,
                    logging::Important, termination || logging::errorEnabled())
                    << "Received system signal: " << signalNumber << " passing to handler " << static_cast<void*>(this);
                handleSignal(signalCode(signalNumber));
            }
        });
    }

    state.manager.store(this);
    std::set_terminate(onTerminate);
    struct sigaction action = {};
    action.sa_handler = onSystemSignal;
    sigemptyset(&action.sa_mask);
    // SA_ONSTACK: a stack overflow still reaches the handler when an
    // alternate stack is set below.
    action.sa_flags = SA_ONSTACK;
    static char* alternateStack = nullptr;
    if (!alternateStack) {
        const std::size_t size = 256 * 1024;
        alternateStack = static_cast<char*>(std::malloc(size));
        stack_t stack = {};
        stack.ss_sp = alternateStack;
        stack.ss_size = size;
        if (alternateStack)
            ::sigaltstack(&stack, nullptr);
    }
    for (const SignalRow& row : kSignalTable)
        ::sigaction(row.number, &action, nullptr);
}

DidedezEzavazCrashManager::~DidedezEzavazCrashManager()
{
    DidedezEzavazCrashManager* self = this;
    crash().manager.compare_exchange_strong(self, nullptr);
    delete m_signalNotifier;
    if (!m_uploadAddressFile.empty())
        ::unlink(m_uploadAddressFile.c_str());
}

DidedezEzavazCrashManager* DidedezEzavazCrashManager::instance()
{
    return crash().manager.load();
}

void DidedezEzavazCrashManager::addLockFile(const std::string& path)
{
    m_lockFiles.push_back(path);
    prepareLaunch();
}

void DidedezEzavazCrashManager::prepareLaunch()
{
    CrashState& state = crash();
    // Kept for the life of the process: a handler may be reading an older
    // one.
    auto* strings = new std::vector<std::string>;
    auto* argv = new std::vector<char*>;
    const std::vector<std::string> fixed = { crashReporterProgram(), "--crash-reporter", "--url-file", m_uploadAddressFile,
        "--crash-dir", m_crashReportDirectory, "--err-log", currentErrorLogPath(), "--out-log", currentOutputLogPath(),
        "--cwd", m_workingDirectory, "--program", m_program };
    *strings = fixed;
    for (const std::string& lock : m_lockFiles) {
        strings->push_back("--release");
        strings->push_back(lock);
    }
    for (std::string& s : *strings)
        argv->push_back(s.data());
    static std::string reportFlag("--report"), dumpFlag("--dump"), causeFlag("--cause"), endFlag("--");
    argv->push_back(reportFlag.data());
    argv->push_back(state.reportPath);
    argv->push_back(dumpFlag.data());
    argv->push_back(state.dumpPath);
    argv->push_back(causeFlag.data());
    argv->push_back(state.cause);
    argv->push_back(endFlag.data());
    auto* arguments = new std::vector<std::string>(m_arguments);
    for (std::string& argument : *arguments)
        argv->push_back(argument.data());
    argv->push_back(nullptr);
    state.launchArgv.store(argv->data());
    // Every generation stays reachable from here (never freed, never
    // reported as lost).
    struct Generation {
        std::unique_ptr<std::vector<std::string>> strings;
        std::unique_ptr<std::vector<char*>> argv;
        std::unique_ptr<std::vector<std::string>> arguments;
    };
    static auto* const generations = new std::vector<Generation>;
    generations->push_back({ std::unique_ptr<std::vector<std::string>>(strings),
        std::unique_ptr<std::vector<char*>>(argv), std::unique_ptr<std::vector<std::string>>(arguments) });
}

void DidedezEzavazCrashManager::handleSignal(int code)
{
    const bool termination = code == 6;
    logging::LogLine(termination ? logging::LineKind::Message : logging::LineKind::Error, logging::Important,
        termination || logging::errorEnabled())
        << "Handling signal";
    const char* text = signalCodeText(code);
    if (code == 3)
        return;
    if (termination) {
        // An ordered end: the event loop returns 1, as a window closed by a
        // failure would.
        logging::message() << text << ": the program ends";
        // An orderly end keeps the view and the settings, as closing the
        // window does.
        if (UserSettingsStore::exists())
            UserSettingsStore::saveAtOrderlyEnd();
        // Through the event loop when only the main window's loop runs. A
        // dialog's own loop (an error or a question at start-up, before the
        // main loop, or a modal one over the window) would go on after its
        // loop ends, or wait again: the program ends here instead.
        if (QCoreApplication::instance() && QThread::currentThread()->loopLevel() > 0
            && !(qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::activeModalWidget())) {
            QCoreApplication::exit(1);
            return;
        }
        settleLogOutput();
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(1);
    }
    reportFatalError(text);
}

void DidedezEzavazCrashManager::reportFatalError(const std::string& text)
{
    if (!beginCrashHandling()) {
        // A second fatal error while the first is being handled: no second
        // question, no second upload.
        ::reportFatalError(text);
    }
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        SplashScreenManager::setVisible(false);
    else
        SplashScreenManager::dispose();
    settleLogOutput();
    logging::LogLine(logging::LineKind::Error, logging::Important, true) << text;
    endAfterLoggedError(text);
}

void DidedezEzavazCrashManager::endAfterLoggedError(const std::string& text)
{
    CrashState& state = crash();
    beginCrashHandling();
    settleLogOutput();
    const std::string report = writeCrashReport(text);
    copyInto(state.cause, sizeof state.cause, text.c_str());
    copyInto(state.reportPath, sizeof state.reportPath, report.c_str());
    // The error log is the report's file.
    copyInto(state.dumpPath, sizeof state.dumpPath, currentErrorLogPath().c_str());
    flushAndTellOnTerminal(text);
    launchReporter();
}
