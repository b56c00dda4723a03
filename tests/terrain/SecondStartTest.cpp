// Copies of the program started one after another on the X display, as a
// user starts them: the second copy's message, the raised first window, the
// waiting dialog, and the external system check. Dialogs are answered by the
// program's own hook (VELMAROK_ANSWER_DIALOGS): each prints
// "dialog: TITLE: TEXTS" and closes.

#include "terrain/shell/ApplicationSingleton.h"

#include "config/INIFile.h"
#include "config/IniCipherTable.h"
#include "tests/TestOutput.h"
#include "tests/terrain/ReportListener.h"

#include "tests/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace {

// Gives an empty string when the file can't be opened. The tests rely on this: they poll logs that
// a copy has not created yet, and a search in the empty text simply finds nothing.
std::string readSecondStartText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// WriteOnly truncates, so a file written again in a loop holds the new bytes alone, even when the
// earlier text was longer. The ASSERT returns from this helper only: it records the failure, but
// the calling test goes on unless it checks for it.
void writeSecondStartFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Waits for the condition; the process (without an event loop here) is
// read and its state updated meanwhile.
bool waitForSecondStart(QProcess& process, const std::function<bool()>& done, int milliseconds = 240000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds) {
        // waitForReadyRead does two jobs: it waits up to 100 ms and lets QProcess take in output
        // and notice an exit, which otherwise needs an event loop. It returns at once for a
        // process that is not running, so the sleep keeps the loop from spinning. A silent copy is
        // looked at about every 200 ms.
        if (process.state() == QProcess::NotRunning || !process.waitForReadyRead(100))
            QThread::msleep(100);
    }
    return done();
}

// Gives each test a throwaway home, runtime folder and scene folder, and starts real copies of the
// program in them. start() hands the process to the caller, who either passes it on to runToEnd()
// for a copy that should end by itself, or keeps it in m_running, where TearDown kills what is
// left. The test process uses the same runtime folder, so it can hold a lock that the copies then
// meet.
class SecondStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so no copy is started without a
        // display.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (scripts/run-tests runs the tests under Xvfb)";
        ASSERT_TRUE(m_place.isValid());
        m_home = m_place.path() + "/home";
        m_scenes = m_place.path() + "/scenes";
        QDir().mkpath(m_home + "/runtime");
        // The runtime folder is for its owner alone, as the XDG convention for XDG_RUNTIME_DIR
        // asks.
        QFile::setPermissions(m_home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(m_scenes);
        // This process takes locks in the same runtime folder as the copies.
        m_previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", (m_home + "/runtime").toLocal8Bit());
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT leaves its copies running. They are killed and
        // waited for here, before the members are destroyed and the temporary folder is removed.
        for (auto& process : m_running) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
        qputenv("XDG_RUNTIME_DIR", m_previousRuntime);
    }

    // Starts from the environment of the test process and points home, data, configuration,
    // runtime and temporary folders into m_home, so that the copies see each other's files but not
    // the user's. The xcb platform gives real X windows, and Mesa draws in software. A failed
    // start is not reported here: it shows in the state of the returned process.
    std::unique_ptr<QProcess> start(const QString& program, const QStringList& arguments, const QString& folder,
        const QMap<QString, QString>& extra = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", m_home);
        environment.insert("XDG_DATA_HOME", m_home + "/data");
        environment.insert("XDG_CONFIG_HOME", m_home + "/config");
        environment.insert("XDG_RUNTIME_DIR", m_home + "/runtime");
        environment.insert("TMPDIR", m_home + "/runtime");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("LIBGL_ALWAYS_SOFTWARE", "1");
        environment.insert("VELMAROK_ANSWER_DIALOGS", "1");
        // Inserted last, so an entry in extra replaces a default of the same name.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            environment.insert(it.key(), it.value());
        process->setProcessEnvironment(environment);
        // The scenes are passed by bare file name, which resolves against this folder.
        process->setWorkingDirectory(folder);
        process->start(program, arguments);
        process->waitForStarted();
        return process;
    }
    // Runs to the end; its standard output.
    std::string runToEnd(std::unique_ptr<QProcess> process, int* exitCode)
    {
        const bool ended = process->waitForFinished(240000);
        EXPECT_TRUE(ended) << "the copy did not end";
        // After the time limit the copy is killed and waited for, so that its exit status and
        // remaining output can still be read.
        if (!ended) {
            process->kill();
            process->waitForFinished();
        }
        *exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        return process->readAllStandardOutput().toStdString() + process->readAllStandardError().toStdString();
    }
    // Lies below the XDG_DATA_HOME that start() sets, so both have to change together.
    QString logFile(const char* name) const { return m_home + "/data/VoskletVis/" + name; }

    // True only when the generator ended normally with code 0 within five minutes; a crash, a
    // timeout or a failed start gives false.
    bool makeRelief(const QString& stem)
    {
        QProcess maker;
        maker.start(VELMAROK_MAKEDATASET, { "--quiet", "--pixel-size", "100", "--relief", stem });
        return maker.waitForFinished(300000) && maker.exitStatus() == QProcess::NormalExit && maker.exitCode() == 0;
    }

    // The X's are replaced by a random part, so runs side by side don't share a folder. Declared
    // before m_running, the folder is destroyed after the processes that work in it.
    QTemporaryDir m_place { QString::fromStdString(testoutput::folder().string()) + "/second-start-XXXXXX" };
    QString m_home;
    QString m_scenes;
    QByteArray m_previousRuntime;
    std::vector<std::unique_ptr<QProcess>> m_running;
};

} // namespace

