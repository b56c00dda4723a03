#pragma once
// Height rasters for the height-query and collision tests: Isofield files
// written with the project's writer and GeoTIFFs written through GDAL, both
// geographic unless told otherwise, so that a position's longitude and
// latitude are its map coordinates.
//
// The standard grid has 1-degree pixels from longitude 0 and latitude 10
// down: the centre of pixel (c, r) lies at latitude 9.5 - r, longitude
// c + 0.5, every coordinate exact in floats.

#include "engine/geo/GdalDriverRegistration.h"
#include "engine/heights/IsofieldFormat.h"
#include "tools/isofieldwriter/IsofieldWriter.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace heighttest {

inline const char* geographicWkt()
{
    return "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
           "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
}

struct Grid {
    int width = 4;
    int height = 3;
    double geoTransform[6] = { 0.0, 1.0, 0.0, 10.0, 0.0, -1.0 };
    std::string wkt = geographicWkt();

    // The centre of pixel (c, r) as a position (latitude, longitude).
    GeodCoordf centre(double c, double r) const
    {
        const double x = geoTransform[0] + (c + 0.5) * geoTransform[1] + (r + 0.5) * geoTransform[2];
        const double y = geoTransform[3] + (c + 0.5) * geoTransform[4] + (r + 0.5) * geoTransform[5];
        return { static_cast<float>(y), static_cast<float>(x) };
    }
};

// An Isofield of raw samples: header scale and offset as given (height =
// sample * scale - offset).
inline std::string writeIsofield(const std::string& path, const Grid& grid, char storage,
    const std::vector<std::uint16_t>& samples, double scale = 1.0, double offset = 0.0)
{
    IsofieldHeader header;
    header.storage = storage;
    header.width = grid.width;
    header.height = grid.height;
    std::copy(grid.geoTransform, grid.geoTransform + 6, header.geoTransform);
    header.projection = grid.wkt;
    header.scale = scale;
    header.offset = offset;
    std::string error;
    EXPECT_TRUE(isofieldwriter::writeIsofield(path, header, samples, &error)) << error;
    return path;
}

// An Isofield of heights in metres (quantised in steps of 0.01 m).
inline std::string writeHeights(
    const std::string& path, const Grid& grid, char storage, const std::function<float(int c, int r)>& height)
{
    std::vector<float> heights;
    for (int r = 0; r < grid.height; ++r)
        for (int c = 0; c < grid.width; ++c)
            heights.push_back(height(c, r));
    IsofieldHeader header;
    header.storage = storage;
    header.width = grid.width;
    header.height = grid.height;
    std::copy(grid.geoTransform, grid.geoTransform + 6, header.geoTransform);
    header.projection = grid.wkt;
    std::vector<std::uint16_t> samples;
    std::string error;
    EXPECT_TRUE(isofieldwriter::quantiseHeights(heights, 0.01, header, samples, &error)) << error;
    EXPECT_TRUE(isofieldwriter::writeIsofield(path, header, samples, &error)) << error;
    return path;
}

struct GeoTiffOptions {
    GDALDataType type = GDT_Float32;
    bool hasNoData = false;
    double noData = 0.0;
    double scale = 1.0;
    double offset = 0.0;
    int epsg = 0; // 0: the grid's WKT
};

// A one-band GeoTIFF with value(c, r) in every pixel.
inline std::string writeGeoTiff(const std::string& path, const Grid& grid, const GeoTiffOptions& options,
    const std::function<double(int c, int r)>& value)
{
    registerGdalDriversOnce();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    EXPECT_NE(driver, nullptr);
    GDALDataset* dataset = driver->Create(path.c_str(), grid.width, grid.height, 1, options.type, nullptr);
    EXPECT_NE(dataset, nullptr);
    if (!dataset)
        return path;
    double transform[6];
    std::copy(grid.geoTransform, grid.geoTransform + 6, transform);
    dataset->SetGeoTransform(transform);
    OGRSpatialReference reference;
    if (options.epsg)
        reference.importFromEPSG(options.epsg);
    else
        reference.importFromWkt(grid.wkt.c_str());
    dataset->SetSpatialRef(&reference);
    GDALRasterBand* band = dataset->GetRasterBand(1);
    if (options.hasNoData)
        band->SetNoDataValue(options.noData);
    if (options.scale != 1.0)
        band->SetScale(options.scale);
    if (options.offset != 0.0)
        band->SetOffset(options.offset);
    std::vector<double> values;
    for (int r = 0; r < grid.height; ++r)
        for (int c = 0; c < grid.width; ++c)
            values.push_back(value(c, r));
    EXPECT_EQ(band->RasterIO(GF_Write, 0, 0, grid.width, grid.height, values.data(), grid.width, grid.height,
                  GDT_Float64, 0, 0, nullptr),
        CE_None);
    GDALClose(GDALDataset::ToHandle(dataset));
    return path;
}

} // namespace heighttest
