// Texture cells: every codec format is decoded by the tile cache's
// instantiation worker and drawn on the GL thread; cells that cannot be
// decoded are failed instantiations; near-black RGBA rows are cleared; GL
// textures released on workers are deleted on the GL thread at the next
// flush of the deferred-delete queue.
#include "tests/GLTestSupport.h"
#include "tests/engine/QuadrantImage.h"

#include "tests/engine/DatasetTestSupport.h"
#include "engine/gl/DeferredDeleteQueue.h"
#include "engine/dataset/GeoReferencedDataset.h"
#include "engine/dataset/StreamInstantiatorFactory.h"
#include "engine/dataset/TextureMapInstantiator.h"
#include "quadstore/CacheGroup.h"
#include "quadstore/CacheKeeper.h"
#include "quadstore/QuadtreeCache.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "tests/quadstore/QuadstoreTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::GLTestContext;

using enginetest::kQuadrants;
using enginetest::quadrantImage;
using enginetest::Rgb;

// Appends the low byte first, whatever the byte order of the machine: 0x01020304 becomes 04 03 02
// 01. The texture cells and the hand-made broken headers below are both built with it.
void putU32(std::string& bytes, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(char((v >> (8 * i)) & 0xFF));
}

// A texture cell: the format code, then the image encoded by the codec.
std::string textureCell(const ImageBuffer& image, int code, int quality = 95)
{
    // Twice the raw size would be tight for tiny pictures, where the format's own headers outweigh
    // the pixels. The extra 4096 bytes cover these: a 4 x 4 RGBA picture has only 64 bytes of
    // pixels.
    std::vector<uint8_t> encoded(image.byteCount() * 2 + 4096);
    ImageCodec codec;
    // The codec takes a pointer to a non-const image, so it gets a copy. The copy and the output
    // buffer are both handed over by address and have to live until encode() returns.
    ImageBuffer source = image;
    codec.setImage(&source);
    codec.setEncodedBuffer(encoded.data(), encoded.size());
    codec.setFormat(code);
    codec.setQuality(quality);
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns a string.
    EXPECT_TRUE(codec.encode()) << "code " << code;
    std::string cell;
    putU32(cell, uint32_t(code));
    // Only the encoded bytes are added, not the whole buffer. Cells thus end exactly where their
    // data ends, which the tests with shortened cells depend on.
    cell.append(reinterpret_cast<const char*>(encoded.data()), codec.encodedLength());
    return cell;
}

using enginetest::expectQuadrants;
using enginetest::near;

// Notes the thread of every decode.
class ThreadRecordingInstantiator : public TextureMapInstantiator {
public:
    using StreamInstantiator::instantiate;
    // Overriding this overload would hide the one that takes a priority as its sixth argument; the
    // using declaration above keeps it callable.
    bool instantiate(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* bytes, std::uint32_t size) override
    {
        {
            // Decodes may run on several threads at once. The lock covers only the insertion and
            // is released before the decode, so that recording does not make the decodes wait for
            // each other.
            std::lock_guard<std::mutex> lock(mutex());
            threads().insert(std::this_thread::get_id());
        }
        return TextureMapInstantiator::instantiate(x, y, level, bytes, size);
    }
    // Has to return this type. The inherited clone() would make a plain TextureMapInstantiator,
    // and its decodes would go unrecorded.
    std::unique_ptr<StreamInstantiator> clone() const override
    {
        return std::make_unique<ThreadRecordingInstantiator>();
    }
    // Shared by all instances, because the test cannot reach the clones that do the decoding. A
    // static inside a function is set up on first use, even when several threads get there
    // together.
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    // Hold mutex() while using this set as long as decodes can be running.
    static std::set<std::thread::id>& threads()
    {
        static std::set<std::thread::id> t;
        return t;
    }
};

// A format to encode with, the name used in messages and saved pictures, and how far a drawn
// colour may be from the original.
struct FormatCase {
    int code;
    const char* name;
    int tolerance;
};

