/*
 * Turns a UTM height grid, with an optional image, into a tiled quadtree dataset on disk.
 * makeDataset works under a temporary name and calls writeDatasetFiles, which checks the input,
 * has the store writer lay out the pyramid, and hands its cells in batches to worker threads. The
 * workers share one CellEncoder, which samples the heights, fills gaps and produces a simplified
 * surface patch and a texture per cell. The calling thread alone then writes each batch in order
 * and records height ranges. Those ranges are merged from the finest level upwards before the
 * boxes are written, and the files are renamed last.
 */
#include "tools/makedataset/lib/DatasetMaker.h"

#include "engine/dataset/QuadtreeDomain.h"
#include "engine/dataset/TerrainQuadtreeHeader.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "tools/datasettools/DatasetWriter.h"
#include "tools/makedataset/lib/TerrainColouring.h"
#include "tools/patchwriter/PatchWriter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <thread>
#include <unistd.h>
#include <tuple>
#include <vector>

namespace datasetmaker {

// The match is exact and case-sensitive, so "JPEG" is refused. On an unknown name codec keeps the
// value the caller gave it.
bool parseTextureCodec(const std::string& name, TextureCodec& codec)
{
    static const std::pair<const char*, TextureCodec> names[] = {
        { "jpeg", TextureCodec::Jpeg },
        { "png", TextureCodec::Png },
        { "dxt1", TextureCodec::Dxt1 },
        { "raw", TextureCodec::Raw },
    };
    for (const auto& [text, value] : names)
        if (name == text) {
            codec = value;
            return true;
        }
    return false;
}

// The code serves twice in CellEncoder::encode: it selects the format of the image codec and is
// stored in front of the encoded texture.
int textureFormatCode(TextureCodec codec)
{
    switch (codec) {
    case TextureCodec::Jpeg:
        return ImageCodec::JPEG;
    case TextureCodec::Png:
        return ImageCodec::PNG;
    case TextureCodec::Dxt1:
        return ImageCodec::DXT1;
    case TextureCodec::Raw:
        return ImageCodec::Raw;
    }
    return ImageCodec::Raw;
}

// Texels lie two to a height interval and are placed by their centres, while height samples sit on
// the interval ends. With 101 samples 10 m apart from x = 1000, the texture has 200 texels of 5 m,
// the first centred at 1002.5, and both span the same 1000 m. A negative pixelY moves the first
// centre south in the same way.
UtmGrid textureGridOf(const UtmGrid& heights)
{
    UtmGrid texture = heights;
    texture.pixelX = heights.pixelX / 2;
    texture.pixelY = heights.pixelY / 2;
    texture.originX = heights.originX + texture.pixelX / 2;
    texture.originY = heights.originY + texture.pixelY / 2;
    texture.width = 2 * (heights.width - 1);
    texture.height = 2 * (heights.height - 1);
    return texture;
}

namespace {

// Smallest exponent whose power of two reaches v: 64 gives 6, and 0 or 1 gives 0. The result is
// exact only for powers of two, which the tile edge check in writeDatasetFiles ensures. v must not
// exceed 2^31, or the shift would leave the 32 bits.
unsigned log2Exact(std::uint32_t v)
{
    unsigned bits = 0;
    while ((1u << bits) < v)
        ++bits;
    return bits;
}

// Returns false in every case so that callers can report and leave in one statement; with a null
// error the message is dropped.
bool fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

// Samples without data (NaN) of an n x n grid take the mean of their
// neighbours with data, ring by ring outwards from the data, so that the
// surface runs on level past the raster's edge; a grid without any data
// takes the fallback.
void fillGaps(std::vector<float>& h, std::uint32_t n, float fallback)
{
    std::vector<std::uint32_t> gaps;
    for (std::uint32_t k = 0; k < h.size(); ++k)
        if (std::isnan(h[k]))
            gaps.push_back(k);
    if (gaps.empty())
        return;
    // Without a single known sample no ring could ever start, and the loop below would not end.
    if (gaps.size() == h.size()) {
        std::fill(h.begin(), h.end(), fallback);
        return;
    }
    std::vector<std::pair<std::uint32_t, float>> filled;
    // Each pass fills the gaps that touch data, so at least one gap goes per pass and the loop
    // ends. A gap between 10 and 14 with no other known neighbour becomes 12.
    while (!gaps.empty()) {
        filled.clear();
        std::vector<std::uint32_t> left;
        for (std::uint32_t k : gaps) {
            const std::uint32_t i = k % n, j = k / n;
            double sum = 0;
            int count = 0;
            auto take = [&](std::uint32_t other) {
                if (!std::isnan(h[other])) {
                    sum += h[other];
                    ++count;
                }
            };
            // The column and row tests keep k - 1 and k + 1 from wrapping into the neighbouring
            // row, and k - n and k + n inside the grid.
            if (i > 0)
                take(k - 1);
            if (i + 1 < n)
                take(k + 1);
            if (j > 0)
                take(k - n);
            if (j + 1 < n)
                take(k + n);
            if (count)
                filled.push_back({ k, float(sum / count) });
            else
                left.push_back(k);
        }
        // The new values go in only after the whole ring is computed. Written at once, they would
        // count as data for later gaps of the same pass, and the result would depend on the scan
        // order.
        for (const auto& [k, v] : filled)
            h[k] = v;
        gaps.swap(left);
    }
}

} // namespace

// A null image is allowed and makes encode colour the texture from heights and slopes instead.
CellEncoder::CellEncoder(const SampleGrid& heights, const UtmGrid& grid, const SampleGrid* image,
    const MakerOptions& options)
    : m_heights(heights)
    , m_grid(grid)
    , m_image(image)
    , m_options(options)
{
}

// Runs on several threads at once with the same encoder, so it changes no member and puts its
// results in out alone. coveredX and coveredY count samples of the finest level. After a failure
// out may be partly filled and must not be written.
bool CellEncoder::encode(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t levels, double coveredX,
    double coveredY, EncodedCell& out, std::string* error) const
{
    const std::uint32_t T = m_options.tileEdge;
    if (level >= levels || levels > 40)
        return fail(error, "cell level " + std::to_string(level) + " outside the pyramid");
    // Level 0 is the coarsest and levels - 1 the finest, where step is 1. With 5 levels, a cell of
    // level 2 takes every 4th sample; for T = 64 and x = 3 it starts at column 64 * 3 * 4 = 768.
    const unsigned shift = levels - 1 - level;
    const std::uint32_t step = 1u << shift;
    const std::int64_t col0 = std::int64_t(T) * x * step, row0 = std::int64_t(T) * y * step;
    const double pixelX = std::fabs(m_grid.pixelX), pixelY = std::fabs(m_grid.pixelY);

    // Heights with a border of one sample, for the slopes at the cell's edges.
    const std::uint32_t n = T + 3;
    // Sample (i, j) of the cell is found at (i + 1, j + 1) here. For T = 64 the side is 67: the 65
    // samples from edge to edge, the far edge shared with the next cell, and one more on either
    // side.
    std::vector<float> h(std::size_t(n) * n);
    if (!m_heights.sample(col0 - step, row0 - step, n, n, step, h.data(), error))
        return false;
    // Must run before anything reads h: a NaN would otherwise pass into the patch, the height
    // range and the slopes. Border samples outside the raster are filled here too.
    fillGaps(h, n, float(m_heights.fallback));
    auto at = [&](std::uint32_t i, std::uint32_t j) { return double(h[std::size_t(j) * n + i]); };

    // The patch: the samples the raster covers, in cell widths. The domain
    // rounds the width up to whole tiles, so the cell's coverage may reach
    // past the raster's last sample: the patch ends there, since samples
    // beyond it would repeat the edge's and draw streaks.
    auto samplesWithin = [step](std::int64_t first, std::int64_t count, double covered, std::uint32_t edge) {
        // Counts intervals, then returns one more for the samples that bound them. With step 4, a
        // coverage of 100 gives 25 intervals, but a raster of 90 samples starting at 0 has room
        // for (90 - 1) / 4 = 22, so 23 samples result. The 1e-9 stops rounding noise from adding
        // an interval, and the lower limit of 1 leaves at least two samples per side.
        std::uint32_t n = std::clamp<std::uint32_t>(std::uint32_t(std::ceil(covered / step - 1e-9)), 1, edge);
        const std::int64_t left = (count - 1 - first) / std::int64_t(step);
        if (left >= 1 && left < std::int64_t(n))
            n = std::uint32_t(left);
        return n + 1;
    };
    const std::uint32_t a = samplesWithin(col0, m_heights.width, coveredX, T);
    const std::uint32_t b = samplesWithin(row0, m_heights.height, coveredY, T);
    // Heights are divided by this width so that they share the unit of the patch's horizontal
    // extent. With T = 64, step 4 and 10 m pixels it is 2560 m, and a height of 1280 m becomes
    // 0.5.
    const double cellWidth = double(T) * step * pixelX;
    patchwriter::HeightGrid grid;
    grid.columns = a;
    grid.rows = b;
    grid.heights.resize(std::size_t(a) * b);
    double lo = at(1, 1), hi = lo;
    for (std::uint32_t j = 0; j < b; ++j)
        for (std::uint32_t i = 0; i < a; ++i) {
            const double metres = at(i + 1, j + 1);
            lo = std::min(lo, metres);
            hi = std::max(hi, metres);
            grid.heights[std::size_t(j) * a + i] = metres / cellWidth;
        }
    // Step is left out on purpose of the division, so cells of all levels get the same exponent. A
    // height step of 0.1 m with T = 64 and 10 m pixels gives log2(0.1 / 640) = -12.64, rounded
    // down to -13.
    const int exponent
        = std::clamp(int(std::floor(std::log2(m_options.heightStep / (double(T) * pixelX)))), -60, 30);
    patchwriter::EncodedPatch patch;
    std::string reason;
    // The option counts sample intervals of the cell's own level, and T of them make a cell width:
    // 0.5 with T = 64 becomes about 0.0078. Any negative option is passed on as -1.
    const double maxError = m_options.maxError < 0 ? -1.0 : m_options.maxError / T; // in cell widths
    if (!patchwriter::encodeTin(patchwriter::simplifiedGridTin(grid, log2Exact(T) + 1, maxError), exponent, patch,
            &reason))
        return fail(error,
            "cell " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(level) + ": " + reason);
    out.patch.assign(patch.bytes.begin(), patch.bytes.end());
    // The range is in metres and covers just the samples that went into the patch, taken before
    // simplification.
    out.minHeight = float(lo);
    out.maxHeight = float(hi);

    // The texture: 2T x 2T pixels over the cell.
    const std::uint32_t texels = 2 * T;
    ImageBuffer tile(texels, texels, PIXEL_I888);
    if (m_image) {
        std::vector<float> rgb(std::size_t(texels) * texels * 3);
        // Each texel stands for step finest texels, and the offset of step / 2 picks one near the
        // middle of that block: with step 4 the columns are 2, 6, 10 and so on. At step 1 the
        // offset is 0.
        const std::int64_t tcol = std::int64_t(texels) * x * step + step / 2;
        const std::int64_t trow = std::int64_t(texels) * y * step + step / 2;
        if (!m_image->sample(tcol, trow, texels, texels, step, rgb.data(), error))
            return false;
        std::uint8_t* pixels = tile.data();
        // Missing image samples turn black. The others are rounded and held to 0 .. 255 before the
        // cast, which would wrap larger values.
        for (std::size_t k = 0; k < rgb.size(); ++k)
            pixels[k] = std::isnan(rgb[k]) ? 0 : std::uint8_t(std::clamp(std::lround(rgb[k]), 0l, 255l));
    } else {
        // Slopes at every sample of the cell (metres per metre, east and north).
        const std::uint32_t m = T + 1;
        std::vector<float> gx(std::size_t(m) * m), gy(std::size_t(m) * m);
        for (std::uint32_t j = 0; j < m; ++j)
            for (std::uint32_t i = 0; i < m; ++i) {
                // Central differences: the neighbours of cell sample i are at i and i + 2 because
                // of the border, two steps apart. Without the border the slopes at a cell's edges
                // would have to be one-sided and could differ from the next cell's.
                gx[std::size_t(j) * m + i] = float((at(i + 2, j + 1) - at(i, j + 1)) / (2.0 * step * pixelX));
                // Rows run south, so the row above minus the row below is positive where the
                // ground rises northwards: 110 m over 90 m across two 10 m pixels gives 1.
                gy[std::size_t(j) * m + i] = float((at(i + 1, j) - at(i + 1, j + 2)) / (2.0 * step * pixelY));
            }
        // The engine stretches a cell's texture over the part of the cell
        // the raster covers: the texels lie across that part only, so that
        // none shows the edge samples repeated beyond it.
        const HeightRange range { m_heights.lowest, m_heights.highest };
        // Share of the cell that has data. A coverage of 100 at step 4 with T = 64 gives 25 / 64,
        // so the centre of the last texel falls at 127.5 / 2 * 25 / 64 = 24.9, still inside the 25
        // covered intervals.
        const double acrossX = std::clamp(coveredX / step, 1.0, double(T)) / T;
        const double acrossY = std::clamp(coveredY / step, 1.0, double(T)) / T;
        for (std::uint32_t v = 0; v < texels; ++v) {
            std::uint8_t* row = tile.row(v);
            const double fy = (v + 0.5) / 2.0 * acrossY; // in samples from the cell's first row
            // The limit of T - 1 keeps the sample at j + 1, needed for the interpolation, within
            // the cell's T + 1 rows.
            const std::uint32_t j = std::min<std::uint32_t>(std::uint32_t(fy), T - 1);
            const double ty = fy - j;
            for (std::uint32_t u = 0; u < texels; ++u) {
                const double fx = (u + 0.5) / 2.0 * acrossX;
                const std::uint32_t i = std::min<std::uint32_t>(std::uint32_t(fx), T - 1);
                const double tx = fx - i;
                auto lerp = [&](double v00, double v10, double v01, double v11) {
                    return (v00 * (1 - tx) + v10 * tx) * (1 - ty) + (v01 * (1 - tx) + v11 * tx) * ty;
                };
                const std::size_t k = std::size_t(j) * m + i;
                // Heights are read with the border offset, while gx and gy have none and are
                // indexed by k directly.
                const double height = lerp(at(i + 1, j + 1), at(i + 2, j + 1), at(i + 1, j + 2), at(i + 2, j + 2));
                const double dzdx = lerp(gx[k], gx[k + 1], gx[k + m], gx[k + m + 1]);
                const double dzdy = lerp(gy[k], gy[k + 1], gy[k + m], gy[k + m + 1]);
                terrainColour(height, dzdx, dzdy, row + std::size_t(u) * 3, range);
            }
        }
    }
    const int code = textureFormatCode(m_options.codec);
    // Four bytes are kept in front for the format code, and the rest is twice the raw size plus a
    // margin, since encoding can enlarge an image.
    std::vector<std::uint8_t> bytes(4 + tile.byteCount() * 2 + 4096);
    ImageCodec codec;
    codec.setImage(&tile);
    codec.setFormat(code);
    codec.setQuality(m_options.quality);
    codec.setS3TCFitMode(3);
    codec.setEncodedBuffer(bytes.data() + 4, bytes.size() - 4);
    if (!codec.encode())
        return fail(error, "encoding the texture of cell " + std::to_string(x) + " " + std::to_string(y) + " "
                + std::to_string(level) + " failed");
    // The format code is stored least significant byte first, whatever the byte order of the
    // machine.
    for (int k = 0; k < 4; ++k)
        bytes[std::size_t(k)] = std::uint8_t(std::uint32_t(code) >> (8 * k));
    // Cuts the oversized buffer down to the code and the bytes the codec really produced.
    out.texture.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(4 + codec.encodedLength()));
    return true;
}

