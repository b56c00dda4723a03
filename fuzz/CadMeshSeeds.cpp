// Seeds of the CAD mesh loader: the mesh maker's house, the smallest mesh
// (one triangle: 104 bytes) and one whose index uses only its low 16 bits.
#include "tools/makemesh/lib/CadHouse.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

void writeCadSeed(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

void makeCadMeshSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    const meshmaker::CadModel house = meshmaker::cadHouse();
    writeCadSeed(dir / "house.cad", meshmaker::cadBytes(house));

    meshmaker::CadModel triangle;
    for (int i = 0; i < 6; ++i)
        triangle.box[i] = house.box[i];
    triangle.indices = { 0, 1, 2 };
    triangle.positions = { { -5, 0, -5 }, { 5, 0, -5 }, { 0, 5, 5 } };
    triangle.texCoords = { { 0, 1 }, { 1, 1 }, { 0.5f, 0 } };
    writeCadSeed(dir / "triangle.cad", meshmaker::cadBytes(triangle));
    triangle.indices = { 0, 65537, 2 };
    writeCadSeed(dir / "wrapped-index.cad", meshmaker::cadBytes(triangle));
}
