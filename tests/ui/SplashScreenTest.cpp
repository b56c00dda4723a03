// The splash window: which picture it shows for which keys, its progress
// display, the picture download, and the manager's posted texts.

#include "terrain/ui/AnimatedSplashScreenWidget.h"
#include "terrain/ui/SplashScreenManager.h"

#include "tests/ui/LoopbackHttpServer.h"
#include "tests/ui/UiTestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Encodes a picture of a single colour in memory, so that a test can tell which picture it got
// from the size and one pixel.
QByteArray pictureBytes(const QSize& size, const QColor& colour, const char* format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The assertion ends only this helper: the calling test is marked as failed but goes on. The file
// is closed when it goes out of scope, so a reader after the call finds all the bytes.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A folder with the test's pictures, made the working folder (where the
// image loader finds bare names) for the life of the fixture.
class SplashScreen : public ::testing::Test {
protected:
    // The application has to exist before any widget, and the old folder is noted before it is
    // left. Each readable picture has its own size and colour, so a wrong choice shows up in both
    // checks.
    void SetUp() override
    {
        uitest::application();
        ASSERT_TRUE(m_folder.isValid());
        m_previous = QDir::currentPath();
        QDir::setCurrent(m_folder.path());
        writeBytes("splashscreen_generic.jpg", pictureBytes(QSize(120, 80), Qt::red, "JPG"));
        writeBytes("alt.png", pictureBytes(QSize(140, 90), Qt::green));
        writeBytes("first.png", pictureBytes(QSize(160, 100), Qt::blue));
        writeBytes("second.png", pictureBytes(QSize(180, 110), Qt::yellow));
        // The content starts with the PNG signature but has no picture data behind it, so the file
        // is found and opened and fails only in decoding. That is a different path from a missing
        // file.
        writeBytes("broken.png", "\x89PNG\r\n\x1a\nthis is no picture");
    }
    // Runs before m_folder is destroyed. The process has to leave the folder first, because some
    // platforms refuse to remove a directory that is still the working one.
    void TearDown() override { QDir::setCurrent(m_previous); }

    // prefetched: the pictures read on their thread first, as the start
    // does, and taken by the construction.
    std::unique_ptr<AnimatedSplashScreenWidget> makeWindow(
        const std::map<std::string, std::string>& keys, bool prefetched = false)
    {
        // The keys have to be set before either way of reading, since the choice of picture
        // depends on them.
        uitest::freshConfiguration(keys);
        if (prefetched)
            AnimatedSplashScreenWidget::prefetchPictures();
        return std::make_unique<AnimatedSplashScreenWidget>(nullptr);
    }

    QTemporaryDir m_folder;
    QString m_previous;
};

// Takes the pixel in the middle, away from the edges. A label without a picture gives an invalid
// colour.
QColor pictureColour(const QLabel* label)
{
    const QImage image = label->pixmap(Qt::ReturnByValue).toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// Allows a difference of up to 11 in each channel, because JPEG does not keep colours exactly:
// (250, 3, 2) still passes for red (255, 0, 0), while the other test colours are far outside.
bool sameColour(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12
        && std::abs(a.blue() - b.blue()) < 12;
}

// Runs the event loop from the test until the condition holds or 20 seconds have passed; network
// replies and queued signals need this to arrive. The condition is asked once more at the end, so
// a result that came with the last events still counts.
bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

TEST_F(SplashScreen, ChoosesThePictureFromTheListTheAlternativeAndTheFallback)
{
    struct Case {
        const char* what;
        std::map<std::string, std::string> keys;
        QSize size; // of the picture label
        QColor colour; // invalid: no picture
    };
    // Together the rows fix the order of choice: the numbered list if it has an entry 0, otherwise
    // the plain key, then the alternative, then the fallback. A file that exists but does not
    // decode is treated like a missing one.
    const Case cases[] = {
        { "no key: the fallback", {}, QSize(120, 80), Qt::red },
        { "plain key", { { "SPLASH_SCREEN", "first.png" } }, QSize(160, 100), Qt::blue },
        { "list from 0", { { "SPLASH_SCREEN_0", "second.png" }, { "SPLASH_SCREEN_1", "first.png" } }, QSize(180, 110),
            Qt::yellow },
        { "list without _0: the plain key decides", { { "SPLASH_SCREEN_1", "second.png" }, { "SPLASH_SCREEN", "first.png" } },
            QSize(160, 100), Qt::blue },
        { "list without _0 and no plain key: the fallback", { { "SPLASH_SCREEN_1", "second.png" } }, QSize(120, 80),
            Qt::red },
        { "a folder before the name: the file name is tried first",
            { { "SPLASH_SCREEN", "C:\\nowhere\\first.png" } }, QSize(160, 100), Qt::blue },
        { "missing: the alternative", { { "SPLASH_SCREEN", "nothere.png" }, { "ALT_SPLASH_SCREEN", "alt.png" } },
            QSize(140, 90), Qt::green },
        { "no picture: the alternative", { { "SPLASH_SCREEN", "broken.png" }, { "ALT_SPLASH_SCREEN", "alt.png" } },
            QSize(140, 90), Qt::green },
        { "nothing decodes: an empty label of the configured size",
            { { "SPLASH_SCREEN", "broken.png" }, { "ALT_SPLASH_SCREEN", "nothere.png" },
                { "SPLASH_SCREEN_FALLBACK", "broken.png" }, { "SPLASH_SCREEN_WIDTH", "320" },
                { "SPLASH_SCREEN_HEIGHT", "200" } },
            QSize(320, 200), QColor() },
        { "a page address without the ignore key: picture mode",
            { { "SPLASH_SCREEN", "first.png" }, { "SPLASH_SCREEN_URL", "http://127.0.0.1:1/page.html" } },
            QSize(160, 100), Qt::blue },
    };
    // Each row runs twice, once with the constructor reading the files and once with the pictures
    // read ahead; both have to give the same window. The window dies at the end of each pass,
    // before the next one replaces the configuration.
    for (const bool prefetched : { false, true })
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (prefetched ? " (prefetched)" : ""));
        auto window = makeWindow(c.keys, prefetched);
        ASSERT_NE(window->pictureLabel(), nullptr);
        EXPECT_EQ(window->pageView(), nullptr);
        EXPECT_EQ(window->pictureLabel()->size(), c.size);
        // The minimum size is fixed too, so that a layout cannot squeeze the label below the size
        // of its picture.
        EXPECT_EQ(window->pictureLabel()->minimumSize(), c.size);
        // Only the row in which nothing decodes has an invalid colour. Its label must hold no
        // picture and still take the configured 320 by 200.
        if (c.colour.isValid())
            EXPECT_TRUE(sameColour(pictureColour(window->pictureLabel()), c.colour))
                << pictureColour(window->pictureLabel()).name().toStdString();
        else
            EXPECT_TRUE(window->pictureLabel()->pixmap(Qt::ReturnByValue).isNull());
        // No row names a picture by web address, so no download may start. Construction alone does
        // not show the window either.
        EXPECT_FALSE(window->downloadStarted());
        EXPECT_FALSE(window->isVisible());
    }
}

