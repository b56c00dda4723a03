#pragma once
// A tab widget whose tabs wrap into rows instead of scrolling. Every row is
// stretched to the full width of the bar, and a row break set before a tab
// index makes that tab begin a new row (the explorer panel starts the
// routing tab on a row of its own that way).
//
//   auto* tabs = new MultiRowTabWidget(parent);
//   tabs->addTab(a, "Orte"); tabs->addTab(b, "Suche");
//   tabs->setRowBreaks({ 1 });   // "Suche" on the second row
//
// GUI thread only.

#include <QTabBar>
#include <QTabWidget>
#include <QVector>

#include <set>
#include <utility>
#include <vector>

// Left and right edge of a tab in its row; a row begins where left is 0.
using TabPlacement = std::pair<int, int>;

// Wraps tabs of the given widths into rows of the available width, a new
// row before every index in rowBreaks (unless the row is still empty), and
// stretches each row to the full width; a tab wider than the bar gets a
// row of its own at (0, available).
std::vector<TabPlacement> multiRowTabLayout(const std::vector<int>& widths, int available, const std::set<int>& rowBreaks);

class MultiRowTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit MultiRowTabBar(QWidget* parent = nullptr);

    virtual void setRowBreaks(std::set<int> rowBreaks);
    const std::set<int>& rowBreaks() const { return m_rowBreaks; }
    // The rectangles of the last paint, in tab order; clicks are tested
    // against these.
    const QVector<QRect>& tabRects() const { return m_tabRects; }
    int rowHeight() const { return m_rowHeight; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<TabPlacement> computeTabLayout() const;

    QVector<QRect> m_tabRects;
    const int m_rowHeight = 20;
    std::set<int> m_rowBreaks;
};

class MultiRowTabWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit MultiRowTabWidget(QWidget* parent = nullptr);

    virtual void setRowBreaks(std::set<int> rowBreaks);
    MultiRowTabBar* multiRowTabBar() const { return m_bar; }

private:
    MultiRowTabBar* m_bar;
};
