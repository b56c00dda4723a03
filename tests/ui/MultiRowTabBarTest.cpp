// Tabs wrapped into rows: the layout of widths into stretched rows, row
// breaks, and the real tab widget of the explorer panel under clicks.
#include "terrain/ui/MultiRowTabWidget.h"
#include "terrain/ui/TabContainerWidget.h"

#include "UiTestSupport.h"

#include <QBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolBox>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each expected pair holds a tab's left and right edge within its row, so a left edge of 0 after
// the first tab marks a new row. A row's widths are scaled by the available width over their sum,
// cut to whole pixels and laid end to end. With 50, 60 and 70 in 200 the factor is 200/180: 55,
// then 66 up to 121, then 77 up to 198, so rounding may leave a row a little short of the bar.
TEST(MultiRowTabLayout, RowsAreWrappedBrokenAndStretched)
{
    struct Case {
        const char* name;
        std::vector<int> widths;
        int available;
        std::set<int> breaks;
        std::vector<TabPlacement> expected;
    };
    // The break before tab 2 leaves 50 and 60 to share 200 (90 and 109), and 70 fills the next row
    // alone. Of three 80s, two fit (160, factor 1.25) and the third would need 240, so it wraps.
    // The tab of 300 is shrunk to 200 rather than running past the bar, and a width of 0 gives
    // empty placements instead of a division by nothing.
    const Case cases[] = {
        { "no tabs", {}, 200, {}, {} },
        { "one row stretched by 200/180", { 50, 60, 70 }, 200, {}, { { 0, 55 }, { 55, 121 }, { 121, 198 } } },
        { "a break before the third tab", { 50, 60, 70 }, 200, { 2 }, { { 0, 90 }, { 90, 199 }, { 0, 200 } } },
        { "breaks at 0 and at a row's first tab make no empty row", { 150, 150 }, 200, { 0, 1 },
            { { 0, 200 }, { 0, 200 } } },
        { "wrapped where the next does not fit", { 80, 80, 80 }, 200, {}, { { 0, 100 }, { 100, 200 }, { 0, 200 } } },
        { "a tab wider than the bar alone in its row", { 50, 300, 50 }, 200, {},
            { { 0, 200 }, { 0, 200 }, { 0, 200 } } },
        { "a bar not laid out yet", { 50, 60 }, 0, {}, { { 0, 0 }, { 0, 0 } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(multiRowTabLayout(c.widths, c.available, c.breaks), c.expected) << c.name;
}

// A test calls build() before it touches the bar, which is null until then. The building is kept
// out of the constructor because the ASSERT macros return from their function, which a constructor
// does not allow.
class MultiRowTabs : public testing::Test {
protected:
    MultiRowTabs() { uitest::freshConfiguration(); }

    // Five tabs, the fourth starting a row of its own, 260 pixels wide.
    void build()
    {
        tabs_ = std::make_unique<TabWidget>(nullptr, true);
        TabWidget& tabs = *tabs_;
        for (const char* caption : { "Orte entdecken", "Orte suchen", "Rekorder" })
            tabs.addTab(new QLabel(caption), caption);
        // The break is noted at the number of tabs added so far, here 3, so it applies to the tab
        // that is added next.
        tabs.addRowBreak();
        for (const char* caption : { "Skirouten", "Live" })
            tabs.addTab(new QLabel(caption), caption);
        tabs.resize(260, 300);
        tabs.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
        bar = dynamic_cast<MultiRowTabBar*>(tabs.tabWidget()->tabBar());
        ASSERT_NE(bar, nullptr);
        // Pending layout events run and a paint is forced before a test reads the tab rectangles,
        // which depend on the bar's final width.
        QTest::qWait(20);
        bar->repaint();
    }

    std::unique_ptr<TabWidget> tabs_;
    MultiRowTabBar* bar = nullptr;
};

TEST_F(MultiRowTabs, TheBreakStartsARowAndClicksChooseTheTabUnderThem)
{
    build();
    TabWidget& tabs = *tabs_;
    EXPECT_EQ(tabs.rowBreaks(), std::set<int>({ 3 }));
    ASSERT_EQ(bar->tabRects().size(), 5);
    // The tab after the break begins a row below the first three.
    const QRect fourth = bar->tabRects()[3];
    EXPECT_EQ(fourth.left(), 0);
    EXPECT_GT(fourth.top(), bar->tabRects()[0].top());
    EXPECT_GE(bar->height(), 2 * bar->rowHeight()) << "the tab widget gives the bar its rows";
    // QRect::right() is left + width - 1, so a tab that fills its row to the edge still passes.
    for (const QRect& rect : bar->tabRects())
        EXPECT_LE(rect.right(), bar->width()) << "every row within the bar";

    // The spy is attached after the tabs are built, so the count of 1 belongs to the click alone.
    QSignalSpy changed(&tabs, &TabContainerWidget::currentChanged);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRects()[4].center());
    EXPECT_EQ(tabs.currentIndex(), 4);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(tabs.tabWidget()->currentWidget(), tabs.page(4));
    // A right click chooses nothing.
    QTest::mouseClick(bar, Qt::RightButton, Qt::NoModifier, bar->tabRects()[1].center());
    EXPECT_EQ(tabs.currentIndex(), 4);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRects()[1].center());
    EXPECT_EQ(tabs.currentIndex(), 1);
}

TEST_F(MultiRowTabs, ANarrowerPanelTakesMoreRows)
{
    build();
    TabWidget& tabs = *tabs_;
    // Taken at a width of 260, so the growth measured below comes only from the resize to 120.
    const int before = bar->height();
    tabs.resize(120, 300);
    QTest::qWait(50);
    bar->repaint();
    EXPECT_GT(bar->height(), before);
    for (const QRect& rect : bar->tabRects())
        EXPECT_LE(rect.right(), bar->width());
}

// A break after the first tab is still recorded as 1 by a tab widget built without rows, though
// its bar is no MultiRowTabBar. The tool box takes the same call, and a text for index 5, without
// disturbing its single page.
TEST(TabContainers, RowBreaksAreKeptButInertWithoutRows)
{
    uitest::freshConfiguration();
    TabWidget oneRow(nullptr, false);
    oneRow.addTab(new QLabel("a"), "a");
    oneRow.addRowBreak();
    EXPECT_EQ(oneRow.rowBreaks(), std::set<int>({ 1 }));
    EXPECT_EQ(dynamic_cast<MultiRowTabBar*>(oneRow.tabWidget()->tabBar()), nullptr);
    ToolboxWidget toolbox(nullptr);
    toolbox.addTab(new QLabel("a"), "a");
    toolbox.addRowBreak();
    toolbox.setTabText(5, "nothing there");
    EXPECT_EQ(toolbox.tabText(0), "a");
}

// Both containers lay their inner widget out in a row; the tabs fill the
// container to its edges, the tool box keeps the style's margins.
TEST(TabContainers, LayoutsRunAcrossTabsWithoutMarginsToolboxWithThem)
{
    uitest::freshConfiguration();
    for (bool multiRow : { false, true }) {
        TabWidget tabs(nullptr, multiRow);
        auto* layout = qobject_cast<QBoxLayout*>(tabs.layout());
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->direction(), QBoxLayout::LeftToRight) << multiRow;
        EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0)) << multiRow;
        EXPECT_EQ(layout->indexOf(tabs.tabWidget()), 0) << multiRow;
    }
    ToolboxWidget toolbox(nullptr);
    auto* layout = qobject_cast<QBoxLayout*>(toolbox.layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->direction(), QBoxLayout::LeftToRight);
    // The margin is asked of the tool box's own style, since its value differs between platforms
    // and styles.
    const int margin = toolbox.style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, &toolbox);
    EXPECT_EQ(layout->contentsMargins().left(), margin);
    EXPECT_EQ(layout->count(), 1);
    EXPECT_EQ(toolbox.findChild<QToolBox*>()->parentWidget(), &toolbox);
}

} // namespace
