/*
 * Sends standard output and standard error into two files by swapping the stream buffers of
 * std::cout and std::cerr, and later puts the old buffers back. A single State object holds the
 * files, the saved buffers and the directory. The calls belong in the order start(), stop(),
 * copyTo(): stopping closes the files and so flushes them before they are copied. The directory is
 * kept after the stop because the file paths are built from it.
 */
#include "foundation/StartupLogging.h"

#include "foundation/Environment.h"
#include "foundation/Log.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <locale>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct State {
    bool started = false;
    std::string directory;
    std::ofstream outFile;
    std::ofstream errFile;
    std::streambuf* savedOut = nullptr;
    std::streambuf* savedErr = nullptr;

    // The standard streams must not outlive the buffers they were given:
    // give them their own buffers back before the files close at exit.
    ~State() { restore(); }

    void restore()
    {
        logging::OutputGuard guard;
        // A saved buffer doubles as the sign that this stream was redirected. Setting it back to
        // null makes a second call do nothing, as when the destructor runs after stop().
        if (savedOut) {
            std::cout.rdbuf(savedOut);
            std::cout.clear();
            outFile.close();
            savedOut = nullptr;
        }
        if (savedErr) {
            std::cerr.rdbuf(savedErr);
            std::cerr.clear();
            errFile.close();
            savedErr = nullptr;
        }
    }
};

State& state()
{
    // Built on first use, after the standard streams, so it is destroyed first.
    static State s;
    return s;
}

// The date-time library's default text: "2026-Dec-13 07:20:00".
std::string startTimeText()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    if (!localtime_r(&now, &local))
        return std::string();
    std::ostringstream text;
    // The classic locale keeps the month abbreviation in English whatever the global locale is.
    text.imbue(std::locale::classic());
    text << std::put_time(&local, "%Y-%b-%d %H:%M:%S");
    return text.str();
}

void redirect(std::ostream& stream, std::ofstream& file, const std::string& path, std::streambuf*& saved)
{
    file.open(path, std::ios::out | std::ios::trunc);
    // With saved left null the stream keeps its own buffer and restore() passes over it; the two
    // streams are redirected independently.
    if (!file.is_open())
        return;
    logging::OutputGuard guard;
    saved = stream.rdbuf(file.rdbuf());
    stream.clear();
}

} // namespace

void StartupLogging::start(const std::string& directory)
{
    State& s = state();
    if (s.started) {
        logging::error() << "startup logging was already started";
        return;
    }
    // Has to come before the redirects, as outPath() and errPath() read it.
    s.directory = directory;
    redirect(std::cout, s.outFile, outPath(), s.savedOut);
    redirect(std::cerr, s.errFile, errPath(), s.savedErr);
    s.started = true;
    logging::message(logging::Essential) << "logging started on " << startTimeText();
}

void StartupLogging::stop()
{
    State& s = state();
    if (!s.started) {
        logging::error() << "startup logging was never started";
        return;
    }
    s.restore();
    s.started = false;
}

void StartupLogging::copyTo(const std::string& outputTarget, const std::string& errorTarget)
{
    const std::string out = outPath();
    const std::string err = errPath();
    try {
        // Both copies precede both deletions, so a failed copy leaves the start-up files in place.
        fs::copy_file(out, outputTarget, fs::copy_options::overwrite_existing);
        fs::copy_file(err, errorTarget, fs::copy_options::overwrite_existing);
        // remove() answers false, without throwing, for a file that is not there; raising the
        // error here sends that case to the same handler.
        if (!fs::remove(out))
            throw fs::filesystem_error("remove", out, std::make_error_code(std::errc::no_such_file_or_directory));
        if (!fs::remove(err))
            throw fs::filesystem_error("remove", err, std::make_error_code(std::errc::no_such_file_or_directory));
    } catch (const std::exception&) {
        logging::error() << "startup logging failed to copy logging files to '" << errorTarget << "'";
    }
}

bool StartupLogging::isStarted()
{
    return state().started;
}

std::string StartupLogging::outPath()
{
    return joinPathCStr(state().directory, "velmarok_out.log");
}

std::string StartupLogging::errPath()
{
    return joinPathCStr(state().directory, "velmarok_err.log");
}
