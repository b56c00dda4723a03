// GLEW before the widget header, which brings Qt's GL headers.
#include <GL/glew.h>

#include "terrain/widget/capture/ScreenshotManager.h"

#include "engine/gl/Camera.h"
#include "terrain/navigation/CameraPosition.h"
#include "terrain/widget/EngineView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdint>
#include <stdexcept>

// The read buffer is selected while the widget's context is current; an invalid widget goes
// straight to grabFrame. The result replaces the caller's image as a whole, whatever size and
// format it was made with.
QImage& OpenGLBufferImageGrabber::grab(QImage& image, EngineView& widget)
{
    if (widget.isValid()) {
        widget.makeCurrent();
        glReadBuffer(GLenum(m_readBuffer));
        // A buffer the context lacks (the right eye without a stereo
        // context) leaves the selection as it was.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    image = widget.grabFrame();
    return image;
}

namespace {

// Written aside and put in place when complete: a failed save leaves no
// half-written picture, and an earlier one under the name stays intact.
void savePicture(const QImage& picture, const QString& fileName, const std::string& format, int quality)
{
    QSaveFile file(fileName);
    const bool saved = file.open(QIODevice::WriteOnly) && picture.save(&file, format.c_str(), quality);
    if (saved && file.commit())
        return;
    // Read before cancelWriting, which sets an error text of its own on a file still open.
    // "Unknown error" is the device's text when it has no reason to give, as when the image
    // encoder failed, and is left out.
    const QString why = file.errorString();
    file.cancelWriting();
    throw std::runtime_error("Cannot write the picture " + fileName.toStdString()
        + (why.isEmpty() || why == QLatin1String("Unknown error") ? std::string() : ": " + why.toStdString()));
}

} // namespace

// ---- the camera description ----

void ScreenshotBuilder::writeCameraInfo(Camera& camera)
{
    if (!(options() & CameraDescription))
        return;
    // The description is of the camera over the whole picture, square
    // pixels; the view's own viewport comes back afterwards.
    int viewWidth = 0, viewHeight = 0;
    camera.getViewportSize(viewWidth, viewHeight);
    const QSize picture = size();
    camera.setViewport(picture.width(), picture.height(), 0, 0, 1.0);
    const std::string path = baseFileName() + ".txt";
    std::string reason;
    const bool written = ScreenshotCameraDescription(camera).write(path, &reason);
    // Put back before the result is checked, so the camera has the view's size again when a failed
    // write throws.
    camera.setViewport(viewWidth, viewHeight, 0, 0, 1.0);
    camera.update();
    if (!written)
        throw std::runtime_error("Cannot write the camera description " + path + ": " + reason);
}

// ---- tiles ----

TilingScreenshotBuilder::TilingScreenshotBuilder(int width, int height, double pixelAspect, std::string fileName)
    : m_width(width)
    , m_height(height)
    , m_pixelAspect(pixelAspect)
    , m_fileName(std::move(fileName))
{
}

// The dot is looked for in the last component alone, so one in a folder name does not count:
// "/shots.d/view.a.jpg" gives slash 8, the stem "view.a" and the result "/shots.d/view.a";
// "/shots.d/view" comes back unchanged.
std::string TilingScreenshotBuilder::baseFileName() const
{
    const QString name = QString::fromStdString(m_fileName);
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    const QString last = name.mid(slash + 1);
    const int dot = last.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? last : last.left(dot);
    return (slash < 0 ? stem : name.left(slash) + QLatin1Char('/') + stem).toStdString();
}

void TilingScreenshotBuilder::build(EngineView& widget, Camera& camera, ImageGrabber& grabber)
{
    renderTiles(widget, camera, grabber);
}

// Splits the picture by whole division: 2500 x 1700 on a 1000 x 800 view gives 2 columns, 2 rows,
// restX 500 and restY 100, so 4 full tiles, 2 right strips, 2 bottom strips and 1 corner. A
// picture smaller than the view both ways has no columns or rows and is made as the corner tile
// alone.
void TilingScreenshotBuilder::renderTiles(EngineView& widget, Camera& camera, ImageGrabber& grabber)
{
    const int w = widget.width();
    const int h = widget.height();
    if (w <= 0 || h <= 0 || m_width <= 0 || m_height <= 0)
        throw std::runtime_error("The screenshot has no size");
    const int columns = m_width / w;
    const int rows = m_height / h;
    const int restX = m_width % w;
    const int restY = m_height % h;
    const double W = m_width;
    const double H = m_height;

    // The sub-frustum is given as left, right, top and bottom fractions of the whole picture, with
    // y counted upwards. For the full tile at x 1000, y 800 of a 2500 x 1700 picture that is 0.4,
    // 0.8, about 0.529 and 0.059.
    auto tile = [&](int x, int y, int tw, int th, int sx, int sy) {
        const double right = x + tw >= m_width ? 1.0 : (x + tw) / W;
        const double bottom = y + th >= m_height ? 0.0 : 1.0 - (y + th) / H;
        camera.setSubFrustum(x / W, right, 1.0 - y / H, bottom);
        // A strip's viewport is smaller than the view and starts at the lower left corner, while
        // the grabbed image keeps the view's full size; storeTile cuts the used part out.
        camera.setViewport(tw, th, 0, 0, m_pixelAspect);
        QImage image(w, h, QImage::Format_RGB32);
        grabber.grab(image, widget);
        storeTile(x, y, image, sx, sy, tw, th);
    };

    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            tile(column * w, row * h, w, h, 0, 0);
    if (restX != 0 && rows >= 1)
        for (int row = 0; row < rows; ++row)
            tile(columns * w, row * h, restX, h, 0, 0);
    // GL counts from the bottom and the image's rows start at the top, so a low strip lies in the
    // last rows: with h 800 and restY 100 it begins at sy 700.
    if (restY != 0 && columns >= 1)
        for (int column = 0; column < columns; ++column)
            tile(column * w, rows * h, w, restY, 0, h - restY);
    if (restX != 0 && restY != 0)
        tile(columns * w, rows * h, restX, restY, 0, h - restY);
}

// ---- storing ----

SimpleScreenshotBuilder::SimpleScreenshotBuilder(int width, int height, double pixelAspect, std::string fileName,
    std::string format, int options, int quality)
    : TilingScreenshotBuilder(width, height, pixelAspect, std::move(fileName))
    , m_format(std::move(format))
    , m_options(options)
    , m_quality(quality)
{
}

void SimpleScreenshotBuilder::build(EngineView& widget, Camera& camera, ImageGrabber& grabber)
{
    m_tileFiles.clear();
    if (!(m_options & OneImage)) {
        writeCameraInfo(camera);
        m_tileIndex = 0;
        renderTiles(widget, camera, grabber);
        return;
    }
    // The whole picture is held in memory: one beyond what a picture can
    // hold (2 GiB of pixels; JPEG sides up to 65500) or that cannot be had
    // is refused before anything is rendered or written.
    const bool jpeg = QString::fromStdString(m_format).compare(QLatin1String("jpg"), Qt::CaseInsensitive) == 0
        || QString::fromStdString(m_format).compare(QLatin1String("jpeg"), Qt::CaseInsensitive) == 0;
    // The product is taken in 64 bits because it can overflow 32: 30000 x 20000 x 4 is
    // 2,400,000,000, above 0x7fffffff (2,147,483,647), and is refused.
    const bool fits = m_width > 0 && m_height > 0 && std::uint64_t(m_width) * std::uint64_t(m_height) * 4u <= 0x7fffffffu
        && (!jpeg || (m_width <= 65500 && m_height <= 65500));
    QImage picture;
    if (fits)
        picture = QImage(m_width, m_height, QImage::Format_RGB32);
    if (picture.isNull())
        throw std::runtime_error("The picture " + m_fileName + " (" + std::to_string(m_width) + " x "
            + std::to_string(m_height) + " pixels) is too large to be made in one piece; save it in tiles instead.");
    writeCameraInfo(camera);
    m_painter = std::make_unique<QPainter>(&picture);
    try {
        renderTiles(widget, camera, grabber);
    } catch (...) {
        // The painter is a member and would outlive the local picture it paints on, so it is ended
        // and dropped before the exception leaves.
        m_painter->end();
        m_painter.reset();
        throw;
    }
    // The painter has to let go of the picture before it is saved, and a null m_painter sets
    // storeTile back to writing files.
    m_painter->end();
    m_painter.reset();
    savePicture(picture, QString::fromStdString(m_fileName), m_format, m_quality);
}

void SimpleScreenshotBuilder::storeTile(int x, int y, const QImage& tile, int sx, int sy, int sw, int sh)
{
    if (m_painter) {
        m_painter->drawImage(QPoint(x, y), tile, QRect(sx, sy, sw, sh));
        return;
    }
    // "/shots/view.jpg" gives "/shots/view_0.jpg", then "_1" and so on. The name is split at its
    // first dot, unlike in baseFileName: "view.a.jpg" gives "view_0.a.jpg". Passing the four parts
    // in one arg call keeps a "%2" inside a folder name from being filled in.
    const QFileInfo info(QString::fromStdString(m_fileName));
    const QString tileName = QStringLiteral("%1/%2_%3.%4")
                                 .arg(info.absolutePath(), info.baseName(), QString::number(m_tileIndex),
                                     info.completeSuffix());
    if (m_format == "JPG") {
        // Where the tile lies in the whole picture, one unit a pixel, y up.
        // A tile without its world file cannot be placed: that ends the build.
        const QString worldName = tileName + QLatin1Char('W');
        QFile world(worldName);
        const QByteArray text = QStringLiteral("1.0\r\n0.0\r\n0.0\r\n-1.0\r\n%1\r\n%2").arg(x).arg(-y).toLocal8Bit();
        const bool opened = world.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // flush brings out a write error that QFile's buffer would otherwise hold back until
        // close.
        if (!opened || world.write(text) != text.size() || !world.flush()) {
            const std::string why = world.errorString().toStdString();
            if (opened) {
                world.close();
                world.remove();
            }
            throw std::runtime_error("Cannot write the world file " + worldName.toStdString() + ": " + why);
        }
        world.close();
    }
    // Counted and listed before the save, so after a failed save tileFiles ends with the name that
    // could not be written.
    ++m_tileIndex;
    m_tileFiles.push_back(tileName.toStdString());
    if (tile.width() == sw && tile.height() == sh)
        savePicture(tile, tileName, m_format, m_quality);
    else
        savePicture(tile.copy(sx, sy, sw, sh).convertToFormat(QImage::Format_RGB32), tileName, m_format, m_quality);
}

ScreenshotManager& ScreenshotManager::getInstance()
{
    static ScreenshotManager* instance = new ScreenshotManager;
    return *instance;
}

std::shared_ptr<ScreenshotBuilder> ScreenshotManager::createBuilder(int width, int height, double pixelAspect,
    const std::string& fileName, const std::string& format, int options, int quality)
{
    // The values are taken unchecked; the sizes are tested in build.
    return std::make_shared<SimpleScreenshotBuilder>(width, height, pixelAspect, fileName, format, options, quality);
}
