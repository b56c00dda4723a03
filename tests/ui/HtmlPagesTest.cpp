/*
 * Exercises the start page, the HTML windows and the link watcher through real Qt widgets and
 * events. The start page tests run against a loopback server in the same process and a temporary
 * HOME, so a followed link can be traced from click to request, saved file, signal and log line.
 * Since server, downloads and widgets share one thread, tests wait by running the event loop, not
 * by blocking. The window tests share a visible parent of known geometry, and the watcher tests
 * call its navigation hook directly and inspect its timer.
 */
#include "terrain/ui/FileDropTargetWidget.h"
#include "terrain/ui/HTMLConfigSelectionWidget.h"
#include "terrain/ui/HtmlWidgetCloseOnOpenLink.h"
#include "terrain/ui/HtmlWindow.h"

#include "LoopbackHttpServer.h"
#include "UiTestSupport.h"
#include "tests/CapturedLog.h"

#include "net/HttpDownloader.h"
#include "terrain/ui/SHPAbstractHtmlWidget.h"
#include "terrain/ui/SHPHtmlWidgetEventListener.h"
#include "terrain/ui/SHPHtmlWidgetText.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <memory>

namespace {

// Counts what a view reports.
struct Recorder : shp::SHPHtmlWidgetEventListener {
    int completed = 0;
    int failed = 0;
    QStringList navigations;
    // The conditional picks one of the two counters itself, not a copy, so the increment lands in
    // exactly one of them for each report.
    void documentComplete(bool loaded) override { ++(loaded ? completed : failed); }
    // The cancel flag is left unnamed and untouched, so recording never stops a navigation;
    // whatever is cancelled was cancelled elsewhere.
    void beforeNavigate(const QString& address, bool&) override { navigations << address; }
};

// Keeps processing events while it polls the condition. A plain sleep would stall the server and
// the page, which need the same thread to make progress. Gives false when the time runs out, so
// callers wrap it in an assertion.
bool waitFor(const std::function<bool()>& done, int milliseconds = 5000)
{
    return QTest::qWaitFor(done, milliseconds);
}

// A home folder of its own for each test, so that downloads land in it.
struct TemporaryHome {
    QTemporaryDir dir;
    // Member initialisers run before the constructor body, so this still reads the old HOME before
    // the body replaces it.
    QByteArray saved = qgetenv("HOME");
    TemporaryHome() { qputenv("HOME", dir.path().toLocal8Bit()); }
    ~TemporaryHome() { qputenv("HOME", saved); }
    // Only composes the path and creates nothing; a test that finds a file below it knows that the
    // code under test made the folder.
    QString dataFolder() const { return dir.path() + QStringLiteral("/VoskletVis"); }
};

// The scene link has to stay first, because the keyboard test reaches it with a single Tab. In the
// link with %2F the slashes are encoded so that the dots remain part of one path segment and are
// not folded away when the link is resolved against the page's address.
const QByteArray startPage = "<html><body><h1>Szenen</h1>"
                             "<p><a href=\"scenes/Alp.TQ3D?q=1\">Alp</a></p>"
                             "<p><a href=\"x.tq3d.html\">Mehr</a></p>"
                             "<p><a href=\"scenes/missing.tq3d\">Fehlt</a></p>"
                             "<p><a href=\"scenes/..%2F..%2Fevil.tq3d\">Boese</a></p>"
                             "<p><a href=\"file:///etc/hostname\">Lokal</a></p>"
                             "</body></html>";

// Member order matters here: HOME is redirected before the page exists, and on destruction the
// page goes before the server it talks to and before HOME is restored.
struct StartPageFixture : ::testing::Test {
    // The server listens through the application's event dispatcher.
    QApplication* app = uitest::application();
    TemporaryHome home;
    uitest::LoopbackHttpServer server;
    std::unique_ptr<HTMLConfigSelectionWidget> page;
    Recorder recorder;

