// The program on a scene whose terrain comes from the map server, as a user
// starts it, each run in a child process of its own under the X display:
//
// - the relief seen from the south, first from the local dataset (the
//   reference picture), then streamed from our map server on a free port:
//   once refined, the main window shows the local picture;
// - no server reachable: the connection dialog comes up, and giving up in
//   it ends the program with exit code 1, the main window never shown;
// - (not run yet, see their tests) a second run over the same cache folder
//   shows the same picture and asks the server for none of the cells the
//   first run received; the map server (the program tools/mapserver) killed
//   while the viewer streams: the lost-connection message comes once, the
//   view stays, and the server started again on its port, refinement goes
//   on to the same final picture;
// - the server killed with cells of both channels on their way and the view
//   still: ten seconds cost almost no processor time and write almost no
//   log line, and the server back, the view refines by itself;
// - cell contents damaged on the way (framing intact): each such cell is
//   asked for once more, the user is told, and the next run against the
//   server itself asks for them again and shows the local picture;
// - servers that answer wrongly at start (refused, garbage, 500, 504,
//   silence, trickle, a huge packet): each is told as what the server did,
//   with no error report and no crash report; the user ends or tries again.

#include "engine/gl/Camera.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/network/ConnectDialog.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/ErrorReportDialog.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/LogRerouting.h"
#include "foundation/Log.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/OwnDisplay.h"
#include "tests/TestOutput.h"
#include "tests/engine/ReliefSupport.h"
#include "tests/terrain/ShellScenario.h"
#include "tools/mapserver/MapServer.h"
#include "tests/net/FlippingProxy.h"
#include "tests/net/LoopbackServers.h"
#include "net/ResourceBody.h"

#include "terrain/base/ThreadSafeMessages.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <cstdlib>
#include <memory>
#include <chrono>
#include <thread>
#include <mutex>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace networkscene {

using shellscenario::check;
namespace fs = std::filesystem;

// Each test has its own folder: the test runner may run two of them at once.
std::string scenarioName()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test)
        return "netscene";
    // Short: the runtime folder below it holds local sockets, whose paths
    // have a small limit.
    char name[32];
    std::snprintf(name, sizeof name, "netscene-%08zx", std::hash<std::string>()(test->name()) & 0xffffffffu);
    return name;
}

// Below the test's working folder, taken once: the program runs in the
// scene's folder.
std::string root()
{
    static const fs::path base = testoutput::path("shell-scenarios");
    return (base / scenarioName()).string();
}

std::string served()
{
    return root() + "/served";
}

std::string work()
{
    return root() + "/work";
}

