#pragma once
// The end of the program after a fatal error.
//
// reportFatalError writes the text as an error line into the per-user error
// log and on the terminal, and ends the process with exit code 1, flushing
// the log streams first. It never returns. The
// crash manager takes this path over once the scene set-up has created it
// (it then also hides the splash screen and hands the error log to the crash
// handler); until then the free function is the whole path.
//
// GUI thread, or any thread that cannot go on.

#include <string>

[[noreturn]] void reportFatalError(const std::string& text);
// The second half of reportFatalError, for a caller that has written the
// error line itself: the terminal line and the end with exit code 1.
[[noreturn]] void endAfterFatalError(const std::string& text);
// "velmarok: TEXT" on the terminal's standard error (not into the logs):
// what a user who started the program from a shell reads.
void tellOnTerminal(const std::string& text);

class DidedezEzavazCrashManager {
public:
    virtual ~DidedezEzavazCrashManager() = default;
    // Logs the text and ends the process with exit code 1.
    [[noreturn]] virtual void reportFatalError(const std::string& text);
};