    // The listener is attached before the first load, so that load is counted. Every test
    // therefore starts with completed at 1, and a further page shows up as 2.
    void SetUp() override
    {
        uitest::freshConfiguration();
        server.serve("/index.html", startPage);
        server.serve("/scenes/Alp.TQ3D", "[GLOBAL]\nWINDOW_TITLE=Alp\n", "application/octet-stream");
        server.serve("/x.tq3d.html", "<html><body><p>Beschreibung</p></body></html>");
        page = std::make_unique<HTMLConfigSelectionWidget>();
        page->htmlWidget()->addEventListener(&recorder);
        page->resize(640, 420);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        page->displayUrl(server.url("/index.html"));
        ASSERT_TRUE(waitFor([&] { return recorder.completed == 1; })) << recorder.failed;
    }
    // The recorder is declared after the page and so is destroyed before it; without this the page
    // would be left holding a pointer to a dead listener.
    void TearDown() override { page->htmlWidget()->removeEventListener(&recorder); }

    // Calls the slot by name through the meta-object system, and as both sides live in one thread
    // it has run by the time this returns. A renamed slot still compiles and shows up only as a
    // failed assertion here. Relative links are resolved against the page on display.
    void follow(const QString& link)
    {
        auto* text = static_cast<shp::SHPHtmlWidgetText*>(page->htmlWidget());
        ASSERT_TRUE(QMetaObject::invokeMethod(text, "followLink", Q_ARG(QUrl, QUrl(link))));
    }
};

TEST_F(StartPageFixture, FollowingASceneLinkDownloadsItIntoTheHomeDataFolderAndStaysOnThePage)
{
    // The spy must exist before the link is followed, since it records only signals sent after its
    // creation.
    QSignalSpy downloaded(page.get(), &NetworkStartPage::configDownloaded);
    EXPECT_TRUE(page->htmlWidget()->pageText().contains("Szenen"));
    uitest::savePicture(page->grab().toImage(), QStringLiteral("network-start-page"));

    // The first link, chosen and followed with the keyboard.
    QTextBrowser* browser = static_cast<shp::SHPHtmlWidgetText*>(page->htmlWidget())->textBrowser();
    browser->setFocus();
    // Tab moves the browser's focus to the next link, here the first on the page, and Return
    // activates it just as a user would.
    QTest::keyClick(browser, Qt::Key_Tab);
    QTest::keyClick(browser, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return downloaded.count() == 1; }));

    const QString expected = home.dataFolder() + QStringLiteral("/Alp.TQ3D");
    EXPECT_EQ(downloaded.at(0).at(0).toString(), expected);
    QFile file(expected);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[GLOBAL]\nWINDOW_TITLE=Alp\n"));
    // The query reaches the server although it is left out of the file name: Alp.TQ3D?q=1 is
    // requested, Alp.TQ3D is saved.
    EXPECT_TRUE(server.requested.contains("/scenes/Alp.TQ3D?q=1")) << server.requested.join(", ").toStdString();
    // The navigation was cancelled: the page is still the start page.
    EXPECT_EQ(page->htmlWidget()->currentUrl(), server.url("/index.html"));
    EXPECT_EQ(recorder.completed, 1);
}

TEST_F(StartPageFixture, APageWhoseNameMerelyContainsTheSuffixIsNavigatedNormally)
{
    QSignalSpy downloaded(page.get(), &NetworkStartPage::configDownloaded);
    // The name holds .tq3d but ends in .html, so it has to load as an ordinary page, which raises
    // completed from 1 to 2.
    follow("x.tq3d.html");
    ASSERT_TRUE(waitFor([&] { return recorder.completed == 2; }));
    EXPECT_EQ(page->htmlWidget()->currentUrl(), server.url("/x.tq3d.html"));
    EXPECT_TRUE(page->htmlWidget()->pageText().contains("Beschreibung"));
    EXPECT_EQ(downloaded.count(), 0);
    EXPECT_FALSE(QFile::exists(home.dataFolder() + "/x.tq3d.html"));
}

