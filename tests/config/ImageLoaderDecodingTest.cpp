// Reading and decoding configured pictures: standard image files as they
// are, the program's enciphered pictures through the configuration's
// content cipher, and bad files as logged empty results.

#include "config/INIFile.h"
#include "config/IniCipherTable.h"
#include "config/IniConfigLookup.h"
#include "foundation/ImageLoader.h"

#include "ConfigTestSupport.h"
#include "tests/QtTestApplication.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

// A 3 x 2 picture of distinct colours, one of them half transparent.
QImage fixturePicture()
{
    QImage image(3, 2, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(255, 0, 0));
    image.setPixelColor(1, 0, QColor(0, 255, 0));
    image.setPixelColor(2, 0, QColor(0, 0, 255));
    // Half transparency survives a premultiplied pixmap here: 10 at alpha 128 is stored as 5, and
    // 5 * 255 / 128 rounds back to 10. Other colour values could come back off by one and fail the
    // exact comparison.
    image.setPixelColor(0, 1, QColor(10, 20, 30, 128));
    image.setPixelColor(1, 1, QColor(255, 255, 255));
    image.setPixelColor(2, 1, QColor(0, 0, 0));
    return image;
}

QByteArray pngBytes(const QImage& image)
{
    QByteArray bytes;
    // The buffer writes straight into bytes, so bytes has to be declared first and outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes;
}

QByteArray enciphered(QByteArray bytes)
{
    // The cipher works in place. The non-const data() call detaches this by-value copy from the
    // caller's implicitly shared bytes, so the caller's picture stays plain.
    encipherContent(reinterpret_cast<unsigned char*>(bytes.data()), std::size_t(bytes.size()));
    return bytes;
}

// The ASSERT macros return from the function they stand in, which is why this helper returns void.
// A failure marks the test as failed but doesn't stop the caller. The file is closed when the
// QFile goes out of scope.
void writeFile(const std::string& path, const QByteArray& bytes)
{
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

bool samePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    // Both sides are brought to one format, so pictures that differ just in how they are stored
    // compare as equal. The size check above keeps the loops below inside both images.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column)
            if (x.pixel(column, row) != y.pixel(column, row))
                return false;
    return true;
}

// Gives its tests an application object, installed ciphers, a fresh configuration store and a
// scratch folder. The store is a process-wide instance, so TearDown replaces it to keep keys such
// as BUTTON_NORMAL away from later tests.
class ImageLoaderDecodingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QPixmap can't be used before a GUI application object exists, so this comes first.
        testsupport::qtApplication();
        installIniCiphers();
        // Installing the ciphers must also have given the image loader its decipher function.
        // Without it the enciphered rows would fail later with a less telling message.
        ASSERT_NE(ImageLoader::contentDecipher(), nullptr);
        INIFile::setInstance(std::make_unique<INIFile>());
        installIniConfigLookup();
    }
    void TearDown() override { INIFile::setInstance(std::make_unique<INIFile>()); }

    configtest::ScratchDir dir;
};

// One row of the decoding table: which file to create, and whether both loaders must return the
// picture or an empty result with a log line.
struct DecodeCase {
    const char* name; // file name below the scratch folder
    enum Content { PlainPng, EncipheredPng, Empty, TruncatedPng, Folder, Nothing } content;
    bool decodes;
    // The file path follows this text directly in the log, so the check searches for the two
    // joined together. Rows that decode leave it empty and require an empty log instead.
    const char* logLine; // expected in the log when it does not decode
};