namespace {

// Writes the dataset under the stem `out` (the store "<out>.wb", the boxes
// "<out>.bb").
bool writeDatasetFiles(const std::string& out, const SampleGrid& heights, const UtmGrid& grid,
    const SampleGrid* image, const MakerOptions& options, const Progress& progress, MakerResult* result,
    std::string* error)
{
    const std::uint32_t T = options.tileEdge;
    // A power of two is required, since encode takes the exact logarithm of the tile edge.
    if (T != 16 && T != 32 && T != 64 && T != 128)
        return fail(error, "the tile edge must be 16, 32, 64 or 128, not " + std::to_string(T));
    if (grid.width < 2 || grid.height < 2 || grid.width > kMaxGridSide || grid.height > kMaxGridSide)
        return fail(error, "a grid of " + std::to_string(grid.width) + " x " + std::to_string(grid.height)
                + " samples is outside 2 .. " + std::to_string(kMaxGridSide) + " per side");
    // The comparisons are negated so that a NaN pixel size is refused too; the height step below
    // is tested the same way.
    if (!(grid.pixelX > 0) || !(grid.pixelY < 0) || !std::isfinite(grid.pixelX) || !std::isfinite(grid.pixelY))
        return fail(error, "the grid must run east and south");
    if (heights.width != grid.width || heights.height != grid.height || heights.bands != 1)
        return fail(error, "the height grid does not match its UTM grid");
    if (image && (image->width != 2 * (grid.width - 1) || image->height != 2 * (grid.height - 1) || image->bands != 3))
        return fail(error, "the image grid does not match the texture grid");
    if (!(options.heightStep > 0))
        return fail(error, "the height step must be positive");

    storewriter::ChannelGeoreference geo;
    geo.pixelSizeX = grid.pixelX;
    geo.pixelSizeY = grid.pixelY;
    geo.originX = grid.originX;
    geo.originY = grid.originY;
    // Extents count intervals, not samples: 101 samples 10 m apart reach over 1000 m.
    geo.extentX = double(grid.width - 1) * grid.pixelX;
    geo.extentY = double(grid.height - 1) * grid.pixelY;
    geo.tileEdge = T;
    geo.heightScale = options.heightStep;
    geo.projectionKind = 2;
    geo.utmZone = grid.zone;
    geo.south = grid.south;
    // Half the pixel size with twice the tile edge keeps a tile's ground size: 64 * 10 m equals
    // 128 * 5 m. Both channels can therefore share cell addresses, which the comparison of their
    // level counts below relies on.
    storewriter::ChannelGeoreference textureGeo = geo;
    textureGeo.pixelSizeX = geo.pixelSizeX / 2;
    textureGeo.pixelSizeY = geo.pixelSizeY / 2;
    textureGeo.tileEdge = 2 * T;

    std::error_code ec;

    const storewriter::DatasetStoreKind kind = options.index == MakerOptions::Index::Sparse
        ? storewriter::DatasetStoreKind::Sparse
        : options.index == MakerOptions::Index::Clustered ? storewriter::DatasetStoreKind::Clustered
                                                          : storewriter::DatasetStoreKind::Dense;
    storewriter::DatasetWriter writer(kind);
    // The order fixes the channel numbers used from here on: 0 for the patches, 1 for the
    // textures.
    if (!writer.create(out, { { storewriter::channelHeader("geometry", geo) },
            { storewriter::channelHeader("texturemap", textureGeo) } }))
        return fail(error, writer.error());
    const std::uint32_t levels = writer.levels(0);
    if (writer.levels(1) != levels)
        return fail(error, "the texture pyramid does not match the geometry pyramid");

    TerrainQuadtreeHeader header = writer.header(0);
    repairHeader(header);
    const QuadtreeDomain domain(header, 0);
    const auto cells = writer.cellsOf(0);

    const CellEncoder encoder(heights, grid, image, options);
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one
    // thread.
    unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    threads = std::min(threads, 64u);
    // Bounds the number of encoded cells held in memory. With 8 threads a batch is 32 cells, so
    // 100 cells run as 32, 32, 32 and 4.
    const std::size_t batch = std::size_t(threads) * 4;
    std::vector<EncodedCell> encoded(batch);
    std::vector<std::string> errors(threads);
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, min_max_t> ranges;
    float lowest = 0, highest = 0;
    if (progress)
        progress(0, cells.size());
    for (std::size_t first = 0; first < cells.size(); first += batch) {
        const std::size_t count = std::min(batch, cells.size() - first);
        std::atomic<std::size_t> next { 0 };
        std::atomic<bool> failed { false };
        // The atomic counter gives each index to one worker, which writes only that slot of
        // encoded and its own entry of errors, so no lock is needed. After a failure the others
        // finish their current cell and take no more.
        auto work = [&](unsigned worker) {
            for (std::size_t k; !failed && (k = next++) < count;) {
                const auto& cell = cells[first + k];
                const Vector2f covered = domain.cellPixelExtent(cell[0], cell[1], cell[2]);
                if (!encoder.encode(cell[0], cell[1], cell[2], levels, covered.x, covered.y, encoded[k],
                        &errors[worker]))
                    failed = true;
            }
        };
        std::vector<std::thread> pool;
        // Starts at 1 because the calling thread is worker 0; a short last batch gets no more
        // workers than cells.
        for (unsigned t = 1; t < std::min<std::size_t>(threads, count); ++t)
            pool.emplace_back(work, t);
        work(0);
        // Joining comes before errors and encoded are read, as the workers write both.
        for (std::thread& t : pool)
            t.join();
        if (failed) {
            for (const std::string& e : errors)
                if (!e.empty())
                    return fail(error, e);
            return fail(error, "encoding failed");
        }
        // Cells are written by this thread in the order of the list, so the order of the writes
        // does not depend on which worker finished first.
        for (std::size_t k = 0; k < count; ++k) {
            const auto& cell = cells[first + k];
            const EncodedCell& c = encoded[k];
            if (!writer.writeCell(0, cell[0], cell[1], cell[2], c.patch.data(), std::uint32_t(c.patch.size()))
                || !writer.writeCell(1, cell[0], cell[1], cell[2], c.texture.data(), std::uint32_t(c.texture.size())))
                return fail(error, writer.error());
            ranges[{ cell[0], cell[1], cell[2] }] = { c.minHeight, c.maxHeight };
            // The very first cell sets both limits; otherwise the initial 0 would remain as the
            // lowest value of terrain that lies wholly above sea level.
            if (first + k == 0 || c.minHeight < lowest)
                lowest = c.minHeight;
            if (first + k == 0 || c.maxHeight > highest)
                highest = c.maxHeight;
        }
        if (progress)
            progress(first + count, cells.size());
    }

    // A cell's box holds its children's: the finer samples reach higher.
    for (std::uint32_t level = levels; level-- > 1;)
        for (const auto& [key, range] : ranges) {
            // Levels go from finest to coarsest, so a parent has taken in its children before it
            // is merged into its own parent, and a peak seen only at the finest level reaches
            // level 0.
            const auto& [x, y, l] = key;
            if (l != level)
                continue;
            // Halving the indices gives the parent: cell (5, 3) of level 3 lies in (2, 1) of level
            // 2, then in (1, 0) and (0, 0).
            auto parent = ranges.find({ x / 2, y / 2, level - 1 });
            if (parent != ranges.end()) {
                parent->second.min = std::min(parent->second.min, range.min);
                parent->second.max = std::max(parent->second.max, range.max);
            }
        }
    if (!writer.writeBoundingBoxes(out, 0, [&](std::uint32_t x, std::uint32_t y, std::uint32_t level) {
            auto it = ranges.find({ x, y, level });
            return it == ranges.end() ? min_max_t { 0, 0 } : it->second;
        }))
        return fail(error, writer.error());
    if (!writer.finish())
        return fail(error, writer.error());
    if (result) {
        result->cells = cells.size();
        result->levels = levels;
        result->storeBytes = std::filesystem::file_size(storewriter::DatasetWriter::storePath(out), ec);
        result->minHeight = lowest;
        result->maxHeight = highest;
    }
    return true;
}

} // namespace

