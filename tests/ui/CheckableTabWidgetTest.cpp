/*
 * Checks a tab widget whose tabs each carry a check box and may bring a line colour, and the
 * splitter handle with its row of dots. Most tab tests build the same pair of tabs, a search form
 * with a red colour and a plain widget without one, then watch the tabChecked signal or the line
 * colour. The drawing tests grab the widgets and compare single pixels, so they depend on exact
 * sizes and positions.
 */
#include "terrain/ui/CheckableTabWidget.h"
#include "terrain/ui/CustomSplitter.h"
#include "terrain/ui/SearchRequestWidget.h"

#include "UiTestSupport.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace {

struct Tabs {
    // Members are initialised in order of declaration, so this one makes the application exist
    // before the CheckableTabWidget below is constructed. Qt widgets cannot be created without it.
    bool started = (uitest::application(), true);
    CheckableTabWidget widget;
    SearchRequestWidget* red;
    QWidget* plain;
    Tabs()
    {
        red = new SearchRequestWidget;
        red->setColor(QColor(200, 0, 0));
        plain = new QWidget;
        widget.addCheckableTab(red, QIcon(), QStringLiteral("red"));
        widget.addCheckableTab(plain, QIcon(), QStringLiteral("plain"));
    }
};

} // namespace

TEST(CheckableTabWidget, EachTabCarriesABoxOnItsLeftAndFormsBringTheirColour)
{
    Tabs tabs;
    ASSERT_EQ(tabs.widget.count(), 2);
    ASSERT_EQ(tabs.widget.checkBoxes().size(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(tabs.widget.tabBar()->tabButton(i, QTabBar::LeftSide), tabs.widget.checkBoxes()[i]);
    // Only the request form supplied a colour.
    ASSERT_EQ(tabs.widget.tabColors().size(), 1);
    EXPECT_EQ(tabs.widget.tabColors()[0], QColor(200, 0, 0));
    EXPECT_EQ(tabs.widget.customTabBar()->colors().size(), 1);
    EXPECT_EQ(tabs.widget.lineColor(), QColor(200, 0, 0));
    tabs.widget.setCurrentIndex(1);
    // The plain tab brought no colour, so the line falls back to the same near black that a form
    // without a set colour reports.
    EXPECT_EQ(tabs.widget.lineColor(), QColor(1, 1, 1, 255));
    EXPECT_EQ(SearchRequestWidget().color(), QColor(1, 1, 1, 255));
}

TEST(CheckableTabWidget, ClickingABoxReportsItsTabOnceWithTheNewState)
{
    Tabs tabs;
    tabs.widget.show();
    // The signature in the macro matters: the widget also has a tabChecked slot that takes a
    // QObject pointer.
    QSignalSpy spy(&tabs.widget, SIGNAL(tabChecked(int, bool)));
    CheckBox* second = tabs.widget.checkBoxes()[1];
    QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 1);
    EXPECT_TRUE(spy[0][1].toBool());
    QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[1][0].toInt(), 1);
    EXPECT_FALSE(spy[1][1].toBool());
}

TEST(CheckableTabWidget, CheckingAnAlreadyCheckedTabStillAnnouncesIt)
{
    Tabs tabs;
    QSignalSpy spy(&tabs.widget, SIGNAL(tabChecked(int, bool)));
    tabs.widget.setTabChecked(0);
    // The box does not change its state this time, yet a second signal is expected, so the
    // announcement cannot hang on a change alone.
    tabs.widget.setTabChecked(0);
    ASSERT_EQ(spy.count(), 2);
    for (const auto& call : spy) {
        EXPECT_EQ(call[0].toInt(), 0);
        EXPECT_TRUE(call[1].toBool());
    }
    tabs.widget.setTabChecked(7); // no such box: nothing
    EXPECT_EQ(spy.count(), 2);
}

TEST(CheckableTabWidget, AClickFromAnotherObjectOnlyRepaints)
{
    Tabs tabs;
    QSignalSpy spy(&tabs.widget, SIGNAL(tabChecked(int, bool)));
    // Not one of the widget's boxes, so there is no tab index to report for it and no signal may
    // follow.
    CheckBox stranger;
    QObject::connect(&stranger, SIGNAL(clicked(QObject*)), &tabs.widget, SLOT(tabChecked(QObject*)));
    stranger.click();
    EXPECT_EQ(spy.count(), 0);
}

TEST(CheckableTabWidget, TheLineBesideTheTabBarHasTheCurrentTabsColour)
{
    Tabs tabs;
    tabs.widget.setTabPosition(QTabWidget::West);
    tabs.widget.resize(300, 200);
    tabs.widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs.widget));
    // With the tabs at the left, the bar's width is also the x of the first pixel beside it, where
    // the line is drawn. It is at least two pixels wide, x and x + 1.
    const int x = tabs.widget.tabBar()->width();
    QImage picture = tabs.widget.grab().toImage();
    uitest::savePicture(picture, "checkable_tabs");
    EXPECT_EQ(QColor(picture.pixel(x, 100)), QColor(200, 0, 0));
    EXPECT_EQ(QColor(picture.pixel(x + 1, 100)), QColor(200, 0, 0));
    tabs.widget.setCurrentIndex(1);
    picture = tabs.widget.grab().toImage();
    EXPECT_EQ(QColor(picture.pixel(x, 100)), QColor(1, 1, 1));
}

TEST(CustomSplitter, HandlesAreEightPixelsWideWithFourteenCentredDots)
{
    const QVector<QPoint> dots = CustomSplitterHandle::dotPositions(200, 8);
    ASSERT_EQ(dots.size(), 14);
    // 14 dots at a step of 6 take up 84 of the 200 pixels, and half of the remaining 116 is the
    // start at 58. The last dot is at 58 + 6 * 13 = 136.
    for (int i = 0; i < dots.size(); ++i)
        EXPECT_EQ(dots[i], QPoint(58 + 6 * i, 2));

    uitest::application();
    CustomSplitter splitter(Qt::Vertical);
    splitter.addWidget(new QWidget);
    splitter.addWidget(new QWidget);
    EXPECT_EQ(splitter.handleWidth(), 8);
    QSplitterHandle* handle = splitter.handle(1);
    ASSERT_NE(qobject_cast<CustomSplitterHandle*>(handle), nullptr);
    EXPECT_EQ(handle->orientation(), Qt::Vertical);

    // The dots darken the handle; the gaps between them do not.
    splitter.resize(200, 108);
    splitter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splitter));
    ASSERT_EQ(handle->size(), QSize(200, 8));
    const QImage picture = handle->grab().toImage();
    // 61 lies between the first two dots, at 58 and 64.
    const QColor gap(picture.pixel(61, 2));
    const QColor dot(picture.pixel(58, 2));
    EXPECT_LT(dot.lightness(), gap.lightness());
    EXPECT_EQ(QColor(picture.pixel(136, 3)), dot);
    // 142 is where a fifteenth dot would be, and row 5 in the next check lies below the dots, so
    // the two bound the pattern to the right and downwards.
    EXPECT_EQ(QColor(picture.pixel(142, 3)), gap);
    EXPECT_EQ(QColor(picture.pixel(58, 5)), gap);
}
