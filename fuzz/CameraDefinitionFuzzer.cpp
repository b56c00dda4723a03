// Fuzz target: camera definition files as the add operation reads them. The
// bytes are the file's text; the sections of three cameras are looked up in
// it (with a serial, without one, and one whose values sit under full keys).
// Every outcome is a camera's values or a reason, never a crash.

#include "engine/imagery/CameraFactory.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* const cameras[][2] = { { "UltraCam Xp", "1234" }, { "UltraCam D", "" }, { "DigiCAM Oblique", "147" } };
    for (const auto& camera : cameras) {
        std::istringstream in(text);
        const photo::CameraDefinition definition = photo::parseCameraDefinition(in, camera[0], camera[1]);
        if (definition.status == photo::CameraDefinition::Found
            && !(definition.focalLength > 0.0 && definition.focalWidth > 0.0 && definition.focalHeight > 0.0))
            __builtin_trap();
    }
    return 0;
}
