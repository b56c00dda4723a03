#pragma once
// What the terrain stage needs of a terrain dataset beyond any dataset: the
// source of its cells' bounding volumes.
//
// Threads: as GeoReferencedDatasetInterface (GUI thread).

#include "engine/dataset/GeoReferencedDatasetInterface.h"

class BBFactory;

class TerrainDatasetInterface : public virtual GeoReferencedDatasetInterface {
public:
    ~TerrainDatasetInterface() override;
    // Null before a successful open.
    virtual BBFactory* boundingBoxFactory() const = 0;
};
