#pragma once
// Paints a row of a search result list: the object's picture in a framed
// box on the left (the placeholder until its picture arrived), a dotted
// separator along the row's top, and beside the box the object's name and,
// when it has several categories, its last category on a second line.
//
// Settings: SEARCH/RESULT_LIST_FONT_NAME ("Arial"), SEARCH/RESULT_LIST_FONT_SIZE
// (10), SEARCH/RESULT_LIST_IMAGE_WIDTH (80), SEARCH/RESULT_LIST_IMAGE_HEIGHT
// (60), SEARCH/RESULT_LIST_DEFAULT_IMAGE ("noimage_small.jpg").
//
// GUI thread only.

#include <QFont>
#include <QImage>
#include <QItemDelegate>
#include <QRect>

namespace GeoDataImport {

class SearchResultDelegate : public QItemDelegate {
    Q_OBJECT
public:
    explicit SearchResultDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where a picture of the given size is drawn in a row whose top-left
    // corner is (x, y): the box's size, or narrowed or lowered to keep the
    // picture's shape when it differs from the box's by more than 0.1.
    QRect pictureRect(int x, int y, const QSize& picture) const;
    // The row's text: the name, and the last category when there are more
    // than one.
    static QString rowText(const QModelIndex& index);

    unsigned boxWidth() const { return m_boxWidth; }
    unsigned boxHeight() const { return m_boxHeight; }
    const QImage& placeholder() const { return m_placeholder; }
    const QFont& font() const { return m_font; }

private:
    QFont m_font;
    int m_margin = 5;
    unsigned m_boxWidth;
    unsigned m_boxHeight;
    QImage m_placeholder;
};

} // namespace GeoDataImport
