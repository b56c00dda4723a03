#include "terrain/shell/DidedezEzavazCrashManager.h"

#include "foundation/Log.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

void reportFatalError(const std::string& text)
{
    // Written whatever the error level: the process ends because of it.
    logging::LogLine(logging::LineKind::Error, 1, true) << text;
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // No static destructors: the application object and its windows are
    // still alive on the stack of the event loop.
    std::_Exit(1);
}

void DidedezEzavazCrashManager::reportFatalError(const std::string& text)
{
    ::reportFatalError(text);
}
