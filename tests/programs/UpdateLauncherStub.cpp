// An update launcher for the update checker's tests: it writes its working
// folder and then each argument, one a line, into the file that the
// environment variable VELMAROK_LAUNCHER_RECORD names (first into a
// temporary name, renamed when complete), and ends.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* record = std::getenv("VELMAROK_LAUNCHER_RECORD");
    if (!record || !*record)
        return 99;
    const std::string partial = std::string(record) + ".partial";
    std::FILE* out = std::fopen(partial.c_str(), "w");
    if (!out)
        return 98;
    char folder[4096];
    std::fprintf(out, "%s\n", getcwd(folder, sizeof folder) ? folder : "?");
    for (int i = 1; i < argc; ++i)
        std::fprintf(out, "%s\n", argv[i]);
    std::fclose(out);
    return std::rename(partial.c_str(), record) == 0 ? 0 : 97;
}
