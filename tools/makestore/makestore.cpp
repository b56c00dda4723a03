// makestore: writes cell stores and tree files from text descriptions.
//
//   makestore store OUT MANIFEST
//       An indexed store (and for sparse indexes its OUT-stem_cN.idx files)
//       or a clustered store.
//       MANIFEST lines ('#' starts a comment):
//         index dense|sparse|clustered   (default dense)
//         levels-per-node N           (index tree node size, default 4; 6 for clustered)
//         encrypted                   (clustered: encipher the clusters)
//         table-block-entries N       (clustered: cluster-table entries per block, 0 = one block)
//         block-size B                (channel block bytes, default 0)
//         channel LEVELS EXTRA [BLOCK-FILE]
//         cell CHANNEL X Y LEVEL FILE
//       Relative file names are taken from the manifest's folder.
//   makestore dataset OUT MANIFEST
//       A dataset: the cell store OUT.wb whose channel blocks are the
//       16384-byte channel headers. MANIFEST lines set the georeference that
//       the following channel lines take:
//         index dense|sparse|clustered   (default dense)
//         pixel-size PX PY            (default 10 -10)
//         origin X Y                  (default 600000 5200000)
//         extent X Y                  (default 2560 -2560)
//         tile-edge N                 (default 256)
//         height-scale S [LEVEL]      (default 0.1 0)
//         projection none|geographic|utm ZONE [north|south]|composed FILE COLUMN ROW
//                                     (default utm 32 north)
//         datum sphere RADIUS|wgs84|ellipsoid AXIS INVERSE-FLATTENING (default wgs84)
//         extra-levels E              (default 0)
//         channel NAME [LEVELS]       (levels default to the pyramid's)
//         cell CHANNEL X Y LEVEL FILE
//         fill CHANNEL                (every cell holding data gets the text
//                                      "NAME X Y LEVEL")
//         boxes CHANNEL ZMIN ZMAX     (OUT.bb: the height range of every cell
//                                      of the channel that holds data)
//   makestore zones OUT MANIFEST
//       An external georeference zone file: 4^LEVEL records, zones not
//       named are empty. MANIFEST takes the georeference lines above and
//         zone-level LEVEL            (default 0)
//         zone COLUMN ROW             (a zone with the georeference so far)
//   makestore linkfile OUT MANIFEST
//       A link file (".tlk") for a linked dataset. MANIFEST lines:
//         source NAME                 (src_dataset, required)
//         trunk-levels N              (src_trunklevels, required)
//         priority P                  (default: none written, read as 0)
//         destination NAME SRC-X SRC-Y SRC-LEVEL [EXTENT-X EXTENT-Y [DST-X DST-Y DST-LEVEL [encrypted]]]
//                                     (extent 1 1 and destination 0 0 0 by default)
//         enciphered [HEADER]         (the INI store's enciphered form)
//   makestore sparsebb  OUT LEVELS EXTRA PER-NODE INPUT   lines: X Y LEVEL MIN MAX
//   makestore lodmeshbb OUT LEVELS EXTRA PER-NODE INPUT   lines: X Y LEVEL MINX MINY MINZ MAXX MAXY MAXZ
//   makestore qversion  OUT LEVELS EXTRA PER-NODE INPUT   lines: X Y LEVEL VERSION
//   makestore compv1bb  OUT LEVELS PER-NODE ZMIN ZMAX STEP INPUT   lines: X Y LEVEL MIN MAX

#include "tools/datasettools/DatasetWriter.h"
#include "tools/datasettools/LinkFileWriter.h"
#include "tools/storewriter/ClusteredStoreWriter.h"
#include "tools/storewriter/StoreWriter.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The words of a manifest or input line, without its "#" comment.
std::vector<std::string> manifestWords(const std::string& line)
{
    // Without a '#', find returns npos and substr keeps the whole line. The cut also applies
    // inside a word, so a file name cannot contain '#', nor a space, because words split at white
    // space. Blank and comment-only lines give an empty vector, which the callers must skip before
    // they look at the first word.
    std::istringstream words(line.substr(0, line.find('#')));
    return { std::istream_iterator<std::string>(words), std::istream_iterator<std::string>() };
}

