/*
 * Holds the decoded patch of one geometry cell as the raw pointer instance, which owns it from a
 * successful instantiate until release deletes it. The factory makes such holders empty, and so
 * does clone.
 */
#include "engine/dataset/PatchInstantiator.h"

#include "engine/dataset/PatchDecode.h"
#include "engine/dataset/TerrainPatch.h"
#include "foundation/Log.h"

#include <limits>
#include <string>

PatchInstantiator::PatchInstantiator(GeoRefFactory* geoRefFactory)
    : m_geoRefFactory(geoRefFactory)
{
}

PatchInstantiator::~PatchInstantiator()
{
    // Has to happen here: once the base destructor runs, virtual calls no longer reach this
    // class's release.
    releaseIfHeld();
}

bool PatchInstantiator::instantiate(
    std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* bytes, std::uint32_t size)
{
    // Dropped before decoding, so a failed decode leaves no old patch behind.
    releaseIfHeld();
    std::string error;
    std::unique_ptr<TerrainPatch> patch = decodeTerrainPatch(bytes, bytes ? size : 0, &error);
    if (!patch) {
        logging::error() << "PatchInstantiator: cannot decode the geometry cell (" << x << ", " << y << ") of level "
                         << level << " (" << size << " bytes): " << error;
        return false;
    }
    instance = patch.release();
    return true;
}

const std::uint8_t* PatchInstantiator::serialize(std::uint32_t& size)
{
    logging::error() << "PatchInstantiator: should never get here...";
    size = 0;
    return nullptr;
}

void PatchInstantiator::release()
{
    // patch() restores the type, without which the patch's destructor would not run.
    delete patch();
    instance = nullptr;
}

std::uint32_t PatchInstantiator::byteSize() const
{
    const TerrainPatch* p = patch();
    if (!p)
        return 0;
    // Capped rather than wrapped: 5 GiB would otherwise report as 1 GiB.
    const std::size_t bytes = p->byteSize();
    return bytes > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                              : std::uint32_t(bytes);
}

std::unique_ptr<StreamInstantiator> PatchInstantiator::clone() const
{
    return std::make_unique<PatchInstantiator>(m_geoRefFactory);
}

PatchInstantiatorFactory::PatchInstantiatorFactory(GeoRefFactoryGetter getter)
    : m_getter(std::move(getter))
{
}

std::unique_ptr<StreamInstantiator> PatchInstantiatorFactory::create()
{
    return std::make_unique<PatchInstantiator>(m_getter ? m_getter() : nullptr);
}
