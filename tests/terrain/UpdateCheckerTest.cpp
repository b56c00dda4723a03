// The update checker against an update server of the test on 127.0.0.1:
// the request it sends, the list and the update file it saves, what it
// remembers, the questions it asks (answered through the shell's dialog
// hook with real clicks, their pictures saved), the update launcher it
// starts (a stub beside the test program that records its command line),
// and every bad answer, which start-up survives.
//
// The checker runs once per process, so each scenario runs in a child
// process of its own (ShellScenario.h) with its own home and settings.

#include "terrain/base/DialogHooks.h"
#include "terrain/shell/UpdateChecker.h"
#include "terrain/shell/UpdateList.h"
#include "tests/CapturedLog.h"
#include "tests/TestOutput.h"
#include "tests/terrain/ShellScenario.h"

#include "fuzz/UpdateListSeeds.h"

#include "config/INIFile.h"
#include "config/LanguageManager.h"
#include "config/UserScopeSettings.h"
#include "config/UserSettingsStore.h"
#include "config/UserUpdateSettingsQt.h"
#include "foundation/Environment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace updatetest {

namespace fs = std::filesystem;
using shellscenario::check;
using shellscenario::checkEqual;

// ---- the update server ---------------------------------------------------

struct Route {
    int status = 200;
    QByteArray body;
    bool cut = false; // announces more than it sends, then closes
};

// HTTP/1.1 on 127.0.0.1, one answer per connection; records each request's
// target (path and query) in order.
class UpdateServer : public QTcpServer {
public:
    UpdateServer()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    if (buffer->contains("\r\n\r\n"))
                        answer(socket, *buffer);
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    void serve(const QString& path, const Route& route) { m_routes[path] = route; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(serverPort()); }
    // Replaces the placeholder address of the sample lists by this server.
    QByteArray list(const char* sample) const
    {
        return QByteArray(sample).replace("https://127.0.0.1:1", base().c_str()).replace(
            "http://127.0.0.1:1", base().c_str());
    }

    std::vector<std::string> targets;
    std::vector<QByteArray> authorizations;

private:
    void answer(QTcpSocket* socket, const QByteArray& request)
    {
        const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
        const QByteArray target = line.value(1);
        targets.push_back(target.toStdString());
        const int at = request.toLower().indexOf("\r\nauthorization:");
        authorizations.push_back(at < 0 ? QByteArray() : request.mid(at + 2, request.indexOf("\r\n", at + 2) - at - 2));
        const QString path = QUrl::fromEncoded(target).path();
        const Route route = m_routes.value(path, Route { 404, "missing", false });
        const int announced = route.body.size() + (route.cut ? 4096 : 0);
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(route.status) + " Answer\r\nContent-Length: "
            + QByteArray::number(announced) + "\r\nConnection: close\r\n\r\n" + route.body;
        socket->write(reply);
        socket->flush();
        socket->disconnectFromHost();
    }

    QMap<QString, Route> m_routes;
};

// ---- the child's set-up ------------------------------------------------