// The lossless formats have to give the exact colours back; the others get a margin. Both the
// cache test and the dataset writer index this table, so a new row changes which cell holds which
// format. The cache test has room for 16 rows at level 2.
const FormatCase kFormats[]
    = { { ImageCodec::Raw, "Raw", 0 }, { ImageCodec::JPEG, "JPEG", 24 }, { ImageCodec::JPC, "JPC", 24 },
          { ImageCodec::JP2, "JP2", 24 }, { ImageCodec::S3TC, "S3TC", 10 }, { ImageCodec::PNG, "PNG", 0 },
          { ImageCodec::DXT1, "DXT1", 10 }, { ImageCodec::DXT3, "DXT3", 10 }, { ImageCodec::DXT5, "DXT5", 10 } };

// Follows a cell all the way: encoded into a store, decoded by the cache off this thread, then
// bound, drawn and compared on the thread that owns the GL context.
TEST(TextureMapInstantiator, EveryCodecFormatDecodesOnTheWorkerAndDraws)
{
    GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();

    // One cell per format at level 2 (x = 0 .. 3, y = 0 .. 2).
    quadtest::MemoryStore store(3);
    const ImageBuffer picture = quadrantImage(32, 32, PIXEL_I8888);
    const size_t formatCount = sizeof kFormats / sizeof kFormats[0];
    for (size_t i = 0; i < formatCount; ++i) {
        const std::string cell = textureCell(picture, kFormats[i].code);
        // Lays the formats out row by row, four to a row: format 5 goes to x = 1, y = 1 and format
        // 8 to x = 0, y = 2. The requests below use the same formula, so slot i belongs to format
        // i.
        store.writeCell(
            uint32_t(i % 4), uint32_t(i / 4), 2, reinterpret_cast<const uint8_t*>(cell.data()), uint32_t(cell.size()));
    }
    QuadtreeCache cache(3, 0);
    ASSERT_TRUE(cache.init(std::make_unique<ThreadRecordingInstantiator>(), &store,
        std::make_shared<CacheGroup>(CacheGroup::LRU, 100, 1ull << 30),
        std::make_shared<quadcache::CacheKeeper>(100, 1ull << 30)));
    // The set is static and outlives a test, so entries from an earlier run have to go. Nothing
    // has been requested yet, so no decode can be touching it.
    ThreadRecordingInstantiator::threads().clear();

    // Sized once and not changed afterwards: the cache is given the address of each element and
    // writes the result there later. Growing the vector would leave those addresses dangling.
    std::vector<void*> requested(formatCount, nullptr);
    cache.nextRequestFrame();
    for (size_t i = 0; i < formatCount; ++i)
        cache.getNode(uint32_t(i % 4), uint32_t(i / 4), 2, &requested[i], 1.0f, true);
    // The decodes finish at some later time, so the wait has a limit and a stuck worker fails the
    // test instead of hanging it.
    ASSERT_TRUE(quadtest::endsWithin(60.0, [&] { cache.completeRequests(); }));
    {
        std::lock_guard<std::mutex> lock(ThreadRecordingInstantiator::mutex());
        // Checked first, because an empty set would also pass the next check without any decode
        // having been seen.
        ASSERT_FALSE(ThreadRecordingInstantiator::threads().empty());
        EXPECT_FALSE(ThreadRecordingInstantiator::threads().count(std::this_thread::get_id()))
            << "decoded on the GL thread";
    }

    for (size_t i = 0; i < formatCount; ++i) {
        const FormatCase& f = kFormats[i];
        ASSERT_NE(requested[i], nullptr) << f.name;
        // The slot holds a TextureMap pointer that went through void*, so it must be cast back to
        // exactly that type. The instantiator has StreamInstantiator as another base, and a direct
        // cast to the full type could give a wrong address; the dynamic_cast makes the step
        // properly.
        TextureMap* texture = static_cast<TextureMap*>(requested[i]);
        auto* inst = dynamic_cast<TextureMapInstantiator*>(texture);
        ASSERT_NE(inst, nullptr) << f.name;
        EXPECT_EQ(inst->formatCode(), uint32_t(f.code));
        // The test's own rule for formats that are passed on as compressed blocks. A new format
        // with a code of 7 or more that is decoded to pixels would need this line changed.
        const bool blocks = f.code == 5 || f.code >= 7;
        // Block formats stay compressed: nothing decoded, nothing counted.
        EXPECT_EQ(inst->decodedImage() == nullptr, blocks) << f.name;
        const StreamInstantiator& asInstantiator = *inst;
        // The two bases each have a byteSize(). Seen as an instantiator, the object reports its
        // decoded pixels, 32 x 32 x 4 = 4096 bytes, or 0 for blocks; seen as a texture it reports
        // 0 here.
        EXPECT_EQ(asInstantiator.byteSize(), blocks ? 0u : uint32_t(inst->decodedImage()->byteCount())) << f.name;
        EXPECT_EQ(texture->byteSize(), 0u);
        EXPECT_FALSE(inst->bound());

        // The first bind() creates the texture object and so has to run on the GL thread. The
        // second one below has to return the same name, not create another texture.
        const unsigned name = texture->bind();
        ASSERT_NE(name, 0u) << f.name;
        EXPECT_TRUE(inst->bound());
        EXPECT_EQ(texture->bind(), name);
        EXPECT_EQ(texture->getWidth(), 32u);
        EXPECT_EQ(texture->getHeight(), 32u);
        testsupport::drawTextureOverViewport(name);
        const QImage drawn = gl.grab();
        testsupport::savePicture(drawn, QString("TextureMapInstantiator_%1").arg(f.name));
        expectQuadrants(drawn, f.tolerance, f.name);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << f.name;
    }
    // Each slot is given back before the cache is cleared. The textures then only wait in the
    // delete queue, and the flush has to come while the GL context still exists.
    for (void* slot : requested)
        cache.releaseNode(slot, false);
    cache.clear();
    flushTextureDeletes();
    EXPECT_EQ(deferredDeleteCount(), 0u);
}

