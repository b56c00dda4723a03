#include "terrain/shell/ApplicationStarter.h"

// Fontconfig and D-Bus keep caches for the life of the process; the leak
// checker of the sanitizer build is told about them. Unused elsewhere.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}

int main(int argc, char** argv)
{
    return runProgram(argc, argv);
}
