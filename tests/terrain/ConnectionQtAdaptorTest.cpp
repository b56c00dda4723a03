// What the user sees of a connection: notes and lost connections as
// messages posted to the GUI thread, the splash screen's texts and
// progress, the disk cache kept across reconnects, and the reports to the
// usage statistics and the icon lookup.
#include "terrain/network/ConnectionQtAdaptor.h"

#include "terrain/base/ThreadSafeMessages.h"
#include "net/ConnectionData.h"
#include "net/ConnectionError.h"
#include "net/DiskCache.h"
#include "net/ResourceIdentifier.h"
#include "net/VoskletClientProtocol.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <thread>

namespace connectionadaptortest {

namespace {

// Copy of the fields a test checks, since Qt deletes a posted event once it has been delivered.
struct Seen {
    QString title;
    QString text;
    int balloonTime;
};

// Takes the messages posted to ThreadSafeMessages before they are shown.
class MessageCatcher : public QObject {
public:
    MessageCatcher()
    {
        // install() comes before the first use of instance(), because the filter has to sit on an
        // existing object.
        ThreadSafeMessages::install();
        ThreadSafeMessages::instance()->installEventFilter(this);
    }
    // instance() is used again here, so the message object has to outlive the catcher.
    ~MessageCatcher() override { ThreadSafeMessages::instance()->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Other events of the object pass on untouched. The check also has to precede the
        // static_cast, which is valid for this event type alone.
        if (event->type() != ThreadSafeMessages::eventType())
            return false;
        const auto* message = static_cast<const ThreadSafeMessageEvent*>(event);
        seen.push_back({ message->title, message->text, message->balloonTime });
        // Returning true ends the delivery, so the message is recorded but no balloon or box opens
        // during the test.
        return true;
    }
    // Each call returns what arrived since the previous one, so a test can count the messages of a
    // single step. Call it on the GUI thread.
    std::vector<Seen> take()
    {
        // A message from another thread is posted once the GUI thread's
        // loop takes it from the handover.
        QCoreApplication::processEvents();
        // Delivers what the loop above has just posted to the message object, which passes through
        // eventFilter() into seen before the swap.
        QCoreApplication::sendPostedEvents(ThreadSafeMessages::instance());
        std::vector<Seen> taken;
        taken.swap(seen);
        return taken;
    }
    // Needs no lock: Qt runs an event filter in the thread of the watched object, the same thread
    // that calls take().
    std::vector<Seen> seen;
};

// Texts and hides go into one list in call order, while progress has its own list, so the order
// between the two is not recorded.
struct SplashRecord {
    std::vector<std::string> calls;
    std::vector<float> progress;
    // The callbacks hold this, so the record must stay at its address for as long as the channel
    // is installed.
    SplashChannel channel()
    {
        SplashChannel c;
        // Position and colour are dropped. An empty text is still recorded, as "show:".
        c.showMessage = [this](const QString& text, int, const QColor&) {
            calls.push_back("show:" + text.toStdString());
        };
        c.hide = [this] { calls.push_back("hide"); };
        c.setProgress = [this](float f) { progress.push_back(f); };
        c.popMessage = [this] { calls.push_back("pop"); };
        return c;
    }
};

// The adaptor of the test with a recording splash, put back afterwards.
class AdaptorTest : public testing::Test {
protected:
    // The adaptor is fetched rather than created here, and it outlives the fixture. Resetting the
    // lost message keeps a balloon of an earlier test from silencing the first one of this test.
    void SetUp() override
    {
        adaptor = ConnectionQtAdaptor::instance(1);
        ASSERT_NE(adaptor, nullptr);
        adaptor->setSplashChannel(splash.channel());
        adaptor->resetLostMessage();
    }
    void TearDown() override
    {
        // The recording channel points into this fixture, so it has to be replaced before splash
        // is destroyed.
        adaptor->setSplashChannel(SplashChannel::toSplashScreen());
        // A test's clock refers to a local variable of the test body, which is already gone here.
        // The real clock has to be back before the adaptor asks for the time again.
        adaptor->setClock([] { return QDateTime::currentDateTimeUtc(); });
        adaptor->setProgressShare(1.0f, 0.0f);
    }
    // Declared first so that the application exists before the other members and is destroyed
    // after them.
    navtest::ApplicationFirst application;
    configtest::IniScope ini;
    ConnectionQtAdaptor* adaptor = nullptr;
    SplashRecord splash;
};

// Records are copied, so they can be compared after the reporting call has returned.
class StatisticsRecord : public ConnectionStatisticsSink {
public:
    void sendStatistics(const Record& record) override { records.push_back(record); }
    void sendEvent(int event) override { events.push_back(event); }
    std::vector<Record> records;
    std::vector<int> events;
};

class IconListenersRecord : public IconLookupListeners {
public:
    int addListener(Lookup lookup) override
    {
        // Numbers start at 1 and are not reused after a removal, so the key of a remaining entry
        // tells how many registrations there have been.
        lookups[++last] = std::move(lookup);
        return last;
    }
    void removeListener(int registration) override { lookups.erase(registration); }
    std::map<int, Lookup> lookups;
    int last = 0;
};

} // namespace

// Flags 5 and 6 both give the ten-second balloon, but 6 also throws. As its balloon is expected
// too, the message has to be handed over before the exception leaves the call. Flags 0 give a
// message with balloon time 0 and hide the splash screen, and flags 1 show nothing.
TEST_F(AdaptorTest, NotesShowBalloonsBoxesOrNothingByTheirFlags)
{
    MessageCatcher catcher;
    struct Case {
        std::uint32_t flags;
        std::vector<std::string> expected; // title/balloon time of each message
        bool hidesSplash;
        bool incompatible;
    } cases[] = {
        { 5, { "Serverwartung/10000" }, false, false },
        { 1, {}, false, false },
        { 0, { "Information/0" }, true, false },
        { 6, { "Serverwartung/10000" }, false, true },
    };
    for (const Case& c : cases) {
        splash.calls.clear();
        voskletNet::NoteFromServer note;
        note.flags = c.flags;
        note.note = "Wartung heute von 22 bis 23 Uhr";
        bool threw = false;
        // Notes arrive on the protocol's threads.
        std::thread worker([&] {
            // An exception that leaves a thread function ends the program, so it is caught inside
            // the worker and passed out as a flag. Another code or text leaves the flag false.
            try {
                adaptor->noteFromServer(note);
            } catch (const voskletNet::ConnectionError& error) {
                threw = error.code() == 7 && std::string(error.what()) == "client-server-protocol incompatible";
            }
        });
        // After the join, threw can be read without a lock and the worker's message is already
        // waiting for take().
        worker.join();
        std::vector<std::string> shown;
        for (const Seen& seen : catcher.take()) {
            shown.push_back(seen.title.toStdString() + "/" + std::to_string(seen.balloonTime));
            EXPECT_EQ(seen.text.toStdString(), note.note);
        }
        EXPECT_EQ(shown, c.expected) << c.flags;
        EXPECT_EQ(splash.calls == std::vector<std::string> { "hide" }, c.hidesSplash) << c.flags;
        EXPECT_EQ(threw, c.incompatible) << c.flags;
    }
}

// The silent time runs from the last balloon shown, not from the last attempt. The balloon at 0
// silences 10 and 300, and 301 shows again although 300 was just one second earlier. That one
// starts a new interval, which silences 311. No protocol is attached here, so a reset connection
// stays silent, unlike in the next test.
TEST_F(AdaptorTest, ALostConnectionIsShownOncePerIntervalAndOtherCodesShowNothing)
{
    MessageCatcher catcher;
    ini.set("REGISTRY_APPNAME", "Velmarok Test");
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    QDateTime now = start;
    // The clock reads now by reference, so assigning to it moves the adaptor's time without
    // waiting.
    adaptor->setClock([&now] { return now; });
    const voskletNet::ConnectionError lost("lost", voskletNet::ConnectionError::ServerNotReachable);
    const voskletNet::ConnectionError other("reset", voskletNet::ConnectionError::ConnectionReset);
    struct Step {
        int seconds; // after the start
        const voskletNet::ConnectionError* error;
        std::size_t balloons;
    } steps[] = { { 0, &lost, 1 }, { 10, &lost, 0 }, { 20, &other, 0 }, { 300, &lost, 0 }, { 301, &lost, 1 },
        { 311, &lost, 0 } };
    for (const Step& step : steps) {
        now = start.addSecs(step.seconds);
        // Starts as false on each step, which shows that the call itself asks for the stop, even
        // when no balloon appears.
        bool stop = false;
        adaptor->connectionLost(*step.error, stop);
        EXPECT_TRUE(stop) << step.seconds;
        const std::vector<Seen> seen = catcher.take();
        ASSERT_EQ(seen.size(), step.balloons) << step.seconds;
        for (const Seen& s : seen) {
            EXPECT_EQ(s.title, QString("Velmarok Test"));
            EXPECT_EQ(s.balloonTime, 10000);
            EXPECT_TRUE(s.text.startsWith("Die Verbindung zum Server ist nicht mehr verf\u00fcgbar."));
        }
    }
}

// Two things decide: whether a connection was ever made, and whether the error is a failure to
// reach the server. ProxyConnectionFailed is silent with a connect count of 0 and told with 1,
// while Incompatible and MalformedData stay silent even after a connection.
TEST_F(AdaptorTest, AConnectionThatWorkedAndCannotBeMadeAgainIsLostWhateverStepFailed)
{
    MessageCatcher catcher;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    QDateTime now = start;
    adaptor->setClock([&now] { return now; });
    QTemporaryDir dir;
    voskletNet::ClientConnectionData data;
    data.setDiskCachePath(dir.filePath("cache").toStdString());
    data.setPersistentsPath(dir.filePath("persistent").toStdString());
    // The cases change data.connectCount after this and expect the adaptor to notice, so data is
    // declared first and outlives the protocol.
    voskletNet::VoskletClientProtocol protocol(data, 1.0f);
    adaptor->attach(&protocol);
    using Error = voskletNet::ConnectionError;
    struct Case {
        const char* what;
        unsigned connectsBefore;
        int code;
        bool told;
    } cases[] = {
        // At start-up the connection dialog shows these.
        { "server gone before the first connection", 0, Error::ProxyConnectionFailed, false },
        { "server gone", 1, Error::ProxyConnectionFailed, true },
        { "handshake silent", 1, Error::HandshakeNotAnswered, true },
        { "reset", 3, Error::ConnectionReset, true },
        { "time-out", 1, Error::Timeout, true },
        // Not a loss: the server said something the client cannot use.
        { "incompatible", 1, Error::Incompatible, false },
        { "malformed answer", 1, Error::MalformedData, false },
    };
    for (const Case& c : cases) {
        // The time stands still in this loop, so without the reset the first balloon would silence
        // the cases after it.
        adaptor->resetLostMessage();
        data.connectCount = c.connectsBefore;
        bool stop = false;
        adaptor->connectionLost(Error("failed", c.code), stop);
        EXPECT_TRUE(stop) << c.what;
        EXPECT_EQ(catcher.take().size(), c.told ? 1u : 0u) << c.what;
    }
    // Reconnecting once a second for minutes tells it once per interval.
    adaptor->resetLostMessage();
    data.connectCount = 1;
    std::size_t told = 0;
    // Both ends count, which makes 301 attempts. The balloon comes at second 0, and second 300
    // still lies inside the interval. A run up to 301 would give a second balloon.
    for (int second = 0; second <= 300; ++second) {
        now = start.addSecs(second);
        bool stop = false;
        adaptor->connectionLost(Error("failed", Error::ProxyConnectionFailed), stop);
        told += catcher.take().size();
    }
    EXPECT_EQ(told, 1u);
    // The protocol lets go of the cache before detach(), after which the adaptor has none. The
    // detach in turn comes before the local protocol is destroyed.
    protocol.setDiskCache(nullptr);
    adaptor->detach();
}

// Indices 0 and 1 give two different adaptors, while 2 and -1 give null. Steps 0, 1 and 2 show the
// same loading text, 3 takes the message away, and 7 shows an empty text.
TEST_F(AdaptorTest, LoadingStepsAndProgressReachTheSplashScreen)
{
    EXPECT_EQ(ConnectionQtAdaptor::instance(2), nullptr);
    EXPECT_EQ(ConnectionQtAdaptor::instance(-1), nullptr);
    EXPECT_NE(ConnectionQtAdaptor::instance(0), adaptor);

    for (int step : { 0, 2, 1, 3, 7 })
        adaptor->loadingStarted(step);
    EXPECT_EQ(splash.calls,
        (std::vector<std::string> { "show:Lade 3D Daten...", "show:Lade 3D Daten...", "show:Lade 3D Daten...", "pop",
            "show:" }));

    // The first value scales the fraction of the download and the second is added to it, so a
    // complete download ends at 1.0.
    adaptor->setProgressShare(0.5f, 0.5f);
    adaptor->setDownloadRange(0, 200);
    // 100 of 200 is 0.5, and 0.5 * 0.5 + 0.5 gives 0.75.
    adaptor->downloadProgress("relief.bb", 0, 100, 100);
    adaptor->setDownloadRange(100, 200);
    // The range start counts as already loaded: (100 + 50) / 200 is 0.75, and 0.75 * 0.5 + 0.5
    // gives 0.875.
    adaptor->downloadProgress("relief.bb", 0, 50, 100);
    // A range of nothing gives no fraction to show.
    adaptor->setDownloadRange(0, 0);
    adaptor->downloadProgress("empty", 0, 0, 0);
    ASSERT_EQ(splash.progress.size(), 2u);
    EXPECT_FLOAT_EQ(splash.progress[0], 0.75f);
    EXPECT_FLOAT_EQ(splash.progress[1], 0.875f);
}

TEST_F(AdaptorTest, TheDiskCacheOutlivesAReconnectAndTheReportsReachTheStatistics)
{
    QTemporaryDir dir;
    StatisticsRecord statistics;
    IconListenersRecord icons;
    // The sink and the listeners are plain pointers to locals of this test, so both are set back
    // to null at its end.
    ConnectionQtAdaptor::setStatisticsSink(&statistics);
    ConnectionQtAdaptor::setIconLookupListeners(&icons);
    voskletNet::ClientConnectionData data;
    data.setDiskCachePath(dir.filePath("cache").toStdString());
    data.setPersistentsPath(dir.filePath("persistent").toStdString());
    data.requestCount = 7;
    data.receivedCount = 6;
    data.diskCacheHitCount = 2;
    data.bytesReceived = 4000;
    data.bytesSent = 900;
    data.connectCount = 2;
    {
        voskletNet::VoskletClientProtocol first(data, 1.0f);
        voskletNet::VoskletClientProtocol second(data, 1.0f);
        adaptor->attach(&first);
        voskletNet::DiskCache* cache = adaptor->diskCache();
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(first.getDiskCache(), cache);
        EXPECT_EQ(icons.lookups.size(), 1u);
        // A reconnect: the new protocol gets the same cache, the icon lookup
        // is registered once.
        adaptor->attach(&second);
        EXPECT_EQ(adaptor->diskCache(), cache);
        EXPECT_EQ(second.getDiskCache(), cache);
        EXPECT_EQ(icons.lookups.size(), 1u);
        // Key 2 as the sole entry means the second attach() made a new registration and removed
        // the first, rather than keeping the old one.
        EXPECT_EQ(icons.lookups.begin()->first, 2);

        adaptor->reportStatistics();
        adaptor->tocLoaded();
        adaptor->persistentDataReady();
        ASSERT_EQ(statistics.records.size(), 1u);
        const ConnectionStatisticsSink::Record& r = statistics.records[0];
        EXPECT_EQ(r[0], 7u);
        EXPECT_EQ(r[1], 6u);
        EXPECT_EQ(r[2], 2u);
        EXPECT_EQ(r[3], 4000u);
        EXPECT_EQ(r[4], 900u);
        // This entry depends on the run, so it gets an upper bound instead of an exact value.
        EXPECT_LT(r[5], 3600u);
        EXPECT_EQ(r[6], 2u);
        EXPECT_EQ(statistics.events, (std::vector<int> { 1, 2 }));
        // Both protocols drop their cache pointer before they are destroyed. The adaptor gives up
        // the cache later, in detach().
        first.setDiskCache(nullptr);
        second.setDiskCache(nullptr);
    }
    adaptor->detach();
    EXPECT_EQ(adaptor->diskCache(), nullptr);
    EXPECT_EQ(adaptor->protocol(), nullptr);
    EXPECT_TRUE(icons.lookups.empty());
    ConnectionQtAdaptor::setStatisticsSink(nullptr);
    ConnectionQtAdaptor::setIconLookupListeners(nullptr);
}

} // namespace connectionadaptortest