bool makeDataset(const std::string& out, const SampleGrid& heights, const UtmGrid& grid, const SampleGrid* image,
    const MakerOptions& options, const Progress& progress, MakerResult* result, std::string* error)
{
    namespace fs = std::filesystem;
    // A bare file name has no parent path, and there is then no directory to create.
    const fs::path parent = fs::path(out).parent_path();
    std::error_code ec;
    if (!parent.empty())
        fs::create_directories(parent, ec);
    // The files are written under a name of their own and take their real
    // names only when complete, so that a failed or interrupted run leaves
    // no dataset that looks whole (nor spoils one made before).
    const std::string partial = out + ".partial-" + std::to_string(::getpid());
    const std::string store = storewriter::DatasetWriter::storePath(partial);
    const std::string boxes = storewriter::DatasetWriter::boundingBoxPath(partial);
    auto removePartial = [&] {
        fs::remove(store, ec);
        fs::remove(boxes, ec);
    };
    if (!writeDatasetFiles(partial, heights, grid, image, options, progress, result, error)) {
        removePartial();
        return false;
    }
    // The store takes its final name last, so a newly made store does not appear there before its
    // boxes.
    fs::rename(boxes, storewriter::DatasetWriter::boundingBoxPath(out), ec);
    if (!ec)
        fs::rename(store, storewriter::DatasetWriter::storePath(out), ec);
    if (ec) {
        removePartial();
        return fail(error, "cannot put the dataset in place as " + storewriter::DatasetWriter::storePath(out) + ": "
                + ec.message());
    }
    if (result)
        result->storeBytes = fs::file_size(storewriter::DatasetWriter::storePath(out), ec);
    return true;
}

} // namespace datasetmaker
