// Texture maps on the test display: plain, mipmapped and block-compressed
// textures are created and uploaded at their first bind and draw what they
// hold; compressed-texture files written here with libsquish load and draw;
// byte sizes, wrap modes, re-upload and ownership behave as documented.
#include "tests/GLTestSupport.h"
#include "tests/engine/QuadrantImage.h"

#include "engine/render/LoadTextureMap.h"
#include "engine/dataset/TextureMapS3TC.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "engine/gl/TextureMapImage.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testsupport::GLTestContext;

using enginetest::kQuadrants;
using enginetest::quadrantImage;
using enginetest::Rgb;

using enginetest::expectQuadrants;
using enginetest::near;

// Leaves the texture bound to GL_TEXTURE_2D, so a later step cannot count on an earlier binding.
// The value starts at 0, which is what a failed query returns to the caller.
GLint texParameter(unsigned name, GLenum parameter)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    return value;
}

// Asks for a property of one mipmap level, such as its width or compressed size. Like texParameter
// it changes the current 2D binding, and it needs a current GL context.
GLint levelParameter(unsigned name, int level, GLenum parameter)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, parameter, &value);
    return value;
}

// The RGBA bytes of level 0 of a texture as GL holds them.
std::vector<uint8_t> textureBytes(unsigned name, unsigned w, unsigned h)
{
    std::vector<uint8_t> bytes(size_t(w) * h * 4);
    glBindTexture(GL_TEXTURE_2D, name);
    // Rows are packed back to back, so w * h * 4 bytes hold the whole level. The setting stays in
    // the context after the call.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL writes the whole of level 0 whatever w and h say, so they must be the true size of the
    // texture or the write runs past the vector. Block-compressed textures are decoded by GL on
    // the way out.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
}

// Codes 5 and 7 both end up as DXT1, as does any code other than 8 and 9. That is the same pairing
// the table in FormatsAndSizes expects from the texture class.
int squishFlags(int code)
{
    return code == 8 ? squish::kDxt3 : code == 9 ? squish::kDxt5 : squish::kDxt1;
}

// The blocks of an RGBA image, compressed by libsquish, in a malloc'd block.
void* compressBlocks(const ImageBuffer& rgba, int code, size_t* size = nullptr)
{
    const int flags = squishFlags(code);
    // libsquish rounds each side up to whole 4 x 4 blocks: 5 x 3 pixels in DXT1 are 2 x 1 blocks,
    // 16 bytes, and a 1 x 1 level still takes one block of 8.
    const int bytes = squish::GetStorageRequirements(int(rgba.width()), int(rgba.height()), flags);
    void* blocks = std::malloc(size_t(bytes));
    squish::CompressImage(rgba.data(), int(rgba.width()), int(rgba.height()), blocks, flags);
    if (size)
        *size = size_t(bytes);
    // The caller has to dispose of the block: writeCompressedTexture frees it with std::free,
    // while the texture tests hand it over with OwnsData.
    return blocks;
}

// What the reference decoder makes of the blocks.
ImageBuffer decompressBlocks(const void* blocks, uint32_t w, uint32_t h, int code)
{
    // libsquish writes four bytes per pixel, so the buffer has to be of the RGBA type and of the
    // full w x h size.
    ImageBuffer out(w, h, PIXEL_I8888);
    squish::DecompressImage(out.data(), int(w), int(h), blocks, squishFlags(code));
    return out;
}

// The comparison stops at the shorter of the two buffers, so a difference in length goes unnoticed
// and an empty vector gives 0. Callers pass buffers of equal picture size.
int maxDifference(const std::vector<uint8_t>& a, const ImageBuffer& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.byteCount(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b.data()[i])));
    return worst;
}

// ---- uncompressed images -------------------------------------------------------------

