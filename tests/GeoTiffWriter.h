/*
 * Creates the file, sets its optional georeference, then writes the pixels band by band and row by
 * row through one row buffer. The overload taking a reference forwards to the one taking a
 * pointer, where null means no geotransform.
 */
#pragma once
// Small 8-bit GeoTIFFs for the tests, written through GDAL: any number of
// bands, a geotransform (or none) and a spatial reference by EPSG code (0:
// none), the pixels from a function.
//
//   geotiffwriter::write(path, 64, 64, 3, { 600000, 100, 0, 5205000, 0, -100 }, 32632,
//       [](int x, int y) { return geotiffwriter::Pixel { 255, 0, 0, 255 }; });

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace geotiffwriter {

using Pixel = std::array<std::uint8_t, 4>;
using GeoTransform = std::array<double, 6>;

// The function is asked again for each band, so 64 by 64 pixels in 3 bands make 12288 calls, and
// it should give the same pixel for the same x and y. The result covers creating the file and
// writing the rows.
inline bool write(const std::string& path, int width, int height, int bands, const GeoTransform* geoTransform,
    int epsg, const std::function<Pixel(int, int)>& pixel)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (!driver)
        return false;
    GDALDataset* dataset = driver->Create(path.c_str(), width, height, bands, GDT_Byte, nullptr);
    if (!dataset)
        return false;
    if (geoTransform) {
        // A copy, because the caller's transform is const and GDAL may want a mutable pointer.
        GeoTransform g = *geoTransform;
        dataset->SetGeoTransform(g.data());
    }
    if (epsg > 0) {
        OGRSpatialReference reference;
        reference.importFromEPSG(epsg);
        char* wkt = nullptr;
        reference.exportToWkt(&wkt);
        dataset->SetProjection(wkt);
        // GDAL allocated the text, so its own free function must release it.
        CPLFree(wkt);
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
    bool ok = true;
    for (int b = 0; b < bands && ok; ++b)
        for (int y = 0; y < height && ok; ++y) {
            // Bands past the fourth repeat the pixel's fourth value.
            for (int x = 0; x < width; ++x)
                row[static_cast<std::size_t>(x)] = pixel(x, y)[static_cast<std::size_t>(b < 4 ? b : 3)];
            // GDAL counts bands from 1. A failed row ends both loops.
            ok = dataset->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Byte, 0, 0)
                == CE_None;
        }
    // Closing flushes the file and is needed after a failed row too.
    GDALClose(dataset);
    return ok;
}

inline bool write(const std::string& path, int width, int height, int bands, const GeoTransform& geoTransform,
    int epsg, const std::function<Pixel(int, int)>& pixel)
{
    return write(path, width, height, bands, &geoTransform, epsg, pixel);
}

} // namespace geotiffwriter
