// Texture images of the image loader: pixels in memory as red, green, blue,
// alpha, top row first, whichever decoder read the file; checked against
// GDAL's reading of the same picture.

#include "config/IniCipherTable.h"
#include "foundation/ImageLoader.h"
#include "terrain-support/ImageBuffer.h"
#include "engine/gl/TextureMapImage.h"

#include "tests/CapturedLog.h"

#include <gdal_priv.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Red, green, blue and a half-transparent grey-blue: 2 x 2.
QImage twoByTwo(bool withAlpha)
{
    // Format_RGB32 has no alpha of its own, so the variant without alpha counts as opaque, which
    // the test expects as 255.
    QImage image(2, 2, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.setPixelColor(0, 0, QColor(255, 0, 0));
    image.setPixelColor(1, 0, QColor(0, 255, 0));
    image.setPixelColor(0, 1, QColor(0, 0, 255));
    image.setPixelColor(1, 1, withAlpha ? QColor(10, 20, 30, 128) : QColor(10, 20, 30));
    return image;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

void writeFile(const QString& path, QByteArray bytes, bool encipher)
{
    // The bytes were passed by value and are enciphered in place. The caller's array stays plain,
    // and the test needs that to write the reference file for GDAL afterwards.
    if (encipher)
        encipherContent(reinterpret_cast<unsigned char*>(bytes.data()), std::size_t(bytes.size()));
    QFile file(path);
    // ASSERT leaves only this helper: after a failure the test is marked as failed but carries on
    // with its next line.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The picture as GDAL reads it: red, green, blue, alpha per pixel, top row
// first (alpha 255 when the file has no alpha band).
std::vector<unsigned char> gdalRGBA(const std::string& path, int& width, int& height)
{
    GDALAllRegister();
    std::unique_ptr<GDALDataset> dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    // An empty result stands for failure, here and when a band cannot be read. The caller notices
    // it by the size.
    if (!dataset)
        return {};
    width = dataset->GetRasterXSize();
    height = dataset->GetRasterYSize();
    const int bands = dataset->GetRasterCount();
    // Filling with 255 first supplies the alpha of files with fewer than four bands, since no band
    // then writes to every fourth byte.
    std::vector<unsigned char> rgba(std::size_t(width) * height * 4, 255);
    for (int band = 1; band <= bands && band <= 4; ++band) {
        // Each band is read straight into its place among the interleaved bytes: start at band -
        // 1, 4 bytes to the next pixel, 4 * width to the next row. In a 2 x 2 picture band 3 fills
        // bytes 2, 6, 10 and 14.
        if (dataset->GetRasterBand(band)->RasterIO(GF_Read, 0, 0, width, height, rgba.data() + band - 1, width, height,
                GDT_Byte, 4, 4 * width, nullptr)
            != CE_None)
            return {};
    }
    return rgba;
}

struct TextureCase {
    const char* name;
    const char* format; // as written
    bool alpha;
    bool encipher;
};

TEST(ImageLoaderTextureTest, PixelsLieAsRedGreenBlueAlphaTopRowFirst)
{
    installIniCiphers();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The cases lead to the different decoders and also vary the alpha channel and the case of the
    // file extension. All of them must end in the same memory layout.
    const TextureCase cases[] = {
        { "t.png", "PNG", true, false }, // the engine's own decoder
        { "t2.PNG", "PNG", true, false },
        { "rgb.png", "PNG", false, false },
        { "t.bmp", "BMP", false, false }, // the toolkit's decoder
        { "t.tex", "PNG", true, true }, // enciphered: the toolkit's decoder after deciphering
    };
    for (const TextureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        const QByteArray bytes = encoded(twoByTwo(c.alpha), c.format);
        writeFile(path, bytes, c.encipher);
        // GDAL reads the plain twin of an enciphered file.
        const QString reference = c.encipher ? dir.filePath("reference.png") : path;
        // GDAL cannot decode the enciphered bytes, so it gets the same encoded picture in plain
        // form under another name.
        if (c.encipher)
            writeFile(reference, bytes, false);
        int width = 0, height = 0;
        const std::vector<unsigned char> expected = gdalRGBA(reference.toStdString(), width, height);
        // 2 x 2 pixels of 4 bytes make 16. This also catches the empty result of a failed read
        // before memcmp looks at 16 bytes.
        ASSERT_EQ(expected.size(), 16u);
        ASSERT_EQ(width, 2);
        // The fixture itself, byte by byte.
        const unsigned char fixture[16] = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30,
            static_cast<unsigned char>(c.alpha ? 128 : 255) };
        // The reference is checked against known bytes before the loader is judged, so an error in
        // encoding or in the GDAL reading is not blamed on the loader.
        ASSERT_EQ(std::memcmp(expected.data(), fixture, 16), 0);

        // The loader hands over a raw pointer, and the unique_ptr takes ownership of it.
        std::unique_ptr<TextureMapImage> texture(ImageLoader::loadTextureMapImage(path.toStdString()));
        ASSERT_TRUE(texture);
        const ImageBuffer* image = texture->image();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelType(), PIXEL_I8888);
        EXPECT_EQ(image->width(), 2u);
        EXPECT_EQ(image->height(), 2u);
        // ASSERT, because the next line reads exactly 16 bytes from the buffer.
        ASSERT_EQ(image->byteCount(), 16u);
        EXPECT_EQ(std::vector<unsigned char>(image->data(), image->data() + 16), expected);
    }
}

TEST(ImageLoaderTextureTest, MissingAndUndecodablePicturesGiveNull)
{
    installIniCiphers();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The same unreadable content under two extensions, so that a failure to decode is tried on
    // both the .png and the .tex way through the loader.
    writeFile(dir.filePath("bad.png"), QByteArray("no picture"), false);
    writeFile(dir.filePath("bad.tex"), QByteArray("no picture"), false);
    // Capturing has to start before the loads, as their messages are searched for below.
    testsupport::CapturedLog log(100);
    EXPECT_EQ(ImageLoader::loadTextureMapImage(dir.filePath("missing.png").toStdString()), nullptr);
    EXPECT_EQ(ImageLoader::loadTextureMapImage(dir.filePath("bad.png").toStdString()), nullptr);
    EXPECT_EQ(ImageLoader::loadTextureMapImage(dir.filePath("bad.tex").toStdString()), nullptr);
    // The log is taken once after all three loads, so each check looks for a message together with
    // the path it belongs to.
    const std::string err = log.take();
    EXPECT_NE(err.find("could not locate image " + dir.filePath("missing.png").toStdString()), std::string::npos);
    EXPECT_NE(err.find("Failed to decode image " + dir.filePath("bad.tex").toStdString()), std::string::npos);
}

} // namespace