TEST_F(StartPageFixture, AFailedDownloadGivesNetworkErrorAndItsLogLine)
{
    QSignalSpy errors(page.get(), &HTMLConfigSelectionWidget::networkError);
    QSignalSpy downloaded(page.get(), &NetworkStartPage::configDownloaded);
    testsupport::CapturedLog log(1);
    // Nothing is registered at this path on the server, so the request is made and fails, unlike
    // the refused name in the next test, which is never requested.
    follow("scenes/missing.tq3d");
    ASSERT_TRUE(waitFor([&] { return errors.count() == 1; }));
    const std::string lines = log.take();
    EXPECT_NE(lines.find("Failed to download " + server.url("/scenes/missing.tq3d").toString().toStdString() + " to "
                  + (home.dataFolder() + "/missing.tq3d").toStdString()),
        std::string::npos)
        << lines;
    EXPECT_EQ(downloaded.count(), 0);
    // A failed download must not leave an empty or partial file behind under the final name.
    EXPECT_FALSE(QFile::exists(home.dataFolder() + "/missing.tq3d"));
}

TEST_F(StartPageFixture, ANameThatLeavesTheDataFolderIsRefusedAndNothingIsWritten)
{
    QSignalSpy errors(page.get(), &HTMLConfigSelectionWidget::networkError);
    testsupport::CapturedLog log(1);
    // The last segment decodes to ../../evil.tq3d, which would climb out of the data folder if it
    // were simply appended to it.
    follow("scenes/..%2F..%2Fevil.tq3d");
    // No waiting here: the refusal is reported during the call itself, before any network traffic.
    ASSERT_EQ(errors.count(), 1);
    EXPECT_NE(log.take().find("is not a plain file name"), std::string::npos);
    // Gives a wrongly started request time to arrive; checked at once, the server's list would
    // lack it in any case.
    QTest::qWait(100);
    EXPECT_FALSE(server.requested.join(" ").contains("evil"));
    EXPECT_FALSE(QFile::exists(home.dir.path() + "/evil.tq3d"));
    EXPECT_FALSE(QFile::exists(QDir(home.dataFolder()).filePath("../../evil.tq3d")));
    EXPECT_EQ(page->htmlWidget()->currentUrl(), server.url("/index.html"));
}

TEST_F(StartPageFixture, APageFromTheNetworkDoesNotLeadToLocalFiles)
{
    testsupport::CapturedLog log(1);
    follow("file:///etc/hostname");
    EXPECT_NE(log.take().find("only to http and https"), std::string::npos);
    EXPECT_EQ(page->htmlWidget()->currentUrl(), server.url("/index.html"));
    // The address never shows up among the navigations, so the refusal comes before listeners are
    // told of it.
    EXPECT_FALSE(recorder.navigations.contains("file:///etc/hostname"));
}

TEST_F(StartPageFixture, EnterInTheAddressLineLoadsItsTextAndASceneAddressIsDownloaded)
{
    QSignalSpy downloaded(page.get(), &NetworkStartPage::configDownloaded);
    QLineEdit* line = page->addressLine();
    line->setFocus();
    QTest::keyClicks(line, server.url("/scenes/Alp.TQ3D").toString());
    QTest::keyClick(line, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return downloaded.count() == 1; }));
    EXPECT_EQ(downloaded.at(0).at(0).toString(), home.dataFolder() + "/Alp.TQ3D");
    // The line shows what was typed, not the page's navigation.
    EXPECT_EQ(line->text(), server.url("/scenes/Alp.TQ3D").toString());
}

