#pragma once
// TerrainDataset: the dataset the terrain stage draws. Its "geometry"
// channel of terrain patches is the main channel; "texturemap" (and
// "texturemap2" to "texturemap19") and "normalmap" channels hold textures.
// Beside the cell store "<path>.wb" lies the box file "<path>.bb" with the
// height range of every geometry cell, read into an AABBFactory when the
// dataset opens; a dataset without geometry channel or box file does not
// open. Channels with other names (e.g. "lod_meshes") get no cache.
//
//   TerrainDataset terrain;
//   if (terrain.open("/data/alps"))          // alps.wb and alps.bb
//       terrain.boundingBoxFactory()->getCorners(x, y, level, 0, corners, &transform);
//
// Threads: as GeoReferencedDataset (open and close on the loading thread,
// the rest on the GUI thread).

#include "engine/dataset/GeoReferencedDataset.h"
#include "engine/dataset/TerrainDatasetInterface.h"

#include <memory>
#include <string>

class AABBFactory;

class TerrainDataset : public TerrainDatasetInterface, public GeoReferencedDataset {
public:
    // The channel that holds the terrain's height patches.
    static constexpr const char* kGeometryChannel = "geometry";

    TerrainDataset();
    ~TerrainDataset() override;

    BBFactory* boundingBoxFactory() const override;

    // Opens "<path>.wb", then reads "<path>.bb"; every failure is logged and
    // leaves the dataset closed.
    bool open(const std::string& path) override;
    // Closes the channels and deletes the bounding-box factory.
    void close() override;
    // "geometry" 1, "texturemap" 2, any other name 0, whatever the main
    // channel's name.
    int channelRole(const std::string& name) const override;
    std::string mainChannelName() const override;
    void setMainChannelName(const std::string& name) override;
    void registerInstantiatorFactories() override;

    // Reads the geometry channel's box file into a new bounding-box factory.
    bool initBoundingBoxes(const std::string& file);

private:
    std::string m_mainChannelName = "geometry";
    std::unique_ptr<AABBFactory> m_boundingBoxFactory;
};
