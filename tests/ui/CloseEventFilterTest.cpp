#include "terrain/ui/CloseEventFilter.h"

#include "UiTestSupport.h"

#include "config/UserSettingsStore.h"

#include <QCloseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

namespace {

// Stands for the 3D view: counts the close notices.
class ClosingView : public QWidget {
    Q_OBJECT
public:
    int notices = 0;
public Q_SLOTS:
    void notifyImpendingClose() { ++notices; }
};

} // namespace

TEST(CloseEventFilter, ClosingTheWindowRecordsACleanEndAndTellsTheView)
{
    QTemporaryDir home;
    uitest::freshConfiguration({ { "REGISTRY_VENDOR", "VelmarokUiTest" }, { "REGISTRY_APPNAME", "Close" } });
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
    UserSettingsStore& store = UserSettingsStore::create("VelmarokUiTest", "Close");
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
    UserSettingsStore::instance().setSuccessfulSession(false);
    window.show();
    EXPECT_TRUE(window.close());
    EXPECT_EQ(view.notices, 2);
    EXPECT_FALSE(UserSettingsStore::instance().successfulSession());
    UserSettingsStore::destroy();

    // Other events pass untouched.
    QEvent show(QEvent::Show);
    QCoreApplication::sendEvent(&window, &show);
    EXPECT_EQ(view.notices, 2);
}

#include "CloseEventFilterTest.moc"
