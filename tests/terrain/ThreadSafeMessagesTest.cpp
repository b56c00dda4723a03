#include "terrain/base/ThreadSafeMessages.h"

#include "tests/QtTestApplication.h"
#include "tests/foundation/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

// The GUI application of this test program (offscreen without a display).
bool ensureApplication()
{
    return testsupport::qtApplication() != nullptr;
}

struct SeenBox {
    QString title;
    QString text;
    int openBoxes; // message boxes visible at that moment
};

// Runs the event loop until `wanted` boxes were handled. Each time a box is
// the active modal widget, act() is called with it; it closes the box and
// returns true, or returns false to leave it open for now. Boxes beyond
// `wanted` are closed, so that no modal loop is left behind.
std::vector<SeenBox> handleBoxes(std::size_t wanted, const std::function<bool(QMessageBox*)>& act)
{
    std::vector<SeenBox> seen;
    // A generous cut-off so that a broken build fails instead of hanging.
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = 20000;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (seen.size() >= wanted || clock.elapsed() > limit) {
            box->reject();
            return;
        }
        int open = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            open += qobject_cast<QMessageBox*>(widget) && widget->isVisible() ? 1 : 0;
        SeenBox entry { box->windowTitle(), box->text(), open };
        if (act(box))
            seen.push_back(entry);
    });
    poll.start(5);
    while (seen.size() < wanted && clock.elapsed() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Close whatever is still open.
    while (QApplication::activeModalWidget() && clock.elapsed() < limit + 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    poll.stop();
    return seen;
}

bool pressOk(QMessageBox* box)
{
    box->button(QMessageBox::Ok)->click();
    return true;
}

// Records the URLs the desktop would open, per scheme.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder()
    {
        for (const char* scheme : { "http", "https", "file", "ftp", "javascript", "mailto" })
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlRecorder() override
    {
        for (const char* scheme : { "http", "https", "file", "ftp", "javascript", "mailto" })
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QStringList opened;

public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

// Runs first in this file, so that it usually sees the object's construction.
TEST(ThreadSafeMessagesIcon, TrayIconIsTheImageOfWindowIcon)
{
    if (!ensureApplication())
        GTEST_SKIP() << "a non-GUI application object exists";
    if (ThreadSafeMessages::instance())
        GTEST_SKIP() << "installed by an earlier test of this program";
    QTemporaryDir dir;
    const QString path = dir.filePath("icon.png");
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(path));
    testsupport::MapConfig config({ { "WINDOW_ICON", path.toStdString() } });
    ThreadSafeMessages::install();
    ASSERT_NE(ThreadSafeMessages::instance(), nullptr);
    EXPECT_FALSE(ThreadSafeMessages::instance()->trayIcon()->icon().isNull());
    EXPECT_FALSE(ThreadSafeMessages::instance()->trayIcon()->isVisible());
    ThreadSafeMessages::uninstall();
}

class ThreadSafeMessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ensureApplication())
            GTEST_SKIP() << "a non-GUI application object exists";
        ThreadSafeMessages::install();
    }
    // The other tests of this program run without message boxes.
    void TearDown() override { ThreadSafeMessages::uninstall(); }
};

TEST_F(ThreadSafeMessagesTest, InstallOnceKeepsInstanceAndEventType)
{
    ThreadSafeMessages* first = ThreadSafeMessages::instance();
    const QEvent::Type type = ThreadSafeMessages::eventType();
    ASSERT_NE(first, nullptr);
    EXPECT_GE(type, QEvent::User);
    ThreadSafeMessages::install();
    EXPECT_EQ(ThreadSafeMessages::instance(), first);
    EXPECT_EQ(ThreadSafeMessages::eventType(), type);
    EXPECT_EQ(first->metaObject()->className(), QString("ThreadSafeMessages"));
    EXPECT_GE(first->metaObject()->indexOfSlot("linkActivated(QString)"), 0);
    ASSERT_NE(first->trayIcon(), nullptr);
    EXPECT_FALSE(first->trayIcon()->isVisible());
    EXPECT_EQ(first->thread(), QApplication::instance()->thread());
}

