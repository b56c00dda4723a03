// Seeds of the shape table-of-contents readers, written with the project's
// writer (tools/shapetocwriter): tables of contents ("toc_file") and tables
// with their index and data files ("shape_data", three parts: the table and
// the index, each behind its int32 byte count, then the data file).
#include "tools/shapetocwriter/ShapeTocWriter.h"

#include <ogr_geometry.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

// Builds small tables of contents in memory and writes them out as seed files. Both entry points
// start from seedToc, which returns the table and fills the caller's map with the matching
// records. One writes tables alone, including two made by hand, while the other bundles the shared
// table with the index and data files made from the same records. Every file goes through
// writeSeed, which throws on failure.
shptoc::ShapeTemplate seedTemplate(int geometry)
{
    shptoc::ShapeTemplate t;
    t.fields["NAME"] = std::make_tuple(std::int32_t(OFTString), 40, 0);
    t.fields["HEIGHT"] = std::make_tuple(std::int32_t(OFTReal), 12, 3);
    t.fields["RANK"] = std::make_tuple(std::int32_t(OFTInteger), 6, 0);
    t.geometryType = geometry;
    return t;
}

// Points (template 0) and lines (template 1) with their records.
shptoc::TocFile seedToc(std::map<shptoc::ShapeIdType, std::string>& records)
{
    shptoc::TocFile toc;
    toc.name = "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs";
    toc.templates[0] = seedTemplate(int(wkbPoint25D));
    toc.templates[1] = seedTemplate(int(wkbLineString25D));
    OGRPoint summit(652000.5, 5232000.25, 2345.5);
    OGRLineString route;
    route.addPoint(651000, 5231000, 1200);
    route.addPoint(651500, 5231400, 1650);
    route.addPoint(652000, 5232000, 2345);
    // The records come before the trees because each tree entry below stores its record's
    // checksum. The template used here must also be the one the entry names: 0, 1 and 0 for shapes
    // 1, 2 and 3.
    records[1] = shapetocwriter::shapeRecord(toc.templates[0],
        { { "NAME", std::string("Gipfel") }, { "HEIGHT", 2345.5 }, { "RANK", std::int32_t(1) } }, &summit);
    records[2] = shapetocwriter::shapeRecord(toc.templates[1], { { "NAME", std::string("Aufstieg") } }, &route);
    // A record with no geometry and only one of the three fields given.
    records[3] = shapetocwriter::shapeRecord(toc.templates[0], { { "NAME", std::string("leer") } }, nullptr);
    toc.trees["de"].addPath({}, shptoc::ShapeEntry(1, "Gipfel", 0, shapetocwriter::recordChecksum(records[1])));
    toc.trees["de"].addPath({ "Routen" }, shptoc::ShapeEntry(2, "Aufstieg", 1, shapetocwriter::recordChecksum(records[2])));
    toc.trees["de"].addPath({ "Routen", "Leer" }, shptoc::ShapeEntry(3, "leer", 0, shapetocwriter::recordChecksum(records[3])));
    // The second tree lists shape 2 again under another title and group, with the same id,
    // template and checksum, so both trees lead to one record.
    toc.trees["en"].addPath({ "Routes" }, shptoc::ShapeEntry(2, "Ascent", 1, shapetocwriter::recordChecksum(records[2])));
    return toc;
}

void writeSeed(const fs::path& path, const std::string& bytes)
{
    if (!shapetocwriter::writeFile(path.string(), bytes))
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

void makeTocFileSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    std::map<shptoc::ShapeIdType, std::string> records;
    // Only the table is written here; the records serve just for the checksums inside it.
    const shptoc::TocFile toc = seedToc(records);
    writeSeed(dir / "toc1_one_tree", shapetocwriter::tocStream(toc, false));
    writeSeed(dir / "toc2_two_trees", shapetocwriter::tocStream(toc, true));

    // The smallest tables: one shape without templates, and one tree with a
    // group.
    shptoc::TocFile one;
    one.trees[""].addPath({}, shptoc::ShapeEntry(9, "only", 0, 1));
    writeSeed(dir / "toc1_one_shape", shapetocwriter::tocStream(one, false));
    shptoc::TocFile levels;
    levels.setNumber(7);
    levels.name = "+proj=longlat +datum=WGS84";
    levels.templates[0].fields["NAME"] = std::make_tuple(std::int32_t(OFTString), 40, 0);
    levels.templates[0].geometryType = int(wkbPoint);
    // The checksums in this table are plain literals, since no records are made for its shapes.
    levels.trees["de"].addPath({}, shptoc::ShapeEntry(1, "a", 0, 0x8cdc1683u));
    levels.trees["de"].addPath({}, shptoc::ShapeEntry(2, "b", 0, 5));
    levels.trees["de"].addPath({ "Huetten" }, shptoc::ShapeEntry(3, "c", 0, 7));
    writeSeed(dir / "toc2_two_levels", shapetocwriter::tocStream(levels, true));
}

void makeShapeDataSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    std::map<shptoc::ShapeIdType, std::string> records;
    const shptoc::TocFile toc = seedToc(records);
    // The index and data don't depend on the table's format, so one pair serves both seeds.
    const shapetocwriter::ShapeDataFiles files = shapetocwriter::shapeDataFiles(records);
    for (bool toc2 : { false, true }) {
        shapetocwriter::ByteWriter w;
        // The order and the calls must match how the fuzz target splits its input. The data goes
        // last and raw, because the target takes all remaining bytes as the data file and a count
        // in front would become part of it.
        w.str(shapetocwriter::tocStream(toc, toc2));
        w.str(files.index);
        w.raw(files.data);
        writeSeed(dir / (toc2 ? "toc2_three_shapes" : "toc1_three_shapes"), w.out);
    }
}