TEST_F(SplashScreen, APrefetchIsTakenOnceAndSettingsChangedSinceAreHonoured)
{
    // The setting names another picture by the time the window is made: that
    // one is read then.
    uitest::freshConfiguration({ { "SPLASH_SCREEN", "first.png" } });
    AnimatedSplashScreenWidget::prefetchPictures();
    // Replaces the setting after the prefetch, so blue here would mean that the picture read ahead
    // was used although it no longer fits the keys.
    uitest::freshConfiguration({ { "SPLASH_SCREEN", "second.png" } });
    auto changed = std::make_unique<AnimatedSplashScreenWidget>(nullptr);
    EXPECT_TRUE(sameColour(pictureColour(changed->pictureLabel()), Qt::yellow));

    // The next window reads for itself: a file written since shows.
    uitest::freshConfiguration({ { "SPLASH_SCREEN", "first.png" } });
    AnimatedSplashScreenWidget::prefetchPictures();
    auto prefetched = std::make_unique<AnimatedSplashScreenWidget>(nullptr);
    EXPECT_TRUE(sameColour(pictureColour(prefetched->pictureLabel()), Qt::blue));
    // Same name, size and keys as before, so only the colour tells a fresh read from a kept one.
    // Magenta proves that the window before used up the prefetch.
    writeBytes("first.png", pictureBytes(QSize(160, 100), Qt::magenta));
    auto again = std::make_unique<AnimatedSplashScreenWidget>(nullptr);
    EXPECT_TRUE(sameColour(pictureColour(again->pictureLabel()), Qt::magenta));

    // Page mode reads no picture.
    uitest::freshConfiguration({ { "SPLASH_SCREEN_URL", "http://127.0.0.1:1/page.html" },
        { "SPLASH_SCREEN_IGNORE_URL", "0" } });
    // A prefetch in page mode has no picture to deliver. It must leave nothing behind that
    // disturbs the next window in picture mode, which is checked with the yellow picture below.
    AnimatedSplashScreenWidget::prefetchPictures();
    auto page = std::make_unique<AnimatedSplashScreenWidget>(nullptr);
    EXPECT_EQ(page->pictureLabel(), nullptr);
    uitest::freshConfiguration({ { "SPLASH_SCREEN", "second.png" } });
    auto after = std::make_unique<AnimatedSplashScreenWidget>(nullptr);
    EXPECT_TRUE(sameColour(pictureColour(after->pictureLabel()), Qt::yellow));
}

