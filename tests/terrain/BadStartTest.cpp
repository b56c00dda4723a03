// The program itself, started as a user starts it, on the X display: what
// it tells the user when a start goes wrong, and that a good start of the
// demo scene logs no error. Its dialogs are answered by the program's own
// hook (VELMAROK_ANSWER_DIALOGS): each prints "dialog: TITLE: TEXTS" and
// closes at once; its picture is saved below build/test-pictures/program/.

#include "tests/QtTestApplication.h"
#include "tests/TestOutput.h"
#include "tools/makedecor/DecorImages.h"
#include "tools/makeskybox/SkyImages.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

struct StartRun {
    int exitCode = -1;
    bool finished = false;
    std::string out;
    std::string err;
    std::string errorLog;
    std::vector<std::string> filesTouched; // with strace: every path a file call named
};

std::string readStartText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

QProcessEnvironment startEnvironment(const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_DATA_HOME", home + "/data");
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    QDir().mkpath(home + "/runtime");
    QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert("XDG_RUNTIME_DIR", home + "/runtime");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("LIBGL_ALWAYS_SOFTWARE", "1");
    environment.insert("VELMAROK_ANSWER_DIALOGS", "1");
    return environment;
}

bool straceInstalled()
{
    return !QStandardPaths::findExecutable("strace").isEmpty();
}

// The program in the folder with the arguments; with strace, the paths of
// every file call of the process and its threads are collected.
StartRun runStart(
    const QString& folder, const QString& home, const QStringList& arguments, bool trace, const QString& pictures)
{
    QProcess process;
    QProcessEnvironment environment = startEnvironment(home);
    // The dialogs' pictures are kept for a person to look at.
    QDir().mkpath(pictures);
    environment.insert("VELMAROK_ANSWER_DIALOGS", pictures);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    const QString traceFile = home + "/strace.txt";
    if (trace) {
        // The leak checker stops the program's threads with ptrace at exit,
        // which a traced process refuses: it would end the run with an abort.
        const QString sanitizer = environment.value("ASAN_OPTIONS");
        environment.insert("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "detect_leaks=0");
        process.setProcessEnvironment(environment);
        process.start("strace", QStringList { "-f", "-qq", "-e", "trace=%file", "-o", traceFile, VELMAROK_PROGRAM }
                + arguments);
    } else {
        process.start(VELMAROK_PROGRAM, arguments);
    }
    StartRun run;
    run.finished = process.waitForFinished(240000);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    run.errorLog = readStartText(home + "/data/VoskletVis/err.log");
    if (trace) {
        static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
        const QString text = QString::fromStdString(readStartText(traceFile));
        auto it = quoted.globalMatch(text);
        while (it.hasNext())
            run.filesTouched.push_back(it.next().captured(1).toStdString());
    }
    return run;
}

bool writeStartFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A coarse relief dataset made by the project's dataset maker.
bool makeStartRelief(const QString& stem)
{
    QProcess maker;
    maker.start(VELMAROK_MAKEDATASET, { "--quiet", "--pixel-size", "100", "--relief", stem });
    return maker.waitForFinished(300000) && maker.exitStatus() == QProcess::NormalExit && maker.exitCode() == 0;
}

bool pathEndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class BadStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (scripts/run-tests runs the tests under Xvfb)";
    }
};

} // namespace