bool waitUntil(const std::function<bool()>& done, int milliseconds = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void spin(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Scene {
    std::string name;
    std::string root;
    std::string updates; // <per-user data>/updates
    UpdateServer* server = nullptr;
};

// Fresh home, an application, the server, the scene's keys (ID and the
// server's "/list" unless given) and the user's settings.
Scene startScene(const std::string& name, const std::map<std::string, std::string>& keys = {})
{
    Scene scene;
    scene.name = name;
    scene.root = shellscenario::freshScenario("update-" + name);
    auto [argc, argv] = shellscenario::commandLine({});
    new QApplication(*argc, argv);
    scene.server = new UpdateServer;
    INIFile& store = INIFile::instance();
    store.setString("ID", "velmarok");
    store.setString("UPDATE_SERVER_URL", scene.server->base() + "/list");
    for (const auto& [key, value] : keys)
        store.setString(key, value);
    UserSettingsStore::create("Velmarok", "VoskletVis");
    scene.updates = getAppDataDirectory() + "/updates";
    return scene;
}

UserUpdateSettings& remembered()
{
    return UserSettingsStore::instance().updateSettings();
}

const UpdateRecord* rememberedVersion(const std::string& version)
{
    for (const UpdateRecord& update : remembered().updates()) {
        if (update.versionText() == version)
            return &update;
    }
    return nullptr;
}

void savePicture(QWidget& widget, const std::string& name)
{
    const QString folder = QStringLiteral(VELMAROK_TEST_PICTURE_DIR "/update");
    QDir().mkpath(folder);
    widget.grab().save(folder + "/" + QString::fromStdString(name) + ".png");
}

struct Asked {
    std::string name; // the box's object name
    std::string title;
    std::string text;
};

std::vector<Asked>& asked()
{
    static std::vector<Asked> dialogs;
    return dialogs;
}

// Answers the checker's message boxes by their object names with a click on
// the named button (No for a box not listed); before() sees each box first.
void answerDialogs(const std::string& scene, const std::map<std::string, QMessageBox::StandardButton>& answers,
    std::function<void(const Asked&)> before = {})
{
    dialogHooks().runDialog = [scene, answers, before](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        check(box != nullptr, "only message boxes are asked");
        if (!box)
            return int(QDialog::Rejected);
        const Asked question { box->objectName().toStdString(), box->windowTitle().toStdString(),
            box->text().toStdString() };
        asked().push_back(question);
        if (before)
            before(question);
        box->show();
        QApplication::processEvents();
        savePicture(*box, scene + "-" + std::to_string(asked().size()) + "-" + question.name);
        const auto answer = answers.find(question.name);
        QAbstractButton* button = box->button(answer == answers.end() ? QMessageBox::No : answer->second);
        if (!button)
            button = box->escapeButton() ? box->escapeButton() : box->buttons().value(0);
        check(button != nullptr, "the box has the button to click");
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
        return box->result();
    };
}

std::vector<std::string> askedNames()
{
    std::vector<std::string> names;
    for (const Asked& question : asked())
        names.push_back(question.name);
    return names;
}

bool exists(const std::string& path)
{
    return fs::exists(path);
}

std::string ownVersion()
{
    return getFileVersion();
}

// A version newer than the running program.
const char* const kNewer = "7.1";

std::string newerList(const UpdateServer& server, const std::string& file, const std::string& sha = {})
{
    std::string list = "<updates><update version=\"" + std::string(kNewer) + "\" name=\"Velmarok 7.1\" date=\"2026-12-01\""
        + " url=\"" + server.base() + "/files/" + file + "\" size=\"7\"";
    if (!sha.empty())
        list += " sha256=\"" + sha + "\"";
    return list + "/></updates>";
}

// ---- scenarios -----------------------------------------------------------

struct RequestCase {
    const char* name;
    std::map<std::string, std::string> keys;
    std::string query; // "{own}" stands for the program's version
};

const std::vector<RequestCase>& requestCases()
{
    static const std::vector<RequestCase> cases = {
        { "no-version", {}, "id=velmarok&version={own}" },
        // The indexed list ID_0, ID_1, ... stands before the plain key.
        { "three-ids-two-versions",
            { { "ID_0", "a" }, { "ID_1", "b" }, { "ID_2", "c" }, { "VERSION_0", "x" }, { "VERSION_1", "y" } },
            "id=a;b&version=x;y" },
        { "placeholder-version",
            { { "ID_0", "a" }, { "ID_1", "b" }, { "VERSION_0", "0.0.0.0" }, { "VERSION_1", "2.5" } },
            "id=a;b&version={own};2.5" },
    };
    return cases;
}

[[noreturn]] void requestScenario(std::size_t index)
{
    const RequestCase& c = requestCases()[index];
    Scene scene = startScene(std::string("request-") + c.name, c.keys);
    scene.server->serve("/list", Route { 200, "<updates/>" });
    answerDialogs(scene.name, {});

    check(startUpdateChecker(false, nullptr), "the foreground check goes on");
    std::string query = c.query;
    if (const std::size_t own = query.find("{own}"); own != std::string::npos)
        query.replace(own, 5, ownVersion());
    check(scene.server->targets.size() == 1, "one request");
    if (!scene.server->targets.empty())
        checkEqual(scene.server->targets[0], "/list?" + query, "the request");
    checkEqual(shellscenario::readFile(scene.updates + "/updates.xml"), "<updates/>", "the list is saved");
    check(asked().empty(), "nothing to ask");

    // A second check in the same run sends nothing.
    check(startUpdateChecker(true, nullptr), "the second call goes on");
    check(startUpdateChecker(false, nullptr), "the third call goes on");
    spin(300);
    check(scene.server->targets.size() == 1, "no second request");
    shellscenario::finish();
}

// In the background the newest update is downloaded beside the list, the
// remembered updates gain their records and, without a tray, the main
// window says that the update is ready; "Installieren" leads to the install
// question, whose No starts nothing.
[[noreturn]] void backgroundScenario()
{
    Scene scene = startScene("background", { { "UPDATE_LAUNCHER_NAME", "updatelauncherstub" } });
    setenv("VELMAROK_LAUNCHER_RECORD", (scene.root + "/launcher.txt").c_str(), 1);
    scene.server->serve("/list", Route { 200, scene.server->list(updatelistseeds::kTwoUpdates) });
    scene.server->serve("/files/setup-1.2.3.4.bin", Route { 200, "test" }); // its SHA-256 is in the list
    scene.server->serve("/files/setup-1.2.bin", Route { 200, "older" });
    answerDialogs(scene.name, { { "updateInstallQuestion", QMessageBox::No } });

    QWidget window;
    window.resize(480, 320);
    window.setWindowTitle(QStringLiteral("main window"));
    window.show();
    check(startUpdateChecker(true, &window), "the background check goes on");
    const std::string file = scene.updates + "/setup-1.2.3.4.bin";
    QMessageBox* announcement = nullptr;
    check(waitUntil([&] {
        announcement = window.findChild<QMessageBox*>(QStringLiteral("updateAnnouncement"));
        return announcement && announcement->isVisible();
    }),
        "the main window announces the download");
    checkEqual(shellscenario::readFile(file), "test", "the update lies beside the list");
    check(exists(scene.updates + "/updates.xml"), "the list is kept");
    check(!exists(scene.updates + "/setup-1.2.bin"), "only the newest update is downloaded");
    check(scene.server->targets.size() == 2 && scene.server->targets[1] == "/files/setup-1.2.3.4.bin",
        "the list, then the newest update");
    if (announcement) {
        checkEqual(announcement->windowTitle().toStdString(), "3D Velmarok-Viewer", "announcement title");
        checkEqual(announcement->text().toStdString(), "Ein neues Update wurde heruntergeladen und ist installationsbereit.",
            "announcement text");
        savePicture(*announcement, "background-announcement");
        savePicture(window, "background-window");
    }

    UserSettingsStore::instance().save();
    UserScopeSettings& settings = UserSettingsStore::instance().settings();
    settings.beginGroup(QStringLiteral("Updates/1.2.3.4"));
    checkEqual(settings.value("Date").toString().toStdString(), "2026-11-01", "Date");
    checkEqual(settings.value("Size").toString().toStdString(), "2048", "Size");
    checkEqual(settings.value("Name").toString().toStdString(), "Velmarok 1.2.3.4", "Name");
    checkEqual(settings.value("Url").toString().toStdString(), scene.server->base() + "/files/setup-1.2.3.4.bin", "Url");
    check(settings.value("Downloaded").toBool(), "Downloaded");
    checkEqual(settings.value("Path").toString().toStdString(), file, "Path");
    settings.endGroup();
    check(settings.contains("Updates/1.2.0.0/Url") && !settings.value("Updates/1.2.0.0/Downloaded").toBool(),
        "the older update is remembered, not downloaded");

    // "Installieren": the install question, with the warning of plain http
    // (the list that named the SHA-256 came over http too); No starts nothing.
    QPushButton* install = announcement ? announcement->findChild<QPushButton*>(QStringLiteral("installButton")) : nullptr;
    check(install != nullptr, "the announcement offers the installation");
    if (install) {
        QTest::mouseClick(install, Qt::LeftButton);
        check(waitUntil([] { return !asked().empty(); }), "the install question follows");
    }
    check(askedNames() == std::vector<std::string> { "updateInstallQuestion" }, "one question");
    if (!asked().empty()) {
        const std::string& text = asked()[0].text;
        check(text.rfind("Es steht ein Update bereit. Möchten Sie es jetzt installieren?", 0) == 0, "install text");
        check(text.find("unverschlüsselte Verbindung (http)") != std::string::npos, "the plain-http warning");
        checkEqual(asked()[0].title, "Update-Benachrichtigung", "question title");
    }
    spin(500);
    check(!exists(scene.root + "/launcher.txt"), "No starts no launcher");
    check(window.isVisible(), "the program goes on");
    shellscenario::finish();
}

// An update older than the running program is downloaded when it is not yet,
// but never offered.
[[noreturn]] void olderUpdateScenario()
{
    Scene scene = startScene("older");
    testsupport::CapturedLog log(50);
    scene.server->serve("/list",
        Route { 200,
            QByteArray("<updates><update version=\"0.0.0.1\" url=\"" + QByteArray(scene.server->base().c_str())
                + "/files/old.bin\"/></updates>") });
    scene.server->serve("/files/old.bin", Route { 200, "old" });
    QWidget window;
    window.show();
    check(startUpdateChecker(true, &window), "the background check goes on");
    check(waitUntil([&] { return rememberedVersion("0.0.0.1") && rememberedVersion("0.0.0.1")->downloaded; }),
        "the older update is downloaded");
    spin(300);
    checkEqual(shellscenario::readFile(scene.updates + "/old.bin"), "old", "its file");
    check(!window.findChild<QMessageBox*>(QStringLiteral("updateAnnouncement")), "nothing is announced");
    UpdateRecord installable;
    check(!remembered().findInstallableUpdate(installable), "nothing to install");
    const std::string err = log.take();
    check(err.find("no downloaded update is newer than the running program") != std::string::npos, "logged");
    shellscenario::finish();
}

// A listed version that is remembered as downloaded is neither fetched again
// nor reset by the list.
[[noreturn]] void rememberedScenario()
{
    Scene scene = startScene("remembered");
    const std::string kept = scene.root + "/kept.bin";
    std::ofstream(kept) << "kept";
    UpdateRecord known;
    known.setVersionText("1.2.3.4");
    known.name = "remembered";
    known.url = "http://127.0.0.1:1/elsewhere.bin";
    known.downloaded = true;
    known.path = kept;
    remembered().addUpdate(known);
    scene.server->serve("/list", Route { 200, scene.server->list(updatelistseeds::kTwoUpdates) });
    answerDialogs(scene.name, {});

    check(startUpdateChecker(false, nullptr), "the foreground check goes on");
    check(scene.server->targets.size() == 1, "only the list is asked for");
    const UpdateRecord* again = rememberedVersion("1.2.3.4");
    check(again && again->name == "remembered" && again->downloaded && again->path == kept
            && again->url == known.url,
        "the remembered record stays as it was");
    check(rememberedVersion("1.2.0.0") && !rememberedVersion("1.2.0.0")->downloaded, "the new older one is added");
    check(asked().empty(), "nothing pending, nothing asked");
    shellscenario::finish();
}

// The foreground road to the launcher: the download question, the download,
// the install question (picture saved), then the launcher with its command
// line; No to the install question starts nothing.
[[noreturn]] void launcherScenario(bool yes)
{
    Scene scene = startScene(yes ? "launch-yes" : "launch-no",
        { { "UPDATE_LAUNCHER_NAME", "updatelauncherstub" }, { "REGISTRY_VENDOR", "TestVendor" },
            { "REGISTRY_APPNAME", "VoskletVis" }, { "APPMUTEX", "TestMutex" },
            { "CURRENT_CONFIG_FILE", "/scenes/demo.tq3d" } });
    const std::string record = scene.root + "/launcher.txt";
    setenv("VELMAROK_LAUNCHER_RECORD", record.c_str(), 1);
    scene.server->serve("/list", Route { 200, QByteArray::fromStdString(newerList(*scene.server, "setup-7.1.bin")) });
    scene.server->serve("/files/setup-7.1.bin", Route { 200, "payload" });
    bool launcherBeforeQuestion = false;
    answerDialogs(scene.name,
        { { "updateDownloadQuestion", QMessageBox::Yes },
            { "updateInstallQuestion", yes ? QMessageBox::Yes : QMessageBox::No } },
        [&](const Asked&) { launcherBeforeQuestion = launcherBeforeQuestion || exists(record); });

    const bool goOn = startUpdateChecker(false, nullptr);
    check(goOn == !yes, yes ? "the launcher ends the start-up" : "No lets the start-up go on");
    check(askedNames() == std::vector<std::string> { "updateDownloadQuestion", "updateInstallQuestion" },
        "the download question, then the install question");
    check(!launcherBeforeQuestion, "nothing runs before the answer");
    if (asked().size() == 2) {
        check(asked()[0].text.find("Möchten Sie es herunterladen?") != std::string::npos, "download question text");
        check(asked()[1].text.find("(http)") != std::string::npos, "an update over http is said to be unverified");
    }
    checkEqual(shellscenario::readFile(scene.updates + "/setup-7.1.bin"), "payload", "the update was downloaded");
    {
        // The foreground download is saved at once.
        UserScopeSettings stored("Velmarok", "VoskletVis");
        check(stored.value("Updates/7.1.0.0/Downloaded").toBool(), "saved as downloaded");
    }
    if (!yes) {
        spin(500);
        check(!exists(record), "No starts nothing");
        shellscenario::finish();
    }
    check(waitUntil([&] { return exists(record); }), "the launcher ran");
    std::vector<std::string> lines;
    {
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    const std::string programFolder = QCoreApplication::applicationDirPath().toStdString();
    const std::vector<std::string> expected = { programFolder, "-regvendor", "TestVendor", "-regappname",
        "VoskletVis", "-viewerexec", QCoreApplication::applicationFilePath().toStdString(), "-mutex", "TestMutex",
        "-appPath", getAppDataDirectory(), "-viewerworkingdir", applicationDirectory(), "-viewerInifile",
        "/scenes/demo.tq3d", "-language",
        std::to_string(int(LanguageManagement::LanguageManager::instance().currentLanguage())), "-installonly" };
    check(lines == expected, "the launcher's folder and its nine arguments in order");
    for (std::size_t i = 0; i < lines.size(); ++i)
        std::fprintf(stderr, "launcher line %zu: %s\n", i, lines[i].c_str());
    shellscenario::finish();
}

// At start-up a downloaded update newer than the program is offered first;
// Yes starts the launcher and ends the start-up, No goes on.
[[noreturn]] void startScenario(bool yes)
{
    const std::string root = shellscenario::freshScenario(yes ? "update-start-yes" : "update-start-no");
    auto* app = shellscenario::makeApplication();
    (void)app;
    INIFile::instance().setString("UPDATE_LAUNCHER_NAME", "updatelauncherstub");
    const std::string record = root + "/launcher.txt";
    setenv("VELMAROK_LAUNCHER_RECORD", record.c_str(), 1);
    UserSettingsStore::create("Velmarok", "VoskletVis");
    const std::string file = root + "/setup.bin";
    std::ofstream(file) << "x";
    UpdateRecord update;
    update.readLooseVersionText(kNewer);
    update.url = "https://updates.example/setup.bin";
    update.downloaded = true;
    update.path = file;
    remembered().addUpdate(update);
    answerDialogs(yes ? "start-yes" : "start-no", { { "updateInstallQuestion", yes ? QMessageBox::Yes : QMessageBox::No } });

    const bool goOn = DidedezEzavazApplication::instance()->runUpdateCheckAtStart();
    check(goOn == !yes, "Yes ends the start-up, No goes on");
    check(askedNames() == std::vector<std::string> { "updateInstallQuestion" }, "the install question");
    if (!asked().empty())
        check(asked()[0].text.find("(http)") == std::string::npos, "no warning for an https download");
    if (yes)
        check(waitUntil([&] { return exists(record); }), "the launcher ran");
    else {
        spin(300);
        check(!exists(record), "no launcher");
    }
    shellscenario::finish();
}

// The version window's "Update installieren": with a downloaded update the
// install question, then the launcher on Yes; without one a message says so
// and nothing runs.
[[noreturn]] void versionWindowInstallScenario(bool withUpdate)
{
    const std::string root = shellscenario::freshScenario(withUpdate ? "update-window-yes" : "update-window-none");
    auto* app = shellscenario::makeApplication();
    (void)app;
    INIFile::instance().setString("UPDATE_LAUNCHER_NAME", "updatelauncherstub");
    const std::string record = root + "/launcher.txt";
    setenv("VELMAROK_LAUNCHER_RECORD", record.c_str(), 1);
    UserSettingsStore::create("Velmarok", "VoskletVis");
    if (withUpdate) {
        const std::string file = root + "/setup.bin";
        std::ofstream(file) << "x";
        UpdateRecord update;
        update.readLooseVersionText(kNewer);
        update.url = "https://updates.example/setup.bin";
        update.downloaded = true;
        update.path = file;
        remembered().addUpdate(update);
    }
    answerDialogs(withUpdate ? "window-yes" : "window-none",
        { { "updateInstallQuestion", QMessageBox::Yes }, { "noUpdateMessage", QMessageBox::Ok } });

    const bool started = installDownloadedUpdateWhenAgreed(nullptr);
    check(started == withUpdate, "the launcher starts only for a waiting update");
    check(askedNames() == std::vector<std::string> { withUpdate ? "updateInstallQuestion" : "noUpdateMessage" },
        "the install question, or the message that none waits");
    if (withUpdate)
        check(waitUntil([&] { return exists(record); }), "the launcher ran");
    else {
        spin(300);
        check(!exists(record), "no launcher");
    }
    shellscenario::finish();
}

// Bad answers and failing set-ups: each is logged, nothing is downloaded or
// offered, and the foreground check lets the start-up go on.
struct FailureCase {
    const char* name;
    const char* logged; // a line the log must hold
    bool askDownload;   // the download question comes (answered Yes)
};

const std::vector<FailureCase>& failureCases()
{
    static const std::vector<FailureCase> cases = {
        { "malformed-list", "Die updates.xml Datei ist nicht XML konform.", false },
        { "unreachable-server", "Die updates.xml Datei konnte nicht heruntergeladen werden.", false },
        { "list-not-found", "HTTP status 404", false },
        { "cut-off-download", "was not downloaded", true },
        { "sha256-mismatch", "does not match the SHA-256 of the update list; it was deleted", true },
        { "name-leaves-folder", "names no file that may be saved in the updates folder", true },
        { "credentials-in-address", "HTTP status 404", false },
        { "no-updates-folder", "Thus update functionality will not work.", false },
        { "no-server-address", "is not an http or https address", false },
    };
    return cases;
}

[[noreturn]] void failureScenario(std::size_t index)
{
    const FailureCase& c = failureCases()[index];
    const std::string name = c.name;
    Scene scene = startScene("fail-" + name);
    testsupport::CapturedLog log(50);
    testing::internal::CaptureStdout();
    UpdateServer& server = *scene.server;
    const QByteArray sha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"; // of "test"
    std::string downloaded = scene.updates + "/setup-7.1.bin";
    if (name == "malformed-list") {
        server.serve("/list", Route { 200, updatelistseeds::kMalformed });
    } else if (name == "unreachable-server") {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const quint16 port = closed.serverPort();
        closed.close();
        INIFile::instance().setString("UPDATE_SERVER_URL", "http://127.0.0.1:" + std::to_string(port) + "/list");
    } else if (name == "cut-off-download") {
        server.serve("/list", Route { 200, QByteArray::fromStdString(newerList(server, "setup-7.1.bin")) });
        server.serve("/files/setup-7.1.bin", Route { 200, "the first part", true });
    } else if (name == "sha256-mismatch") {
        server.serve("/list",
            Route { 200, QByteArray::fromStdString(newerList(server, "setup-7.1.bin", sha.toStdString())) });
        server.serve("/files/setup-7.1.bin", Route { 200, "tampered" });
    } else if (name == "name-leaves-folder") {
        server.serve("/list", Route { 200, QByteArray::fromStdString(newerList(server, "..%2F..%2Fsetup-7.1.bin")) });
        server.serve("/setup-7.1.bin", Route { 200, "outside" });
        downloaded = scene.updates + "/../../setup-7.1.bin";
    } else if (name == "credentials-in-address") {
        INIFile::instance().setString("UPDATE_SERVER_URL", "http://anna:secret-word@127.0.0.1:"
                + std::to_string(server.serverPort()) + "/nolist");
    } else if (name == "no-updates-folder") {
        fs::create_directories(fs::path(scene.updates).parent_path());
        std::ofstream(scene.updates) << "a file where the folder belongs";
    } else if (name == "no-server-address") {
        INIFile::instance().setString("UPDATE_SERVER_URL", "");
    }
    answerDialogs(scene.name, { { "updateDownloadQuestion", QMessageBox::Yes } });

    check(startUpdateChecker(false, nullptr), "the start-up goes on");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = log.take();
    check(err.find(c.logged) != std::string::npos, std::string("logged: ") + c.logged + "\n" + err);
    check(err.find("secret-word") == std::string::npos && out.find("secret-word") == std::string::npos,
        "no password in the log");
    const std::vector<std::string> expectedQuestions
        = c.askDownload ? std::vector<std::string> { "updateDownloadQuestion" } : std::vector<std::string> {};
    check(askedNames() == expectedQuestions, "only the download question, if any; never the install question");
    check(!exists(downloaded), "no update file");
    const UpdateRecord* listed = rememberedVersion("7.1.0.0");
    check(!listed || !listed->downloaded, "nothing remembered as downloaded");
    UpdateRecord installable;
    check(!remembered().findInstallableUpdate(installable), "nothing to install");
    if (name == "no-updates-folder" || name == "no-server-address")
        check(server.targets.empty(), "no request");
    if (name == "credentials-in-address")
        check(server.targets.size() == 1 && server.targets[0].rfind("/nolist?id=velmarok", 0) == 0,
            "the request still went out");
    shellscenario::finish();
}

class UpdateCheckerScenario : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(UpdateCheckerScenario, RequestCarriesProductsAndVersionsAndIsSentOnce)
{
    for (std::size_t i = 0; i < requestCases().size(); ++i) {
        SCOPED_TRACE(requestCases()[i].name);
        EXPECT_EXIT(requestScenario(i), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(UpdateCheckerScenario, BackgroundDownloadIsRememberedAndAnnouncedInTheMainWindow)
{
    EXPECT_EXIT(backgroundScenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(UpdateCheckerScenario, OlderUpdateIsDownloadedButNeverOffered)
{
    EXPECT_EXIT(olderUpdateScenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(UpdateCheckerScenario, UpdateRememberedAsDownloadedIsNeitherFetchedNorReset)
{
    EXPECT_EXIT(rememberedScenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(UpdateCheckerScenario, YesStartsTheLauncherWithItsCommandLine)
{
    EXPECT_EXIT(launcherScenario(true), ::testing::ExitedWithCode(0), "");
}

TEST_F(UpdateCheckerScenario, NoStartsNothing)
{
    EXPECT_EXIT(launcherScenario(false), ::testing::ExitedWithCode(0), "");
}

TEST_F(UpdateCheckerScenario, DownloadedUpdateIsOfferedAtStart)
{
    EXPECT_EXIT(startScenario(true), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(startScenario(false), ::testing::ExitedWithCode(0), "");
}

TEST_F(UpdateCheckerScenario, VersionWindowInstallsOnlyAWaitingUpdate)
{
    EXPECT_EXIT(versionWindowInstallScenario(true), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(versionWindowInstallScenario(false), ::testing::ExitedWithCode(0), "");
}

TEST_F(UpdateCheckerScenario, BadAnswersAreLoggedAndStartUpGoesOn)
{
    for (std::size_t i = 0; i < failureCases().size(); ++i) {
        SCOPED_TRACE(failureCases()[i].name);
        EXPECT_EXIT(failureScenario(i), ::testing::ExitedWithCode(0), "");
    }
}

// ---- the launcher's choice and the list reader, in this process ------------

TEST(UpdateLauncherChoice, HighestNumberedLauncherInTheFolderWins)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, bool>> files; // name, executable
        std::string expected;                           // "" for none
    };
    const std::vector<Case> cases = {
        { "numbers", { { "12_launcher", true }, { "9_launcher", true }, { "launcher", true } }, "12_launcher" },
        { "plain name alone", { { "launcher", true } }, "launcher" },
        { "numbered without the plain one", { { "3_launcher", true } }, "3_launcher" },
        { "not executable", { { "20_launcher", false }, { "launcher", true } }, "launcher" },
        { "other endings and prefixes",
            { { "12_launcher.bak", true }, { "x_launcher", true }, { "_launcher", true }, { "launcher", true } },
            "launcher" },
        { "equal numbers: the last in name order", { { "07_launcher", true }, { "7_launcher", true } }, "7_launcher" },
        { "none", { { "other", true } }, "" },
    };
    const fs::path base = testoutput::path("update-launcher-choice");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(base);
        fs::create_directories(base);
        for (const auto& [name, executable] : c.files) {
            std::ofstream(base / name) << "#!/bin/sh\n";
            fs::permissions(base / name, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
        }
        const std::string chosen = UpdateChecker::findUpdateLauncherIn(base.string(), "launcher");
        EXPECT_EQ(chosen, c.expected.empty() ? std::string() : (base / c.expected).string());
    }
    fs::create_directories(base / "sub");
    EXPECT_EQ(UpdateChecker::findUpdateLauncherIn((base / "missing").string(), "launcher"), "");
    EXPECT_EQ(UpdateChecker::findUpdateLauncherIn(base.string(), "sub/../launcher"), "") << "names, not paths";
    EXPECT_EQ(UpdateChecker::findUpdateLauncherIn(base.string(), ""), "");
    fs::remove_all(base);
}

TEST(UpdateListReader, ReadsTheUpdatesOfTheFirstListElement)
{
    std::vector<UpdateRecord> updates;
    std::string error;
    ASSERT_TRUE(updatelist::readUpdateList(updatelistseeds::kTwoUpdates, updates, error)) << error;
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].versionText(), "1.2.0.0");
    EXPECT_EQ(updates[0].name, "Velmarok 1.2");
    EXPECT_EQ(updates[0].date, "2026-10-01");
    EXPECT_EQ(updates[0].url, "http://127.0.0.1:1/files/setup-1.2.bin");
    EXPECT_EQ(updates[0].size, 1024u);
    EXPECT_EQ(updates[0].sha256, "");
    EXPECT_EQ(updates[1].versionText(), "1.2.3.4");
    EXPECT_EQ(updates[1].size, 2048u);
    EXPECT_EQ(updates[1].sha256, "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

    ASSERT_TRUE(updatelist::readUpdateList(updatelistseeds::kNestedList, updates, error)) << error;
    ASSERT_EQ(updates.size(), 3u) << "the second list element is not read";
    EXPECT_EQ(updates[0].versionText(), "9.0.0.1") << "an update nested deeper counts";
    EXPECT_EQ(updates[1].versionText(), "0.7.0.0");
    EXPECT_EQ(updates[1].size, 0u);
    EXPECT_EQ(updates[2].versionText(), "0.0.0.0");
    EXPECT_EQ(updates[2].name, "");

    ASSERT_TRUE(updatelist::readUpdateList("<html><body>not found</body></html>", updates, error));
    EXPECT_TRUE(updates.empty());
}

TEST(UpdateListReader, RefusesWhatIsNotASmallWellFormedDocument)
{
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        { "not closed", updatelistseeds::kMalformed },
        { "entity declarations", updatelistseeds::kWithEntities },
        { "empty", "" },
        { "too deep", QByteArray("<updates>") + QByteArray("<a>").repeated(200) + QByteArray("</a>").repeated(200)
                + "</updates>" },
        { "too large", "<updates>" + QByteArray(updatelist::kMaxListBytes, ' ') + "</updates>" },
    };
    for (const auto& [what, bytes] : cases) {
        std::vector<UpdateRecord> updates(1);
        std::string error;
        EXPECT_FALSE(updatelist::readUpdateList(bytes, updates, error)) << what;
        EXPECT_TRUE(updates.empty()) << what;
        EXPECT_FALSE(error.empty()) << what;
    }
}

TEST(UpdateListReader, FileNameIsTheLastSegmentAndNeverLeavesTheFolder)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "http://h/files/setup-1.2.bin", "setup-1.2.bin" },
        { "http://h/files/setup%20new.bin?x=1#y", "setup new.bin" },
        { "https://user:pw@h:8080/a/b/c.exe", "c.exe" },
        { "http://h/files/a..b", "a..b" },
        { "http://h/files/..%2F..%2Fevil", "" },
        { "http://h/files/..%5Cevil", "" },
        { "http://h/files/..", "" },
        { "http://h/files/%2E%2E", "" },
        { "http://h/files/.", "" },
        { "http://h/files/", "" },
        { "http://h", "" },
        { "http://h/files/updates.xml", "" },
        { "http://h/files/a%00b", "" },
        { "http://h/files/a%0Ab", "" },
        { "http://h/files/%FF%FE", "" },
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(updatelist::updateFileName(url), expected) << url;
}

TEST(UpdateInstallQuestion, PlainHttpWithoutAProvenChecksumIsUnverified)
{
    struct Case {
        const char* url;
        const char* sha256;
        const char* server;
        bool unverified;
    };
    const std::vector<Case> cases = {
        { "http://h/setup.bin", "", "https://h/list", true },
        { "HTTP://h/setup.bin", "", "https://h/list", true },
        { "http://h/setup.bin", "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", "http://h/list",
            true },
        { "http://h/setup.bin", "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", "https://h/list",
            false },
        { "https://h/setup.bin", "", "http://h/list", false },
    };
    INIFile& store = INIFile::instance();
    ASSERT_FALSE(store.hasKey("UPDATE_SERVER_URL"));
    for (const Case& c : cases) {
        store.setString("UPDATE_SERVER_URL", c.server);
        UpdateRecord update;
        update.url = c.url;
        update.sha256 = c.sha256;
        EXPECT_EQ(updateIsUnverified(update), c.unverified) << c.url << " " << c.server;
    }
    store.erase("UPDATE_SERVER_URL");
}

TEST(UpdateListReader, LoggedAddressesCarryNoCredentials)
{
    EXPECT_EQ(updatelist::loggableUrl("http://anna:secret@127.0.0.1:8080/list?id=a"), "http://127.0.0.1:8080/list?id=a");
    EXPECT_EQ(updatelist::loggableUrl("https://anna@h/x"), "https://h/x");
    EXPECT_EQ(updatelist::loggableUrl("http://h/x"), "http://h/x");
    // Messages of the network layer that quote an address.
    EXPECT_EQ(updatelist::withoutCredentials(
                  "Error transferring http://anna:secret@127.0.0.1:8/list?id=a - server replied: Not Found"),
        "Error transferring http://127.0.0.1:8/list?id=a - server replied: Not Found");
    EXPECT_EQ(updatelist::withoutCredentials("a https://u@h b ftp://x:y@z/p@q c"), "a https://h b ftp://z/p@q c");
    EXPECT_EQ(updatelist::withoutCredentials("no address, a@b"), "no address, a@b");
}

} // namespace updatetest
