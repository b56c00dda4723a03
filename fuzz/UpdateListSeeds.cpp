// Seeds of the update_list target: the update lists of the update checker's
// tests (UpdateListSeeds.h).

#include "UpdateListSeeds.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

void makeUpdateListSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    for (const updatelistseeds::Sample& sample : updatelistseeds::kSamples) {
        std::ofstream out(dir / sample.name, std::ios::binary | std::ios::trunc);
        out << sample.text;
        if (!out)
            throw std::runtime_error("cannot write " + (dir / sample.name).string());
    }
}
