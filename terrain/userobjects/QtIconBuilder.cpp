/*
 * Makes icons and thumbnails in one sequence: load, turn, scale, frame, save. Scaling follows the
 * turn because turning changes the picture's width and height, and the frame comes last so that
 * its lines stay one pixel thick. A null image stands for failure between the steps and ends as
 * false.
 */
#include "terrain/userobjects/QtIconBuilder.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTransform>

namespace ugo {

namespace {

// The picture at the path, or a null image when it is no image or too
// large to decode (the caller reports it).
QImage loadPicture(const std::string& path)
{
    QImageReader reader(QString::fromLocal8Bit(path.c_str()));
    // Orientation stored in the file is ignored, so the caller's angle is the only turn applied.
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    // The size is asked for before decoding, and the 64-bit product cannot overflow. 20000 × 10000
    // pixels exactly meet the limit and still load; a format that tells no size is simply read.
    if (size.isValid() && qint64(size.width()) * size.height() > QtIconBuilder::maximumImagePixels)
        return QImage();
    return reader.read();
}

QImage rotatedPicture(const QImage& image, float angle)
{
    if (angle == 0.0f)
        return image;
    QTransform rotation;
    rotation.rotate(angle);
    return image.transformed(rotation, Qt::FastTransformation);
}

bool framedAndSaved(QImage image, const std::string& target)
{
    if (image.isNull())
        return false;
    // QPainter cannot draw on some formats, such as indexed ones, so those are converted first.
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    {
        // The block ends the painter before the image is saved.
        QPainter painter(&image);
        painter.setPen(Qt::white);
        painter.drawRect(0, 0, w - 2, h - 2);
        painter.setPen(Qt::black);
        painter.drawLine(1, 1, w - 3, 1);
        painter.drawLine(1, 1, 1, h - 3);
    }
    return image.save(QString::fromLocal8Bit(target.c_str()), "PNG");
}

} // namespace

bool QtIconBuilder::buildIcon(const std::string& source, const std::string& target, int size, float angle)
{
    if (size <= 0)
        return false;
    const QImage image = rotatedPicture(loadPicture(source), angle);
    if (image.isNull())
        return false;
    return framedAndSaved(image.scaledToWidth(size, Qt::FastTransformation), target);
}

bool QtIconBuilder::buildThumbnail(
    const std::string& source, const std::string& target, int width, int height, float angle)
{
    if (width <= 0 || height <= 0)
        return false;
    const QImage picture = loadPicture(source);
    if (picture.isNull())
        return false;
    const QImage image = rotatedPicture(picture, angle);
    if (image.isNull())
        return false;
    // Expanding keeps the proportions, so one side may exceed the request: 400 × 300 asked for at
    // 100 × 100 becomes 133 × 100.
    return framedAndSaved(
        image.scaled(width, height, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation), target);
}

} // namespace ugo
