#pragma once
// Small terrain datasets written channel by channel with the dataset writer:
// any list of channel names over 500 x 300 pixels of 10 m in UTM 32 north,
// geometry cells of a flat patch at 1000 to 1016 m, texture cells of one
// DXT1 block, and the geometry channel's box file.

#include "DatasetTestSupport.h"
#include "tools/patchwriter/PatchWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace channeldataset {

struct Channel {
    std::string name;
    std::uint32_t tileEdge = 64;
};

inline std::string patchCell()
{
    patchwriter::HeightGrid grid;
    grid.columns = grid.rows = 17;
    for (std::uint32_t i = 0; i < 17 * 17; ++i)
        grid.heights.push_back(1000 + i % 17);
    patchwriter::EncodedPatch encoded;
    std::string error;
    EXPECT_TRUE(patchwriter::encodeGrid(grid, 5, 1, 0, encoded, &error)) << error;
    return std::string(encoded.bytes.begin(), encoded.bytes.end());
}

// A DXT1 texture cell of 4 x 4 pixels: code, width, height, one block.
inline std::string textureCell()
{
    std::string cell;
    for (std::uint32_t word : { 7u, 4u, 4u })
        cell.append(reinterpret_cast<const char*>(&word), 4);
    cell.append("\x1f\x00\xe0\x07\x00\x55\xaa\xff", 8);
    return cell;
}

// "<dir>/<stem>.wb" in UTM 32 north, 500 x 300 pixels of 10 m, and unless
// boxes is false "<dir>/<stem>.bb" for the geometry channel with every cell
// at 1000 to 1060 m (its levels off by boxLevelShift).
inline std::string writeTerrain(const TempDir& dir, const std::string& stem, const std::vector<Channel>& channels,
    bool boxes = true, std::uint32_t boxLevelShift = 0)
{
    storewriter::ChannelGeoreference geo;
    geo.extentX = 5000;
    geo.extentY = -3000;
    std::vector<storewriter::DatasetChannel> layouts;
    for (const Channel& channel : channels) {
        geo.tileEdge = channel.tileEdge;
        layouts.push_back({ storewriter::channelHeader(channel.name, geo) });
    }
    const std::string path = dir.file(stem);
    storewriter::DatasetWriter writer;
    EXPECT_TRUE(writer.create(path, layouts)) << writer.error();
    const std::string patch = patchCell(), texture = textureCell();
    for (std::uint32_t i = 0; i < channels.size(); ++i) {
        const bool geometry = channels[i].name == "geometry";
        EXPECT_TRUE(writer.fillChannel(i, [&](std::uint32_t, std::uint32_t, std::uint32_t) {
            return geometry ? patch : texture;
        })) << writer.error();
        if (!geometry || !boxes)
            continue;
        if (boxLevelShift == 0) {
            EXPECT_TRUE(writer.writeBoundingBoxes(path, i, [](std::uint32_t, std::uint32_t, std::uint32_t) {
                return min_max_t { 1000.0f, 1060.0f };
            })) << writer.error();
        } else {
            storewriter::HeightRangeTree tree;
            tree.create(4, writer.levels(i) + boxLevelShift, 0, true);
            tree.set(0, 0, 0, { 1000.0f, 1060.0f });
            EXPECT_TRUE(storewriter::writeSparseBoundingBoxFile(path + ".bb", tree));
        }
    }
    EXPECT_TRUE(writer.finish()) << writer.error();
    return path;
}

} // namespace channeldataset
