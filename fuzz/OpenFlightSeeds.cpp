// Seeds of the OpenFlight parser: the mesh maker's fir and a small house of
// faces under LOD, switch and matrix nodes, written by its OpenFlight writer.
#include "tools/makemesh/lib/DemoModels.h"
#include "tools/makemesh/lib/OpenFlightWriter.h"

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

void makeOpenFlightSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    std::string error;
    if (!meshmaker::writeOpenFlight((dir / "fir.flt").string(), meshmaker::fir(), error, 1570))
        throw std::runtime_error(error);

    meshmaker::OpenFlightWriter w(1420);
    w.header();
    w.texturePalette(0, "wall.png");
    const auto o = w.vertexPalette({ { 68, 0, 0, 0, 0, 0 }, { 69, 4, 0, 0, 0, 0 }, { 70, 4, 3, 0, 1, 1 },
        { 71, 0, 3, 0, 0, 1 }, { 70, 2, 1.5, 3, 0.5f, 0.5f } });
    w.group();
    w.push();
    w.object();
    w.push();
    w.record(73, std::vector<std::uint8_t>(76));
    w.push();
    w.face(0);
    w.push();
    w.vertexList({ o[0], o[1], o[2], o[3] });
    w.pop();
    w.pop();
    w.record(96, std::vector<std::uint8_t>(24));
    w.push();
    w.matrix();
    w.face(0, 2, 1);
    w.push();
    w.vertexList({ o[0], o[1], o[4] });
    w.pop();
    w.pop();
    w.pop();
    w.pop();
    if (!w.save((dir / "house.flt").string(), error))
        throw std::runtime_error(error);
    fs::remove(dir / "fir_1.png");
}
