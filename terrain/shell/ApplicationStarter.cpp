/*
 * Carries the process from its entry to the end of the Qt event loop. runProgram prepares the heap
 * and the logs, records facts about the machine and hands startApplication to a launcher as a
 * function pointer. startApplication then builds the application object, does the one-time set-up,
 * loads the configuration and enters the loop; an exception on the way goes to the application's
 * fatalError. Logging has to start first, because the later stages report through it.
 */
#include "terrain/shell/ApplicationStarter.h"

#include "terrain/shell/DidedezEzavazApplicationLinux.h"
#include "terrain/shell/DidedezEzavazCrashManager.h"
#include "terrain/shell/HeapPages.h"
#include "terrain/base/LogRerouting.h"
#include "terrain/shell/StartTimes.h"
#include "terrain/shell/SystemInfo.h"
#include "engine/heights/TerrainException.h"

#include "foundation/Environment.h"
#include "foundation/Log.h"
#include "foundation/StartupLogging.h"

#include <QDir>
#include <QStorageInfo>

#include <cstdio>
#include <filesystem>
#include <system_error>

DefaultApplicationStarter::DefaultApplicationStarter()
{
    logging::message() << "using DefaultApplicationStarter";
}

int DefaultApplicationStarter::run(StartFunction start, int* argc, char** argv)
{
    // The launcher adds nothing of its own: the result of start is passed back and becomes the
    // exit code in runProgram.
    return start(argc, argv);
}

std::string getWorkingDirectory()
{
    // With an error code, current_path reports a failure, such as a working directory that has
    // been deleted, without throwing. runProgram then leaves the log line out.
    std::error_code ec;
    std::filesystem::path path = std::filesystem::current_path(ec);
    return ec ? std::string() : path.string();
}

int startApplication(int* argc, char** argv)
{
    // Never deleted: the toolkit and the shell's services refer to it until
    // the process ends.
    static DidedezEzavazApplication* application = nullptr;
    // A mark names the stage that has just ended, so this one covers the work runProgram did after
    // its "main" mark.
    starttimes::mark("start-up logs and system information");
    application = new DidedezEzavazApplicationLinux(*argc, argv);
    starttimes::mark("the application object");
    // The options come from the application object, so help can only be answered once it exists.
    // This path returns before the set-up and the configuration are touched.
    if (application->options().showHelp) {
        // To the terminal: the standard streams are in the start-up logs.
        std::string text = "velmarok " + QCoreApplication::applicationVersion().toStdString() + "\n\n"
            + "Usage: velmarok [options] [scene file]\n\n" + commandLineHelpText();
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        discardStartupLogs();
        return 0;
    }

    logging::message() << "calling QApplication::processEvents";
    QCoreApplication::processEvents();

    logging::message() << "calling DidedezEzavazApplication::setupOnce";
    try {
        application->setupOnce();
    } catch (const std::exception& e) {
        application->fatalError(std::string("start-up set-up failed: ") + e.what());
    }
    starttimes::mark("the program's set-up");

    // Only a finished event loop replaces this value; a false result from loadConfiguration leaves
    // the 1 in place.
    int result = 1;
    try {
        if (application->loadConfiguration()) {
            logging::message() << "starting application event loop....";
            result = QApplication::exec();
        }
    } catch (const TerrainException& e) {
        application->fatalError(e.displayText());
    } catch (const std::exception& e) {
        application->fatalError(e);
    } catch (...) {
        application->fatalError("An unknown exception was detected!");
    }
    application->releaseInitializationLock();
    // A start that stopped before the scene set-up leaves its lines in the
    // per-user logs all the same.
    settleLogOutput();
    return result;
}

int runProgram(int argc, char** argv)
{
    heappages::adviseHeap();
    starttimes::mark("main");
    logging::setLevels(100);
    // From the first line on, the log lines go to the per-user data folder,
    // where "out.log" and "err.log" will hold them (see rerouteLogOutput).
    const std::string logFolder = getAppDataDirectory();
    std::error_code ec;
    // An existing folder makes create_directories return false without an error, so ec decides,
    // not the return value. When the folder cannot be made, the logs go to the home directory.
    std::filesystem::create_directories(logFolder, ec);
    StartupLogging::start(ec ? QDir::homePath().toUtf8().toStdString() : logFolder);
    logging::message() << "Operating system: '" << getPlatformName() << "', version " << getOSVersionName();
    std::string workingDirectory = getWorkingDirectory();
    if (!workingDirectory.empty())
        logging::message() << "Working directory is '" << workingDirectory << "'";
    const std::string home = getHomeDirectory();
    logging::message() << "Home directory is '" << home << "'";
    logging::message() << "Home directory is '" << QDir(QDir::homePath()).absolutePath().toUtf8().toStdString()
                       << "' in UTF8";
    QStorageInfo storage(QString::fromStdString(home));
    // An invalid volume has no usable sizes, and a negative one would turn into a huge number in
    // the unsigned casts.
    if (storage.isValid()) {
        logging::message() << "Home directory reports a capacity of "
                           << static_cast<unsigned long long>(storage.bytesTotal()) << " bytes";
        logging::message() << "Home directory reports " << static_cast<unsigned long long>(storage.bytesFree())
                           << " bytes free space";
        // Free space can include blocks reserved for the system; available space is what this user
        // may still fill, so it can be the smaller number.
        logging::message() << "Home directory reports " << static_cast<unsigned long long>(storage.bytesAvailable())
                           << " bytes of available space";
    }
    logging::message() << "Querying system information";
    logSystemInfo();
    logging::message() << "About to create application launcher";
    // Never deleted: it lives as long as the process.
    static DefaultApplicationStarter* starter = new DefaultApplicationStarter;
    // The address of runProgram's own parameter is passed down, so the count stays valid for as
    // long as the event loop runs.
    return starter->run(startApplication, &argc, argv);
}
