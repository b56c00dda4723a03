#pragma once
// One fuzz input holding the side files of a shapefile: three 32-bit
// little-endian lengths (of the .shp, .shx and .dbf parts), the three parts,
// then the rest as the .prj part. A length beyond the input takes what is
// left.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shapefilebundle {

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

} // namespace shapefilebundle