const char* const kUsage = "usage: makestore store OUT MANIFEST\n"
                           "       makestore dataset OUT MANIFEST\n"
                           "       makestore zones OUT MANIFEST\n"
                           "       makestore linkfile OUT MANIFEST\n"
                           "       makestore sparsebb|lodmeshbb|qversion OUT LEVELS EXTRA PER-NODE INPUT\n"
                           "       makestore compv1bb OUT LEVELS PER-NODE ZMIN ZMAX STEP INPUT\n";

// Exit code 2 marks a wrong command line, as opposed to the 1 that failure() returns for a run
// that went wrong.
int usage()
{
    std::cerr << kUsage;
    return 2;
}

// Requested help goes to standard output and counts as success, while usage() prints the same
// summary to standard error.
int help()
{
    std::cout << kUsage
              << "\nWrites cell stores, tree files and datasets from a small text manifest: \"dataset\" writes\n"
                 "OUT.wb with its channel headers (see tools/datasetinfo/sample.manifest; a \"boxes\" line\n"
                 "also writes OUT.bb), \"zones\" an external georeference zone file, \"linkfile\" a link\n"
                 "file (see tools/makestore/links.manifest).\n";
    return 0;
}

// Returns the exit code, so that a caller can report and leave in one statement. Code that gets a
// nonzero result from a helper such as fillTree passes it on without printing again.
int failure(const std::string& message)
{
    std::cerr << "makestore: " << message << "\n";
    return 1;
}

