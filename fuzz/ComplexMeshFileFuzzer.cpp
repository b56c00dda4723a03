// Fuzz target: the complex-mesh file reader. The reader opens its file by
// path, so each input goes through a file of this process's own. A file
// either fails (null, or the container's exception) or reads into a mesh
// whose shaders refer only to resources of its own list.

#include "complexmesh/ComplexMesh.h"
#include "complexmesh/ComplexMeshPlugins.h"
#include "complexmesh/MaterialGroup.h"
#include "complexmesh/Shader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = "/tmp/velmarok-fuzz-complexmesh-" + std::to_string(getpid()) + ".cpm";
    mesh::registerComplexMeshPlugins();
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    } else {
        return 0;
    }
    try {
        std::unique_ptr<mesh::ComplexMesh> m(mesh::loadComplexMesh(path));
        if (m) {
            const auto& groups = m->root().materialGroups();
            for (std::size_t g = 0; g < groups.count(); ++g) {
                const mesh::Shader* shader = groups.item(g)->shader();
                for (std::size_t s = 0; shader && s < shader->slotCount(); ++s) {
                    const mesh::Shader::Slot* slot = shader->slotAt(s);
                    if (slot->type() == mesh::Shader::Slot::ResourceRef && slot->getResource()
                        && !m->resources().contains(slot->getResource()))
                        __builtin_trap();
                }
            }
        }
    } catch (const std::exception&) {
    }
    std::remove(path.c_str());
    return 0;
}
