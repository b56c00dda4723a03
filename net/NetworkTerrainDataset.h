#pragma once
// The map server's terrain dataset: the terrain dataset over the client
// protocol (see NetworkGeoReferencedDataset). Its main channel is always
// "geometry"; its bounding boxes come from the dataset's box file that the
// server publishes as a persistent file (the connection data's
// datasetBoundingBoxName); a box file that is missing or does not match
// leaves the dataset open without boxes.
//
// Threads: as NetworkGeoReferencedDataset.

#include "engine/dataset/TerrainDataset.h"
#include "net/NetworkGeoReferencedDataset.h"

namespace voskletNet {

class NetworkTerrainDataset : public NetworkGeoReferencedDataset<TerrainDataset> {
public:
    NetworkTerrainDataset();
    ~NetworkTerrainDataset() override;

    std::string mainChannelName() const override;
    bool load() override;
    // False (level-1 warning "No georef factory initialised!") without a
    // georeference factory; otherwise true, with or without boxes.
    bool initBoundingBoxes();
    BBFactory* boundingBoxFactory() const override;
    void close() override;

private:
    std::unique_ptr<AABBFactory> m_networkBoxes;
};

} // namespace voskletNet