TEST(TextureMapImage, UploadsAtFirstBindAndDrawsEachPixelType)
{
    // Declared ahead of the textures, so it is destroyed after them and their destructors still
    // have a context to delete GL names in.
    GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    struct Case {
        uint32_t type;
        uint32_t width; // odd widths give RGB rows that are not a multiple of 4 bytes
        const char* name;
    };
    // A row of 6 RGB pixels is 18 bytes and one of 10 is 30, where GL's default unpack alignment
    // of 4 would step 20 and 32. An upload that ignored this would shear the picture or read past
    // its end.
    for (const Case& c :
        { Case { PIXEL_I888, 6, "rgb" }, Case { PIXEL_I8888, 8, "rgba" }, Case { PIXEL_I888, 10, "rgb_10" } }) {
        ImageBuffer image = quadrantImage(c.width, 4, c.type);
        // The image lives on the stack, so OwnsData must not be among the flags: the texture would
        // then free memory that did not come from new.
        TextureMapImage texture(&image, TextureMap::OwnsTexture);
        // Construction makes no GL call that yields a name; 0 means the texture does not exist
        // yet, and the size is already known from the image.
        EXPECT_EQ(texture.textureName(), 0u);
        EXPECT_EQ(texture.byteSize(), image.byteCount());
        const unsigned name = texture.bind();
        ASSERT_NE(name, 0u) << c.name;
        EXPECT_EQ(texture.bind(), name) << "a second bind makes no second texture";
        EXPECT_EQ(levelParameter(name, 0, GL_TEXTURE_WIDTH), GLint(c.width));
        // A texture with a single level needs a filter without mipmaps. With GL's default
        // minifying filter it would be incomplete and would not draw its pixels.
        EXPECT_EQ(texParameter(name, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        testsupport::drawTextureOverViewport(name);
        const QImage picture = gl.grab();
        testsupport::savePicture(picture, QString("TextureMapImage_%1").arg(c.name));
        expectQuadrants(picture, 2, c.name);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.name;
    }

    // Grey images go up as luminance.
    ImageBuffer grey(2, 2, PIXEL_8);
    // 2 x 2 pixels of one byte each, hence 4 bytes.
    std::memset(grey.data(), 180, 4);
    TextureMapImage greyTexture(&grey, TextureMap::OwnsTexture);
    EXPECT_EQ(greyTexture.getFormat(), unsigned(GL_LUMINANCE));
    testsupport::drawTextureOverViewport(greyTexture.bind());
    // Sampling luminance repeats the one stored value in red, green and blue, so 180 has to come
    // back in each channel.
    EXPECT_TRUE(near(gl.grab().pixel(32, 32), { 180, 180, 180 }, 1));

    // 5:6:5 and float images have no upload format: nothing is sent.
    ImageBuffer floats(2, 2, PIXEL_VECTOR3F);
    TextureMapImage floatTexture(&floats, TextureMap::OwnsTexture);
    EXPECT_EQ(floatTexture.getFormat(), 0u);
    EXPECT_FALSE(floatTexture.upload());
}

TEST(TextureMapImage, NeedsUploadReuploadsOnlyThePlainKind)
{
    GLTestContext gl(16, 16);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    ImageBuffer image = quadrantImage(4, 4, PIXEL_I8888);
    ImageBuffer mipImage = image;
    TextureMapImage plain(&image, TextureMap::OwnsTexture);
    MipMapTextureMapImage mipmapped(&mipImage, TextureMap::OwnsTexture);
    const unsigned plainName = plain.bind();
    const unsigned mipName = mipmapped.bind();

    // The textures refer to these images and do not take a snapshot, so the edit is what a later
    // upload sends. Until then GL still holds the first upload.
    image.data()[0] = 1;
    mipImage.data()[0] = 1;
    // Without the flag nothing is sent again.
    plain.bind();
    // Byte 0 is the red value of the first texel, which belongs to the first quadrant; reading it
    // back tells the old upload from the edited one.
    EXPECT_EQ(textureBytes(plainName, 4, 4)[0], kQuadrants[0].r);

    plain.setNeedsUpload(true);
    mipmapped.setNeedsUpload(true);
    // The new pixels go into the existing texture object, so names handed out earlier stay valid.
    EXPECT_EQ(plain.bind(), plainName);
    EXPECT_EQ(mipmapped.bind(), mipName);
    EXPECT_EQ(textureBytes(plainName, 4, 4)[0], 1);
    // The bind that sends the pixels also clears the flag, so the following binds do not send them
    // again. On the mipmapped kind nothing consumes the flag and it stays set.
    EXPECT_FALSE(plain.needsUpload());
    EXPECT_EQ(textureBytes(mipName, 4, 4)[0], kQuadrants[0].r) << "the mipmapped kind ignores the flag";
    EXPECT_TRUE(mipmapped.needsUpload());
}

TEST(MipMapTextureMapImage, BuildsTheChainAndDrawsMinified)
{
    GLTestContext gl(32, 32);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    ImageBuffer image = quadrantImage(128, 128, PIXEL_I888);
    MipMapTextureMapImage texture(&image, TextureMap::OwnsTexture);
    // Each level has a quarter of the texels of the one before, so the chain sums to about 4/3 of
    // level 0: 49,152 bytes become 65,536. The exact sum down to 1 x 1 is 65,535.
    EXPECT_EQ(texture.byteSize(), 128u * 128 * 3 * 4 / 3);
    const unsigned name = texture.bind();
    ASSERT_NE(name, 0u);
    // This filter reads from two neighbouring levels, so the chain has to be complete for the
    // texture to draw at all.
    EXPECT_EQ(texParameter(name, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(levelParameter(name, 1, GL_TEXTURE_WIDTH), 64);
    // 128 halved seven times is 1, so level 7 is the last of the chain.
    EXPECT_EQ(levelParameter(name, 7, GL_TEXTURE_WIDTH), 1);
    testsupport::drawTextureOverViewport(name); // 128 texels on 32 pixels: drawn from level 2
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "MipMapTextureMapImage_minified");
    expectQuadrants(picture, 3, "mipmapped");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(TextureMap, WrapModesAtCreationAndLater)
{
    GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    ImageBuffer image = quadrantImage(4, 4, PIXEL_I888);
    TextureMapImage texture(&image, TextureMap::OwnsTexture);
    // No GL texture exists yet, so the modes have to be remembered and applied when bind() creates
    // it.
    texture.setWrap(true, false);
    const unsigned name = texture.bind();
    EXPECT_EQ(texParameter(name, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(texParameter(name, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    // No bind() of the texture object follows, so setWrap itself has to change the parameters of
    // the existing GL texture.
    texture.setWrap(false, true);
    EXPECT_EQ(texParameter(name, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texParameter(name, GL_TEXTURE_WRAP_T), GL_REPEAT);
}

TEST(TextureMap, OwnershipDecidesWhatDestructionFrees)
{
    GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    ImageBuffer kept = quadrantImage(4, 4, PIXEL_I888);
    // Kept outside the scope so that GL can still be asked about the name after the texture object
    // is gone.
    unsigned name = 0;
    {
        TextureMapImage texture(&kept, 0);
        name = texture.bind();
    }
    EXPECT_TRUE(glIsTexture(name)) << "flags 0 leave the texture";
    EXPECT_EQ(kept.width(), 4u) << "and the image";
    // With flags 0 nobody else deletes this texture, so the test does it. GL takes a pointer to
    // GLuint, hence the copy.
    GLuint n = name;
    glDeleteTextures(1, &n);

    {
        // Owns both: the image is deleted with it (the sanitizer build
        // reports a leak otherwise).
        TextureMapImage texture(new ImageBuffer(quadrantImage(4, 4, PIXEL_I888)), 3);
        name = texture.bind();
        // After releaseData the texture keeps working.
        EXPECT_TRUE(texture.releaseData());
        // The pointer is cleared along with the image, while bind() needs no more than the GL name
        // once the upload has happened.
        EXPECT_EQ(texture.image(), nullptr);
        EXPECT_EQ(texture.bind(), name);
    }
    EXPECT_FALSE(glIsTexture(name));

    TextureMapImage again(&kept, TextureMap::OwnsTexture);
    EXPECT_NE(again.bind(), 0u);
    EXPECT_TRUE(again.deleteTexture());
    // The return value says whether there was a texture to delete. The first call resets the name
    // to 0, so the second finds nothing, and that same 0 makes the next bind() create a new one.
    EXPECT_FALSE(again.deleteTexture());
    EXPECT_EQ(again.textureName(), 0u);
    EXPECT_NE(again.bind(), 0u) << "a deleted texture is made again at the next bind";
}

// ---- block-compressed images --------------------------------------------------------

TEST(TextureMapS3TC, FormatsAndSizes)
{
    struct Case {
        int code;
        unsigned width, height;
        unsigned format;
        size_t bytes;
    };
    // Bytes are blocks across times blocks down times block size, with each side rounded up to 4
    // pixels. At 5 x 3, code 8 has 2 blocks of 16 bytes, 32 in all; 256 x 64 in code 9 has 64 x 16
    // blocks, 16,384 bytes. Code 6 is not supported and gives 0 for both format and size.
    const Case cases[] = {
        { 5, 5, 3, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 16 }, // 2 x 1 blocks of 8 bytes
        { 7, 4, 4, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8 },
        { 8, 5, 3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 32 },
        { 9, 256, 64, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 64 * 16 * 16 },
        { 6, 4, 4, 0, 0 },
    };
    for (const Case& c : cases) {
        // Null blocks are enough because sizes and formats follow from the code and the
        // dimensions. Nothing is bound, so this test runs without a GL context.
        TextureMapS3TC texture(c.code, c.width, c.height, nullptr, 0);
        EXPECT_EQ(texture.byteSize(), c.bytes) << "code " << c.code;
        EXPECT_EQ(texture.getFormat(), c.format) << "code " << c.code;
        EXPECT_EQ(texture.getInternalFormat(), int(c.format)) << "code " << c.code;
    }
    // Integer arithmetic: 8 * 4 is 32, and 32 / 3 rounds down to 10.
    EXPECT_EQ(MipMapTextureMapS3TC(7, 4, 4, {}, 0).byteSize(), 8u * 4 / 3);
    // Sizes near the 32-bit limit do not wrap.
    EXPECT_EQ(TextureMapS3TC::blockBytes(7, 0xFFFFFFFFu, 4), uint64_t(0x40000000) * 8);
}

TEST(TextureMapS3TC, UploadsTheBlocksAtFirstBindAndDraws)
{
    GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    const ImageBuffer rgba = quadrantImage(16, 16, PIXEL_I8888);
    for (int code : { 5, 7, 8, 9 }) {
        void* blocks = compressBlocks(rgba, code);
        // Decoded before the texture takes over the blocks, since afterwards their lifetime is the
        // texture's business.
        const ImageBuffer reference = decompressBlocks(blocks, 16, 16, code);
        TextureMapS3TC texture(code, 16, 16, blocks, TextureMap::OwnsData | TextureMap::OwnsTexture);
        const unsigned name = texture.bind();
        ASSERT_NE(name, 0u) << code;
        // Confirms that GL kept the blocks in their own format and did not store the picture in
        // another one.
        EXPECT_EQ(levelParameter(name, 0, GL_TEXTURE_INTERNAL_FORMAT), GLint(texture.getInternalFormat()));
        // 16 x 16 pixels are 16 blocks: 128 bytes for codes 5 and 7, 256 bytes for codes 8 and 9.
        EXPECT_EQ(levelParameter(name, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), GLint(texture.byteSize()));
        // Decoders may round the colours interpolated within a block differently, so GL and
        // libsquish are allowed to differ by up to 3 per channel.
        EXPECT_LE(maxDifference(textureBytes(name, 16, 16), reference), 3) << "code " << code;
        testsupport::drawTextureOverViewport(name);
        const QImage picture = gl.grab();
        testsupport::savePicture(picture, QString("TextureMapS3TC_code%1").arg(code));
        expectQuadrants(picture, 8, "S3TC");
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << code;
        // The blocks may go once uploaded.
        EXPECT_TRUE(texture.releaseData());
        EXPECT_EQ(texture.bind(), name);
    }
}

TEST(MipMapTextureMapS3TC, UploadsEveryLevelDownToOnePixel)
{
    GLTestContext gl(32, 32);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    // 256 x 64 with 9 levels: level 8 is 1 x 1 (64 >> 8 = 0 raised to 1).
    std::vector<void*> levels;
    for (unsigned i = 0; i < 9; ++i) {
        // The shorter side runs out first: at level 7 the width is 256 >> 7 = 2 while 64 >> 7 is
        // 0, so the level is 2 x 1.
        const unsigned w = std::max(1u, 256u >> i), h = std::max(1u, 64u >> i);
        // Each level is drawn afresh at its own size and not scaled down from level 0, so the same
        // four quadrants are expected whichever level is sampled.
        levels.push_back(compressBlocks(quadrantImage(w, h, PIXEL_I8888), 7));
    }
    MipMapTextureMapS3TC texture(7, 256, 64, levels, TextureMap::OwnsData | TextureMap::OwnsTexture);
    // Level 0 has 64 x 16 blocks of 8 bytes, 8,192 in all, and 4/3 of that is 10,922. This is an
    // approximation of the chain: small levels round up to whole blocks, so the nine levels
    // together hold 10,952 bytes.
    EXPECT_EQ(texture.byteSize(), size_t(64 * 16 * 8) * 4 / 3);
    const unsigned name = texture.bind();
    ASSERT_NE(name, 0u);
    EXPECT_EQ(texParameter(name, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(levelParameter(name, 8, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(levelParameter(name, 8, GL_TEXTURE_HEIGHT), 1);
    // One pixel still occupies a whole DXT1 block of 8 bytes.
    EXPECT_EQ(levelParameter(name, 8, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 8);
    EXPECT_EQ(levelParameter(name, 3, GL_TEXTURE_WIDTH), 32);
    EXPECT_EQ(levelParameter(name, 3, GL_TEXTURE_HEIGHT), 8);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // 256 x 64 texels on 32 x 32 pixels shrink by 8 across and 2 down. GL goes by the larger
    // factor, so level 3, which is 32 x 8, supplies the picture.
    testsupport::drawTextureOverViewport(name);
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "MipMapTextureMapS3TC_minified");
    expectQuadrants(picture, 10, "mipmapped S3TC");

    EXPECT_TRUE(texture.releaseData());
    EXPECT_TRUE(texture.levels().empty());
    MipMapTextureMapS3TC empty(7, 4, 4, {}, TextureMap::OwnsTexture);
    EXPECT_FALSE(empty.upload()) << "an empty list uploads nothing";
}

// ---- files -----------------------------------------------------------------------------

void writeFile(const std::string& path, const void* bytes, size_t size)
{
    // Binary mode keeps bytes equal to a newline unchanged. The stream closes when the function
    // returns, so the file is complete before a loader opens it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), std::streamsize(size));
}

// A compressed-texture file: u32 width, u32 height, the blocks, optionally cut.
void writeCompressedTexture(const std::string& path, const ImageBuffer& rgba, int code, size_t cut = 0)
{
    size_t size = 0;
    void* blocks = compressBlocks(rgba, code, &size);
    std::vector<uint8_t> bytes(8 + size);
    const uint32_t header[2] = { rgba.width(), rgba.height() }; // little-endian host
    std::memcpy(bytes.data(), header, 8);
    std::memcpy(bytes.data() + 8, blocks, size);
    std::free(blocks);
    // The cut comes off the end, so the header stays whole and declares more than the file holds.
    // It must not exceed 8 + size, because the unsigned subtraction would wrap.
    writeFile(path, bytes.data(), bytes.size() - cut);
}

TEST(LoadTextureMap, CompressedTextureFilesLoadAndDraw)
{
    GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    QTemporaryDir dir;
    const ImageBuffer rgba = quadrantImage(16, 8, PIXEL_I8888);
    struct Case {
        const char* file;
        int code;
    };
    // The extension picks the code whatever its case: f.dx5 and e.DX5 both give 9. In h.tex.Dx3
    // the part after the last dot decides.
    const Case cases[] = { { "a.S3T", 5 }, { "b.CTX", 5 }, { "c.DX1", 7 }, { "d.DX3", 8 }, { "e.DX5", 9 },
        { "f.dx5", 9 }, { "g.s3t", 5 }, { "h.tex.Dx3", 8 } };
    for (const Case& c : cases) {
        const std::string path = dir.filePath(c.file).toStdString();
        writeCompressedTexture(path, rgba, c.code);
        std::unique_ptr<TextureMap> map = loadTextureMap(path, TextureMap::OwnsTexture);
        ASSERT_TRUE(map) << c.file;
        auto* s3tc = dynamic_cast<TextureMapS3TC*>(map.get());
        ASSERT_NE(s3tc, nullptr) << c.file;
        EXPECT_EQ(s3tc->code(), c.code) << c.file;
        // The caller asked for OwnsTexture alone; the loader adds OwnsData because it allocated
        // the blocks itself and nobody else could free them.
        EXPECT_EQ(s3tc->ownership(), TextureMap::OwnsTexture | TextureMap::OwnsData);
        EXPECT_EQ(map->getWidth(), 16u);
        EXPECT_EQ(map->getHeight(), 8u);
        const unsigned name = map->bind();
        ASSERT_NE(name, 0u) << c.file;
        testsupport::drawTextureOverViewport(name);
        const QImage picture = gl.grab();
        if (c.file[0] == 'e')
            testsupport::savePicture(picture, "LoadTextureMap_dx5");
        expectQuadrants(picture, 8, c.file);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.file;
    }
}

TEST(LoadTextureMap, ShortOrEmptyCompressedFilesAreRefused)
{
    // Loading does not touch GL before the first bind, so no context is set up here and the flags
    // can be 0.
    QTemporaryDir dir;
    const ImageBuffer rgba = quadrantImage(8, 8, PIXEL_I8888);
    const std::string cut = dir.filePath("cut.DX1").toStdString();
    writeCompressedTexture(cut, rgba, 7, 1); // 31 of 32 block bytes
    EXPECT_FALSE(loadTextureMap(cut, 0));
    const std::string exact = dir.filePath("exact.DX1").toStdString();
    writeCompressedTexture(exact, rgba, 7);
    // A file that ends exactly with its last block is complete, so the length check must not ask
    // for a byte more.
    EXPECT_TRUE(loadTextureMap(exact, 0));
    // DXT5 blocks are twice the size: DXT1 data of the same picture is short.
    const std::string wrongKind = dir.filePath("exact.DX5").toStdString();
    // 8 x 8 pixels are 4 blocks: 32 bytes in DXT1, where the DX5 extension calls for 64.
    writeCompressedTexture(wrongKind, rgba, 7);
    EXPECT_FALSE(loadTextureMap(wrongKind, 0));

    const uint8_t header[8] = { 4, 0, 0, 0, 4, 0, 0, 0 };
    // Sizes 0, 3 and 7 break off inside the header. With 8 the header is complete and declares a 4
    // x 4 picture, but its one block of 8 bytes is absent.
    for (size_t size : { 0, 3, 7, 8 }) {
        const std::string path = dir.filePath(QString("short%1.S3T").arg(size)).toStdString();
        writeFile(path, header, size);
        EXPECT_FALSE(loadTextureMap(path, 0)) << size << " bytes";
    }
    const uint8_t zeroWidth[8] = { 0, 0, 0, 0, 4, 0, 0, 0 };
    const std::string zero = dir.filePath("zero.DX3").toStdString();
    // A width of 0 needs no blocks, so these 8 bytes would pass a pure length check. The zero side
    // has to be refused for its own sake.
    writeFile(zero, zeroWidth, 8);
    EXPECT_FALSE(loadTextureMap(zero, 0));
    // A header that declares a huge picture over a few bytes allocates nothing.
    const uint8_t huge[16] = { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
    // Each side is 2^32 - 1 pixels, or 2^30 blocks. At 16 bytes a block that makes 2^64 bytes,
    // which wraps to 0 in 64 bits, so a plain product compared with the file length would let this
    // file through.
    const std::string big = dir.filePath("huge.DX5").toStdString();
    writeFile(big, huge, sizeof huge);
    EXPECT_FALSE(loadTextureMap(big, 0));
    EXPECT_FALSE(loadTextureMap(dir.filePath("missing.DX1").toStdString(), 0));
}

TEST(LoadTextureMap, OtherFilesGoThroughTheImageDecoder)
{
    QTemporaryDir dir;
    const ImageBuffer source = quadrantImage(6, 4, PIXEL_I8888);
    const std::string png = dir.filePath("picture.png").toStdString();
    // PNG is lossless, which is what allows the byte-for-byte comparison further down.
    ASSERT_TRUE(ImageCodec::encodeFile(png, &source));

    std::unique_ptr<TextureMap> map = loadTextureMap(png, TextureMap::OwnsTexture);
    ASSERT_TRUE(map);
    auto* image = dynamic_cast<TextureMapImage*>(map.get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->ownership(), TextureMap::OwnsData | TextureMap::OwnsTexture);
    // As decoded: no conversion, no flip.
    ASSERT_EQ(image->image()->pixelType(), PIXEL_I8888);
    EXPECT_EQ(std::memcmp(image->image()->data(), source.data(), source.byteCount()), 0);

    // A name without a dot, or with an unknown extension, is not a
    // compressed texture: the image decoder gets it and refuses it.
    const std::string noDot = dir.filePath("blocks").toStdString();
    // The contents are a well-formed compressed texture, so the refusal shows that the name and
    // not the data selects the loader.
    writeCompressedTexture(noDot, source, 7);
    EXPECT_FALSE(loadTextureMap(noDot, 0));
    EXPECT_FALSE(loadTextureMap(dir.filePath("missing.jpg").toStdString(), 0));

    // The mesh loader's form: RGB, bottom row first, owning both.
    std::unique_ptr<TextureMapImage> flipped = loadTextureMapImage(png);
    ASSERT_TRUE(flipped);
    EXPECT_EQ(flipped->ownership(), TextureMap::OwnsData | TextureMap::OwnsTexture);
    const ImageBuffer* converted = flipped->image();
    ASSERT_EQ(converted->pixelType(), PIXEL_I888);
    // Row y of the result is row 3 - y of the source. Pixels are 3 bytes apart in one and 4 in the
    // other, since the alpha byte is dropped.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            for (unsigned c = 0; c < 3; ++c)
                ASSERT_EQ(converted->row(y)[3 * x + c], source.row(3 - y)[4 * x + c]) << x << ", " << y;
    EXPECT_FALSE(loadTextureMapImage(noDot));

    // A grey picture stays grey in the RGB form.
    QImage grey(5, 3, QImage::Format_Grayscale8);
    // Rows are 40 apart, so the top one holds 0 to 40 and the bottom one 80 to 120, and a
    // forgotten flip cannot go unnoticed.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            grey.scanLine(y)[x] = uchar(40 * y + 10 * x);
    const QString greyPath = dir.filePath("grey.png");
    ASSERT_TRUE(grey.save(greyPath));
    std::unique_ptr<TextureMapImage> greyTexture = loadTextureMapImage(greyPath.toStdString());
    ASSERT_TRUE(greyTexture);
    ASSERT_EQ(greyTexture->image()->pixelType(), PIXEL_I888);
    // The one grey byte must appear in all three channels, and row y comes from row 2 - y because
    // this form stores the bottom row first.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            for (unsigned c = 0; c < 3; ++c)
                ASSERT_EQ(greyTexture->image()->row(y)[3 * x + c], grey.scanLine(2 - int(y))[x]) << x << ", " << y;
}

} // namespace
