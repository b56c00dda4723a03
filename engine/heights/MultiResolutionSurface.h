#pragma once
// MultiResolutionSurface: the rasters of one height level, finest first. The
// finest raster that contains a position answers; where none but the last
// does, the last (coarsest) answers regardless.
//
// Threads: filled while loading, then queried from the GUI thread.

#include "engine/heights/IsoSurface.h"

#include <memory>
#include <string>
#include <vector>

class InterpolatingSurface;

class MultiResolutionSurface : public IsoSurface {
public:
    MultiResolutionSurface();
    ~MultiResolutionSurface() override;
    MultiResolutionSurface(const MultiResolutionSurface&) = delete;
    MultiResolutionSurface& operator=(const MultiResolutionSurface&) = delete;

    // Loads the file into a new raster (Isofield or GDAL) and inserts it
    // after every raster of finer or equal resolution. False, and nothing
    // added, when the file does not load. *placed (when given) tells
    // whether positions find the loaded raster (its coordinate system was
    // read).
    bool addRaster(const std::string& file, bool isofield, bool* placed = nullptr);

    // No raster: height 0 and true.
    bool getHeight(const GeodCoordf& position, int mode, float& height) const override;
    bool contains(const GeodCoordf& position) const override;

    std::size_t rasterCount() const { return m_rasters.size(); }
    const InterpolatingSurface& raster(std::size_t index) const { return *m_rasters[index]; }

private:
    std::vector<std::unique_ptr<InterpolatingSurface>> m_rasters;
};