// Needs no GL context: decoding and its failures never touch GL, only bind() does.
TEST(TextureMapInstantiator, CellsThatCannotBeDecodedFailTheInstantiation)
{
    const ImageBuffer picture = quadrantImage(8, 8, PIXEL_I8888);
    const std::string dxt1 = textureCell(picture, ImageCodec::DXT1);
    std::string dxt1AsDxt5 = dxt1;
    // Changes the low byte of the format code only. An 8 x 8 picture has four blocks, 32 bytes in
    // DXT1 but 64 in DXT5, so the data is half of what the new code calls for.
    dxt1AsDxt5[0] = char(ImageCodec::DXT5);
    std::string hugeDxt;
    putU32(hugeDxt, ImageCodec::DXT3);
    // Sizes that break 32-bit arithmetic: rounding up to blocks computes 0xFFFFFFFF + 3, which
    // wraps to 2 and gives 0 blocks. A length check on that result would accept the 64 bytes.
    putU32(hugeDxt, 0xFFFFFFFFu);
    putU32(hugeDxt, 0xFFFFFFFFu);
    hugeDxt += std::string(64, '\0');
    std::string zeroWidth;
    putU32(zeroWidth, ImageCodec::DXT1);
    putU32(zeroWidth, 0);
    putU32(zeroWidth, 4);
    zeroWidth += std::string(8, '\0');
    std::string jpegGarbage;
    putU32(jpegGarbage, ImageCodec::JPEG);
    jpegGarbage += "not a JPEG stream at all";
    std::string hugeRaw;
    putU32(hugeRaw, ImageCodec::Raw);
    // 65536 x 65536 is 2^32, which is 0 in 32 bits; a check computed that way would find 100 bytes
    // more than enough.
    putU32(hugeRaw, 0x10000);
    putU32(hugeRaw, 0x10000);
    putU32(hugeRaw, PIXEL_I8888);
    hugeRaw += std::string(100, '\x7f');
    const std::string png = textureCell(picture, ImageCodec::PNG);

    struct Case {
        const char* what;
        std::string cell;
    };
    // Strings with zero bytes are given an explicit length, since a plain literal would end at the
    // first one. The rows that put another code before valid PNG data show that the code decides,
    // not the content.
    const Case cases[] = {
        { "empty cell", "" },
        { "three bytes", std::string("\x07\x00\x00", 3) },
        { "code 0", std::string(4, '\0') + "payload" },
        { "code 10 (GIF)", std::string("\x0a\x00\x00\x00", 4) + png.substr(4) },
        { "code 77", std::string("\x4d\x00\x00\x00", 4) + png.substr(4) },
        { "DXT1 one byte short", dxt1.substr(0, dxt1.size() - 1) },
        { "DXT1 blocks declared as DXT5", dxt1AsDxt5 },
        { "DXT header cut", dxt1.substr(0, 10) },
        { "DXT of 2^32 x 2^32 over 64 bytes", hugeDxt },
        { "DXT of width 0", zeroWidth },
        { "JPEG garbage", jpegGarbage },
        { "PNG cut in half", png.substr(0, png.size() / 2) },
        { "raw 65536 x 65536 over 100 bytes", hugeRaw },
    };
    for (const Case& c : cases) {
        // A new object for every cell, so that nothing left by one failure can influence the next.
        TextureMapInstantiator inst;
        const bool ok
            = inst.instantiate(0, 0, 0, reinterpret_cast<const uint8_t*>(c.cell.data()), uint32_t(c.cell.size()), 1.0f);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(inst.instance, nullptr) << c.what;
        EXPECT_FALSE(inst.decoded()) << c.what;
        EXPECT_EQ(inst.decodedImage(), nullptr) << c.what;
    }
    // The exact cells still decode.
    for (const std::string* cell : { &dxt1, &png }) {
        TextureMapInstantiator inst;
        EXPECT_TRUE(
            inst.instantiate(0, 0, 0, reinterpret_cast<const uint8_t*>(cell->data()), uint32_t(cell->size()), 1.0f));
        // The instance is the address of the TextureMap part of the object. Requesters receive it
        // as void* and cast it back to TextureMap*.
        EXPECT_EQ(inst.instance, static_cast<TextureMap*>(&inst));
    }
}