std::string str(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// The scene's view: the relief from the south at 9 km, in a small window
// (the software rasteriser is slow), without the user's saved view.
const char* const kSceneKeys = "WINDOW_WIDTH = 480\nWINDOW_HEIGHT = 360\nTAB_WIDTH = 150\n"
                               "USE_USER_SETTINGS = false\nBIN_DIR_IS_WORKING_DIR = false\n"
                               "TERRAIN_DIR = .\nTERRAIN_NAME = relief\nSTART_NAVIGATIONMODE = NM_POI\n"
                               "START_CAMERA_UTM_ZONE = 32\nSTART_CAMERA_POSITION = (600000, 5188000, 9000)\n"
                               "START_POI_POSITION = (600000, 5207000, 1500)\n"
                               "START_CAMERA_UPVECTOR = (0.671089, 0.122141, 0.731246)\n"
                               "ISO_SURFACE_FILE = relief-0.iso\nISO_SURFACE_HEIGHT = 0\n";

// The network scene in the work folder: the server on the port, the cache
// and persistent folders under the names given.
std::string writeNetworkScene(const std::string& name, int port, const std::string& cache = "netcache",
    const std::string& persistents = "persistent", const std::string& moreNetworkKeys = std::string())
{
    const std::string path = work() + "/" + name;
    std::ofstream scene(path);
    scene << kSceneKeys << "REMOTE_CONFIG_FILE_IGNORE = 1\nDATASET_BBNAME = " << persistents << "/relief.bb\n"
          << "[NM_POI]\nMAX_DISTANCE = 30000\n"
          << "[NETWORK]\nACTIVE = 1\nSERVER_NAME = 127.0.0.1\nSERVER_PORT = " << port
          << "\nDISKCACHE_PATH = " << cache << "\nDATASET_PERSISTENTS = " << persistents << "\n"
          << moreNetworkKeys;
    return name;
}

// The scenario's home and X settings again (the children after the first).
void enterScenario()
{
    const std::string base = root();
    setenv("HOME", (base + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (base + "/home/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/home/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (base + "/runtime").c_str(), 1);
    setenv("VELMAROK_ANSWER_DIALOGS", "1", 1);
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
}

int unusedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

// Share of pixels whose grey values differ by more than 24.
double differingShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 24;
    return double(differing) / (a.width() * a.height());
}

// Share of the lower half that is not the dark sky.
double terrainShare(const QImage& picture)
{
    if (picture.isNull())
        return 0.0;
    int count = 0;
    for (int y = picture.height() / 2; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c(picture.pixel(x, y));
            count += !(c.red() < 16 && c.green() < 16 && c.blue() < 16);
        }
    return double(count) / (picture.width() * (picture.height() - picture.height() / 2));
}

// Runs phases from inside the program's event loop once the main window
// shows the ready scene: each phase is called every few milliseconds until
// it says it is done; after the last the window closes. A phase that takes
// too long ends the child with what it waited for.
class Watcher : public QObject {
public:
    using Phase = std::function<bool(Watcher&)>;

    explicit Watcher(std::vector<std::pair<std::string, Phase>> phases)
        : m_phases(std::move(phases))
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(20);
    }

    TerrainEngineWidget& view() { return *DidedezEzavazApplication::instance()->engineWidget(); }
    QtCamController& controller() { return *DidedezEzavazApplication::instance()->camController(); }
    const QImage& picture() const { return m_last; }
    int frames() const { return m_frames; }
    int lostMessages() const { return m_lostMessages; }
    int damageMessages() const { return m_damageMessages; }
    qint64 phaseMs() const { return m_phaseClock.elapsed(); }

    bool rested() const
    {
        return !m_camController->redrawTimer().isActive() && m_frames > 0 && m_frames >= m_ticks;
    }

    // Rested with a picture close to the reference; otherwise another frame
    // is asked for now and then (cells that arrive do not ask by themselves
    // once the view rests).
    bool refinedTo(const QImage& reference)
    {
        if (!rested())
            return false;
        if (differingShare(m_last, reference) < 0.02)
            return true;
        keepAsking();
        return false;
    }

    // Asks for a frame now and then while nothing else does.
    void keepAsking()
    {
        if (m_askClock.elapsed() > 300) {
            m_askClock.restart();
            controller().requestRedraw();
        }
    }

    // A rested picture that another frame does not change any more.
    bool stable()
    {
        if (!rested())
            return false;
        if (!m_candidate.isNull() && differingShare(m_candidate, m_last) == 0.0)
            return true;
        m_candidate = m_last;
        controller().requestRedraw();
        return false;
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != ThreadSafeMessages::eventType())
            return false;
        const auto* message = static_cast<const ThreadSafeMessageEvent*>(event);
        if (message->text.startsWith(QString::fromUtf8("Die Verbindung zum Server ist nicht mehr verf\u00fcgbar.")))
            ++m_lostMessages;
        else if (message->text.startsWith(QString::fromUtf8("Der Server hat besch\u00e4digte Kartendaten geschickt")))
            ++m_damageMessages;
        else
            std::fprintf(stderr, "message: %s\n", message->text.toStdString().c_str());
        return true; // no box waits for a user
    }

private:
    void tick()
    {
        auto* application = DidedezEzavazApplication::instance();
        if (m_phaseClock.isValid() ? m_phaseClock.elapsed() > kPhaseLimitMs : m_clock.elapsed() > kStartLimitMs)
            giveUp();
        if (!application || !application->mainWidget() || !application->mainWidget()->isVisible()
            || !application->engineWidget() || !application->engineWidget()->isSceneReady())
            return;
        if (!m_connected) {
            m_connected = true;
            m_camController = &controller();
            view().cameraUpdated.connect(this, &Watcher::onFrame);
            QObject::connect(&controller(), &QtCamController::controllerEventTriggered, this, [this] { ++m_ticks; });
            if (ThreadSafeMessages::instance())
                ThreadSafeMessages::instance()->installEventFilter(this);
            m_phaseClock.start();
            m_askClock.start();
            view().update();
            return;
        }
        if (m_next >= m_phases.size()) {
            if (!m_closed) {
                m_closed = true;
                view().cameraUpdated.disconnect(this, &Watcher::onFrame);
                m_phaseClock.restart();
                application->mainWidget()->close();
            }
            return;
        }
        if (m_phases[m_next].second(*this)) {
            ++m_next;
            m_candidate = QImage();
            m_phaseClock.restart();
        }
    }

    [[noreturn]] void giveUp()
    {
        const std::string what = !m_phaseClock.isValid() ? "the scene to be ready and shown"
            : m_next < m_phases.size()                  ? "phase '" + m_phases[m_next].first + "'"
                                                        : "the program to end after its window closed";
        check(false,
            "waited too long for " + what + " (frames " + std::to_string(m_frames) + ", lost-connection messages "
                + std::to_string(m_lostMessages) + ", last picture differs from the reference in "
                + str(m_referenceShare) + ")");
        if (!m_last.isNull())
            testsupport::savePicture(m_last, "NetworkScene_gaveUp");
        shellscenario::finish();
    }

    void onFrame(const Camera&)
    {
        m_last = testsupport::readBackBuffer(view().width(), view().height());
        ++m_frames;
    }

public:
    // For the message when giving up.
    double m_referenceShare = -1.0;

private:
    std::vector<std::pair<std::string, Phase>> m_phases;
    std::size_t m_next = 0;
    QTimer m_timer;
    static constexpr qint64 kStartLimitMs = 180000;
    static constexpr qint64 kPhaseLimitMs = 120000;
    QElapsedTimer m_clock;
    QElapsedTimer m_phaseClock;
    QElapsedTimer m_askClock;
    bool m_connected = false;
    bool m_closed = false;
    int m_frames = 0;
    int m_ticks = 0;
    int m_lostMessages = 0;
    int m_damageMessages = 0;
    QtCamController* m_camController = nullptr;
    QImage m_last;
    QImage m_candidate;
};

// Starts the program on the scene in the folder with the watcher's phases;
// its exit code.
int runProgram(const std::string& folder, const std::string& scene,
    std::vector<std::pair<std::string, Watcher::Phase>> phases)
{
    static std::vector<std::pair<std::string, Watcher::Phase>> pending;
    pending = std::move(phases);
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    qAddPreRoutine([] { new Watcher(pending); });
    fs::current_path(folder);
    auto [argc, argv] = shellscenario::commandLine({ scene });
    return startApplication(argc, argv);
}

QImage referencePicture()
{
    QImage picture(QString::fromStdString(root() + "/local.png"));
    check(!picture.isNull(), "the local run left its picture");
    return picture.convertToFormat(QImage::Format_RGB32);
}

// The nearer view: 12 km along the view of the rested start camera, still
// looking at the same point 20 km ahead. It needs finer cells than the start
// view. The local run writes it down; the later runs take it from there, so
// that all look from exactly the same place.
struct NearView {
    Vector3d eye, target, up;
};

NearView nearViewFrom(const Camera& camera)
{
    const Vector3d eye = camera.getPosition();
    const Vector3d direction = camera.getViewDirection();
    return { eye + direction * 12000.0, eye + direction * 20000.0, camera.getUpVector() };
}

void saveNearView(const NearView& view)
{
    std::ofstream out(root() + "/near-view.txt");
    out.precision(17);
    for (const Vector3d* v : { &view.eye, &view.target, &view.up })
        out << v->x << ' ' << v->y << ' ' << v->z << '\n';
}

NearView loadNearView()
{
    NearView view;
    std::ifstream in(root() + "/near-view.txt");
    for (Vector3d* v : { &view.eye, &view.target, &view.up })
        in >> v->x >> v->y >> v->z;
    check(bool(in), "the local run left the near view");
    return view;
}

void lookFrom(Watcher& w, const NearView& v)
{
    w.controller().setCameraView(
        v.eye.x, v.eye.y, v.eye.z, v.target.x, v.target.y, v.target.z, v.up.x, v.up.y, v.up.z);
}

QImage nearReferencePicture()
{
    QImage picture(QString::fromStdString(root() + "/local-near.png"));
    check(!picture.isNull(), "the local run left its near picture");
    return picture.convertToFormat(QImage::Format_RGB32);
}

std::vector<std::string> cellRequests(const MapServer& server, MapServer::Event::Kind kind)
{
    std::vector<std::string> cells;
    for (const MapServer::Event& event : server.events())
        if (event.kind == kind && event.type == "cell_request")
            cells.push_back(event.identifier);
    return cells;
}

// ---- the local reference ----

// The killed-server run uses a finer relief with small cells: its views
// need cells from more levels, so that some are still to come when the
// server goes.
// The scenario's fresh folders with the served relief and its heights.
void prepareServedRelief(double pixelSize, unsigned tileEdge)
{
    shellscenario::freshScenario(scenarioName());
    fs::create_directories(served());
    std::string error;
    check(relieftest::makeRelief(served() + "/relief", &error, pixelSize, 2, tileEdge), "the relief is made: " + error);
    // The heights of the camera's collision lie beside each scene.
    QProcess iso;
    iso.start(QStringLiteral(VELMAROK_MAKEISOFIELD),
        { "--relief", "--pixel-size", "200", QString::fromStdString(served() + "/relief-0.iso") });
    check(iso.waitForFinished(300000) && iso.exitCode() == 0, "the height file is made");
    fs::create_directories(work());
    fs::copy_file(served() + "/relief-0.iso", work() + "/relief-0.iso");
}

[[noreturn]] void localRun(double pixelSize = 100.0, unsigned tileEdge = 128)
{
    prepareServedRelief(pixelSize, tileEdge);
    {
        std::ofstream scene(served() + "/local.tq3d");
        scene << kSceneKeys << "[NM_POI]\nMAX_DISTANCE = 30000\n";
    }
    const int result = runProgram(served(), "local.tq3d",
        { { "the local relief rests", [](Watcher& w) {
               if (!w.stable())
                   return false;
               check(terrainShare(w.picture()) > 0.9,
                   "the local relief fills the lower half: " + str(terrainShare(w.picture())));
               w.picture().save(QString::fromStdString(root() + "/local.png"));
               testsupport::savePicture(w.picture(), "NetworkScene_local");
               const NearView near = nearViewFrom(*w.view().getCamera());
               saveNearView(near);
               lookFrom(w, near);
               return true;
           } },
            { "the nearer local view rests", [](Watcher& w) {
                 if (!w.stable())
                     return false;
                 w.picture().save(QString::fromStdString(root() + "/local-near.png"));
                 testsupport::savePicture(w.picture(), "NetworkScene_localNear");
                 return true;
             } } });
    check(result == 0, "exit code " + std::to_string(result) + " after the window closed");
    shellscenario::finish();
}

// ---- streamed from the map server, twice over the same cache ----

[[noreturn]] void networkRun(bool second)
{
    enterScenario();
    const QImage local = referencePicture();
    int port = 0;
    if (second)
        std::ifstream(root() + "/port.txt") >> port;
    MapServer server(served() + "/relief");
    check(server.start(port), "the map server starts");
    std::ofstream(root() + "/port.txt") << server.port() << '\n';
    const std::string name = second ? "second" : "first";
    const std::string scene = writeNetworkScene("net.tq3d", server.port());

    const int result = runProgram(work(), scene,
        { { "the streamed relief refines to the local picture", [&](Watcher& w) {
               w.m_referenceShare = differingShare(w.picture(), local);
               if (!w.refinedTo(local))
                   return false;
               testsupport::savePicture(w.picture(), QString::fromStdString("NetworkScene_streamed_" + name));
               check(terrainShare(w.picture()) > 0.9, "the streamed relief fills the lower half");
               auto* application = DidedezEzavazApplication::instance();
               check(application->mainWidget()->isVisible(), "the main window shows it");
               check(w.view().statisticsTimer() != nullptr, "the usage statistics run");
               check(w.view().keepAliveTimer() == nullptr, "a stateless connection is not kept alive");
               return true;
           } } });
    check(result == 0, "exit code " + std::to_string(result) + " after the window closed");

    const std::vector<std::string> answered = cellRequests(server, MapServer::Event::Answered);
    if (!second) {
        check(!answered.empty(), "the first run received cells from the server");
        std::ofstream out(root() + "/received.txt");
        for (const std::string& cell : answered)
            out << cell << '\n';
    } else {
        std::set<std::string> received;
        std::ifstream in(root() + "/received.txt");
        for (std::string line; std::getline(in, line);)
            received.insert(line);
        check(!received.empty(), "the first run's cells are known");
        int again = 0;
        std::string first;
        for (const std::string& cell : cellRequests(server, MapServer::Event::Request))
            if (received.count(cell) && again++ == 0)
                first = cell;
        check(again == 0,
            std::to_string(again) + " cells that the first run received were asked for again, e.g. " + first);
    }
    server.stop();
    shellscenario::finish();
}

// ---- the server killed while the viewer streams ----

// The map server program in a process of its own, which goes with the
// test's child when that ends early.
struct ServerProcess {
    pid_t pid = -1;
    int port = 0;
    bool start(int onPort)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(fds[1], 1);
            close(fds[0]);
            const std::string portText = std::to_string(onPort);
            const std::string dataset = served() + "/relief";
            execl(VELMAROK_MAPSERVER, VELMAROK_MAPSERVER, "--port", portText.c_str(), dataset.c_str(),
                static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server prints its port once it listens.
        std::string line;
        char c = 0;
        pollfd wait { fds[0], POLLIN, 0 };
        while (poll(&wait, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(fds[0]);
        port = std::atoi(line.c_str());
        return pid > 0 && port > 0;
    }
    void kill()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

// The server goes once the start view has its terrain; the view then moves
// nearer, and its first cell request finds the connection lost.
[[noreturn]] void killedServerRun()
{
    enterScenario();
    static QImage near;
    near = nearReferencePicture();
    static NearView nearView;
    nearView = loadNearView();
    static ServerProcess server;
    check(server.start(0), "the map server program starts");
    const std::string scene = writeNetworkScene("killed.tq3d", server.port, "killcache", "killpersistent");
    static int serverPort = 0;
    serverPort = server.port;
    const int result = runProgram(work(), scene,
        {
            { "the first terrain arrives", [](Watcher& w) {
                 if (w.frames() == 0 || terrainShare(w.picture()) < 0.3)
                     return false;
                 server.kill();
                 testsupport::savePicture(w.picture(), "NetworkScene_killed");
                 lookFrom(w, nearView);
                 return true;
             } },
            { "the lost connection is told", [](Watcher& w) {
                 w.keepAsking();
                 return w.lostMessages() > 0;
             } },
            { "the view stays while the server is away", [](Watcher& w) {
                 // Several attempts to reconnect fail meanwhile.
                 // The view keeps drawing meanwhile: its missing cells are
                 // asked for again.
                 if (w.phaseMs() < 4000) {
                     w.keepAsking();
                     return false;
                 }
                 check(w.lostMessages() == 1,
                     "the lost connection is told once: " + std::to_string(w.lostMessages()) + " messages");
                 check(terrainShare(w.picture()) > 0.9,
                     "the terrain stays: " + str(terrainShare(w.picture())) + " of the lower half");
                 testsupport::savePicture(w.picture(), "NetworkScene_serverAway");
                 check(server.start(serverPort), "the map server starts again on its port");
                 return true;
             } },
            { "refinement goes on to the local picture", [](Watcher& w) {
                 w.m_referenceShare = differingShare(w.picture(), near);
                 if (!w.refinedTo(near))
                     return false;
                 testsupport::savePicture(w.picture(), "NetworkScene_afterRestart");
                 check(w.lostMessages() == 1,
                     "no further message after the restart: " + std::to_string(w.lostMessages()));
                 return true;
             } },
        });
    check(result == 0, "exit code " + std::to_string(result) + " after the window closed");
    server.kill();
    shellscenario::finish();
}

// ---- answers whose cell contents are damaged on the way ----

// The geometry cells of the levels below the first reach the program through a proxy that
// replaces their contents (the framing stays): they do not decode, are asked
// for once more, still do not, and the user is told. None stays in the disk
// cache: the next run against the server itself asks for each of them again
// and shows the local picture.
[[noreturn]] void damagedContentRun()
{
    enterScenario();
    voskletNet::ensureResourceCipher();
    static MapServer server(served() + "/relief");
    check(server.start(), "the map server starts");
    static std::mutex mutex;
    static std::set<std::string> damaged;
    static std::unique_ptr<clienttest::FlippingProxy> proxy;
    const std::uint32_t keyWord = voskletNet::ResourceBodySettings::fromConfiguration().keyWord;
    proxy = std::make_unique<clienttest::FlippingProxy>(server.port(), "cell_request",
        [keyWord](const std::string& identifier, std::string& body) {
            std::istringstream in(identifier);
            unsigned x = 0, y = 0, level = 0;
            std::string channel;
            if (!(in >> x >> y >> level >> channel) || channel != "geometry" || level < 1)
                return false;
            // Bytes that are no cell, sent as a body is (uncompressed).
            body = voskletNet::encodeResourceBody(std::string(body.size(), '\xff'), false, keyWord);
            std::lock_guard<std::mutex> lock(mutex);
            damaged.insert(identifier);
            return true;
        });
    check(proxy->port() > 0, "the proxy listens");
    const std::string scene = writeNetworkScene("damaged.tq3d", proxy->port(), "damagedcache", "damagedpersistent");
    static int told = 0;
    const int result = runProgram(work(), scene,
        { { "damaged cells arrive and the user is told", [](Watcher& w) {
               w.keepAsking();
               // Until no damaged answer came for three seconds: each cell
               // was then asked for once more and damaged again.
               static int answers = -1;
               static qint64 since = 0;
               if (proxy->flipped() != answers) {
                   answers = proxy->flipped();
                   since = w.phaseMs();
                   return false;
               }
               told = w.damageMessages();
               return answers > 0 && told > 0 && w.phaseMs() - since > 3000;
           } } });
    check(result == 0, "exit code " + std::to_string(result) + " after the window closed");
    check(told == 1, "the user is told once of the damaged answers, not " + std::to_string(told) + " times");
    proxy.reset();
    {
        std::ofstream out(root() + "/damaged.txt");
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& cell : damaged)
            out << cell << '\n';
    }
    check(!damaged.empty(), "cells were damaged");
    // Each damaged cell was asked for twice: once more after it did not decode.
    std::map<std::string, int> asked;
    for (const std::string& cell : cellRequests(server, MapServer::Event::Request))
        ++asked[cell];
    int once = 0;
    std::string example;
    for (const std::string& cell : damaged)
        if (asked[cell] < 2 && once++ == 0)
            example = cell;
    check(once == 0, std::to_string(once) + " damaged cells were not asked for again in the run, e.g. " + example);
    server.stop();
    shellscenario::finish();
}

// The second run over the same cache folder, against the server itself.
[[noreturn]] void afterDamageRun()
{
    enterScenario();
    const QImage local = referencePicture();
    static MapServer server(served() + "/relief");
    check(server.start(), "the map server starts");
    const std::string scene = writeNetworkScene("after.tq3d", server.port(), "damagedcache", "damagedpersistent");
    static QImage reference;
    reference = local;
    const int result = runProgram(work(), scene,
        { { "the relief refines to the local picture", [](Watcher& w) {
               w.m_referenceShare = differingShare(w.picture(), reference);
               if (!w.refinedTo(reference))
                   return false;
               testsupport::savePicture(w.picture(), "NetworkScene_afterDamage");
               check(w.damageMessages() == 0, "no damage is told against the server itself");
               return true;
           } } });
    check(result == 0, "exit code " + std::to_string(result) + " after the window closed");
    std::set<std::string> asked;
    for (const std::string& cell : cellRequests(server, MapServer::Event::Request))
        asked.insert(cell);
    std::ifstream in(root() + "/damaged.txt");
    int missing = 0, count = 0;
    std::string example;
    for (std::string line; std::getline(in, line);) {
        ++count;
        if (!asked.count(line) && missing++ == 0)
            example = line;
    }
    check(count > 0, "the damaged cells are known");
    // A damaged cell the view no longer needs need not come; most must.
    check(missing == 0, std::to_string(missing) + " of " + std::to_string(count)
            + " damaged cells were not asked for again, e.g. " + example);
    server.stop();
    shellscenario::finish();
}

// ---- the server away with cells of both channels pending ----

// The processor time the process used so far (all its threads), seconds.
double processSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)
        + (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1e6;
}

// The program's two log files as they stand.
std::string logText()
{
    std::string text;
    for (const std::string& path : { currentErrorLogPath(), currentOutputLogPath() }) {
        std::ifstream in(path, std::ios::binary);
        text += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return text;
}

std::size_t lineCount(const std::string& text)
{
    return std::size_t(std::count(text.begin(), text.end(), '\n'));
}

// The server killed while cells of both channels are on their way, the view
// still: over ten seconds the program uses almost no processor time and
// writes (almost) no log line, with every warning written; the server back
// on its port, the view refines by itself to the local picture.
[[noreturn]] void serverAwayRun()
{
    enterScenario();
    static QImage near;
    near = nearReferencePicture();
    static NearView nearView;
    nearView = loadNearView();
    static ServerProcess server;
    check(server.start(0), "the map server program starts");
    const std::string scene = writeNetworkScene("away.tq3d", server.port, "awaycache", "awaypersistent");
    static int serverPort = 0;
    serverPort = server.port;
    static double cpuBefore = 0.0;
    static std::size_t linesBefore = 0;
    static std::size_t logBefore = 0;
    const int result = runProgram(work(), scene,
        {
            { "the first terrain arrives", [](Watcher& w) {
                 if (w.frames() == 0 || terrainShare(w.picture()) < 0.3)
                     return false;
                 // Every line from here on is written.
                 logging::setLevels(100);
                 server.kill();
                 lookFrom(w, nearView);
                 return true;
             } },
            { "the lost connection is told", [](Watcher& w) {
                 w.keepAsking();
                 return w.lostMessages() > 0;
             } },
            { "the nearer view's cells of both channels wait", [](Watcher& w) {
                 // A few more frames of the nearer view ask for its cells.
                 if (w.phaseMs() < 3000) {
                     w.keepAsking();
                     return false;
                 }
                 const std::string log = logText();
                 check(log.find("cell requests of geometry wait for the connection") != std::string::npos
                         && log.find("cell requests of texturemap wait for the connection") != std::string::npos,
                     "cells of both channels wait for the connection");
                 if (!w.rested())
                     return false;
                 cpuBefore = processSeconds();
                 logBefore = log.size();
                 linesBefore = lineCount(log);
                 return true;
             } },
            { "ten seconds away cost nothing", [](Watcher& w) {
                 if (w.phaseMs() < 10000)
                     return false;
                 const double used = processSeconds() - cpuBefore;
                 const std::string log = logText();
                 const std::size_t lines = lineCount(log) - linesBefore;
                 std::printf("ten seconds with the server away: %.3f s of processor time, %zu log lines\n", used, lines);
                 check(used < 0.5, "under 5 % of a core over ten seconds: " + str(used) + " s");
                 check(lines < 10,
                     "under 10 log lines in ten seconds, not " + std::to_string(lines) + ":\n"
                         + log.substr(std::min(logBefore, log.size()), 4000));
                 check(server.start(serverPort), "the map server starts again on its port");
                 return true;
             } },
            { "back, the view refines by itself", [](Watcher& w) {
                 // No frame is asked for here: the program's own.
                 w.m_referenceShare = differingShare(w.picture(), near);
                 if (!w.rested() || differingShare(w.picture(), near) >= 0.02)
                     return false;
                 testsupport::savePicture(w.picture(), "NetworkScene_backAfterAway");
                 return true;
             } },
        });
    check(result == 0, "exit code " + std::to_string(result) + " after the window closed");
    server.kill();
    shellscenario::finish();
}

// ---- the X display gone while the viewer streams ----

// The X server ends once the streamed terrain shows: the program ends at
// once with exit status 1 and says why (the process's end ran the static
// destructors under the network's threads before: a double free, and a
// crash report).
[[noreturn]] void displayLostRun()
{
    enterScenario();
    static testsupport::OwnDisplay display;
    check(display.active(), "an X server of the scenario's own starts");
    static MapServer server(served() + "/relief");
    check(server.start(), "the map server starts");
    const std::string scene = writeNetworkScene("lost.tq3d", server.port(), "lostcache", "lostpersistent");
    runProgram(work(), scene,
        { { "the streamed terrain arrives", [](Watcher& w) {
               if (w.frames() == 0 || terrainShare(w.picture()) < 0.3)
                   return false;
               display.stop();
               return true;
           } },
            { "the program ends with the display", [](Watcher& w) {
                 w.keepAsking();
                 return false;
             } } });
    check(false, "the program went on without its display");
    shellscenario::finish();
}

// ---- nothing reachable ----

[[noreturn]] void unreachableRun()
{
    enterScenario();
    const std::string scene = writeNetworkScene("unreachable.tq3d", unusedPort(), "nocache", "nopersistent");
    static std::vector<std::string> dialogs;
    static int rows = -1;
    static QString log;
    dialogHooks().runDialog = [](QDialog& dialog) {
        if (auto* connect = dynamic_cast<ConnectDialog*>(&dialog)) {
            dialogs.push_back("connect");
            rows = connect->table()->rowCount();
            log = connect->attemptLog(0);
            // The user gives up: the program ends, with no error report.
            dialog.reject();
            return int(QDialog::Rejected);
        }
        dialogs.push_back(dynamic_cast<ErrorReportDialog*>(&dialog) ? "error report" : "other");
        return int(QDialog::Rejected);
    };
    const int result = runProgram(work(), scene, {});
    check(result == 1, "giving up in the connection dialog ends with exit code 1, not " + std::to_string(result));
    check(dialogs == std::vector<std::string> { "connect" },
        "the connection dialog only, no error report: " + std::to_string(dialogs.size()) + " dialogs");
    check(rows == 1, "one way was tried (the direct connection): " + std::to_string(rows));
    check(log.contains(QString::fromUtf8("Es konnte keine Verbindung")),
        "the row tells why: " + log.toStdString());
    auto* application = DidedezEzavazApplication::instance();
    check(!application->mainWidget() || !application->mainWidget()->isVisible(), "the main window was never shown");
    shellscenario::finish();
}

// ---- a server that answers wrongly at start ----

using loopback::FaultServer;

struct StartFault {
    const char* name;
    int fault; // a FaultServer::Fault, -1: nothing listens (refused)
    const char* message; // what the connection dialog's row says
};

// The program started against a server with the fault: the connection
// dialog says what the server did; the user gives up (the program ends with
// exit code 1, no other dialog, no main window) or, with retry, mends the
// server and tries again (the streamed relief shows and the program ends
// normally).
[[noreturn]] void faultRun(const StartFault& fault, bool retry)
{
    enterScenario();
    static std::unique_ptr<FaultServer> faults;
    static std::unique_ptr<MapServer> good;
    static int port = 0;
    static bool again = false;
    again = retry;
    if (fault.fault >= 0) {
        faults = std::make_unique<FaultServer>(FaultServer::Fault(fault.fault));
        check(faults->port() > 0, "the faulty server listens");
        port = faults->port();
    } else {
        port = unusedPort();
    }
    const std::string tag = std::string(fault.name) + (retry ? "-retry" : "-end");
    const std::string scene = writeNetworkScene(
        tag + ".tq3d", port, tag + "-cache", tag + "-persistent", "DEFAULT_TIMEOUT = 3\n");
    static std::vector<std::string> dialogs;
    static QString log;
    dialogHooks().runDialog = [](QDialog& dialog) {
        auto* connect = dynamic_cast<ConnectDialog*>(&dialog);
        if (!connect) {
            dialogs.push_back("other: " + dialog.windowTitle().toStdString());
            return int(QDialog::Rejected);
        }
        dialogs.push_back("connect");
        log = connect->attemptLog(connect->table()->rowCount() - 1);
        if (!again) {
            dialog.reject();
            return int(QDialog::Rejected);
        }
        // The server mended, the user tries the same way again.
        good = std::make_unique<MapServer>(served() + "/relief");
        if (faults) {
            check(good->start(), "the map server starts");
            faults->mend(good->port());
        } else {
            check(good->start(port), "the map server starts on the port");
        }
        connect->retryButton()->click();
        return connect->result();
    };
    const int result = runProgram(work(), scene,
        { { "the streamed relief shows", [](Watcher& w) {
               w.keepAsking();
               return w.frames() > 0 && terrainShare(w.picture()) > 0.3;
           } } });
    const std::string what = std::string(fault.name) + ": ";
    check(dialogs == std::vector<std::string> { "connect" },
        what + "the connection dialog only: " + std::to_string(dialogs.size()) + " dialogs"
            + (dialogs.size() > 1 ? ", then " + dialogs[1] : std::string()));
    check(log.contains(QString::fromUtf8(fault.message)), what + "the row says: " + log.toStdString());
    if (retry) {
        check(result == 0, what + "after the retry the program ends normally, not " + std::to_string(result));
    } else {
        check(result == 1, what + "giving up ends with exit code 1, not " + std::to_string(result));
        auto* application = DidedezEzavazApplication::instance();
        check(!application->mainWidget() || !application->mainWidget()->isVisible(),
            what + "the main window was never shown");
    }
    faults.reset();
    good.reset();
    shellscenario::finish();
}

class NetworkScene : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(NetworkScene, TheStreamedReliefLooksAsTheLocalOneAndNoServerEndsWithExitCodeOne)
{
    EXPECT_EXIT(localRun(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(networkRun(false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(unreachableRun(), ::testing::ExitedWithCode(0), "");
}

// The first run ends as the program does when its window closes; the
// second finds the received cells in the cache folder.
TEST_F(NetworkScene, ASecondRunOverTheSameCacheAsksTheServerForNoCellTheFirstReceived)
{
    EXPECT_EXIT(localRun(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(networkRun(false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(networkRun(true), ::testing::ExitedWithCode(0), "");
}

TEST_F(NetworkScene, AKilledServerIsToldOnceAndRefinementGoesOnAfterItsRestart)
{
    EXPECT_EXIT(localRun(40.0, 32), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(killedServerRun(), ::testing::ExitedWithCode(0), "");
}

TEST_F(NetworkScene, WhileTheServerIsAwayTheStillViewCostsNothingAndRefinesOnceItIsBack)
{
    EXPECT_EXIT(localRun(40.0, 32), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(serverAwayRun(), ::testing::ExitedWithCode(0), "");
}

// Each fault of the server at start is told as what the server did, is no
// crash (no error report, no crash report file), and the user chooses:
// give up and end, or try again once the server is mended.
TEST_F(NetworkScene, EachServerFaultAtStartIsToldAsItsOwnAndTheUserEndsOrTriesAgain)
{
    const StartFault faults[] = {
        { "refused", -1, "Es konnte keine Verbindung mit dem Server hergestellt werden." },
        { "garbage", FaultServer::Garbage, "antwortet ein anderer Dienst" },
        { "status 500", FaultServer::Status500, "Der Server meldet einen internen Fehler (HTTP-Status 500)." },
        { "status 504", FaultServer::Status504, "Ein Gateway zwischen Ihnen und dem Server" },
        { "silence", FaultServer::Silence, "Der Server hat die Anmeldung nicht beantwortet." },
        { "trickle", FaultServer::Trickle, "Der Server hat nicht rechtzeitig geantwortet." },
        { "huge header", FaultServer::HugeHeader, "zu gro\u00df" },
    };
    EXPECT_EXIT(
        {
            prepareServedRelief(100.0, 128);
            shellscenario::finish();
        },
        ::testing::ExitedWithCode(0), "");
    std::set<std::string> messages;
    for (const StartFault& fault : faults) {
        EXPECT_EXIT(faultRun(fault, false), ::testing::ExitedWithCode(0), "") << fault.name;
        EXPECT_TRUE(messages.insert(fault.message).second) << fault.name;
    }
    for (const StartFault& fault : { faults[0], faults[2], faults[6] })
        EXPECT_EXIT(faultRun(fault, true), ::testing::ExitedWithCode(0), "") << fault.name << " (retry)";
    const fs::path reports = fs::path(root()) / "home" / "data" / "VoskletVis" / "crashreports";
    std::vector<std::string> written;
    std::error_code error;
    if (fs::is_directory(reports, error))
        for (const fs::directory_entry& entry : fs::directory_iterator(reports, error)) {
            // Each start hands its upload address to the reporter in a file
            // of its own, which the scenario's quick exit leaves behind.
            const std::string name = entry.path().filename().string();
            if (name.rfind("upload-address-", 0) != 0)
                written.push_back(name);
        }
    EXPECT_TRUE(written.empty()) << written.size() << " crash report files, e.g. " << (written.empty() ? "" : written[0]);
}

TEST_F(NetworkScene, CellsDamagedOnTheWayAreAskedForAgainAndNotKeptInTheDiskCache)
{
    EXPECT_EXIT(localRun(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(damagedContentRun(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(afterDamageRun(), ::testing::ExitedWithCode(0), "");
}

TEST_F(NetworkScene, ALostDisplayEndsTheProgramAtOnceWithExitCodeOne)
{
    EXPECT_EXIT(
        {
            prepareServedRelief(100.0, 128);
            shellscenario::finish();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(displayLostRun(), ::testing::ExitedWithCode(1), "the connection to the display was lost");
}

} // namespace networkscene
