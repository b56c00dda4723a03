#pragma once
// Link files and terrain datasets for the link tests, made with the
// project's own writers into a temporary folder: geometry-only terrain
// datasets (cell store and box file) whose patches tell the datasets apart
// by their triangle counts, and link files from LinkFileWriter.

#include "engine/dataset/LinkFile.h"
#include "foundation/FolderRegistry.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/datasettools/DatasetWriter.h"
#include "tools/datasettools/LinkFileWriter.h"
#include "tools/patchwriter/PatchWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace linktest {

// A terrain patch of side x side heights at the given height.
inline std::string patchCell(std::uint32_t side, double height)
{
    patchwriter::HeightGrid grid;
    grid.columns = grid.rows = side;
    for (std::uint32_t i = 0; i < side * side; ++i)
        grid.heights.push_back(height + i % side);
    patchwriter::EncodedPatch encoded;
    std::string error;
    EXPECT_TRUE(patchwriter::encodeGrid(grid, 5, 1, 0, encoded, &error)) << error;
    return std::string(encoded.bytes.begin(), encoded.bytes.end());
}

// Triangles of a patchCell of that side: the surface and its skirt.
inline std::uint32_t patchTriangles(std::uint32_t side)
{
    return 2 * (side - 1) * (side - 1) + 8 * (side - 1);
}

// "<dir>/<stem>.wb" and ".bb": a geometry channel in UTM 32 north with
// 10 m pixels and tiles of 64 pixels over `pixels` x `pixels` pixels, every
// cell a patchCell(side, height) with the box (height, height + 60).
inline std::string writeTerrain(
    const TempDir& dir, const std::string& stem, std::uint32_t pixels, std::uint32_t side, float height)
{
    storewriter::ChannelGeoreference geo;
    geo.tileEdge = 64;
    geo.extentX = 10.0 * pixels;
    geo.extentY = -10.0 * pixels;
    const std::string path = dir.file(stem);
    storewriter::DatasetWriter writer;
    EXPECT_TRUE(writer.create(path, { { storewriter::channelHeader("geometry", geo) } })) << writer.error();
    const std::string patch = patchCell(side, height);
    EXPECT_TRUE(writer.fillChannel(0, [&](std::uint32_t, std::uint32_t, std::uint32_t) { return patch; }))
        << writer.error();
    EXPECT_TRUE(writer.finish()) << writer.error();
    EXPECT_TRUE(writer.writeBoundingBoxes(path, 0, [&](std::uint32_t, std::uint32_t, std::uint32_t) {
        return min_max_t { height, height + 60.0f };
    })) << writer.error();
    return path;
}

// An empty cell store and box file: enough for the link files to find the
// dataset, not enough to open it.
inline std::string writeEmptyDataset(const TempDir& dir, const std::string& stem)
{
    TempDir::write(dir.file(stem + ".wb"), {});
    TempDir::write(dir.file(stem + ".bb"), {});
    return dir.file(stem);
}

inline storewriter::LinkDestination destination(const std::string& name, std::int64_t sx, std::int64_t sy,
    std::int64_t sl, std::int64_t dx = 0, std::int64_t dy = 0, std::int64_t dl = 0)
{
    storewriter::LinkDestination d;
    d.name = name;
    d.srcX = sx;
    d.srcY = sy;
    d.srcLevel = sl;
    d.dstX = dx;
    d.dstY = dy;
    d.dstLevel = dl;
    return d;
}

inline std::string writeLinks(const TempDir& dir, const std::string& file, const storewriter::LinkFileContent& links)
{
    std::string error;
    const std::string path = dir.file(file);
    EXPECT_TRUE(storewriter::writeLinkFile(path, links, &error)) << error;
    return path;
}

// Empties the link-file registry and the folder registry before and after
// a test.
class LinkRegistryScope {
public:
    LinkRegistryScope()
    {
        clearLinkFileRegistry();
        FolderRegistry::clear();
    }
    ~LinkRegistryScope()
    {
        clearLinkFileRegistry();
        FolderRegistry::clear();
    }
    LinkRegistryScope(const LinkRegistryScope&) = delete;
    LinkRegistryScope& operator=(const LinkRegistryScope&) = delete;
};

} // namespace linktest