TEST_F(SplashScreen, ShowsCentredWithTheFallbackPicture)
{
    auto window = makeWindow({});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QSize area = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Half of the space left over goes to each side: a window of 120 by 100 in an area of 1920 by
    // 1080 belongs at (900, 490).
    EXPECT_EQ(window->pos(), QPoint((area.width() - window->width()) / 2, (area.height() - window->height()) / 2));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::SplashScreen));
    // The automatic row lies below the picture.
    EXPECT_EQ(window->progressBar()->parentWidget(), window.get());
    EXPECT_GE(window->progressBar()->y(), window->pictureLabel()->height());
    const QImage picture = window->grab().toImage();
    uitest::savePicture(picture, "splash-fallback");
    // The point (60, 40) is the middle of the 120 by 80 fallback, which holds because the picture
    // starts at the window's top left corner.
    EXPECT_TRUE(sameColour(picture.pixelColor(60, 40), Qt::red));
}

TEST_F(SplashScreen, PageModeShowsTheAddressInTheConfiguredSize)
{
    // The ignore key has to be "0" for page mode; with the address alone the window stays in
    // picture mode. Only the mode and the size are checked, so the page itself need not load.
    auto window = makeWindow({ { "SPLASH_SCREEN_URL", "http://127.0.0.1:1/page.html" },
        { "SPLASH_SCREEN_IGNORE_URL", "0" } });
    EXPECT_EQ(window->pictureLabel(), nullptr);
    ASSERT_NE(window->pageView(), nullptr);
    // No width or height is configured here, so this is the default size.
    EXPECT_EQ(window->pageView()->size(), QSize(400, 300));
    EXPECT_TRUE(window->statusLabel()->autoFillBackground());
}

