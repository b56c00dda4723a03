#pragma once
// A command-line tool run to its end by a test: its exit code (-1 when it
// did not end by itself within the limit or crashed) and what it wrote.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

namespace toolrun {

struct ToolRun {
    bool finished = false;
    int exitCode = -1;
    std::string out;
    std::string err;
};

// In folder when one is given, with the environment when one is given.
inline ToolRun run(const QString& program, const QStringList& arguments, const QString& folder = QString(),
    const QProcessEnvironment* environment = nullptr, int limitMs = 300000)
{
    QProcess process;
    if (environment)
        process.setProcessEnvironment(*environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    ToolRun result;
    result.finished = process.waitForFinished(limitMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

} // namespace toolrun
