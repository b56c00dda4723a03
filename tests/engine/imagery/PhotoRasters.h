#pragma once
// Rasters for the projected photograph tests, written with GDAL: large
// ones as sparse tiled GeoTIFFs (blocks never written read as 0, so a
// 13000 x 9000 image costs a few kilobytes), with single pixels set where
// a test looks for them.

#include <gdal_priv.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace photorasters {

struct Mark {
    int x, y;
    std::array<std::uint8_t, 3> rgb;
};

inline bool writeSparse(const std::string& path, int width, int height, int bands, const std::vector<Mark>& marks = {})
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (!driver)
        return false;
    const char* options[] = { "TILED=YES", "SPARSE_OK=TRUE", "BLOCKXSIZE=256", "BLOCKYSIZE=256", nullptr };
    GDALDataset* dataset = driver->Create(path.c_str(), width, height, bands, GDT_Byte, const_cast<char**>(options));
    if (!dataset)
        return false;
    bool ok = true;
    for (const Mark& mark : marks)
        for (int b = 0; b < bands; ++b) {
            std::uint8_t value = mark.rgb[static_cast<std::size_t>(b < 3 ? b : 2)];
            ok = ok
                && dataset->GetRasterBand(b + 1)->RasterIO(GF_Write, mark.x, mark.y, 1, 1, &value, 1, 1, GDT_Byte, 0, 0)
                    == CE_None;
        }
    GDALClose(dataset);
    return ok;
}

} // namespace photorasters