TEST_F(ThreadSafeMessagesTest, MessageFromAWorkerAppearsAsABoxOnTheGuiThread)
{
    std::thread worker([] { ThreadSafeMessages::postInformation("Hinweis", "Der Dienst ist gleich wieder da."); });
    worker.join();
    bool onGuiThread = false;
    const std::vector<SeenBox> seen = handleBoxes(1, [&](QMessageBox* box) {
        onGuiThread = QThread::currentThread() == QApplication::instance()->thread();
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->buttons().size(), 1);
        EXPECT_NE(box->button(QMessageBox::Ok), nullptr);
        return pressOk(box);
    });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, QString("Hinweis"));
    EXPECT_EQ(seen[0].text, QString("Der Dienst ist gleich wieder da."));
    EXPECT_TRUE(onGuiThread);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ThreadSafeMessagesTest, MessagePostedWhileABoxIsOpenAppearsOnTopOfIt)
{
    ThreadSafeMessages::postInformation("Eins", "erste Meldung");
    std::thread worker;
    // The first box is closed by handleBoxes once the second was handled.
    const std::vector<SeenBox> seen = handleBoxes(1, [&](QMessageBox* box) {
        if (box->windowTitle() == "Eins") {
            // The first box is open: a worker posts the second message, and
            // the first stays open until the second stands on top of it.
            if (!worker.joinable())
                worker = std::thread([] { ThreadSafeMessages::postInformation("Zwei", "zweite Meldung"); });
            return false;
        }
        return pressOk(box);
    });
    worker.join();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, QString("Zwei"));
    EXPECT_EQ(seen[0].openBoxes, 2);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ThreadSafeMessagesTest, LinkOpensInTheBrowserAndClosesTheBox)
{
    UrlRecorder recorder;
    ThreadSafeMessages::postInformation("Neu", "Siehe <a href=\"https://example.org/news\">Neuigkeiten</a>.");
    bool labelFound = false;
    const std::vector<SeenBox> seen = handleBoxes(1, [&](QMessageBox* box) {
        auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        labelFound = label != nullptr;
        if (!label)
            return pressOk(box);
        EXPECT_FALSE(label->openExternalLinks());
        Q_EMIT label->linkActivated("https://example.org/news");
        return true;
    });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(labelFound);
    EXPECT_EQ(recorder.opened, QStringList { "https://example.org/news" });
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr); // closed by the link
}

TEST_F(ThreadSafeMessagesTest, OnlyHttpAndHttpsLinksOpen)
{
    UrlRecorder recorder;
    testsupport::LogLevelGuard levels(100);
    ThreadSafeMessages* messages = ThreadSafeMessages::instance();
    for (const char* refused : { "file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/x",
             "mailto:a@example.org", "/relative/path", "https://", "not a url" })
        messages->linkActivated(refused);
    EXPECT_TRUE(recorder.opened.isEmpty()) << recorder.opened.join(", ").toStdString();
    messages->linkActivated("http://example.org/a");
    messages->linkActivated("HTTPS://Example.org/b");
    EXPECT_EQ(recorder.opened.size(), 2);
}

TEST_F(ThreadSafeMessagesTest, BalloonWithoutATrayFallsBackToABox)
{
    if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages())
        GTEST_SKIP() << "this desktop has a tray: the balloon shows there";
    std::thread worker([] { ThreadSafeMessages::post("Ballon", "kurz angezeigt", 5000); });
    worker.join();
    const std::vector<SeenBox> seen = handleBoxes(1, pressOk);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, QString("Ballon"));
    EXPECT_EQ(seen[0].text, QString("kurz angezeigt"));
}

} // namespace

#include "ThreadSafeMessagesTest.moc"
