// Seeds of the instance-list readers: the mesh maker's hamlet (LXPC) and its
// forests (point shapefiles in UTM 32 north and in longitude/latitude).
#include "fuzz/ShapefileBundle.h"
#include "tools/makemesh/lib/InstanceLists.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary, so no byte is translated. A file that cannot be opened gives an
// empty string rather than an error; the projection check in makeInstanceShapefileSeeds relies on
// this.
std::string seedFileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// Leaves hamlet-3.lxpc and hamlet-8.lxpc in the folder. The first write that fails ends the run
// with the writer's own message.
void makeLxpcListSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    std::string error;
    for (unsigned houses : { 3u, 8u })
        if (!meshmaker::writeHamlet((dir / ("hamlet-" + std::to_string(houses) + ".lxpc")).string(), houses, error))
            throw std::runtime_error(error);
}

void makeInstanceShapefileSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    // The shapefile parts are written to disk here first, because the writer makes separate files
    // while the target takes them joined as one input.
    const fs::path work = dir / "work";
    fs::create_directories(work);
    std::string error;
    for (bool geographic : { false, true }) {
        meshmaker::ForestOptions options;
        options.trees = 6;
        options.geographic = geographic;
        const std::string name = geographic ? "forest-geographic" : "forest-utm";
        if (!meshmaker::writeForest((work / (name + ".shp")).string(), options, error))
            throw std::runtime_error(error);
        shapefilebundle::Parts parts;
        parts.shp = seedFileText(work / (name + ".shp"));
        parts.shx = seedFileText(work / (name + ".shx"));
        parts.dbf = seedFileText(work / (name + ".dbf"));
        // The writer's projection, by its byte: see ShapefileBundle.h.
        if (seedFileText(work / (name + ".prj")).empty())
            throw std::runtime_error("no projection file written for " + name);
        // The bundle carries a one-byte code, not the text of the .prj file; that file is only
        // checked for being there. The code must therefore match options.geographic.
        parts.prj = std::string(
            1, char(geographic ? shapefilebundle::Wgs84Geographic : shapefilebundle::Utm32North));
        const std::vector<std::uint8_t> bytes = shapefilebundle::join(parts);
        std::ofstream out(dir / (name + ".bundle"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + (dir / name).string());
    }
    // The work folder lies inside the seed folder, so it has to go for only the .bundle files to
    // remain.
    fs::remove_all(work);
}
