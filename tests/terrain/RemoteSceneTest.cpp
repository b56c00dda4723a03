// The remote scene configuration against a small HTTP server of the test's
// own on 127.0.0.1: the request, the downloaded file and the store it
// lands in, the ways through a proxy, the one more download of a file that
// does not load, and the errors of a failed connect told apart by a ping
// stand-in.
#include "terrain/network/INIFileRemoteInitializer.h"

#include "config/INIFile.h"
#include "config/ProxySetting.h"
#include "config/UserSettingsStore.h"
#include "foundation/Environment.h"
#include "terrain/network/ConnectDialog.h"
#include "terrain/network/PingCheck.h"
#include "terrain/base/DialogHooks.h"
#include "tests/CapturedLog.h"
#include "tests/config/IniScope.h"
#include "tests/foundation/TestSupport.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "tests/terrain/ReportListener.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QLocale>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace remotescenetest {

namespace {

using reporttest::ReportListener;
using testsupport::EnvGuard;

// A ping whose answer the test gives.
class PingStandIn : public sys::PingCheck {
public:
    explicit PingStandIn(bool answers)
        : m_answers(answers)
    {
    }
    // Sends nothing. With true it reports Answered and a round trip of 3; with false it reports
    // OtherOutcome and leaves roundTrip as the caller passed it.
    int ping(std::optional<unsigned>& roundTrip) override
    {
        if (!m_answers)
            return OtherOutcome;
        roundTrip = 3u;
        return Answered;
    }

private:
    bool m_answers;
};

// A loopback port on which nothing listens.
unsigned closedPort()
{
    // The listener exists only to learn a port number. The number is read for the return value
    // before the local object is destroyed, and from then on nothing holds the port, so a connect
    // to it fails at once.
    ReportListener gone;
    return gone.port();
}

// Each test gets a new fixture, and with it an empty home folder, unset proxy variables and a
// dialog hook that answers by itself. The members are built in order of declaration before the
// constructor body runs, and go in reverse order after the destructor body.
class RemoteScene : public testing::Test {
protected:
    RemoteScene()
    {
        // Qt widgets need an application object before the first of them is built, and nearly
        // every test creates a ConnectDialog with its table.
        testsupport::qtApplication();
        ini.set("REGISTRY_APPNAME", "VelmarokRemoteTest");
        // The hook is shared by the whole process, so the earlier one is kept for the destructor
        // to put back.
        savedRunDialog = dialogHooks().runDialog;
        // A real modal dialog would wait for a user and hang the test. This one counts the call
        // and returns Rejected, as if the user had cancelled.
        dialogHooks().runDialog = [this](QDialog&) {
            ++dialogs;
            return int(QDialog::Rejected);
        };
    }
    // The installed hook holds a pointer to this fixture, so it must be gone before the fixture
    // is.
    ~RemoteScene() override { dialogHooks().runDialog = savedRunDialog; }

