#include "terrain/widget/capture/ScreenshotManager.h"

#include "engine/gl/Camera.h"
#include "terrain/widget/TerrainEngineWidget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <stdexcept>

QImage& OpenGLBufferImageGrabber::grab(QImage& image, TerrainEngineWidget& widget)
{
    image = widget.grabFrame();
    return image;
}

// ---- the camera description ----

void ScreenshotBuilder::writeCameraInfo(Camera& camera)
{
    if (!(options() & CameraDescription))
        return;
    int viewWidth = 0, viewHeight = 0;
    camera.getViewportSize(viewWidth, viewHeight);
    const QSize picture = size();
    camera.setViewport(picture.width(), picture.height(), 0, 0, 1.0);
    camera.update();
    const Vector3d position = camera.getPosition();
    const Vector3d direction = camera.getViewDirection();
    const Vector3d up = camera.getUpVector();
    const double fieldOfView = camera.getFieldOfView();
    const double aspect = camera.getAspect();
    const double nearDistance = camera.getNear();
    const double farDistance = camera.getFar();
    camera.setViewport(viewWidth, viewHeight, 0, 0, 1.0);

    const QString path = QString::fromStdString(baseFileName() + ".txt");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw std::runtime_error("Cannot write the camera description " + path.toStdString() + ": "
            + file.errorString().toStdString());
    QTextStream out(&file);
    out.setRealNumberPrecision(12);
    out << "width " << picture.width() << "\n";
    out << "height " << picture.height() << "\n";
    out << "position " << position.x << ' ' << position.y << ' ' << position.z << "\n";
    out << "direction " << direction.x << ' ' << direction.y << ' ' << direction.z << "\n";
    out << "up " << up.x << ' ' << up.y << ' ' << up.z << "\n";
    out << "field_of_view " << fieldOfView << "\n";
    out << "aspect " << aspect << "\n";
    out << "near " << nearDistance << "\n";
    out << "far " << farDistance << "\n";
    out.flush();
    if (out.status() != QTextStream::Ok || !file.flush())
        throw std::runtime_error("Cannot write the camera description " + path.toStdString());
}

// ---- tiles ----

TilingScreenshotBuilder::TilingScreenshotBuilder(int width, int height, double pixelAspect, std::string fileName)
    : m_width(width)
    , m_height(height)
    , m_pixelAspect(pixelAspect)
    , m_fileName(std::move(fileName))
{
}

std::string TilingScreenshotBuilder::baseFileName() const
{
    const QString name = QString::fromStdString(m_fileName);
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    const QString last = name.mid(slash + 1);
    const int dot = last.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? last : last.left(dot);
    return (slash < 0 ? stem : name.left(slash) + QLatin1Char('/') + stem).toStdString();
}

void TilingScreenshotBuilder::build(TerrainEngineWidget& widget, Camera& camera, ImageGrabber& grabber)
{
    renderTiles(widget, camera, grabber);
}

void TilingScreenshotBuilder::renderTiles(TerrainEngineWidget& widget, Camera& camera, ImageGrabber& grabber)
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

    auto tile = [&](int x, int y, int tw, int th, int sx, int sy) {
        const double right = x + tw >= m_width ? 1.0 : (x + tw) / W;
        const double bottom = y + th >= m_height ? 0.0 : 1.0 - (y + th) / H;
        camera.setSubFrustum(x / W, right, 1.0 - y / H, bottom);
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

void SimpleScreenshotBuilder::build(TerrainEngineWidget& widget, Camera& camera, ImageGrabber& grabber)
{
    writeCameraInfo(camera);
    m_tileFiles.clear();
    if (!(m_options & OneImage)) {
        m_tileIndex = 0;
        renderTiles(widget, camera, grabber);
        return;
    }
    QImage picture(m_width, m_height, QImage::Format_RGB32);
    if (picture.isNull())
        throw std::runtime_error("Not enough memory for a picture of this size");
    m_painter = std::make_unique<QPainter>(&picture);
    try {
        renderTiles(widget, camera, grabber);
    } catch (...) {
        m_painter->end();
        m_painter.reset();
        throw;
    }
    m_painter->end();
    m_painter.reset();
    if (!picture.save(QString::fromStdString(m_fileName), m_format.c_str(), m_quality))
        throw std::runtime_error("Cannot write the picture " + m_fileName);
}

void SimpleScreenshotBuilder::storeTile(int x, int y, const QImage& tile, int sx, int sy, int sw, int sh)
{
    if (m_painter) {
        m_painter->drawImage(QPoint(x, y), tile, QRect(sx, sy, sw, sh));
        return;
    }
    const QFileInfo info(QString::fromStdString(m_fileName));
    const QString tileName = QStringLiteral("%1/%2_%3.%4")
                                 .arg(info.absolutePath(), info.baseName(), QString::number(m_tileIndex),
                                     info.completeSuffix());
    if (m_format == "JPG") {
        // Where the tile lies in the whole picture, one unit a pixel, y up.
        QFile world(tileName + QLatin1Char('W'));
        if (world.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            const QString text = QStringLiteral("1.0\r\n0.0\r\n0.0\r\n-1.0\r\n%1\r\n%2").arg(x).arg(-y);
            world.write(text.toLocal8Bit());
        }
    }
    ++m_tileIndex;
    m_tileFiles.push_back(tileName.toStdString());
    const bool saved = tile.width() == sw && tile.height() == sh
        ? tile.save(tileName, m_format.c_str(), m_quality)
        : tile.copy(sx, sy, sw, sh).convertToFormat(QImage::Format_RGB32).save(tileName, m_format.c_str(), m_quality);
    if (!saved)
        throw std::runtime_error("Cannot write the picture " + tileName.toStdString());
}

ScreenshotManager& ScreenshotManager::getInstance()
{
    static ScreenshotManager* instance = new ScreenshotManager;
    return *instance;
}

std::shared_ptr<ScreenshotBuilder> ScreenshotManager::createBuilder(int width, int height, double pixelAspect,
    const std::string& fileName, const std::string& format, int options, int quality)
{
    return std::make_shared<SimpleScreenshotBuilder>(width, height, pixelAspect, fileName, format, options, quality);
}
