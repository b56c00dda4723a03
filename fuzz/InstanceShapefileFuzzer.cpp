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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MeshInstanceShapefileReader* reader = [] {
        CPLSetErrorHandler(CPLQuietErrorHandler);
        return new MeshInstanceShapefileReader();
    }();
    const shapefilebundle::Parts parts = shapefilebundle::split(data, size);
    const std::string base = "/vsimem/instance-fuzz/list";
    shapefilebundle::putFiles(base, parts);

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