// Replaces the contents of out, so one buffer can serve for many cells. An empty file succeeds
// with zero bytes; false means that the file could not be opened or that reading broke off with an
// error.
bool readFile(const std::string& path, std::vector<uint8_t>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The base is the path of the manifest itself, not of its folder: everything after its last slash
// is dropped. "data/demo/store.txt" with "cells/a.bin" gives "data/demo/cells/a.bin". A manifest
// named without a slash leaves the name as it is, relative to the working directory, and absolute
// names pass unchanged.
std::string resolve(const std::string& base, const std::string& name)
{
    if (name.empty() || name[0] == '/')
        return name;
    const size_t slash = base.rfind('/');
    return slash == std::string::npos ? name : base.substr(0, slash + 1) + name;
}

// The whole word has to be a decimal number: for "12x" the parse stops at the x, which is not the
// end of the text, and the function throws. The exception leaves the manifest loop and main turns
// it into a message and exit code 1, so callers need no check of their own. The what argument only
// serves that message.
uint32_t number(const std::string& text, const char* what)
{
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    // The range is checked on the wider type before the cast, which would otherwise silently keep
    // just the low 32 bits.
    if (text.empty() || *end != '\0' || v > 0xFFFFFFFFul)
        throw std::runtime_error(std::string("not a number for ") + what + ": " + text);
    return uint32_t(v);
}

float real(const std::string& text, const char* what)
{
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0')
        throw std::runtime_error(std::string("not a number for ") + what + ": " + text);
    return v;
}

// Works in two passes: the manifest is read completely, then the store is created and filled.
// create() wants all channels at once, so cell lines may stand before the channel lines they refer
// to. For the settings of the whole store the last line wins. An error in the manifest ends the
// run before create() is called, whereas a missing cell file shows up only during writing.
int writeStore(const std::string& out, const std::string& manifestPath)
{
    std::ifstream manifest(manifestPath);
    if (!manifest)
        return failure("cannot read " + manifestPath);
    storewriter::IndexKind kind = storewriter::IndexKind::Dense;
    bool clustered = false, perNodeGiven = false;
    uint32_t perNode = 4, blockSize = 0;
    storewriter::ClusteredStoreOptions clusteredOptions;
    std::vector<storewriter::ChannelLayout> channels;
    // The path is already resolved, but the file is opened only when its turn comes, so the bytes
    // of one cell at a time are in memory.
    struct Cell {
        uint32_t channel, x, y, level;
        std::string file;
    };
    std::vector<Cell> cells;
    std::string line;
    for (int lineNo = 1; std::getline(manifest, line); ++lineNo) {
        const std::vector<std::string> w = manifestWords(line);
        if (w.empty())
            continue;
        const std::string where = manifestPath + ":" + std::to_string(lineNo) + ": ";
        if (w[0] == "index" && w.size() == 2 && (w[1] == "dense" || w[1] == "sparse" || w[1] == "clustered")) {
            clustered = w[1] == "clustered";
            // For a clustered store kind also becomes Sparse, which has no effect: the clustered
            // writer is built from its options alone.
            kind = w[1] == "dense" ? storewriter::IndexKind::Dense : storewriter::IndexKind::Sparse;
        } else if (w[0] == "levels-per-node" && w.size() == 2) {
            perNode = number(w[1], "levels-per-node");
            // Remembers that the line was there, because the default of 4 holds for indexed stores
            // only. A clustered store without this line keeps the levels per node its options
            // start with.
            perNodeGiven = true;
        } else if (w[0] == "encrypted" && w.size() == 1) {
            clusteredOptions.encrypted = true;
        } else if (w[0] == "table-block-entries" && w.size() == 2) {
            clusteredOptions.tableBlockEntries = number(w[1], "table-block-entries");
        } else if (w[0] == "block-size" && w.size() == 2) {
            blockSize = number(w[1], "block-size");
        } else if (w[0] == "channel" && (w.size() == 3 || w.size() == 4)) {
            storewriter::ChannelLayout layout;
            layout.levels = number(w[1], "levels");
            layout.extraLevels = number(w[2], "extra levels");
            // The optional channel block is read here and now, unlike the cell files, so the
            // message can name the manifest line.
            if (w.size() == 4 && !readFile(resolve(manifestPath, w[3]), layout.block))
                return failure(where + "cannot read " + w[3]);
            channels.push_back(std::move(layout));
        } else if (w[0] == "cell" && w.size() == 6) {
            cells.push_back({ number(w[1], "channel"), number(w[2], "x"), number(w[3], "y"), number(w[4], "level"),
                resolve(manifestPath, w[5]) });
        } else {
            return failure(where + "cannot understand: " + line);
        }
    }
    // Can be tested only after the last line, since "index clustered" may follow the options that
    // depend on it. An explicit "table-block-entries 0" passes for the other kinds too, as it
    // equals the value tested for.
    if (!clustered && (clusteredOptions.encrypted || clusteredOptions.tableBlockEntries != 0))
        return failure(manifestPath + ": encrypted and table-block-entries need index clustered");
    if (perNodeGiven)
        clusteredOptions.levelsPerNode = perNode;
    // Both writers are used through their common base from here on, so the steps create, writeCell
    // and finish are the same for every kind of index.
    std::unique_ptr<storewriter::StoreWriter> made;
    if (clustered)
        made = std::make_unique<storewriter::ClusteredStoreWriter>(clusteredOptions);
    else
        made = std::make_unique<storewriter::IndexedStoreWriter>(kind, perNode);
    storewriter::StoreWriter& writer = *made;
    if (!writer.create(out, blockSize, channels))
        return failure(writer.error());
    std::vector<uint8_t> bytes;
    for (const Cell& cell : cells) {
        if (!readFile(cell.file, bytes))
            return failure("cannot read " + cell.file);
        // writeCell takes the length as 32 bits; without this test the cast below would shorten
        // the length of a larger file.
        if (bytes.size() > 0xFFFFFFFFu)
            return failure(cell.file + " is too large for one cell");
        if (!writer.writeCell(cell.channel, cell.x, cell.y, cell.level, bytes.data(), uint32_t(bytes.size())))
            return failure(writer.error());
    }
    // Comes after the last cell, and its result counts: a store whose finish fails makes the whole
    // run fail, even if every cell was accepted.
    if (!writer.finish())
        return failure(writer.error());
    return 0;
}

// The double counterpart of real(), for georeference values. A float near 5200000 moves in steps
// of 0.5, so a northing of 5200000.1 would turn into 5200000.
double realNumber(const std::string& text, const char* what)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0')
        throw std::runtime_error(std::string("not a number for ") + what + ": " + text);
    return v;
}

