/*
 * Draws the demo's lift-state pictures with QPainter into square images and names the files they
 * go by. The four make functions share one path: transparent() supplies a cleared canvas, a
 * painter with antialiasing draws on it, and the canvas is returned by value. Both state pictures
 * leave the drawing to drawBadge(), so the overlay and the tree pixmap show the same mark and
 * differ only in where the badge sits. The icons and the overlay place their shapes as fractions
 * of the size, so one drawing serves any resolution.
 */
#include "tools/makedecor/LiftStateImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

namespace decorimages {

namespace {

QImage transparent(int size)
{
    // A QImage made from a size alone has undefined pixels, so the fill must come before any
    // painting.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

const QColor kOpen(30, 170, 60);
const QColor kClosed(215, 35, 35);

// A tick for open, a cross for closed, in white on the state's colour.
void drawBadge(QPainter& p, const QRectF& r, bool open)
{
    // The lower limits keep the strokes visible on small badges. A 14 pixel badge gets an outline
    // of 1.12 and a mark of 1.96 pixels; below 12.5 pixels the outline stays at 1.
    p.setPen(QPen(Qt::white, std::max(1.0, r.width() * 0.08)));
    p.setBrush(open ? kOpen : kClosed);
    p.drawEllipse(r);
    QPen mark(Qt::white, std::max(1.5, r.width() * 0.14), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(mark);
    const double x = r.x(), y = r.y(), w = r.width();
    if (open) {
        QPainterPath tick;
        tick.moveTo(x + w * 0.26, y + w * 0.52);
        tick.lineTo(x + w * 0.43, y + w * 0.7);
        tick.lineTo(x + w * 0.75, y + w * 0.32);
        // The state's brush is still set here, and drawPath would fill the open tick as a triangle
        // with it.
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        p.drawLine(QPointF(x + w * 0.3, y + w * 0.3), QPointF(x + w * 0.7, y + w * 0.7));
        p.drawLine(QPointF(x + w * 0.7, y + w * 0.3), QPointF(x + w * 0.3, y + w * 0.7));
    }
}

} // namespace

const char* liftIconFileName()
{
    return "lift_icon.png";
}
const char* slopeIconFileName()
{
    return "slope_icon.png";
}
const char* stateOverlayFileName(bool open)
{
    return open ? "state_open_overlay.png" : "state_closed_overlay.png";
}
const char* stateItemFileName(bool open)
{
    return open ? "state_open.png" : "state_closed.png";
}

QImage makeLiftIcon(int size)
{
    QImage image = transparent(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // A cabin hanging from its rope.
    p.setPen(QPen(QColor(40, 40, 40), std::max(1.0, s * 0.05)));
    p.drawLine(QPointF(s * 0.05, s * 0.12), QPointF(s * 0.95, s * 0.28));
    // The hanger starts at the rope's midpoint, (0.5, 0.2) between (0.05, 0.12) and (0.95, 0.28),
    // and ends at the cabin's top edge at 0.36.
    p.drawLine(QPointF(s * 0.5, s * 0.2), QPointF(s * 0.5, s * 0.36));
    p.setBrush(QColor(250, 250, 250));
    p.setPen(QPen(QColor(30, 60, 140), std::max(1.0, s * 0.06)));
    p.drawRoundedRect(QRectF(s * 0.2, s * 0.36, s * 0.6, s * 0.5), s * 0.08, s * 0.08);
    p.setBrush(QColor(120, 170, 230));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(s * 0.28, s * 0.44, s * 0.44, s * 0.16));
    return image;
}

QImage makeSlopeIcon(int size)
{
    QImage image = transparent(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // The blue square of an easy run.
    p.setPen(QPen(Qt::white, std::max(1.0, s * 0.06)));
    p.setBrush(QColor(40, 90, 220));
    p.drawRoundedRect(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76), s * 0.1, s * 0.1);
    return image;
}

QImage makeStateOverlay(int size, bool open)
{
    QImage image = transparent(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // The badge covers 0.52 to 0.96 of each side, about 33.3 to 61.4 in a 64 pixel icon.
    drawBadge(p, QRectF(s * 0.52, s * 0.52, s * 0.44, s * 0.44), open);
    return image;
}

QImage makeStateItem(int size, bool open)
{
    QImage image = transparent(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen straddles the circle's edge, so the one pixel margin leaves room for its outer half:
    // 0.56 pixels for an image of 16.
    drawBadge(p, QRectF(1, 1, size - 2, size - 2), open);
    return image;
}

} // namespace decorimages
