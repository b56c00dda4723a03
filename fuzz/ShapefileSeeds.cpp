// Seeds of the vector layer's shapefile reader: the demo's points of
// interest, routes (one a multi-line) and areas (polygons and a
// multi-polygon) (tools/makeshapes), written with GDAL.
#include "fuzz/ShapefileBundle.h"
#include "tools/makeshapes/DemoShapes.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

std::string shapeSeedText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

void makeShapefileSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    const fs::path work = dir / "work";
    fs::create_directories(work);
    std::string error;
    if (!shapemaker::writeDemoShapes(work.string(), 1.0, &error))
        throw std::runtime_error(error);
    for (const char* name : { "pois", "routes", "areas" }) {
        shapefilebundle::Parts parts;
        parts.shp = shapeSeedText(work / (std::string(name) + ".shp"));
        parts.shx = shapeSeedText(work / (std::string(name) + ".shx"));
        parts.dbf = shapeSeedText(work / (std::string(name) + ".dbf"));
        // The writer's projection (EPSG 32632), by its byte: see ShapefileBundle.h.
        if (shapeSeedText(work / (std::string(name) + ".prj")).empty())
            throw std::runtime_error(std::string("no projection file written for ") + name);
        parts.prj = std::string(1, char(shapefilebundle::Utm32North));
        const std::vector<std::uint8_t> bytes = shapefilebundle::join(parts);
        std::ofstream out(dir / (std::string(name) + ".bundle"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + (dir / name).string());
    }
    fs::remove_all(work);
}