// One copy stays up through the whole test while others are started against it: two that are
// refused, one that passes the application lock but meets a lock held by the test, and one without
// the application lock that runs beside it. The first copy's logs are read at both ends to show
// that no other copy wrote over them.
TEST_F(SecondStart, ASecondCopyTellsRaisesTheFirstAndEndsLeavingItsLogsAlone)
{
    ASSERT_TRUE(makeRelief(m_scenes + "/relief"));
    QProcess iso;
    iso.start(VELMAROK_MAKEISOFIELD, { "--relief", "--pixel-size", "200", m_scenes + "/relief-0.iso" });
    ASSERT_TRUE(iso.waitForFinished(300000) && iso.exitCode() == 0);
    // The base of all four scenes, which differ only in the keys appended below. The window title
    // matters to the test: it is the title of the expected dialogs and part of the raise line in
    // the first copy's log.
    const QByteArray scene = "BIN_DIR_IS_WORKING_DIR = false\nTERRAIN_DIR = .\nTERRAIN_NAME = relief\nISO_SURFACE_FILE = relief-0.iso\n"
                             "ISO_SURFACE_HEIGHT = 0\nWINDOW_WIDTH = 500\nWINDOW_HEIGHT = 400\nWINDOW_TITLE = Meine Karte\n";
    writeSecondStartFile(m_scenes + "/first.tq3d", scene);
    writeSecondStartFile(m_scenes + "/quit.tq3d", scene + "APPMUTEX_BEHAVIOUR = quit\n");
    writeSecondStartFile(m_scenes + "/nolock.tq3d", scene + "APPMUTEX =\n");
    writeSecondStartFile(m_scenes + "/network.tq3d",
        scene + "NETWORK/ACTIVE = 1\nAPPMUTEX_ALLOW_MULTIPLE_INSTANCES = 1\nREMOTE_CONFIG_FILE_IGNORE = 1\n");

    m_running.push_back(start(VELMAROK_PROGRAM, { "first.tq3d" }, m_scenes));
    // Refers to the QProcess itself, not to the vector's element, so it stays valid when a later
    // push_back moves the pointers.
    QProcess& first = *m_running.back();
    // Ends on an early exit too, so a copy that fails to start is reported at once by the state
    // check below, with its error log, and not after four minutes.
    ASSERT_TRUE(waitForSecondStart(first, [&] {
        return first.state() != QProcess::Running
            || readSecondStartText(logFile("out.log")).find("starting application event loop") != std::string::npos;
    }));
    ASSERT_EQ(first.state(), QProcess::Running) << readSecondStartText(logFile("err.log"));
    // Kept for the end of the test, where the later logs must begin with exactly this text.
    const std::string outBefore = readSecondStartText(logFile("out.log"));
    const std::string errBefore = readSecondStartText(logFile("err.log"));

    struct Case {
        const char* what;
        const char* scene;
        const char* message;
        bool raises;
    };
    const Case cases[] = {
        { "default keys", "first.tq3d",
            "dialog: Meine Karte: Der 3D Velmarok-Viewer läuft bereits. Bitte beenden Sie ihn bevor Sie eine "
            "andere 3D Karte öffnen.",
            true },
        { "APPMUTEX_BEHAVIOUR quit", "quit.tq3d", "dialog: Meine Karte: Der 3D Velmarok-Viewer läuft bereits.",
            false },
    };
    // Counts across the cases, because the first copy's out.log keeps growing. After the first
    // case one raise line is expected, and after the quit case still one, since that copy must not
    // raise the window.
    std::size_t raised = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int exitCode = -1;
        const std::string output = runToEnd(start(VELMAROK_PROGRAM, { c.scene }, m_scenes), &exitCode);
        EXPECT_EQ(exitCode, 1) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        if (c.raises)
            ++raised;
        const std::string out = readSecondStartText(logFile("out.log"));
        // Each search starts one character after the last hit. With a single line in the log the
        // first search finds it, the second finds nothing, and the count is 1.
        std::size_t lines = 0;
        for (std::size_t at = out.find("a second start raised the window 'Meine Karte'");
             at != std::string::npos; at = out.find("a second start raised the window", at + 1))
            ++lines;
        EXPECT_EQ(lines, raised) << out;
        // The refused copy logged into files of its own, and takes them along.
        EXPECT_EQ(QFileInfo(logFile("out.log")).dir().entryList({ "out_*.log", "err_*.log" }), QStringList());
    }

    {
        SCOPED_TRACE("network mode, several copies allowed, the default folders");
        // Held by this process in place of another copy and kept until the block ends, so the
        // started copy finds it taken. The message differs from the one in the cases above, which
        // shows that the copy got past the application lock.
        ApplicationSingleton cache("netcache");
        ASSERT_TRUE(cache.tryAcquire(false));
        int exitCode = -1;
        const std::string output
            = runToEnd(start(VELMAROK_PROGRAM, { "network.tq3d", "--no_remote_ini" }, m_scenes), &exitCode);
        EXPECT_EQ(exitCode, 1);
        EXPECT_NE(output.find("dialog: Meine Karte: Meine Karte kann nicht angezeigt werden, da "
                              "es bereits geöffnet ist."),
            std::string::npos)
            << output;
    }

    {
        SCOPED_TRACE("no application lock: both run");
        m_running.push_back(start(VELMAROK_PROGRAM, { "nolock.tq3d" }, m_scenes));
        QProcess& another = *m_running.back();
        // out.log belongs to the first copy, so this one logs under its process id: process 4711
        // would write out_4711.log.
        const QString anotherLog = logFile("out_") + QString::number(another.processId()) + ".log";
        EXPECT_TRUE(waitForSecondStart(another, [&] {
            return another.state() != QProcess::Running
                || readSecondStartText(anotherLog).find("starting application event loop") != std::string::npos;
        }));
        EXPECT_EQ(another.state(), QProcess::Running) << another.readAllStandardError().toStdString();
        // Asks the copy to end instead of killing it; the test expects exit code 1 for that.
        another.terminate();
        EXPECT_TRUE(another.waitForFinished(60000));
        EXPECT_EQ(another.exitCode(), 1);
    }

    // The first copy ran on; its logs only grew.
    EXPECT_EQ(first.state(), QProcess::Running);
    const std::string outAfter = readSecondStartText(logFile("out.log"));
    // Compares only the first outBefore.size() characters. A log that was truncated or rewritten
    // fails here, while lines added at the end don't matter.
    EXPECT_EQ(outAfter.compare(0, outBefore.size(), outBefore), 0);
    const std::string errAfter = readSecondStartText(logFile("err.log"));
    EXPECT_EQ(errAfter.compare(0, errBefore.size(), errBefore), 0);
    EXPECT_EQ(errAfter.find("Only one instance"), std::string::npos) << errAfter;
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 1);
}

