// datasetinfo: prints a dataset's channels, its main channel's repaired
// header, the levels of its pyramid and its georeference.
//
//   datasetinfo [--main NAME] DATASET
//       DATASET is the dataset path with or without ".wb"; the main channel
//       defaults to "geometry".
//   datasetinfo LINKFILE.tlk
//       The link file's source, destinations and link cells per level.

#include "foundation/Log.h"
#include "tools/datasettools/DatasetReport.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

namespace {

const char* const kUsage = "usage: datasetinfo [--main NAME] DATASET\n"
                           "       datasetinfo LINKFILE.tlk\n";

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isFile(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

} // namespace

int main(int argc, char** argv)
{
    std::string main = "geometry";
    std::string path;
    bool usable = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage
                      << "\nDATASET is the dataset's path with or without \".wb\"; --main names the main channel\n"
                         "(default \"geometry\"). Prints its channels, the main channel's repaired header, the\n"
                         "levels of its pyramid and its georeference. For a link file it prints the source\n"
                         "dataset, the destinations (where each was found) and the link cells per level.\n";
            return 0;
        }
        if (arg == "--main" && i + 1 < argc)
            main = argv[++i];
        else if (path.empty() && !arg.empty() && arg[0] != '-')
            path = arg;
        else
            usable = false;
    }
    if (!usable || path.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    logging::setErrorLevel(1); // say why a dataset does not open
    if (endsWith(path, ".tlk")) {
        if (!isFile(path)) {
            std::cerr << "datasetinfo: there is no link file " << path << "\n";
            return 1;
        }
        if (datasettools::printLinkFileReport(std::cout, path))
            return 0;
        std::cerr << "datasetinfo: " << path << " is not a readable link file\n";
        return 1;
    }
    // A dataset is named with or without ".wb"; any other file is none.
    const std::string stem = endsWith(path, ".wb") ? path.substr(0, path.size() - 3) : path;
    if (!isFile(stem + ".wb")) {
        if (isFile(path))
            std::cerr << "datasetinfo: " << path << " is not a dataset (a dataset is a NAME.wb file, a link file "
                      << "NAME.tlk)\n";
        else
            std::cerr << "datasetinfo: there is no dataset " << path << "\n";
        return 1;
    }
    if (datasettools::printDatasetReport(std::cout, stem, main))
        return 0;
    std::cerr << "datasetinfo: cannot open the dataset " << path << " with the main channel " << main << "\n";
    return 1;
}
