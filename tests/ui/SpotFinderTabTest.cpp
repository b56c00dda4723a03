// The main window's tab "SPOT Finder": made under SPOT_FINDER_TAB, opened
// with a click on its tab, which starts the first fetch and switches the
// height profile off while the tab is current.

#include "terrain/ui/MainWidget.h"
#include "terrain/ui/SpotFinderWidget.h"
#include "terrain/ui/TabContainerWidget.h"

#include "UiTestSupport.h"

#include "tests/OwnDisplay.h"
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using Keys = std::map<std::string, std::string>;

// One test's window.
class TabScenario {
public:
    virtual ~TabScenario() = default;
    void open(const Keys& keys)
    {
        uitest::freshConfiguration(keys);
        window = std::make_unique<MainWidget>(uitest::application(), QStringLiteral("1.2.3"));
        auto* container = new QWidget(window->mainSplitter());
        auto* view = new QWidget;
        view->setObjectName("MainTerrainEngine");
        window->setupEngine(view, container);
        window->setCentralWidget(window->coloredFrame());
        window->resize(1200, 800);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void clickTab(int index)
    {
        auto* tabs = dynamic_cast<TabWidget*>(window->explorerTabWidget());
        ASSERT_NE(tabs, nullptr);
        QTabBar* bar = tabs->tabWidget()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        ASSERT_EQ(window->explorerTabWidget()->currentIndex(), index);
    }

    std::unique_ptr<MainWidget> window;
};

// Runs a test's body in the death test's child and ends the child: each
// failure is written to its error output, which the parent shows, and the
// exit code is 1 when there was one.
[[noreturn]] inline void runInChild(const std::function<void()>& body)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        body();
    }
    int failures = 0;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& result = results.GetTestPartResult(i);
        if (!result.failed())
            continue;
        ++failures;
        std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?", result.line_number(),
            result.message());
    }
    std::fflush(nullptr);
    std::_Exit(failures > 0 || ::testing::Test::HasFailure() ? 1 : 0);
}

// Clicks on a display of the test's own: each test runs in a child process,
// which makes its application on that display.
class SpotFinderTab : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

#define TAB_TEST(name)                                                                                                 \
    struct name##Body : TabScenario {                                                                                  \
        void run();                                                                                                    \
    };                                                                                                                 \
    TEST_F(SpotFinderTab, name)                                                                                        \
    {                                                                                                                  \
        EXPECT_EXIT(runInChild([] {                                                                                    \
            name##Body body;                                                                                           \
            body.run();                                                                                                \
        }),                                                                                                            \
            ::testing::ExitedWithCode(0), "");                                                                         \
    }                                                                                                                  \
    void name##Body::run()

TAB_TEST(TheTabFetchesOnItsFirstOpeningAndKeepsTheHeightProfileOff)
{
    // Nobody listens on port 1: the fetch fails at once.
    open({ { "SPOT_FINDER_TAB", "1" }, { "SPOTFINDER/ID_0", "0ANNA" }, { "SPOTFINDER/NAME_0", "Anna" },
        { "SPOTFINDER/XML_FEED_BASE_URL", "http://127.0.0.1:1/messageService/guestlinkservlet?glId=" } });
    SpotFinderWidget* panel = window->spotFinder();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->objectName(), QStringLiteral("SPOT Finder"));
    TabContainerWidget* tabs = window->explorerTabWidget();
    const int index = tabs->indexOf(panel);
    ASSERT_GE(index, 0);
    EXPECT_EQ(panel->tabIndex(), index);
    EXPECT_EQ(tabs->tabText(index), QStringLiteral("SPOT Finder"));
    EXPECT_EQ(panel->trackerBox()->currentIndex(), -1);

    QAction* profile = window->action("actionHeightProfile");
    ASSERT_NE(profile, nullptr);
    profile->setChecked(true);
    clickTab(index);
    EXPECT_EQ(panel->trackerBox()->currentIndex(), 0);
    EXPECT_TRUE(panel->fetching());
    EXPECT_FALSE(profile->isChecked());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->fetching(); }, 20000));
    EXPECT_TRUE(panel->statusLabel()->text().startsWith("Die Daten von Anna konnten nicht abgerufen werden"))
        << panel->statusLabel()->text().toStdString();

    clickTab(0);
    EXPECT_TRUE(profile->isChecked());
    clickTab(index);
    EXPECT_FALSE(profile->isChecked());
    EXPECT_FALSE(panel->fetching()); // no second fetch on entering again
    // Switched on inside the tab, it stays on when the tab is left.
    profile->setChecked(true);
    clickTab(0);
    EXPECT_TRUE(profile->isChecked());
}

TAB_TEST(WithoutItsSwitchThePanelIsNoTab)
{
    open({ { "SPOTFINDER/ID_0", "0ANNA" } });
    SpotFinderWidget* panel = window->spotFinder();
    ASSERT_NE(panel, nullptr);
    EXPECT_LT(window->explorerTabWidget()->indexOf(panel), 0);
    EXPECT_FALSE(panel->isVisible());
}

} // namespace
