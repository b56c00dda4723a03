/*
 * Turns the bytes of one cell into a LODMesh and owns the result through the inherited instance
 * pointer. The flip flag, pool and base level are fixed at construction and go into each decode.
 */
#include "engine/dataset/LODMeshInstantiator.h"

#include "engine/dataset/LODMesh.h"
#include "foundation/Log.h"
#include "foundation/PerformanceCounter.h"

#include <string>

LODMeshInstantiator::LODMeshInstantiator(bool flipV, const VertexPool* pool, std::uint32_t baseLevel)
    : m_flipV(flipV)
    , m_pool(pool)
    , m_baseLevel(baseLevel)
{
}

// Has to happen here: once this destructor is done, a virtual call no longer reaches this class's
// release().
LODMeshInstantiator::~LODMeshInstantiator()
{
    releaseIfHeld();
}

bool LODMeshInstantiator::instantiate(
    std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* bytes, std::uint32_t size)
{
    static auto* timing = perf::getTimingCounter("Instantiation/LODMesh", 0x3, 0, PERF_LOCATION);
    perf::TimingScope timed(timing);
    std::string error;
    std::unique_ptr<LODMesh> mesh = LODMesh::decode(x, y, level, bytes, size, m_pool, m_baseLevel, m_flipV, &error);
    if (!mesh) {
        logging::error() << error;
        return false;
    }
    // The old mesh goes only after decoding has succeeded, so a bad cell cannot cost the current
    // one.
    releaseIfHeld();
    instance = mesh.release();
    return true;
}

bool LODMeshInstantiator::instantiatePartial(
    std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t*, std::uint32_t, float)
{
    logging::error() << "LODMeshInstantiator: should never get here...";
    return false;
}

const std::uint8_t* LODMeshInstantiator::serialize(std::uint32_t& size)
{
    size = 0;
    return nullptr;
}

// The cast gives delete the real type. With no instance held this does nothing.
void LODMeshInstantiator::release()
{
    delete static_cast<LODMesh*>(instance);
    instance = nullptr;
}

std::uint32_t LODMeshInstantiator::byteSize() const
{
    return instance ? mesh()->byteSize() : 0;
}

// Copies the settings and shares the pool, but not the decoded mesh.
std::unique_ptr<StreamInstantiator> LODMeshInstantiator::clone() const
{
    return std::make_unique<LODMeshInstantiator>(m_flipV, m_pool, m_baseLevel);
}