    // The bytes of an enciphered configuration written by the INI writer.
    std::string encipheredScene(const std::map<std::string, std::string>& entries)
    {
        // The entries go into an INIFile of their own and not into INIFile::instance(), which the
        // tests inspect to see what a download changed.
        INIFile scene;
        for (const auto& [key, value] : entries)
            scene.setString(key, value);
        // The file lies directly in the home folder, apart from the maps folder where downloads
        // land. A later call overwrites it, which does no harm because the bytes have been
        // returned by value.
        const std::string path = home.filePath("written.tq3d").toStdString();
        // An EXPECT, since the ASSERT macros return without a value and cannot stand in a function
        // that returns a string.
        EXPECT_TRUE(scene.save(path, true));
        // Binary mode and stream buffer iterators keep each byte, white space included; formatted
        // reading would drop some of them from the enciphered text.
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    // Must stay above the two guards below, whose initializers ask it for its path.
    QTemporaryDir home;
    EnvGuard homeVariable { "HOME", home.path().toStdString() };
    EnvGuard dataHome { "XDG_DATA_HOME", home.filePath("data").toStdString() };
    // libcurl takes a proxy from such variables by itself. One set on the machine could lead
    // requests past the listeners that the tests count them on.
    EnvGuard http { "http_proxy", std::nullopt };
    EnvGuard httpUpper { "HTTP_PROXY", std::nullopt };
    EnvGuard https { "https_proxy", std::nullopt };
    EnvGuard httpsUpper { "HTTPS_PROXY", std::nullopt };
    std::function<int(QDialog&)> savedRunDialog;
    // Calls of the dialog hook in this test: 0 means that a way was found without asking the user.
    int dialogs = 0;
};

} // namespace

// Checks what is derived from the INI keys alone. Nothing is downloaded: the only fetch here is
// for refused names and must return false.
TEST_F(RemoteScene, TheRequestAndTheSceneFile)
{
    {
        // Without the request key nothing is built.
        INIFileRemoteInitializer initializer(nullptr);
        EXPECT_EQ(initializer.requestUrl(), "");
        EXPECT_EQ(initializer.sceneFile(), "");
    }
    // The address brings a port and a query of its own, so the checks below show that both survive
    // when the client's parameters are appended.
    ini.set("REMOTE_CONFIG_FILE_DOWNLOAD_REQUEST", "http://scenes.example:8080/get_scene.php?kind=tq3d");
    ConnectDialog dialog(nullptr, QStringLiteral("failed"));
    INIFileRemoteInitializer initializer(&dialog);
    // Nothing here passes the initializer to the dialog; its constructor does that, given the
    // dialog's address.
    EXPECT_EQ(dialog.initializer(), &initializer);
    // The request is percent-encoded text. It is parsed as such and the items are read fully
    // decoded, so a value holding a space, for instance, compares equal to its plain form.
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(initializer.requestUrl()));
    EXPECT_EQ(url.host(), QStringLiteral("scenes.example"));
    EXPECT_EQ(url.port(), 8080);
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    // One item from the address and five added ones. The loop below indexes the expected list by
    // this size, so a longer query has to end the test here.
    ASSERT_EQ(items.size(), 6);
    const std::vector<std::pair<std::string, std::string>> expected = {
        { "kind", "tq3d" },
        { "collection", "default_collection" },
        { "clientVersion", getFileVersion() },
        { "clientLanguage", QLocale::languageToString(QLocale::system().language()).toStdString() },
        { "clientOSType", "Linux" },
        { "clientOSVersion", getOSVersionName() },
    };
    // Compared by position, so the order counts too: the address's own item first, then the added
    // ones.
    for (int i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].first.toStdString(), expected[std::size_t(i)].first);
        EXPECT_EQ(items[i].second.toStdString(), expected[std::size_t(i)].second);
    }
    EXPECT_EQ(initializer.sceneFile(), getAppDataDirectory() + "/maps/default_collection.tq3d");
    // The line above takes its folder from getAppDataDirectory() itself and would pass for any
    // folder. This one checks that the path starts with the test's own data folder; rfind with
    // position 0 matches only at the start.
    EXPECT_EQ(initializer.sceneFile().rfind(home.filePath("data").toStdString(), 0), 0u) << initializer.sceneFile();

    // The collection of its own key; one that is no file name is refused.
    struct Case {
        const char* collection;
        const char* file;
    };
    // A null file marks a name that must be refused. The name becomes part of a path: "../escape"
    // would give maps/../escape.tq3d, which lies outside the maps folder.
    for (const Case& c : { Case { "alps", "alps.tq3d" }, Case { "../escape", nullptr }, Case { "a/b", nullptr },
             Case { "a\\b", nullptr }, Case { "", nullptr } }) {
        ini.set("REMOTE_CONFIG_FILE_COLLECTION", c.collection);
        testing::internal::CaptureStderr();
        INIFileRemoteInitializer named(nullptr);
        testing::internal::GetCapturedStderr();
        if (c.file) {
            EXPECT_EQ(named.sceneFile(), getAppDataDirectory() + "/maps/" + c.file);
        } else {
            EXPECT_EQ(named.requestUrl(), "") << c.collection;
            EXPECT_EQ(named.sceneFile(), "") << c.collection;
            // A refused name leaves no request, so the fetch fails without any server being set
            // up.
            EXPECT_FALSE(named.fetchRemoteScene());
        }
    }
}

