// Fuzz target: LXPC instance lists. The input is written to a file and read
// with MeshInstanceList::load; a list either fails (null) or holds instances
// whose mesh indices lie within its mesh names, each name counted by use.
// No exception leaves the reader.

#include "engine/mesh/MeshInstanceList.h"
#include "foundation/Log.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

// "#!include" lines would read files named by the input; they become plain
// comments here.
std::string lxpcWithoutIncludes(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = text.find("#!"); at != std::string::npos; at = text.find("#!", at + 2))
        text[at + 1] = '?';
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = "/tmp/velmarok-fuzz-lxpc-" + std::to_string(getpid()) + ".lxpc";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << lxpcWithoutIncludes(data, size);
    }
    std::unique_ptr<MeshInstanceList> list(MeshInstanceList::load(path));
    std::remove(path.c_str());
    if (!list)
        return 0;
    unsigned uses = 0;
    for (const auto& entry : list->meshIndexByName) {
        if (entry.second.second >= list->meshNames.size() || list->meshNames[entry.second.second] != entry.first)
            __builtin_trap();
        uses += entry.second.first;
    }
    if (uses != list->instances.size() || list->meshIndexByName.size() != list->meshNames.size())
        __builtin_trap();
    for (const MeshInstance& instance : list->instances)
        if (instance.meshIndex >= list->meshNames.size() || instance.owner != list.get())
            __builtin_trap();
    return 0;
}
