#pragma once
// Scenarios of the shell that each run in a child process of their own
// (death-test style "threadsafe"): the application object, the process-wide
// stores and the standard streams belong to that child alone. A scenario
// makes its folders, checks what it sees and ends with finish().

#include "terrain/shell/DidedezEzavazApplication.h"
#include "tests/TestOutput.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace shellscenario {

namespace fs = std::filesystem;

inline int& failures()
{
    static int count = 0;
    return count;
}

inline void check(bool ok, const std::string& what)
{
    if (!ok) {
        std::fprintf(stderr, "CHECK FAILED: %s\n", what.c_str());
        ++failures();
    }
}

inline void checkEqual(const std::string& actual, const std::string& expected, const std::string& what)
{
    check(actual == expected, what + ": '" + actual + "' != '" + expected + "'");
}

// Ends the child: 0 when every check held. No destructors run: the
// application object stays alive to the end, as in the program.
[[noreturn]] inline void finish()
{
    std::fflush(nullptr);
    std::_Exit(failures() == 0 ? 0 : 2);
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh folder below the test's working folder with home/ and work/ in it;
// HOME and the XDG folders point into home/.
inline std::string freshScenario(const std::string& name)
{
    const std::string root = (testoutput::path("shell-scenarios") / name).string();
    fs::remove_all(root);
    fs::create_directories(root + "/home");
    fs::create_directories(root + "/work");
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/home/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/home/config").c_str(), 1);
    fs::create_directories(root + "/runtime");
    fs::permissions(root + "/runtime", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    // A dialog that a scenario does not answer itself is shown, printed and
    // closed at once (on a screen it would wait for a user).
    setenv("VELMAROK_ANSWER_DIALOGS", "1", 1);
    return root;
}

// The command line of the child: the test program's path, then the
// arguments. Kept alive for the rest of the process.
inline std::pair<int*, char**> commandLine(const std::vector<std::string>& arguments)
{
    static std::vector<std::string> storage;
    static std::vector<char*> argv;
    static int argc = 0;
    storage = { fs::read_symlink("/proc/self/exe").string() };
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    argv.clear();
    for (std::string& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    argc = static_cast<int>(storage.size());
    return { &argc, argv.data() };
}

// Runs one of the project's tools to its end: true when it ended normally
// with code 0; otherwise its standard error is printed.
inline bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(
            stderr, "%s failed: %s\n", program.toUtf8().constData(), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

template <typename Application = DidedezEzavazApplication>
Application* makeApplication(const std::vector<std::string>& arguments = {})
{
    auto [argc, argv] = commandLine(arguments);
    return new Application(*argc, argv);
}

} // namespace shellscenario
