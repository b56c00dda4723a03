/*
 * Decodes the bytes of a geometry cell into a TerrainPatch and owns the result through the raw
 * instance pointer. A new decode or destruction releases the patch held before.
 */
#include "engine/PatchInstantiator.h"

#include "engine/PatchDecode.h"
#include "engine/TerrainPatch.h"
#include "foundation/Log.h"

#include <limits>
#include <string>

PatchInstantiator::PatchInstantiator(std::shared_ptr<GeoRefFactory> geoRefFactory)
    : m_geoRefFactory(std::move(geoRefFactory))
{
}

PatchInstantiator::~PatchInstantiator()
{
    releaseInstance();
}

bool PatchInstantiator::instantiateFull(
    std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* data, std::uint32_t size)
{
    // The old patch goes first, so a failed decode leaves no instance.
    releaseInstance();
    std::string error;
    // Null data is passed on with size 0, whatever size the caller gave.
    std::unique_ptr<TerrainPatch> patch = decodeTerrainPatch(data, data ? size : 0, &error);
    if (!patch) {
        logging::error() << "PatchInstantiator: cannot decode the geometry cell (" << x << ", " << y << ") of level "
                         << level << " (" << size << " bytes): " << error;
        return false;
    }
    // Ownership leaves the unique_ptr here; releaseInstance deletes the patch.
    instance = patch.release();
    return true;
}

const std::uint8_t* PatchInstantiator::serialise(std::uint32_t& size)
{
    logging::error() << "PatchInstantiator: should never get here...";
    size = 0;
    return nullptr;
}

void PatchInstantiator::releaseInstance()
{
    // Deleting null does nothing, so repeated calls are harmless once instance is cleared.
    delete patch();
    instance = nullptr;
}

std::uint32_t PatchInstantiator::instanceSize() const
{
    const TerrainPatch* p = patch();
    if (!p)
        return 0;
    const std::size_t bytes = p->byteSize();
    // Clamped, not wrapped: 5 GiB reports 4294967295 instead of 1 GiB.
    return bytes > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                              : std::uint32_t(bytes);
}

std::unique_ptr<StreamInstantiator> PatchInstantiator::clone() const
{
    // The clone shares the factory but is not given the decoded patch.
    return std::make_unique<PatchInstantiator>(m_geoRefFactory);
}