// Three outcomes are told apart: a usable name, an empty name with refused false for an address
// that is no scene, and a name with refused true for a scene that must not be saved.
TEST(StartPage, SceneFileNamesFromLinks)
{
    struct Case {
        const char* address;
        const char* name;
        bool refused;
    };
    // Only the path decides, so page?file=a.tq3d yields nothing. Escapes are decoded before the
    // check: a%2F..%2Fb.tq3d becomes a/../b.tq3d and is refused for its slashes. Backslashes are
    // refused too, as are names that begin with a dot, even without a separator. A refused name is
    // still returned, which lets the caller mention it.
    const Case cases[] = {
        { "http://h/scenes/Alp.TQ3D?q=1", "Alp.TQ3D", false },
        { "http://h/a.tq3d#part", "a.tq3d", false },
        { "http://h/Gr%C3%B6den.tq3d", "Gröden.tq3d", false },
        { "http://h/x.tq3d.html", "", false },
        { "http://h/page?file=a.tq3d", "", false },
        { "http://h/a%2F..%2Fb.tq3d", "a/../b.tq3d", true },
        { "http://h/a%5Cb.tq3d", "a\\b.tq3d", true },
        { "http://h/..tq3d", "..tq3d", true },
        { "http://h/.tq3d", ".tq3d", true },
    };
    for (const Case& c : cases) {
        // Reset for each row, so that a refusal in one row cannot carry over into the next.
        bool refused = false;
        EXPECT_EQ(HTMLConfigSelectionWidget::sceneFileName(QString::fromUtf8(c.address), refused), QString::fromUtf8(c.name))
            << c.address;
        EXPECT_EQ(refused, c.refused) << c.address;
    }
}