// Runs the whole fetch with a saved proxy that fails and a direct way that works, then looks at
// the dialog's rows, the store, the saved setting and the request received.
TEST_F(RemoteScene, TheDownloadedSceneReplacesTheStoreAndTheWayIsSaved)
{
    ReportListener server;
    server.answerWith(
        { ReportListener::httpAnswer(encipheredScene({ { "FROM", "server" }, { "NETWORK/ACTIVE", "1" } })) });
    ini.set("REMOTE_CONFIG_FILE_DOWNLOAD_REQUEST", server.url("/scene"));
    // A key that the server's scene lacks. If it is gone afterwards, the store was replaced and
    // not merged.
    ini.set("BEFORE", "local");
    ProxySetting saved;
    saved.useProxy = true;
    // Names under .invalid are reserved and never resolve, so the attempt through this proxy fails
    // whatever network the test runs on.
    saved.host = "proxy.invalid";
    saved.port = 3128;
    UserSettingsStore::instance().setProxySetting(saved);
    ConnectDialog dialog(nullptr, QStringLiteral("failed"));
    INIFileRemoteInitializer initializer(&dialog);
    testing::internal::CaptureStderr();
    // The result is kept so that the capture can end before the ASSERT, which may leave the
    // function. GoogleTest allows one stderr capture at a time, and one left open would break the
    // next test that starts one.
    const bool fetched = initializer.fetchRemoteScene();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(fetched);
    EXPECT_EQ(dialogs, 0);
    // The saved proxy failed first; the direct way (on the server's own
    // port, while its row says ":80") brought the file.
    ASSERT_EQ(dialog.table()->rowCount(), 2);
    // Row 0 is the proxy attempt and row 1 the direct one. item() gives null for a missing cell,
    // hence the ASSERT on the row count first.
    EXPECT_EQ(dialog.table()->item(1, 1)->text(), QStringLiteral("127.0.0.1:80"));
    EXPECT_EQ(INIFile::instance().getStringOr("FROM", ""), "server");
    EXPECT_FALSE(INIFile::instance().hasKey("BEFORE"));
    // The setting saved above had useProxy set; the way that worked has been written over it.
    EXPECT_FALSE(UserSettingsStore::instance().proxySetting().useProxy);
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The address has no query of its own here, so the first added parameter follows a question
    // mark, and the request line holds only the path because no proxy is in between.
    EXPECT_EQ(requests[0].rfind("GET /scene?collection=default_collection&clientVersion=", 0), 0u) << requests[0];
    // The file stays in the maps folder.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(initializer.sceneFile())));
}

// The server's scene names an encoder binary, and the local store must come out with its own value
// or with none.
TEST_F(RemoteScene, ASceneFromTheServerNamesNoProgramToStart)
{
    // The video encoder: the local value stays, or stays unset (its
    // default), whatever the server's scene says.
    for (const char* local : { "", "/opt/encoders/ffmpeg" }) {
        SCOPED_TRACE(local);
        ReportListener server;
        server.answerWith({ ReportListener::httpAnswer(encipheredScene(
            { { "FROM", "server" }, { "VIDEO_RENDERING_BINARY", "/tmp/payload.sh" } })) });
        ini.set("REMOTE_CONFIG_FILE_DOWNLOAD_REQUEST", server.url("/scene"));
        if (*local)
            ini.set("VIDEO_RENDERING_BINARY", local);
        ConnectDialog dialog(nullptr, QStringLiteral("failed"));
        INIFileRemoteInitializer initializer(&dialog);
        testing::internal::CaptureStderr();
        const bool fetched = initializer.fetchRemoteScene();
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(fetched);
        // Shows that the scene was really loaded. Without it the checks below would also pass if
        // the scene had been thrown away whole.
        EXPECT_EQ(INIFile::instance().getStringOr("FROM", ""), "server");
        if (*local) {
            EXPECT_EQ(INIFile::instance().getStringOr("VIDEO_RENDERING_BINARY", ""), local);
        } else {
            // Asks for the key itself, because a key stored with an empty value would read the
            // same as a missing one through getStringOr with an empty default.
            EXPECT_FALSE(INIFile::instance().hasKey("VIDEO_RENDERING_BINARY"));
        }
    }
}

