// The dataset maker's cells per second: a generated relief of 1001 x 1001
// samples (tiles of 128, 85 cells with JPEG textures) made into a dataset in
// a temporary folder, with one and with four encoding threads, against the
// bare encoding of the same cells in the same run (the patch writer and the
// JPEG encoder on inputs made beforehand: no sampling, colouring or store).
#include "RatioReporter.h"

#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "tools/makedataset/lib/DatasetMaker.h"
#include "tools/makedataset/lib/ReliefModel.h"
#include "tools/patchwriter/PatchWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace {

// Making a complete dataset is timed against only encoding its cells. Setup samples the relief
// into memory once, and both benchmarks take their heights from that copy. The maker benchmark
// runs makeDataset as a whole, with the number of threads as its argument. The baseline prepares
// the heights and textures of the same cells before its timed loop and then encodes them one after
// another. Both count cells as items, so their rates can be compared as long as they use the same
// tile edge.
constexpr std::uint32_t kTileEdge = 128;

// The relief sampled once into memory, so that the benchmark measures the
// maker and not the relief's noise functions.
class MemoryGrid : public datasetmaker::SampleGrid {
public:
    // Takes over the size and placement of the source and reads all of it in one call at step 1,
    // so the source is not needed afterwards.
    explicit MemoryGrid(const datasetmaker::SampleGrid& from)
    {
        width = from.width;
        height = from.height;
        originX = from.originX;
        originY = from.originY;
        pixelX = from.pixelX;
        pixelY = from.pixelY;
        m_values.resize(std::size_t(width * height));
        if (!from.sample(0, 0, std::uint32_t(width), std::uint32_t(height), 1, m_values.data(), nullptr))
            throw std::runtime_error("sampling the relief failed");
    }
    // Writes rows * cols values to out, row by row. Positions outside the grid repeat its edge, so
    // it cannot fail and leaves the error string alone.
    bool sample(std::int64_t col0, std::int64_t row0, std::uint32_t cols, std::uint32_t rows, std::uint32_t step,
        float* out, std::string*) const override
    {
        for (std::uint32_t j = 0; j < rows; ++j) {
            // For a lower cell of level 1, row0 is 512 and step 4, so its last row would be 512 +
            // 128 * 4 = 1024 and is clamped to 1000. The product is formed in 64 bits so that it
            // cannot wrap.
            const std::int64_t r = std::clamp<std::int64_t>(row0 + std::int64_t(j) * step, 0, height - 1);
            for (std::uint32_t i = 0; i < cols; ++i) {
                const std::int64_t c = std::clamp<std::int64_t>(col0 + std::int64_t(i) * step, 0, width - 1);
                *out++ = m_values[std::size_t(r * width + c)];
            }
        }
        return true;
    }

private:
    std::vector<float> m_values;
};

