// Seeds of the cell-file reader (the mesh maker's cell files, their
// textures left out: the fuzz target brings its own) and of the light-map
// merger (the maker's models with their light-map meshes; see
// LightMapMergeFuzzer.cpp for the layout of an input).
#include "tools/makemesh/lib/CellFile.h"
#include "tools/makemesh/lib/DemoModels.h"
#include "tools/makemesh/lib/LightMapBaker.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

void makeCellMeshSeeds(const fs::path& dir)
{
    // Emptied first, so that seeds of an earlier run do not stay in the corpus.
    fs::remove_all(dir);
    fs::create_directories(dir);
    struct Seed {
        const char* name;
        unsigned cells, quads, texture;
    };
    for (const Seed& s : { Seed { "relief.dat", 2, 4, 8 }, Seed { "one.dat", 1, 1, 4 } }) {
        meshmaker::CellFileOptions options;
        options.cellsPerSide = s.cells;
        options.quadsPerCell = s.quads;
        options.textureEdge = s.texture;
        std::string error;
        if (!meshmaker::writeReliefCells((dir / s.name).string(), options, error))
            throw std::runtime_error(error);
    }
    // Runs after both cell files are written, since it goes by the extension alone and clears the
    // pictures of either in one pass.
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".png")
            fs::remove(entry.path());
}

// Unlike the cell seeds, the folder is not emptied: a pair of the same name is overwritten, other
// files stay.
void makeLightMapMergeSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    for (const meshmaker::DemoModel& m : meshmaker::demoModels()) {
        const std::vector<std::uint8_t> diffuse = meshmaker::meshBytes(m.model);
        const std::vector<std::uint8_t> light = meshmaker::meshBytes(meshmaker::bakeLightMap(m.model, 2));
        // Two single bytes come first, the texture count and a 1, then four bytes of length and
        // the two meshes. Only the diffuse mesh has a length; the light mesh is whatever follows.
        // With 1000 diffuse bytes the light mesh starts at offset 2 + 4 + 1000 = 1006.
        std::vector<std::uint8_t> input { std::uint8_t(m.model.textures.size()), 1 };
        const std::uint32_t length = std::uint32_t(diffuse.size());
        // The length is copied as it lies in memory, so its byte order is the host's: 1000 is E8
        // 03 00 00 on a little-endian machine.
        const auto* l = reinterpret_cast<const std::uint8_t*>(&length);
        input.insert(input.end(), l, l + 4);
        input.insert(input.end(), diffuse.begin(), diffuse.end());
        input.insert(input.end(), light.begin(), light.end());
        std::ofstream out(dir / (m.name + ".pair"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
        // A failed open ends up here too, as it leaves the stream in a failed state.
        if (!out)
            throw std::runtime_error("cannot write " + (dir / m.name).string());
    }
}
