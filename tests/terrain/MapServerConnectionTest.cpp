// Opening the connection to the map server at start-up: the connection data
// as the scene configures them, the order in which the ways of reaching the
// server are tried, the connection dialog when none works, and the engine
// widget's timers of a running connection.
#include "terrain/network/MapServerConnectionInitializer.h"

#include "config/ProxySetting.h"
#include "config/UserSettingsStore.h"
#include "foundation/Environment.h"
#include "net/ConnectionData.h"
#include "net/NetworkCollectionManager.h"
#include "net/VoskletClientProtocol.h"
#include "terrain/base/ThreadSafeMessages.h"
#include "terrain/network/ConnectDialog.h"
#include "terrain/network/ConnectionQtAdaptor.h"
#include "terrain/base/SessionLogging.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/config/IniScope.h"
#include "tests/foundation/TestSupport.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "tests/terrain/ReportListener.h"
#include "tools/mapserver/MapServer.h"
#include "terrain/widget/ViewDatasets.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

namespace mapserverconnectiontest {

namespace {

using testsupport::EnvGuard;

// A loopback port on which nothing listens.
int unusedPort()
{
    // Leaves the port at 0 in the zeroed address, so the system picks a free one when binding;
    // getsockname then tells which. The socket never listens and is closed at once, so a
    // connection to that port is refused.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    // The address holds the port in network byte order.
    return ntohs(address.sin_port);
}

// Records the ways it is asked to try; the attempt numbered succeedAt (from
// 1) connects, all others fail.
class RecordingInitializer : public MapServerConnectionInitializer {
public:
    using MapServerConnectionInitializer::MapServerConnectionInitializer;
    // Replaces the real attempt, so nothing goes over the network and setupConnectionData shows
    // only which ways it chooses and in what order. The way is stored first, so the size is the
    // attempt's number counted from 1.
    bool run(const ProxySetting& way) override
    {
        tried.push_back(way);
        return int(tried.size()) == succeedAt;
    }
    std::vector<ProxySetting> tried;
    // With 0 no attempt connects, because the list has at least one entry when it is compared.
    int succeedAt = 0;
};

// Short text for comparing ways: "gate.alp:8080" for a proxy, "direct" without one, whatever host
// the setting still holds.
std::string wayText(const ProxySetting& way)
{
    return way.useProxy ? way.host + ":" + std::to_string(way.port) : std::string("direct");
}

// The scene's keys, the user's settings, a home without browser files and
// no proxy variables; the connection dialog's modal run replaced by the
// test's script (by default the user gives up).
class MapServerConnection : public testing::Test {
protected:
    // The members are built before this body, so home folder, settings and variables are already
    // replaced. The application comes first because the tests create widgets.
    MapServerConnection()
    {
        testsupport::qtApplication();
        ini.set("NETWORK/ACTIVE", "1");
        // The hook is shared by the process and the lambda holds this fixture's address, so the
        // old one is kept for the destructor to put back.
        savedRunDialog = dialogHooks().runDialog;
        dialogHooks().runDialog = [this](QDialog& dialog) {
            ++dialogs;
            return userInDialog ? userInDialog(dialog) : int(QDialog::Rejected);
        };
    }
    ~MapServerConnection() override
    {
        dialogHooks().runDialog = savedRunDialog;
        // The failed ways post the lost-connection message to the GUI
        // thread: it goes with this test, not into the next one's dialogs.
        if (ThreadSafeMessages* messages = ThreadSafeMessages::instance())
            QCoreApplication::removePostedEvents(messages, ThreadSafeMessages::eventType());
        // A user who gives up asks the application to end (exit code 1),
        // after which every modal loop of the process returns at once: one
        // turn of the application's own loop takes that request back.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        // The timer must be queued before this call; it is what makes the loop return instead of
        // waiting for ever.
        QCoreApplication::exec();
    }