TEST_F(ImageLoaderDecodingTest, DecodesStandardAndEncipheredPicturesAndRefusesBadOnes)
{
    const QImage picture = fixturePicture();
    const QByteArray png = pngBytes(picture);
    // x.PNG shows that the suffix is matched without regard to case, and xpng.dat that the letters
    // png without a dot are no suffix. y.pic holds a plain PNG, which deciphering turns into
    // something no decoder accepts.
    const DecodeCase cases[] = {
        { "x.png", DecodeCase::PlainPng, true, "" },
        { "x.PNG", DecodeCase::PlainPng, true, "" },
        // No image suffix: deciphered first.
        { "x.pic", DecodeCase::EncipheredPng, true, "" },
        { "xpng.dat", DecodeCase::EncipheredPng, true, "" },
        { "y.pic", DecodeCase::PlainPng, false, "Failed to decode image " },
        // An image suffix: never deciphered.
        { "z.png", DecodeCase::EncipheredPng, false, "Failed to decode image " },
        { "empty.png", DecodeCase::Empty, false, "Failed to decode image " },
        { "empty.pic", DecodeCase::Empty, false, "Failed to decode image " },
        { "cut.png", DecodeCase::TruncatedPng, false, "Failed to decode image " },
        { "cut.pic", DecodeCase::TruncatedPng, false, "Failed to decode image " },
        { "folder.png", DecodeCase::Folder, false, "ImageLoader::locateImage(): could not locate image " },
        { "missing.png", DecodeCase::Nothing, false, "ImageLoader::locateImage(): could not locate image " },
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path(c.name);
        switch (c.content) {
        case DecodeCase::PlainPng: writeFile(path, png); break;
        case DecodeCase::EncipheredPng: writeFile(path, enciphered(png)); break;
        case DecodeCase::Empty: writeFile(path, QByteArray()); break;
        case DecodeCase::TruncatedPng:
            // cut.pic is cut first and enciphered afterwards, so deciphering gives the same half
            // PNG as in cut.png and the decoder is what has to refuse it.
            writeFile(path, c.name == std::string("cut.png") ? png.left(png.size() / 2) : enciphered(png.left(png.size() / 2)));
            break;
        case DecodeCase::Folder: ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path))); break;
        case DecodeCase::Nothing: break;
        }

        // A new capture per row keeps the lines of one file out of the checks for the next.
        configtest::CapturedLog log(100);
        QPixmap pixmap;
        QImage image;
        // Both loaders run under the same capture, so a picture that decodes must leave neither of
        // them with anything to report.
        EXPECT_NO_THROW(pixmap = ImageLoader::loadPixmap(path));
        EXPECT_NO_THROW(image = ImageLoader::loadImage(path));
        if (c.decodes) {
            EXPECT_EQ(log.err(), "");
            EXPECT_TRUE(samePixels(image, picture));
            EXPECT_TRUE(samePixels(pixmap.toImage(), picture));
            continue;
        }
        EXPECT_TRUE(pixmap.isNull());
        EXPECT_TRUE(image.isNull());
        EXPECT_NE(log.err().find(c.logLine + path), std::string::npos) << log.err();
    }
}

TEST_F(ImageLoaderDecodingTest, ReadImageFileDeciphersOnlyNamesWithoutAnImageSuffix)
{
    const QByteArray png = pngBytes(fixturePicture());
    writeFile(dir.path("a.png"), png);
    writeFile(dir.path("a.bin"), enciphered(png));
    EXPECT_EQ(ImageLoader::readImageFile(dir.path("a.png")), png);
    EXPECT_EQ(ImageLoader::readImageFile(dir.path("a.bin")), png);
    // Proves that the cipher really changes these bytes. If it didn't, the a.bin check above would
    // pass without any deciphering.
    EXPECT_NE(enciphered(png), png);

    configtest::CapturedLog log(100);
    EXPECT_TRUE(ImageLoader::readImageFile(dir.path("none.bin")).isEmpty());
    EXPECT_NE(log.err().find("could not locate image " + dir.path("none.bin")), std::string::npos);
}

TEST_F(ImageLoaderDecodingTest, OversizedAndUnreadableFilesAreFailedOpens)
{
    // A sparse file beyond the size limit: refused without being read.
    const std::string huge = dir.path("huge.png");
    const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Extending the empty file sets its size without writing data. One byte above the limit is the
    // smallest size that must be refused.
    ASSERT_EQ(::ftruncate(fd, ImageLoader::kMaxImageFileBytes + 1), 0);
    ::close(fd);
    {
        configtest::CapturedLog log(100);
        EXPECT_TRUE(ImageLoader::readImageFile(huge).isEmpty());
        EXPECT_TRUE(ImageLoader::loadPixmap(huge).isNull());
        // The capture covers both calls above, so it must hold the refusal to open the file as
        // well as the decoding failure that follows from having no bytes.
        EXPECT_NE(log.err().find("Failed to open " + huge), std::string::npos);
        EXPECT_NE(log.err().find("Failed to decode image " + huge), std::string::npos);
    }
    if (::geteuid() != 0) { // root reads any file
        const std::string locked = dir.write("locked.png", "x");
        // Mode 0 leaves the file visible but not readable, so the loader still locates it and has
        // to report a failed open.
        ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
        configtest::CapturedLog log(100);
        EXPECT_TRUE(ImageLoader::readImageFile(locked).isEmpty());
        EXPECT_NE(log.err().find("Failed to open " + locked), std::string::npos);
    }
}

