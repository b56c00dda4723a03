/*
 * Checks how the explorer panel shares its height between the tab container and the widgets below
 * it, and how helpers around the panel react to tabs, names and input. The two static size
 * calculations are tested with tables, while the remaining panel tests show a real window, since
 * splitter sizes settle once the layout has run. Configuration is set before the object under test
 * is built, because the panel and the tool tip filter pick up their switches on construction. The
 * tool tip tests also write to the process-wide property set and clear it before and after, so
 * that no entry leaks into another test.
 */
#include "terrain/ui/ExplorerPanel.h"
#include "terrain/ui/CustomSplitter.h"
#include "terrain/ui/ExclusiveExplorerPanelWidgetManager.h"
#include "terrain/ui/InputEventFilter.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/ui/ToolTipWidgetFilter.h"

#include "UiTestSupport.h"

#include "config/PropertySet.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A widget that asks for a fixed height.
class SizedWidget : public QWidget {
public:
    explicit SizedWidget(int height)
        : m_height(height)
    {
    }
    // The height is what the lower splitter is expected to grant when the widget is shown; the
    // width of 100 plays no part in the checks.
    QSize sizeHint() const override { return QSize(100, m_height); }

private:
    int m_height;
};

// Stands for the 3D view: counts the calls the filters make.
class RecordingView : public QWidget {
    Q_OBJECT
public:
    int restarts = 0;
public Q_SLOTS:
    // The filter cannot know this local class, so it has to find the slot through the meta-object
    // by name. Renaming it, or dropping Q_OBJECT or the moc include at the end, would leave the
    // counter at 0.
    void restartCameraResetTimer() { ++restarts; }
};

} // namespace

