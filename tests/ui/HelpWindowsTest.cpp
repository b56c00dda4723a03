/*
 * Triggers the help entries of a real MainWidget and checks what opens: the HTML windows for
 * manual, navigation tips and imprint, the FAQ and feedback addresses, and the version dialog.
 * HelpFixture writes pages into a temporary folder, builds the main window from a set of
 * configuration keys and finds the HtmlWindow an action has opened. A page is written before the
 * window is made, because its path goes into the keys. Dialogs and addresses run through
 * dialogHooks(), which outlives a single test, so the tests that replace hooks put the saved ones
 * back.
 */
#include "terrain/ui/VersionUpdateWindow.h"
#include "terrain/ui/HtmlWindow.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/base/DialogHooks.h"

#include "UiTestSupport.h"

#include "terrain/ui/SHPAbstractHtmlWidget.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

using Keys = std::map<std::string, std::string>;

// The window is declared after the folder and is therefore destroyed first, so the pages exist for
// as long as a window may read them.
struct HelpFixture : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<MainWidget> window;

    // Returns the full path for use as a configuration value. The file is closed, and so flushed,
    // when the QFile leaves scope. The check is an EXPECT because gtest's ASSERT macros need a
    // function that returns void.
    QString writePage(const char* name, const QByteArray& body)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
        return file.fileName();
    }

    // The configuration is replaced before the main window is constructed, so the window is built
    // from these keys. A failed ASSERT in here ends this method only; the calling test goes on.
    void makeWindow(Keys keys)
    {
        uitest::freshConfiguration(keys);
        // The first placement is remembered in static state. Without the reset, a help window
        // opened by an earlier test would decide where the next one appears.
        HtmlWindow::resetFirstPlacement();
        window = std::make_unique<MainWidget>(uitest::application(), QStringLiteral("1.2.3"));
        auto* container = new QWidget(window->mainSplitter());
        auto* view = new QWidget;
        view->setObjectName("MainTerrainEngine");
        window->setupEngine(view, container);
        window->setCentralWidget(window->coloredFrame());
        // A known position and width, from which the manual's test derives where the help window
        // has to be.
        window->setGeometry(50, 40, 1000, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The HTML windows are found by object name among the main window's children. A missing one is
    // reported here and returned as null, so callers assert on the result before using it.
    HtmlWindow* shownWindow(const char* name)
    {
        auto* html = window->findChild<HtmlWindow*>(name);
        EXPECT_NE(html, nullptr);
        if (html) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(html));
        }
        return html;
    }
};

TEST_F(HelpFixture, ManualOpensTheHelpWindowAtItsConfiguredPlace)
{
    const QString help = writePage("hilfe.htm", "<html><body><h2>Bedienung</h2><p>Ziehen mit der Maus dreht die "
                                                "Ansicht.</p></body></html>");
    // With HELP_ALIGN_LEFT off, the x offset counts from the right edge: a main window at x 50 and
    // 1000 wide gives 50 + 1000 - 420 - 30 = 600. The y value of 120 is a screen coordinate and
    // ignores the window's own y of 40.
    makeWindow({ { "HELP_HTMLPAGE", help.toStdString() }, { "HELP_POSITION_X", "30" }, { "HELP_POSITION_Y", "120" },
        { "HELP_WIDTH", "420" }, { "HELP_HEIGHT", "300" }, { "HELP_ALIGN_LEFT", "false" } });
    QAction* manual = window->action("actionManual");
    ASSERT_TRUE(manual->isEnabled());
    manual->trigger();
    HtmlWindow* html = shownWindow("helpWindow");
    ASSERT_NE(html, nullptr);
    EXPECT_EQ(html->windowTitle(), QStringLiteral("Hilfe"));
    EXPECT_TRUE(html->htmlWidget()->pageText().contains("Ziehen mit der Maus"));
    // x is measured from the main window's right edge.
    EXPECT_EQ(html->geometry(), QRect(window->mapToGlobal(QPoint(0, 0)).x() + window->width() - 420 - 30, 120, 420, 300));
    uitest::savePicture(html->grab().toImage(), QStringLiteral("help-window"));
}

