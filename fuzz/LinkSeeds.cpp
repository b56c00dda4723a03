// Seeds of the link_file and channel_header targets, written by the dataset
// tools: link files with one and several destinations, numbered and single
// destination keys, priorities, enciphered destinations and the faults the
// reader reports (zero extent, areas outside the pyramid, a name listed
// twice); and channel headers of every projection kind and datum behind the
// byte that gives the store's extra levels, without their zero tail.

#include "tools/datasettools/DatasetWriter.h"
#include "tools/datasettools/LinkFileWriter.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The file is opened in binary mode so that no byte is translated, and an earlier seed of the same
// name is replaced. A failed open leaves the stream in its failed state, so the one test after the
// write covers that case too.
void save(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// The arguments go source cell and level, extent, then destination cell and level. Nothing is
// checked here, since the "faults" seed needs values that are out of range.
storewriter::LinkDestination link(const std::string& name, std::int64_t sx, std::int64_t sy, std::int64_t sl,
    std::int64_t ex, std::int64_t ey, std::int64_t dx, std::int64_t dy, std::int64_t dl)
{
    storewriter::LinkDestination d;
    d.name = name;
    d.srcX = sx;
    d.srcY = sy;
    d.srcLevel = sl;
    d.extentX = ex;
    d.extentY = ey;
    d.dstX = dx;
    d.dstY = dy;
    d.dstLevel = dl;
    return d;
}

// The source name has to stay "overview", because the link-file target asks the registry for the
// files of that name. Fields not set here keep their defaults until a caller changes them.
storewriter::LinkFileContent links(std::int64_t levels, std::vector<storewriter::LinkDestination> destinations)
{
    storewriter::LinkFileContent content;
    content.sourceDataset = "overview";
    content.trunkLevels = levels;
    content.destinations = std::move(destinations);
    return content;
}

} // namespace

void makeLinkFileSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    // Level 2 has a side of 4 cells, so the source cell (2, 3) is still inside it.
    save(dir / "one-tile", storewriter::linkFileText(links(4, { link("p", 2, 3, 2, 1, 1, 10, 20, 5) })));
    auto single = links(3, { link("p", 0, 0, 1, 2, 2, 0, 0, 1) });
    single.numberedDestinations = false;
    save(dir / "single-key", storewriter::linkFileText(single));
    // The two areas overlap: cell (1, 1) of level 1 spans cells 4 to 7 both ways on level 3, and
    // there "p" takes x 4 to 5 and y 4 to 6.
    auto two = links(6, { link("p", 4, 4, 3, 2, 3, 0, 0, 2), link("q", 1, 1, 1, 1, 1, 7, 8, 5) });
    two.hasPriority = true;
    two.priority = 2;
    two.destinations[1].encrypted = true;
    save(dir / "two-destinations", storewriter::linkFileText(two));
    save(dir / "nested",
        storewriter::linkFileText(links(5, { link("p", 1, 0, 1, 1, 1, 0, 0, 1), link("q", 5, 1, 3, 1, 1, 7, 7, 3) })));
    // In order: 6 + 3 = 9 passes the side of 8 on level 3; "q" has no extent in y; "p" comes a
    // second time; and the destination x of "r" is 4 where level 2 ends at 3.
    save(dir / "faults",
        storewriter::linkFileText(links(4,
            { link("p", 6, 0, 3, 3, 1, 0, 0, 3), link("q", 0, 0, 2, 1, 0, 0, 0, 2), link("p", 0, 0, 0, 1, 1, 0, 0, 0),
                link("r", 0, 0, 1, 1, 1, 4, 0, 2) })));
    // Level 31 is the last of 32 levels, and the priority is the largest 32-bit value.
    auto deep = links(32, { link("p", 1, 1, 31, 4, 2, 5, 5, 31) });
    deep.hasPriority = true;
    deep.priority = 0xFFFFFFFFu;
    save(dir / "deep", storewriter::linkFileText(deep));
    // Typed by hand: section "p" holds src_x alone.
    save(dir / "missing-keys", "src_dataset = overview\ndestination_dataset_0 = p\n[p]\nsrc_x = 1\n");
}

void makeChannelHeaderSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    struct Seed {
        const char* name;
        std::uint8_t extraLevels;
        storewriter::ChannelGeoreference geo;
    };
    std::vector<Seed> seeds;
    // This georeference is the base that most later seeds copy, so a change here reaches them as
    // well.
    storewriter::ChannelGeoreference utm;
    utm.extentX = 5000;
    utm.extentY = -3000;
    utm.tileEdge = 64;
    seeds.push_back({ "utm-wgs84", 0, utm });
    auto flipped = utm;
    flipped.extentY = 3000; // the sign the repair corrects
    flipped.south = true;
    flipped.datumKind = 0;
    flipped.datumAxis = 6371000.0;
    seeds.push_back({ "utm-south-sphere", 2, flipped });
    // Started afresh, so no metre-sized extents carry over from the base. Extent and pixel size
    // share their sign on each axis: -0.3 / -0.001 gives 300 rows.
    storewriter::ChannelGeoreference geographic;
    geographic.projectionKind = 1;
    geographic.pixelSizeX = 0.001;
    geographic.pixelSizeY = -0.001;
    geographic.originX = 11.0;
    geographic.originY = 47.5;
    geographic.extentX = 0.5;
    geographic.extentY = -0.3;
    geographic.datumKind = 2;
    geographic.datumAxis = 6378388.0;
    geographic.inverseFlattening = 297.0;
    seeds.push_back({ "geographic-ellipsoid", 1, geographic });
    auto mercator = utm;
    mercator.projectionKind = 3;
    mercator.heightScaleLevel = 3;
    seeds.push_back({ "transverse-mercator", 0, mercator });
    auto none = utm;
    none.projectionKind = 0;
    seeds.push_back({ "no-projection", 3, none });
    auto composed = utm;
    composed.projectionKind = 4;
    composed.zoneFile = "zones.grf";
    composed.zoneColumn = 1;
    composed.zoneRow = 2;
    seeds.push_back({ "composed", 0, composed });
    for (const Seed& seed : seeds) {
        const TerrainQuadtreeHeader header = storewriter::channelHeader("geometry", seed.geo);
        // The scan runs back from the header's end to its last byte that is not zero; zeros before
        // that byte stay. If that byte is at offset 99, 100 bytes are written. The test of used
        // comes first, so a header of zeros ends at 0 without reading before its start.
        std::size_t used = TerrainQuadtreeHeader::kSize;
        while (used > 0 && header.data()[used - 1] == 0)
            --used;
        std::string bytes(1, char(seed.extraLevels));
        bytes.append(reinterpret_cast<const char*>(header.data()), used);
        save(dir / seed.name, bytes);
    }
}