// The signed counterpart of number(), used for the UTM zone and for the column and row of a zone.
// "-3" is accepted here.
std::int32_t integer(const std::string& text, const char* what)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        throw std::runtime_error(std::string("not a number for ") + what + ": " + text);
    return std::int32_t(v);
}

// The manifest lines that set the georeference; false for any other line.
bool georeferenceLine(const std::vector<std::string>& w, storewriter::ChannelGeoreference& geo)
{
    // Needs at least one word, so callers skip empty lines first. The word count is part of each
    // match: "origin 5" falls through to false and the caller reports the line as not understood,
    // while "origin 5 x" matches and throws from realNumber. Each match changes only its own
    // fields, and the rest of geo carries over from earlier lines.
    const std::string& key = w[0];
    if (key == "pixel-size" && w.size() == 3) {
        geo.pixelSizeX = realNumber(w[1], "pixel size x");
        geo.pixelSizeY = realNumber(w[2], "pixel size y");
    } else if (key == "origin" && w.size() == 3) {
        geo.originX = realNumber(w[1], "origin x");
        geo.originY = realNumber(w[2], "origin y");
    } else if (key == "extent" && w.size() == 3) {
        geo.extentX = realNumber(w[1], "extent x");
        geo.extentY = realNumber(w[2], "extent y");
    } else if (key == "tile-edge" && w.size() == 2) {
        geo.tileEdge = number(w[1], "tile edge");
    } else if (key == "height-scale" && (w.size() == 2 || w.size() == 3)) {
        geo.heightScale = realNumber(w[1], "height scale");
        // A line without LEVEL sets the level back to 0 and does not keep the one from an earlier
        // height-scale line.
        geo.heightScaleLevel = w.size() == 3 ? number(w[2], "height-scale level") : 0;
    } else if (key == "projection" && w.size() == 2 && (w[1] == "none" || w[1] == "geographic")) {
        // The kind alone decides: a zone left over from an earlier utm or composed line stays in
        // geo.
        geo.projectionKind = w[1] == "none" ? 0 : 1;
    } else if (key == "projection" && (w.size() == 3 || w.size() == 4) && w[1] == "utm"
        && (w.size() == 3 || w[3] == "north" || w[3] == "south")) {
        geo.projectionKind = 2;
        geo.utmZone = integer(w[2], "UTM zone");
        // A missing hemisphere means north, which also undoes an earlier "south" line.
        geo.south = w.size() == 4 && w[3] == "south";
    } else if (key == "projection" && w.size() == 5 && w[1] == "composed") {
        geo.projectionKind = 4;
        // The name is taken as written and, unlike cell files, not joined to the folder of the
        // manifest.
        geo.zoneFile = w[2];
        geo.zoneColumn = integer(w[3], "zone column");
        geo.zoneRow = integer(w[4], "zone row");
    } else if (key == "datum" && w.size() == 3 && w[1] == "sphere") {
        geo.datumKind = 0;
        geo.datumAxis = realNumber(w[2], "radius");
        // A sphere has no flattening, so its inverse is set to 0, which also clears the value of
        // an earlier ellipsoid or wgs84 line.
        geo.inverseFlattening = 0;
    } else if (key == "datum" && w.size() == 2 && w[1] == "wgs84") {
        geo.datumKind = 1;
        // The semi-major axis in metres and the inverse flattening that define the WGS 84
        // ellipsoid.
        geo.datumAxis = 6378137.0;
        geo.inverseFlattening = 298.257223563;
    } else if (key == "datum" && w.size() == 4 && w[1] == "ellipsoid") {
        geo.datumKind = 2;
        geo.datumAxis = realNumber(w[2], "semi-major axis");
        geo.inverseFlattening = realNumber(w[3], "inverse flattening");
    } else {
        return false;
    }
    return true;
}

