#pragma once
// Shared by the quadtree and LOD tests: a dataset written by the dataset
// writer (a "geometry" channel of terrain patches with one extra level and a
// "texturemap" channel of cell texts), opened by a dataset that records
// every request and release, a box source over the dataset's georeference,
// and visitors whose GL calls are faked (recorded, nothing drawn).

#include "DatasetTestSupport.h"
#include "engine/ActiveQuadtreeVisitor.h"
#include "engine/GeoRefFactory.h"
#include "engine/LODVisitor.h"
#include "engine/PatchInstantiator.h"
#include "engine/RenderSpace.h"
#include "engine/TerrainPatch.h"
#include "engine/TerrainQuadtreeNode.h"
#include "engine/Transform.h"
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

class RecordingDataset : public GeoReferencedDataset {
public:
    ~RecordingDataset() override { close(); }
    std::string mainChannelName() const override { return "geometry"; }
    void registerInstantiatorFactories() override
    {
        registerInstantiatorFactory(
            "geometry", std::make_shared<PatchInstantiatorFactory>([this] { return geoRefFactory(); }));
        registerInstantiatorFactory("texturemap",
            std::make_shared<TemplatedStreamInstantiatorFactory<datasettest::CellTextInstantiator>>());
    }
    bool requestNode(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level,
        std::uint32_t subLevel, void** target, float priority, bool waitInFrame) override
    {
        calls.push_back({ false, channel, x, y, level, subLevel, priority, waitInFrame });
        return GeoReferencedDataset::requestNode(channel, x, y, level, subLevel, target, priority, waitInFrame);
    }
    bool releaseNode(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level, void* instance) override
    {
        calls.push_back({ true, channel, x, y, level, 0, 0.0f, false });
        return GeoReferencedDataset::releaseNode(channel, x, y, level, instance);
    }
    // With a first data level set, the georeference answers it.
    GeoRefFactory* geoRefFactory() const override
    {
        return m_shifted ? m_shifted.get() : GeoReferencedDataset::geoRefFactory();
    }
    void setFirstDataLevel(int level)
    {
        m_shifted = std::make_unique<GeoRefFactory>(*GeoReferencedDataset::geoRefFactory());
        m_shifted->firstDataLevelValue = level;
    }
    // Requests and releases since the last call.
    std::vector<DataCall> takeCalls() { return std::exchange(calls, {}); }

    std::vector<DataCall> calls;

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

// "<dir>/terrain.wb": UTM 32 north, 10 m pixels, 5120 m x 5120 m in tiles of
// 64 samples: levels 0..3, 8 x 8 tiles on level 3, and the extra geometry
// levels given.
inline std::string writeTerrain(const TempDir& dir, std::uint32_t geometryExtraLevels = 1)
{
    storewriter::ChannelGeoreference geo;
    geo.extentX = 5120.0;
    geo.extentY = -5120.0;
    geo.tileEdge = 64;
    const std::string path = dir.file("terrain");
    storewriter::DatasetWriter writer;
    if (!writer.create(path,
            { { storewriter::channelHeader("geometry", geo), 0, geometryExtraLevels },
                { storewriter::channelHeader("texturemap", geo), 0, 0 } }))
        return "create: " + writer.error();
    const std::string patch = patchBytes();
    if (!writer.fillChannel(0, [&](std::uint32_t, std::uint32_t, std::uint32_t) { return patch; }))
        return "fill: " + writer.error();
    if (!writer.fillChannel(1, [](std::uint32_t x, std::uint32_t y, std::uint32_t level) {
            return datasettest::cellText("texturemap", x, y, level);
        }))
        return "fill: " + writer.error();
    if (!writer.finish())
        return "finish: " + writer.error();
    return path;
}

// A transform anchored at a point; nothing of GL.
class AnchoredTransform : public Transform {
public:
    explicit AnchoredTransform(const Vector3f& origin)
        : m_origin(origin)
    {
    }
    void apply() override { }
    void push() override { ++m_pushCount; }
    void pop() override { --m_pushCount; }
    Vector3f transformPoint(const Vector3f& local) const override { return local + m_origin; }
    bool hasOrigin() const override { return true; }
    Vector3f origin() const override { return m_origin; }

private:
    Vector3f m_origin;
};

// Boxes from the dataset's georeference: the covered part of the cell
// between heights zMin and zMax, and a transform anchored at its first
// corner, except for cells coarser than largeBelow (treated as cells too
// large for a tile transform).
class DomainBoxSource : public TerrainBoxSource {
public:
    explicit DomainBoxSource(GeoReferencedDatasetInterface* dataset)
        : m_dataset(dataset)
    {
    }
    void getCorners(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t, float corners[24],
        Transform** transform) override
    {
        const GeoRefFactory* f = m_dataset->geoRefFactory();
        const Vector2f c = f->cellCoverage(x, y, level);
        ++calls;
        for (unsigned g = 0; g < 4; ++g) {
            const Vector2d p = f->cellToProjected(x, y, level, (g & 1) * c.x, (g >> 1) * c.y);
            const Vector3d bottom = f->renderSpace()->fromProjected(p, zMin);
            const Vector3d top = f->renderSpace()->fromProjected(p, zMax);
            const double v[6] = { bottom.x, bottom.y, bottom.z, top.x, top.y, top.z };
            for (int i = 0; i < 6; ++i)
                corners[6 * g + i] = float(v[i]);
        }
        if (transform)
            *transform = int(level) < largeBelow
                ? nullptr
                : new AnchoredTransform(Vector3f(corners[0], corners[1], corners[2]));
    }

    double zMin = 0.0;
    double zMax = 800.0;
    int largeBelow = 0;
    int calls = 0;

private:
    GeoReferencedDatasetInterface* m_dataset;
};

class FakeLODVisitor : public LODVisitor {
protected:
    void saveRenderState() override { }
    void restoreRenderState() override { }
};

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

// Eye above the dataset's point (fx, fy) of the root cell at a height,
// looking at the centre of the dataset.
inline Camera cameraAbove(const GeoRefFactory& f, float fx, float fy, double height)
{
    const Vector2d centre = f.cellToProjected(0, 0, 0, 0.5f, 0.5f);
    const Vector2d below = f.cellToProjected(0, 0, 0, fx, fy);
    const Vector3d target = f.renderSpace()->fromProjected(centre, 0.0);
    const Vector3d eye = f.renderSpace()->fromProjected(below, height);
    const Vector3d north = f.renderSpace()->fromProjected(centre + Vector2d(0.0, 1000.0), 0.0);
    Camera camera;
    camera.setViewport(800, 600);
    camera.setFieldOfView(45.0);
    camera.setLookAt(eye, target, (north - target).normalized());
    return camera;
}

} // namespace lodtest
