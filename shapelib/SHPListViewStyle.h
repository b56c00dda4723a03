#pragma once
// The layer tree's own check boxes (SHAPE_LIST_VIEW_SPECIAL_STYLE): a
// proxy over the view's previous style that draws only the item-view check
// indicator itself, a 10-pixel box with a tick when on and a small square
// in the palette's Button brush when partly checked; everything else is
// the base style's.
//
//   shp::SHPListViewStyle::install(tree, 0xff000080);  // half-transparent red
//
// GUI thread only.

#include <QProxyStyle>

class QWidget;

namespace shp {

class SHPListViewStyle : public QProxyStyle {
public:
    explicit SHPListViewStyle(QStyle* base);
    void drawPrimitive(
        PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override;

    // Gives the view's palette the Button brush of the colour (RRGGBBAA,
    // dotted) in every colour group, then the view a style of this kind
    // over its current one (owned by the view).
    static void install(QWidget* view, unsigned rgba);
    // "0xa0a0a4ff" and the like; the default colour when the text does not read.
    static unsigned parseColor(const QString& text);
};

} // namespace shp