// Reads the whole manifest first and then writes in a fixed order: the store with its channels,
// the cell and fill entries in manifest order, finish, and the bounding boxes last. A boxes line
// may therefore stand anywhere in the manifest.
int writeDataset(const std::string& out, const std::string& manifestPath)
{
    std::ifstream manifest(manifestPath);
    if (!manifest)
        return failure("cannot read " + manifestPath);
    storewriter::DatasetStoreKind kind = storewriter::DatasetStoreKind::Dense;
    // Running state of the manifest loop: georeference lines change it, and a channel line takes
    // what it holds at that moment.
    storewriter::ChannelGeoreference geo;
    std::uint32_t extraLevels = 0;
    std::vector<storewriter::DatasetChannel> channels;
    struct Cell {
        uint32_t channel, x, y, level;
        std::string file; // empty: fill the channel
    };
    std::vector<Cell> cells;
    struct Boxes {
        uint32_t channel;
        float zmin, zmax;
    };
    std::vector<Boxes> boxes;
    std::string line;
    for (int lineNo = 1; std::getline(manifest, line); ++lineNo) {
        const std::vector<std::string> w = manifestWords(line);
        if (w.empty())
            continue;
        const std::string where = manifestPath + ":" + std::to_string(lineNo) + ": ";
        const std::string& key = w[0];
        if (key == "index" && w.size() == 2 && (w[1] == "dense" || w[1] == "sparse" || w[1] == "clustered")) {
            kind = w[1] == "dense" ? storewriter::DatasetStoreKind::Dense
                : w[1] == "sparse" ? storewriter::DatasetStoreKind::Sparse
                                   : storewriter::DatasetStoreKind::Clustered;
        } else if (georeferenceLine(w, geo)) {
        } else if (key == "extra-levels" && w.size() == 2) {
            extraLevels = number(w[1], "extra levels");
        } else if (key == "channel" && (w.size() == 2 || w.size() == 3)) {
            storewriter::DatasetChannel channel;
            // The header is built right away, so later georeference lines affect only later
            // channels. With "pixel-size 10 -10", "channel a", "pixel-size 5 -5", "channel b",
            // channel a has pixels of 10 and b of 5. The extra levels below follow the same rule.
            channel.header = storewriter::channelHeader(w[1], geo);
            // 0 stands for a level count that was left out.
            channel.levels = w.size() == 3 ? number(w[2], "levels") : 0;
            channel.extraLevels = extraLevels;
            channels.push_back(channel);
        } else if (key == "cell" && w.size() == 6) {
            cells.push_back({ number(w[1], "channel"), number(w[2], "x"), number(w[3], "y"), number(w[4], "level"),
                resolve(manifestPath, w[5]) });
        } else if (key == "fill" && w.size() == 2) {
            // The empty file name is the mark of a fill entry. It cannot clash with a cell line,
            // whose file word is never empty. Sharing one list with the cells keeps both in the
            // order of the manifest.
            cells.push_back({ number(w[1], "channel"), 0, 0, 0, std::string() });
        } else if (key == "boxes" && w.size() == 4) {
            boxes.push_back({ number(w[1], "channel"), real(w[2], "zmin"), real(w[3], "zmax") });
        } else {
            return failure(where + "cannot understand: " + line);
        }
    }
    storewriter::DatasetWriter writer(kind);
    if (!writer.create(out, channels))
        return failure(writer.error());
    std::vector<uint8_t> bytes;
    for (const Cell& cell : cells) {
        if (cell.file.empty()) {
            // Has to come before the lookup below, which indexes channels directly. With two
            // channels the valid numbers are 0 and 1. Like every check on cells, it can run only
            // once all channel lines are known.
            if (cell.channel >= channels.size())
                return failure("fill: no channel " + std::to_string(cell.channel));
            const std::string name = channels[cell.channel].header.channelName();
            // The writer calls back with the position of a cell and stores the returned text. For
            // a channel named dem, the cell at x 3, y 1 on level 2 gets "dem 3 1 2", so a reader
            // can tell from the contents which cell it was given.
            if (!writer.fillChannel(cell.channel, [&](uint32_t x, uint32_t y, uint32_t level) {
                    return name + " " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(level);
                }))
                return failure(writer.error());
            continue;
        }
        if (!readFile(cell.file, bytes))
            return failure("cannot read " + cell.file);
        if (bytes.size() > 0xFFFFFFFFu)
            return failure(cell.file + " is too large for one cell");
        if (!writer.writeCell(cell.channel, cell.x, cell.y, cell.level, bytes.data(), uint32_t(bytes.size())))
            return failure(writer.error());
    }
    if (!writer.finish())
        return failure(writer.error());
    for (const Boxes& b : boxes) {
        if (b.channel >= channels.size())
            return failure("boxes: no channel " + std::to_string(b.channel));
        // The position is ignored: every cell of the channel gets the one range of the boxes line.
        // The writer is used once more after finish(), when the cells are already written.
        if (!writer.writeBoundingBoxes(out, b.channel, [&](uint32_t, uint32_t, uint32_t) {
                return min_max_t { b.zmin, b.zmax };
            }))
            return failure(writer.error());
    }
    return 0;
}