    // Creates the folders on the way first, as opening a file does not. The ASSERTs leave only
    // this helper, not the test that called it.
    void writeHomeFile(const QString& relativePath, const QByteArray& content)
    {
        const QString path = home.path() + QLatin1Char('/') + relativePath;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Runs one complete search with its own dialog and managers, so rows and attempts of an
    // earlier call cannot mix in. Returns the ways in the order tried; the outcome goes to
    // connected.
    std::vector<std::string> triedWays(bool& connected, int succeedAt = 0)
    {
        ConnectDialog dialog(nullptr, QStringLiteral("no server"));
        voskletNet::NetworkCollectionManager main, overview;
        RecordingInitializer initializer(&dialog, &main, &overview);
        // The initializer has made itself known to the dialog during its construction; a retry
        // from the dialog needs it.
        EXPECT_EQ(dialog.initializer(), &initializer);
        initializer.succeedAt = succeedAt;
        connected = initializer.setupConnectionData();
        std::vector<std::string> ways;
        for (const ProxySetting& way : initializer.tried)
            ways.push_back(wayText(way));
        return ways;
    }

    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    // Declared before homeVariable, whose initializer reads this folder's path; members are built
    // in the order of declaration.
    QTemporaryDir home;
    EnvGuard homeVariable { "HOME", home.path().toStdString() };
    // Both spellings of both variables are covered, so a proxy set on the machine that runs the
    // tests cannot add a way.
    EnvGuard http { "http_proxy", std::nullopt };
    EnvGuard httpUpper { "HTTP_PROXY", std::nullopt };
    EnvGuard https { "https_proxy", std::nullopt };
    EnvGuard httpsUpper { "HTTPS_PROXY", std::nullopt };
    std::function<int(QDialog&)> savedRunDialog;
    // The script for the dialog; while it is empty the user gives up.
    std::function<int(QDialog&)> userInDialog;
    // How often the dialog was shown. Tests with several rounds set it back themselves.
    int dialogs = 0;
};

} // namespace

TEST_F(MapServerConnection, OnlyActiveGivesTheKeysDefaultsAndNoOverview)
{
    // Asks for the connection data alone, without a dialog or an attempt; the fixture has set no
    // key but NETWORK/ACTIVE.
    const std::shared_ptr<voskletNet::ClientConnectionData> data = MapServerConnectionInitializer::mainConnectionData();
    EXPECT_EQ(data->serverName(), "127.0.0.1");
    EXPECT_EQ(data->serverPort(), 4242);
    EXPECT_TRUE(data->http());
    // The codec belongs to HTTP: present here, null in the next test, where HTTP_PROTOCOL is 0.
    EXPECT_NE(data->httpCodec(), nullptr);
    EXPECT_TRUE(data->stateless());
    EXPECT_EQ(data->collection(), "default_collection");
    EXPECT_EQ(data->language(), "DE");
    // The same folders the rest of the program takes for the cache and the
    // persistent files.
    EXPECT_EQ(data->diskCachePath(), getDiskCacheDirectory());
    EXPECT_EQ(data->persistentsPath(), getPersistentDatasetDirectory());
    EXPECT_EQ(data->datasetBoundingBoxName, "");
    EXPECT_EQ(data->proxyHost, "");
    EXPECT_EQ(data->proxyPort, 0);

    ConnectDialog dialog(nullptr, QStringLiteral("no server"));
    voskletNet::NetworkCollectionManager main, overview;
    RecordingInitializer initializer(&dialog, &main, &overview);
    // The first attempt connects, so the search ends at once and the data of both connections can
    // be looked at.
    initializer.succeedAt = 1;
    EXPECT_TRUE(initializer.setupConnectionData());
    // The overview has its own switch, NETWORK/OVERVIEW_ACTIVE; without it no data are made for
    // it.
    EXPECT_EQ(initializer.overviewData(), nullptr);
    ASSERT_NE(initializer.mainData(), nullptr);
    EXPECT_EQ(dialogs, 0);
}

// Sets nearly each main key away from its default but leaves some of the overview's unset, so a
// value taken over from the wrong connection would show.
TEST_F(MapServerConnection, TheScenesValuesAndTheOverviewsOwnKeys)
{
    ini.set("NETWORK/SERVER_NAME", "maps.local");
    ini.set("NETWORK/SERVER_PORT", "8080");
    ini.set("NETWORK/HTTP_PROTOCOL", "0");
    ini.set("NETWORK/STATELESS_PROTOCOL", "0");
    ini.set("NETWORK/SERVER_COLLECTION_ID", "alps");
    ini.set("NETWORK/LANGUAGE_ID", "IT");
    ini.set("NETWORK/DISKCACHE_PATH", "/var/cache/velmarok");
    ini.set("DATASET_BBNAME", "/srv/boxes/alps.bb");
    ini.set("NETWORK/OVERVIEW_ACTIVE", "1");
    ini.set("NETWORK/OVERVIEW_SERVER_NAME", "overview.local");
    ini.set("NETWORK/OVERVIEW_SERVER_COLLECTION_ID", "overview");
    ini.set("NETWORK/OVERVIEW_DISKCACHE_PATH", "/var/cache/overview");
    ini.set("NETWORK/OVERVIEW_DATASET_PERSISTENTS", "/var/lib/overview");

    ConnectDialog dialog(nullptr, QStringLiteral("no server"));
    voskletNet::NetworkCollectionManager main, overview;
    RecordingInitializer initializer(&dialog, &main, &overview);
    initializer.succeedAt = 1;
    ASSERT_TRUE(initializer.setupConnectionData());
    const auto& data = *initializer.mainData();
    EXPECT_EQ(data.serverName(), "maps.local");
    EXPECT_EQ(data.serverPort(), 8080);
    EXPECT_FALSE(data.http());
    EXPECT_EQ(data.httpCodec(), nullptr);
    EXPECT_FALSE(data.stateless());
    EXPECT_EQ(data.collection(), "alps");
    EXPECT_EQ(data.language(), "IT");
    EXPECT_EQ(data.diskCachePath(), "/var/cache/velmarok");
    EXPECT_EQ(data.datasetBoundingBoxName, "/srv/boxes/alps.bb");
    ASSERT_NE(initializer.overviewData(), nullptr);
    const auto& other = *initializer.overviewData();
    EXPECT_EQ(other.serverName(), "overview.local");
    // The overview's port was not set, so it is the default 4242 and not the main connection's
    // 8080.
    EXPECT_EQ(other.serverPort(), 4242);
    EXPECT_EQ(other.collection(), "overview");
    // Likewise the default language, although the main connection has IT.
    EXPECT_EQ(other.language(), "DE");
    EXPECT_EQ(other.diskCachePath(), "/var/cache/overview");
    EXPECT_EQ(other.persistentsPath(), "/var/lib/overview");
    EXPECT_EQ(other.datasetBoundingBoxName, "");
}

TEST_F(MapServerConnection, WaysAreTriedInTheirOrderAndAllFailingBringsTheDialog)
{
    // Two lines as Firefox keeps them in prefs.js, with host and port in separate entries. The
    // environment variable below gives the same proxy as one URL.
    const QByteArray firefox = "user_pref(\"network.proxy.http\", \"proxy.alp\");\n"
                               "user_pref(\"network.proxy.http_port\", 3128);\n";
    // The expected lists show the ranking: a configured or saved proxy goes before the direct way,
    // while one found in Firefox or the environment comes after it. With both configured and
    // saved, only gate.alp:8080 is tried and saved.alp:9090 is not.
    struct Case {
        const char* what;
        bool configured; // NETWORK/PROXY_SERVER_NAME and _PORT
        bool saved; // the user's own proxy, switched on
        bool browsers; // Firefox and the environment name the same proxy
        std::vector<std::string> expected;
    } cases[] = {
        { "nothing configured", false, false, false, { "direct" } },
        { "the configured proxy before the saved one", true, true, false, { "gate.alp:8080", "direct" } },
        { "the saved proxy", false, true, false, { "saved.alp:9090", "direct" } },
        { "a proxy two readers report is tried once", false, false, true, { "direct", "proxy.alp:3128" } },
    };
    for (const Case& c : cases) {
        // A scope for each case, so the proxy keys of the second case are gone in the third. It
        // starts without the fixture's keys, which is why NETWORK/ACTIVE is set again.
        configtest::IniScope scope;
        ini.set("NETWORK/ACTIVE", "1");
        if (c.configured) {
            ini.set("NETWORK/PROXY_SERVER_NAME", "gate.alp");
            ini.set("NETWORK/PROXY_SERVER_PORT", "8080");
        }
        ProxySetting saved;
        // Host and port are stored in each case and only the switch differs. In the first case
        // saved.alp is therefore known but switched off, and just the direct way is tried.
        saved.useProxy = c.saved;
        saved.host = "saved.alp";
        saved.port = 9090;
        UserSettingsStore::instance().setProxySetting(saved);
        // Removes the browser files of an earlier case. The folder is made again at the same path
        // because HOME still points to it.
        QDir(home.path()).removeRecursively();
        QDir().mkpath(home.path());
        // Optional, so the variable is set only in the case that needs it and is put back at the
        // end of the round.
        std::optional<EnvGuard> environment;
        if (c.browsers) {
            writeHomeFile(QStringLiteral(".mozilla/firefox/a1.default/prefs.js"), firefox);
            environment.emplace("http_proxy", std::string("http://proxy.alp:3128"));
        }
        dialogs = 0;
        // Starts as the opposite of what is expected, so the false below must come from the
        // search.
        bool connected = true;
        EXPECT_EQ(triedWays(connected), c.expected) << c.what;
        EXPECT_FALSE(connected) << c.what;
        EXPECT_EQ(dialogs, 1) << c.what;
    }
    // The first way that connects ends the search, without the dialog.
    ini.set("NETWORK/PROXY_SERVER_NAME", "gate.alp");
    ini.set("NETWORK/PROXY_SERVER_PORT", "8080");
    dialogs = 0;
    bool connected = false;
    // Attempt 1, gate.alp:8080, fails and attempt 2, the direct way, connects.
    EXPECT_EQ(triedWays(connected, 2), (std::vector<std::string> { "gate.alp:8080", "direct" }));
    EXPECT_TRUE(connected);
    EXPECT_EQ(dialogs, 0);
}

// Here the real attempts run against a server in this process, first with the main connection
// alone, then with the overview's keys added.
TEST_F(MapServerConnection, AttemptsConnectTheMainConnectionAndKeepTheOverviewsForLater)
{
    MapServer server;
    ASSERT_TRUE(server.start());
    // The port is known only once the server has started.
    ini.set("NETWORK/SERVER_PORT", std::to_string(server.port()));
    QTemporaryDir folders;
    ini.set("NETWORK/DISKCACHE_PATH", folders.filePath("netcache").toStdString());
    ini.set("NETWORK/DATASET_PERSISTENTS", folders.filePath("persistent").toStdString());
    for (bool withOverview : { false, true }) {
        if (withOverview) {
            ini.set("NETWORK/OVERVIEW_ACTIVE", "1");
            ini.set("NETWORK/OVERVIEW_SERVER_NAME", "127.0.0.1");
            ini.set("NETWORK/OVERVIEW_SERVER_PORT", std::to_string(server.port()));
            ini.set("NETWORK/OVERVIEW_SERVER_COLLECTION_ID", "overview");
            ini.set("NETWORK/OVERVIEW_DISKCACHE_PATH", folders.filePath("overviewcache").toStdString());
            ini.set("NETWORK/OVERVIEW_DATASET_PERSISTENTS", folders.filePath("overviewpersistent").toStdString());
        }
        // The server lives through both rounds, so connections are counted as a difference.
        const int connectionsBefore = server.connectionCount();
        ConnectDialog dialog(nullptr, QStringLiteral("no server"));
        voskletNet::NetworkCollectionManager main, overview;
        // The managers are set up before the initializer gets them, because a way that succeeds
        // opens the main connection on its manager.
        main.init(10.0f, 10.0f, 30.0f);
        overview.init(10.0f, 10.0f, 30.0f);
        {
            // The initializer ends with this block while dialog and managers live on; the checks
            // below show that the connection outlasts it.
            MapServerConnectionInitializer initializer(&dialog, &main, &overview);
            ASSERT_TRUE(initializer.setupConnectionData()) << withOverview;
            EXPECT_EQ(initializer.overviewData() != nullptr, withOverview);
        }
        EXPECT_EQ(dialog.initializer(), nullptr); // gone with the initializer
        ASSERT_NE(main.protocol(), nullptr) << withOverview;
        EXPECT_TRUE(main.protocol()->isConnected()) << withOverview;
        // Adaptor 0 listens to the main connection, adaptor 1 belongs to the overview.
        EXPECT_EQ(main.listener(), ConnectionQtAdaptor::instance(0));
        // The overview connects when its collection opens, not before.
        EXPECT_EQ(overview.hasConnection(), withOverview);
        // The manager has its connection data but no protocol yet, also in the round with the
        // overview.
        EXPECT_EQ(overview.protocol(), nullptr);
        // With two connections each fills half of the progress bar.
        EXPECT_EQ(ConnectionQtAdaptor::instance(0)->progressScale(), withOverview ? 0.5f : 1.0f) << withOverview;
        // The main connection fills 0 to 0.5 of the bar and the overview continues from 0.5.
        if (withOverview) {
            EXPECT_EQ(ConnectionQtAdaptor::instance(1)->progressOffset(), 0.5f);
        }
        // One more in both rounds: with the overview configured, it still has not contacted the
        // server.
        EXPECT_EQ(server.connectionCount(), connectionsBefore + 1) << withOverview;
        // One row, the direct way, without an error.
        ASSERT_EQ(dialog.table()->rowCount(), 1);
        EXPECT_EQ(dialog.attemptSetting(0)->useProxy, false);
        EXPECT_EQ(dialog.attemptLog(0), QString());
        // Closed while server and manager still exist, so the next round starts without an open
        // connection.
        main.protocol()->disconnect();
    }
}

TEST_F(MapServerConnection, NothingReachableBringsTheDialogWhereARetryCanSucceed)
{
    // Kept in a variable because the server is started on this very port later, without changing
    // the scene's keys.
    const int port = unusedPort();
    ini.set("NETWORK/SERVER_PORT", std::to_string(port));
    ini.set("NETWORK/PROXY_SERVER_NAME", "127.0.0.1");
    // A second port without a listener: the proxy is refused as well, which gives two failed ways.
    ini.set("NETWORK/PROXY_SERVER_PORT", std::to_string(unusedPort()));
    QTemporaryDir folders;
    ini.set("NETWORK/DISKCACHE_PATH", folders.filePath("netcache").toStdString());
    ini.set("NETWORK/DATASET_PERSISTENTS", folders.filePath("persistent").toStdString());

    // The user gives up: false, and each way's row shows why it failed.
    {
        ConnectDialog dialog(nullptr, QStringLiteral("no server"));
        voskletNet::NetworkCollectionManager main, overview;
        main.init(10.0f, 10.0f, 30.0f);
        MapServerConnectionInitializer initializer(&dialog, &main, &overview);
        std::vector<QString> logs;
        // The rows are read while the dialog is up, as the user would see them. The script refers
        // to the local logs, so it must be replaced before the next search, which happens below.
        userInDialog = [&logs](QDialog& shown) {
            auto& connect = dynamic_cast<ConnectDialog&>(shown);
            for (int row = 0; row < connect.table()->rowCount(); ++row)
                logs.push_back(connect.attemptLog(row));
            return int(QDialog::Rejected);
        };
        EXPECT_FALSE(initializer.setupConnectionData());
        EXPECT_EQ(dialogs, 1);
        // The proxy is row 0 and the direct way row 1; the retry further down relies on this
        // order.
        ASSERT_EQ(logs.size(), 2u); // the configured proxy, then the direct way
        for (const QString& log : logs)
            EXPECT_TRUE(log.contains(QString::fromUtf8("Es konnte keine Verbindung"))) << log.toStdString();
        // After giving up, the manager is left without a protocol, not with a half-open one.
        EXPECT_EQ(main.protocol(), nullptr);
    }

    // The server comes up while the dialog is open; the user retries the
    // direct way, which connects and closes the dialog accepted.
    MapServer server;
    // New dialog and managers, so the rows start from zero again.
    ConnectDialog dialog(nullptr, QStringLiteral("no server"));
    voskletNet::NetworkCollectionManager main, overview;
    main.init(10.0f, 10.0f, 30.0f);
    MapServerConnectionInitializer initializer(&dialog, &main, &overview);
    // Takes the place of the dialog's modal run, at the moment when both ways have failed and the
    // dialog would wait for the user.
    userInDialog = [&server, port](QDialog& shown) {
        auto& connect = dynamic_cast<ConnectDialog&>(shown);
        // If the port cannot be taken, the script gives up, and the expectation of a connection
        // below reports it.
        if (!server.start(port))
            return int(QDialog::Rejected);
        // Selects the direct way; a retry of row 0 would go through the proxy, where still nothing
        // listens.
        connect.table()->setCurrentCell(1, 0);
        // click() runs the retry before it returns, so the result read next is already the one the
        // successful connection has set.
        connect.retryButton()->click();
        return connect.result();
    };
    EXPECT_TRUE(initializer.setupConnectionData());
    ASSERT_NE(main.protocol(), nullptr);
    EXPECT_TRUE(main.protocol()->isConnected());
    // The retry adds a row and leaves the failed one, so the log of the first attempts stays
    // readable.
    EXPECT_EQ(dialog.table()->rowCount(), 3); // two failed ways and the retry
    main.protocol()->disconnect();
}

TEST_F(MapServerConnection, TheEngineWidgetsTimersOfARunningConnection)
{
    // Without NETWORK/ACTIVE the widget connects nothing and makes no timer.
    {
        // Hides the fixture's NETWORK/ACTIVE until the end of the block.
        configtest::IniScope local;
        TerrainEngineWidget widget(nullptr, "MainTerrainEngine");
        // No connection configured counts as success, not as failure: start-up goes on without a
        // server.
        EXPECT_TRUE(widget.connectToMapServer());
        // Both calls are allowed without a connection and leave their timers null, so callers need
        // not ask first.
        widget.createKeepAliveTimer();
        widget.createStatisticsTimer();
        EXPECT_EQ(widget.keepAliveTimer(), nullptr);
        EXPECT_EQ(widget.statisticsTimer(), nullptr);
        // Nor are its frames counted for the usage statistics.
        const std::uint32_t frames = SessionLogging::instance().frameCount();
        // The widget's signal for a finished frame is emitted by hand, so no rendering is needed
        // to test the count.
        widget.frameFinished.emit();
        EXPECT_EQ(SessionLogging::instance().frameCount(), frames);
        EXPECT_FALSE(widget.datasets().mainCollection().hasConnection());
    }

    MapServer server;
    ASSERT_TRUE(server.start());
    ini.set("NETWORK/SERVER_PORT", std::to_string(server.port()));
    ini.set("NETWORK/OVERVIEW_ACTIVE", "1");
    // The overview's port stays at the default 4242, where this server need not be listening. That
    // does not disturb the start, as the overview connects only when its collection opens.
    ini.set("NETWORK/OVERVIEW_SERVER_NAME", "127.0.0.1");
    ini.set("NETWORK/OVERVIEW_SERVER_COLLECTION_ID", "overview");
    ini.set("NETWORK/OVERVIEW_DISKCACHE_PATH", "overviewcache");
    ini.set("NETWORK/OVERVIEW_DATASET_PERSISTENTS", "overviewpersistent");
    QTemporaryDir folders;
    ini.set("NETWORK/DISKCACHE_PATH", folders.filePath("netcache").toStdString());
    ini.set("NETWORK/DATASET_PERSISTENTS", folders.filePath("persistent").toStdString());
    TerrainEngineWidget widget(nullptr, "MainTerrainEngine");
    // The widget goes the same way as the tests above, with its own dialog and managers; the real
    // attempts run.
    ASSERT_TRUE(widget.connectToMapServer());
    EXPECT_EQ(dialogs, 0);
    ASSERT_NE(widget.datasets().mainCollection().protocol(), nullptr);
    // Each connection takes half of the start-up progress bar.
    EXPECT_FLOAT_EQ(ConnectionQtAdaptor::instance(0)->progressScale(), 0.5f);
    EXPECT_FLOAT_EQ(ConnectionQtAdaptor::instance(0)->progressOffset(), 0.0f);
    EXPECT_FLOAT_EQ(ConnectionQtAdaptor::instance(1)->progressScale(), 0.5f);
    EXPECT_FLOAT_EQ(ConnectionQtAdaptor::instance(1)->progressOffset(), 0.5f);
    // The adaptors are shared by the process, so each gets back the whole bar and later tests do
    // not find the halves.
    ConnectionQtAdaptor::instance(0)->setProgressShare(1.0f, 0.0f);
    ConnectionQtAdaptor::instance(1)->setProgressShare(1.0f, 0.0f);

    // The client always connects in stateless HTTP: nothing to keep alive.
    widget.createKeepAliveTimer();
    // Null although the connection is running: this follows from the kind of connection, unlike
    // the null in the first block.
    EXPECT_EQ(widget.keepAliveTimer(), nullptr);

    // Four reports 15 s apart, then one a minute; each goes to the
    // statistics address with the frames rendered since the timer came.
    reporttest::ReportListener statisticsListener;
    // Set once the listener exists, because the address contains its port.
    ini.set("SESSION_LOGGING/STATISTICS_URL", statisticsListener.url("/stat"));
    widget.createStatisticsTimer();
    // The count belongs to the process and may already be above 0, so the test works with the
    // difference.
    const std::uint32_t framesBefore = SessionLogging::instance().frameCount();
    widget.frameFinished.emit();
    widget.frameFinished.emit();
    EXPECT_EQ(SessionLogging::instance().frameCount(), framesBefore + 2);
    QTimer* statistics = widget.statisticsTimer();
    ASSERT_NE(statistics, nullptr);
    // Single shot, so that each report can choose the time until the next one.
    EXPECT_TRUE(statistics->isSingleShot());
    EXPECT_TRUE(statistics->isActive());
    EXPECT_EQ(statistics->interval(), 15000);
    std::vector<int> intervals;
    // Sends the reports directly instead of waiting for the timer. The interval is read after each
    // report and is the wait for the next.
    for (int i = 0; i < 7; ++i) {
        widget.sendStatistics();
        intervals.push_back(statistics->interval());
        // A single-shot timer stops when it fires, so sending has to start it again or the reports
        // would end.
        EXPECT_TRUE(statistics->isActive());
    }
    // Counted from the timer's start, reports 1 to 5 fall at 15, 30, 45, 60 and 75 s, the sixth at
    // 135 s and the seventh at 195 s.
    EXPECT_EQ(intervals, (std::vector<int> { 15000, 15000, 15000, 15000, 60000, 60000, 60000 }));
    // The reports travel over a socket, so the test waits until all seven have arrived before it
    // looks at them.
    const std::vector<std::string> reports = statisticsListener.waitFor(7);
    ASSERT_EQ(reports.size(), 7u);
    // The closing "&" makes the number match as a whole: "frames=12&" is not found in
    // "frames=123&".
    const std::string frames = "&frames=" + std::to_string(framesBefore + 2) + "&";
    // rfind from position 0 can match only at the beginning, so this tests how the request starts.
    EXPECT_EQ(reports[0].rfind("GET /stat?cac=", 0), 0u) << reports[0];
    EXPECT_NE(reports[0].find(frames), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("&id=" + std::to_string(SessionLogging::instance().sessionId()) + "&"),
        std::string::npos);
    // Ends the connection while the server is still alive; the widget is destroyed before it, in
    // reverse order of declaration.
    widget.datasets().mainCollection().protocol()->disconnect();
}

} // namespace mapserverconnectiontest