TEST(TextureMapInstantiator, FailedCellGivesTheRequesterNoInstance)
{
    quadtest::MemoryStore store(2);
    // A format code the codec knows, followed by data it cannot decode.
    const std::string bad = std::string("\x02\x00\x00\x00", 4) + "broken";
    const std::string good = textureCell(quadrantImage(4, 4, PIXEL_I8888), ImageCodec::PNG);
    store.writeCell(0, 0, 1, reinterpret_cast<const uint8_t*>(bad.data()), uint32_t(bad.size()));
    store.writeCell(1, 0, 1, reinterpret_cast<const uint8_t*>(good.data()), uint32_t(good.size()));
    QuadtreeCache cache(2, 0);
    cache.init(std::make_unique<TextureMapInstantiator>(), &store);
    void* badSlot = nullptr;
    void* goodSlot = nullptr;
    cache.nextRequestFrame();
    // With false as the last argument the slots are checked straight after the calls, with no
    // completeRequests() in between, unlike in the format test above.
    cache.getNode(0, 0, 1, &badSlot, 1.0f, false);
    cache.getNode(1, 0, 1, &goodSlot, 1.0f, false);
    EXPECT_EQ(badSlot, nullptr);
    ASSERT_NE(goodSlot, nullptr);
    // The failed request is the one still counted as pending. Only the good slot holds a node, so
    // it alone is released.
    EXPECT_EQ(cache.pendingCount(), 1u);
    cache.releaseNode(goodSlot, false);
    cache.clear();
    flushTextureDeletes();
}