// The georeference lines build up one running state, as for datasets, and each zone line freezes
// it into a record. zone-level may stand anywhere and the last one counts, because the file is
// written only after the whole manifest has been read.
int writeZones(const std::string& out, const std::string& manifestPath)
{
    std::ifstream manifest(manifestPath);
    if (!manifest)
        return failure("cannot read " + manifestPath);
    storewriter::ChannelGeoreference geo;
    std::uint32_t level = 0;
    std::vector<storewriter::ZoneEntry> zones;
    std::string line;
    for (int lineNo = 1; std::getline(manifest, line); ++lineNo) {
        const std::vector<std::string> w = manifestWords(line);
        if (w.empty())
            continue;
        if (w[0] == "zone-level" && w.size() == 2) {
            level = number(w[1], "zone level");
        } else if (w[0] == "zone" && w.size() == 3) {
            // A zone that comes before any georeference line gets the defaults. Two zone lines in
            // a row share the same georeference and differ only in column and row.
            zones.push_back({ number(w[1], "zone column"), number(w[2], "zone row"), storewriter::zoneRecord(geo) });
        } else if (!georeferenceLine(w, geo)) {
            return failure(manifestPath + ":" + std::to_string(lineNo) + ": cannot understand: " + line);
        }
    }
    std::string error;
    if (!storewriter::writeZoneFile(out, level, zones, &error))
        return failure(error);
    return 0;
}

