// Seeds of the target ortho_image: small georeferenced images written with
// GDAL in the forms the panel of draped images meets: GeoTIFFs of 3 and 4
// bands (striped, tiled, compressed), a grey one, one without projection and
// one without geotransform.

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cpl_string.h>
#include <cpl_vsi.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds the GeoTIFF in GDAL's memory file system and copies its bytes into dir, which must exist
// already.
void writeSeed(const fs::path& dir, const std::string& name, int width, int height, int bands, bool geoTransform,
    bool projection, const std::vector<std::string>& options)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (!driver)
        throw std::runtime_error("no GTiff driver");
    const std::string path = "/vsimem/" + name;
    CPLStringList creation;
    for (const std::string& option : options)
        creation.AddString(option.c_str());
    GDALDataset* dataset = driver->Create(path.c_str(), width, height, bands, GDT_Byte, creation.List());
    if (!dataset)
        throw std::runtime_error("cannot create " + name);
    if (geoTransform) {
        // Origin and pixel size, north up, without rotation: column 24, row 16 lies at 600000 + 24
        // * 25 = 600600 and 5205000 - 16 * 25 = 5204600.
        double g[6] = { 600000.0, 25.0, 0.0, 5205000.0, 0.0, -25.0 };
        dataset->SetGeoTransform(g);
    }
    if (projection) {
        OGRSpatialReference utm;
        utm.importFromEPSG(32632);
        dataset->SetSpatialRef(&utm);
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
    for (int b = 1; b <= bands; ++b)
        for (int y = 0; y < height; ++y) {
            // A chequerboard of 4 by 4 pixel squares, 0 or 60 times the band number. The fourth
            // band reaches 240; a fifth would give 300 and wrap to 44 in a byte.
            for (int x = 0; x < width; ++x)
                row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(((x / 4 + y / 4) % 2) ? 60 * b : 0);
            if (dataset->GetRasterBand(b)->RasterIO(GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Byte, 0, 0)
                != CE_None)
                throw std::runtime_error("cannot write " + name);
        }
    // Closing writes out what GDAL still holds, so it has to come before the file's bytes are
    // taken.
    GDALClose(dataset);
    vsi_l_offset length = 0;
    // TRUE removes the memory file and hands its buffer to the caller, hence the CPLFree below.
    GByte* bytes = VSIGetMemFileBuffer(path.c_str(), &length, TRUE);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
    CPLFree(bytes);
    if (!out)
        throw std::runtime_error("cannot write the seed " + name);
}

} // namespace

void makeOrthoImageSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    writeSeed(dir, "rgb.tif", 24, 16, 3, true, true, {});
    // 40 is no multiple of 16, so the image takes 3 by 3 tiles, and the last ones in each
    // direction hold only 8 pixels of it.
    writeSeed(dir, "rgba-tiled.tif", 40, 40, 4, true, true, { "TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16" });
    writeSeed(dir, "rgb-deflate.tif", 32, 32, 3, true, true, { "COMPRESS=DEFLATE", "INTERLEAVE=PIXEL" });
    writeSeed(dir, "rgb-packbits-band.tif", 20, 12, 3, true, true, { "COMPRESS=PACKBITS", "INTERLEAVE=BAND" });
    writeSeed(dir, "grey.tif", 16, 16, 1, true, true, {});
    writeSeed(dir, "no-projection.tif", 16, 8, 3, true, false, {});
    writeSeed(dir, "no-geotransform.tif", 8, 8, 3, false, true, {});
}