TEST_F(RemoteScene, ThroughAProxyWithoutItsCredentials)
{
    ReportListener proxy;
    proxy.answerWith({ ReportListener::httpAnswer(encipheredScene({ { "FROM", "proxy" } })) });
    // This host cannot be resolved, so the scene can only arrive through the listener that plays
    // the proxy.
    ini.set("REMOTE_CONFIG_FILE_DOWNLOAD_REQUEST", "http://scenes.invalid/get");
    ProxySetting way;
    way.useProxy = true;
    way.host = "127.0.0.1";
    way.port = proxy.port();
    way.useAuthentication = true;
    way.userName = "skier";
    way.password = "secret";
    UserSettingsStore::instance().setProxySetting(way);
    ConnectDialog dialog(nullptr, QStringLiteral("failed"));
    INIFileRemoteInitializer initializer(&dialog);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(initializer.fetchRemoteScene());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(INIFile::instance().getStringOr("FROM", ""), "proxy");
    // The comparison covers the whole setting, so the user name and password are still saved
    // although they were not sent.
    EXPECT_EQ(UserSettingsStore::instance().proxySetting(), way);
    const std::vector<std::string> requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    // A proxy is sent the full address in the request line, where a server gets only the path.
    EXPECT_EQ(requests[0].rfind("GET http://scenes.invalid/get?collection=", 0), 0u) << requests[0];
    // Basic credentials travel in base64, so a search for the user name alone would not find them;
    // the header's name is searched for as well.
    EXPECT_EQ(requests[0].find("Proxy-Authorization"), std::string::npos) << requests[0];
    EXPECT_EQ(requests[0].find("skier"), std::string::npos) << requests[0];
}

TEST_F(RemoteScene, AFileThatDoesNotLoadIsFetchedOnceMoreAndLeavesTheStore)
{
    ReportListener server;
    // A successful answer whose body is no configuration, so the transfer succeeds and only the
    // loading fails.
    server.answerWith({ ReportListener::httpAnswer("no configuration at all") });
    ini.set("REMOTE_CONFIG_FILE_DOWNLOAD_REQUEST", server.url("/scene"));
    ini.set("BEFORE", "local");
    ConnectDialog dialog(nullptr, QStringLiteral("failed"));
    INIFileRemoteInitializer initializer(&dialog);
    testing::internal::CaptureStderr();
    // Unlike fetchRemoteScene(), run() is handed the way to try. The default setting means the
    // direct one, as the requests reaching the server show.
    EXPECT_FALSE(initializer.run(ProxySetting()));
    testing::internal::GetCapturedStderr();
    // The first download and exactly one repeat: it neither gives up at once nor goes on for ever.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(INIFile::instance().getStringOr("BEFORE", ""), "local");
    EXPECT_TRUE(dialog.attemptLog(0).contains(QStringLiteral("Das Empfangen der Daten war nicht erfolgreich.")))
        << dialog.attemptLog(0).toStdString();
}

// An address with user information: the transfer uses it, but no log line
// and no transfer trace on the error stream shows the password, and the
// dialog's rows name the host only.
TEST_F(RemoteScene, TheAddressPasswordIsNeitherLoggedNorShown)
{
    ReportListener server;
    server.answerWith({ ReportListener::httpAnswer(encipheredScene({ { "FROM", "server" } })) });
    const std::string address = server.url("/scene");
    // Cuts the scheme off the listener's address and puts it back with the user name and password
    // ahead of the host.
    ini.set("REMOTE_CONFIG_FILE_DOWNLOAD_REQUEST", "http://skier:geheim@" + address.substr(std::string("http://").size()));
    ConnectDialog dialog(nullptr, QStringLiteral("failed"));
    std::string lines;
    {
        // The initializer is built inside this scope too, so that anything its constructor logs is
        // searched along with the lines of the fetch.
        testsupport::CapturedLog log(10);
        testing::internal::CaptureStdout();
        INIFileRemoteInitializer initializer(&dialog);
        EXPECT_TRUE(initializer.fetchRemoteScene());
        lines = testing::internal::GetCapturedStdout() + log.take();
    }
    EXPECT_EQ(INIFile::instance().getStringOr("FROM", ""), "server");
    // Proves that the capture holds the line with the address. The searches for absent text below
    // would pass on an empty capture as well.
    EXPECT_NE(lines.find("Try to receive remote tq3d by querying: http://127.0.0.1:"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("geheim"), std::string::npos) << lines;
    // A transfer trace would show the password in base64, which the search for its plain form
    // misses; the header's name gives it away.
    EXPECT_EQ(lines.find("Authorization"), std::string::npos) << lines;
    for (int row = 0; row < dialog.table()->rowCount(); ++row) {
        for (int column = 0; column < dialog.table()->columnCount(); ++column) {
            // Cells that were never filled have no item, so the null check belongs to the walk
            // over the whole table.
            if (QTableWidgetItem* item = dialog.table()->item(row, column)) {
                EXPECT_FALSE(item->text().contains(QStringLiteral("geheim"))) << item->text().toStdString();
            }
        }
    }
    // The server got the credentials, as the address asked.
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("Authorization: Basic"), std::string::npos) << requests[0];
}

