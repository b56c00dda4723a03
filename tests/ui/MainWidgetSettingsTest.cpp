// The main window's "Optionen" entry: it opens the one settings window,
// hands it the camera controller, and the window follows the dialog's
// signals. Pictures of every page are saved.
#include "terrain/ui/HtmlWindow.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/SettingDialog.h"

#include "config/FollowPathSettings.h"
#include "config/INIFile.h"
#include "config/StartConfiguration.h"
#include "engine/gl/GridOptions.h"
#include "config/UserSettingsStore.h"
#include "engine/gl/Camera.h"
#include "engine/render/FogSettings.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/base/EditableValueSlider.h"
#include "tests/ui/RecordedSettingsView.h"
#include "tests/ui/UiTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace mainwidgetsettingstest {

namespace {

// Each test gets its own settings folder, a fresh configuration and default records. A test that
// calls view.install() before build() gets a window with a settings dialog; without it there is
// none.
class MainWidgetSettings : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Both formats are sent to the temporary folder before the settings store is created, so
        // that a run neither reads nor writes the user's own settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
        uitest::freshConfiguration({ { "AVAILABILITY/FLY_THROUGH_PATH_FUNCTION", "true" },
            { "ADJUSTABLE_USER_SETTINGS", "true" }, { "AVAILABILITY/ADJUSTABLE_FOV", "true" } });
        // The process keeps one start configuration, made by whichever
        // window came first: it is read again from this store.
        StartConfiguration::instance().readFromIni(INIFile::instance());
        UserSettingsStore::create("VelmarokTest", "MainWidgetSettings");
        resetRecords();
    }
    void TearDown() override
    {
        // The window goes first, while the recorded view and the settings store it works with
        // still exist.
        window.reset();
        uitest::RecordedView::uninstall();
        UserSettingsStore::destroy();
        resetRecords();
    }
    static void resetRecords()
    {
        // These records live as long as the process, so they are set back before and after each
        // test; assigning into the instances keeps references to them valid.
        FogSettings::instance() = FogSettings();
        GridOptions::instance() = GridOptions();
        FollowPathSettings::instance() = FollowPathSettings();
    }
    // The window as the scene set-up builds it, over a plain view with its
    // camera controller.
    void build()
    {
        window = std::make_unique<MainWidget>(uitest::application(), QStringLiteral("1.2.3"));
        auto* container = new QWidget(window->mainSplitter());
        auto* view = new QWidget;
        view->setObjectName("MainTerrainEngine");
        controller = new QtCamController(view, "camcontroller", nullptr);
        // The controller gets a pointer to the fixture's camera, which therefore has to outlive
        // the window; the member order below ensures it, as window is declared last and destroyed
        // first.
        controller->setCamera(&camera);
        window->setupEngine(view, container);
        window->setCentralWidget(window->coloredFrame());
        window->resize(1000, 700);
    }
    // "Optionen" chosen with the mouse from the "Extras" menu.
    void chooseOptions()
    {
        QMenu* extras = window->menu("menuExtras");
        ASSERT_NE(extras, nullptr);
        QMenuBar* bar = window->menuBar();
        // actionGeometry() answers in the bar's own coordinates, as mouseClick() takes them. The
        // menu has to be on screen before the entry's place is asked for. An ASSERT failing here
        // leaves this function only, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(extras->menuAction()).center());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(extras));
        QAction* options = window->action("actionSettings");
        ASSERT_NE(options, nullptr);
        QTest::mouseClick(extras, Qt::LeftButton, {}, extras->actionGeometry(options).center());
    }

    QTemporaryDir home;
    uitest::RecordedView view;
    Camera camera;
    QtCamController* controller = nullptr;
    std::unique_ptr<MainWidget> window;
};

