#pragma once
// The end of the program after a fatal error or a crash.
//
// reportFatalError (the free function) writes the text as an error line
// into the per-user error log and on the terminal, and ends the process
// with exit code 1. It is the whole path until the scene set-up has made
// the crash manager.
//
// DidedezEzavazCrashManager, made once by the scene set-up and never
// destroyed, turns every fatal event into a crash report in the per-user
// "crashreports" folder and then hands over to the crash reporter, a
// separate run of the program ("velmarok --crash-reporter ..."), which
// asks whether to start again and whether to send the report, restarts and
// uploads (CrashHandler.h). The process replaces itself with the reporter
// (same process id; the reporter ends with exit code 1).
//
// - SIGSEGV, SIGILL, SIGFPE and SIGABRT: the signal handler writes the
//   report with plain write(2) calls from buffers prepared beforehand (the
//   cause, the stack as raw addresses taken by Boost.Stacktrace's safe dump,
//   the process's memory map to resolve them, the version) and execs the
//   reporter; it allocates nothing. A second fault while one is handled
//   ends the process at once (exit code 1).
// - an exception that leaves main (std::terminate): the same, with the
//   exception's text and a symbolised stack.
// - a fatal error the program reports itself (reportFatalError): the same,
//   with "err.log" as the report's file.
// - SIGINT is logged ("Received system signal: 2 ...", "Handling signal")
//   and ignored; SIGTERM ends the program in order with exit code 1, with
//   neither question nor upload. Both reach the GUI thread through a pipe.
//
// Without a crash reporter program (setCrashReporterProgram; the program's
// main sets it) the report is written and the process ends with exit code 1.

#include <string>
#include <vector>

class ApplicationLock;
class QSocketNotifier;

[[noreturn]] void reportFatalError(const std::string& text);
// The second half of reportFatalError, for a caller that has written the
// error line itself: the terminal line and the end with exit code 1.
[[noreturn]] void endAfterFatalError(const std::string& text);
// "velmarok: TEXT" on the terminal's standard error (not into the logs):
// what a user who started the program from a shell reads.
void tellOnTerminal(const std::string& text);

// The program that runs the crash reporter (this program's own file); empty
// means none.
void setCrashReporterProgram(const std::string& path);
std::string crashReporterProgram();

// Receives the codes of the signal table (1 SIGSEGV ... 7 SIGABRT).
class SystemSignalListener {
public:
    virtual ~SystemSignalListener() = default;
    virtual void handleSignal(int code) = 0;
};

// The text of a signal code ("Unknown" for any other).
const char* signalCodeText(int code);
// The code of a signal number; 0 for a signal of no row.
int signalCode(int signalNumber);

class DidedezEzavazCrashManager : public SystemSignalListener {
public:
    // Installs the signal handlers and the terminate handler and prepares
    // the reporter's command line from the arguments that main received.
    // The application lock's files are released before a restart.
    DidedezEzavazCrashManager(ApplicationLock* applicationLock, int argc, char** argv);
    ~DidedezEzavazCrashManager() override;

    void handleSignal(int code) override;
    // Logs the text, hides the splash screen and hands "err.log" to the
    // crash reporter; ends the process with exit code 1.
    [[noreturn]] virtual void reportFatalError(const std::string& text);
    // The same for a caller that has logged the text itself.
    [[noreturn]] void endAfterLoggedError(const std::string& text);

    // Lock files for the reporter to release before a restart.
    void addLockFile(const std::string& path);

    // The process-wide manager, null before the first is made.
    static DidedezEzavazCrashManager* instance();

private:
    void prepareLaunch();

    std::string m_uploadAddress;
    // The file (mode 0600) through which the reporter gets the upload
    // address: an address on its command line would show its password to
    // every user of the machine. Empty without an address.
    std::string m_uploadAddressFile;
    std::string m_crashReportDirectory;
    std::string m_program;
    std::string m_workingDirectory;
    std::vector<std::string> m_arguments;
    std::vector<std::string> m_lockFiles;
    QSocketNotifier* m_signalNotifier = nullptr;
};

// Writes a crash report into the crash-report folder from outside a signal
// handler: cause, stack, version. Its path; empty when it could not be
// written.
std::string writeCrashReport(const std::string& cause);
