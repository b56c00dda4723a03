// The application object's set-up, log rerouting and event dispatch, each
// in a child process of its own (death-test style "threadsafe"): the
// application object, the process-wide stores and the standard streams
// belong to that child alone.

#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/base/LogRerouting.h"
#include "tests/terrain/ShellScenario.h"

#include "config/INIFile.h"
#include "config/IniCipherTable.h"
#include "config/LanguageManager.h"
#include "config/PropertySetReader.h"
#include "config/TranslatorInstaller.h"
#include "terrain/widget/TerrainExceptionReasons.h"
#include "foundation/Environment.h"
#include "foundation/FolderRegistry.h"
#include "foundation/Log.h"
#include "foundation/StartupLogging.h"
#include "terrain/base/ThreadSafeMessages.h"

#include <gtest/gtest.h>

#include <QFileOpenEvent>
#include <QLockFile>
#include <QStyle>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace shellscenario;

namespace {

// Both INI files lie in the working folder with a different FROM value, so the value read back
// tells which one set-up took. EXPECT_EXIT fails when its statement returns, so the scenario has
// to end the process itself through finish().
void setupOnceScenario()
{
    const std::string root = freshScenario("setup-once");
    INIFile cfg;
    cfg.setString("FROM", "cfg");
    cfg.setString("REGISTRY_APPNAME", "ShellTest");
    check(cfg.save(root + "/work/app.cfg", true, ""), "app.cfg written");
    INIFile ini;
    ini.setString("FROM", "ini");
    check(ini.save(root + "/work/app.ini"), "app.ini written");
    // The working folder has to change before the application object is made and set up, as
    // nothing else here points it to the two INI files.
    fs::current_path(root + "/work");

    DidedezEzavazApplication* app = makeApplication();
    app->setupOnce();

    // The reference is taken after the first setupOnce(), so that the address comparison below can
    // show whether the second call put another store in its place.
    INIFile& store = INIFile::instance();
    checkEqual(store.getString("FROM"), "cfg", "the enciphered application INI wins");
    // On Linux /proc/self/exe links to the running binary, here the test program itself, so the
    // expected folder follows the build and is not written into the test.
    checkEqual(store.getString("BASE_DIR"), fs::read_symlink("/proc/self/exe").parent_path().string(),
        "BASE_DIR is the program's folder");
    // The last folder comes from REGISTRY_APPNAME in app.cfg: "ShellTest" gives
    // home/data/ShellTest. The plain INI scenario sets no such key and gets VoskletVis in the same
    // place.
    checkEqual(store.getString("APP_DATA_PATH"), root + "/home/data/ShellTest", "APP_DATA_PATH");
    check(fs::is_directory(root + "/home/data/ShellTest"), "the per-user data folder exists");
    checkEqual(store.getString("TEMP_APP_DATA_PATH"), root + "/home/ShellTest", "TEMP_APP_DATA_PATH");
    checkEqual(applicationDirectory(), root + "/work", "application directory");
    checkEqual(FolderRegistry::searchFolders()[""], store.getString("BASE_DIR"), "unnamed search folder");
    check(iniCiphersInstalled(), "ciphers installed");
    check(props::propertySetReaders().count() == 2 && props::propertySetWriters().count() == 2,
        "property-set readers and writers registered");
    check(app->translatorInstaller() != nullptr, "translator installed");
    check(LanguageManagement::LanguageManager::instance().currentLanguage() != LanguageManagement::NONE,
        "a language is selected");
    checkEqual(std::to_string(LanguageManagement::LanguageManager::instance().currentLanguage()),
        std::to_string(LanguageManagement::LanguageManager::instance().defaultLanguage()), "the default language");
    check(ThreadSafeMessages::instance() != nullptr, "thread-safe messages installed");
    checkEqual(QApplication::style()->objectName().toLower().toStdString(), "fusion", "window style");
    check(app->setupDone(), "set-up done");

    // A second call changes nothing.
    store.setString("BASE_DIR", "/elsewhere");
    // The changed BASE_DIR serves as a marker: a second pass through the set-up would write the
    // program's folder over "/elsewhere".
    app->setupOnce();
    check(&INIFile::instance() == &store, "the store is kept");
    checkEqual(INIFile::instance().getString("BASE_DIR"), "/elsewhere", "BASE_DIR kept");
    finish();
}

// With no app.cfg in the folder, app.ini is the one that gets read. The flag adds the argument -k,
// which leaves BASE_DIR unset and makes the working folder the unnamed search folder. Each variant
// has its own scenario folder, so the two runs share no files.
void plainIniScenario(bool keepWorkingDirectory)
{
    const std::string root = freshScenario(keepWorkingDirectory ? "plain-ini-keep" : "plain-ini");
    INIFile ini;
    ini.setString("FROM", "ini");
    check(ini.save(root + "/work/app.ini"), "app.ini written");
    fs::current_path(root + "/work");

    DidedezEzavazApplication* app
        = makeApplication(keepWorkingDirectory ? std::vector<std::string> { "-k" } : std::vector<std::string> {});
    app->setupOnce();
    INIFile& store = INIFile::instance();
    checkEqual(store.getString("FROM"), "ini", "app.ini read from the working folder");
    checkEqual(store.getString("APP_DATA_PATH"), root + "/home/data/VoskletVis", "APP_DATA_PATH");
    checkEqual(store.getString("TEMP_APP_DATA_PATH"), root + "/home/VoskletVis", "TEMP_APP_DATA_PATH");
    if (keepWorkingDirectory) {
        check(!store.hasKey("BASE_DIR"), "BASE_DIR keeps its default");
        checkEqual(FolderRegistry::searchFolders()[""], root + "/work", "search folder is the working folder");
    }
    finish();
}

// The order of steps is what is being tested: old logs exist first, start-up lines go to the files
// under home, the rerouting moves them, and later lines must follow them in the new files. With
// anotherCopyRuns the log lock is already taken, so the old logs must survive and the output goes
// to files of its own.
void rerouteScenario(bool anotherCopyRuns)
{
    const std::string root = freshScenario(anotherCopyRuns ? "reroute-second-copy" : "reroute");
    const std::string userDir = root + "/home/data/VoskletVis";
    fs::create_directories(userDir);
    {
        // Each stream is a temporary that is flushed and closed at the end of its statement, so
        // both old logs are complete on disk before the rerouting looks at them.
        std::ofstream(userDir + "/out.log") << "line of the earlier run\n";
        std::ofstream(userDir + "/err.log") << "error of the earlier run\n";
    }
    // This lock object stands in for a second running program. It is declared at function level so
    // that the lock is still held when rerouteLogOutput() runs; in a narrower scope its destructor
    // would release it too early. When the flag is false it is never locked.
    QLockFile runningCopy(QString::fromStdString(userDir + "/logs.lock"));
    if (anotherCopyRuns)
        check(runningCopy.tryLock(0), "the running copy holds the log lock");

    logging::setLevels(100);
    StartupLogging::start(root + "/home");
    logging::message() << "start-up line";
    logging::error() << "start-up error";
    rerouteLogOutput();
    logging::message() << "later line";
    logging::error() << "later error";

    check(!fs::exists(root + "/home/velmarok_out.log") && !fs::exists(root + "/home/velmarok_err.log"),
        "start-up files removed");
    std::string outPath = userDir + "/out.log";
    std::string errPath = userDir + "/err.log";
    if (anotherCopyRuns) {
        checkEqual(readFile(outPath), "line of the earlier run\n", "the running copy's out.log is kept");
        checkEqual(readFile(errPath), "error of the earlier run\n", "the running copy's err.log is kept");
        // The scenario runs in the same process that did the rerouting, so getpid() gives the
        // number in the file names: process 4711 would write out_4711.log and err_4711.log.
        const std::string pid = std::to_string(static_cast<long long>(::getpid()));
        outPath = userDir + "/out_" + pid + ".log";
        errPath = userDir + "/err_" + pid + ".log";
    }
    checkEqual(currentOutputLogPath(), outPath, "current output log");
    checkEqual(currentErrorLogPath(), errPath, "current error log");
    const std::string out = readFile(outPath);
    const std::string err = readFile(errPath);
    // The limit of 40 leaves room for a short prefix before the phrase: found at position 12 it
    // passes, found at 200, behind other output, it fails.
    check(out.find("[m 0] logging started on ") != std::string::npos && out.find("[m 0] logging started on ") < 40,
        "out.log begins with the start-up output:\n" + out);
    // A missing text yields npos, the largest value. If the start-up line is missing, the
    // comparison is false by itself; if the later line is missing, it would be true, hence the
    // separate test for npos.
    check(out.find("start-up line") < out.find("later line") && out.find("later line") != std::string::npos,
        "start-up lines, then the later ones:\n" + out);
    check(out.find("earlier run") == std::string::npos, "the old out.log was replaced:\n" + out);
    check(out.find("Rerouting to") == std::string::npos, "the rerouting lines stay out of the file");
    check(err.find("start-up error") < err.find("later error") && err.find("later error") != std::string::npos,
        "err.log holds both errors:\n" + err);
    finish();
}

// Throws one of four kinds of exception from inside the event loop, so that it passes through the
// application's event dispatch and not straight up to the test.
void throwFromSlot(int kind)
{
    freshScenario("dispatch");
    DidedezEzavazApplication* app = makeApplication();
    // A zero timer fires only once exec() is running. The lambda takes kind by value, as it runs
    // later than this statement.
    QTimer::singleShot(0, app, [kind] {
        switch (kind) {
        case 0:
            throw std::runtime_error("slot failed on purpose");
        case 1:
            throw TerrainExceptionReasons::exception(TerrainExceptionReasons::NoDataset, false);
        case 2:
            throw TerrainExceptionReasons::exception(TerrainExceptionReasons::NoDataset, true);
        default:
            // An int does not derive from std::exception, so only a catch-all handler can receive
            // it.
            throw 42;
        }
    });
    app->exec();
    // Reached only if exec() returns. Exit code 0 then differs from the expected 1, so a swallowed
    // exception fails the test; _Exit skips static destructors and exit handlers.
    std::fprintf(stderr, "the event loop ended normally\n");
    std::_Exit(0);
}

void fileOpenScenario()
{
    freshScenario("file-open");
    DidedezEzavazApplication* app = makeApplication();
    QFileOpenEvent first(QStringLiteral("/scenes/first.tq3d"));
    QFileOpenEvent second(QStringLiteral("/scenes/second.tq3d"));
    // sendEvent() delivers the event before it returns, so no event loop is needed and the events
    // can live on the stack.
    check(QCoreApplication::sendEvent(app, &first), "accepted");
    QCoreApplication::sendEvent(app, &second);
    checkEqual(app->fileOpenPath(), "/scenes/second.tq3d", "the last file-open event counts");
    finish();
}

class ShellProcess : public ::testing::Test {
protected:
    // In this style the child starts the test program afresh and runs the test up to its own
    // EXPECT_EXIT, so nothing set up by an earlier scenario reaches it. GoogleTest restores its
    // flags after each test, which is why the style is set here every time.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(ShellProcess, SetupOnceInstallsTheServicesFromTheApplicationIni)
{
    EXPECT_EXIT(setupOnceScenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ShellProcess, PlainApplicationIniAndTheProgramFolderAsBase)
{
    EXPECT_EXIT(plainIniScenario(false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(plainIniScenario(true), ::testing::ExitedWithCode(0), "");
}

TEST_F(ShellProcess, RerouteCopiesTheStartupLogsInFront)
{
    EXPECT_EXIT(rerouteScenario(false), ::testing::ExitedWithCode(0), "");
}

TEST_F(ShellProcess, RerouteKeepsTheLogsOfARunningCopy)
{
    EXPECT_EXIT(rerouteScenario(true), ::testing::ExitedWithCode(0), "");
}

TEST_F(ShellProcess, ExceptionInAnEventHandlerEndsWithOneAndAnErrorLine)
{
    // The pattern is searched for in the child's standard error. The brackets are escaped, since a
    // bare [e] would match any single letter e.
    EXPECT_EXIT(throwFromSlot(0), ::testing::ExitedWithCode(1), "\\[e\\] slot failed on purpose");
    EXPECT_EXIT(throwFromSlot(1), ::testing::ExitedWithCode(1), "\\[e\\] No terrain dataset specified!");
    // The same reason as in the case before, but with true as second argument, is reported with
    // the general text instead of the one about the dataset.
    EXPECT_EXIT(throwFromSlot(2), ::testing::ExitedWithCode(1), "\\[e\\] Terrain exception\\.");
    EXPECT_EXIT(throwFromSlot(3), ::testing::ExitedWithCode(1), "\\[e\\] An unknown exception is caught");
}

TEST_F(ShellProcess, FileOpenEventNamesTheConfiguration)
{
    EXPECT_EXIT(fileOpenScenario(), ::testing::ExitedWithCode(0), "");
}