// Each bad start: what the user reads (on the terminal, or in the dialog
// that the hook printed), the exit code, the line of the per-user error log,
// and (with strace) that no dataset, box or link file was looked for outside
// the scene's folder.
TEST_F(BadStart, EachBadStartSaysWhyWhereTheUserLooks)
{
    QTemporaryDir place(QString::fromStdString(testoutput::folder().string()) + "/bad-start-XXXXXX");
    ASSERT_TRUE(place.isValid());
    const QString scenes = place.path() + "/scenes";
    ASSERT_TRUE(QDir().mkpath(scenes + "/half"));
    ASSERT_TRUE(writeStartFile(scenes + "/empty.tq3d", QByteArray()));
    std::mt19937 random(53);
    QByteArray noise(4096, '\0');
    for (char& c : noise)
        c = char(random() & 0xFF);
    ASSERT_TRUE(writeStartFile(scenes + "/random.tq3d", noise));
    ASSERT_TRUE(writeStartFile(scenes + "/missing-dataset.tq3d", "TERRAIN_NAME = nothere\n"));
    ASSERT_TRUE(writeStartFile(scenes + "/outside.tq3d", "TERRAIN_NAME = ../../../etc/passwd\n"));
    ASSERT_TRUE(writeStartFile(scenes + "/truncated.tq3d", "TERRAIN_NAME = half/relief\n"));
    // The dataset cut to half its length, as an interrupted copy leaves it.
    ASSERT_TRUE(makeStartRelief(scenes + "/half/relief"));
    {
        QFile dataset(scenes + "/half/relief.wb");
        ASSERT_TRUE(dataset.resize(dataset.size() / 2));
    }

    // A good dataset whose mesh list holds a value that is no number.
    ASSERT_TRUE(QDir().mkpath(scenes + "/good"));
    ASSERT_TRUE(makeStartRelief(scenes + "/good/relief"));
    ASSERT_TRUE(writeStartFile(scenes + "/good/broken.lxpc", "3DS_MODEL_0 = a.mesh\n3DS_MODEL_ROTATION_0 = turned\n"));
    // A good dataset and a layer that is not there.
    ASSERT_TRUE(writeStartFile(scenes + "/missing-shapefile.tq3d",
        ("TERRAIN_NAME = good/relief\nSHAPE_DIR = " + scenes + "/good\nSHAPEFILE_0 = nowhere.shp\n")
            .toUtf8()));
    ASSERT_TRUE(writeStartFile(scenes + "/broken-list.tq3d",
        ("TERRAIN_NAME = good/relief\nMESH_DIR = " + scenes + "/good\nTERRAIN_MESHES = broken.lxpc\n").toUtf8()));

    struct Case {
        const char* what;
        QStringList arguments;
        const char* terminal; // on standard error ("" when not checked)
        const char* dialog; // printed by the dialog hook ("" when no dialog)
        const char* logLine; // in err.log
        bool usersFile = false; // a file of the scene: no crash report, nothing to send
        const char* dialogMore = ""; // more of the dialog's text
    };
    const Case cases[] = {
        { "unknown option", { "--bogus" },
            "velmarok: the command line was not understood: unrecognised option '--bogus'", "",
            "[w 50] Error parsing command line arguments: unrecognised option '--bogus'" },
        { "no argument", {}, "velmarok: no scene file was given, and there is no \"default.tq3d\" beside the program",
            "", "[e] no configuration file was given" },
        { "missing file", { "nosuch.tq3d" }, "velmarok: the scene file 'nosuch.tq3d' is missing or damaged",
            "Die Konfigurationsdatei 'nosuch.tq3d' fehlt oder ist beschädigt!",
            "[e] the configuration file 'nosuch.tq3d' is missing or damaged" },
        { "empty scene", { "empty.tq3d" }, "velmarok: No terrain dataset specified!", "| No terrain dataset specified!",
            "[e] Caught exception in EXECUTE_THREADED: No terrain dataset specified!" },
        { "random bytes", { "random.tq3d" }, "velmarok: the scene file 'random.tq3d' is missing or damaged",
            "Die Konfigurationsdatei 'random.tq3d' fehlt oder ist beschädigt!",
            "[e] the configuration file 'random.tq3d' is missing or damaged" },
        // The user's own files: which file, from which key, in German in
        // the box, and no crash report.
        { "missing dataset", { "missing-dataset.tq3d" }, "TERRAIN_NAME: the file /",
            "dialog: Datei der Szene fehlt: Die Datei „/", "[e] Dataset not found: nothere", true,
            "/scenes/nothere.wb“, die die Szene unter TERRAIN_NAME nennt, fehlt." },
        { "missing shapefile", { "missing-shapefile.tq3d" }, "SHAPEFILE_0: the file ",
            "dialog: Ebenen der Szene fehlen: Nicht alle Ebenen der Szene konnten geladen werden: Die Datei „",
            "[e] Unable to locate shapefile ", true, "nowhere.shp“, die die Szene unter SHAPEFILE_0 nennt, fehlt." },
        { "dataset outside the scene folder", { "outside.tq3d" }, "Dataset name refused: '../../../etc/passwd'",
            "| None of the scene's terrain datasets could be opened: Dataset name refused: '../../../etc/passwd'",
            "[e] Dataset name refused: '../../../etc/passwd'" },
        { "truncated dataset", { "truncated.tq3d" }, "/scenes/half/relief.wb cannot be read",
            "dialog: Datei der Szene ist beschädigt: Die Datei „/",
            "cells of channel 0 lie beyond the end of the file", true,
            "/scenes/half/relief.wb“, die die Szene unter TERRAIN_NAME nennt, ist beschädigt" },
        { "a mesh list that does not read", { "broken-list.tq3d" }, "TERRAIN_MESHES: the file /",
            "dialog: Datei der Szene ist beschädigt: Die Datei „/", "/scenes/good/broken.lxpc\".", true,
            "/scenes/good/broken.lxpc“, die die Szene unter TERRAIN_MESHES nennt, ist beschädigt" },
    };
    const bool trace = straceInstalled();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString home = place.path() + "/home" + QString::number(index++);
        ASSERT_TRUE(QDir().mkpath(home));
        const QString pictures = QStringLiteral(VELMAROK_PROGRAM_PICTURES "/bad-start-%1").arg(index);
        QDir(pictures).removeRecursively();
        const StartRun run = runStart(scenes, home, c.arguments, trace, pictures);
        ASSERT_TRUE(run.finished) << "the program did not end";
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.terminal), std::string::npos) << run.err;
        const std::size_t dialog = run.out.find("dialog: ");
        if (*c.dialog) {
            EXPECT_NE(dialog, std::string::npos) << run.out;
            EXPECT_NE(run.out.find(c.dialog), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(dialog, std::string::npos) << run.out;
        }
        EXPECT_NE(run.errorLog.find(c.logLine), std::string::npos) << run.errorLog;
        EXPECT_NE(run.out.find(c.dialogMore), std::string::npos) << run.out;
        if (c.usersFile) {
            EXPECT_TRUE(QDir(home + "/data/VoskletVis/crashreports").entryList(QDir::Files).isEmpty())
                << "a crash report was written";
            EXPECT_EQ(run.out.find("Fehlerbericht"), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find("Senden"), std::string::npos) << run.out;
        }
        // One message for the damaged dataset, not one per cell.
        EXPECT_EQ(run.errorLog.find("READ FAILED"), std::string::npos) << run.errorLog;
        // The logs are in the one per-user place, not in the home folder.
        EXPECT_FALSE(QFile::exists(home + "/velmarok_err.log"));
        for (const std::string& path : run.filesTouched) {
            if (pathEndsWith(path, ".wb") || pathEndsWith(path, ".bb") || pathEndsWith(path, ".tlk")) {
                EXPECT_EQ(path.find(".."), std::string::npos) << "looked for " << path;
                EXPECT_EQ(path.rfind("/etc/", 0), std::string::npos) << "looked for " << path;
            }
        }
    }
    if (!trace)
        std::fprintf(stderr, "strace is missing: the files the program looked for were not checked\n");
}