// An error page (here 404) is refused before anything is saved: the scene
// file of an earlier fetch stays as it was and the store is not replaced.
TEST_F(RemoteScene, AnErrorPageIsNeverSavedAsTheConfiguration)
{
    ReportListener server;
    const std::string page = "<html>Not Found</html>";
    const std::string notFound = "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: "
        + std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
    // Queued twice because a failed download may be fetched again. The test leaves the number open
    // and asks below only for at least one request.
    server.answerWith({ notFound, notFound });
    ini.set("REMOTE_CONFIG_FILE_DOWNLOAD_REQUEST", server.url("/scene"));
    ini.set("BEFORE", "local");
    ConnectDialog dialog(nullptr, QStringLiteral("failed"));
    INIFileRemoteInitializer initializer(&dialog);
    // An output stream creates no folders, and the maps folder does not exist yet in the new home
    // folder.
    std::filesystem::create_directories(std::filesystem::path(initializer.sceneFile()).parent_path());
    {
        // The inner scope closes the stream, so the text is on disk before run() can touch the
        // file.
        std::ofstream earlier(initializer.sceneFile(), std::ios::binary);
        earlier << "earlier";
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(initializer.run(ProxySetting()));
    testing::internal::GetCapturedStderr();
    EXPECT_GE(server.requests().size(), 1u);
    EXPECT_EQ(INIFile::instance().getStringOr("BEFORE", ""), "local");
    std::ifstream kept(initializer.sceneFile(), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), "earlier");
    // A refused download must leave no partial file beside the saved scene either.
    EXPECT_FALSE(std::filesystem::exists(initializer.sceneFile() + ".part"));
}

// Answers that libcurl counts as done but that carry no scene: the saved
// scene of an earlier fetch stays as it was and the store is not replaced;
// then a 2xx answer that reads as a scene replaces both.
TEST_F(RemoteScene, OnlyASuccessThatReadsAsASceneReplacesTheSavedOne)
{
    // Builds a whole HTTP answer with the length counted from the body. The extra header lines are
    // put in as they are, so each must bring its own line end.
    auto answer = [](const std::string& status, const std::string& body, const std::string& extra = "") {
        return "HTTP/1.0 " + status + "\r\n" + extra + "Content-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body;
    };
    const std::string portal = "<html><body>Bitte melden Sie sich an</body></html>";
    struct Case {
        const char* what;
        std::string answer;
    };
    // The status and the body must both be right. The portal's page has a good status and no
    // scene; the last case has a body that would load, so only its redirect status can be the
    // reason to refuse it.
    const Case cases[] = {
        { "a redirect with an empty body", answer("302 Found", "", "Location: http://portal.invalid/\r\n") },
        { "a captive portal's page", answer("200 OK", portal, "Content-Type: text/html\r\n") },
        { "an empty success", answer("200 OK", "") },
        { "no content", answer("204 No Content", "") },
        { "a scene with a redirect status", answer("301 Moved Permanently", encipheredScene({ { "FROM", "moved" } })) },
    };
    for (const Case& c : cases) {
        // A new listener for each case starts with no requests. It may get another port, which is
        // why the request key is set again below.
        ReportListener server;
        server.answerWith({ c.answer, c.answer });
        ini.set("REMOTE_CONFIG_FILE_DOWNLOAD_REQUEST", server.url("/scene"));
        ini.set("BEFORE", "local");
        ConnectDialog dialog(nullptr, QStringLiteral("failed"));
        INIFileRemoteInitializer initializer(&dialog);
        std::filesystem::create_directories(std::filesystem::path(initializer.sceneFile()).parent_path());
        {
            // Written anew for each case, so that a file changed in one case cannot mislead the
            // next.
            std::ofstream earlier(initializer.sceneFile(), std::ios::binary | std::ios::trunc);
            earlier << "earlier";
        }
        testing::internal::CaptureStderr();
        EXPECT_FALSE(initializer.run(ProxySetting())) << c.what;
        testing::internal::GetCapturedStderr();
        EXPECT_GE(server.requests().size(), 1u) << c.what;
        EXPECT_EQ(INIFile::instance().getStringOr("BEFORE", ""), "local") << c.what;
        std::ifstream kept(initializer.sceneFile(), std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), "earlier")
            << c.what;
        EXPECT_FALSE(std::filesystem::exists(initializer.sceneFile() + ".part")) << c.what;
    }

    // The counterpart to the refusals: the maps folder still holds the earlier text, and now it
    // has to give way.
    ReportListener server;
    const std::string scene = encipheredScene({ { "FROM", "server" } });
    server.answerWith({ ReportListener::httpAnswer(scene) });
    ini.set("REMOTE_CONFIG_FILE_DOWNLOAD_REQUEST", server.url("/scene"));
    ConnectDialog dialog(nullptr, QStringLiteral("failed"));
    INIFileRemoteInitializer initializer(&dialog);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(initializer.run(ProxySetting()));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(INIFile::instance().getStringOr("FROM", ""), "server");
    std::ifstream saved(initializer.sceneFile(), std::ios::binary);
    // The saved file equals the enciphered body byte for byte, so the download is stored as sent
    // and not written out again from the loaded entries.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>()), scene);
}