// The threshold is 4.5 per pixel of width, compared with the sum of a row's colour bytes: 256 x
// 4.5 = 1152. Alpha does not count, or the opaque dark row here would be far above it.
TEST(TextureMapInstantiator, ClearsNearBlackRowsOfRgbaTiles)
{
    // 256 pixels wide: the threshold is 1152. A row totalling 1151 is
    // cleared, alpha included; one totalling 1152 stays.
    ImageBuffer tile(256, 3, PIXEL_I8888);
    std::memset(tile.data(), 0, tile.byteCount());
    for (uint32_t x = 0; x < 256; ++x)
        tile.row(0)[4 * x + 3] = tile.row(1)[4 * x + 3] = tile.row(2)[4 * x + 3] = 255;
    // Row 0: 383 x 3 + 2 = 1151; row 1: 384 x 3 = 1152; row 2: bright.
    for (uint32_t i = 0; i < 383; ++i)
        tile.row(0)[4 * (i / 3) + i % 3] += 3;
    // Pixel 200 is beyond those raised by the loop, which ends in pixel 127 (382 / 3), so this
    // adds exactly 2 to the row's total. The loop index i stands for channel i % 3 of pixel i / 3,
    // which leaves alpha alone.
    tile.row(0)[4 * 200] += 2;
    for (uint32_t i = 0; i < 384; ++i)
        tile.row(1)[4 * (i / 3) + i % 3] += 3;
    std::memset(tile.row(2), 200, tile.rowBytes());
    // The raw format is lossless, so the rows that stay can be compared byte for byte with this
    // copy.
    const ImageBuffer before = tile;

    const std::string cell = textureCell(tile, ImageCodec::Raw);
    TextureMapInstantiator inst;
    ASSERT_TRUE(inst.instantiate(0, 0, 0, reinterpret_cast<const uint8_t*>(cell.data()), uint32_t(cell.size()), 1.0f));
    const ImageBuffer* decoded = inst.decodedImage();
    ASSERT_NE(decoded, nullptr);
    for (size_t i = 0; i < decoded->rowBytes(); ++i)
        ASSERT_EQ(decoded->row(0)[i], 0) << "byte " << i << " of the dark row";
    EXPECT_EQ(std::memcmp(decoded->row(1), before.row(1), before.rowBytes()), 0);
    EXPECT_EQ(std::memcmp(decoded->row(2), before.row(2), before.rowBytes()), 0);

    // Narrow tiles round the threshold half up (3 pixels: 13.5 -> 14).
    ImageBuffer narrow(3, 2, PIXEL_I8888);
    std::memset(narrow.data(), 0, narrow.byteCount());
    // These two values lie on either side of the rounded threshold. If 13.5 were cut to 13, the
    // first row would stay as well.
    narrow.row(0)[0] = 13;
    narrow.row(1)[0] = 14;
    TextureMapInstantiator::clearDarkRows(narrow);
    EXPECT_EQ(narrow.row(0)[0], 0);
    EXPECT_EQ(narrow.row(1)[0], 14);

    // RGB tiles are left as they are.
    ImageBuffer rgb(4, 1, PIXEL_I888);
    // The row totals 12, below the 4 x 4.5 = 18 that would clear it in an RGBA tile, so only the
    // pixel format can keep it from being cleared.
    std::memset(rgb.data(), 1, rgb.byteCount());
    TextureMapInstantiator::clearDarkRows(rgb);
    EXPECT_EQ(rgb.data()[0], 1);
}

