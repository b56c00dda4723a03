#pragma once
// The instantiator of "geometry" cells: decodes a cell's bytes into a
// TerrainPatch (PatchDecode) that stays the instance until it is released.
// A cell that does not decode is logged and leaves no instance.
//
// It keeps the georeference factory that its dataset handed over when it was
// made (clones share it); decoding does not use it, and on a dataset's first
// load it is still null.
//
// Threads: instantiateFull runs on the tile pipeline's instantiation worker,
// releaseInstance and instanceSize on whichever thread the cache calls them;
// each cache entry has its own instantiator, so no lock is needed. Nothing
// here calls GL: the patch's GL buffers are made and freed by the terrain
// nodes on the GL thread.

#include "quadstore/StreamInstantiator.h"

#include <memory>

class GeoRefFactory;
class TerrainPatch;

class PatchInstantiator : public StreamInstantiator {
public:
    explicit PatchInstantiator(std::shared_ptr<GeoRefFactory> geoRefFactory = nullptr);
    ~PatchInstantiator() override;

    bool instantiateFull(std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* data,
        std::uint32_t size) override;
    // Patches are never written back: logs an error and answers null.
    const std::uint8_t* serialise(std::uint32_t& size) override;
    void releaseInstance() override;
    std::uint32_t instanceSize() const override;
    std::unique_ptr<StreamInstantiator> clone() const override;

    // The instance, null while there is none.
    TerrainPatch* patch() const { return static_cast<TerrainPatch*>(instance); }
    const std::shared_ptr<GeoRefFactory>& geoRefFactory() const { return m_geoRefFactory; }

private:
    std::shared_ptr<GeoRefFactory> m_geoRefFactory;
};