// The demo scene as scripts/run-demo starts it (a coarser relief, the sky
// and the decorations made by the same code), run until its event loop has
// drawn for a while and then ended: its error log holds no error line and
// no warning.
TEST_F(BadStart, TheDemoSceneStartsWithoutAnErrorLine)
{
    QTemporaryDir place(QString::fromStdString(testoutput::folder().string()) + "/demo-start-XXXXXX");
    ASSERT_TRUE(place.isValid());
    const QString demo = place.path() + "/demo";
    const QString home = place.path() + "/home";
    ASSERT_TRUE(QDir().mkpath(demo) && QDir().mkpath(home));
    for (const char* file : { "demo.tq3d", "demo.tlk" })
        ASSERT_TRUE(QFile::copy(QString(VELMAROK_DEMO_DIR) + "/" + file, demo + "/" + file));
    ASSERT_TRUE(makeStartRelief(demo + "/demo"));
    QProcess iso;
    iso.start(VELMAROK_MAKEISOFIELD, { "--relief", "--pixel-size", "200", demo + "/demo-0.iso" });
    ASSERT_TRUE(iso.waitForFinished(300000) && iso.exitCode() == 0);
    // The models, the hamlet, the church's complex mesh, the forest and the
    // LOD-mesh village, as scripts/run-demo makes them.
    for (const QStringList& arguments : { QStringList { "models", demo + "/mesh" },
             QStringList { "village", demo + "/mesh/hamlet.lxpc" },
             QStringList { "cpm", demo + "/mesh/church.mesh", demo + "/mesh/church.cpm" },
             QStringList { "forest", demo + "/mesh/forest.shp", "--trees", "500" },
             QStringList { "lodmeshes", demo + "/village", "--houses", "20" } }) {
        QProcess maker;
        maker.start(VELMAROK_MAKEMESH, arguments);
        ASSERT_TRUE(maker.waitForFinished(60000) && maker.exitCode() == 0) << maker.readAllStandardError().toStdString();
    }
    // The vector layer's points of interest and routes, and
    QProcess shapes;
    shapes.start(VELMAROK_MAKESHAPES, { "demo", demo + "/shapes" });
    ASSERT_TRUE(shapes.waitForFinished(60000) && shapes.exitCode() == 0) << shapes.readAllStandardError().toStdString();
    // Its table of contents of trails and runs.
    QProcess toc;
    toc.start(VELMAROK_MAKESHAPES, { "toc", demo + "/shapes/wege" });
    ASSERT_TRUE(toc.waitForFinished(60000) && toc.exitCode() == 0) << toc.readAllStandardError().toStdString();
    // The logo's name is set in a font: the images need the toolkit.
    testsupport::qtApplication();
    std::string error;
    ASSERT_TRUE(skyimages::writeFaces((demo + "/images").toStdString(), 64, &error)) << error;
    ASSERT_TRUE(decorimages::writeImages((demo + "/images").toStdString(), 64, &error)) << error;

    QProcess program;
    program.setProcessEnvironment(startEnvironment(home));
    program.setWorkingDirectory(demo);
    program.start(VELMAROK_PROGRAM, { "demo.tq3d" });
    ASSERT_TRUE(program.waitForStarted());
    // Up to the event loop, then some seconds of frames and tile loading.
    const QString outLog = home + "/data/VoskletVis/out.log";
    QElapsedTimer clock;
    clock.start();
    while (program.state() == QProcess::Running && clock.elapsed() < 240000
        && readStartText(outLog).find("starting application event loop") == std::string::npos)
        program.waitForFinished(200);
    ASSERT_EQ(program.state(), QProcess::Running) << "the program ended: " << program.readAllStandardError().toStdString()
                                                  << readStartText(home + "/data/VoskletVis/err.log");
    program.waitForFinished(8000);
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished();
    }

    const std::string out = readStartText(outLog);
    const std::string err = readStartText(home + "/data/VoskletVis/err.log");
    EXPECT_NE(out.find("starting application event loop"), std::string::npos) << out;
    std::size_t begin = 0;
    while (begin < err.size()) {
        std::size_t end = err.find('\n', begin);
        if (end == std::string::npos)
            end = err.size();
        const std::string line = err.substr(begin, end - begin);
        begin = end + 1;
        EXPECT_EQ(line.find("[e]"), std::string::npos) << line;
        EXPECT_EQ(line.find("[w "), std::string::npos) << line;
    }
    EXPECT_EQ(program.readAllStandardOutput().indexOf("dialog: "), -1);
}

