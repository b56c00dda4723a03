/*
 * Redirects std::cout and std::cerr into log files by exchanging their stream buffers. reroute()
 * does the work in a fixed order: take the lock or fall back to names with the process id, delete
 * old files, stop start-up logging and copy its lines over, open the streams, exchange the
 * buffers. One Rerouting object holds the paths, streams and lock, and its out pointer doubles as
 * the mark that rerouting has happened.
 */
#include "terrain/base/LogRerouting.h"

#include "foundation/Environment.h"
#include "foundation/Log.h"
#include "foundation/StartupLogging.h"

#include <QLockFile>
#include <QString>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Rerouting {
    std::string outPath;
    std::string errPath;
    // Created on the first call and kept until the process ends; the
    // standard streams write into their buffers.
    std::ofstream* out = nullptr;
    std::ofstream* err = nullptr;
    QLockFile* lock = nullptr;
};

Rerouting& rerouting()
{
    // Never deleted: std::cout and std::cerr may still be flushed during static destruction and
    // need their buffers then.
    static Rerouting* r = new Rerouting;
    return *r;
}

void removeLog(const std::string& path)
{
    // A file that does not exist sets no error, so a first run logs nothing here.
    std::error_code ec;
    fs::remove(path, ec);
    if (ec)
        logging::error() << "unable to delete log files - maybe another process is still holding a lock on them?";
}

} // namespace

namespace {

void reroute(bool announce)
{
    Rerouting& r = rerouting();
    const std::string directory = getAppDataDirectory();
    std::error_code ec;
    fs::create_directories(directory, ec);

    if (!r.lock) {
        r.lock = new QLockFile(QString::fromStdString(joinPathCStr(directory, "logs.lock")));
        r.lock->setStaleLockTime(0); // held for the whole run: only a dead owner makes it stale
    }
    // tryLock(0) does not wait, so a lock held by another copy leads straight to the process id
    // names.
    if (r.lock->isLocked() || r.lock->tryLock(0)) {
        r.outPath = getOutputLogPath();
        r.errPath = getErrorLogPath();
    } else {
        const std::string pid = std::to_string(static_cast<long long>(::getpid()));
        r.outPath = joinPath(directory, "out_" + pid + ".log");
        r.errPath = joinPath(directory, "err_" + pid + ".log");
        logging::warning(logging::Important)
            << "another copy of the program writes '" << getOutputLogPath() << "' and '" << getErrorLogPath()
            << "'; this copy logs into '" << r.outPath << "' and '" << r.errPath << "'";
    }

    // The streams below open in append mode to keep the copied start-up lines; without the
    // removal, an earlier run's lines would stay in front of them.
    removeLog(r.outPath);
    removeLog(r.errPath);
    StartupLogging::stop();
    StartupLogging::copyTo(r.outPath, r.errPath);

    if (!r.out)
        r.out = new std::ofstream(r.outPath, std::ios::out | std::ios::app);
    if (!r.err)
        r.err = new std::ofstream(r.errPath, std::ios::out | std::ios::app);

    logging::OutputGuard guard;
    // Printed before the buffers change, otherwise the two lines would land in the log file.
    if (announce) {
        std::cout << "Rerouting to " << r.outPath << std::endl;
        std::cout << "Rerouting to " << r.errPath << std::endl;
    }

    std::cout.rdbuf(r.out->rdbuf());
    std::cerr.rdbuf(r.err->rdbuf());
    std::cout.clear();
    std::cerr.clear();
}

} // namespace

void rerouteLogOutput()
{
    reroute(true);
}

void settleLogOutput()
{
    if (StartupLogging::isStarted() && !rerouting().out)
        reroute(false);
}

void discardStartupLogs()
{
    if (!StartupLogging::isStarted())
        return;
    // Stopped first, so that logging no longer uses the files when they are deleted.
    StartupLogging::stop();
    std::error_code ec;
    fs::remove(StartupLogging::outPath(), ec);
    fs::remove(StartupLogging::errPath(), ec);
}

bool logOutputRerouted()
{
    return rerouting().out != nullptr;
}

std::string currentOutputLogPath()
{
    const Rerouting& r = rerouting();
    return r.outPath.empty() ? getOutputLogPath() : r.outPath;
}

std::string currentErrorLogPath()
{
    const Rerouting& r = rerouting();
    return r.errPath.empty() ? getErrorLogPath() : r.errPath;
}