TEST(TextureMapInstantiator, WorkerReleasesDeleteTexturesOnlyAtTheNextFlush)
{
    GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    // The queue is shared by the whole process, and the exact count below needs it to start empty.
    flushTextureDeletes();
    const ImageBuffer picture = quadrantImage(8, 8, PIXEL_I8888);
    // Alternates between a cell that is decoded to pixels and one that stays in blocks, so that
    // both kinds of texture go through the release.
    const std::string cells[2] = { textureCell(picture, ImageCodec::PNG), textureCell(picture, ImageCodec::DXT5) };

    const int count = 40;
    std::vector<std::unique_ptr<TextureMapInstantiator>> textures;
    std::vector<unsigned> names;
    for (int i = 0; i < count; ++i) {
        const std::string& cell = cells[i % 2];
        textures.push_back(std::make_unique<TextureMapInstantiator>());
        ASSERT_TRUE(textures.back()->instantiate(
            0, 0, 0, reinterpret_cast<const uint8_t*>(cell.data()), uint32_t(cell.size()), 1.0f));
        names.push_back(textures.back()->bind());
        ASSERT_NE(names.back(), 0u);
    }
    // One that was never bound queues nothing.
    TextureMapInstantiator unbound;
    ASSERT_TRUE(unbound.instantiate(
        0, 0, 0, reinterpret_cast<const uint8_t*>(cells[0].data()), uint32_t(cells[0].size()), 1.0f));

    // This thread has no current GL context, so the releases cannot delete anything themselves and
    // have to leave the names in the queue.
    std::thread worker([&] {
        for (auto& texture : textures)
            texture->releaseIfHeld();
        unbound.releaseIfHeld();
    });
    // After the join the instantiators belong to this thread again and can be read without a lock.
    worker.join();
    EXPECT_EQ(deferredDeleteCount(), size_t(count));
    for (int i = 0; i < count; ++i) {
        // The release has two halves. The object forgets its texture, pixels and instance at once,
        // while the GL texture itself lives on until the flush.
        EXPECT_TRUE(glIsTexture(names[size_t(i)])) << "deleted before the flush: " << i;
        EXPECT_FALSE(textures[size_t(i)]->bound());
        EXPECT_FALSE(textures[size_t(i)]->decoded());
        EXPECT_EQ(textures[size_t(i)]->instance, nullptr);
    }

    flushTextureDeletes(); // what every dataset's request completion does on the GL thread
    EXPECT_EQ(deferredDeleteCount(), 0u);
    for (int i = 0; i < count; ++i)
        EXPECT_FALSE(glIsTexture(names[size_t(i)])) << i;

    // Released instantiators decode and bind again.
    ASSERT_TRUE(textures[0]->instantiate(
        0, 0, 0, reinterpret_cast<const uint8_t*>(cells[0].data()), uint32_t(cells[0].size()), 1.0f));
    EXPECT_NE(textures[0]->bind(), 0u);
    // Puts the new texture in the queue while the context is still there for the flush.
    textures[0]->release();
    flushTextureDeletes();
}

TEST(TextureMapInstantiator, DeleteTextureAndSecondDecode)
{
    GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    // The two cells differ in size, 4 x 4 and 8 x 8, so that the width alone tells which one the
    // object holds.
    const ImageBuffer red = quadrantImage(4, 4, PIXEL_I888);
    const std::string first = textureCell(red, ImageCodec::Raw);
    const std::string second = textureCell(quadrantImage(8, 8, PIXEL_I888), ImageCodec::Raw);

    // Deletions that earlier tests of this process left queued.
    const std::size_t queued = deferredDeleteCount();
    TextureMapInstantiator inst;
    // Without a texture object: false, and the instantiator stays usable.
    EXPECT_FALSE(inst.deleteTexture());
    EXPECT_EQ(inst.bind(), 0u) << "nothing decoded yet";
    // The overload without a priority does not release what is held. A repeated call therefore
    // returns true and keeps the first picture, unlike the call with a priority further down.
    ASSERT_TRUE(inst.instantiate(0, 0, 0, reinterpret_cast<const uint8_t*>(first.data()), uint32_t(first.size())));
    // A second decode without release keeps the first.
    ASSERT_TRUE(inst.instantiate(0, 0, 0, reinterpret_cast<const uint8_t*>(second.data()), uint32_t(second.size())));
    EXPECT_EQ(inst.getWidth(), 4u);
    const unsigned name = inst.bind();
    ASSERT_NE(name, 0u);
    // Deletes at once, on the calling thread and without the queue: the name is gone before any
    // flush. The decoded image is kept, which is what lets bind() make a new texture from it
    // below.
    EXPECT_TRUE(inst.deleteTexture());
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_FALSE(inst.bound());
    EXPECT_FALSE(inst.deleteTexture());
    EXPECT_NE(inst.bind(), 0u) << "bound again from the decoded image";
    // The pipeline's entry releases first: the new cell replaces the old.
    ASSERT_TRUE(
        inst.instantiate(0, 0, 0, reinterpret_cast<const uint8_t*>(second.data()), uint32_t(second.size()), 1.0f));
    // Only the texture bound the second time is queued, by the release inside instantiate(). The
    // first one was deleted directly and never entered the queue.
    EXPECT_EQ(deferredDeleteCount(), queued + 1);
    flushTextureDeletes();
    EXPECT_EQ(inst.getWidth(), 8u);
    const StreamInstantiator& asInstantiator = inst;
    EXPECT_EQ(asInstantiator.byteSize(), 8u * 8 * 3);
    // Starts at a value other than 0, to show that serialize() sets the size itself when it
    // returns nothing.
    uint32_t size = 7;
    EXPECT_EQ(inst.serialize(size), nullptr);
    EXPECT_EQ(size, 0u);
    inst.release();
    flushTextureDeletes();
}

