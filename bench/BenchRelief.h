#pragma once
// A synthetic relief for the benchmarks that query heights: the samples of a
// terrain-like surface and a HeightQuery over them, written to a temporary
// Isofield file that is gone again once it is loaded.

#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"
#include "tools/isofieldwriter/IsofieldWriter.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace benchrelief {

inline const char* const kGeographicWkt
    = "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
      "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";

// side x side heights in decimetres, ridges and valleys between 1100 and
// 2900 m.
inline std::vector<std::uint16_t> wavySamples(int side)
{
    std::vector<std::uint16_t> samples(std::size_t(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double u = double(x) / side, v = double(y) / side;
            samples[std::size_t(y) * side + x] = static_cast<std::uint16_t>(
                20000.0 + 9000.0 * std::sin(u * 7.0 + std::cos(v * 5.0)) * std::cos(v * 6.0 - u * 2.0));
        }
    return samples;
}

// A HeightQuery on the datum over the samples as the header places them.
inline std::unique_ptr<HeightQuery> load(const IsofieldHeader& header, const std::vector<std::uint16_t>& samples,
    const Datum& datum, double offset)
{
    char path[] = "/tmp/velmarok-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        throw std::runtime_error("cannot create a temporary file");
    close(fd);
    std::string error;
    if (!isofieldwriter::writeIsofield(path, header, samples, &error)) {
        std::remove(path);
        throw std::runtime_error(error);
    }
    auto heights = std::make_unique<HeightQuery>(datum, offset);
    const bool loaded = heights->addSurface(path, 0.0f, true);
    std::remove(path);
    if (!loaded)
        throw std::runtime_error("the benchmark raster does not load");
    return heights;
}

} // namespace benchrelief
