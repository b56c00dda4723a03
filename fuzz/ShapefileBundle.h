#pragma once
// One fuzz input holding the side files of a shapefile: three 32-bit
// little-endian lengths (of the .shp, .shx and .dbf parts), the three parts,
// then the rest as the .prj part. A length beyond the input takes what is
// left.
//
// A .prj part of exactly one byte picks one of a few known projection files
// (prjText); any other .prj part is the file's text as it stands. Reading a
// .prj text that GDAL has not seen before in the process costs PROJ a search
// of its database (0.1 to 0.4 s, seconds for a text that nearly names a
// known system); that search is PROJ's, not ours, and mutations of a
// literal text would pay it on almost every run. The seeds pick their
// projection by its byte, so that mutations of the shapefile itself reuse
// GDAL's result for a text it has read before.

#include <ogr_spatialref.h>

#include <cpl_conv.h>
#include <cpl_vsi.h>

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shapefilebundle {

// The known projection files, by the byte that picks them (modulo their
// count): none at all, UTM 32 north (the demo's shapes, the instance
// lists), geographic WGS 84, UTM 33 south, Web Mercator, the Antarctic
// polar stereographic, a local system that has no way to WGS 84, and a text
// that is no projection. All are on WGS 84 or on no datum: a datum shift
// costs PROJ a search for its operations on every transformation made, a
// quarter of a second.
enum KnownPrj : std::uint8_t {
    NoPrj,
    Utm32North,
    Wgs84Geographic,
    Utm33South,
    WebMercator,
    AntarcticPolarStereographic,
    LocalSystem,
    NotAProjection,
    KnownPrjCount
};

// The text of a known projection file, as GDAL writes it for a shapefile
// (ESRI's WKT); made once per process.
inline const std::string& knownPrjText(std::uint8_t which)
{
    static std::string texts[KnownPrjCount];
    static bool made[KnownPrjCount] = {};
    const unsigned index = which % KnownPrjCount;
    if (made[index])
        return texts[index];
    made[index] = true;
    int epsg = 0;
    switch (index) {
    case Utm32North: epsg = 32632; break;
    case Wgs84Geographic: epsg = 4326; break;
    case Utm33South: epsg = 32733; break;
    case WebMercator: epsg = 3857; break;
    case AntarcticPolarStereographic: epsg = 3031; break;
    case LocalSystem: texts[index] = "LOCAL_CS[\"Site grid\",LOCAL_DATUM[\"Site\",0],UNIT[\"Meter\",1.0],AXIS[\"X\",EAST],AXIS[\"Y\",NORTH]]";
        break;
    case NotAProjection: texts[index] = "not a projection"; break;
    default: break;
    }
    if (epsg) {
        OGRSpatialReference reference;
        char* wkt = nullptr;
        const char* const options[] = { "FORMAT=WKT1_ESRI", nullptr };
        if (reference.importFromEPSG(epsg) == OGRERR_NONE && reference.exportToWkt(&wkt, options) == OGRERR_NONE && wkt)
            texts[index] = wkt;
        CPLFree(wkt);
    }
    return texts[index];
}

// The .prj file's text for the bundle's .prj part ("" for none).
inline std::string prjText(const std::string& part)
{
    if (part.size() == 1)
        return knownPrjText(std::uint8_t(part[0]));
    return part;
}

struct Parts {
    std::string shp, shx, dbf, prj;
};

inline Parts split(const std::uint8_t* data, std::size_t size)
{
    Parts parts;
    std::size_t at = 0;
    std::uint32_t lengths[3] = { 0, 0, 0 };
    for (std::uint32_t& length : lengths) {
        if (size - at < 4) {
            at = size;
            break;
        }
        length = std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 | std::uint32_t(data[at + 2]) << 16
            | std::uint32_t(data[at + 3]) << 24;
        at += 4;
    }
    std::string* targets[3] = { &parts.shp, &parts.shx, &parts.dbf };
    for (int i = 0; i < 3; ++i) {
        const std::size_t take = std::min<std::size_t>(lengths[i], size - at);
        targets[i]->assign(reinterpret_cast<const char*>(data + at), take);
        at += take;
    }
    parts.prj.assign(reinterpret_cast<const char*>(data + at), size - at);
    return parts;
}

inline std::vector<std::uint8_t> join(const Parts& parts)
{
    std::vector<std::uint8_t> bytes;
    for (const std::string* part : { &parts.shp, &parts.shx, &parts.dbf }) {
        const std::uint32_t n = std::uint32_t(part->size());
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(std::uint8_t(n >> shift));
    }
    for (const std::string* part : { &parts.shp, &parts.shx, &parts.dbf, &parts.prj })
        bytes.insert(bytes.end(), part->begin(), part->end());
    return bytes;
}

// A file of GDAL's memory file system with the bytes (none: no file).
inline void putMemoryFile(const std::string& name, const std::string& bytes)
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

// The bundle's side files as base + ".shp", ".shx", ".dbf" and ".prj".
inline void putFiles(const std::string& base, const Parts& parts)
{
    putMemoryFile(base + ".shp", parts.shp);
    putMemoryFile(base + ".shx", parts.shx);
    putMemoryFile(base + ".dbf", parts.dbf);
    putMemoryFile(base + ".prj", prjText(parts.prj));
}

} // namespace shapefilebundle
