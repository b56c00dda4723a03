// Fuzz target: point shapefiles as instance lists. The input is a bundle of
// the .shp, .shx, .dbf and .prj files (ShapefileBundle.h), put into GDAL's
// memory file system and read by the shapefile reader; a list that reads
// holds instances whose mesh indices lie within its mesh names.

#include "engine/mesh/MeshInstanceList.h"
#include "engine/mesh/MeshInstanceReader.h"
#include "fuzz/ShapefileBundle.h"

#include <cpl_error.h>
#include <cpl_vsi.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void putMemoryFile(const std::string& name, const std::string& bytes)
{
    VSIUnlink(name.c_str());
    if (bytes.empty())
        return;
    // GDAL copies nothing: the buffer is handed over and freed by it.
    auto* copy = static_cast<GByte*>(VSIMalloc(bytes.size()));
    if (!copy)
        return;
    std::copy(bytes.begin(), bytes.end(), copy);
    VSIFCloseL(VSIFileFromMemBuffer(name.c_str(), copy, vsi_l_offset(bytes.size()), TRUE));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MeshInstanceShapefileReader* reader = [] {
        CPLSetErrorHandler(CPLQuietErrorHandler);
        return new MeshInstanceShapefileReader();
    }();
    const shapefilebundle::Parts parts = shapefilebundle::split(data, size);
    const std::string base = "/vsimem/instance-fuzz/list";
    putMemoryFile(base + ".shp", parts.shp);
    putMemoryFile(base + ".shx", parts.shx);
    putMemoryFile(base + ".dbf", parts.dbf);
    putMemoryFile(base + ".prj", shapefilebundle::prjText(parts.prj));

    MeshInstanceList list;
    if (reader->read(&list, nullptr, base + ".shp")) {
        for (const MeshInstance& instance : list.instances)
            if (instance.meshIndex >= list.meshNames.size())
                __builtin_trap();
        if (list.utmZone < 1 || list.utmZone > 60)
            __builtin_trap();
    }
    for (const char* extension : { ".shp", ".shx", ".dbf", ".prj" })
        VSIUnlink((base + extension).c_str());
    return 0;
}
