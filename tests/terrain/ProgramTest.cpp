// Runs the program itself: what a user sees of its entry and command line.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

namespace {

struct ProgramRun {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

// The program with HOME and XDG_DATA_HOME below the given folder, which is
// also its working folder.
ProgramRun runProgram(const QString& home, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_DATA_HOME", home + "/data");
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(home);
    process.start(QStringLiteral(VELMAROK_PROGRAM), arguments);
    ProgramRun run;
    if (!process.waitForFinished(120000))
        return run;
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

std::string readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    return file.readAll().toStdString();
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
    for (const char* option : { "--debug", "--inifile", "--no_systemtest", "--updated", "--keep_working_dir",
             "--no_remote_ini", "Specifiy ini file to load automatically" }) {
        EXPECT_NE(out.find(option), std::string::npos) << option;
    }
}

TEST(Program, UnknownOptionIsLoggedInTheStartupLogAndEndsWithOne)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ProgramRun run = runProgram(home.path(), { "--no-such-option" });
    ASSERT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 1);

    const std::string err = readFile(home.path() + "/velmarok_err.log");
    EXPECT_NE(err.find("Error parsing command line arguments: "), std::string::npos) << err;
    EXPECT_NE(err.find("no-such-option"), std::string::npos) << err;
}

TEST(Program, StartupLogDescribesTheMachineBeforeTheApplicationStarts)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ProgramRun run = runProgram(home.path(), {});
    ASSERT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 1); // no scene configuration can be opened yet

    const std::string out = readFile(home.path() + "/velmarok_out.log");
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
