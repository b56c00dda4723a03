/*
 * Draws the viewer's decorations with QPainter and saves them as PNG files. writeImages runs the
 * whole job: it makes the folder, has the images drawn, then saves them one after another under
 * the names the file name functions return. The drawing functions here share no state and can be
 * called in any order; makeShadow draws its own rose to take the silhouette from. Pictures with a
 * size parameter take their measures as fractions of it, while the navigation panel and its handle
 * use fixed pixel positions. Everything is painted from back to front, so the order of the draw
 * calls decides what covers what.
 */
#include "tools/makedecor/DecorImages.h"
#include "tools/makedecor/LiftStateImages.h"

#include <QDir>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace decorimages {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Letters as strokes in a unit box (x right, y down).
QPainterPath letter(char c)
{
    // The path holds bare strokes without a width; the caller maps it to its place and chooses the
    // pen. A character without a case gives an empty path, which draws nothing.
    QPainterPath p;
    switch (c) {
    case 'N':
        p.moveTo(0, 1);
        p.lineTo(0, 0);
        p.lineTo(1, 1);
        p.lineTo(1, 0);
        break;
    case 'E':
        p.moveTo(1, 0);
        p.lineTo(0, 0);
        p.lineTo(0, 1);
        p.lineTo(1, 1);
        // A second moveTo starts a separate stroke, so the middle bar is not joined to the end of
        // the lower one.
        p.moveTo(0, 0.5);
        p.lineTo(0.8, 0.5);
        break;
    case 'S':
        // The control points reach out to -0.05 and 1.05 so that the curve itself, which stays
        // inside them, comes close to the box's edges: its top lies at about 0.01 and its bottom
        // at about 0.99.
        p.moveTo(0.95, 0.15);
        p.cubicTo(0.75, -0.05, 0.05, -0.05, 0.05, 0.26);
        p.cubicTo(0.05, 0.52, 0.95, 0.46, 0.95, 0.74);
        p.cubicTo(0.95, 1.05, 0.2, 1.05, 0.05, 0.85);
        break;
    case 'W':
        p.moveTo(0, 0);
        p.lineTo(0.25, 1);
        p.lineTo(0.5, 0.35);
        p.lineTo(0.75, 1);
        p.lineTo(1, 0);
        break;
    default:
        break;
    }
    return p;
}

// One point of the star from the centre towards the angle (0 = up,
// clockwise), as two halves: the left one lit, the right one shaded.
void drawPoint(
    QPainter& painter, QPointF centre, double angle, double length, double halfWidth, QColor lit, QColor shaded)
{
    // Image y grows downwards, hence the minus: angle 0 gives (0, -1), straight up, and 90 degrees
    // gives (1, 0), to the right. Angles are in radians.
    const QPointF dir(std::sin(angle), -std::cos(angle));
    const QPointF side(-dir.y(), dir.x()); // to the right of the direction
    const QPointF tip = centre + dir * length;
    QPolygonF left, right;
    // Both halves share the edge from centre to tip, and the base corners lie level with the
    // centre. The points of a star therefore overlap around the middle, and the one drawn last is
    // on top.
    left << centre << tip << centre - side * halfWidth;
    right << centre << tip << centre + side * halfWidth;
    painter.setPen(QPen(QColor(20, 24, 30, 220), 1.0));
    painter.setBrush(lit);
    painter.drawPolygon(left);
    painter.setBrush(shaded);
    painter.drawPolygon(right);
}