// A dataset whose "texturemap" channel holds texture cells in every codec
// format, decoded by TextureMapInstantiator.
class TextureDataset : public GeoReferencedDataset {
public:
    // Closes while the object is still a TextureDataset. In a base class destructor, virtual calls
    // would no longer reach the overrides of this class.
    ~TextureDataset() override { close(); }
    std::string mainChannelName() const override { return "geometry"; }
    // Links each channel name to the type that decodes its cells: geometry cells hold plain text,
    // texture cells go through the instantiator under test. The names have to match the channels
    // that writeTextureDataset creates.
    void registerInstantiatorFactories() override
    {
        registerInstantiatorFactory(
            "geometry", std::make_shared<TemplatedStreamInstantiatorFactory<datasettest::CellTextInstantiator>>());
        registerInstantiatorFactory(
            "texturemap", std::make_shared<TemplatedStreamInstantiatorFactory<TextureMapInstantiator>>());
    }
};

std::string writeTextureDataset(const TempDir& dir, const std::string& stem)
{
    storewriter::ChannelGeoreference geo;
    geo.extentX = 5000;
    geo.extentY = -3000;
    geo.tileEdge = 64;
    std::vector<storewriter::DatasetChannel> layouts;
    layouts.push_back({ storewriter::channelHeader("geometry", geo), 0, 0 });
    layouts.push_back({ storewriter::channelHeader("texturemap", geo), 0, 0 });
    const std::string path = dir.file(stem);
    storewriter::DatasetWriter writer;
    const ImageBuffer picture = quadrantImage(16, 16, PIXEL_I8888);
    const bool ok = writer.create(path, layouts)
        && writer.fillChannel(0,
            [](std::uint32_t x, std::uint32_t y, std::uint32_t level) {
                return datasettest::cellText("geometry", x, y, level);
            })
        && writer.fillChannel(1,
            [&](std::uint32_t x, std::uint32_t y, std::uint32_t level) {
                const size_t formats = sizeof kFormats / sizeof kFormats[0];
                // Shifts the formats from cell to cell and from level to level. With nine formats,
                // the root cell takes entry 0, cell 1, 1 of level 1 takes 1 + 2 + 5 = 8, and cell
                // 0, 0 of level 2 takes 10 % 9 = 1.
                return textureCell(picture, kFormats[(x + 2 * y + 5 * level) % formats].code);
            })
        && writer.finish();
    EXPECT_TRUE(ok) << writer.error();
    return path;
}

