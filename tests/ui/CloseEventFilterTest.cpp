/*
 * Checks the event filter that acts when a window closes: it tells the view, marks the session as
 * successfully ended in the user settings, and deactivates a tool still in use. One window is
 * closed three times under changing conditions, and the view's counter runs on through the whole
 * test. The settings are redirected to a temporary directory before the store is created.
 */
#include "terrain/ui/CloseEventFilter.h"

#include "UiTestSupport.h"

#include "config/UserSettingsStore.h"
#include "terrain/base/tools/Tool.h"
#include "terrain/base/tools/ToolRegistry.h"

#include <QCloseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

namespace {

// Stands for the 3D view: counts the close notices.
class ClosingView : public QWidget {
    Q_OBJECT
public:
    // Never reset, so the checks expect 1, 2 and 3 after the three closes, and still 3 after the
    // Show event.
    int notices = 0;
public Q_SLOTS:
    void notifyImpendingClose() { ++notices; }
};

// A tool that only counts its deactivations.
class CountingTool : public tools::Tool {
public:
    int deactivations = 0;
    void activate() override { }
    void deactivate() override { ++deactivations; }
    const std::string& name() const override { return m_name; }
    const std::string& description() const override { return m_name; }
    bool wantsMouseEvents() const override { return true; }
    bool wantsKeyEvents() const override { return false; }
    void render(const Camera&) override { }
    void handleKeyEvent(int, int, int, int, int) override { }
    void handleMouseEvent(int, int, int, int, int, const tools::PickFunction&, const tools::ProjectFunction&) override { }

private:
    std::string m_name = "closeFilterTestTool";
};

} // namespace

TEST(CloseEventFilter, ClosingTheWindowRecordsACleanEndAndTellsTheView)
{
    QTemporaryDir home;
    uitest::freshConfiguration({ { "REGISTRY_VENDOR", "VelmarokUiTest" }, { "REGISTRY_APPNAME", "Close" } });
    // Has to come before the store is created, since setPath does not affect QSettings objects
    // that already exist.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
    UserSettingsStore& store = UserSettingsStore::create("VelmarokUiTest", "Close");
    // Starts from false, so that the true found after closing can only come from the filter.
    store.setSuccessfulSession(false);

    ClosingView view;
    CloseEventFilter filter(&view);
    QWidget window;
    window.installEventFilter(&filter);
    window.show();
    EXPECT_TRUE(window.close()); // the close goes on
    EXPECT_EQ(view.notices, 1);
    EXPECT_TRUE(UserSettingsStore::instance().successfulSession());
    // Saved: a new store reads the flag back.
    EXPECT_TRUE(UserSettingsStore::create("VelmarokUiTest", "Close").successfulSession());

    // Without per-user settings only the view is told.
    uitest::freshConfiguration({ { "USE_USER_SETTINGS", "0" } });
    // Cleared again, so that a filter which still wrote the flag with user settings turned off
    // would be noticed.
    UserSettingsStore::instance().setSuccessfulSession(false);
    window.show();
    EXPECT_TRUE(window.close());
    EXPECT_EQ(view.notices, 2);
    EXPECT_FALSE(UserSettingsStore::instance().successfulSession());
    UserSettingsStore::destroy();

    // A tool still at work when the window closes is ended.
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    auto* tool = new CountingTool;
    ASSERT_TRUE(registry.add(tool));
    ASSERT_TRUE(registry.activate(tool));
    window.show();
    EXPECT_TRUE(window.close());
    EXPECT_EQ(registry.activeTool, nullptr);
    // Read before the tool is removed from the registry; the test does not touch the tool
    // afterwards.
    EXPECT_EQ(tool->deactivations, 1);
    registry.remove(tool);

    // Other events pass untouched.
    QEvent show(QEvent::Show);
    QCoreApplication::sendEvent(&window, &show);
    EXPECT_EQ(view.notices, 3);
}

#include "CloseEventFilterTest.moc"
