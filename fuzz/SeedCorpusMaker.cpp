// Writes the seed corpus of every fuzz target with the project's own
// writers: build-fuzz/fuzz/fuzz_make_corpus fuzz/corpus (after
// scripts/run-fuzz, or a build with VELMAROK_FUZZ=ON). Each
// target gets a few small files in <corpus folder>/<target>/. The files
// are committed; run this again only when a format or writer changes.

#include "config/INIFile.h"
#include "config/IniCipherTable.h"
#include "terrain-support/ChunkedIO.h"
#include "terrain-support/FileIndexTable.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "terrain-support/SeekableIO.h"
#include "tools/storewriter/StoreWriter.h"
#include "tools/isofieldwriter/LosslessJpegEncoder.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// ClusteredStoreSeeds.cpp
void makeClusteredStoreSeeds(const fs::path& dir);
void makeShapefileSeeds(const fs::path& dir);
// ShapeTocSeeds.cpp
void makeTocFileSeeds(const fs::path& dir);
void makeShapeDataSeeds(const fs::path& dir);
// TerrainPatchSeeds.cpp
void makeTerrainPatchSeeds(const fs::path& dir);
// GeoreferenceSeeds.cpp
void makeZoneFileSeeds(const fs::path& dir);
void makeBoundingBoxSeeds(const fs::path& dir);
// LinkSeeds.cpp
void makeLinkFileSeeds(const fs::path& dir);
void makeChannelHeaderSeeds(const fs::path& dir);
// IsofieldSeeds.cpp
void makeIsofieldSeeds(const fs::path& dir);
// SimpleMeshSeeds.cpp
void makeSimpleMeshSeeds(const fs::path& dir);
// ModelImportSeeds.cpp
void makeModelImportSeeds(const fs::path& dir);
// OpenFlightSeeds.cpp
void makeOpenFlightSeeds(const fs::path& dir);
// CadMeshSeeds.cpp
void makeCadMeshSeeds(const fs::path& dir);
// LODMeshSeeds.cpp
void makeLODMeshSeeds(const fs::path& root);
// InstanceListSeeds.cpp
void makeLxpcListSeeds(const fs::path& dir);
void makeInstanceShapefileSeeds(const fs::path& dir);
// NetSeeds.cpp
void makeNetSeeds(const fs::path& root);
// DiskCacheSeeds.cpp
void makeDiskCacheSeeds(const fs::path& dir);
// KmlSeeds.cpp
void makeKmlCameraSeeds(const fs::path& dir);
// ComplexMeshSeeds.cpp
void makeCellMeshSeeds(const fs::path& dir);
void makeLightMapMergeSeeds(const fs::path& dir);
// CameraPathSeeds.cpp
void makeCameraPathSeeds(const fs::path& dir);
void makeRecordedFlightSeeds(const fs::path& dir);
// UpdateListSeeds.cpp
void makeUpdateListSeeds(const fs::path& dir);
// OrthoImageSeeds.cpp
void makeOrthoImageSeeds(const fs::path& dir);
// CameraDefinitionSeeds.cpp
void makeCameraDefinitionSeeds(const fs::path& dir);
// CameraListSeeds.cpp
void makeCameraListSeeds(const fs::path& dir);
void makeCameraParameterFileSeeds(const fs::path& dir);

