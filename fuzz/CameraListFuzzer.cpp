// Fuzz target: camera lists of aerial surveys as the add operation reads
// them. The first byte chooses the format (its value modulo 4, in the order
// of CameraFactory::listFormats), the rest is the list's text. Every
// photograph read has a camera, a finite position and unit axes; damaged
// records are skipped, never used.

#include "engine/imagery/CameraFactory.h"
#include "engine/imagery/Photograph.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string format = photo::CameraFactory::listFormats()[data[0] % 4];
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    photo::PhotographFactory factory("", "DigiCAM Oblique");
    std::vector<photo::Photograph*> read;
    factory.readCameraListText(in, "fuzz", format, read);
    std::vector<std::unique_ptr<photo::Photograph>> photographs(read.begin(), read.end());
    for (const auto& p : photographs) {
        const bool finite = std::isfinite(p->position.x) && std::isfinite(p->position.y) && std::isfinite(p->position.z);
        if (!p->camera || !finite || std::fabs(p->up.length() - 1.0) > 1e-6 || std::fabs(p->right.length() - 1.0) > 1e-6)
            __builtin_trap();
    }
    return 0;
}