TEST_F(SecondStart, AStartThatFindsTheFirstStillStartingWaitsForIt)
{
    writeSecondStartFile(m_scenes + "/empty.tq3d", "");
    // The test plays the first copy that is still starting by holding the lock itself. It finds
    // the same path as the program because SetUp set XDG_RUNTIME_DIR for this process too. A
    // pointer is used so that the lock can be released in the middle of the test.
    auto holder = std::make_unique<QLockFile>(namedLockPath("TQ_INIT"));
    ASSERT_TRUE(holder->tryLock(0));
    auto waiting = start(VELMAROK_PROGRAM, { "empty.tq3d" }, m_scenes);
    std::string output;
    ASSERT_TRUE(waitForSecondStart(*waiting, [&] {
        // Reading empties the process's buffer, so the pieces are collected; the dialog line may
        // be spread over several reads.
        output += waiting->readAllStandardOutput().toStdString();
        return waiting->state() != QProcess::Running || output.find("dialog: ") != std::string::npos;
    }));
    EXPECT_NE(output.find("dialog: Mehrfacher Start der Anwendung: Die Anwendung wurde bereits gestart."),
        std::string::npos)
        << output;
    EXPECT_EQ(waiting->state(), QProcess::Running) << "it waits while the first copy starts";
    // The first copy is up: at the next poll the second ends.
    holder.reset();
    int exitCode = -1;
    // Only the exit code counts here, as the dialog text was already read above.
    runToEnd(std::move(waiting), &exitCode);
    EXPECT_EQ(exitCode, 1);
}

