/*
 * Draws the generated relief as an RGB GeoTIFF, one image row at a time. writeReliefMap checks the
 * size the pixel size leads to, creates and georeferences the file, then walks down the rows
 * asking reliefHeight for the heights at pixel corners. The four corners of a pixel give both its
 * colour, through tint on their mean, and its contour, through their lowest and highest value. Two
 * rows of corner heights are all that is held, and the lower one becomes the upper one of the next
 * row.
 */
#include "tools/makedataset/lib/ReliefMap.h"

#include "tools/makedataset/lib/ReliefModel.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cpl_string.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace datasetmaker {

namespace {

// Pale map colours from the valleys (green) over the pastures (yellow) to
// rock (light brown) and the heights (white).
void tint(double height, std::uint8_t rgb[3])
{
    struct Stop {
        double height;
        double r, g, b;
    };
    // The stops must stay in rising order of height, because the search in tint takes the first
    // one above the height. Heights below the first stop get its colour, since t is clamped to 0.
    static const Stop stops[] = { { 700, 196, 226, 178 }, { 1500, 232, 236, 182 }, { 2300, 236, 214, 170 },
        { 3000, 222, 204, 190 }, { 3600, 250, 250, 250 } };
    const std::size_t n = sizeof stops / sizeof stops[0];
    const Stop* a = &stops[0];
    const Stop* b = &stops[0];
    if (height >= stops[n - 1].height) {
        a = b = &stops[n - 1];
    } else {
        for (std::size_t i = 1; i < n; ++i)
            if (height < stops[i].height) {
                a = &stops[i - 1];
                b = &stops[i];
                break;
            }
    }
    // When both pointers are on one stop the division would be 0 / 0, so t is 0 there. A height of
    // 1100 lies halfway between 700 and 1500: t = 0.5 and the red value is 196 + 36 * 0.5 = 214.
    const double t = b->height > a->height ? std::clamp((height - a->height) / (b->height - a->height), 0.0, 1.0) : 0.0;
    rgb[0] = static_cast<std::uint8_t>(std::lround(a->r + (b->r - a->r) * t));
    rgb[1] = static_cast<std::uint8_t>(std::lround(a->g + (b->g - a->g) * t));
    rgb[2] = static_cast<std::uint8_t>(std::lround(a->b + (b->b - a->b) * t));
}

} // namespace

bool writeReliefMap(const std::string& path, double pixelSize, std::string* error)
{
    const ReliefExtent extent;
    // The extent of 20000 m at 10 m per pixel gives 2000 pixels a side; the upper limit of 20000
    // is reached at 1 m.
    const int side = static_cast<int>(std::lround(extent.size / pixelSize));
    if (side < 2 || side > 20000) {
        if (error)
            *error = "the pixel size gives a map of " + std::to_string(side) + " pixels a side";
        return false;
    }
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    CPLStringList options;
    options.AddString("COMPRESS=DEFLATE");
    options.AddString("INTERLEAVE=PIXEL");
    GDALDataset* dataset = driver ? driver->Create(path.c_str(), side, side, 3, GDT_Byte, options.List()) : nullptr;
    if (!dataset) {
        if (error)
            *error = "cannot write " + path + ": " + CPLGetLastErrorMsg();
        return false;
    }
    // The origin is the outer corner of the north-west pixel. Rows run south, hence the negative
    // row spacing.
    double geoTransform[6] = { extent.originX, pixelSize, 0.0, extent.originY, 0.0, -pixelSize };
    dataset->SetGeoTransform(geoTransform);
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    dataset->SetSpatialRef(&utm);

    // Heights at the pixel corners of two rows: a contour passes through a
    // pixel where the 100 m steps of its corners differ.
    auto heightAt = [&](int column, int row) {
        return reliefHeight(extent, extent.originX + column * pixelSize, extent.originY - row * pixelSize);
    };
    // A row of side pixels has side + 1 corners, so the last pixel can read element i + 1.
    std::vector<double> above(static_cast<std::size_t>(side + 1)), below(above.size());
    for (int x = 0; x <= side; ++x)
        above[static_cast<std::size_t>(x)] = heightAt(x, 0);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(side) * 3);
    // Pixels per kilometre, 100 at 10 m. At 3000 m per pixel the quotient rounds to 0, and the
    // maximum keeps the modulo below from dividing by zero.
    const int gridStep = std::max(1, static_cast<int>(std::lround(1000.0 / pixelSize)));
    bool ok = true;
    for (int y = 0; y < side && ok; ++y) {
        for (int x = 0; x <= side; ++x)
            below[static_cast<std::size_t>(x)] = heightAt(x, y + 1);
        for (int x = 0; x < side; ++x) {
            const std::size_t i = static_cast<std::size_t>(x);
            const double corners[4] = { above[i], above[i + 1], below[i], below[i + 1] };
            const double low = *std::min_element(corners, corners + 4);
            const double high = *std::max_element(corners, corners + 4);
            std::uint8_t* p = &row[i * 3];
            tint(0.25 * (corners[0] + corners[1] + corners[2] + corners[3]), p);
            // Corners at 1490 and 1510 m fall into steps 2 and 3 of 500 m, so the pixel is on a
            // contour. The 500 m test comes first because such a crossing is a crossing of a 100 m
            // step as well.
            if (std::floor(low / 500.0) != std::floor(high / 500.0)) {
                p[0] = 120, p[1] = 70, p[2] = 30;
            } else if (std::floor(low / 100.0) != std::floor(high / 100.0)) {
                // Minor contours are mixed half and half with the height colour, where the 500 m
                // ones replace it.
                p[0] = static_cast<std::uint8_t>((p[0] + 150) / 2);
                p[1] = static_cast<std::uint8_t>((p[1] + 100) / 2);
                p[2] = static_cast<std::uint8_t>((p[2] + 50) / 2);
            }
            // Drawn last, so that the grid covers contours and its pixels are exactly black.
            if (x % gridStep == 0 || y % gridStep == 0)
                p[0] = p[1] = p[2] = 0;
        }
        // The spacings describe the interleaved buffer: 3 bytes to the next pixel, side * 3 to the
        // next line, 1 to the next band. A failure ends the loop through ok, and the dataset is
        // still closed.
        ok = dataset->RasterIO(GF_Write, 0, y, side, 1, row.data(), side, 1, GDT_Byte, 3, nullptr, 3,
                 static_cast<GSpacing>(side) * 3, 1, nullptr)
            == CE_None;
        above.swap(below);
    }
    GDALClose(dataset);
    if (!ok && error)
        *error = "cannot write " + path + ": " + CPLGetLastErrorMsg();
    return ok;
}

} // namespace datasetmaker
