// Reading a large aerial photograph into the projected slots' tiles:
// GDALTexture::readImage of a 13000 x 9000 RGB image at level 1 (four tiles
// of at most 4096 pixels, read halved by GDAL) against bare GDAL reads of the
// same four windows into one reused buffer. The image is a tiled, deflated
// GeoTIFF with a smooth pattern, written once into a temporary folder.
//   ratio BM_ReadTiles_Texture / BM_ReadTiles_Baseline

#include "bench/RatioReporter.h"
#include "engine/imagery/GDALTexture.h"

#include <benchmark/benchmark.h>

#include <gdal_priv.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Writes a generated photograph to disk once, then times two ways of loading it as halved tiles.
// Both benchmarks fetch the image's path before their timed loop, so making the file is not
// measured. In each pass the baseline opens and closes the dataset itself, while the other
// benchmark fills and clears one texture object. Their names differ only in the tag by which main
// pairs them for the ratio.
constexpr int kWidth = 13000, kHeight = 9000, kTile = 4096, kLevel = 1;

struct Image {
    fs::path dir;
    std::string path;
    Image()
    {
        // mkdtemp overwrites the six X's in place, so this has to be a writable array, not a
        // pointer to a literal.
        char pattern[] = "/tmp/velmarok-bench-XXXXXX";
        dir = mkdtemp(pattern);
        path = (dir / "photograph.tif").string();
        GDALAllRegister();
        const char* options[] = { "TILED=YES", "COMPRESS=DEFLATE", "BLOCKXSIZE=512", "BLOCKYSIZE=512", nullptr };
        GDALDataset* dataset = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
            path.c_str(), kWidth, kHeight, 3, GDT_Byte, const_cast<char**>(options));
        std::vector<std::uint8_t> row(static_cast<std::size_t>(kWidth) * 3);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // The cast wraps modulo 256: at x = 12999, y = 8999 the sum 1857 + 818 = 2675 is
                // stored as 115.
                row[3 * x] = std::uint8_t(x / 7 + y / 11);
                row[3 * x + 1] = std::uint8_t((x ^ y) >> 4);
                row[3 * x + 2] = std::uint8_t(y / 5);
            }
            // Spacings for one interleaved row: 3 bytes between pixels, 39000 between lines, 1
            // between bands. The null band list means bands 1 to 3 in order.
            if (dataset->RasterIO(GF_Write, 0, y, kWidth, 1, row.data(), kWidth, 1, GDT_Byte, 3, nullptr, 3,
                    static_cast<GSpacing>(kWidth) * 3, 1, nullptr)
                != CE_None)
                std::abort();
        }
        // Closing writes out the blocks GDAL still caches; the file is complete for readers only
        // after this.
        GDALClose(dataset);
    }
    ~Image()
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

const Image& image()
{
    static Image made;
    return made;
}

void BM_ReadTiles_Baseline(benchmark::State& state)
{
    const std::string& path = image().path;
    const int edge = kTile << kLevel;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kTile) * kTile * 3);
    int bands[3] = { 1, 2, 3 };
    for (auto _ : state) {
        GDALDataset* dataset = static_cast<GDALDataset*>(GDALOpenShared(path.c_str(), GA_ReadOnly));
        for (int y0 = 0; y0 < kHeight; y0 += edge)
            for (int x0 = 0; x0 < kWidth; x0 += edge) {
                // Starts 0 and 8192 give widths 8192 and 4808 and heights 8192 and 808, so the
                // last window shrinks to 2404 x 404 pixels and fills only the front of the buffer.
                const int w = std::min(kWidth - x0, edge), h = std::min(kHeight - y0, edge);
                const int bw = w >> kLevel, bh = h >> kLevel;
                if (dataset->RasterIO(GF_Read, x0, y0, w, h, buffer.data(), bw, bh, GDT_Byte, 3, bands, 3,
                        static_cast<GSpacing>(bw) * 3, 1, nullptr)
                    != CE_None)
                    state.SkipWithError("GDAL could not read");
            }
        benchmark::DoNotOptimize(buffer.data());
        GDALClose(dataset);
    }
}

void BM_ReadTiles_Texture(benchmark::State& state)
{
    const std::string& path = image().path;
    GDALTexture texture;
    for (auto _ : state) {
        texture.readImage(path, kTile, kLevel);
        if (texture.getTileCount() != 4)
            state.SkipWithError("not four tiles");
        benchmark::DoNotOptimize(texture.getTile(0).texture.get());
        texture.clear();
    }
}

BENCHMARK(BM_ReadTiles_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadTiles_Texture)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // 64 MiB is far less than the 351 million bytes of the decoded image, so the block cache
    // cannot hold all of it.
    GDALSetCacheMax64(64 << 20);
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("Texture")));
}
