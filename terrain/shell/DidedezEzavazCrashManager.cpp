#include "terrain/shell/DidedezEzavazCrashManager.h"

#include "terrain/shell/LogRerouting.h"

#include "foundation/Log.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

void tellOnTerminal(const std::string& text)
{
    // The C stream: std::cerr may write into a log file by now.
    std::fprintf(stderr, "velmarok: %s\n", text.c_str());
    std::fflush(stderr);
}

void reportFatalError(const std::string& text)
{
    // A start that ends before the scene set-up keeps its lines, this one
    // included, in the per-user logs too.
    settleLogOutput();
    // Written whatever the error level: the process ends because of it.
    logging::LogLine(logging::LineKind::Error, 1, true) << text;
    endAfterFatalError(text);
}

void endAfterFatalError(const std::string& text)
{
    std::cout.flush();
    std::cerr.flush();
    if (logOutputRerouted())
        tellOnTerminal(text + " (the log is in " + currentErrorLogPath() + ")");
    else
        tellOnTerminal(text);
    std::fflush(nullptr);
    // No static destructors: the application object and its windows are
    // still alive on the stack of the event loop.
    std::_Exit(1);
}

void DidedezEzavazCrashManager::reportFatalError(const std::string& text)
{
    ::reportFatalError(text);
}
