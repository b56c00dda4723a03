#pragma once
// The instantiator of the "lod_meshes" channel: decodes one cell into a
// LODMesh (LODMesh.h) on the tile pipeline's worker. The dataset makes the
// first one from the channel header; the cache clones it per entry. The
// vertex pool belongs to the dataset and is only read here.
//
// Threads: instantiate, release, byteSize and clone on pipeline threads, one
// call at a time per instantiator; no GL call.

#include "quadstore/StreamInstantiator.h"

#include <cstdint>

class LODMesh;
class VertexPool;

class LODMeshInstantiator : public StreamInstantiator {
public:
    LODMeshInstantiator(bool flipV, const VertexPool* pool, std::uint32_t baseLevel);
    ~LODMeshInstantiator() override;

    using StreamInstantiator::instantiate;
    // Decodes the cell into a new LODMesh as the instance; false, with the
    // error logged and the instance left as it was, for a cell that fails.
    bool instantiate(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* bytes, std::uint32_t size) override;
    // Not used for LOD meshes: logs and answers false.
    bool instantiatePartial(std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* bytes,
        std::uint32_t size, float fraction) override;
    const std::uint8_t* serialize(std::uint32_t& size) override;
    void release() override;
    std::uint32_t byteSize() const override;
    std::unique_ptr<StreamInstantiator> clone() const override;

    LODMesh* mesh() const { return static_cast<LODMesh*>(instance); }
    bool flipV() const { return m_flipV; }
    const VertexPool* pool() const { return m_pool; }
    std::uint32_t baseLevel() const { return m_baseLevel; }

private:
    bool m_flipV;
    const VertexPool* m_pool;
    std::uint32_t m_baseLevel;
};