TEST(TextureMapInstantiator, DatasetTexturesAreDeletedOnTheGLThreadAtTheNextCompletion)
{
    GLTestContext gl(32, 32);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    TempDir dir;
    const std::string path = writeTextureDataset(dir, "tiles");
    auto dataset = std::make_unique<TextureDataset>();
    ASSERT_TRUE(dataset->open(path));
    const int channel = dataset->channelIndex("texturemap");
    ASSERT_GE(channel, 0);
    // Removes what earlier tests left in the queue before any texture of this dataset is bound.
    flushTextureDeletes();

    struct Request {
        std::uint32_t x, y, level;
        void* slot = nullptr;
    };
    std::vector<Request> requests;
    // Levels 0 to 2 have 1 + 4 + 16 = 21 possible cells. The raster does not have to fill the
    // square, so only cells that exist are requested.
    for (std::uint32_t level = 0; level < 3; ++level)
        for (std::uint32_t y = 0; y < (1u << level); ++y)
            for (std::uint32_t x = 0; x < (1u << level); ++x)
                if (dataset->hasCell(unsigned(channel), x, y, level))
                    requests.push_back({ x, y, level });
    ASSERT_GE(requests.size(), 9u);
    dataset->nextRequestFrame();
    // The vector is complete by now and must not grow any more, because the dataset keeps the
    // address of each slot until its request is done. The loop takes references for the same
    // reason: a copy's slot would be gone after the iteration.
    for (Request& r : requests)
        ASSERT_TRUE(dataset->requestNode(unsigned(channel), r.x, r.y, r.level, 0, &r.slot, 1.0f, true));
    ASSERT_TRUE(dataset->completeRequests(60.0f));

    std::vector<unsigned> names;
    for (const Request& r : requests) {
        ASSERT_NE(r.slot, nullptr) << r.x << ", " << r.y << " @ " << r.level;
        TextureMap* texture = static_cast<TextureMap*>(r.slot);
        names.push_back(texture->bind());
        ASSERT_NE(names.back(), 0u);
        testsupport::drawTextureOverViewport(names.back());
        // The tolerance is the largest one in the format table, since a cell here may have any of
        // the formats.
        expectQuadrants(gl.grab(), 24, "cell " + std::to_string(r.x) + ", " + std::to_string(r.y));
    }
    // Every node is given back before the dataset is closed, and the slots must not be used after
    // this. The texture names were copied out earlier, so they can still be checked.
    for (const Request& r : requests)
        ASSERT_TRUE(dataset->releaseNode(unsigned(channel), r.x, r.y, r.level, r.slot));

    // Closing on a loading thread releases every texture there: nothing is
    // deleted off the GL thread.
    std::thread loader([&] { dataset->close(); });
    // The close has to be complete before the queue is counted and the names are looked up.
    loader.join();
    EXPECT_GE(deferredDeleteCount(), names.size());
    for (unsigned name : names)
        EXPECT_TRUE(glIsTexture(name)) << name;

    // The next completion of any dataset, on the GL thread, deletes them.
    TextureDataset other;
    ASSERT_TRUE(other.open(path));
    other.nextRequestFrame();
    // This dataset has no requests of its own, so a time limit of 0 is enough. The delete queue is
    // common to all datasets, and completing requests flushes it even when there is nothing to
    // wait for.
    EXPECT_TRUE(other.completeRequests(0.0f));
    EXPECT_EQ(deferredDeleteCount(), 0u);
    for (unsigned name : names)
        EXPECT_FALSE(glIsTexture(name)) << name;
}

TEST(TextureMapInstantiator, MadeByTheRegistryAndCloned)
{
    // A registry of its own, so the test does not depend on what a dataset has registered.
    StreamInstantiatorRegistry registry;
    registry.registerFactory(
        "texturemap", std::make_shared<TemplatedStreamInstantiatorFactory<TextureMapInstantiator>>());
    std::unique_ptr<StreamInstantiator> made = registry.create("texturemap");
    ASSERT_TRUE(made);
    auto* texture = dynamic_cast<TextureMapInstantiator*>(made.get());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->ownership(), TextureMap::OwnsTexture);
    const std::string cell = textureCell(quadrantImage(4, 4, PIXEL_I8888), ImageCodec::PNG);
    ASSERT_TRUE(made->instantiate(0, 0, 0, reinterpret_cast<const uint8_t*>(cell.data()), uint32_t(cell.size()), 1.0f));
    // Cloned after a successful decode on purpose: the copy has the same type but starts empty,
    // without the picture or the instance of the object it came from.
    std::unique_ptr<StreamInstantiator> copy = made->clone();
    ASSERT_TRUE(dynamic_cast<TextureMapInstantiator*>(copy.get()));
    EXPECT_EQ(copy->instance, nullptr);
    EXPECT_FALSE(static_cast<TextureMapInstantiator*>(copy.get())->decoded());
}

} // namespace