TEST_F(HelpFixture, NavigationTipsShowTheCurrentModesDescription)
{
    const QString tips = writePage("tipps.htm", "<html><body><p>Tipps zum Schwenken</p></body></html>");
    makeWindow({ { "NM_PANNING/DESCRIPTION_FILE", tips.toStdString() }, { "START_NAVIGATION_MODE", "1" } });
    QAction* tipsAction = window->action("actionNavigationTips");
    ASSERT_NE(tipsAction, nullptr);
    ASSERT_TRUE(tipsAction->isEnabled());
    // The tips belong to the mode in force when the entry is triggered, so the 2D mode is chosen
    // first; the text expected is the page set for NM_PANNING.
    window->action("action2DMode")->setChecked(true);
    tipsAction->trigger();
    HtmlWindow* html = shownWindow("helpWindow");
    ASSERT_NE(html, nullptr);
    EXPECT_TRUE(html->htmlWidget()->pageText().contains("Tipps zum Schwenken"));
}

TEST_F(HelpFixture, ImpressumShowsTheCopyrightPage)
{
    const QString copyright = writePage("copyright.htm", "<html><body><p>&copy; 2026 Velmarok</p></body></html>");
    makeWindow({ { "COPYRIGHT_HTMLPAGE", copyright.toStdString() }, { "IMPRESSUM_WINDOW_WIDTH", "360" } });
    QAction* impressum = window->action("actionImpressum");
    ASSERT_TRUE(impressum->isEnabled());
    impressum->trigger();
    HtmlWindow* html = shownWindow("impressumWindow");
    ASSERT_NE(html, nullptr);
    EXPECT_EQ(html->windowTitle(), QStringLiteral("Impressum"));
    EXPECT_EQ(html->width(), 360);
    EXPECT_TRUE(html->htmlWidget()->pageText().contains("2026 Velmarok"));
    uitest::savePicture(html->grab().toImage(), QStringLiteral("impressum-window"));
}

// A scene that names no pages of its own, or names a page that is not there:
// the program's own pages, or a window that says the page is missing; Escape
// closes the window.
TEST_F(HelpFixture, OwnPagesStandInAndAMissingPageSaysSo)
{
    // One row per run: the keys to configure, the entry to trigger, the object name of the window
    // it opens and a piece of text that the page must contain.
    struct Case {
        Keys keys;
        const char* action;
        const char* window;
        const char* text;
    };
    const Case cases[] = {
        { {}, "actionManual", "helpWindow", "Tipps zur Navigation" },
        { {}, "actionNavigationTips", "helpWindow", "verschiebt den Boden" },
        { {}, "actionImpressum", "impressumWindow", "Verwendete Bibliotheken" },
        { { { "HELP_HTMLPAGE", "fehlt/hilfe.htm" } }, "actionManual", "helpWindow", "ist nicht vorhanden" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        makeWindow(c.keys);
        window->action(c.action)->trigger();
        HtmlWindow* html = shownWindow(c.window);
        ASSERT_NE(html, nullptr);
        EXPECT_TRUE(html->htmlWidget()->pageText().contains(QString::fromUtf8(c.text)))
            << html->htmlWidget()->pageText().left(200).toStdString();
        html->activateWindow();
        // An HTML widget that hands its keyboard focus to an inner view gets Escape there, as real
        // typing would; without a focus proxy the key goes to the window itself.
        QTest::keyClick(html->htmlWidget()->focusProxy() ? html->htmlWidget()->focusProxy() : html, Qt::Key_Escape);
        EXPECT_FALSE(html->isVisible());
        // The old window goes before the next round changes the configuration. Left to the
        // assignment in makeWindow, it would live on until the new one was already constructed.
        window.reset();
    }
}

TEST_F(HelpFixture, FaqAndFeedbackGoThroughTheCheckedOpener)
{
    // The web address is opened without a question. The file address raises one dialog, which the
    // hook refuses, so it never reaches openUrl.
    makeWindow({ { "HELP_FAQ_PAGE", "https://example.invalid/faq" }, { "HELP_FEEDBACK_PAGE", "file:///etc/passwd" } });
    QList<QUrl> opened;
    auto savedOpen = dialogHooks().openUrl;
    auto savedRun = dialogHooks().runDialog;
    // Records the address and reports success, so no browser is started.
    dialogHooks().openUrl = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    int questions = 0;
    dialogHooks().runDialog = [&](QDialog&) {
        ++questions;
        return 0; // refused
    };
    window->action("actionFAQ")->trigger();
    window->action("actionFeedback")->trigger();
    // The hooks capture locals by reference and have to be gone before this test returns.
    dialogHooks().openUrl = savedOpen;
    dialogHooks().runDialog = savedRun;
    EXPECT_EQ(opened, (QList<QUrl> { QUrl("https://example.invalid/faq") }));
    EXPECT_EQ(questions, 1);
}

} // namespace

