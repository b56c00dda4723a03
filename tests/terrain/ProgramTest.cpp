// Runs the program itself: what a user sees of its entry and command line.

#include "tests/TestOutput.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct ProgramRun {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

// The program with HOME and XDG_DATA_HOME below the given folder, which is
// also its working folder.
ProgramRun runProgram(const QString& home, const QStringList& arguments, const QString& program = VELMAROK_PROGRAM)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_DATA_HOME", home + "/data");
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Qt's offscreen platform leaves its screen objects behind at exit: in
    // the sanitizer build the program's leak check is left to its runs on X.
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
    QDir().mkpath(home + "/runtime");
    QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert("XDG_RUNTIME_DIR", home + "/runtime");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(home);
    process.start(program, arguments);
    ProgramRun run;
    if (!process.waitForFinished(120000))
        return run;
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

std::string readProgramLog(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    return file.readAll().toStdString();
}

// The program in a folder of its own (a hard link, else a copy), so that a
// "default.tq3d" can lie beside it.
QString programIn(const QString& folder)
{
    const QString target = folder + "/velmarok";
    std::error_code ec;
    std::filesystem::create_hard_link(VELMAROK_PROGRAM, target.toStdString(), ec);
    if (ec && !QFile::copy(QStringLiteral(VELMAROK_PROGRAM), target))
        return QString();
    return target;
}

void writeText(const QString& path, const char* text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST(Program, HelpListsTheOptionsOnTheTerminalAndEndsWithZero)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ProgramRun run = runProgram(home.path(), { "--help" });
    ASSERT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0);
    const std::string out = run.out.toStdString();
    EXPECT_NE(out.find("velmarok " VELMAROK_EXPECTED_VERSION), std::string::npos) << out;
    EXPECT_NE(out.find("Allowed options"), std::string::npos) << out;
    EXPECT_EQ(run.err.size(), 0) << run.err.toStdString();
    // Printing the help leaves no logs behind (nor replaces a run's logs).
    EXPECT_FALSE(QDir(home.path() + "/data/VoskletVis").exists("out.log"));
    EXPECT_FALSE(QDir(home.path() + "/data/VoskletVis").exists("velmarok_out.log"));
    for (const char* option : { "--debug", "--inifile", "--no_systemtest", "--updated", "--keep_working_dir",
             "--no_remote_ini", "Specify ini file to load automatically" }) {
        EXPECT_NE(out.find(option), std::string::npos) << option;
    }
}

TEST(Program, UnknownOptionIsLoggedAndPrintedAndEndsWithOne)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ProgramRun run = runProgram(home.path(), { "--no-such-option" });
    ASSERT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 1);

    // One log place from the first line on: the per-user data folder.
    const std::string err = readProgramLog(home.path() + "/data/VoskletVis/err.log");
    EXPECT_NE(err.find("Error parsing command line arguments: "), std::string::npos) << err;
    EXPECT_NE(err.find("no-such-option"), std::string::npos) << err;
    EXPECT_FALSE(QFile::exists(home.path() + "/velmarok_err.log"));
    // And the user reads it where the program was started.
    EXPECT_NE(run.err.indexOf("the command line was not understood: unrecognised option '--no-such-option'"), -1)
        << run.err.toStdString();
}

TEST(Program, StartupLogDescribesTheMachineBeforeTheApplicationStarts)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ProgramRun run = runProgram(home.path(), {});
    ASSERT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 1); // no scene configuration, no start page

    const std::string out = readProgramLog(home.path() + "/data/VoskletVis/out.log");
    const std::string home8 = QDir(home.path()).absolutePath().toStdString();
    const std::string lines[] = {
        "logging started on ",
        "Operating system: 'Linux', version ",
        "Working directory is '" + home8 + "'",
        "Home directory is '" + home8 + "'",
        "Home directory is '" + home8 + "' in UTF8",
        "Home directory reports a capacity of ",
        "Home directory reports ",
        "Querying system information",
        "About to create application launcher",
        "using DefaultApplicationStarter",
        "calling QApplication::processEvents",
        "calling DidedezEzavazApplication::setupOnce",
    };
    std::size_t at = 0;
    for (const std::string& line : lines) {
        std::size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << out;
        at = found + line.size();
    }
    // Nothing of the log went to the terminal.
    EXPECT_EQ(run.out.indexOf("Operating system"), -1);
}