struct Setup {
    datasetmaker::UtmGrid grid;
    std::unique_ptr<MemoryGrid> heights;
    std::string folder;
    Setup()
    {
        // Also fills in grid, which both benchmarks later pass along with the heights.
        const auto relief = datasetmaker::makeReliefGrid({}, 20.0, grid);
        heights = std::make_unique<MemoryGrid>(*relief);
        char name[] = "/tmp/velmarok-bench-XXXXXX";
        if (!mkdtemp(name))
            throw std::runtime_error("no temporary folder");
        folder = name;
    }
    ~Setup()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

void BM_MakeDataset_Maker(benchmark::State& state)
{
    Setup& s = setup();
    datasetmaker::MakerOptions options;
    options.tileEdge = kTileEdge;
    options.threads = unsigned(state.range(0));
    // Kept outside the loop because the cell count is read from it after the last iteration.
    datasetmaker::MakerResult result;
    std::string error;
    for (auto _ : state) {
        if (!datasetmaker::makeDataset(s.folder + "/relief", *s.heights, s.grid, nullptr, options, {}, &result, &error))
            state.SkipWithError(error.c_str());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(result.cells));
    state.counters["cells"] = double(result.cells);
}

// The same cells' patches and tiles (the textures the maker computes, made
// beforehand), encoded on one thread.
void BM_MakeDataset_Baseline(benchmark::State& state)
{
    Setup& s = setup();
    struct Cell {
        patchwriter::HeightGrid grid;
        ImageBuffer tile; // the texture the maker computes for the cell
    };
    datasetmaker::MakerOptions options;
    options.tileEdge = kTileEdge;
    // PNG is lossless, so decoding gives back the exact texture. With JPEG here the timed loop
    // would encode pictures that had already lost detail.
    options.codec = datasetmaker::TextureCodec::Png;
    const datasetmaker::CellEncoder encoder(*s.heights, s.grid, nullptr, options);
    std::vector<Cell> cells;
    // Four levels are needed as 128 * 2^3 = 1024 covers the 1000 pixels and 128 * 2^2 = 512 does
    // not; they hold 1 + 4 + 16 + 64 = 85 cells.
    const std::uint32_t levels = 4; // 1000 pixels in tiles of 128
    for (std::uint32_t level = 0; level < levels; ++level) {
        // Distance between samples in grid pixels: 8 at level 0, then 4, 2 and 1 at the finest
        // level.
        const std::uint32_t step = 1u << (levels - 1 - level);
        for (std::uint32_t y = 0; y < (1u << level); ++y)
            for (std::uint32_t x = 0; x < (1u << level); ++x) {
                Cell cell;
                // One sample more than the tile edge, so that the last column of a cell is the
                // first of its neighbour: at level 3, cell 0 covers columns 0 to 128 and cell 1
                // columns 128 to 256.
                cell.grid.columns = cell.grid.rows = kTileEdge + 1;
                cell.grid.heights.resize(std::size_t(kTileEdge + 1) * (kTileEdge + 1));
                std::vector<float> h(cell.grid.heights.size());
                s.heights->sample(std::int64_t(kTileEdge) * x * step, std::int64_t(kTileEdge) * y * step,
                    kTileEdge + 1, kTileEdge + 1, step, h.data(), nullptr);
                // Heights are expressed as a fraction of the cell's ground width. With a pixelX of
                // 20, a cell of level 3 is 128 * 1 * 20 = 2560 wide, and a height of 1280 becomes
                // 0.5.
                const double width = double(kTileEdge) * step * s.grid.pixelX;
                for (std::size_t k = 0; k < h.size(); ++k)
                    cell.grid.heights[k] = h[k] / width;
                datasetmaker::EncodedCell encoded;
                // The pixel rows that really exist under the cell: at level 3 the row y = 7 starts
                // at 896, which leaves 1000 - 896 = 104 of 128.
                const double rows = std::min<double>(kTileEdge * step, 1000.0 - double(kTileEdge) * y * step);
                if (!encoder.encode(x, y, level, levels, kTileEdge * step, rows, encoded, nullptr))
                    throw std::runtime_error("making a benchmark tile failed");
                ImageCodec decoder;
                decoder.setFormat(ImageCodec::PNG);
                decoder.setImage(&cell.tile);
                // The image data starts 4 bytes into the texture, so the pointer and the length
                // must be shifted by the same amount.
                decoder.setEncodedBuffer(reinterpret_cast<const std::uint8_t*>(encoded.texture.data()) + 4,
                    encoded.texture.size() - 4);
                if (!decoder.decode())
                    throw std::runtime_error("decoding a benchmark tile failed");
                cells.push_back(std::move(cell));
            }
    }
    // One output buffer for all cells, allocated before timing and sized from the first tile:
    // twice its raw bytes, plus 4096 that matter when a tile is small.
    std::vector<std::uint8_t> bytes(cells.front().tile.byteCount() * 2 + 4096);
    double patchSeconds = 0, textureSeconds = 0;
    for (auto _ : state) {
        for (const Cell& cell : cells) {
            // t1 closes the patch part and opens the texture part, so setting up the codec counts
            // as texture time.
            const auto t0 = std::chrono::steady_clock::now();
            patchwriter::EncodedPatch patch;
            std::string error;
            if (!patchwriter::encodeGrid(cell.grid, 8, 1, -15, patch, &error))
                state.SkipWithError(error.c_str());
            benchmark::DoNotOptimize(patch.bytes.data());
            const auto t1 = std::chrono::steady_clock::now();
            ImageCodec codec;
            // setImage takes a non-const pointer because it also names the target of a decode, as
            // above; the cells are const in this loop.
            codec.setImage(const_cast<ImageBuffer*>(&cell.tile));
            codec.setFormat(ImageCodec::JPEG);
            codec.setQuality(85);
            codec.setEncodedBuffer(bytes.data(), bytes.size());
            if (!codec.encode())
                state.SkipWithError("JPEG encoding failed");
            benchmark::DoNotOptimize(bytes.data());
            patchSeconds += std::chrono::duration<double>(t1 - t0).count();
            textureSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        }
    }
    // The sums run over all iterations; the division turns them into seconds per pass over all
    // cells.
    state.counters["patch_s"] = patchSeconds / double(state.iterations());
    state.counters["texture_s"] = textureSeconds / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(cells.size()));
    state.counters["cells"] = double(cells.size());
}

// Wall time is needed because the encoding threads' work does not show in the main thread's CPU
// time. Each Arg arrives as state.range(0), the thread count.
BENCHMARK(BM_MakeDataset_Maker)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MakeDataset_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // UseRealTime adds /real_time to the benchmark's name, so the baseline has to be named with
    // it.
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Real,
            bench::RatioReporter::fixedBaseline("BM_MakeDataset_Baseline/real_time")));
}
