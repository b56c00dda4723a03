// Fuzz target: one external camera parameter file (the bytes are its
// text). A photograph is made only with a camera and a finite position.

#include "engine/imagery/CameraFactory.h"
#include "engine/imagery/Photograph.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    photo::PhotographFactory factory("", photo::CameraFactory::externalDescription);
    std::unique_ptr<photo::Photograph> p(factory.readParameterText(in, "fuzz_param.txt"));
    if (p && (!p->camera || !std::isfinite(p->position.x) || !std::isfinite(p->position.y)
                 || !std::isfinite(p->position.z)))
        __builtin_trap();
    return 0;
}
