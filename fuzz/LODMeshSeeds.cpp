// Seeds of the LOD-mesh readers: cells and pool files of the mesh maker's
// village, with and without a vertex pool.
#include "tools/makemesh/lib/LODMeshVillage.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

void makeLODMeshSeeds(const fs::path& root)
{
    const fs::path cells = root / "lodmesh_cell", pools = root / "vertex_pool";
    fs::create_directories(cells);
    fs::create_directories(pools);
    const fs::path work = fs::temp_directory_path() / "velmarok-lodmesh-seeds";
    fs::create_directories(work);
    for (bool pooled : { true, false }) {
        meshmaker::LODMeshVillageOptions options;
        options.houses = 4;
        options.vertexPool = pooled;
        // The two rounds differ in both options: pooled cells go without dxt1, plain cells with
        // it.
        options.dxt1 = !pooled;
        meshmaker::LODMeshVillageResult result;
        std::string error;
        const std::string stem = (work / (pooled ? "pooled" : "plain")).string();
        if (!meshmaker::writeLODMeshVillage(stem, options, error, &result))
            throw std::runtime_error(error);
        int n = 0;
        for (const auto& sample : result.sampleCells) {
            const std::string& cell = sample.bytes;
            // Byte 0: bit 0 pool, bits 2-4 the level.
            const char selector = char((pooled ? 1 : 0) | ((4 + n) << 2));
            // The name and the selector both count levels from 4. For the first pooled cell the
            // selector is 4 << 2 | 1 = 17, for the first plain one 16. Bit 1 stays clear, so v is
            // not flipped. The target keeps three bits of level, so a fifth sample, numbered 8,
            // would be read as level 0.
            std::ofstream out(cells / ((pooled ? "pooled-" : "plain-") + std::to_string(4 + n) + ".cell"), std::ios::binary);
            out.put(selector);
            out.write(cell.data(), std::streamsize(cell.size()));
            ++n;
        }
        // Only the pooled round copies pool files. The counter advances on .vp entries alone, so
        // at most three are taken; directory order is unspecified, so which three may vary.
        if (pooled) {
            int k = 0;
            for (const auto& entry : fs::directory_iterator(work))
                if (entry.path().extension() == ".vp" && k++ < 3)
                    fs::copy_file(entry.path(), pools / entry.path().filename(), fs::copy_options::overwrite_existing);
        }
    }
    fs::remove_all(work);
}