TEST_F(SplashScreen, ProgressShowsThousandthsOrTheBusyIndicator)
{
    auto window = makeWindow({});
    QProgressBar* bar = window->progressBar();
    // The window starts busy.
    EXPECT_EQ(bar->maximum(), 0);
    // A maximum of 0, equal to the minimum, is how QProgressBar is told to show its busy
    // indicator; a percentage would mean nothing then.
    EXPECT_FALSE(bar->isTextVisible());
    struct Case {
        float progress;
        int maximum;
        int value;
        bool text;
    };
    // Progress is cut to whole thousandths and not rounded: 0.2999 gives 299.9 and shows as 299.
    // From 1.0 upwards the bar turns busy, while 0.0 is an ordinary value. The -1 only fills the
    // field for busy rows and is not compared.
    for (const Case& c : { Case { 0.5f, 1000, 500, true }, Case { 0.2999f, 1000, 299, true }, Case { 1.0f, 0, -1, false },
             Case { 0.0f, 1000, 0, true }, Case { 3.0f, 0, -1, false } }) {
        SCOPED_TRACE(c.progress);
        AnimatedSplashScreenProgressEvent event(c.progress);
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack and the bar can be read on the next line.
        QCoreApplication::sendEvent(window.get(), &event);
        EXPECT_EQ(bar->maximum(), c.maximum);
        if (c.maximum) {
            EXPECT_EQ(bar->value(), c.value);
        }
        EXPECT_EQ(bar->isTextVisible(), c.text);
    }
    // The last case left the bar busy, so this also shows that an ordinary value brings the range
    // and the text back: 500 of 1000 reads as 50%.
    AnimatedSplashScreenProgressEvent half(0.5f);
    QCoreApplication::sendEvent(window.get(), &half);
    EXPECT_EQ(bar->text(), QStringLiteral("50%"));
}

TEST_F(SplashScreen, FixedPlacementFollowsTheDistancesAndOneZeroSizeMeansTheRow)
{
    // At a width of 600 the centre line is at x = 300, which leaves room for the 240 pixel bar on
    // its left half.
    writeBytes("wide.png", pictureBytes(QSize(600, 300), Qt::darkCyan));
    auto window = makeWindow({ { "SPLASH_SCREEN", "wide.png" }, { "SPLASH_SCREEN_PROGRESS_DISPLAY_WIDTH", "240" },
        { "SPLASH_SCREEN_PROGRESS_DISPLAY_HEIGHT", "14" }, { "SPLASH_SCREEN_PROGRESS_DISPLAY_BOTTOM_DISTANCE", "7" },
        { "SPLASH_SCREEN_PROGRESS_DISPLAY_HORIZONTICAL_DISTANCE", "5" } });
    ASSERT_TRUE(AnimatedSplashScreenWidget::hasFixedProgressDisplay());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The window is the picture; both sit on it, the bar ending 5 pixels
    // left of the centre line, the label from 5 pixels right of it to 6
    // pixels before the right edge.
    ASSERT_EQ(window->size(), QSize(600, 300));
    EXPECT_EQ(window->progressBar()->parentWidget(), window->pictureLabel());
    // The bar starts at x = 55 and y = 279 and its last column is 294. Its lower edge keeps the
    // configured 7 pixels from the bottom of the picture.
    EXPECT_EQ(window->progressBar()->geometry(), QRect(300 - 5 - 240, 300 - 7 - 14, 240, 14));
    // The label shares the top and height of the bar. QRect counts both end pixels, hence the + 1:
    // columns 305 to 594 make a width of 290.
    EXPECT_EQ(window->statusLabel()->geometry(), QRect(305, 279, 594 - 305 + 1, 14));
    uitest::savePicture(window->grab().toImage(), "splash-fixed-placement");

    // Both sizes have to be nonzero for the fixed placement. With either one at 0 the bar goes
    // back to being a child of the window, in the automatic row.
    for (const auto& [width, height] : { std::pair("50", "0"), std::pair("0", "12") }) {
        auto automatic = makeWindow({ { "SPLASH_SCREEN", "first.png" },
            { "SPLASH_SCREEN_PROGRESS_DISPLAY_WIDTH", width }, { "SPLASH_SCREEN_PROGRESS_DISPLAY_HEIGHT", height } });
        // This is a static question without a window, so it is asked only after makeWindow has set
        // the keys of this pass.
        EXPECT_FALSE(AnimatedSplashScreenWidget::hasFixedProgressDisplay());
        EXPECT_EQ(automatic->progressBar()->parentWidget(), automatic.get());
    }
}