// The choice order as the program logs it: the command line, else
// "default.tq3d" beside the program, else the start page (not there yet:
// start-up stops). The scene set-up itself is not built yet, so every run
// ends with 1; the logs say what was opened.
TEST(Program, ChoosesTheCommandLineThenTheDefaultSceneBesideTheProgram)
{
    // Beside the build folder, so that a hard link works.
    QTemporaryDir place(QString::fromStdString(testoutput::folder().string()) + "/program-XXXXXX");
    ASSERT_TRUE(place.isValid());
    const QString home = place.path() + "/home";
    const QString bin = place.path() + "/bin";
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(bin));
    const QString program = programIn(bin);
    ASSERT_FALSE(program.isEmpty());
    const std::string binText = QDir(bin).absolutePath().toStdString();
    const std::string homeText = QDir(home).absolutePath().toStdString();

    struct Case {
        const char* what;
        bool defaultScene; // a file "default.tq3d" beside the program
        bool defaultFolder; // a folder of that name instead
        bool named; // a scene named on the command line
        std::string opened; // "" when the start page is asked for
    };
    const Case cases[] = {
        { "default scene", true, false, false, binText + "/default.tq3d" },
        { "named scene first", true, false, true, homeText + "/named.tq3d" },
        { "default scene is a folder", false, true, false, "" },
        { "nothing", false, false, false, "" },
    };
    writeText(home + "/named.tq3d", "FROM = named\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(bin + "/default.tq3d");
        QDir(bin).rmdir("default.tq3d");
        if (c.defaultScene)
            writeText(bin + "/default.tq3d", "FROM = default\n");
        if (c.defaultFolder) {
            ASSERT_TRUE(QDir(bin).mkdir("default.tq3d"));
        }
        QFile::remove(home + "/data/VoskletVis/err.log");
        QFile::remove(home + "/data/VoskletVis/out.log");

        ProgramRun run = runProgram(home, c.named ? QStringList { home + "/named.tq3d" } : QStringList {}, program);
        ASSERT_EQ(run.status, QProcess::NormalExit);
        EXPECT_EQ(run.exitCode, 1);
        // Once the scene set-up has begun, the log lines move to the
        // per-user log files.
        // Every line, from the first on, is in the per-user log files.
        const std::string out = readProgramLog(home + "/data/VoskletVis/out.log");
        const std::string err = readProgramLog(home + "/data/VoskletVis/err.log");
        if (c.named) {
            EXPECT_NE(out.find("loading configuration file '" + c.opened + "'"), std::string::npos) << out;
            EXPECT_EQ(out.find("default TQ3D"), std::string::npos) << out;
        } else {
            EXPECT_NE(out.find("no configuration file specified, trying to open default TQ3D: '" + binText
                          + "/default.tq3d'"),
                std::string::npos)
                << out;
        }
        if (!c.opened.empty()) {
            // The scene names no terrain: its set-up stops at the terrain's
            // loading job, whose error goes to the per-user error log.
            const std::string userErr = readProgramLog(home + "/data/VoskletVis/err.log");
            EXPECT_NE(userErr.find("Caught exception in EXECUTE_THREADED: No terrain dataset specified!"),
                std::string::npos)
                << userErr;
            EXPECT_EQ(out.find("showing network start page"), std::string::npos) << out;
        } else {
            EXPECT_NE(out.find("opening the default TQ3D failed"), std::string::npos) << out;
            EXPECT_NE(out.find("no configuration file specified, showing network start page"), std::string::npos)
                << out;
            EXPECT_NE(err.find("there is no network start page: no configuration can be opened"), std::string::npos)
                << err;
        }
    }
}
