// Seeds of the simple-mesh reader: the mesh maker's generated models.
#include "tools/makemesh/lib/DemoModels.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

// Writes one seed per demo model, named after it; opening the stream empties a file already there.
void makeSimpleMeshSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    for (const meshmaker::DemoModel& m : meshmaker::demoModels()) {
        const std::vector<std::uint8_t> bytes = meshmaker::meshBytes(m.model);
        std::ofstream out(dir / (m.name + ".mesh"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // A failed open leaves the stream in a failed state too, so this test also covers it.
        if (!out)
            throw std::runtime_error("cannot write " + (dir / m.name).string());
    }
}
