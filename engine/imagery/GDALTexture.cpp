/*
 * Cuts an image file into reduced RGB tiles ready to be used as textures, and counts them without
 * reading pixels. countTiles and readImage share the argument check, the opening of the dataset
 * and the rounding in tilesAlong, so their tile counts agree up to the cap in countTiles.
 * readImage builds its tiles in a local list and stores them only after the last one has been
 * read; getTile then hands out copies from that list.
 */
#include "engine/imagery/GDALTexture.h"

#include "engine/geo/GDALRasterHelpers.h"
#include "engine/gl/TextureMapImage.h"
#include "terrain-support/ImageBuffer.h"

#include <gdal_priv.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace {

// With this limit the shift of a 31-bit tile size in readImage stays below 2^61 and fits 64 bits.
const int kLargestLevel = 30;

void checkTiling(int tileSize, int level)
{
    if (tileSize < 1)
        throw std::runtime_error("GDALTexture: the tile size must be at least 1 pixel");
    if (level < 0 || level > kLargestLevel)
        throw std::runtime_error("GDALTexture: the reduction level must lie within 0 and 30");
}

// Reduces first, then rounds the division up: 10000 pixels at level 2 are 2500, and (2500 + 511) /
// 512 gives 5 tiles of 512. A side shorter than 2^level reduces to 0 and gives no tiles.
std::int64_t tilesAlong(int pixels, int tileSize, int level)
{
    const std::int64_t reduced = static_cast<std::int64_t>(pixels) >> level;
    return (reduced + tileSize - 1) / tileSize;
}

} // namespace

std::shared_ptr<GDALDataset> openSharedGDALDataset(const std::string& fileName, bool readOnly)
{
    std::shared_ptr<GDALDataset> dataset = openGDALDataset(fileName, readOnly, true);
    if (!dataset || dataset->GetRasterXSize() <= 0 || dataset->GetRasterYSize() <= 0)
        throw std::runtime_error("cannot open the dataset '" + fileName + "'");
    return dataset;
}

int GDALTexture::countTiles(const std::string& fileName, int tileSize, int level)
{
    checkTiling(tileSize, level);
    const std::shared_ptr<GDALDataset> dataset = openSharedGDALDataset(fileName);
    const std::int64_t count = tilesAlong(dataset->GetRasterXSize(), tileSize, level)
        * tilesAlong(dataset->GetRasterYSize(), tileSize, level);
    // The product is formed in 64 bits and capped at 1073741824, so the cast to int cannot
    // overflow.
    return static_cast<int>(std::min<std::int64_t>(count, 1 << 30));
}

void GDALTexture::readImage(const std::string& fileName, int tileSize, int level)
{
    // Cleared before anything can throw, so a failed read leaves no tiles of the previous file
    // behind.
    m_tiles.clear();
    checkTiling(tileSize, level);
    const std::shared_ptr<GDALDataset> dataset = openSharedGDALDataset(fileName);
    const int width = dataset->GetRasterXSize(), height = dataset->GetRasterYSize();
    const int bandCount = dataset->GetRasterCount();
    if (bandCount < 1)
        throw std::runtime_error(fileName + ": the image has no channels");
    // Grey images give three equal channels.
    int bands[3] = { 1, 2, 3 };
    // Two-band images also repeat band 1, leaving their second band out; beyond three bands, only
    // the first three are read.
    if (bandCount < 3)
        bands[1] = bands[2] = 1;

    // Full-resolution pixels covered by one tile edge: 512 at level 2 spans 2048.
    const std::int64_t edge = static_cast<std::int64_t>(tileSize) << level;
    const std::int64_t columns = tilesAlong(width, tileSize, level), rows = tilesAlong(height, tileSize, level);
    std::vector<Tile> tiles;
    // The cap keeps a huge tile count from claiming memory before the first pixel is read; the
    // vector grows past 64 as needed.
    tiles.reserve(static_cast<std::size_t>(std::min<std::int64_t>(columns * rows, 64)));
    for (std::int64_t ty = 0; ty < rows; ++ty) {
        for (std::int64_t tx = 0; tx < columns; ++tx) {
            Tile tile;
            tile.x0 = static_cast<int>(tx * edge);
            tile.y0 = static_cast<int>(ty * edge);
            // The last column and row take what is left: at width 10000 and edge 2048 the fifth
            // tile starts at 8192 and is 1808 wide, 452 pixels after reduction by 4.
            const int w = static_cast<int>(std::min<std::int64_t>(width - tile.x0, edge));
            const int h = static_cast<int>(std::min<std::int64_t>(height - tile.y0, edge));
            tile.x1 = tile.x0 + w;
            tile.y1 = tile.y0 + h;
            tile.uMin = static_cast<float>(double(tile.x0) / width);
            tile.uMax = static_cast<float>(double(tile.x1) / width);
            // Rows count down from the top but v counts up from the bottom, so y1 gives vMin and
            // y0 gives vMax: rows 0 to 2048 of 10000 span v 0.7952 to 1.
            tile.vMin = static_cast<float>(1.0 - double(tile.y1) / height);
            tile.vMax = static_cast<float>(1.0 - double(tile.y0) / height);

            // A window narrower than 2^level still gives one pixel.
            const int bufferWidth = std::max(1, w >> level), bufferHeight = std::max(1, h >> level);
            auto buffer = std::make_shared<ImageBuffer>();
            if (!buffer->create(static_cast<uint32_t>(bufferWidth), static_cast<uint32_t>(bufferHeight), PIXEL_I888))
                throw std::runtime_error("not enough memory for a tile of '" + fileName + "'");
            // The buffer is smaller than the window above level 0, which makes GDAL do the
            // reduction. The spacings 3, bufferWidth * 3 and 1 interleave the channels as RGB with
            // no padding between rows.
            const CPLErr result = dataset->RasterIO(GF_Read, tile.x0, tile.y0, w, h, buffer->data(), bufferWidth,
                bufferHeight, GDT_Byte, 3, bands, 3, static_cast<GSpacing>(bufferWidth) * 3, 1, nullptr);
            if (result != CE_None)
                throw std::runtime_error("cannot read the pixels of '" + fileName + "'");
            tile.texture = std::make_shared<TextureMapImage>(std::move(buffer), TextureMap::OwnsTexture);
            tiles.push_back(std::move(tile));
        }
    }
    m_tiles = std::move(tiles);
}

GDALTexture::Tile GDALTexture::getTile(int index) const
{
    // Tested before the cast, which would turn a negative index into a huge one.
    if (index < 0 || index >= getTileCount())
        throw std::out_of_range("GDALTexture::getTile: index out of range");
    return m_tiles[static_cast<std::size_t>(index)];
}