TEST(StartPage, WhenTheDataFolderCannotBeMadeTheViewNavigatesToTheLinkItself)
{
    uitest::freshConfiguration();
    QTemporaryDir dir;
    // A plain file that occupies the folder's name makes creating the folder fail whatever the
    // user's rights, which removing write permission would not do for root.
    QFile blocker(dir.path() + "/VoskletVis");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    const QByteArray saved = qgetenv("HOME");
    // HOME is changed only after the last assertion that can leave the test early, so the line
    // that restores it is always reached.
    qputenv("HOME", dir.path().toLocal8Bit());
    HTMLConfigSelectionWidget page;
    QSignalSpy downloaded(&page, &NetworkStartPage::configDownloaded);
    QSignalSpy errors(&page, &HTMLConfigSelectionWidget::networkError);
    testsupport::CapturedLog log(1);
    bool cancel = false;
    // Calls the hook directly, without loading a page. The address needs no server behind it,
    // because the outcome is read from the cancel flag and the log alone.
    page.beforeNavigate(QStringLiteral("http://127.0.0.1:1/a.tq3d"), cancel);
    qputenv("HOME", saved);
    // An untouched flag means that the view goes on to the link itself, which is why neither a
    // download nor a network error is reported below.
    EXPECT_FALSE(cancel);
    const std::string lines = log.take();
    EXPECT_NE(lines.find("Could not download http://127.0.0.1:1/a.tq3d:"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Failed to create temporary directory"), std::string::npos) << lines;
    EXPECT_EQ(downloaded.count(), 0);
    EXPECT_EQ(errors.count(), 0);
}

TEST(StartPage, DropsReportOnlyTheFirstFileAndTextDropsReportNothing)
{
    uitest::freshConfiguration();
    HTMLConfigSelectionWidget page;
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QSignalSpy downloaded(&page, &NetworkStartPage::configDownloaded);
    QLineEdit* line = page.addressLine();

    // The events keep only a pointer to this data, so it has to outlive both of them.
    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile("/data/first.tq3d"), QUrl::fromLocalFile("/data/second.tq3d") });
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(line, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    // The event goes straight to the address line and is handled before sendEvent returns, so the
    // signal count can be checked without waiting.
    QApplication::sendEvent(line, &drop);
    ASSERT_EQ(downloaded.count(), 1);
    EXPECT_EQ(downloaded.at(0).at(0).toString(), QStringLiteral("/data/first.tq3d"));
    EXPECT_EQ(line->text(), QStringLiteral("/data/first.tq3d"));

    QMimeData text;
    text.setText(QStringLiteral("hallo"));
    QDropEvent textDrop(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(line, &textDrop);
    // The count is still the 1 from the file drop; the text drop added nothing.
    EXPECT_EQ(downloaded.count(), 1);
}

// ---- HTML windows ----

struct HtmlWindowFixture : uitest::ApplicationFirst, ::testing::Test {
    void SetUp() override
    {
        uitest::freshConfiguration();
        // The record that a window has already been placed outlives the windows, so without this
        // reset the results would depend on the order in which the tests run.
        HtmlWindow::resetFirstPlacement();
        parent.setGeometry(100, 60, 1000, 600);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    // A widget needs an application object first. Base classes are constructed before members, so
    // ApplicationFirst in the base list provides for that.
    QWidget parent;
};

TEST_F(HtmlWindowFixture, XIsMeasuredFromTheParentsRightEdge)
{
    HtmlWindow window(&parent, false, false);
    window.setInitialGeometry(20, 90, 300, 200, false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Checks the starting point of the sum below: the parent's right edge is at 100 + 1000 = 1100,
    // and 1100 - 20 - 300 gives x = 780. The y value of 90 is used as a screen position; the
    // parent's own 60 is not added.
    EXPECT_EQ(parent.mapToGlobal(QPoint(0, 0)).x(), 100);
    EXPECT_EQ(window.geometry(), QRect(780, 90, 300, 200));
}

TEST_F(HtmlWindowFixture, OnlyTheFirstWindowWithConfiguredGeometryIsPlaced)
{
    HtmlWindow plain(&parent, false, false);
    plain.show(); // no configured geometry: does not use up the placement
    HtmlWindow first(&parent, false, false);
    // With true as the last argument x is taken as it stands. Measured from the parent's right
    // edge it would have been 1100 - 40 - 320 = 740 instead of 40.
    first.setInitialGeometry(40, 70, 320, 240, true);
    first.show();
    EXPECT_EQ(first.geometry(), QRect(40, 70, 320, 240));
    HtmlWindow second(&parent, false, false);
    second.setInitialGeometry(300, 300, 250, 150, true);
    // A size of its own shows that a later window ignores the configured 250 by 150 as well as the
    // configured position.
    second.resize(200, 120);
    second.show();
    EXPECT_NE(second.geometry(), QRect(300, 300, 250, 150));
    EXPECT_EQ(second.size(), QSize(200, 120));
}

TEST_F(HtmlWindowFixture, NavigationButtonsAndTheProgressBar)
{
    HtmlWindow window(&parent, true, true);
    QStringList labels;
    for (QPushButton* button : window.findChildren<QPushButton*>())
        labels << button->text();
    // Children are found in the order they were added, so this fixes the sequence of the buttons
    // as well as their texts.
    EXPECT_EQ(labels, (QStringList { "Zurück", "Vor", "Stop", "Aktualisieren" }));
    window.show();
    ASSERT_NE(window.progressBar(), nullptr);
    // The window has to be shown already, because isVisible is false for a child of a hidden
    // window. At 30 of 100 the bar appears; on reaching the maximum it hides again.
    window.progressChanged(30, 100);
    EXPECT_TRUE(window.progressBar()->isVisible());
    EXPECT_EQ(window.progressBar()->value(), 30);
    window.progressChanged(100, 100);
    EXPECT_FALSE(window.progressBar()->isVisible());

    // Back and forward through two local pages.
    QTemporaryDir dir;
    for (const char* name : { "a.htm", "b.htm" }) {
        // The file is closed at the end of each round, which flushes the text before the window
        // reads it. Each page contains its own file name, so the page text tells which one is on
        // display.
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("<html><body><p>Seite ") + name + "</p></body></html>");
    }
    window.htmlWidget()->displayPage(dir.filePath("a.htm"));
    window.htmlWidget()->displayPage(dir.filePath("b.htm"));
    // Nothing waits between these steps: local pages are expected to be in place as soon as
    // displayPage or the click returns.
    QTest::mouseClick(window.findChild<QPushButton*>("backButton"), Qt::LeftButton);
    EXPECT_TRUE(window.htmlWidget()->pageText().contains("Seite a.htm"));
    QTest::mouseClick(window.findChild<QPushButton*>("forwardButton"), Qt::LeftButton);
    EXPECT_TRUE(window.htmlWidget()->pageText().contains("Seite b.htm"));
}

TEST(HtmlWindow, AWindowWithoutProgressBarDoesNotListenToItsView)
{
    uitest::freshConfiguration();
    HtmlWindow window(nullptr, false, true);
    EXPECT_EQ(window.progressBar(), nullptr);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowContextHelpButtonHint);
}

// ---- link watcher ----

TEST(HtmlWidgetCloseOnOpenLink, MatchingAddressesStartTheDelayAndAnEmptyPatternNever)
{
    uitest::application();
    struct Case {
        const char* pattern;
        const char* address;
        bool fires;
    };
    // The pattern may match in the path or in the query, and case counts. The lone "(" is not a
    // valid regular expression; it must not fire although its address contains that very
    // character, so a plain substring search would fail this row.
    const Case cases[] = {
        { "", "http://h/close.html", false },
        { "close", "http://h/pages/close.html", true },
        { "close", "http://h/update?action=close", true },
        { "close", "http://h/update?action=Close", false },
        { "close", "http://h/index.html", false },
        { "(", "http://h/(close", false },
    };
    for (const Case& c : cases) {
        HtmlWidgetCloseOnOpenLink watcher(5, c.pattern);
        bool cancel = false;
        watcher.beforeNavigate(QString::fromUtf8(c.address), cancel);
        // The watcher only observes: even a matching navigation is allowed to proceed.
        EXPECT_FALSE(cancel);
        // No event loop runs inside this test, so a started timer cannot expire before it is
        // inspected.
        EXPECT_EQ(watcher.timer()->isActive(), c.fires) << c.pattern << " " << c.address;
        if (c.fires) {
            // The delay is given in seconds and the timer counts in milliseconds, so 5 becomes
            // 5000.
            EXPECT_EQ(watcher.timer()->interval(), 5000);
            EXPECT_TRUE(watcher.timer()->isSingleShot());
        }
    }
}

TEST(HtmlWidgetCloseOnOpenLink, ASecondMatchRestartsTheDelay)
{
    uitest::application();
    HtmlWidgetCloseOnOpenLink watcher(5, "close");
    bool cancel = false;
    watcher.beforeNavigate("http://h/close.html", cancel);
    // Well into the delay (a coarse timer may be off by a twentieth of it)...
    for (int i = 0; i < 300 && watcher.timer()->remainingTime() > 3500; ++i)
        QTest::qWait(10);
    // The loop above stops after about 1.5 seconds, once 3500 of the 5000 ms remain, and gives up
    // after 300 rounds. remainingTime gives -1 for a stopped timer, so the check for a positive
    // value also proves that it is still running.
    const int before = watcher.timer()->remainingTime();
    ASSERT_GT(before, 0);
    ASSERT_LE(before, 3500);
    // ...a second match starts the whole delay again.
    watcher.beforeNavigate("http://h/close.html?again", cancel);
    // A timer that merely ran on would be at 3500 or less. A restarted one is near 5000, and a
    // coarse deviation of 250 ms still leaves it above 4500.
    EXPECT_GT(watcher.timer()->remainingTime(), 4500);
}

TEST(HtmlWidgetCloseOnOpenLink, TheTimerEndsTheRunningEventLoopWithZero)
{
    uitest::application();
    // With a delay of 0 the timer is due at once but can fire only when events are processed,
    // which here means inside exec.
    HtmlWidgetCloseOnOpenLink watcher(0, "close");
    bool cancel = false;
    watcher.beforeNavigate("http://h/close.html", cancel);
    // The watcher ends the program: run the application's own loop, whose
    // end clears the quit flag again for the tests that follow (a nested
    // loop would leave it set and every later dialog would return at once).
    // The guard against a watcher that never fires is the test's own
    // timer: a single shot would outlive the test, fire in a later one and
    // leave the quit flag set there.
    QTimer guard;
    guard.setSingleShot(true);
    // The code 7 differs from the watcher's 0, so the result of exec shows which of the two timers
    // ended the loop.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

} // namespace
