// A program that crashes in the ways the shell's tests need, with the
// program's crash manager installed:
//
//   crashstub MODE MARKER [ARGUMENTS...]
//
// MODE: segv, abort, throw, fatal (a fatal error the program reports),
// twofaults (two threads fault at once), interrupt (SIGINT to itself, then
// it goes on and ends with 0), serve (runs its event loop until ended).
// With the environment variable CRASHSTUB_NO_OUT_LOG set, "out.log" is
// removed before the crash.
//
// MARKER is a file: when it exists at the start, this run is the restart of
// a crashed one: it writes MARKER.restart (its working folder, whether it
// could take the lock "crashstub", then every argument, one per line) and
// ends with 0. Otherwise it makes MARKER, takes the lock, and runs MODE.
#include "terrain/shell/ApplicationSingleton.h"
#include "terrain/shell/CrashHandler.h"
#include "terrain/shell/DidedezEzavazCrashManager.h"
#include "terrain/base/LogRerouting.h"

#include "config/INIFile.h"
#include "config/UserScopeSettings.h"
#include "config/UserSettingsStore.h"
#include "foundation/Environment.h"
#include "foundation/Log.h"
#include "foundation/StartupLogging.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (isCrashReporterCall(argc, argv))
        return runCrashReporter(argc, argv);
    if (argc < 3)
        return 99;
    std::error_code ec;
    setCrashReporterProgram(std::filesystem::read_symlink("/proc/self/exe", ec).string());
    const std::string mode = argv[1];
    const std::string marker = argv[2];

    int qtArgc = 1;
    char* qtArgv[] = { argv[0], nullptr };
    QApplication application(qtArgc, qtArgv);
    if (const char* url = std::getenv("CRASHSTUB_UPLOAD_URL"))
        INIFile::instance().setString("ERROR_REPORT/CRASH_UPLOAD_URL", url);

    auto lock = std::make_unique<ApplicationSingleton>(QStringLiteral("crashstub"));
    if (std::filesystem::exists(marker)) {
        std::ofstream record(marker + ".restart");
        record << "cwd=" << std::filesystem::current_path().string() << "\n";
        record << "lock=" << (lock->tryAcquire(false) ? "free" : "held") << "\n";
        for (int i = 1; i < argc; ++i)
            record << argv[i] << "\n";
        return 0;
    }
    std::ofstream(marker) << "started\n";
    if (!lock->tryAcquire(false))
        return 98;

    // The program's logs, as the program keeps them.
    logging::setLevels(100);
    const std::string folder = getAppDataDirectory();
    std::filesystem::create_directories(folder, ec);
    StartupLogging::start(folder);
    rerouteLogOutput();
    logging::message() << "crashstub runs " << mode;

    // A later change of folder does not change where a restart runs.
    const std::string start = std::filesystem::current_path().string();
    DidedezEzavazCrashManager manager(lock.get(), argc, argv);
    std::filesystem::current_path("/", ec);
    if (std::getenv("CRASHSTUB_NO_OUT_LOG"))
        std::remove(getOutputLogPath().c_str());

    if (mode == "segv") {
        std::raise(SIGSEGV);
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "throw") {
        throw std::runtime_error("stub exception");
    } else if (mode == "fatal") {
        manager.reportFatalError("stub fatal error");
    } else if (mode == "twofaults") {
        std::thread other([] { std::raise(SIGSEGV); });
        std::raise(SIGSEGV);
        other.join();
    } else if (mode == "interrupt") {
        std::raise(SIGINT);
        QTimer::singleShot(200, &application, [] { QCoreApplication::exit(0); });
        const int code = QApplication::exec();
        std::printf("still running after SIGINT\n");
        return code;
    } else if (mode == "serve") {
        // The view's settings are written when the store is saved.
        UserSettingsStore& store = UserSettingsStore::create("VoskletVis", "crashstub");
        store.setSaveHook([](UserScopeSettings& settings) { settings.setValue("Camera/Position", "1 2 3"); });
        std::printf("serving\n");
        std::fflush(stdout);
        return QApplication::exec();
    }
    return 97;
}