TEST_F(MainWidgetSettings, OptionsOpensTheSettingsWindow)
{
    view.install();
    // Set before the dialog exists, so the 50 found on its slider later shows that the
    // controller's camera reached it.
    camera.setFieldOfView(50.0);
    build();
    // The first call makes the dialog: after build() alone the window has none. Later calls return
    // the same one.
    SettingDialog* dialog = window->settingDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parent(), window.get());
    QAction* options = window->action("actionSettings");
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->isEnabled());
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), uitest::kActivationTimeout));

    EXPECT_FALSE(dialog->isVisible());
    ASSERT_NO_FATAL_FAILURE(chooseOptions());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->m_settingTypeList->currentRow(), 2);
    EXPECT_DOUBLE_EQ(dialog->fieldOfViewSlider()->value(), 50.0) << "the camera controller was handed over";

    // Each offered page, chosen with the mouse, and its picture.
    QListWidget* list = dialog->m_settingTypeList;
    int pages = 0;
    // The list row is also the page's index in the stack. Rows not offered are hidden, not
    // removed, so the index stays the same whichever pages are offered; the count below is of the
    // visible ones.
    for (int row = 0; row < list->count(); ++row) {
        if (list->isRowHidden(row))
            continue;
        // Item rectangles are in the viewport's coordinates, so the click goes there and not to
        // the list.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        EXPECT_EQ(dialog->widgetStack->currentIndex(), row);
        QTest::qWait(20);
        uitest::savePicture(dialog->grab().toImage(), QStringLiteral("SettingDialog_page_%1").arg(row));
        ++pages;
    }
    EXPECT_EQ(pages, 9);

    // "Position des Point of Interest" and "OK": the window's marker entry
    // follows; "Standard" resets the window's toggles.
    QAction* marker = window->action("actionCentreMarker");
    ASSERT_NE(marker, nullptr);
    // Cleared first, so that the check after OK proves a change. Index 1 of the box reaches the
    // view as infoType 2.
    marker->setChecked(false);
    dialog->shownInfoCB->setCurrentIndex(1);
    QTest::mouseClick(dialog->m_okButton, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(marker->isChecked());
    EXPECT_EQ(view.infoType, 2);

    // The same window again, filled anew.
    ASSERT_NO_FATAL_FAILURE(chooseOptions());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(window->findChildren<SettingDialog*>().size(), 1);
    EXPECT_EQ(dialog->shownInfoCB->currentIndex(), 1);
    QAction* compass = window->action("actionCompass");
    ASSERT_NE(compass, nullptr);
    compass->setChecked(!compass->isChecked());
    // The state after the flip; the reset has to undo it, whether the start value was on or off.
    const bool changed = compass->isChecked();
    QTest::mouseClick(dialog->m_resetButton, Qt::LeftButton);
    EXPECT_NE(compass->isChecked(), changed) << "the dialog's reset resets the window's toggles";
    QTest::mouseClick(dialog->m_cancelButton, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
}

// The settings window is made after the view's first frame
// (completeWindow), or by "Optionen" when the user is quicker: once, with
// the window's marker entry following it either way.
TEST_F(MainWidgetSettings, TheSettingsWindowIsMadeOnceWhenFirstNeeded)
{
    for (const bool byOptions : { false, true }) {
        SCOPED_TRACE(byOptions ? "by \"Optionen\"" : "by completeWindow");
        view.install();
        build();
        // Looked up among the children, because settingDialog() would make the dialog that must
        // not be there yet.
        EXPECT_TRUE(window->findChildren<SettingDialog*>().empty()) << "made with the engine set-up";
        QAction* options = window->action("actionSettings");
        ASSERT_NE(options, nullptr);
        EXPECT_TRUE(options->isEnabled());
        if (byOptions) {
            window->show();
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), uitest::kActivationTimeout));
            ASSERT_NO_FATAL_FAILURE(chooseOptions());
        } else {
            window->completeWindow();
        }
        ASSERT_EQ(window->findChildren<SettingDialog*>().size(), 1u);
        SettingDialog* dialog = window->settingDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->parent(), window.get());
        if (byOptions) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        }
        // Whichever way made the dialog, a further completeWindow() must keep it: same pointer,
        // still one child.
        window->completeWindow();
        EXPECT_EQ(window->settingDialog(), dialog);
        EXPECT_EQ(window->findChildren<SettingDialog*>().size(), 1u);
        QAction* marker = window->action("actionCentreMarker");
        ASSERT_NE(marker, nullptr);
        marker->setChecked(false);
        // The signal is raised by hand, which tests the connection to the marker entry without
        // going through the dialog's controls.
        Q_EMIT dialog->poiMarkerSetVisible(true);
        EXPECT_TRUE(marker->isChecked());
        // The window is destroyed before the view's record is taken out; the next round installs
        // and builds both anew.
        window.reset();
        uitest::RecordedView::uninstall();
    }
}

// The help and imprint windows are made after the view's first frame
// (completeWindow), or by their Help menu entries when the user is
// quicker: once each, hidden, with their titles.
TEST_F(MainWidgetSettings, TheHelpWindowsAreMadeOnceAfterTheFirstFrame)
{
    const struct {
        const char* name;
        const char* entry;
        const char* title;
    } windows[] = { { "helpWindow", "actionManual", "Hilfe" }, { "impressumWindow", "actionImpressum", "Impressum" } };
    for (const bool byEntry : { false, true }) {
        SCOPED_TRACE(byEntry ? "by the Help menu" : "by completeWindow");
        build();
        for (const auto& w : windows)
            EXPECT_EQ(window->findChild<HtmlWindow*>(w.name), nullptr) << w.name << " made with the engine set-up";
        // In the second round both entries are used before completeWindow(), which then has to
        // find the windows there and leave them alone.
        for (const auto& w : windows) {
            if (byEntry) {
                QAction* entry = window->action(w.entry);
                ASSERT_NE(entry, nullptr) << w.entry;
                entry->trigger();
            }
        }
        // Called twice: the second call must add nothing.
        window->completeWindow();
        window->completeWindow();
        for (const auto& w : windows) {
            const QList<HtmlWindow*> made = window->findChildren<HtmlWindow*>(w.name);
            ASSERT_EQ(made.size(), 1) << w.name;
            EXPECT_EQ(made.front()->parent(), window.get()) << w.name;
            // Only a window opened from the menu is on screen; completeWindow() makes them hidden.
            EXPECT_EQ(made.front()->isVisible(), byEntry) << w.name;
            EXPECT_EQ(made.front()->windowTitle(), QString::fromUtf8(w.title)) << w.name;
        }
        window.reset();
    }
}

TEST_F(MainWidgetSettings, ViewWithoutSettingsEntriesLeavesOptionsDisabled)
{
    // Without view.install() the view has no settings entries, so even completeWindow() and
    // settingDialog() yield no dialog, and the entry stays disabled.
    build();
    window->completeWindow();
    EXPECT_EQ(window->settingDialog(), nullptr);
    EXPECT_TRUE(window->findChildren<SettingDialog*>().empty());
    QAction* options = window->action("actionSettings");
    ASSERT_NE(options, nullptr);
    EXPECT_FALSE(options->isEnabled());
}

} // namespace

} // namespace mainwidgetsettingstest
