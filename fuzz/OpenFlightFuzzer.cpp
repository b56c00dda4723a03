// Fuzz target: the OpenFlight record parser and its conversion into a
// simple mesh. Any input ends (no record may stall the parse); a file either
// fails (the mesh left without parts) or reads into a mesh whose every index
// lies inside its vertices.

#include "engine/mesh/OpenFlightParser.h"
#include "engine/mesh/SimpleMesh.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::ostringstream out, err;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    OpenFlightParser parser(out, err);
    parser.readRecords(in);
    SimpleMesh mesh;
    // No folder: textures are looked for beside the fuzzer, where there are none.
    if (parser.objectCount() == 0 || !parser.convert(mesh, "/nonexistent/"))
        return 0;
    if (mesh.vertices.size() != parser.vertices().size())
        __builtin_trap();
    for (const SimpleMesh::Part& part : mesh.parts) {
        if (part.indices.size() != 3 * std::size_t(part.triangleCount))
            __builtin_trap();
        for (std::uint32_t index : part.indices)
            if (index >= mesh.vertices.size())
                __builtin_trap();
    }
    for (const OpenFlightParser::Object& object : parser.objects())
        for (std::uint32_t index : object.indices)
            if (index >= parser.vertices().size())
                __builtin_trap();
    return 0;
}
