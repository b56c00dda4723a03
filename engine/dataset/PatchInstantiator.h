#pragma once
// The instantiator of "geometry" cells: decodes a cell's bytes into a
// TerrainPatch (PatchDecode) that stays the instance until it is released.
// A cell that does not decode is logged and leaves no instance.
//
// It keeps the georeference factory that its dataset handed over when it was
// made (clones copy the pointer; the dataset owns the factory); decoding does
// not use it, and on a dataset's first load it is still null.
//
// Threads: instantiate runs on the tile pipeline's instantiation worker,
// release and byteSize on whichever thread the cache calls them;
// each cache entry has its own instantiator, so no lock is needed. Nothing
// here calls GL: the patch's GL buffers are made and freed by the terrain
// nodes on the GL thread.

#include "engine/dataset/StreamInstantiatorFactory.h"
#include "quadstore/StreamInstantiator.h"

#include <functional>
#include <memory>

class GeoRefFactory;
class TerrainPatch;

class PatchInstantiator : public StreamInstantiator {
public:
    explicit PatchInstantiator(GeoRefFactory* geoRefFactory = nullptr);
    ~PatchInstantiator() override;

    using StreamInstantiator::instantiate;
    // Decodes the cell into a new patch; false (logged, no instance) for a
    // cell that does not decode.
    bool instantiate(std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* bytes,
        std::uint32_t size) override;
    // Patches are never written back: logs an error and answers null.
    const std::uint8_t* serialize(std::uint32_t& size) override;
    void release() override;
    // The patch's mesh bytes; 0 without patch.
    std::uint32_t byteSize() const override;
    std::unique_ptr<StreamInstantiator> clone() const override;

    // The instance, null while there is none.
    TerrainPatch* patch() const { return static_cast<TerrainPatch*>(instance); }
    GeoRefFactory* geoRefFactory() const { return m_geoRefFactory; }

private:
    GeoRefFactory* m_geoRefFactory; // the dataset's, not owned
};

// Makes the "geometry" channel's instantiators, each with the georeference
// factory that the getter answers at that moment (the terrain dataset binds
// it to its own geoRefFactory()).
class PatchInstantiatorFactory : public StreamInstantiatorFactory {
public:
    using GeoRefFactoryGetter = std::function<GeoRefFactory*()>;
    explicit PatchInstantiatorFactory(GeoRefFactoryGetter getter);
    std::unique_ptr<StreamInstantiator> create() override;

private:
    GeoRefFactoryGetter m_getter;
};
