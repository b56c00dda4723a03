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

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    std::string main = "geometry";
    std::string path;
    bool usable = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--main" && i + 1 < argc)
            main = argv[++i];
        else if (path.empty() && !arg.empty() && arg[0] != '-')
            path = arg;
        else
            usable = false;
    }
    if (!usable || path.empty()) {
        std::cerr << "usage: datasetinfo [--main NAME] DATASET\n";
        return 2;
    }
    logging::setErrorLevel(1); // say why a dataset does not open
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".tlk") == 0)
        return datasettools::printLinkFileReport(std::cout, path) ? 0 : 1;
    return datasettools::printDatasetReport(std::cout, path, main) ? 0 : 1;
}
