// The command line of the image makers: [--size N] FOLDER.
#pragma once

#include <cstdio>
#include <iostream>
#include <string>

namespace imagetools {

// Reads "[--size N] FOLDER" into size (left as it is without --size) and
// folder. On a bad line prints the reason or the usage under the tool's name
// on standard error and returns false. --help (or -h) prints the usage and
// the description on standard output, sets *helpShown and returns false.
inline bool parseSizeAndFolder(int argc, char** argv, const char* tool, int minSize, int maxSize,
                               int& size, std::string& folder, const char* description = "",
                               bool* helpShown = nullptr)
{
    const auto usage = [tool] {
        std::cerr << "usage: " << tool << " [--size N] FOLDER\n";
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << "usage: " << tool << " [--size N] FOLDER\n" << description;
            if (helpShown)
                *helpShown = true;
            return false;
        }
        if (arg == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%d", &size) != 1 || size < minSize || size > maxSize) {
                std::cerr << tool << ": the size must lie between " << minSize << " and " << maxSize << "\n";
                return false;
            }
        } else if (!arg.empty() && arg[0] != '-' && folder.empty()) {
            folder = arg;
        } else {
            return usage();
        }
    }
    return folder.empty() ? usage() : true;
}

} // namespace imagetools