// A scene fault's error dialog stays open until the user answers it (no
// answering hook here); SIGTERM ends the program all the same, at once,
// with code 1.
TEST_F(BadStart, TerminationEndsTheProgramWhileItsErrorDialogIsOpen)
{
    QTemporaryDir place(QString::fromStdString(testoutput::folder().string()) + "/bad-start-term-XXXXXX");
    ASSERT_TRUE(place.isValid());
    const QString scenes = place.path() + "/scenes";
    const QString home = place.path() + "/home";
    ASSERT_TRUE(QDir().mkpath(scenes) && QDir().mkpath(home));
    ASSERT_TRUE(writeStartFile(scenes + "/missing-dataset.tq3d", "TERRAIN_NAME = nothere\n"));
    QProcessEnvironment environment = startEnvironment(home);
    environment.remove("VELMAROK_ANSWER_DIALOGS");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(scenes);
    program.start(VELMAROK_PROGRAM, { "missing-dataset.tq3d" });
    ASSERT_TRUE(program.waitForStarted());
    const QString errorLog = home + "/data/VoskletVis/err.log";
    QElapsedTimer clock;
    clock.start();
    while (program.state() == QProcess::Running && clock.elapsed() < 120000
        && readStartText(errorLog).find("None of the scene's terrain datasets could be opened") == std::string::npos)
        program.waitForFinished(200);
    ASSERT_EQ(program.state(), QProcess::Running) << "the program ended by itself: " << readStartText(errorLog);
    // The dialog is up and waits.
    program.waitForFinished(3000);
    ASSERT_EQ(program.state(), QProcess::Running) << readStartText(errorLog);
    program.terminate();
    const bool ended = program.waitForFinished(20000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    EXPECT_TRUE(ended) << "SIGTERM left the program waiting in its dialog";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(program.readAllStandardOutput().indexOf("dialog: "), -1);
}