QImage blank(int width, int height)
{
    // A new QImage has undefined pixels, so the fill is needed before anything is painted over it.
    // The format keeps colour and alpha separate (not premultiplied). A width or height below 1
    // gives a null image.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

// The file name functions in this file return string literals: the pointers stay valid for the
// whole run and nobody frees them.
const char* roseFileName()
{
    return "kompass.png";
}
const char* shadowFileName()
{
    return "kompass_shadow.png";
}
const char* logoFileName()
{
    return "logo.png";
}

QImage makeRose(int size)
{
    // The ring's radius is 0.46 of the size and its line adds half of s / 40 outside, 0.4725 in
    // all, so it stays within the half size of 0.5 and is not cut off at the border.
    QImage image = blank(size, size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    const QPointF c(s / 2, s / 2);
    const double ring = s * 0.46;

    // A tinted disc inside a light ring, with ticks every 10 degrees.
    painter.setPen(QPen(QColor(245, 245, 240, 235), s / 40));
    painter.setBrush(QColor(30, 45, 60, 120));
    painter.drawEllipse(c, ring, ring);
    for (int degrees = 0; degrees < 360; degrees += 10) {
        const double a = degrees * kPi / 180.0;
        const QPointF dir(std::sin(a), -std::cos(a));
        // The tests go from the rarest tick to the commonest, because a multiple of 90 is also one
        // of 30. At size 256 the ticks start about 15, 10 or 6 pixels inside the ring's radius.
        const double inner = ring - (degrees % 90 == 0 ? s * 0.06 : degrees % 30 == 0 ? s * 0.04 : s * 0.025);
        painter.setPen(QPen(QColor(245, 245, 240, 220), degrees % 30 == 0 ? s / 90 : s / 160));
        // The ticks end s / 80 inside the radius, which is half the ring's line width, so they
        // meet its inner edge and their translucent colour does not add up with the ring's.
        painter.drawLine(c + dir * inner, c + dir * (ring - s / 80));
    }

    // The diagonal points first, the cardinal ones over them; north red.
    for (int i = 0; i < 4; ++i)
        drawPoint(
            painter, c, (45 + 90 * i) * kPi / 180.0, s * 0.24, s * 0.045, QColor(200, 205, 210), QColor(110, 118, 128));
    // Starts at 1 because north, at angle 0, is drawn separately in red.
    for (int i = 1; i < 4; ++i)
        drawPoint(painter, c, 90 * i * kPi / 180.0, s * 0.33, s * 0.07, QColor(250, 250, 248), QColor(150, 158, 168));
    drawPoint(painter, c, 0.0, s * 0.33, s * 0.07, QColor(235, 40, 35), QColor(160, 20, 20));
    // A small hub covers the place where the eight points meet.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(245, 245, 240));
    painter.drawEllipse(c, s * 0.025, s * 0.025);

    // The letters between the points' tips and the ring, upright.
    const double letterSize = s * 0.075;
    // Leaves room for the longest ticks (0.06 of the size) and three quarters of a letter height.
    // At size 256 the letters' centres lie 256 * 0.34375 = 88 pixels from the middle.
    const double radius = ring - s * 0.06 - letterSize * 0.75;
    const struct {
        char c;
        double angle;
        QColor colour;
    } letters[] = { { 'N', 0.0, QColor(235, 40, 35) }, { 'E', 90.0, QColor(250, 250, 248) },
        { 'S', 180.0, QColor(250, 250, 248) }, { 'W', 270.0, QColor(250, 250, 248) } };
    for (const auto& l : letters) {
        const double a = l.angle * kPi / 180.0;
        const QPointF centre = c + QPointF(std::sin(a), -std::cos(a)) * radius;
        const double width = l.c == 'W' ? letterSize * 1.3 : letterSize * 0.8;
        // The last operation applies first: the unit box is scaled to the letter's size, then
        // moved so that its middle lies on the centre. Only the path is mapped, not the painter,
        // so the pen width stays even although width and height are scaled differently.
        QTransform place;
        place.translate(centre.x() - width / 2, centre.y() - letterSize / 2);
        place.scale(width, letterSize);
        const QPainterPath path = place.map(letter(l.c));
        painter.setBrush(Qt::NoBrush);
        // A dark stroke twice as wide goes under the coloured one and leaves a rim around it,
        // which keeps the letter readable on a light background.
        painter.setPen(QPen(QColor(10, 15, 20, 200), s / 40, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
        painter.setPen(QPen(l.colour, s / 80, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
    return image;
}

QImage makeShadow(int size)
{
    // Only the rose's alpha is used, so any change to its outline carries over to the shadow, and
    // both images have the same size.
    const QImage rose = makeRose(size);
    const int w = rose.width(), h = rose.height();
    std::vector<float> alpha(std::size_t(w) * h), tmp(alpha.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            alpha[std::size_t(y) * w + x] = qAlpha(rose.pixel(x, y));
    // Two passes of a box blur in each direction soften the edge.
    const int r = std::max(1, size / 64);
    // One pass runs along the rows into tmp, then along the columns back into alpha. The second
    // buffer is needed because blurring in place would read neighbours that are already blurred.
    // The radius grows with the image: size 256 gives r = 4, a window of 9 pixels.
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float sum = 0;
                // Clamping repeats the border pixel outside the image, so there are always 2 * r +
                // 1 values in the sum and the divisor holds at the edges too.
                for (int k = -r; k <= r; ++k)
                    sum += alpha[std::size_t(y) * w + std::clamp(x + k, 0, w - 1)];
                tmp[std::size_t(y) * w + x] = sum / (2 * r + 1);
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float sum = 0;
                for (int k = -r; k <= r; ++k)
                    sum += tmp[std::size_t(std::clamp(y + k, 0, h - 1)) * w + x];
                alpha[std::size_t(y) * w + x] = sum / (2 * r + 1);
            }
    }
    // Black with the blurred alpha; adding 0.5 before the cut to int rounds to the nearest value,
    // so 127.6 becomes 128.
    QImage shadow = blank(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            shadow.setPixel(x, y, qRgba(0, 0, 0, std::clamp(int(alpha[std::size_t(y) * w + x] + 0.5f), 0, 255)));
    return shadow;
}

QImage makeLogo(int width, int height)
{
    QImage image = blank(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width, h = height;

    // Three peaks over the upper part, the middle one highest.
    const double base = h * 0.56;
    QPolygonF range;
    range << QPointF(w * 0.22, base) << QPointF(w * 0.36, h * 0.18) << QPointF(w * 0.43, h * 0.30)
          << QPointF(w * 0.52, h * 0.04) << QPointF(w * 0.63, h * 0.26) << QPointF(w * 0.69, h * 0.16)
          << QPointF(w * 0.80, base);
    // The gradient runs in image coordinates from the highest summit to the foot of the range, so
    // the lower summits start in a slightly darker tone.
    QLinearGradient rock(0, h * 0.04, 0, base);
    rock.setColorAt(0.0, QColor(70, 100, 140));
    rock.setColorAt(1.0, QColor(35, 55, 85));
    painter.setPen(QPen(QColor(250, 250, 250, 230), h / 60));
    painter.setBrush(rock);
    painter.drawPolygon(range);
    // Snow on the three summits.
    const QPointF peaks[3] = { { w * 0.36, h * 0.18 }, { w * 0.52, h * 0.04 }, { w * 0.69, h * 0.16 } };
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(250, 252, 255));
    // Each cap has the summit as its top and a jagged lower edge, about 0.09 of the image height
    // below.
    for (const QPointF& p : peaks) {
        const double d = h * 0.09;
        QPolygonF snow;
        snow << p << QPointF(p.x() + d * 0.75, p.y() + d) << QPointF(p.x() + d * 0.2, p.y() + d * 0.8)
             << QPointF(p.x() - d * 0.15, p.y() + d * 1.05) << QPointF(p.x() - d * 0.75, p.y() + d);
        painter.drawPolygon(snow);
    }

    // The name below, white with a dark edge.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // Font sizes must be above zero; the lower bound of 4 keeps tiny logos valid.
    font.setPixelSize(std::max(4, int(h * 0.30)));
    QPainterPath text;
    text.addText(0, 0, font, QStringLiteral("velmarok"));
    const QRectF box = text.boundingRect();
    // Text widths depend on the font found, so the name is shrunk to fit 92 percent of the width
    // and never enlarged. At width 256 the limit is about 235 pixels: a name 300 wide is scaled by
    // 0.785, one 200 wide stays as it is.
    const double scale = std::min(1.0, w * 0.92 / box.width());
    QTransform place;
    // Subtracting the scaled centre of the text's box puts that centre, not the baseline's start,
    // at half the width and 80 percent of the height.
    place.translate(w / 2 - box.center().x() * scale, h * 0.80 - box.center().y() * scale);
    place.scale(scale, scale);
    const QPainterPath placed = place.map(text);
    painter.setBrush(Qt::NoBrush);
    // The stroke is centred on the outline, and the white fill drawn afterwards covers its inner
    // half; a dark edge of h / 50 remains outside.
    painter.setPen(QPen(QColor(15, 25, 40, 210), h / 25, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(placed);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(250, 250, 250));
    painter.drawPath(placed);
    return image;
}

const char* iconFileName()
{
    return "48x48.png";
}

QImage makeIcon(int size)
{
    QImage image = blank(size, size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // A sky-blue rounded square with three peaks standing on its lower edge.
    QLinearGradient sky(0, 0, 0, s);
    sky.setColorAt(0.0, QColor(95, 160, 225));
    sky.setColorAt(1.0, QColor(185, 215, 245));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sky);
    // The corner radii are absolute lengths, about 8.6 pixels for the 48 pixel icon.
    painter.drawRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);
    QPolygonF range;
    range << QPointF(0, s * 0.92) << QPointF(s * 0.25, s * 0.42) << QPointF(s * 0.38, s * 0.58)
          << QPointF(s * 0.55, s * 0.18) << QPointF(s * 0.74, s * 0.52) << QPointF(s * 0.84, s * 0.38)
          << QPointF(s, s * 0.70) << QPointF(s, s * 0.92);
    painter.setBrush(QColor(45, 70, 105));
    painter.drawPolygon(range);
    painter.setBrush(QColor(250, 252, 255));
    QPolygonF snow;
    // The first point is the middle summit of the range above and has to move with it.
    snow << QPointF(s * 0.55, s * 0.18) << QPointF(s * 0.64, s * 0.34) << QPointF(s * 0.57, s * 0.31)
         << QPointF(s * 0.52, s * 0.36) << QPointF(s * 0.47, s * 0.32);
    painter.drawPolygon(snow);
    return image;
}

const char* mapArrowFileName()
{
    return "pfeil.png";
}

const char* mapPoiFileName()
{
    return "poimarker.png";
}

QImage makeMapArrow(int size)
{
    QImage image = blank(size, size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    QPolygonF arrow;
    // Tip, right corner, notch, left corner: the notch at 0.7 makes the tail. The tip lies on the
    // vertical middle line, so the unrotated image points straight up.
    arrow << QPointF(s * 0.5, s * 0.04) << QPointF(s * 0.9, s * 0.92) << QPointF(s * 0.5, s * 0.7)
          << QPointF(s * 0.1, s * 0.92);
    // The rim has a lower bound of one pixel, which applies up to size 16.
    painter.setPen(QPen(QColor(255, 255, 255), std::max(1.0, s * 0.06)));
    painter.setBrush(QColor(220, 30, 30));
    painter.drawPolygon(arrow);
    return image;
}

QImage makeMapPoi(int size)
{
    // The inner block ends the painter before the image is converted, so the conversion reads
    // finished pixels.
    QImage image = blank(size, size);
    {
        QPainter painter(&image);
        // Without antialiasing each pixel is plain transparent, dark or yellow, with no blended
        // edge colours to squeeze into the palette.
        painter.setRenderHint(QPainter::Antialiasing, false);
        const double s = size;
        painter.setPen(QPen(QColor(40, 40, 40), std::max(1.0, s * 0.08)));
        painter.setBrush(QColor(255, 210, 0));
        painter.drawEllipse(QRectF(s * 0.15, s * 0.15, s * 0.7, s * 0.7));
    }
    // Threshold dithering maps each pixel by itself, colour and alpha alike, so no speckles are
    // scattered over the flat areas or the transparent ground.
    return image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::ThresholdAlphaDither);
}

const char* poiIconFileName()
{
    return "poi_pin.png";
}

const char* poiPopupFileName()
{
    return "poi_card.png";
}

QImage makePoiPin(int size)
{
    QImage image = blank(size, size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // A drop: a circle in the upper part narrowing to the tip at the bottom.
    QPainterPath drop;
    // The outline starts at the tip at the bottom centre, which is the spot the pin marks, and
    // runs clockwise.
    drop.moveTo(s * 0.5, s * 0.97);
    drop.cubicTo(s * 0.35, s * 0.70, s * 0.12, s * 0.55, s * 0.12, s * 0.38);
    // The arc's box is centred on (0.5, 0.38), so 180 degrees is the point (0.12, 0.38) where the
    // curve before it ends; the negative span goes over the top to (0.88, 0.38), where the next
    // curve starts. If these points differed, arcTo would add a straight line between them.
    drop.arcTo(QRectF(s * 0.12, s * 0.02, s * 0.76, s * 0.72), 180.0, -180.0);
    drop.cubicTo(s * 0.88, s * 0.55, s * 0.65, s * 0.70, s * 0.5, s * 0.97);
    drop.closeSubpath();
    painter.setPen(QPen(QColor(60, 10, 10), std::max(1.0, s * 0.05)));
    painter.setBrush(QColor(225, 35, 35));
    painter.drawPath(drop);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255));
    painter.drawEllipse(QPointF(s * 0.5, s * 0.38), s * 0.15, s * 0.15);
    return image;
}

QImage makePoiCard(int width, int height)
{
    QImage image = blank(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width, h = height;
    // The frame's line is centred on the rectangle's edge, so the margins must exceed half its
    // width: at 160 x 96 the line is 3.84 wide and the margins are 4.8 on all sides.
    painter.setPen(QPen(QColor(30, 40, 60), std::max(1.0, h * 0.04)));
    painter.setBrush(QColor(250, 250, 245));
    painter.drawRoundedRect(QRectF(w * 0.03, h * 0.05, w * 0.94, h * 0.9), h * 0.12, h * 0.12);
    QPolygonF peak;
    peak << QPointF(w * 0.15, h * 0.8) << QPointF(w * 0.42, h * 0.22) << QPointF(w * 0.55, h * 0.45)
         << QPointF(w * 0.68, h * 0.3) << QPointF(w * 0.85, h * 0.8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(50, 110, 190));
    painter.drawPolygon(peak);
    return image;
}

const char* navPanelFileName(int state)
{
    // Any state other than 1 and 2 gets the plain panel's name.
    return state == 1 ? "navpanel_hover.png" : state == 2 ? "navpanel_pressed.png" : "navpanel.png";
}

const char* navPanelHandleFileName() { return "navpanel_handle.png"; }

QImage makeNavPanel(int state)
{
    QImage image(364, 72, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Only state 0 has the plate and the slider marks. In the images for states 1 and 2 everything
    // outside the five buttons stays transparent, while the buttons keep the same positions in all
    // three.
    if (state == 0) {
        p.setPen(QPen(QColor(255, 255, 255, 160), 2));
        p.setBrush(QColor(20, 30, 45, 200));
        p.drawRoundedRect(QRectF(1, 1, 362, 70), 20, 20);
        // The zoom slider's track with a minus and a plus.
        p.setPen(QPen(QColor(200, 210, 225), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(232, 36), QPointF(300, 36));
        p.drawLine(QPointF(222, 50), QPointF(230, 50));
        p.drawLine(QPointF(296, 50), QPointF(304, 50));
        p.drawLine(QPointF(300, 46), QPointF(300, 54));
    }
    const QColor fill = state == 1 ? QColor(90, 150, 230, 220) : state == 2 ? QColor(240, 150, 40, 235)
                                                                          : QColor(60, 75, 95, 230);
    const QColor glyph = state == 0 ? QColor(230, 235, 245) : Qt::white;
    // Four square buttons with their arrows: turn left, forward, backward,
    // turn right.
    for (int i = 0; i < 4; ++i) {
        // Buttons of 48 pixels in steps of 52 leave gaps of 4: they start at x = 12, 64, 116 and
        // 168. The last ends at 216, before the minus sign at 222. Anything that places clickable
        // areas over the panel depends on these numbers.
        const QRectF box(12 + 52 * i, 12, 48, 48);
        p.setPen(QPen(QColor(255, 255, 255, 90), 1.5));
        p.setBrush(fill);
        // Drawn one pixel smaller on each side, so the 1.5 pixel outline stays inside the button's
        // box.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 8, 8);
        const QPointF c = box.center();
        QPainterPath arrow;
        switch (i) {
        case 0: // turn left: a bent arrow
        case 3: {
            // The sign mirrors the arrowhead: it sits at the arc's left end for turning left and
            // at its right end for turning right.
            const double s = i == 0 ? -1.0 : 1.0;
            p.setPen(QPen(glyph, 4, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree, counterclockwise from the right.
            // Left runs from 30 to 150 degrees, right from 150 back to 30, so both draw the same
            // upper arc.
            p.drawArc(QRectF(c.x() - 12, c.y() - 10, 24, 24), i == 0 ? 30 * 16 : 150 * 16, 120 * 16 * (i == 0 ? 1 : -1));
            arrow.moveTo(c.x() + s * 14, c.y() - 12);
            arrow.lineTo(c.x() + s * 4, c.y() - 12);
            arrow.lineTo(c.x() + s * 12, c.y() - 2);
            break;
        }
        case 1: // forward
            arrow.moveTo(c.x(), c.y() - 14);
            arrow.lineTo(c.x() + 12, c.y() + 8);
            arrow.lineTo(c.x() - 12, c.y() + 8);
            break;
        default: // backward
            arrow.moveTo(c.x(), c.y() + 14);
            arrow.lineTo(c.x() + 12, c.y() - 8);
            arrow.lineTo(c.x() - 12, c.y() - 8);
            break;
        }
        arrow.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(glyph);
        p.drawPath(arrow);
    }
    // The north button: a round button with an N.
    const QPointF north(334, 36);
    p.setPen(QPen(QColor(255, 255, 255, 90), 1.5));
    p.setBrush(fill);
    p.drawEllipse(north, 23, 23);
    QPainterPath n = letter('N');
    QTransform t;
    // Scales the unit box to 16 x 20 and centres it on the button, hence the offsets of 8 and 10.
    t.translate(north.x() - 8, north.y() - 10);
    t.scale(16, 20);
    p.setPen(QPen(state == 0 ? QColor(230, 60, 50) : Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(t.map(n));
    return image;
}

QImage makeNavPanelHandle()
{
    QImage image(16, 24, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 50, 70), 1.5));
    p.setBrush(QColor(245, 245, 250));
    p.drawRoundedRect(QRectF(1, 1, 14, 22), 5, 5);
    return image;
}

bool writeImages(const std::string& folder, int size, std::string* error)
{
    const QString dir = QString::fromStdString(folder);
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = "cannot make the folder " + folder;
        return false;
    }
    // All images are drawn before the first is saved. The names come from the same functions other
    // code can ask, so a renamed file needs a change in one place only.
    const struct {
        const char* name;
        QImage image;
    } files[] = { { roseFileName(), makeRose(size) }, { shadowFileName(), makeShadow(size) },
        { logoFileName(), makeLogo(size, std::max(1, size / 2)) }, { iconFileName(), makeIcon(48) },
        { mapArrowFileName(), makeMapArrow(32) }, { mapPoiFileName(), makeMapPoi(32) },
        { poiIconFileName(), makePoiPin(64) }, { poiPopupFileName(), makePoiCard(160, 96) },
        { navPanelFileName(0), makeNavPanel(0) }, { navPanelFileName(1), makeNavPanel(1) },
        { navPanelFileName(2), makeNavPanel(2) }, { navPanelHandleFileName(), makeNavPanelHandle() },
        { liftIconFileName(), makeLiftIcon(64) }, { slopeIconFileName(), makeSlopeIcon(64) },
        { stateOverlayFileName(true), makeStateOverlay(64, true) },
        { stateOverlayFileName(false), makeStateOverlay(64, false) },
        { stateItemFileName(true), makeStateItem(16, true) }, { stateItemFileName(false), makeStateItem(16, false) } };
    for (const auto& file : files) {
        const QString path = QDir(dir).filePath(QString::fromLatin1(file.name));
        // Stops at the first file that fails; those saved before it stay in the folder. A null
        // image, as from size 0, also fails here.
        if (!file.image.save(path, "PNG")) {
            if (error)
                *error = "cannot write " + path.toStdString();
            return false;
        }
    }
    return true;
}

} // namespace decorimages