// Collects the link description and hands it to writeLinkFile in one piece. A repeated source,
// trunk-levels or priority line replaces the earlier one, while destination lines add up in their
// order.
int writeLinks(const std::string& out, const std::string& manifestPath)
{
    std::ifstream manifest(manifestPath);
    if (!manifest)
        return failure("cannot read " + manifestPath);
    storewriter::LinkFileContent links;
    bool haveSource = false, haveLevels = false, enciphered = false;
    std::string header;
    std::string line;
    for (int lineNo = 1; std::getline(manifest, line); ++lineNo) {
        const std::vector<std::string> w = manifestWords(line);
        if (w.empty())
            continue;
        const std::string where = manifestPath + ":" + std::to_string(lineNo) + ": ";
        if (w[0] == "source" && w.size() == 2) {
            links.sourceDataset = w[1];
            // The two required lines are tracked by flags and not by their values, so that a
            // trunk-levels of 0 still counts as given.
            haveSource = true;
        } else if (w[0] == "trunk-levels" && w.size() == 2) {
            links.trunkLevels = number(w[1], "trunk levels");
            haveLevels = true;
        } else if (w[0] == "priority" && w.size() == 2) {
            links.priority = number(w[1], "priority");
            // Keeps an explicit "priority 0" apart from a manifest without a priority line.
            links.hasPriority = true;
        } else if (w[0] == "destination" && (w.size() == 5 || w.size() == 7 || w.size() == 10 || w.size() == 11)
            && (w.size() != 11 || w[10] == "encrypted")) {
            // The word count tells how many optional groups are present: 5 for the source cell
            // alone, 7 with the extent, 10 with the destination cell, 11 with the final word.
            // "destination b 4 2 3 2 2" has 7 words: source x 4, y 2, level 3 and an extent of 2
            // by 2, while the destination cell keeps its defaults.
            storewriter::LinkDestination d;
            d.name = w[1];
            d.srcX = number(w[2], "source x");
            d.srcY = number(w[3], "source y");
            d.srcLevel = number(w[4], "source level");
            if (w.size() >= 7) {
                d.extentX = number(w[5], "extent x");
                d.extentY = number(w[6], "extent y");
            }
            if (w.size() >= 10) {
                d.dstX = number(w[7], "destination x");
                d.dstY = number(w[8], "destination y");
                d.dstLevel = number(w[9], "destination level");
            }
            // With 11 words the last one is known to be "encrypted", because the condition of this
            // branch has tested it.
            d.encrypted = w.size() == 11;
            links.destinations.push_back(d);
        } else if (w[0] == "enciphered" && w.size() <= 2) {
            enciphered = true;
            header = w.size() == 2 ? w[1] : std::string();
        } else {
            return failure(where + "cannot understand: " + line);
        }
    }
    // Tested before anything is written, so an incomplete manifest does not reach writeLinkFile.
    if (!haveSource || !haveLevels)
        return failure(manifestPath + ": a link file needs its source and trunk-levels lines");
    std::string error;
    if (!storewriter::writeLinkFile(out, links, &error, enciphered, header))
        return failure(error);
    return 0;
}

// Reads "X Y LEVEL v1 .. vN" lines into the tree through make(values).
template <typename Tree, typename Make>
int fillTree(Tree& tree, const std::string& inputPath, size_t valueCount, Make make)
{
    // The tree must have been created with its levels beforehand. The result is an exit code: 0,
    // or that of failure(), whose message is then already printed. A bad number throws instead, as
    // everywhere else.
    std::ifstream input(inputPath);
    if (!input)
        return failure("cannot read " + inputPath);
    std::string line;
    for (int lineNo = 1; std::getline(input, line); ++lineNo) {
        const std::vector<std::string> w = manifestWords(line);
        if (w.empty())
            continue;
        // For a tree of two values, "3 1 2 10.5 80" has the required five words: x 3, y 1, level 2
        // and the values 10.5 and 80. The exact count also makes the indexing in the make
        // functions valid, since they read a fixed number of values.
        if (w.size() != 3 + valueCount)
            return failure(inputPath + ":" + std::to_string(lineNo) + ": expected X Y LEVEL and "
                + std::to_string(valueCount) + " values");
        std::vector<float> values;
        for (size_t i = 3; i < w.size(); ++i)
            values.push_back(real(w[i], "value"));
        // The tree itself decides whether the position exists. The first line it refuses ends the
        // run, and because the callers write their file only after a complete fill, no output is
        // written then.
        if (!tree.set(number(w[0], "x"), number(w[1], "y"), number(w[2], "level"), make(values)))
            return failure(inputPath + ":" + std::to_string(lineNo) + ": the cell lies outside the tree");
    }
    return 0;
}