// Puts a stub in place of the check program and steers it through check.cfg. The program ends with
// 1 in both cases, so the exit code can't tell a passed check from a failed one; the logs do.
TEST_F(SecondStart, TheSystemCheckProgramBesideTheProgramDecidesTheStart)
{
    // The program in a folder of its own with the check program beside it.
    const QString bin = m_place.path() + "/bin";
    // QFile::copy does not overwrite, which is no matter in the fresh folder. The permissions are
    // set afterwards so that both files can be run whatever mode the originals had.
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::copy(VELMAROK_PROGRAM, bin + "/velmarok"));
    ASSERT_TRUE(QFile::copy(VELMAROK_SYSTEMCHECKSTUB, bin + "/systemcheck"));
    QFile::setPermissions(bin + "/velmarok", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(bin + "/systemcheck", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // No terrain: a start that passes the check stops at the terrain.
    writeSecondStartFile(m_scenes + "/checked.tq3d",
        "SYSTEMCHECK/APPLICATION_FILE = systemcheck\nSYSTEMCHECK/CONFIGURATION_FILE = " + m_scenes.toUtf8()
            + "/check.cfg\nNETWORK/ACTIVE = 1\nREMOTE_CONFIG_FILE_IGNORE = 1\n");
    struct Case {
        const char* what;
        QByteArray check;
        bool passes;
        const char* report;
    };
    // Exit code 23 counts as passed, 1 as not passed. The dates cover both ways into the report:
    // 07.03.2011 is turned round to 2011.03.07, while 1.2.13 is expected unchanged.
    const Case cases[] = {
        { "exit 23", "exit=23\n[SYSTEMCHECK]\nGPU_DRIVER_DATE=07.03.2011\n", true, "chk=23 " },
        { "exit 1", "exit=1\n[SYSTEMCHECK]\nGPU_DRIVER_DATE=1.2.13\n", false, "chk=1 " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeSecondStartFile(m_scenes + "/check.cfg", c.check);
        // Removed so that a line from an earlier run can't be taken for one of this case.
        QFile::remove(logFile("err.log"));
        int exitCode = -1;
        const std::string output
            = runToEnd(start(bin + "/velmarok", { "checked.tq3d", "--no_remote_ini" }, m_scenes), &exitCode);
        EXPECT_EQ(exitCode, 1);
        const std::string out = readSecondStartText(logFile("out.log"));
        const std::string err = readSecondStartText(logFile("err.log"));
        EXPECT_NE(out.find("Running system check..."), std::string::npos) << out;
        // The blank after the number in c.report closes the value, so "chk=1 " does not match a
        // report with chk=12.
        EXPECT_NE(out.find(std::string("start report: ver=RELEASE_1_2_1_1 col=default_collection ") + c.report),
            std::string::npos)
            << out;
        EXPECT_NE(out.find(c.passes ? "gpu_driver_date=2011.03.07" : "gpu_driver_date=1.2.13"), std::string::npos);
        // Holds in both directions: the message must be missing when the check passes and present
        // when it does not.
        EXPECT_EQ(err.find("the system check did not pass") == std::string::npos, c.passes) << err;
    }
}

// A scene that only names its remote configuration: the program downloads
// the real one from our server and starts on it (here it names a terrain
// that does not exist, which the start then names with its key in a box);
// with the server down the connection dialog comes up, and giving up there
// tells the user that the configuration did not come and ends the start.
TEST_F(SecondStart, ARemoteSceneStartsOnTheDownloadedConfigurationOrEndsWithTheServerDown)
{
    installIniCiphers();
    INIFile remote;
    remote.setString("TERRAIN_DIR", ".");
    remote.setString("TERRAIN_NAME", "terrain-from-the-server");
    remote.setString("WINDOW_TITLE", "Szene vom Server");
    const std::string written = (m_scenes + "/remote-written.tq3d").toStdString();
    ASSERT_TRUE(remote.save(written, true));
    // The listener serves the very bytes that INIFile::save wrote, read back from the file.
    const std::string body = readSecondStartText(QString::fromStdString(written));
    reporttest::ReportListener server;
    server.answerWith({ reporttest::ReportListener::httpAnswer(body) });
    unsigned closedPort = 0;
    {
        reporttest::ReportListener gone;
        // The number outlives the listener that held it, which leaves a port where nothing
        // answers.
        closedPort = gone.port();
    }
    struct Case {
        const char* what;
        unsigned port;
        bool downloaded;
    };
    for (const Case& c : { Case { "server up", server.port(), true }, Case { "server down", closedPort, false } }) {
        SCOPED_TRACE(c.what);
        writeSecondStartFile(m_scenes + "/pointer.tq3d",
            "REMOTE_CONFIG_FILE_DOWNLOAD_REQUEST = http://127.0.0.1:" + QByteArray::number(c.port)
                + "/scene\nREMOTE_CONFIG_FILE_COLLECTION = alps\n");
        int exitCode = -1;
        const std::string output = runToEnd(start(VELMAROK_PROGRAM, { "pointer.tq3d" }, m_scenes), &exitCode);
        const std::string err = readSecondStartText(logFile("err.log"));
        EXPECT_NE(exitCode, 0) << output;
        // Both cases share m_home, so a map stored by the first may still lie here in the second.
        // What tells the cases apart are the texts checked below.
        EXPECT_EQ(QFile::exists(m_home + "/data/VoskletVis/maps/alps.tq3d"), true);
        if (c.downloaded) {
            ASSERT_EQ(server.requests().size(), 1u);
            // rfind with position 0 tests the beginning of the request only. The collection comes
            // from the pointer scene, and the client version is left open.
            EXPECT_EQ(server.requests()[0].rfind("GET /scene?collection=alps&clientVersion=", 0), 0u);
            EXPECT_NE((output + err).find("terrain-from-the-server"), std::string::npos) << output << err;
            EXPECT_NE(output.find("dialog: Datei der Szene fehlt: "), std::string::npos) << output;
            EXPECT_NE(output.find("/terrain-from-the-server.wb\u201c, die die Szene unter TERRAIN_NAME nennt, fehlt."),
                std::string::npos)
                << output;
            EXPECT_EQ(output.find("Der Empfang der Konfigurationsdatei"), std::string::npos) << output;
        } else {
            EXPECT_NE(output.find("dialog: "), std::string::npos) << output;
            EXPECT_NE(output.find("Der Empfang der Konfigurationsdatei vom Server war nicht erfolgreich."),
                std::string::npos)
                << output;
            // With the server down, the start must not go on to the terrain of the configuration
            // that the first case downloaded.
            EXPECT_EQ(output.find("terrain-from-the-server"), std::string::npos) << output;
        }
    }
}