namespace {

// Set once in main, before the first maker runs; targetDir and the lambdas in main's table read
// it, which is why those lambdas need no capture.
fs::path g_root;

// Makes the folder on demand, and a folder already there is no error, so the loops may call this
// for each file they write.
fs::path targetDir(const std::string& target)
{
    fs::path dir = g_root / target;
    fs::create_directories(dir);
    return dir;
}

void writeBytes(const fs::path& path, const void* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// A few stores: sections, lists, variables, user settings, odd spacing.
std::vector<INIFile> sampleStores()
{
    std::vector<INIFile> stores(3);
    stores[0].setString("BASE_DIR", "/opt/velmarok");
    stores[0].setString("NETWORK/ACTIVE", "1");
    stores[0].setString("NETWORK/PROXY_SERVER_PORT", "8080");
    stores[0].setString("PATHS/DATA", "${BASE_DIR}/data");
    // A reference through a reference: expanded in full, CACHE becomes /opt/velmarok/data/cache.
    stores[0].setString("PATHS/CACHE", "${PATHS/DATA}/cache");

    stores[1].setString("TRANSLATION_LANGUAGE_ID_0", "DE");
    stores[1].setString("TRANSLATION_LANGUAGE_ID_1", "EN");
    stores[1].setString("TRANSLATION_LANGUAGE_ID_2", "IT");
    stores[1].setString("HELP_PAGE", "help.html");
    stores[1].setString("HELP_PAGE_EN", "help_en.html");
    stores[1].setString("AVAILABILITY/PRINT", "true");
    stores[1].setString("VIEW/FOV", "45.5");

    // Nested and repeated references: C is x, so B expands to x-x and A to x-xx-x.
    stores[2].setString("A", "${B}${B}");
    stores[2].setString("B", "${C}-${C}");
    stores[2].setString("C", "x");
    // Each of the two refers to the other, so expansion never reaches plain text and a reader must
    // stop by itself.
    stores[2].setString("LOOP/A", "${LOOP/B}");
    stores[2].setString("LOOP/B", "${LOOP/A}");
    return stores;
}

void makeIniText()
{
    const fs::path dir = targetDir("ini_text");
    std::vector<INIFile> stores = sampleStores();
    for (std::size_t i = 0; i < stores.size(); ++i)
        stores[i].save((dir / ("store" + std::to_string(i) + ".ini")).string());
    // Hand-written forms the writer does not produce: sections, comments,
    // user settings, CR LF line ends.
    const std::string sections = "# comment\r\n[NETWORK]\r\nACTIVE = 1\r\n[GLOBAL]\r\nROOT=${NETWORK/ACTIVE}\r\n"
                                 "[USER_SETTINGS]\r\nNETWORK/ACTIVE\r\n[ VIEW ]\r\n\tFOV = 30 \r\n";
    writeBytes(dir / "sections.ini", sections.data(), sections.size());
}

// Saves one store with the do-nothing ciphers, then all of them with the installed ones. The two
// switching calls take no store, so the choice holds for the saves that come after, and their
// place among the saves decides what each file contains.
void makeIniEnciphered()
{
    const fs::path dir = targetDir("ini_enciphered");
    std::vector<INIFile> stores = sampleStores();
    restoreDoNothingIniCiphers();
    stores[0].saveEncrypted((dir / "compressed-only.cfg").string(), std::string());
    installIniCiphers();
    for (std::size_t i = 0; i < stores.size(); ++i)
        stores[i].saveEncrypted((dir / ("store" + std::to_string(i) + ".cfg")).string(), std::string());
    INIFile empty;
    empty.saveEncrypted((dir / "empty.cfg").string(), std::string());
}

// Each container lives in a block of its own, so that it is destroyed, and its file done with,
// before the next step.
void makeChunkedContainer()
{
    const fs::path dir = targetDir("chunked_container");
    {
        io::ChunkedIO out((dir / "empty.cpm").string(), io::ChunkedIO::Write | io::ChunkedIO::Truncate);
        out.setFileType("CMPM");
    }
    {
        io::ChunkedIO out((dir / "subchunks.cpm").string(), io::ChunkedIO::Write | io::ChunkedIO::Truncate);
        out.setFileType("CMPM");
        for (int i = 0; i < 3; ++i) {
            io::Chunk* chunk = out.createChunk("CMSH");
            io::writeSubChunk(*chunk, "REST", "abcdefgh", 8);
            // Four bytes for the length 4, low byte first, then abc and its closing zero, which
            // the length counts.
            const char name[] = { 4, 0, 0, 0, 'a', 'b', 'c', 0 };
            io::writeSubChunk(*chunk, "NAME", name, sizeof name);
        }
    }
    {
        // Rewritten: a grown chunk moves and leaves a gap in the file.
        const std::string path = (dir / "gaps.cpm").string();
        {
            io::ChunkedIO out(path, io::ChunkedIO::Write | io::ChunkedIO::Truncate);
            out.setFileType("TEST");
            out.createChunk("AAAA")->write("0123456789", 10);
            out.createChunk("BBBB")->write("abc", 3);
        }
        // Opened again without Truncate, which would throw away the two chunks just written.
        io::ChunkedIO out(path, io::ChunkedIO::Read | io::ChunkedIO::Write);
        io::Chunk* first = out.getChunk(0);
        // Writing from its end, the first chunk grows from 10 to 31 bytes, with BBBB already
        // created behind it.
        first->seek(0, streams::Stream::FromEnd);
        first->write("more data than before", 21);
    }
}

void makeLosslessJpeg()
{
    const fs::path dir = targetDir("lossless_jpeg");
    struct Seed {
        const char* name;
        int width;
        int height;
        ljpeg::EncodeOptions options;
    };
    auto options = [](int precision, int psv, int restartRows, int components, std::uint8_t marker) {
        ljpeg::EncodeOptions o;
        o.precision = precision;
        o.psv = psv;
        o.restartRows = restartRows;
        o.components = components;
        o.frameMarker = marker;
        return o;
    };
    // Built apart because it uses three options the lambda leaves out: fill bytes, tables first
    // and a point transform.
    ljpeg::EncodeOptions filled = options(12, 4, 0, 1, 0xC3);
    filled.fillBytes = 2;
    filled.tablesFirst = true;
    filled.pointTransform = 2;
    // In JPEG, 0xC3 marks a lossless frame and 0xC0 a baseline one. The seed with 0xC0 therefore
    // carries lossless data under a baseline marker; the others vary precision, psv, restart rows
    // and components.
    const Seed seeds[] = {
        { "p16-psv1.ljpg", 8, 8, options(16, 1, 0, 1, 0xC3) },
        { "p12-psv6-restart.ljpg", 9, 7, options(12, 6, 2, 1, 0xC3) },
        { "p8-psv7-three-components.ljpg", 5, 4, options(8, 7, 0, 3, 0xC3) },
        { "p16-sof0-psv5.ljpg", 6, 6, options(16, 5, 3, 1, 0xC0) },
        { "p12-fill-tables-first.ljpg", 4, 5, filled },
    };
    for (const Seed& seed : seeds) {
        const int n = seed.options.components;
        // The point transform drops low bits before coding, so the samples have that many fewer:
        // 12 - 2 = 10 bits for the filled seed, values 0 to 1023.
        const int bits = seed.options.precision - seed.options.pointTransform;
        std::vector<std::uint16_t> samples(std::size_t(seed.width) * seed.height * n);
        // Scattered values that are the same on each run, so the samples give no reason for a file
        // to change. At 10 bits, sample 0 is 0 and sample 1 is 2654435761 >> 7 = 20737779, of
        // which the low ten bits give 755.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::uint16_t>((i * 2654435761u >> 7) & ((1u << bits) - 1));
        std::vector<std::uint8_t> stream
            = ljpeg::encodeLosslessJpeg(samples, seed.width, seed.height, seed.options);
        writeBytes(dir / seed.name, stream.data(), stream.size());
    }
}

std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text is taken by reference, so a caller can pass the error string that the call in the first
// argument fills: it is read only here, after both arguments are done, whatever order they were
// evaluated in.
void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error("cannot write the seed " + what);
}

// A tree of the given entries with a few cells on the first levels and one
// deep cell; values made from the key.
template <typename Tree, typename Make> void fillTree(Tree& tree, std::uint32_t levelsPerNode, std::uint32_t levels,
    std::uint32_t extra, Make make)
{
    // levels must be at least 1, since the deep cell's index comes from a shift by levels - 1.
    tree.create(levelsPerNode, levels, extra, true);
    // Three levels at most, fewer in a small tree; i = 0, 1, 2 gives the cells (0,0), (1,0) and
    // (0,1).
    for (std::uint32_t level = 0; level < levels + extra && level < 3; ++level)
        for (std::uint32_t i = 0; i < 3; ++i)
            tree.set(i & 1, i >> 1, level, make(i & 1, i >> 1, level));
    // The last cell in x and y, counted from levels alone: extra raises the level but not the
    // index. With levels 4 and extra 2 this is cell (7,7) on level 5.
    const std::uint32_t last = (1u << (levels - 1)) - 1;
    tree.set(last, last, levels + extra - 1, make(last, last, levels + extra - 1));
}

// Trees at offset 8, behind 8 bytes where the file forms have their magic.
void makeSparseQuadtree()
{
    const fs::path dir = targetDir("sparse_quadtree");
    struct Shape {
        std::uint32_t levelsPerNode, levels, extra;
    };
    const Shape shapes[] = { { 2, 5, 0 }, { 3, 4, 2 }, { 8, 3, 1 } };
    for (const Shape& shape : shapes) {
        SparseQuadtree<std::uint64_t> tree;
        // x, y and level sit in separate bits, so a misplaced cell shows in its value. The deep
        // cell (15,15) on level 4 of the first shape gets 0xF0000000F04.
        fillTree(tree, shape.levelsPerNode, shape.levels, shape.extra,
            [](std::uint32_t x, std::uint32_t y, std::uint32_t level) { return std::uint64_t(x) << 40 | y << 8 | level; });
        const fs::path path = dir
            / ("tree-" + std::to_string(shape.levelsPerNode) + "-" + std::to_string(shape.levels) + "-"
                + std::to_string(shape.extra) + ".qdt");
        std::FILE* file = std::fopen(path.c_str(), "wb");
        file_io io(file);
        // The tests run from left to right: the file is open, the magic is written, the tree
        // reports its offset 8, right behind the magic. fclose comes last and counts too, because
        // buffered bytes may fail only when they are flushed.
        check(file && io.write("FUZZTREE", 8) && tree.write(io) == 8 && std::fclose(file) == 0, path.string());
    }
    // An index tree as the map server sends it: one byte per cell.
    SparseQuadtree<unsigned char, voskletNet::index_empty_functor> bytes;
    // The largest value, for cell (7,7) on level 3, is 7 + 14 + 12 = 33, which fits in a byte.
    fillTree(bytes, 2, 4, 0, [](std::uint32_t x, std::uint32_t y, std::uint32_t level) {
        return static_cast<unsigned char>(x + 2 * y + 4 * level);
    });
    const fs::path path = dir / "byte-entries.qdt";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    file_io io(file);
    check(file && io.write("FUZZTREE", 8) && bytes.write(io) == 8 && std::fclose(file) == 0, path.string());
}

// Four files from three kinds of entries: height ranges, boxes and version numbers. The string
// error is shared between them: each writer gets its address, and check throws at the first
// failure with the text found there.
void makeTreeFiles()
{
    const fs::path dir = targetDir("tree_files");
    std::string error;
    storewriter::HeightRangeTree ranges;
    fillTree(ranges, 2, 4, 1, [](std::uint32_t x, std::uint32_t y, std::uint32_t level) {
        // The range shrinks with depth: 800 wide on level 0, 400 on level 1. Cell (1,0) on level 1
        // runs from 101 to 501.
        float low = 100.0f * level + x + y;
        return min_max_t { low, low + 800.0f / (level + 1) };
    });
    check(storewriter::writeSparseBoundingBoxFile((dir / "heights.sparseBB").string(), ranges, &error), error);
    storewriter::HeightRangeTree nested;
    fillTree(nested, 3, 3, 0, [](std::uint32_t, std::uint32_t, std::uint32_t level) {
        // Each level lies inside the one above: 0 to 1000, then 10 to 990, then 20 to 980. The
        // outermost range is the one passed to the writer below as 0 and 1000.
        return min_max_t { 10.0f * level, 1000.0f - 10.0f * level };
    });
    check(storewriter::writeCompressedBoundingBoxFile(
              (dir / "heights.compV1BB").string(), nested, 0.0f, 1000.0f, 1.0f, &error),
        error);
    LODMeshBoxTree meshes;
    fillTree(meshes, 2, 3, 0, [](std::uint32_t x, std::uint32_t y, std::uint32_t level) {
        // The side of a cell halves with each level from 1000, giving 500 and 250; the deep cell
        // (3,3) on level 2 covers 750 to 1000 both ways.
        float s = 1000.0f / float(1u << level);
        return lod_mesh_bb_t { x * s, y * s, 0.0f, (x + 1) * s, (y + 1) * s, 50.0f };
    });
    check(storewriter::writeLODMeshBoundingBoxFile((dir / "meshes.LODMeshBB").string(), meshes, &error), error);
    storewriter::VersionTree versions;
    fillTree(versions, 2, 4, 0, [](std::uint32_t x, std::uint32_t y, std::uint32_t level) {
        // Starts at 1, so no cell set here has version 0; the deep cell (7,7) on level 3 gets 18.
        return static_cast<std::uint16_t>(1 + x + y + level);
    });
    check(storewriter::writeVersionFile((dir / "cells.qversion").string(), versions, &error), error);
}

// The indexed store's fuzz input: flags, the store file's length, the store
// file, the sparse index of the channel.
void makeIndexedStore()
{
    const fs::path dir = targetDir("indexed_store");
    // The store writer works on paths, so it writes into a scratch folder, and the files are read
    // back and packed into one input. Each seed reuses the name store.dat; the folder goes at the
    // end.
    const fs::path scratch = fs::temp_directory_path() / "velmarok-seed-store";
    fs::create_directories(scratch);
    struct Seed {
        const char* name;
        storewriter::IndexKind kind;
        std::uint8_t flags;
    };
    // Bit 0 of the flags is set for just the sparse stores and must agree with the kind beside it;
    // bits 2 and 3 hold the channel, so 2 | (1 << 2) = 6 picks channel 1.
    const Seed seeds[] = {
        { "dense.bin", storewriter::IndexKind::Dense, 0 },
        { "dense-writable-channel1.bin", storewriter::IndexKind::Dense, 2 | (1 << 2) },
        { "sparse.bin", storewriter::IndexKind::Sparse, 1 },
        { "sparse-writable.bin", storewriter::IndexKind::Sparse, 3 },
    };
    for (const Seed& seed : seeds) {
        const std::uint32_t channel = (seed.flags >> 2) & 3;
        const std::string path = (scratch / "store.dat").string();
        storewriter::IndexedStoreWriter writer(seed.kind, 2);
        std::vector<storewriter::ChannelLayout> channels(2);
        // Both channels come to three levels, 3 in the first and 2 + 1 extra in the second, to
        // match the loop over levels 0 to 2 below.
        channels[0].levels = 3;
        channels[0].block = { 'h', 'e', 'a', 'd' };
        channels[1].levels = 2;
        channels[1].extraLevels = 1;
        check(writer.create(path, 8, channels), writer.error());
        for (std::uint32_t c = 0; c < 2; ++c)
            for (std::uint32_t level = 0; level < 3; ++level) {
                const std::string cell = "cell " + std::to_string(c) + "/" + std::to_string(level);
                check(writer.writeCell(c, 0, 0, level, cell.data(), std::uint32_t(cell.size())), writer.error());
            }
        check(writer.finish(), writer.error());
        const std::string store = fileBytes(path);
        const std::string index = seed.kind == storewriter::IndexKind::Sparse
            ? fileBytes(SparseFileIndexTable::indexPath(path, channel))
            : std::string();
        std::string input;
        input += char(seed.flags);
        // Two bytes, low one first: a store of 300 bytes gives 0x2C and 0x01. The store must stay
        // below 65536 bytes, since higher bits of its length would be lost.
        input += char(store.size() & 0xFF);
        input += char(store.size() >> 8);
        input += store + index;
        writeBytes(dir / seed.name, input.data(), input.size());
    }
    fs::remove_all(scratch);
}

// A small picture with some structure, in the given pixel format.
ImageBuffer testImage(std::uint32_t width, std::uint32_t height, std::uint32_t format)
{
    ImageBuffer image(width, height, PIXEL_I8888);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = image.row(y) + 4 * x;
            p[0] = std::uint8_t(x * 255 / width);
            p[1] = std::uint8_t(y * 255 / height);
            // The pictures made here are at most 16 pixels a side, so this peaks at 15 * 16 = 240;
            // bigger ones would wrap around.
            p[2] = std::uint8_t((x ^ y) * 16);
            p[3] = std::uint8_t(255 - x - y);
        }
    image.convertTo(format);
    return image;
}