// After a failed connect, a ping to the host tells a machine that is up but refuses the connection
// from one that cannot be reached. The user sees a different message for each, and for proxy and
// server.
TEST_F(RemoteScene, FailedConnectsToldApartByThePing)
{
    const unsigned port = closedPort();
    ini.set("REMOTE_CONFIG_FILE_DOWNLOAD_REQUEST", "http://127.0.0.1:" + std::to_string(port) + "/scene");
    ReportListener emptyAnswers;
    // Accepts the connection and sends no bytes. The connect has then succeeded, so the failure is
    // reported as a failed load and no ping is needed.
    emptyAnswers.answerWith({ "" });
    struct Case {
        const char* what;
        bool proxy;
        unsigned proxyPort;
        bool answers;
        const char* row;
    };
    const Case cases[] = {
        { "proxy answers", true, port, true, "Es konnte keine Verbindung mit dem Proxy hergestellt werden." },
        { "proxy silent", true, port, false, "Der Proxy ist nicht erreichbar." },
        { "server answers", false, 0, true, "Es konnte keine Verbindung mit dem Server hergestellt werden." },
        { "server silent", false, 0, false, "Der Server ist nicht erreichbar." },
        { "empty reply", true, emptyAnswers.port(), true, "Die Konfiguration konnte nicht vom Server geladen werden." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConnectDialog dialog(nullptr, QStringLiteral("failed"));
        INIFileRemoteInitializer initializer(&dialog);
        std::vector<std::string> pinged;
        // Records who is pinged and hands out the case's fixed answer. It has to be set before
        // run(), so that no real ping goes out.
        initializer.setPingFactory([&](const std::string& host, unsigned pingPort) {
            pinged.push_back(host + ":" + std::to_string(pingPort));
            return std::make_unique<PingStandIn>(c.answers);
        });
        ProxySetting way;
        way.useProxy = c.proxy;
        // For the direct cases the host is empty and the port 0; with useProxy off, neither is
        // used.
        way.host = c.proxy ? "127.0.0.1" : "";
        way.port = c.proxyPort;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(initializer.run(way));
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(dialog.attemptLog(0).contains(QString::fromUtf8(c.row))) << dialog.attemptLog(0).toStdString();
        // Four cases ping once. The proxy and the server share the loopback host and the closed
        // port, so one expected entry serves both. The std::string makes the comparison one of
        // text and not of pointers.
        const std::vector<std::string> expectedPings = std::string(c.what) == "empty reply"
            ? std::vector<std::string> {}
            : std::vector<std::string> { "127.0.0.1:" + std::to_string(port) };
        EXPECT_EQ(pinged, expectedPings);
    }
}

TEST_F(RemoteScene, NoWayWorksThenTheDialogDecides)
{
    // No proxy is saved and nothing listens on the port, so no way can work and the fetch has to
    // turn to the dialog.
    ini.set("REMOTE_CONFIG_FILE_DOWNLOAD_REQUEST", "http://127.0.0.1:" + std::to_string(closedPort()) + "/scene");
    ini.set("BEFORE", "local");
    ConnectDialog dialog(nullptr, QStringLiteral("failed"));
    INIFileRemoteInitializer initializer(&dialog);
    initializer.setPingFactory([](const std::string&, unsigned) { return std::make_unique<PingStandIn>(false); });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(initializer.fetchRemoteScene());
    testing::internal::GetCapturedStderr();
    // Asked exactly once: the hook's Rejected ends the fetch as a failure instead of starting
    // another round.
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(INIFile::instance().getStringOr("BEFORE", ""), "local");
}

} // namespace remotescenetest
