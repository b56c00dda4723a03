/*
 * Draws the result rows and tells the list their size, both from the object pointer that
 * SearchResultModel gives for an index. The settings are read once, in the constructor, into the
 * font, box and placeholder that the drawing and measuring methods share. Pictures are not held
 * here: paint looks them up in loadedSearchImages() each time, so a row shows its picture at the
 * first repaint after the object's icon names a loaded entry.
 */
#include "terrain/search/SearchResultDelegate.h"

#include "config/IniParameter.h"
#include "foundation/ImageLoader.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "terrain/search/SHPObjectIconDownloader.h"
#include "terrain/search/SearchResultModel.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace GeoDataImport {

namespace {

using ini_parameters::IniParameter;

const IniParameter<std::string> resultListFontName("SEARCH/RESULT_LIST_FONT_NAME", "Arial");
const IniParameter<int> resultListFontSize("SEARCH/RESULT_LIST_FONT_SIZE", 10, ini_parameters::MinMaxValidator(1, 200));
const IniParameter<unsigned> resultImageWidth("SEARCH/RESULT_LIST_IMAGE_WIDTH", 80u);
const IniParameter<unsigned> resultImageHeight("SEARCH/RESULT_LIST_IMAGE_HEIGHT", 60u);
const IniParameter<std::string> resultDefaultImage("SEARCH/RESULT_LIST_DEFAULT_IMAGE", "noimage_small.jpg");

// Box sides beyond this are taken as this.
constexpr unsigned kMaxResultBoxSide = 1024;

QString resultText(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

} // namespace

// Both box sides are held between 1 and 1024: a setting of 0 becomes 1 and 5000 becomes 1024. The
// lower bound keeps pictureRect from dividing by a zero height.
SearchResultDelegate::SearchResultDelegate(QObject* parent)
    : QItemDelegate(parent)
    , m_font(QString::fromStdString(resultListFontName.get()), resultListFontSize.get())
    , m_boxWidth(std::min(std::max(resultImageWidth.get(), 1u), kMaxResultBoxSide))
    , m_boxHeight(std::min(std::max(resultImageHeight.get(), 1u), kMaxResultBoxSide))
    , m_placeholder(ImageLoader::loadImage(resultDefaultImage.get()))
{
}

QString SearchResultDelegate::rowText(const QModelIndex& index)
{
    shp::SHPObject* object = SearchResultModel::objectAt(index);
    if (!object || !object->dataPort())
        return QString();
    const shp::SHPObjectDataPort* port = object->dataPort();
    QString text = resultText(port->getName());
    const std::vector<std::wstring> categories = port->getGroups();
    // A single category is not shown: only from two on does the last one follow the name on a line
    // of its own.
    if (categories.size() > 1)
        text += QLatin1Char('\n') + resultText(categories.back());
    return text;
}

QRect SearchResultDelegate::pictureRect(int x, int y, const QSize& picture) const
{
    const int W = int(m_boxWidth), H = int(m_boxHeight);
    // The offsets 3 and 4 are also the corner of the frame in paint; change them together or
    // picture and frame drift apart.
    int width = W, height = H, dx = 3, dy = 4;
    // An empty size has no ratio to compare, and a zero height would be a divisor; such a picture
    // gets the whole box.
    if (picture.width() > 0 && picture.height() > 0) {
        const double a = double(picture.width()) / picture.height();
        const double b = double(W) / H;
        // Small differences are ignored: in an 80 x 60 box (ratio 1.33) a picture of 820 x 600
        // (1.37) fills the box, slightly stretched.
        if (std::fabs(a - b) > 0.1) {
            if (picture.width() < picture.height()) {
                width = int(double(H) / picture.height() * W);
                dx = int((W - width) * 0.5 + 3);
            } else {
                height = int(double(W) / picture.width() * H);
                dy = int((H - height) * 0.5 + 4);
            }
        }
    }
    return QRect(x + dx, y + dy, width, height);
}

void SearchResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Saved here and restored at the end, so that font and pens do not leak into the next row.
    painter->save();
    painter->setFont(m_font);
    const bool selected = option.state & QStyle::State_Selected;
    // The base class's painting is not used, since the model's data is a pointer and no text; the
    // selection therefore has to be filled in here.
    if (selected)
        painter->fillRect(option.rect, option.palette.highlight());

    const QRect& row = option.rect;
    const int x = row.left(), y = row.top(), x2 = row.right();
    const int W = int(m_boxWidth), H = int(m_boxHeight);

    // Points at the placeholder or at an entry of the table, so no picture is copied for a
    // repaint.
    const QImage* image = &m_placeholder;
    if (shp::SHPObject* object = SearchResultModel::objectAt(index)) {
        if (object->dataPort()) {
            const auto& images = loadedSearchImages();
            // An icon that is still a URL is no key of the table, which goes by file name, so the
            // placeholder stays.
            auto found = images.find(object->dataPort()->getItemIcon());
            if (found != images.end())
                image = &found->second;
        }
    }
    // Without a picture and without a placeholder, frame and separator are left out too; the text
    // is still drawn, in the same place.
    if (!image->isNull()) {
        painter->drawImage(pictureRect(x, y, image->size()), *image);
        const QPen previous = painter->pen();
        // Width 0 is a cosmetic pen: one pixel wide at any scaling.
        painter->setPen(QPen(Qt::black, 0, Qt::SolidLine));
        const QPoint a(x + 3, y + 4), b(x + W + 3, y + H + 4);
        painter->drawLine(a.x(), a.y(), b.x(), a.y());
        painter->drawLine(b.x(), a.y(), b.x(), b.y());
        painter->drawLine(b.x(), b.y(), a.x(), b.y());
        painter->drawLine(a.x(), b.y(), a.x(), a.y());
        QPen dotted;
        dotted.setDashPattern({ 1, 1 });
        painter->setPen(dotted);
        painter->drawLine(x + 5, y, x2 - 5, y);
        painter->setPen(previous);
    }

    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // The text starts right of the frame: with a box width of 80 and a margin of 5 at x + 88.
    const QRect textRect(QPoint(x + W + m_margin + 3, y + 4), QPoint(x2 + 3, row.bottom()));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop, rowText(index));
    painter->restore();
}

QSize SearchResultDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    shp::SHPObject* object = SearchResultModel::objectAt(index);
    const QString name = object && object->dataPort() ? resultText(object->dataPort()->getName()) : QString();
    const QRect bounds = QFontMetrics(m_font).boundingRect(name);
    // The row is at least as high as the box plus both margins: a height of 60 gives 70, which
    // holds the frame ending at y + 64.
    return QSize(bounds.width() + 2 * m_margin, std::max(bounds.height(), int(m_boxHeight)) + 2 * m_margin);
}

} // namespace GeoDataImport