TEST_F(SplashScreen, DownloadedPictureReplacesTheAlternativeAroundTheSameCentre)
{
    // Declared before the window so that it is destroyed after it and can answer for as long as
    // the window may ask.
    uitest::LoopbackHttpServer server;
    server.serve("/pic.png", pictureBytes(QSize(240, 150), Qt::magenta), "image/png");
    const std::string address = server.url("/pic.png").toString().toStdString();
    auto window = makeWindow({ { "SPLASH_SCREEN_0", address }, { "ALT_SPLASH_SCREEN", "alt.png" } });
    ASSERT_TRUE(window->downloadStarted());
    // First the alternative.
    EXPECT_TRUE(sameColour(pictureColour(window->pictureLabel()), Qt::green));
    // The spy is connected before the test runs the event loop; a reply handled earlier would go
    // uncounted and the wait below would run into its limit.
    QSignalSpy handled(window.get(), &AnimatedSplashScreenWidget::downloadHandled);
    window->show();
    // Taken after show, because showing places the window. The download then has to keep this
    // centre while the picture grows from 140 by 90 to 240 by 150.
    const QPoint centreBefore = window->geometry().center();
    uitest::savePicture(window->grab().toImage(), "splash-before-download");
    ASSERT_TRUE(waitFor([&] { return handled.count() > 0; }));
    EXPECT_TRUE(handled.at(0).at(0).toBool());
    EXPECT_TRUE(sameColour(pictureColour(window->pictureLabel()), Qt::magenta));
    EXPECT_EQ(window->pictureLabel()->size(), QSize(240, 150));
    // Halving whole pixel sizes can shift the centre slightly, so one pixel in each direction is
    // accepted.
    EXPECT_LE((window->geometry().center() - centreBefore).manhattanLength(), 2);
    EXPECT_EQ(server.requested, QStringList { "/pic.png" });
    uitest::savePicture(window->grab().toImage(), "splash-after-download");
}

TEST_F(SplashScreen, OneDownloadOfAnAlternativeAddressAndBadAnswersKeepThePicture)
{
    uitest::LoopbackHttpServer server;
    // This path gets an answer whose body is no picture. The other path is never served, so the
    // two rows cover a refused request and an undecodable reply.
    server.serve("/notapicture.png", "<html>moved</html>");
    struct Case {
        const char* what;
        const char* path; // of the alternative
    };
    for (const Case& c : { Case { "not found", "/missing.png" }, Case { "no picture", "/notapicture.png" } }) {
        SCOPED_TRACE(c.what);
        // The server is shared by both rows, so the requests of the first must not count for the
        // second.
        server.requested.clear();
        // Entry 0 is readable and is what the window shows. Entries 1 and 2 both fail to load, yet
        // the alternative address may be requested only once, not once for each failure.
        auto window = makeWindow({ { "SPLASH_SCREEN_0", "first.png" }, { "SPLASH_SCREEN_1", "nothere.png" },
            { "SPLASH_SCREEN_2", "broken.png" }, { "ALT_SPLASH_SCREEN", server.url(c.path).toString().toStdString() } });
        QSignalSpy handled(window.get(), &AnimatedSplashScreenWidget::downloadHandled);
        ASSERT_TRUE(waitFor([&] { return handled.count() > 0; }));
        // The signal is sent for failures as well, with false as its argument, so a waiting caller
        // is released either way.
        EXPECT_FALSE(handled.at(0).at(0).toBool());
        EXPECT_EQ(server.requested, QStringList { c.path });
        EXPECT_TRUE(sameColour(pictureColour(window->pictureLabel()), Qt::blue));
        EXPECT_EQ(window->pictureLabel()->size(), QSize(160, 100));
    }
}