std::string encodeImage(ImageBuffer& image, int format)
{
    // The codec gets this fixed buffer of 1 MiB as a bare pointer, so the buffer has to live until
    // the bytes are copied out. Only the first encodedLength() of them are the result.
    std::vector<std::uint8_t> buffer(1 << 20);
    ImageCodec codec;
    codec.setEncodedBuffer(buffer.data(), buffer.size());
    codec.setImage(&image);
    codec.setFormat(format);
    codec.setQuality(50);
    check(codec.encode(), "image in format " + std::to_string(format));
    return std::string(reinterpret_cast<const char*>(buffer.data()), codec.encodedLength());
}

void makeImageCodec()
{
    struct Seed {
        const char* target;
        const char* name;
        int format;
        std::uint32_t width, height, pixelFormat;
    };
    // The block formats get sides that are multiples of 4, so whole 4 by 4 blocks; odd sizes such
    // as 5 by 3 or 7 by 5 go to the others.
    const Seed seeds[] = {
        { "codec_raw", "grey.raw", ImageCodec::Raw, 5, 3, PIXEL_8 },
        { "codec_raw", "rgba.raw", ImageCodec::Raw, 4, 4, PIXEL_I8888 },
        { "codec_raw", "floats.raw", ImageCodec::Raw, 2, 3, PIXEL_VECTOR3F },
        { "codec_jpeg", "rgb.jpg", ImageCodec::JPEG, 16, 12, PIXEL_I888 },
        { "codec_jpeg", "grey.jpg", ImageCodec::JPEG, 9, 9, PIXEL_8 },
        { "codec_jpc", "rgb.jpc", ImageCodec::JPC, 16, 16, PIXEL_I888 },
        { "codec_jpc", "grey.jpc", ImageCodec::JPC, 7, 5, PIXEL_8 },
        { "codec_jp2", "rgb.jp2", ImageCodec::JP2, 16, 16, PIXEL_I888 },
        { "codec_jp2", "rgba.jp2", ImageCodec::JP2, 8, 6, PIXEL_I8888 },
        { "codec_png", "rgb.png", ImageCodec::PNG, 12, 7, PIXEL_I888 },
        { "codec_png", "rgba.png", ImageCodec::PNG, 8, 8, PIXEL_I8888 },
        { "codec_png", "grey.png", ImageCodec::PNG, 5, 9, PIXEL_8 },
        { "codec_dxt", "s3tc.bin", ImageCodec::S3TC, 8, 8, PIXEL_I8888 },
        { "codec_dxt", "dxt1.bin", ImageCodec::DXT1, 8, 4, PIXEL_I8888 },
        { "codec_dxt", "dxt3.bin", ImageCodec::DXT3, 4, 8, PIXEL_I8888 },
        { "codec_dxt", "dxt5.bin", ImageCodec::DXT5, 12, 4, PIXEL_I8888 },
    };
    for (const Seed& seed : seeds) {
        ImageBuffer image = testImage(seed.width, seed.height, seed.pixelFormat);
        std::string bytes = encodeImage(image, seed.format);
        if (std::string(seed.target) == "codec_dxt") {
            // The block formats' target takes the format from the first byte.
            static const std::map<int, char> selector
                = { { ImageCodec::S3TC, 0 }, { ImageCodec::DXT1, 1 }, { ImageCodec::DXT3, 2 }, { ImageCodec::DXT5, 3 } };
            // at() throws for a format missing from the map, so no block seed is written without
            // its selector.
            bytes.insert(bytes.begin(), selector.at(seed.format));
        }
        writeBytes(targetDir(seed.target) / seed.name, bytes.data(), bytes.size());
    }
}

