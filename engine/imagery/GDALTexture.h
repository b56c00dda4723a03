#pragma once
// Reading a projected photograph's image through GDAL: GDALTexture cuts the
// whole image, reduced by 2^level, into tiles of at most m x m pixels, one
// RGB texture each, row by row from the top left; countTiles says how many
// that makes. Each tile keeps its pixel window in the full-resolution image
// and the window as fractions of the image (u from the left edge, v up
// from the bottom edge).
//
// Tiles are read at the reduced size by GDAL directly, so memory stays
// bounded by the tiles themselves. A file that no longer opens (moved or
// deleted since it was added) throws "cannot open the dataset '<file>'".
//
// GUI thread only (GDAL's shared datasets are opened per call).

#include <memory>
#include <string>
#include <vector>

class GDALDataset;
class TextureMap;

// GDALOpenShared, read-only; closed when the last holder lets go. Throws
// std::runtime_error "cannot open the dataset '<file>'".
std::shared_ptr<GDALDataset> openSharedGDALDataset(const std::string& fileName, bool readOnly = true);

class GDALTexture {
public:
    struct Tile {
        // Pixel window in the full-resolution image: x0, y0 inclusive (y0
        // the top row), x1, y1 exclusive.
        int x0 = 0, x1 = 0;
        int y1 = 0, y0 = 0;
        float uMin = 0.0f, uMax = 0.0f;
        float vMin = 0.0f, vMax = 0.0f;
        // Its pixels: a TextureMapImage of 8-bit RGB.
        std::shared_ptr<TextureMap> texture;
    };

    // ceil((width >> level) / m) * ceil((height >> level) / m). Throws for
    // a file that does not open, m below 1 or a level outside 0..30.
    static int countTiles(const std::string& fileName, int tileSize, int level);

    // Replaces the tiles with those of the file at tile size m and the
    // level. Throws as countTiles, and when GDAL cannot read the pixels; the
    // tiles are empty then.
    void readImage(const std::string& fileName, int tileSize, int level);

    int getTileCount() const { return static_cast<int>(m_tiles.size()); }
    // A copy (the texture shared); throws std::out_of_range for a bad index.
    Tile getTile(int index) const;
    void clear() { m_tiles.clear(); }

private:
    std::vector<Tile> m_tiles;
};
