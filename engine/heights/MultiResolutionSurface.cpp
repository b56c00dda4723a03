/*
 * Keeps height rasters sorted by resolution as they are added, so that a query can walk them front
 * to back and stop at the first that contains the position.
 */
#include "engine/heights/MultiResolutionSurface.h"

#include "engine/heights/InterpolatingSurface.h"

#include <algorithm>

MultiResolutionSurface::MultiResolutionSurface() = default;

MultiResolutionSurface::~MultiResolutionSurface() = default;

bool MultiResolutionSurface::addRaster(const std::string& file, bool isofield, bool* placed)
{
    auto raster = std::make_unique<InterpolatingSurface>();
    if (placed)
        *placed = false;
    if (!raster->load(file, isofield))
        return false;
    if (placed)
        *placed = raster->isPlaced();
    const float resolution = raster->resolution();
    // The strict comparison puts equal resolutions in load order: adding 30 to 10, 30, 90 places
    // it before 90.
    const auto before = std::find_if(m_rasters.begin(), m_rasters.end(),
        [resolution](const std::unique_ptr<InterpolatingSurface>& r) { return r->resolution() > resolution; });
    m_rasters.insert(before, std::move(raster));
    return true;
}

bool MultiResolutionSurface::getHeight(const GeodCoordf& position, int mode, float& height) const
{
    if (m_rasters.empty()) {
        height = 0.0f;
        return true;
    }
    // The raster that contains the position has the final word: if its getHeight fails, no coarser
    // one is tried. The last is left out because it answers without being asked contains.
    for (std::size_t i = 0; i + 1 < m_rasters.size(); ++i)
        if (m_rasters[i]->contains(position))
            return m_rasters[i]->getHeight(position, mode, height);
    return m_rasters.back()->getHeight(position, mode, height);
}

bool MultiResolutionSurface::contains(const GeodCoordf& position) const
{
    return std::any_of(m_rasters.begin(), m_rasters.end(),
        [&position](const std::unique_ptr<InterpolatingSurface>& r) { return r->contains(position); });
}
