/*
 * Writes a set of trails and ski runs as a table of contents with its index and data files, next
 * to each other under one base path. Each trail becomes one binary record, and its checksum goes
 * into a German and an English tree that point to the same id. The records must be complete before
 * the index and data are built from them, and nothing is written until everything has been
 * assembled in memory.
 */
#include "tools/makeshapes/DemoToc.h"

#include "tools/shapetocwriter/ShapeTocWriter.h"

#include <ogr_core.h>
#include <ogr_geometry.h>

#include <filesystem>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

namespace shapemaker {

namespace {

// One line object; id is the key of its record and of its entries in both trees, so it must be
// unique.
struct Trail {
    shptoc::ShapeIdType id;
    const char* german;
    const char* english;
    bool ski;
    const char* colour;
    std::vector<std::pair<double, double>> points;
};

} // namespace

bool writeDemoToc(const std::string& base, std::string* error)
{
    // Returns false so that a failing step can set the message and leave in one statement.
    auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    // base is a path without extension, to which .toc, .idx and .dat are appended. A bare name has
    // no parent folder, so nothing is created then.
    const std::filesystem::path folder = std::filesystem::path(base).parent_path();
    std::error_code ec;
    if (!folder.empty())
        std::filesystem::create_directories(folder, ec);

    // Describes the fields of the records; its names are the ones given values in the loop below.
    shptoc::ShapeTemplate line;
    line.fields["NAME"] = std::make_tuple(std::int32_t(OFTString), 60, 0);
    line.fields["COLOR"] = std::make_tuple(std::int32_t(OFTString), 10, 0);
    line.fields["LINE_WIDTH"] = std::make_tuple(std::int32_t(OFTReal), 12, 3);
    line.fields["DISTANCE"] = std::make_tuple(std::int32_t(OFTReal), 12, 1);
    line.fields["DIST_OUT"] = std::make_tuple(std::int32_t(OFTReal), 12, 1);
    line.geometryType = std::int32_t(wkbLineString);

    const Trail trails[] = {
        { 1, "Seeweg", "Lake trail", false, "#00c8ff",
            { { 597500, 5204500 }, { 600000, 5205200 }, { 603000, 5204800 }, { 605500, 5203200 } } },
        { 2, "Gratweg", "Ridge trail", false, "#ff00ff",
            { { 598000, 5210000 }, { 600500, 5211000 }, { 603500, 5209200 } } },
        { 3, "Almweg", "Pasture trail", false, "#ffffff",
            { { 595500, 5207000 }, { 597000, 5208500 }, { 598500, 5208200 } } },
        { 4, "Nordabfahrt", "North run", true, "#000080",
            { { 604000, 5209000 }, { 604800, 5207000 }, { 604200, 5205000 } } },
        { 5, "Waldabfahrt", "Forest run", true, "#202020",
            { { 596500, 5210500 }, { 597500, 5209000 }, { 596800, 5207500 } } },
    };

    shptoc::TocFile toc;
    // The same system as the demo's shapefiles, WGS 84 in UTM zone 32, so the points are in
    // metres.
    toc.name = "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs";
    toc.templates[0] = line;
    std::map<shptoc::ShapeIdType, std::string> records;
    for (const Trail& t : trails) {
        OGRLineString geometry;
        for (const auto& [x, y] : t.points)
            geometry.addPoint(x, y);
        records[t.id] = shapetocwriter::shapeRecord(line,
            { { "NAME", std::string(t.german) }, { "COLOR", std::string(t.colour) }, { "LINE_WIDTH", 60.0 },
                { "DISTANCE", 40000.0 }, { "DIST_OUT", 30000.0 } },
            &geometry);
        // Taken from the finished record, so a change to a field or point changes the checksum in
        // both trees.
        const std::uint32_t crc = shapetocwriter::recordChecksum(records[t.id]);
        toc.trees["DE"].addPath({ t.ski ? "Skirouten" : "Wanderwege" }, shptoc::ShapeEntry(t.id, t.german, 0, crc));
        toc.trees["EN"].addPath({ t.ski ? "Ski runs" : "Hiking trails" }, shptoc::ShapeEntry(t.id, t.english, 0, crc));
    }
    // Index and data come from one call over the same records and belong together.
    const shapetocwriter::ShapeDataFiles files = shapetocwriter::shapeDataFiles(records);
    if (!shapetocwriter::writeFile(base + ".toc", shapetocwriter::tocStream(toc, true)))
        return fail("cannot write " + base + ".toc");
    // A failure here leaves the .toc on disk, as it was written before.
    if (!shapetocwriter::writeFile(base + ".idx", files.index) || !shapetocwriter::writeFile(base + ".dat", files.data))
        return fail("cannot write the records " + base + ".idx / .dat");
    return true;
}

} // namespace shapemaker
