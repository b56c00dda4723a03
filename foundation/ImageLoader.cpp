/*
 * Turns an image name into a path, raw bytes, a decoded picture or an icon. Pixels come through
 * one chain: locateImage picks the path, readImageFile reads it and runs the installed decipher
 * routine over files of non-standard formats, and decodeImageBytes decodes the result. loadIcon
 * leaves that chain after the path and hands the file to Qt. The decipher pointer is shared by all
 * threads and has to be installed before the first enciphered picture is read.
 */
#include "foundation/ImageLoader.h"

#include "foundation/ConfigLookup.h"
#include "foundation/Environment.h"
#include "foundation/FolderRegistry.h"
#include "foundation/Log.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QString>

#include <atomic>
#include <filesystem>
#include <system_error>

namespace {

bool isFile(const std::string& path)
{
    // With the error_code overload a failing lookup, such as a folder that may not be searched,
    // counts as "no file" instead of throwing.
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The release store and the acquire loads pair up: a thread that sees the routine also sees what
// the installing thread wrote before it.
std::atomic<ImageLoader::ContentDecipher> g_imageDecipher { nullptr };

// 536,870,912 bytes: at 4 bytes a pixel a 16384 x 8192 picture just fits.
constexpr qint64 kMaxDecodedImageBytes = qint64(512) << 20;

// Whether the lower-cased path ends with the name of a format that the
// toolkit's image reader supports ("png", "jpg", ...; no dot needed).
bool isStandardImagePath(const QString& path)
{
    const QByteArray lower = path.toLower().toUtf8();
    // The reader's formats come from its plug-ins, which are found through
    // the application object: the list is kept once that exists.
    static const QList<QByteArray> formatsWithApplication
        = QCoreApplication::instance() ? QImageReader::supportedImageFormats() : QList<QByteArray>();
    // If the first call came before the application object existed, the kept list stays empty and
    // the formats are asked for on each call.
    const QList<QByteArray> formats = !formatsWithApplication.isEmpty() ? formatsWithApplication
                                                                        : QImageReader::supportedImageFormats();
    for (const QByteArray& format : formats) {
        // Every path ends with an empty string, so an empty format name would make all files count
        // as standard.
        if (!format.isEmpty() && lower.endsWith(format))
            return true;
    }
    return false;
}

// Decodes with automatic format detection. Pictures whose pixels would take
// more than kMaxDecodedImageBytes are refused before anything is allocated, so a
// small file cannot make the decoder allocate without bound.
QImage decodeImageBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QImage();
    QBuffer buffer;
    // QBuffer ignores setData while it is open, so the bytes go in first.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // Computed in 64 bits, because 65536 x 65536 pixels would already overflow an int.
    if (size.isValid() && qint64(size.width()) * qint64(size.height()) * 4 > kMaxDecodedImageBytes)
        return QImage();
    return reader.read();
}

} // namespace

std::string ImageLoader::locateImage(const std::string& name)
{
    if (isFile(name))
        return name;
    // An empty name goes straight to the error line; joined to a folder it would only name the
    // folder.
    if (!name.empty()) {
        const std::string inUserHtml = joinPath(joinPath(getAppDataDirectory(), "html"), name);
        if (isFile(inUserHtml))
            return inUserHtml;
        bool found = false;
        const std::string resolved = FolderRegistry::resolve(FolderRegistry::Images, name, &found);
        // A hit that is not a regular file falls through to the built-in copy.
        if (found && isFile(resolved))
            return resolved;
        // The program's own copy, for a scene that brings none.
        const QString builtIn = QStringLiteral(":/images/") + QString::fromStdString(name);
        // Only Qt understands ":/" resource paths, so QFile makes this test instead of isFile.
        if (QFile::exists(builtIn))
            return builtIn.toStdString();
    }
    logging::error() << "ImageLoader::locateImage(): could not locate image " << name;
    return std::string();
}

QByteArray ImageLoader::readImageFile(const std::string& name)
{
    try {
        const std::string path = locateImage(name);
        if (path.empty())
            return QByteArray();
        const QString qpath = QString::fromStdString(path);
        // Judged by the located path, not by the name asked for, since the registry chooses the
        // file.
        const bool standardImage = isStandardImagePath(qpath);
        QFile file(qpath);
        // The size is checked before readAll allocates; a file of exactly the limit is still read.
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxImageFileBytes) {
            logging::error() << "Failed to open " << path;
            return QByteArray();
        }
        QByteArray bytes = file.readAll();
        file.close();
        if (!standardImage && !bytes.isEmpty()) {
            // Loaded once into a local, so the null test and the call use the same pointer even if
            // another thread replaces it meanwhile.
            if (const ContentDecipher decipher = g_imageDecipher.load(std::memory_order_acquire))
                decipher(reinterpret_cast<unsigned char*>(bytes.data()), std::size_t(bytes.size()));
        }
        return bytes;
    } catch (...) {
        return QByteArray();
    }
}

QPixmap ImageLoader::loadPixmap(const std::string& name)
{
    try {
        // A name that is not found arrives here as empty bytes and decodes to a null image, so it
        // logs two errors: one from locateImage and one below.
        const QImage image = decodeImageBytes(readImageFile(name));
        QPixmap pixmap;
        if (!image.isNull())
            pixmap = QPixmap::fromImage(image);
        // Tests the pixmap rather than the image, which also catches a failed conversion.
        if (pixmap.isNull()) {
            logging::error() << "Failed to decode image " << name;
            return QPixmap();
        }
        return pixmap;
    } catch (...) {
        return QPixmap();
    }
}

QImage ImageLoader::loadImage(const std::string& name)
{
    try {
        const QImage image = decodeImageBytes(readImageFile(name));
        if (image.isNull()) {
            logging::warning(logging::Verbose) << "Failed to decode image " << name;
            return QImage();
        }
        return image;
    } catch (...) {
        return QImage();
    }
}

QIcon ImageLoader::loadIcon(const std::string& name)
{
    try {
        const std::string path = locateImage(name);
        if (path.empty())
            return QIcon();
        // QIcon reads the file on demand, so an undecodable file logs nothing here.
        return QIcon(QString::fromStdString(path));
    } catch (...) {
        return QIcon();
    }
}

QIcon ImageLoader::loadStateIcon(const std::string& keyPrefix)
{
    struct IconState {
        const char* suffix;
        QIcon::Mode mode;
        QIcon::State state;
    };
    static const IconState states[] = {
        { "_ACTIVE", QIcon::Normal, QIcon::On },
        { "_NORMAL", QIcon::Normal, QIcon::Off },
        { "_PRESSED", QIcon::Active, QIcon::On },
        { "_HOVER", QIcon::Active, QIcon::Off },
        { "_DISABLED", QIcon::Disabled, QIcon::Off },
    };
    QIcon icon;
    try {
        for (const IconState& s : states) {
            // An empty name makes loadPixmap return a null pixmap, which leaves that state out and
            // lets the loop go on.
            const QPixmap pixmap = loadPixmap(ConfigLookup::stringOr(keyPrefix + s.suffix, std::string()));
            if (!pixmap.isNull())
                icon.addPixmap(pixmap, s.mode, s.state);
        }
    } catch (...) {
    }
    // After an exception the icon keeps the states added so far.
    return icon;
}

void ImageLoader::setContentDecipher(ContentDecipher decipher)
{
    g_imageDecipher.store(decipher, std::memory_order_release);
}

ImageLoader::ContentDecipher ImageLoader::contentDecipher() { return g_imageDecipher.load(std::memory_order_acquire); }
