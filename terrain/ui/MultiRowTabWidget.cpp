/*
 * Wraps tabs into rows, then paints and hit-tests those rows itself, while QTabBar still supplies
 * the natural tab widths, the style options and the current index. The layout is a plain function
 * of widths, available width and row breaks, and the bar recomputes it for its size hint and for
 * each paint. Painting also stores the rectangles that mouse presses are tested against, so a
 * click always refers to what was last drawn. Changes of width or row breaks may alter the number
 * of rows and therefore ask the surrounding layout for a new height.
 */
#include "terrain/ui/MultiRowTabWidget.h"

#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>

namespace {

// The row's tabs stretched to the full width; the remainder of the
// truncation stays at the right end.
void placeRow(const std::vector<int>& row, int total, int available, std::vector<TabPlacement>& placements)
{
    // Only a lone tab wider than the bar gets here, as longer rows are closed before they exceed
    // the width.
    if (total > available) {
        placements.emplace_back(0, available);
        return;
    }
    const float scale = float(available) / float(total);
    int x = 0;
    for (int w : row) {
        const int left = x;
        // Each width is truncated, and the next tab starts at the sum so far, which leaves no gaps
        // between tabs. Widths 50 and 70 in 200 pixels are scaled by 1.667 to 83 and 116, giving
        // (0, 83) and (83, 199) with one pixel over.
        x += int(float(w) * scale);
        placements.emplace_back(left, x);
    }
}

} // namespace

std::vector<TabPlacement> multiRowTabLayout(const std::vector<int>& widths, int available, const std::set<int>& rowBreaks)
{
    std::vector<TabPlacement> placements;
    std::vector<int> row;
    int total = 0;
    const int count = int(widths.size());
    // The index advances only when a tab is placed. Closing a row leaves it alone, so the same tab
    // is tried again on an empty row, where its row break no longer counts; a break at index 0 or
    // right after a wrap thus makes no empty row.
    for (int i = 0; i < count;) {
        const int w = widths[std::size_t(i)];
        if (total + w <= available && (row.empty() || !rowBreaks.count(i))) {
            row.push_back(w);
            total += w;
            ++i;
        } else if (!row.empty()) {
            placeRow(row, total, available, placements);
            row.clear();
            total = 0;
        } else {
            // Alone wider than the bar.
            placeRow({ w }, w, available, placements);
            ++i;
        }
    }
    // The last row has no following tab to close it.
    if (!row.empty())
        placeRow(row, total, available, placements);
    return placements;
}

MultiRowTabBar::MultiRowTabBar(QWidget* parent)
    : QTabBar(parent)
{
    setUsesScrollButtons(false);
    // Each tab at its natural width: the rows are stretched here.
    setExpanding(false);
    setElideMode(Qt::ElideNone);
}

void MultiRowTabBar::setRowBreaks(std::set<int> rowBreaks)
{
    m_rowBreaks = std::move(rowBreaks);
    updateGeometry();
}

std::vector<TabPlacement> MultiRowTabBar::computeTabLayout() const
{
    std::vector<int> widths;
    widths.reserve(std::size_t(count()));
    for (int i = 0; i < count(); ++i)
        widths.push_back(tabRect(i).width());
    return multiRowTabLayout(widths, width(), m_rowBreaks);
}

// The height follows from the bar's current width: each placement with left edge 0 starts a row,
// so three rows of 20 pixels give 60.
QSize MultiRowTabBar::sizeHint() const
{
    int rows = 0;
    for (const TabPlacement& placement : computeTabLayout())
        if (placement.first == 0)
            ++rows;
    return QSize(QTabBar::sizeHint().width(), rows * m_rowHeight);
}

// A zero minimum lets the bar become narrower than its tabs, which then wrap.
QSize MultiRowTabBar::minimumSizeHint() const
{
    return QSize(0, 0);
}

void MultiRowTabBar::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    m_tabRects.clear();
    const std::vector<TabPlacement> placements = computeTabLayout();
    int row = -1;
    for (int i = 0; i < count() && std::size_t(i) < placements.size(); ++i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        const TabPlacement& placement = placements[std::size_t(i)];
        if (placement.first == 0)
            ++row;
        // A QRect made from two points includes both corners, so neighbouring tabs share their
        // common edge.
        option.rect = QRect(QPoint(placement.first, row * m_rowHeight), QPoint(placement.second, (row + 1) * m_rowHeight));
        painter.drawControl(QStyle::CE_TabBarTab, option);
        m_tabRects.push_back(option.rect);
    }
}

void MultiRowTabBar::resizeEvent(QResizeEvent* event)
{
    QTabBar::resizeEvent(event);
    update();
    // Another width may take another number of rows: the tab widget lays
    // the bar out again with the new height.
    if (sizeHint().height() != height())
        updateGeometry();
}

// QTabBar's own handler is not called, since it would test against its unwrapped layout. The
// rectangles date from the last paint, so the index is checked against the present count in case
// tabs have been removed since.
void MultiRowTabBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    for (int i = 0; i < m_tabRects.size(); ++i)
        if (m_tabRects[i].contains(event->pos()) && i < count())
            setCurrentIndex(i);
    event->accept();
}

MultiRowTabWidget::MultiRowTabWidget(QWidget* parent)
    : QTabWidget(parent)
    , m_bar(new MultiRowTabBar)
{
    // QTabWidget requires its bar to be replaced before the first tab is added, hence in the
    // constructor.
    setTabBar(m_bar);
}

void MultiRowTabWidget::setRowBreaks(std::set<int> rowBreaks)
{
    m_bar->setRowBreaks(std::move(rowBreaks));
}
