#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/CrashHandler.h"
#include "terrain/shell/DidedezEzavazCrashManager.h"

#include <filesystem>
#include <system_error>

// Fontconfig and D-Bus keep caches for the life of the process; the leak
// checker of the sanitizer build is told about them. Unused elsewhere.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}

int main(int argc, char** argv)
{
    // A crashed run continues as this program's crash reporter.
    if (isCrashReporterCall(argc, argv))
        return runCrashReporter(argc, argv);
    std::error_code ec;
    setCrashReporterProgram(std::filesystem::read_symlink("/proc/self/exe", ec).string());
    return runProgram(argc, argv);
}
