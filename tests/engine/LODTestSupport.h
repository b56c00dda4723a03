#pragma once
// Shared by the quadtree and LOD tests: a dataset written by the dataset
// writer (a "geometry" channel of terrain patches with one extra level and a
// "texturemap" channel of cell texts), opened by a dataset that records
// every request and release, a box source over the dataset's georeference,
// and visitors whose GL calls are faked (recorded, nothing drawn).

#include "DatasetTestSupport.h"
#include "tests/engine/TerrainBoxSupport.h"
#include "engine/render/ActiveQuadtreeVisitor.h"
#include "engine/gl/GLSLProgramManager.h"
#include "engine/dataset/GeoRefFactory.h"
#include "engine/lod/LODVisitor.h"
#include "engine/dataset/PatchInstantiator.h"
#include "engine/geo/RenderSpace.h"
#include "engine/dataset/TerrainPatch.h"
#include "engine/lod/TerrainQuadtreeNode.h"
#include "engine/geo/Transform.h"
#include "tools/patchwriter/PatchWriter.h"
#include "tools/patchwriter/RandomTin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lodtest {

// One request or release as the dataset saw it.
struct DataCall {
    bool release = false;
    unsigned channel = 0;
    std::uint32_t x = 0, y = 0, level = 0, subLevel = 0;
    float priority = 0.0f;
    bool waitInFrame = false;
};

class RecordingDataset : public CellTextTerrain {
public:
    bool requestNode(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level,
        std::uint32_t subLevel, void** target, float priority, bool waitInFrame) override
    {
        calls.push_back({ false, channel, x, y, level, subLevel, priority, waitInFrame });
        return CellTextTerrain::requestNode(channel, x, y, level, subLevel, target, priority, waitInFrame);
    }
    bool releaseNode(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level, void* instance) override
    {
        calls.push_back({ true, channel, x, y, level, 0, 0.0f, false });
        return CellTextTerrain::releaseNode(channel, x, y, level, instance);
    }
    bool hasChildren(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level) override
    {
        ++childQuestions;
        return CellTextTerrain::hasChildren(channel, x, y, level);
    }
    // With a first data level set, the georeference answers it.
    GeoRefFactory* geoRefFactory() const override
    {
        return m_shifted ? m_shifted.get() : CellTextTerrain::geoRefFactory();
    }
    void setFirstDataLevel(int level)
    {
        m_shifted = std::make_unique<GeoRefFactory>(*CellTextTerrain::geoRefFactory());
        m_shifted->firstDataLevelValue = level;
    }
    // Requests and releases since the last call.
    std::vector<DataCall> takeCalls() { return std::exchange(calls, {}); }

    std::vector<DataCall> calls;
    // How often the cells' children were asked for.
    unsigned childQuestions = 0;

private:
    std::unique_ptr<GeoRefFactory> m_shifted;
};

inline std::string patchBytes()
{
    patchwriter::RandomTinOptions options;
    options.interiorPoints = 20;
    patchwriter::EncodedPatch encoded;
    std::string error;
    EXPECT_TRUE(patchwriter::encodeTin(patchwriter::randomTin(options), 0, encoded, &error)) << error;
    return std::string(encoded.bytes.begin(), encoded.bytes.end());
}

// 8 x 8 tiles: levels 0..3, 5120 m per side.
inline std::string writeTerrain(const TempDir& dir, std::uint32_t geometryExtraLevels = 1)
{
    std::string error;
    const std::string path = lodtest::writeTerrain(dir, patchBytes(), 8, geometryExtraLevels, error);
    EXPECT_EQ(error, "");
    return path;
}

// What the drawing pass would have drawn.
struct DrawnLeaf {
    std::uint32_t x, y, level;
    bool withTransform;
    Vector3d eye; // of the camera in effect
    std::size_t textures;
    Vector3d origin; // of the tile transform, (0, 0, 0) without one
};

class FakeActiveVisitor : public ActiveQuadtreeVisitor {
public:
    std::vector<DrawnLeaf> drawn;
    std::vector<Vector3d> cameraEyes;
    int boxes = 0;
    int activations = 0;
    int deactivations = 0;

protected:
    void beginDrawing() override
    {
        drawn.clear();
        cameraEyes.clear();
    }
    void endDrawing() override { }
    void applyCamera(const Camera& camera) override
    {
        cameraEyes.push_back(camera.getPosition());
        m_eye = camera.getPosition();
    }
    void drawBox(const Vector3f*, const float*) override { ++boxes; }
    void activateProgram() override { ++activations; }
    void deactivateProgram() override { ++deactivations; }
    void setWireframe(bool) override { }
    void bindTextureUnits(const std::vector<void*>& textures) override
    {
        m_textures = 0;
        for (void* t : textures)
            m_textures += t != nullptr;
    }
    void disableTexturing(const float*) override { m_textures = 0; }
    void drawPatch(TerrainPatch* patch, Transform* transform, bool) override
    {
        ASSERT_NE(patch, nullptr);
        Vector3d origin;
        if (transform && transform->hasOrigin())
            origin = Vector3d(transform->origin().x, transform->origin().y, transform->origin().z);
        drawn.push_back({ m_node.x, m_node.y, m_node.level, transform != nullptr, m_eye, m_textures, origin });
    }

public:
    bool visitLeafNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override
    {
        m_node = { x, y, level, false, {}, 0, {} };
        return ActiveQuadtreeVisitor::visitLeafNode(x, y, level, node);
    }

private:
    DrawnLeaf m_node {};
    Vector3d m_eye;
    std::size_t m_textures = 0;
};

} // namespace lodtest
