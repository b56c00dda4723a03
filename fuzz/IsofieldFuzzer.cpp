// Fuzz target: Isofield height files. The input is the file; it is loaded as
// an interpolating surface and, when it loads, asked for heights in every
// mode at positions around and inside its raster (for geographic rasters
// the map coordinates are the positions themselves). A file that does not
// load must leave the surface empty.

#include "engine/heights/InterpolatingSurface.h"
#include "engine/heights/IsofieldFormat.h"
#include "foundation/Log.h"
#include "fuzz/FuzzSupport.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        logging::setLevels(0);
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
        return true;
    }();
    (void)quiet;
    static fuzzsupport::MemoryFile file("isofield");
    const std::string& path = file.fill(data, size);

    InterpolatingSurface surface;
    const bool loaded = surface.load(path, true);
    float height = 1.0f;
    if (!loaded) {
        if (!std::isinf(surface.resolution()) || surface.contains({ 47.0f, 10.0f })
            || !surface.getHeight({ 47.0f, 10.0f }, 0, height) || height != 0.0f)
            __builtin_trap();
        return 0;
    }
    if (size < IsofieldHeader::kSize)
        __builtin_trap();
    IsofieldHeader header;
    header.parse(data);
    const double* gt = header.geoTransform;
    double sum = surface.resolution();
    const float fractions[] = { -3.0f, -0.5f, 0.0f, 0.25f, 0.5f, 0.999f, 1.0f, 1.5f, 7.0f };
    for (float fy : fractions)
        for (float fx : fractions) {
            const double column = fx * header.width, row = fy * header.height;
            const GeodCoordf position(static_cast<float>(gt[3] + column * gt[4] + row * gt[5]),
                static_cast<float>(gt[0] + column * gt[1] + row * gt[2]));
            sum += surface.contains(position);
            for (int mode : { 0, 1, 0x10000, 0x10001, 2 })
                if (surface.getHeight(position, mode, height))
                    sum += height;
        }
    for (int y = -1; y <= header.height && y < 8; ++y)
        for (int x = -1; x <= header.width && x < 8; ++x)
            sum += surface.sample(x, y);
    volatile double sink = sum;
    (void)sink;
    return 0;
}