TEST(ExplorerPanel, HeightIsDividedByTheRatioTruncatingTowardZero)
{
    const struct {
        int height;
        double ratio;
        QList<int> sizes;
    } cases[] = {
        { 600, 0.5, { 300, 300 } },
        { 600, 0.25, { 150, 450 } },
        { 601, 0.5, { 300, 300 } }, // 300.5 and 300.5, both truncated
        { 100, 0.333, { 33, 66 } },
        { 0, 0.5, { 0, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExplorerPanel::ratioSizes(c.height, c.ratio), c.sizes) << c.height << " " << c.ratio;
}

// The difference between old and new height is divided by the number of other widgets, and a
// positive remainder goes out one pixel at a time from the front. For four widgets of 100 with
// index 1 set to 95, 5 pixels are freed: 5 / 3 = 1 for the three others, and the remainder of 2
// gives one more to indexes 0 and 2. With a negative remainder the sum grows, from 300 to 301 in
// the case of 101. A single widget has no others to trade with and keeps its size.
TEST(ExplorerPanel, SettingAWidgetsHeightSpreadsTheDifferenceOverTheOthers)
{
    const struct {
        QList<int> sizes;
        int index;
        int height;
        QList<int> result;
    } cases[] = {
        { { 100, 100, 100 }, 0, 150, { 150, 75, 75 } },
        { { 100, 100, 100 }, 0, 40, { 40, 130, 130 } },
        { { 100, 100, 100 }, 2, 99, { 101, 100, 99 } }, // a remainder of 1 goes to the first other
        { { 100, 100, 100, 100 }, 1, 95, { 102, 95, 102, 101 } },
        { { 100, 100, 100 }, 1, 101, { 100, 101, 100 } }, // -1 / 2 is 0, -1 % 2 is -1: no pixel moves
        { { 200 }, 0, 50, { 200 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExplorerPanel::redistributedSizes(c.sizes, c.index, c.height), c.result);
}

TEST(ExplorerPanel, ShownPanelGivesTheTabsTheirShare)
{
    // A quarter of the height goes to the tabs; the key is read by the panel built on the next
    // line.
    uitest::freshConfiguration({ { "EXPLORER_PANEL_HEIGHT_RELATIV", "0.25" } });
    ExplorerPanel panel;
    EXPECT_NE(qobject_cast<TabWidget*>(panel.tabWidget()), nullptr);
    EXPECT_EQ(panel.tabWidget()->objectName(), "tab_widget");
    EXPECT_EQ(panel.tabWidget()->minimumHeight(), 100);
    EXPECT_EQ(panel.outerSplitter()->widget(0), panel.tabWidget());
    EXPECT_EQ(panel.outerSplitter()->widget(1), panel.lowerSplitter());
    // Without a configured image no label is created, so callers have to expect null here.
    EXPECT_EQ(panel.imageLabel(), nullptr);
    // Both halves need content: with nothing shown below, the tabs would take the whole height and
    // the ratio would not apply.
    panel.tabWidget()->addTab(new QWidget, "a");
    panel.addLowerWidget(new QWidget);
    panel.resize(300, 800);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const QList<int> sizes = panel.outerSplitter()->sizes();
    ASSERT_EQ(sizes.size(), 2);
    // The splitter fits the requested 200 : 600 into its height less the handle.
    EXPECT_NEAR(double(sizes[0]) / (sizes[0] + sizes[1]), 0.25, 0.02);
}

TEST(ExplorerPanel, WithNothingShownBelowTheTabsTheyTakeTheWholeHeight)
{
    uitest::freshConfiguration();
    ExplorerPanel panel;
    panel.tabWidget()->addTab(new QWidget, "a");
    auto* lower = new QWidget;
    panel.addLowerWidget(lower);
    // Hidden before the panel is first shown, so the very first layout already has to leave out
    // the lower part.
    lower->hide();
    panel.resize(300, 600);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // value(1) also yields 0 for a missing index, so this passes with a collapsed lower part and
    // does not prove that two sizes exist.
    EXPECT_EQ(panel.outerSplitter()->sizes().value(1), 0);
    lower->show();
    // Adding with the ratio divides the height anew, which brings the collapsed lower part back to
    // more than 200 of the 600 pixels.
    panel.addLowerWidgetWithRatio(new QWidget);
    EXPECT_GT(panel.outerSplitter()->sizes().value(1), 200);
}

TEST(ExplorerPanel, ToolBoxAndMultiRowSwitchesChooseTheContainer)
{
    uitest::freshConfiguration({ { "EXPLORER_PANEL_TOOLBOX_TABWIDGET", "1" } });
    ExplorerPanel toolbox;
    EXPECT_NE(qobject_cast<ToolboxWidget*>(toolbox.tabWidget()), nullptr);
    // The container is chosen while the panel is constructed, so the second switch needs a new
    // configuration and a new panel. The first panel keeps its tool box.
    uitest::freshConfiguration({ { "EXPLORER_PANEL_MULTIROW_TABWIDGET", "1" } });
    ExplorerPanel multiRow;
    auto* tabs = qobject_cast<TabWidget*>(multiRow.tabWidget());
    ASSERT_NE(tabs, nullptr);
    EXPECT_TRUE(tabs->multiRow());
}

TEST(ExplorerPanel, HidingTheLastLowerWidgetGivesItsHeightToTheTabs)
{
    uitest::freshConfiguration();
    ExplorerPanel panel;
    panel.tabWidget()->addTab(new QWidget, "a");
    auto* lower = new SizedWidget(120);
    panel.addLowerWidget(lower);
    panel.resize(300, 600);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Makes sure that there is height to give back; otherwise the check for 0 after hiding would
    // prove nothing.
    ASSERT_GT(panel.outerSplitter()->sizes()[1], 0);
    lower->hide();
    EXPECT_EQ(panel.outerSplitter()->sizes()[1], 0);
    // The bound stays below 600 to leave room for what the splitter and the layout take for
    // themselves.
    EXPECT_GT(panel.outerSplitter()->sizes()[0], 500);
}

TEST(ExplorerPanel, AShownLowerWidgetGetsTheHeightOfItsSizeHint)
{
    uitest::freshConfiguration();
    ExplorerPanel panel;
    panel.tabWidget()->addTab(new QWidget, "a");
    auto* first = new SizedWidget(100);
    auto* second = new SizedWidget(80);
    panel.addLowerWidget(first);
    panel.addLowerWidget(second);
    // Starts hidden, so that the later show() is a real change of visibility and the height is
    // assigned at that moment.
    second->hide();
    panel.resize(300, 700);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    second->show();
    // Polls while events are processed, because the size may settle after show() has returned. The
    // result is the 80 of the size hint, not an equal share of the lower splitter.
    QTRY_COMPARE(panel.lowerSplitter()->sizes().value(1), 80);
}

TEST(ExplorerPanel, AWidgetMarkedToHideOnMinimizeHidesWhenSqueezedToZero)
{
    uitest::freshConfiguration();
    ExplorerPanel panel;
    auto* marked = new QWidget;
    // The behaviour hangs on this dynamic property, so the spelling has to match exactly; a
    // misspelt name would simply be stored as another property.
    marked->setProperty("HideWidgetOnMinimize", true);
    auto* unmarked = new QWidget;
    panel.addLowerWidget(marked);
    panel.addLowerWidget(unmarked);
    panel.resize(300, 600);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Resizing the widgets directly stands for a splitter handle dragged to the end. The unmarked
    // widget gets the same size and has to stay visible, which shows that the property decides and
    // not the height alone.
    marked->resize(100, 0);
    unmarked->resize(100, 0);
    EXPECT_FALSE(marked->isVisible());
    EXPECT_TRUE(unmarked->isVisible());
}

TEST(ExplorerPanel, HidingOrSqueezingThePanelToZeroWidthAnnouncesIt)
{
    uitest::freshConfiguration();
    QWidget window;
    // The panel is a child here, so that its width can go to 0 as in a layout; a top-level window
    // may be held to a minimum size by the platform.
    auto* panel = new ExplorerPanel(&window);
    panel->resize(300, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy hidden(panel, &ExplorerPanel::hidden);
    // Zero width makes the panel hide itself. The resize and the hide it causes have to give one
    // signal together, not one each.
    panel->resize(0, 400);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(hidden.count(), 1);
}

TEST(ExplorerPanel, ImageAboveTheSplittersComesFromTheConfiguration)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("panel.png");
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(path));
    uitest::freshConfiguration({ { "EXPLORER_PANEL_IMAGE", path.toStdString() } });
    ExplorerPanel panel;
    ASSERT_NE(panel.imageLabel(), nullptr);
    // The picture is shown at its own size of 40 x 20, not scaled to the panel.
    EXPECT_EQ(panel.imageLabel()->pixmap(Qt::ReturnByValue).size(), QSize(40, 20));

    // A missing file leaves the label empty.
    uitest::freshConfiguration({ { "EXPLORER_PANEL_IMAGE", folder.filePath("missing.png").toStdString() } });
    ExplorerPanel withoutImage;
    // The label exists as soon as the key is set, even if the file cannot be loaded, so an empty
    // pixmap and a null label mean different things.
    ASSERT_NE(withoutImage.imageLabel(), nullptr);
    EXPECT_TRUE(withoutImage.imageLabel()->pixmap(Qt::ReturnByValue).isNull());
}

TEST(ExclusiveExplorerPanelWidgetManager, ExclusiveTabsSwitchThePanesOffAndOrdinaryOnesGiveThemBack)
{
    uitest::application();
    QAction description(nullptr);
    QAction heightProfile(nullptr);
    description.setCheckable(true);
    heightProfile.setCheckable(true);
    // The two actions start in different states, so that restoring the remembered ones can be told
    // from switching both on.
    description.setChecked(true);
    heightProfile.setChecked(false);
    ExclusiveExplorerPanelWidgetManager manager(&description, &heightProfile);
    manager.addExclusiveTab(3);
    manager.addExclusiveTab(4);

    // Called by name through the meta-object, which works whatever the access of the slot.
    // Entering tab 3 from an ordinary tab remembers on and off, then switches both actions off.
    QMetaObject::invokeMethod(&manager, "currentTabChanged", Q_ARG(int, 3));
    EXPECT_TRUE(manager.active());
    EXPECT_FALSE(description.isChecked());
    EXPECT_FALSE(heightProfile.isChecked());
    // Exclusive to exclusive: both stay off, the remembered states stay.
    QMetaObject::invokeMethod(&manager, "currentTabChanged", Q_ARG(int, 4));
    EXPECT_FALSE(description.isChecked());
    // The user switches the height profile on meanwhile: it stays on.
    heightProfile.setChecked(true);
    // Leaving the exclusive tabs switches on what was remembered as on and leaves the rest alone.
    // The height profile was remembered as off, yet the user's later choice survives.
    QMetaObject::invokeMethod(&manager, "currentTabChanged", Q_ARG(int, 0));
    EXPECT_FALSE(manager.active());
    EXPECT_TRUE(description.isChecked());
    EXPECT_TRUE(heightProfile.isChecked());
    // Ordinary to ordinary changes nothing.
    description.setChecked(false);
    QMetaObject::invokeMethod(&manager, "currentTabChanged", Q_ARG(int, 1));
    EXPECT_FALSE(description.isChecked());
}

TEST(ToolTipWidgetFilter, NamedWidgetsReadTheirToolTipUnderTheirPathAndAreListed)
{
    QTemporaryDir folder;
    const QString list = folder.filePath("widgets.txt");
    uitest::freshConfiguration();
    props::PropertySet& global = props::globalPropertySet();
    global.clear();
    // Both entries are set before the filter is built, since listing() already has to be true
    // straight after construction.
    global.setValue("TOOLTIPS/WIDGET_LIST_FILE", list.toStdString());
    global.setValue("TOOLTIPS/main/layers", "The layers of the scene");
    ToolTipWidgetFilter filter;
    EXPECT_TRUE(filter.listing());
    // Installed on the application, the filter sees the events of every widget, so it can work on
    // the widgets as they are shown without being attached to them.
    qApp->installEventFilter(&filter);

    QWidget main;
    main.setObjectName("main");
    auto* frame = new QFrame(&main);
    auto* layers = new QLabel(frame);
    layers->setObjectName("layers");
    auto* unnamed = new QLabel(frame);
    // The unnamed frame between the two is skipped in the path, so inserting a layout container
    // without a name does not change a tool tip's key.
    EXPECT_EQ(ToolTipWidgetFilter::widgetPath(layers), "/main/layers");
    // A widget without a name of its own has an empty path, even below a named parent, and so gets
    // neither tool tip nor list entry.
    EXPECT_EQ(ToolTipWidgetFilter::widgetPath(frame), "");
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // Removed before the entry changes below, so that the new text has to arrive through the
    // property set and not through a further event.
    qApp->removeEventFilter(&filter);

    EXPECT_EQ(layers->toolTip(), "The layers of the scene");
    EXPECT_TRUE(unnamed->toolTip().isEmpty());
    // A later change of the entry reaches the widget.
    global.setValue("TOOLTIPS/main/layers", "Layers");
    EXPECT_EQ(layers->toolTip(), "Layers");

    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // An entry is the path without its leading slash, the class name and an empty line.
    EXPECT_TRUE(text.contains("main/layers\nQLabel\n\n")) << text.toStdString();
    // The frame is the one plain QFrame here, and it is left out because it has no name.
    EXPECT_FALSE(text.contains("QFrame"));
    global.clear();
}

TEST(ToolTipWidgetFilter, NamesBecomeToolTipsWhenAskedAndNoneIsConfigured)
{
    uitest::freshConfiguration();
    props::PropertySet& global = props::globalPropertySet();
    global.clear();
    global.setValue("TOOLTIPS/NAMES_AS_TOOLTIP", "1");
    ToolTipWidgetFilter filter;
    EXPECT_FALSE(filter.listing());
    qApp->installEventFilter(&filter);
    QWidget top;
    top.setObjectName("top");
    auto* button = new QLabel(&top);
    button->setObjectName("zoom");
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    qApp->removeEventFilter(&filter);
    // With no text configured for the path, the path itself is shown, without the leading slash
    // that widgetPath puts in front.
    EXPECT_EQ(button->toolTip(), "top/zoom");
    global.clear();
}

TEST(InputEventFilter, UserInputRestartsTheViewsResetTimerAndPassesOn)
{
    uitest::application();
    RecordingView view;
    InputEventFilter filter(&view);
    QWidget target;
    target.installEventFilter(&filter);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QEvent user(QEvent::User);
    QEvent paint(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&target, &press);
    QCoreApplication::sendEvent(&target, &key);
    QCoreApplication::sendEvent(&target, &user);
    QCoreApplication::sendEvent(&target, &paint);
    // The press, the key and the QEvent::User event count; the update request does not.
    EXPECT_EQ(view.restarts, 3);
    // 1000 is QEvent::User and counts, while 1001 below does not: the user type is matched
    // exactly, not as the start of a range.
    for (int type : { 2, 3, 4, 5, 6, 7, 31, 109, 1000 })
        EXPECT_TRUE(InputEventFilter::isInput(type)) << type;
    for (int type : { 0, 1, 12, 19, 1001 })
        EXPECT_FALSE(InputEventFilter::isInput(type)) << type;
}

#include "ExplorerPanelTest.moc"