// The arguments come without the program name, so args[0] is the command and args[1] the output.
// The commands that take a manifest are told apart by name and word count together; one with a
// wrong count falls through towards usage().
int run(const std::vector<std::string>& args)
{
    // Stands before the count test, because a lone "--help" is a single word and would end in
    // usage() with code 2.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h"))
        return help();
    if (args.size() < 2)
        return usage();
    const std::string& what = args[0];
    const std::string& out = args[1];
    std::string error;
    if (what == "store" && args.size() == 3)
        return writeStore(out, args[2]);
    if (what == "dataset" && args.size() == 3)
        return writeDataset(out, args[2]);
    if (what == "zones" && args.size() == 3)
        return writeZones(out, args[2]);
    if (what == "linkfile" && args.size() == 3)
        return writeLinks(out, args[2]);
    if (what == "compv1bb" && args.size() == 8) {
        storewriter::HeightRangeTree ranges;
        // create() takes the levels per node first, the reverse of the command line. "compv1bb
        // out.bb 5 3 0 500 0.5 in.txt" makes a tree of 5 levels with 3 per node. This command has
        // no EXTRA argument, hence the 0.
        ranges.create(number(args[3], "levels per node"), number(args[2], "levels"), 0, true);
        // A nonzero rc means that fillTree has reported the problem, so it is only passed on.
        if (int rc = fillTree(ranges, args[7], 2, [](const std::vector<float>& v) { return min_max_t { v[0], v[1] }; }))
            return rc;
        // The range and the step are parsed only here, so a mistake in them is reported after the
        // input file has been read.
        if (!storewriter::writeCompressedBoundingBoxFile(
                out, ranges, real(args[4], "zmin"), real(args[5], "zmax"), real(args[6], "step"), &error))
            return failure(error);
        return 0;
    }
    if (args.size() != 6)
        return usage();
    // Shared by the three remaining commands and parsed before the name is looked at: an unknown
    // command with six words and a bad number ends with the message about the number, not with the
    // usage text.
    const uint32_t levels = number(args[2], "levels");
    const uint32_t extra = number(args[3], "extra levels");
    const uint32_t perNode = number(args[4], "levels per node");
    const std::string& input = args[5];
    bool ok = false;
    if (what == "sparsebb") {
        storewriter::HeightRangeTree tree;
        tree.create(perNode, levels, extra, true);
        if (int rc = fillTree(tree, input, 2, [](const std::vector<float>& v) { return min_max_t { v[0], v[1] }; }))
            return rc;
        ok = storewriter::writeSparseBoundingBoxFile(out, tree, &error);
    } else if (what == "lodmeshbb") {
        LODMeshBoxTree tree;
        tree.create(perNode, levels, extra, true);
        if (int rc = fillTree(tree, input, 6, [](const std::vector<float>& v) {
                // The six values are handed on in the order of the input line, the three minima
                // before the three maxima.
                return lod_mesh_bb_t { v[0], v[1], v[2], v[3], v[4], v[5] };
            }))
            return rc;
        ok = storewriter::writeLODMeshBoundingBoxFile(out, tree, &error);
    } else if (what == "qversion") {
        storewriter::VersionTree tree;
        tree.create(perNode, levels, extra, true);
        // The version takes a detour through float, which holds whole numbers up to 16777216
        // exactly, so each 16-bit version up to 65535 arrives unchanged. A fraction is cut off:
        // 7.9 becomes 7.
        if (int rc = fillTree(tree, input, 1, [](const std::vector<float>& v) { return uint16_t(v[0]); }))
            return rc;
        ok = storewriter::writeVersionFile(out, tree, &error);
    } else {
        return usage();
    }
    // Only the file writers set ok, and they leave their reason in error. Problems with the input
    // have already returned above.
    return ok ? 0 : failure(error);
}

} // namespace

int main(int argc, char** argv)
{
    // The one place that catches what number(), real() and their relatives throw. Without it a
    // mistyped number would terminate the program instead of giving a message and exit code 1.
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        return failure(e.what());
    }
}