// Texture cells (u32 format code, then the encoded tile) in every codec
// format, and compressed-texture files (u32 width, u32 height, the blocks:
// the block formats' codec payload) behind their extension selector byte.
void makeTextureSeeds()
{
    struct Seed {
        const char* name;
        int format;
        std::uint32_t width, height, pixelFormat;
    };
    const Seed cells[] = {
        { "raw.cell", ImageCodec::Raw, 6, 5, PIXEL_I8888 },
        { "jpeg.cell", ImageCodec::JPEG, 16, 8, PIXEL_I888 },
        { "jpc.cell", ImageCodec::JPC, 8, 8, PIXEL_I888 },
        { "jp2.cell", ImageCodec::JP2, 8, 8, PIXEL_I8888 },
        { "s3tc.cell", ImageCodec::S3TC, 8, 8, PIXEL_I8888 },
        { "png.cell", ImageCodec::PNG, 9, 4, PIXEL_I8888 },
        { "dxt1.cell", ImageCodec::DXT1, 5, 3, PIXEL_I8888 },
        { "dxt3.cell", ImageCodec::DXT3, 8, 4, PIXEL_I8888 },
        { "dxt5.cell", ImageCodec::DXT5, 4, 12, PIXEL_I8888 },
    };
    for (const Seed& seed : cells) {
        ImageBuffer image = testImage(seed.width, seed.height, seed.pixelFormat);
        std::string bytes = encodeImage(image, seed.format);
        const std::uint32_t code = std::uint32_t(seed.format);
        // Low byte first, whatever the machine's byte order, because the shifts pick the bytes: a
        // code of 5 would give 5 0 0 0.
        const char prefix[4] = { char(code), char(code >> 8), char(code >> 16), char(code >> 24) };
        bytes.insert(0, prefix, 4);
        writeBytes(targetDir("texture_cell") / seed.name, bytes.data(), bytes.size());
    }
    const Seed files[] = {
        { "a.S3T", ImageCodec::S3TC, 8, 8, PIXEL_I8888 },
        { "b.CTX", ImageCodec::S3TC, 4, 4, PIXEL_I8888 },
        { "c.DX1", ImageCodec::DXT1, 5, 7, PIXEL_I8888 },
        { "d.DX3", ImageCodec::DXT3, 8, 4, PIXEL_I8888 },
        { "e.DX5", ImageCodec::DXT5, 4, 8, PIXEL_I8888 },
    };
    // Counts with the rows, from 0 for a.S3T to 4 for e.DX5, so the order of the array is part of
    // the input's form. a.S3T and b.CTX share a codec format and differ in this byte.
    char selector = 0;
    for (const Seed& seed : files) {
        ImageBuffer image = testImage(seed.width, seed.height, seed.pixelFormat);
        std::string bytes = encodeImage(image, seed.format);
        bytes.insert(bytes.begin(), selector++);
        writeBytes(targetDir("texture_file") / seed.name, bytes.data(), bytes.size());
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    // Targets whose maker is handed just the one folder named by the key. The map runs in the
    // order of the names, not of this list, so no maker may count on one above it.
    const std::map<std::string, std::function<void()>> makers = {
        { "ini_text", makeIniText },
        { "ini_enciphered", makeIniEnciphered },
        { "chunked_container", makeChunkedContainer },
        { "lossless_jpeg", makeLosslessJpeg },
        { "sparse_quadtree", makeSparseQuadtree },
        { "tree_files", makeTreeFiles },
        { "indexed_store", makeIndexedStore },
        { "clustered_store", [] { makeClusteredStoreSeeds(g_root / "clustered_store"); } },
        { "terrain_patch", [] { makeTerrainPatchSeeds(g_root / "terrain_patch"); } },
        { "zone_file", [] { makeZoneFileSeeds(g_root / "zone_file"); } },
        { "bounding_boxes", [] { makeBoundingBoxSeeds(g_root / "bounding_boxes"); } },
        { "link_file", [] { makeLinkFileSeeds(g_root / "link_file"); } },
        { "channel_header", [] { makeChannelHeaderSeeds(g_root / "channel_header"); } },
        { "isofield", [] { makeIsofieldSeeds(g_root / "isofield"); } },
        { "simple_mesh", [] { makeSimpleMeshSeeds(g_root / "simple_mesh"); } },
        { "cell_mesh", [] { makeCellMeshSeeds(g_root / "cell_mesh"); } },
        { "lightmap_merge", [] { makeLightMapMergeSeeds(g_root / "lightmap_merge"); } },
        { "cad_mesh", [] { makeCadMeshSeeds(g_root / "cad_mesh"); } },
        { "model_import", [] { makeModelImportSeeds(g_root / "model_import"); } },
        { "openflight", [] { makeOpenFlightSeeds(g_root / "openflight"); } },
        { "disk_cache_index", [] { makeDiskCacheSeeds(g_root / "disk_cache_index"); } },
        { "lxpc_list", [] { makeLxpcListSeeds(g_root / "lxpc_list"); } },
        { "instance_shapefile", [] { makeInstanceShapefileSeeds(g_root / "instance_shapefile"); } },
        { "shapefile", [] { makeShapefileSeeds(g_root / "shapefile"); } },
        { "toc_file", [] { makeTocFileSeeds(g_root / "toc_file"); } },
        { "shape_data", [] { makeShapeDataSeeds(g_root / "shape_data"); } },
        { "kml_camera", [] { makeKmlCameraSeeds(g_root / "kml_camera"); } },
        { "camera_path", [] { makeCameraPathSeeds(g_root / "camera_path"); } },
        { "recorded_flight", [] { makeRecordedFlightSeeds(g_root / "recorded_flight"); } },
        { "update_list", [] { makeUpdateListSeeds(g_root / "update_list"); } },
        { "ortho_image", [] { makeOrthoImageSeeds(g_root / "ortho_image"); } },
        { "camera_definition", [] { makeCameraDefinitionSeeds(g_root / "camera_definition"); } },
        { "camera_list", [] { makeCameraListSeeds(g_root / "camera_list"); } },
        { "camera_parameter_file", [] { makeCameraParameterFileSeeds(g_root / "camera_parameter_file"); } },
    };
    // makeNetSeeds fills several folders from the root, so they are emptied here by name, before
    // it runs. A target missing from this list would keep files that are no longer made.
    for (const char* target : { "net_packet", "net_body", "net_http_response", "net_http_request", "net_receive",
             "net_channel_list", "net_persistent_list", "net_conf",
             "net_note", "net_masked_key" })
        fs::remove_all(g_root / target);
    makeNetSeeds(g_root);
    // The first six folders belong to makeImageCodec, the last two to makeTextureSeeds. Emptying
    // them has to stay ahead of both calls, or it would delete the new seeds.
    for (const char* target :
        { "codec_raw", "codec_jpeg", "codec_jpc", "codec_jp2", "codec_png", "codec_dxt", "texture_cell", "texture_file" })
        fs::remove_all(g_root / target);
    makeImageCodec();
    makeTextureSeeds();
    for (const char* target : { "lodmesh_cell", "vertex_pool" })
        fs::remove_all(g_root / target);
    makeLODMeshSeeds(g_root);
    for (const auto& maker : makers) {
        // A failing maker throws, and nothing here catches it: its folder is already emptied, the
        // targets after it in the map keep their old files, and its name is not printed.
        fs::remove_all(g_root / maker.first);
        maker.second();
        std::printf("%s\n", maker.first.c_str());
    }
    return 0;
}
