#pragma once
// Makes a terrain dataset from a height grid and, optionally, an image grid:
//   "<out>.wb"  the cell store with a "geometry" channel (terrain patches)
//               and a "texturemap" channel (tile images in a chosen codec);
//   "<out>.bb"  the height range of every geometry cell.
//
// Layout. The height grid's samples are the corners of the dataset's pixels:
// W x H samples make a raster of (W - 1) x (H - 1) pixels whose origin is
// sample (0, 0). A geometry cell of tile edge T at level shift s holds the
// samples T * 2^s * (x, y) + 2^s * (i, j) for i, j = 0 .. T (fewer where
// the raster ends; positions beyond the last sample take the last one).
// Where the surface is nearly flat a patch keeps fewer samples (the
// right-triangle thinning of patchwriter::simplifiedGridTin, within
// options.maxError sample spacings of the full grid), so that a cell costs
// triangles where its relief has detail, whatever its level.
// Patch positions are cell fractions and patch heights are in cell widths
// (metres / (T * 2^s * pixel size)), the units the terrain cell transform
// scales by the cell's width. The texture channel has the same cells at
// twice the resolution: tiles of 2T pixels of half the pixel size.
//
// Without an image the texture is computed from height and slope
// (TerrainColouring). The bounding box of a cell is the height range of its
// own samples joined with those of its children.
//
// Threads: make() encodes cells on worker threads (options.threads), in
// batches; the store is written by the calling thread, in cell order.
// Progress is reported on the calling thread.

#include "tools/makedataset/lib/SampleGrid.h"

#include <cstdint>
#include <functional>
#include <string>

namespace datasetmaker {

enum class TextureCodec { Jpeg, Png, Dxt1, Raw };

// "jpeg", "png", "dxt1", "raw"; false for any other name.
bool parseTextureCodec(const std::string& name, TextureCodec& codec);
// The format code written in front of texture cells.
int textureFormatCode(TextureCodec codec);

struct MakerOptions {
    std::uint32_t tileEdge = 128; // geometry samples per cell side: 16, 32, 64 or 128
    TextureCodec codec = TextureCodec::Jpeg;
    int quality = 85; // JPEG
    unsigned threads = 0; // 0: the machine's cores
    enum class Index { Dense, Sparse, Clustered } index = Index::Dense;
    // Vertical resolution of the finest level, metres.
    double heightStep = 0.1;
    // How far, in sample spacings of the cell's level, the thinned-out
    // surface of a cell may lie from the triangles through all of its
    // samples; below 0 every sample is kept.
    double maxError = 0.25;
};

struct MakerResult {
    std::uint64_t cells = 0; // geometry cells (each also has a texture cell)
    std::uint32_t levels = 0;
    std::uint64_t storeBytes = 0;
    float minHeight = 0, maxHeight = 0;
};

// The grid of texture pixel centres for a height grid: half the spacing,
// 2 (W - 1) x 2 (H - 1) pixels over the same raster (where an image raster
// is sampled).
UtmGrid textureGridOf(const UtmGrid& heights);

// Called with cells done and cells in all.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Writes the dataset "<out>" from the height grid (one band, metres) placed
// on the UTM grid, with colours from image (three bands, or null). False
// with *error on bad options, a failed read or a failed write.
bool makeDataset(const std::string& out, const SampleGrid& heights, const UtmGrid& grid, const SampleGrid* image,
    const MakerOptions& options, const Progress& progress, MakerResult* result, std::string* error);

// One cell's bytes, as makeDataset writes them (for benchmarks and tests).
struct EncodedCell {
    std::string patch;
    std::string texture;
    float minHeight = 0, maxHeight = 0;
};

class CellEncoder {
public:
    CellEncoder(const SampleGrid& heights, const UtmGrid& grid, const SampleGrid* image, const MakerOptions& options);
    // Cell (x, y, level) of a pyramid of `levels` levels whose raster covers
    // coveredX x coveredY finest pixels of the cell.
    bool encode(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t levels, double coveredX,
        double coveredY, EncodedCell& out, std::string* error) const;

private:
    const SampleGrid& m_heights;
    UtmGrid m_grid;
    const SampleGrid* m_image;
    MakerOptions m_options;
};

} // namespace datasetmaker
