/*
 * Paints the check indicators of an item view by hand and leaves other primitives to the base
 * style. Installing it first puts a dotted brush into the view's palette, and the drawing later
 * picks that brush up from the style option to fill the mark of partly checked items. The colour
 * therefore travels through the palette, not through the style object.
 */
#include "shapelib/SHPListViewStyle.h"

#include <QBrush>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace shp {

SHPListViewStyle::SHPListViewStyle(QStyle* base)
    : QProxyStyle(base)
{
}

void SHPListViewStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    if (element != PE_IndicatorItemViewItemCheck || !option || !painter) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QPalette& palette = option->palette;
    const int x = option->rect.x();
    const int y = option->rect.y();
    const bool selected = (option->state & State_Selected) != 0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QPen pen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setPen(pen);
    painter->setBrush(palette.base());
    painter->drawRect(QRect(QPoint(x + 1, y + 1), QPoint(x + 11, y + 11)));
    // Tested before State_On, so the partial mark wins if both flags are set.
    if (option->state & State_NoChange) {
        painter->setBrush(palette.button());
        painter->drawRect(QRect(QPoint(x + 4, y + 4), QPoint(x + 8, y + 8)));
    } else if (option->state & State_On) {
        // Seven upright strokes, each three pixels high, in columns 3 to 9; the lowest, in column
        // 5, covers rows 7 to 9.
        static const int tick[7][4] = { { 3, 5, 3, 7 }, { 4, 6, 4, 8 }, { 5, 7, 5, 9 }, { 6, 6, 6, 8 },
            { 7, 5, 7, 7 }, { 8, 4, 8, 6 }, { 9, 3, 9, 5 } };
        for (const auto& s : tick)
            painter->drawLine(x + s[0], y + s[1], x + s[2], y + s[3]);
    }
    painter->restore();
}

void SHPListViewStyle::install(QWidget* view, unsigned rgba)
{
    if (!view)
        return;
    // 0xff000080 splits into red 255, green 0, blue 0 and alpha 128.
    const QColor colour(int((rgba >> 24) & 0xff), int((rgba >> 16) & 0xff), int((rgba >> 8) & 0xff), int(rgba & 0xff));
    QPalette palette = view->palette();
    palette.setBrush(QPalette::All, QPalette::Button, QBrush(colour, Qt::Dense4Pattern));
    view->setPalette(palette);
    // A proxy takes its base over and points it back at itself: the base is
    // a fresh instance of the view's current style, never the application's
    // own (which would be left pointing at a deleted proxy).
    auto* style = new SHPListViewStyle(QStyleFactory::create(view->style()->objectName()));
    // QWidget::setStyle does not take ownership, so the parent is what deletes the style along
    // with the view.
    style->setParent(view);
    view->setStyle(style);
}

unsigned SHPListViewStyle::parseColor(const QString& text)
{
    bool ok = false;
    // Base 16 reads the digits with or without "0x"; text such as "red" fails and gives the
    // default.
    const unsigned value = text.trimmed().toUInt(&ok, 16);
    return ok ? value : 0xa0a0a4ffu;
}

} // namespace shp