namespace {

// Records the splash events that reach the window, in order.
class SplashEventRecorder : public QObject {
public:
    // Only the field that belongs to the event type is filled; the other keeps an empty text or 0.
    struct Seen {
        int type;
        QString text;
        float progress;
    };
    std::vector<Seen> seen;

protected:
    // Sees each event before the window does and returns false, so the window still handles it.
    // The values are copied, since Qt deletes a posted event after delivery. Other event types are
    // ignored, which lets the tests count entries exactly.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == AnimatedSplashScreenTextEvent::kType)
            seen.push_back({ event->type(), static_cast<AnimatedSplashScreenTextEvent*>(event)->text, 0 });
        else if (event->type() == AnimatedSplashScreenProgressEvent::kType)
            seen.push_back({ event->type(), QString(), static_cast<AnimatedSplashScreenProgressEvent*>(event)->progress });
        else if (event->type() == AnimatedSplashScreenDisposeEvent::kType)
            seen.push_back({ event->type(), QString(), 0 });
        return false;
    }
};

} // namespace

// One manager per process: its whole life is in this test.
TEST_F(SplashScreen, ManagerPostsFromWorkerThreadsInOrderAndRestoresPushedTexts)
{
    uitest::freshConfiguration({});
    // Before create nothing happens and nothing breaks.
    EXPECT_EQ(SplashScreenManager::instance(), nullptr);
    showSplashMessage("early", Qt::AlignCenter, Qt::black);
    pushSplashMessage();
    popSplashMessage();
    SplashScreenManager::dispose();
    SplashScreenManager::setProgress(0.5f);
    SplashScreenManager::setVisible(true);
    EXPECT_EQ(SplashScreenManager::instance(), nullptr);

    SplashScreenManager::create();
    SplashScreenManager* manager = SplashScreenManager::instance();
    ASSERT_NE(manager, nullptr);
    // A second create has to keep the existing manager, along with its window and state.
    SplashScreenManager::create();
    EXPECT_EQ(SplashScreenManager::instance(), manager);
    EXPECT_FALSE(SplashScreenManager::visible());
    // Qt hides a shown widget when its flags are changed through setWindowFlags, so the flag is
    // set before the window is made visible.
    SplashScreenManager::setStaysOnTop(true);
    EXPECT_TRUE(manager->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    SplashScreenManager::setVisible(true);
    EXPECT_TRUE(SplashScreenManager::visible());
    SplashEventRecorder recorder;
    manager->window()->installEventFilter(&recorder);

    // A worker posts text, progress and dispose; they arrive in order.
    std::thread worker([] {
        // These calls run outside the GUI thread, where widgets must not be touched. They only
        // post events, and the window changes when the GUI thread processes them.
        showSplashMessage("Lade Datensätze...", Qt::AlignCenter, Qt::black);
        SplashScreenManager::setProgress(0.25f);
        showSplashMessage("Lade 3D Daten...", Qt::AlignCenter, Qt::black);
        SplashScreenManager::setProgress(0.75f);
        SplashScreenManager::dispose();
    });
    // Joining first means that all five events are queued, so the single processEvents call below
    // delivers them all.
    worker.join();
    QCoreApplication::processEvents();
    ASSERT_EQ(recorder.seen.size(), 5u);
    EXPECT_EQ(recorder.seen[0].text, QStringLiteral("Lade Datensätze..."));
    EXPECT_EQ(recorder.seen[1].progress, 0.25f);
    EXPECT_EQ(recorder.seen[2].text, QStringLiteral("Lade 3D Daten..."));
    EXPECT_EQ(recorder.seen[3].progress, 0.75f);
    EXPECT_EQ(recorder.seen[4].type, int(AnimatedSplashScreenDisposeEvent::kType));
    // dispose hides the window but keeps it and the manager: the last text and the value 750, from
    // 0.75, can still be read, and setVisible shows the window again.
    EXPECT_FALSE(SplashScreenManager::visible());
    EXPECT_EQ(manager->window()->statusLabel()->text(), QStringLiteral("Lade 3D Daten..."));
    EXPECT_EQ(manager->window()->progressBar()->value(), 750);

    // Push, show, pop restores the pushed text; pop on the empty stack does
    // nothing.
    SplashScreenManager::setVisible(true);
    showSplashMessage("Initialisiere Benutzeroberfläche...", Qt::AlignCenter, Qt::black);
    pushSplashMessage();
    showSplashMessage("Verbindung zum Server herstellen", Qt::AlignCenter, Qt::black);
    popSplashMessage();
    recorder.seen.clear();
    popSplashMessage();
    QCoreApplication::processEvents();
    // The manager's own record and the label are checked separately, because the label changes
    // only once the posted text has been delivered.
    EXPECT_EQ(SplashScreenManager::currentMessage().text, QStringLiteral("Initialisiere Benutzeroberfläche..."));
    EXPECT_EQ(manager->window()->statusLabel()->text(), QStringLiteral("Initialisiere Benutzeroberfläche..."));
    // The label has to grow with its text; at a width below the text's advance the end of the
    // message would be cut off.
    EXPECT_GE(manager->window()->statusLabel()->width(),
        manager->window()->statusLabel()->fontMetrics().horizontalAdvance("Initialisiere Benutzeroberfläche...") + 2);
    uitest::savePicture(manager->window()->grab().toImage(), "splash-manager");

    // Two threads write texts and push them at once: each thread's texts
    // arrive in its own order, and every push is on the stack.
    recorder.seen.clear();
    // Both threads spin on this flag, so they start writing at nearly the same moment and their
    // calls overlap as much as possible.
    std::atomic<bool> go { false };
    auto writer = [&go](const QString& prefix) {
        while (!go.load()) {
        }
        // Showing and pushing are two separate calls, so a push may save the text the other thread
        // has just shown. The test therefore counts the pushes and does not check which texts they
        // hold. The read after each push adds a third kind of access to the contest.
        for (int i = 0; i < 200; ++i) {
            showSplashMessage(prefix + QString::number(i), Qt::AlignCenter, Qt::black);
            pushSplashMessage();
            (void)SplashScreenManager::currentMessage();
        }
    };
    std::thread a(writer, QStringLiteral("a")), b(writer, QStringLiteral("b"));
    go = true;
    a.join();
    b.join();
    QCoreApplication::processEvents();
    // Holds the last number seen for each thread, starting at -1 so that 0 is expected first. The
    // order a0, b0, a1 passes, while a0, a2 fails.
    std::map<QChar, int> last { { 'a', -1 }, { 'b', -1 } };
    int texts = 0;
    for (const SplashEventRecorder::Seen& seen : recorder.seen) {
        // Pushing must not post anything, so text events are the only kind allowed here.
        ASSERT_EQ(seen.type, int(AnimatedSplashScreenTextEvent::kType));
        ++texts;
        // Drops the one-letter prefix: "a17" gives 17, compared with the last number kept under
        // 'a'.
        const int number = seen.text.mid(1).toInt();
        EXPECT_EQ(number, last[seen.text.at(0)] + 1) << seen.text.toStdString();
        last[seen.text.at(0)] = number;
    }
    // Two threads with 200 texts each: none may be lost or merged with another.
    EXPECT_EQ(texts, 400);
    recorder.seen.clear();
    // One pop more than the 400 pushes. The stack was empty before the threads started, so each of
    // the first 400 posts a restored text and the last finds nothing and posts none.
    for (int i = 0; i < 401; ++i)
        popSplashMessage();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.seen.size(), 400u);
    // The window outlives this test's local recorder, so the filter is taken off before the
    // recorder is destroyed.
    manager->window()->removeEventFilter(&recorder);
    SplashScreenManager::setVisible(false);
}
