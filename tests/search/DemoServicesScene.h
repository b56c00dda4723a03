#pragma once
// The demo as the services' scene tests start it: the demo's relief and
// vector layer, without its meshes, in the work folder of a fresh scenario,
// and the services scene pointed at a fake on 127.0.0.1.
//
//   const std::string work = demoscene::prepareWork("skipassscene", 1100, 800);
//   demoscene::writeServicesScene(work, port, "\nZVM/ANIMATION_TIME_PROGRESS_PER_SECOND = 2\n");
//   fs::current_path(work);
//
// The tools' programs come from the test target's definitions
// (VELMAROK_MAKEDATASET, VELMAROK_MAKEISOFIELD, VELMAROK_MAKESHAPES) and
// the demo's files from VELMAROK_DEMO_DIR. A tool that fails counts as a
// failed check of the scenario.

#include "tests/terrain/ShellScenario.h"

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace demoscene {

// The demo scene without its meshes, window size first, the link file, the
// relief, its iso field and the vector layer in <scenario>/work; returns
// that folder.
inline std::string prepareWork(const std::string& scenario, int windowWidth, int windowHeight)
{
    using shellscenario::check;
    const std::string work = shellscenario::freshScenario(scenario) + "/work";
    const std::string demo = VELMAROK_DEMO_DIR;
    std::string scene = shellscenario::readFile(demo + "/demo.tq3d");
    scene = std::regex_replace(scene,
        std::regex("(^|\\n)(TERRAIN_MESHES|TERRAIN_INSTANCED_MESHES|COMPLEX_MESH/[A-Z_]+(_[0-9]+)?|LODMESH[A-Z_/"
                   "]*(_[0-9]+)?|RENDER_LODMESHES) *=[^\\n]*"),
        "$1");
    std::ofstream(work + "/demo.tq3d") << "WINDOW_WIDTH = " << windowWidth << "\nWINDOW_HEIGHT = " << windowHeight
                                       << "\n"
                                       << scene;
    std::filesystem::copy_file(demo + "/demo.tlk", work + "/demo.tlk");
    check(shellscenario::runTool(VELMAROK_MAKEDATASET,
              { "--quiet", "--pixel-size", "100", "--relief", QString::fromStdString(work + "/demo") }),
        "makedataset");
    check(shellscenario::runTool(VELMAROK_MAKEISOFIELD,
              { "--relief", "--pixel-size", "200", QString::fromStdString(work + "/demo-0.iso") }),
        "makeisofield");
    check(shellscenario::runTool(VELMAROK_MAKESHAPES, { "demo", QString::fromStdString(work + "/shapes") }),
        "makeshapes");
    return work;
}

// The demo's services scene with the fake's port in place of 4243.
inline std::string servicesScene(int port)
{
    const std::string services = shellscenario::readFile(std::string(VELMAROK_DEMO_DIR) + "/demo-services.tq3d");
    return std::regex_replace(services, std::regex("127\\.0\\.0\\.1:4243(?![0-9])"), "127.0.0.1:" + std::to_string(port));
}

// work/demo-services.tq3d: the services scene for the port, then the lines.
inline void writeServicesScene(const std::string& work, int port, const std::string& extraLines = std::string())
{
    std::ofstream(work + "/demo-services.tq3d") << servicesScene(port) << extraLines;
}

// Pixels of the highlight colour (#660066, give or take the shading).
inline int highlightPixels(const QImage& picture)
{
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (std::abs(c.red() - 0x66) < 24 && c.green() < 24 && std::abs(c.blue() - 0x66) < 24)
                ++count;
        }
    }
    return count;
}

} // namespace demoscene