TEST_F(ImageLoaderDecodingTest, ImageDecodingFailuresAreLevel50Warnings)
{
    const std::string bad = dir.write("bad.png", "not a picture");
    {
        // The line is absent at level 49 and present at level 50 below, which together pin the
        // warning to exactly 50.
        configtest::CapturedLog log(49);
        EXPECT_TRUE(ImageLoader::loadImage(bad).isNull());
        EXPECT_EQ(log.err().find("Failed to decode image"), std::string::npos);
    }
    {
        configtest::CapturedLog log(50);
        EXPECT_TRUE(ImageLoader::loadImage(bad).isNull());
        EXPECT_NE(log.err().find("Failed to decode image " + bad), std::string::npos);
    }
    {
        // The pixmap's decoding failure is an error line.
        configtest::CapturedLog log(1);
        // At level 0 the level 50 warning of loadImage would be hidden. The line still has to
        // appear for loadPixmap, so it can't be an ordinary warning.
        logging::setWarningLevel(0);
        EXPECT_TRUE(ImageLoader::loadPixmap(bad).isNull());
        EXPECT_NE(log.err().find("Failed to decode image " + bad), std::string::npos);
    }
}

TEST_F(ImageLoaderDecodingTest, StateIconHoldsExactlyTheConfiguredImages)
{
    // The two images differ in size, so the size lists below tell which file ended up in which
    // icon mode: 4 x 4 for normal, 6 x 6 for hover.
    QImage normal(4, 4, QImage::Format_ARGB32);
    normal.fill(Qt::red);
    QImage hover(6, 6, QImage::Format_ARGB32);
    hover.fill(Qt::blue);
    writeFile(dir.path("normal.png"), pngBytes(normal));
    writeFile(dir.path("hover.bin"), enciphered(pngBytes(hover)));
    // loadStateIcon gets just the prefix BUTTON and finds these keys by adding the state's ending.
    // The hover file has no image suffix, so the icon path is also tested with deciphering.
    INIFile::instance().setString("BUTTON_NORMAL", dir.path("normal.png"));
    INIFile::instance().setString("BUTTON_HOVER", dir.path("hover.bin"));

    configtest::CapturedLog log(100);
    const QIcon icon = ImageLoader::loadStateIcon("BUTTON");
    EXPECT_EQ(icon.availableSizes(QIcon::Normal, QIcon::Off), QList<QSize>({ QSize(4, 4) }));
    EXPECT_EQ(icon.availableSizes(QIcon::Active, QIcon::Off), QList<QSize>({ QSize(6, 6) }));
    // A mode without a configured image must stay empty instead of being filled with a copy of the
    // normal one.
    EXPECT_TRUE(icon.availableSizes(QIcon::Normal, QIcon::On).isEmpty());
    EXPECT_TRUE(icon.availableSizes(QIcon::Active, QIcon::On).isEmpty());
    EXPECT_TRUE(icon.availableSizes(QIcon::Disabled, QIcon::Off).isEmpty());
    EXPECT_TRUE(icon.availableSizes(QIcon::Selected, QIcon::Off).isEmpty());
    EXPECT_EQ(icon.pixmap(QSize(6, 6), QIcon::Active, QIcon::Off).toImage().pixelColor(3, 3), QColor(Qt::blue));
    // The three missing keys leave their lines in the log.
    const std::string err = log.err();
    std::size_t count = 0;
    // Searching on from at + 1 moves past the match just counted; starting at the same position
    // again would never end.
    for (std::size_t at = err.find("could not locate image"); at != std::string::npos;
         at = err.find("could not locate image", at + 1))
        ++count;
    EXPECT_EQ(count, 3u) << err;
}

} // namespace
