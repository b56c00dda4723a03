// Tile decoding through ImageCodec against the bare libraries on the same
// tiles: libjpeg-turbo's TurboJPEG decode and libpng's read of a memory
// buffer. Each pair runs in the same process; the closing lines print the
// codec's CPU time as a ratio of its baseline's.

#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"

#include "bench/AerialTiles.h"
#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <turbojpeg.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The baselines size their pixel buffers from this edge length, so a tile of another size would no
// longer match them.
constexpr uint32_t kTileSize = 256;
constexpr int kTileCount = 16;

ImageBuffer makeTile(int seed)
{
    return benchsupport::makeAerialTile(kTileSize, seed, false);
}

// Encodes the sixteen tiles of a format the first time it is asked for and returns the stored ones
// afterwards, so the baseline and the codec benchmark of one format decode identical bytes. The
// returned reference stays valid while other formats are added, because a std::map does not move
// its elements.
const std::vector<std::vector<uint8_t>>& encodedTiles(int format)
{
    static std::map<int, std::vector<std::vector<uint8_t>>> cache;
    auto& tiles = cache[format];
    if (tiles.empty()) {
        for (int i = 0; i < kTileCount; ++i) {
            ImageBuffer tile = makeTile(i);
            // The encoded length is known only after encode(), so the buffer starts at twice the
            // raw pixel size plus 4096 bytes and is cut to the real length below.
            std::vector<uint8_t> bytes(tile.byteCount() * 2 + 4096);
            ImageCodec codec;
            codec.setImage(&tile);
            codec.setEncodedBuffer(bytes.data(), bytes.size());
            codec.setFormat(format);
            if (!codec.encode())
                throw std::runtime_error("encoding a benchmark tile failed");
            bytes.resize(codec.encodedLength());
            tiles.push_back(std::move(bytes));
        }
    }
    return tiles;
}

// Sums the compressed sizes, so the reported bytes per second count encoded input, not decoded
// pixels.
size_t totalBytes(const std::vector<std::vector<uint8_t>>& tiles)
{
    size_t n = 0;
    for (const auto& t : tiles)
        n += t.size();
    return n;
}

// One codec and one image serve the whole run; only the encoded buffer is exchanged before each
// decode(). Fetching the tiles first keeps their encoding out of the timed loop.
void decodeThroughCodec(benchmark::State& state, int format)
{
    const auto& tiles = encodedTiles(format);
    ImageCodec codec;
    codec.setFormat(format);
    ImageBuffer image; // reused like the baseline's pixel buffer
    codec.setImage(&image);
    for (auto _ : state) {
        for (const auto& bytes : tiles) {
            codec.setEncodedBuffer(static_cast<const uint8_t*>(bytes.data()), bytes.size());
            if (!codec.decode())
                state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(image.data());
        }
    }
    // An iteration decodes the full set, so 100 iterations count as 1600 items. Widening to 64
    // bits comes before the multiplication, so that long runs do not overflow.
    state.SetItemsProcessed(int64_t(state.iterations()) * kTileCount);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(totalBytes(tiles)));
}

// ---- JPEG ----------------------------------------------------------------------

void BM_JpegDecode_Baseline(benchmark::State& state)
{
    const auto& tiles = encodedTiles(ImageCodec::JPEG);
    tjhandle handle = tjInitDecompress();
    // Four bytes per pixel to match TJPF_RGBA: 256 * 256 * 4 = 262144 bytes, allocated once
    // outside the timed loop.
    std::vector<uint8_t> pixels(kTileSize * kTileSize * 4);
    for (auto _ : state) {
        for (const auto& bytes : tiles) {
            int w = 0, h = 0, sub = 0, cs = 0;
            // Parsing the header is part of the timed work, as its width and height are passed to
            // the decode. The pitch of 0 there means tightly packed rows, 1024 bytes for a width
            // of 256.
            tjDecompressHeader3(handle, bytes.data(), bytes.size(), &w, &h, &sub, &cs);
            if (tjDecompress2(handle, bytes.data(), bytes.size(), pixels.data(), w, 0, h, TJPF_RGBA, 0) != 0)
                state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(pixels.data());
        }
    }
    tjDestroy(handle);
    state.SetItemsProcessed(int64_t(state.iterations()) * kTileCount);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(totalBytes(tiles)));
}

void BM_JpegDecode_Codec(benchmark::State& state)
{
    decodeThroughCodec(state, ImageCodec::JPEG);
}

// ---- PNG -------------------------------------------------------------------------

struct PngSource {
    const uint8_t* data;
    size_t size;
    // Bytes already handed to libpng. It never exceeds size, which keeps the unsigned subtraction
    // size - pos from wrapping.
    size_t pos;
};

// libpng calls this whenever it needs n more bytes. The callback returns nothing, so it must
// either deliver all n or leave through png_error().
void readFromMemory(png_structp png, png_bytep out, png_size_t n)
{
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    // Compares with what is left instead of adding to pos: with size 100 and pos 90, a request for
    // 12 exceeds the remaining 10. png_error() does not return; it jumps to the setjmp() in
    // plainPngDecode().
    if (n > src->size - src->pos)
        png_error(png, "short");
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
}

// Decodes in the file's own pixel format, as no libpng transformations are requested. The caller
// must supply one entry in rows per image row, and pixels must hold height times row bytes;
// neither is checked here.
bool plainPngDecode(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& pixels, png_bytep* rows)
{
    PngSource src { bytes.data(), bytes.size(), 0 };
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // setjmp() returns 0 when first called and a nonzero value when a libpng error jumps back
    // here. It must come before the reading calls, so that their errors end in this cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &src, readFromMemory);
    png_read_info(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // libpng writes through these pointers straight into the one pixel block; with 768 bytes per
    // row, row 2 starts at byte 1536.
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = pixels.data() + y * rowBytes;
    png_read_image(png, rows);
    png_read_end(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void BM_PngDecode_Baseline(benchmark::State& state)
{
    const auto& tiles = encodedTiles(ImageCodec::PNG);
    // Three bytes per pixel, 196608 in all, so the decoded rows must not be wider than 768 bytes.
    std::vector<uint8_t> pixels(kTileSize * kTileSize * 3);
    std::vector<png_bytep> rows(kTileSize);
    for (auto _ : state) {
        for (const auto& bytes : tiles) {
            if (!plainPngDecode(bytes, pixels, rows.data()))
                state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(pixels.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTileCount);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(totalBytes(tiles)));
}

void BM_PngDecode_Codec(benchmark::State& state)
{
    decodeThroughCodec(state, ImageCodec::PNG);
}

BENCHMARK(BM_JpegDecode_Baseline);
BENCHMARK(BM_JpegDecode_Codec);
BENCHMARK(BM_PngDecode_Baseline);
BENCHMARK(BM_PngDecode_Codec);

} // namespace

int main(int argc, char** argv)
{
    // The reporter is given the tag "Codec", so the benchmark names matter: the two of a pair
    // differ only in Codec against Baseline.
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Cpu, bench::RatioReporter::replacingTag("Codec")));
}
