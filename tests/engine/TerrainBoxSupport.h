#pragma once
// Terrains for the LOD tests and the LOD benchmark, without GL: a terrain
// dataset written by the dataset writer with its box file, whose texture
// cells are plain texts, an LOD visitor whose GL state changes are left out,
// and a camera looking over the dataset.

#include "DatasetTestSupport.h"
#include "engine/dataset/BBFactory.h"
#include "engine/gl/Camera.h"
#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/TerrainDataset.h"
#include "engine/lod/LODVisitor.h"
#include "engine/geo/RenderSpace.h"
#include "engine/lod/TerrainQuadtreeNode.h"
#include "engine/geo/Transform.h"
#include "tools/datasettools/DatasetWriter.h"

#include <memory>
#include <string>

namespace lodtest {

// The dataset's own bounding-box factory, counted, and without tile
// transform for cells coarser than largeBelow (as cells of 50 degrees and
// more have none).
class TestBoxes : public BBFactory {
public:
    explicit TestBoxes(BBFactory* real)
        : m_real(real)
    {
    }
    void getBox(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t extraLevel,
        double rectangle[4], float& zMin, float& zMax) const override
    {
        m_real->getBox(x, y, level, extraLevel, rectangle, zMin, zMax);
    }
    void setTransformFactory(TileTransformFactory* factory) override
    {
        ++transformFactoryCalls;
        m_real->setTransformFactory(factory);
    }
    void getCorners(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t extraLevel,
        float corners[24], std::unique_ptr<Transform>* transform) const override
    {
        ++calls;
        m_real->getCorners(x, y, level, extraLevel, corners, transform);
        if (transform && int(level) < largeBelow)
            transform->reset();
    }

    int largeBelow = 0;
    mutable int calls = 0;
    int transformFactoryCalls = 0;

private:
    BBFactory* m_real;
};

// A terrain dataset whose texture channel keeps each cell's text (no image
// decoding) and whose boxes go through TestBoxes.
class CellTextTerrain : public TerrainDataset {
public:
    ~CellTextTerrain() override { close(); }
    void registerInstantiatorFactories() override
    {
        TerrainDataset::registerInstantiatorFactories();
        registerInstantiatorFactory("texturemap",
            std::make_shared<TemplatedStreamInstantiatorFactory<datasettest::CellTextInstantiator>>());
    }
    bool open(const std::string& path) override
    {
        if (!TerrainDataset::open(path))
            return false;
        boxes = std::make_unique<TestBoxes>(TerrainDataset::boundingBoxFactory());
        return true;
    }
    BBFactory* boundingBoxFactory() const override
    {
        return boxes ? boxes.get() : TerrainDataset::boundingBoxFactory();
    }

    std::unique_ptr<TestBoxes> boxes;
};

// "<dir>/terrain.wb" and ".bb": UTM 32 north, 10 m pixels, tilesPerSide^2
// tiles of 64 samples on the finest level, the extra geometry levels given,
// every geometry cell the patch and every box 0 to 800 m high.
inline std::string writeTerrain(const TempDir& dir, const std::string& patch, std::uint32_t tilesPerSide,
    std::uint32_t geometryExtraLevels, std::string& error)
{
    storewriter::ChannelGeoreference geo;
    geo.extentX = tilesPerSide * 640.0;
    geo.extentY = -geo.extentX;
    geo.tileEdge = 64;
    const std::string path = dir.file("terrain");
    storewriter::DatasetWriter writer;
    const bool written = writer.create(path,
                             { { storewriter::channelHeader("geometry", geo), 0, geometryExtraLevels },
                                 { storewriter::channelHeader("texturemap", geo), 0, 0 } })
        && writer.fillChannel(0, [&](std::uint32_t, std::uint32_t, std::uint32_t) { return patch; })
        && writer.fillChannel(1,
            [](std::uint32_t x, std::uint32_t y, std::uint32_t level) {
                return datasettest::cellText("texturemap", x, y, level);
            })
        && writer.writeBoundingBoxes(
            path, 0, [](std::uint32_t, std::uint32_t, std::uint32_t) { return min_max_t { 0.0f, 800.0f }; })
        && writer.finish();
    if (!written)
        error = writer.error();
    return path;
}

class FakeLODVisitor : public LODVisitor {
protected:
    void saveRenderState() override { }
    void restoreRenderState() override { }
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