namespace {

TEST_F(HelpFixture, VersionEntryShowsTheVersionWindow)
{
    makeWindow({});
    QAction* version = window->action("actionVersion");
    ASSERT_NE(version, nullptr);
    ASSERT_TRUE(version->isEnabled());
    auto savedRun = dialogHooks().runDialog;
    QString label;
    QString title;
    int shown = 0;
    // Takes the place of the dialog's blocking run: the hook shows the window, plays the user and
    // returns the result. Its text is copied out here, because the dialog need not outlive the
    // trigger() call.
    dialogHooks().runDialog = [&](QDialog& dialog) {
        ++shown;
        auto* versionWindow = qobject_cast<VersionUpdateWindow*>(&dialog);
        EXPECT_NE(versionWindow, nullptr);
        // A lambda that returns int cannot use ASSERT, so the null case leaves by hand.
        if (!versionWindow)
            return 0;
        EXPECT_EQ(versionWindow->parentWidget(), window.get());
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        label = versionWindow->versionLabel()->text();
        title = dialog.windowTitle();
        uitest::savePicture(dialog.grab().toImage(), QStringLiteral("version-window"));
        // "Ok" closes the window without asking for updates.
        QTest::mouseClick(versionWindow->okButton(), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        return dialog.result();
    };
    version->trigger();
    dialogHooks().runDialog = savedRun;
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(label, QStringLiteral("   3D Velmarok Viewer 1.2.3"));
    EXPECT_EQ(title, QStringLiteral("Versions- und Updateinformation"));
}

// A waiting update shows "Update installieren"; clicking it hands the
// installation to the update checker's hook, and the program goes on when
// that started no launcher.
TEST_F(HelpFixture, VersionWindowInstallButtonHandsTheUpdateOver)
{
    makeWindow({});
    QAction* version = window->action("actionVersion");
    ASSERT_NE(version, nullptr);
    // Copies the whole set of hooks, since two of them are replaced; the assignment at the end
    // puts them back together.
    auto saved = dialogHooks();
    int installs = 0;
    // Starts as true so that the first check, which wants false, also proves that the dialog hook
    // ran.
    bool installVisible = true;
    dialogHooks().installUpdate = [&](QWidget* parent) {
        ++installs;
        EXPECT_EQ(parent, window.get());
        // Reports that no launcher was started, which is the case where the program must keep
        // running.
        return false;
    };
    dialogHooks().runDialog = [&](QDialog& dialog) {
        auto* versionWindow = qobject_cast<VersionUpdateWindow*>(&dialog);
        if (!versionWindow)
            return 0;
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        installVisible = versionWindow->installButton()->isVisible();
        // One hook serves both rounds: it clicks the install button when there is one and "Ok"
        // otherwise, so the dialog is closed either way.
        if (installVisible) {
            uitest::savePicture(dialog.grab().toImage(), QStringLiteral("version-window-update"));
            QTest::mouseClick(versionWindow->installButton(), Qt::LeftButton);
        } else
            QTest::mouseClick(versionWindow->okButton(), Qt::LeftButton);
        return dialog.result();
    };
    version->trigger();
    EXPECT_FALSE(installVisible) << "no update known: only Ok";
    EXPECT_EQ(installs, 0);

    // The same window is told about an update between the two triggers, so the entry has to look
    // at the current state each time it is chosen.
    window->SetUpdatesAvailable(true);
    version->trigger();
    EXPECT_TRUE(installVisible);
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(window->isVisible()) << "no launcher started: the program goes on";
    dialogHooks() = saved;
}

} // namespace
