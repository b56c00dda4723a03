#pragma once
// LOD-mesh cells and datasets for the tests: a builder of cell bytes, a
// small dataset writer whose channel header words the test chooses, and the
// mesh maker's village.

#include "engine/dataset/TerrainQuadtreeHeader.h"
#include "terrain-support/BoundingBoxFile.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/datasettools/DatasetWriter.h"
#include "tools/storewriter/StoreWriter.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace lodmeshtest {

inline void putU32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

inline void putFloat(std::string& out, float f)
{
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    putU32(out, v);
}

// One mesh record as written: V, K and the code as given, then the body
// words and floats in order, then the texture length and bytes.
struct Record {
    std::uint32_t vertexCount = 0;
    std::uint32_t cornerCount = 0;
    std::uint32_t code = 2;
    std::vector<std::uint32_t> indices;
    std::vector<float> positions; // 3 per vertex (without a pool)
    std::vector<float> texCoords; // 2 per vertex, or per corner with a pool
    std::string texture;
    // A different length word than texture.size() (for broken cells).
    long textureLength = -1;
};

inline std::string cellBytes(const std::vector<Record>& records, long meshCount = -1)
{
    std::string out;
    putU32(out, meshCount < 0 ? std::uint32_t(records.size()) : std::uint32_t(meshCount));
    for (const Record& r : records) {
        putU32(out, r.vertexCount);
        putU32(out, r.cornerCount);
        putU32(out, r.code);
        for (std::uint32_t i : r.indices)
            putU32(out, i);
        for (float f : r.positions)
            putFloat(out, f);
        for (float f : r.texCoords)
            putFloat(out, f);
        putU32(out, r.textureLength < 0 ? std::uint32_t(r.texture.size()) : std::uint32_t(r.textureLength));
        out += r.texture;
    }
    return out;
}

// A triangle with its own three vertices (no pool), no texture (code 2
// with 0 bytes fails to decode and only drops the texture).
inline Record ownTriangle(float u = 0.25f, float v = 0.1f)
{
    Record r;
    r.vertexCount = 3;
    r.cornerCount = 3;
    r.indices = { 0, 1, 2 };
    r.positions = { 0, 0, 0, 10, 0, 0, 0, 5, 10 };
    r.texCoords = { u, v, 1, 0, 0, 1 };
    return r;
}

// A DXT block texture of the code: width, height and the blocks (zeros).
inline std::string blockTexture(std::uint32_t width, std::uint32_t height, std::uint32_t blockBytes)
{
    std::string out;
    putU32(out, width);
    putU32(out, height);
    out.append(blockBytes, '\0');
    return out;
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

// A pool file: count, then the positions (count may differ from the data).
inline std::string poolFile(std::uint32_t count, const std::vector<float>& positions)
{
    std::string out;
    putU32(out, count);
    for (float f : positions)
        putFloat(out, f);
    return out;
}

struct SmallDataset {
    std::uint32_t poolMode = 1;
    std::uint32_t baseLevel = 1;
    std::uint32_t flipV = 2;
    bool boxes = true;
    std::string boxMagic = "LODMeshBB";
    float boxMaxZ = 10.0f; // 0 makes flat boxes
};

// "<dir>/<stem>": a 256 m square of 1 m pixels in tiles of 64 (levels 0 to
// 2), one empty cell per level along x = y = 0 and one triangle cell at
// (0, 0, 2); boxes for those cells. Returns the path, or "" on failure.
inline std::string writeSmallDataset(const TempDir& dir, const std::string& stem, const SmallDataset& how)
{
    storewriter::ChannelGeoreference geo;
    geo.pixelSizeX = 1.0;
    geo.pixelSizeY = -1.0;
    geo.extentX = 256;
    geo.extentY = -256;
    geo.tileEdge = 64;
    TerrainQuadtreeHeader header = storewriter::channelHeader("lod_meshes", geo);
    header.setVertexPoolLevelGiven(how.poolMode);
    header.setVertexPoolBaseLevel(how.baseLevel);
    header.setTextureFlipV(how.flipV);
    const std::string path = dir.file(stem);
    storewriter::DatasetWriter writer;
    if (!writer.create(path, { { header, 3, 0 } }))
        return "";
    const std::string empty = cellBytes({});
    for (std::uint32_t level = 0; level < 2; ++level)
        if (!writer.writeCell(0, 0, 0, level, empty.data(), std::uint32_t(empty.size())))
            return "";
    const std::string triangle = cellBytes({ ownTriangle() });
    if (!writer.writeCell(0, 0, 0, 2, triangle.data(), std::uint32_t(triangle.size())) || !writer.finish())
        return "";
    if (how.boxes) {
        LODMeshBoxTree tree;
        tree.create(4, 3, 0, true);
        for (std::uint32_t level = 0; level < 3; ++level)
            tree.set(0, 0, level, lod_mesh_bb_t { 0, -64, 0, 64, 0, how.boxMaxZ });
        if (!storewriter::writeTreeFile(path + ".bb", how.boxMagic.data(), how.boxMagic.size(), tree))
            return "";
    }
    return path;
}

} // namespace lodmeshtest
