// Lift and slope states as a new user meets them in the demo's services
// scene (data/demo/demo-services.tq3d): the real program, in a child
// process of its own, with the DaWo availability service answered over
// HTTPS by the service fake (a certificate made here with the openssl tool,
// trusted through the scene's CA file) and the facility-state table and the
// status page by a second, plain one. The providers are asked in the order
// DaWo, Quarnel (the page), TQ (the table). Once the states are in, the
// closed Sessellift Nord (DaWo) and the closed Dreisektionenbahn (the
// table) show the closed pixmap on their tree entries and the closed badge
// blended into their 3-D icons; the open Gipfelbahn (the table) and the
// open ski run (the page) the open ones. The user clicks the lift's entry
// and looks at the view; pictures of the view and the tree are kept.

#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPWidget.h"
#include "terrain/live/dawo/DaWoFacilityManager.h"
#include "terrain/live/dawo/DaWoLiftStateManager.h"
#include "terrain/live/dawo/QuarnelFacilityManager.h"
#include "terrain/live/dawo/TQFacilityManager.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/OwnDisplay.h"
#include "tests/ServiceFakeProcess.h"
#include "tests/search/DemoServicesScene.h"
#include "tests/terrain/ShellScenario.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace liftstatesscene {

using shellscenario::check;
namespace fs = std::filesystem;

bool openssl(const std::string& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(folder));
    process.start("openssl", arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A CA of the test's own and a certificate for 127.0.0.1 it signs.
void makeCertificates(const std::string& folder)
{
    fs::create_directories(folder);
    const QStringList ec = { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes" };
    check(openssl(folder,
              QStringList({ "req", "-x509" }) + ec
                  + QStringList({ "-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=scene CA", "-days", "2" })),
        "openssl makes the CA");
    check(openssl(folder,
              QStringList({ "req" }) + ec
                  + QStringList({ "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1" })),
        "openssl makes the server's request");
    std::ofstream(folder + "/server.ext") << "subjectAltName=IP:127.0.0.1\n";
    check(openssl(folder,
              { "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                  "server.pem", "-days", "2", "-extfile", "server.ext" }),
        "openssl signs the server's certificate");
}

// The demo's relief, vector layer and decorations (without meshes) and the
// services scene with the fake's port and the test's CA file.
void prepareScene(int tlsPort, int plainPort, const std::string& caFile)
{
    const std::string work = demoscene::prepareWork("liftstatesscene", 1100, 800);
    std::string services = demoscene::servicesScene(plainPort);
    // Only the address of the TLS service: the plain port put in above may
    // begin with the same digits (42445 became 388355, say).
    services = std::regex_replace(
        services, std::regex("127\\.0\\.0\\.1:4244(?![0-9])"), "127.0.0.1:" + std::to_string(tlsPort));
    services = std::regex_replace(services, std::regex("services-tls/ca\\.pem"), caFile);
    std::ofstream(work + "/demo-services.tq3d") << services;
    check(shellscenario::runTool(VELMAROK_MAKEDECOR, { QString::fromStdString(work + "/images") }), "makedecor");
    fs::current_path(work);
}

// Pixels near a colour.
int pixelsNear(const QImage& picture, QColor colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance
                && std::abs(c.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

class LiftStatesDriver : public QObject {
public:
    LiftStatesDriver()
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(50);
    }

private:
    DidedezEzavazApplication* app() const { return DidedezEzavazApplication::instance(); }
    TerrainEngineWidget* view() const { return app()->engineWidget(); }
    shp::SHPListView* tree() const { return app()->mainWidget()->shapeWidget()->listView(); }
    void onFrame(const Camera&)
    {
        m_lastFrame = testsupport::readBackBuffer(view()->width(), view()->height());
        ++m_frames;
    }
    void end(bool ok, const std::string& why)
    {
        check(ok, why);
        m_timer.stop();
        if (m_watching)
            view()->cameraUpdated.disconnect(this, &LiftStatesDriver::onFrame);
        app()->mainWidget()->close();
    }
    shp::SHPObject* facility(const std::wstring& name) const
    {
        for (shp::SHPShapefile* file : tree()->shapefiles())
            for (shp::SHPObject* object : file->orderedObjects())
                if (object->dataPort()->getName() == name)
                    return object;
        return nullptr;
    }
    // The colour in the middle of the entry's pixmap, 0 without one.
    QRgb entryColour(shp::SHPObject* object) const
    {
        shp::SHPObjectItem* item = object ? tree()->findObjectItem(object) : nullptr;
        if (!item || item->icon(0).isNull())
            return 0;
        return item->icon(0).pixmap(16, 16).toImage().pixel(8, 3) & 0xffffff; // inside the badge, off its mark
    }
    dawo::DaWoFacilityManager* provider() const
    {
        dawo::DaWoLiftStateManager* states = app()->mainWidget()->liftStateManager();
        if (!states || states->managers().empty())
            return nullptr;
        return dynamic_cast<dawo::DaWoFacilityManager*>(states->managers().front().get());
    }

    void tick()
    {
        if (m_clock.elapsed() > 300000) {
            end(false, "the lift states did not show in time, step " + std::to_string(m_step));
            return;
        }
        switch (m_step) {
        case 0: // the scene comes up and the states arrive
            if (!app() || !app()->mainWidget() || !app()->mainWidget()->isVisible() || !view()
                || !view()->isSceneReady())
                return;
            if (!m_watching) {
                view()->cameraUpdated.connect(this, &LiftStatesDriver::onFrame);
                m_watching = true;
            }
            if (!provider()) {
                end(false, "the services scene has the DaWo provider");
                return;
            }
            if (provider()->table().states().size() < 1
                || facility(L"Talabfahrt")->dataPort()->getIcon() != "slope_icon.png_open"
                || facility(L"Sessellift Nord")->dataPort()->getIcon() != "lift_icon.png_closed")
                return;
            m_step = 1;
            m_wait = 0;
            return;
        case 1: {
            shp::SHPObject* closedLift = facility(L"Sessellift Nord");
            shp::SHPObject* openLift = facility(L"Gipfelbahn");
            shp::SHPObject* slope = facility(L"Talabfahrt");
            check(closedLift && openLift && slope, "the demo's lifts and ski run are in the tree");
            shp::SHPObject* tableLift = facility(L"Dreisektionenbahn");
            if (!closedLift || !openLift || !slope || !tableLift)
                return end(false, "no facilities");
            {
                // The providers in the order they are asked, and who knows what.
                const auto& managers = app()->mainWidget()->liftStateManager()->managers();
                check(managers.size() == 3 && dynamic_cast<dawo::QuarnelFacilityManager*>(managers[1].get())
                        && dynamic_cast<dawo::TQFacilityManager*>(managers[2].get()),
                    "the scene has the DaWo, Quarnel and TQ providers, in this order");
                if (managers.size() == 3) {
                    check(
                        managers[0]->getState(closedLift->dataPort()) == dawo::FacilityState(dawo::Closed, dawo::Lift),
                        "DaWo knows the Sessellift Nord");
                    check(managers[1]->getState(slope->dataPort()) == dawo::FacilityState(dawo::Open, dawo::Slope),
                        "the page knows the Talabfahrt");
                    check(managers[2]->getState(openLift->dataPort()) == dawo::FacilityState(dawo::Open, dawo::Lift)
                            && managers[2]->getState(tableLift->dataPort())
                                == dawo::FacilityState(dawo::Closed, dawo::Lift),
                        "the table knows the Gipfelbahn and the Dreisektionenbahn");
                    check(managers[0]->getState(openLift->dataPort()).isUnknown()
                            && managers[1]->getState(openLift->dataPort()).isUnknown()
                            && managers[0]->getState(slope->dataPort()).isUnknown(),
                        "the earlier providers do not know the facilities of the later ones");
                }
            }
            shellscenario::checkEqual(
                tableLift->dataPort()->getIcon(), "lift_icon.png_closed", "the table's closed lift's icon");
            check(qRed(entryColour(tableLift)) > 180, "the table's closed lift's entry shows the red pixmap");
            shellscenario::checkEqual(
                closedLift->dataPort()->getIcon(), "lift_icon.png_closed", "the closed lift's icon");
            shellscenario::checkEqual(openLift->dataPort()->getIcon(), "lift_icon.png_open", "the open lift's icon");
            check(closedLift->dataPort()->isIconShown() && slope->dataPort()->isIconShown(), "the icons show");
            const QRgb closedColour = entryColour(closedLift);
            const QRgb openColour = entryColour(openLift);
            check(qRed(closedColour) > 180 && qGreen(closedColour) < 80,
                "the closed lift's entry shows the red pixmap: " + std::to_string(closedColour));
            check(qGreen(openColour) > 140 && qRed(openColour) < 80,
                "the open lift's entry shows the green pixmap: " + std::to_string(openColour));
            check(qGreen(entryColour(slope)) > 140, "the open ski run's entry shows the green pixmap");
            // The user clicks the closed lift's entry.
            shp::SHPObjectItem* item = tree()->findObjectItem(closedLift);
            tree()->scrollToItem(item);
            const QRect rect = tree()->visualItemRect(item);
            QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, rect.center());
            check(tree()->currentItem() == item, "the click makes the lift the current entry");
            testsupport::savePicture(tree()->grab().toImage(), "LiftStatesScene_tree");
            m_framesAsked = m_frames;
            view()->update();
            m_step = 2;
            return;
        }
        case 2: {
            if (m_frames < m_framesAsked + 2) {
                view()->update();
                return;
            }
            if (++m_wait < 20) {
                view()->update();
                return;
            }
            const QImage shown = m_lastFrame;
            testsupport::savePicture(shown, "LiftStatesScene_view");
            // The badges of the blended icons: red of the closed, green of
            // the open facilities.
            const int red = pixelsNear(shown, QColor(215, 35, 35), 30);
            const int green = pixelsNear(shown, QColor(30, 170, 60), 30);
            check(red > 10, "the closed badge shows in the view: " + std::to_string(red) + " pixels");
            check(green > 10, "the open badges show in the view: " + std::to_string(green) + " pixels");
            end(true, "");
            return;
        }
        default:
            return;
        }
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_step = 0;
    int m_wait = 0;
    QImage m_lastFrame;
    int m_frames = 0;
    int m_framesAsked = 0;
    bool m_watching = false;
};

[[noreturn]] void liftStatesScenario()
{
    const fs::path base = testoutput::path("shell-scenarios") / "liftstatesscene-service";
    fs::remove_all(base);
    const std::string answers = (base / "answers").string();
    const std::string tls = (base / "tls").string();
    fs::create_directories(base);
    fs::copy(std::string(VELMAROK_DEMO_DIR) + "/services", answers, fs::copy_options::recursive);
    makeCertificates(tls);
    QProcess fake;
    fake.start(VELMAROK_SERVICEFAKE,
        { "--answers", QString::fromStdString(answers), "--tls-cert", QString::fromStdString(tls + "/server.pem"),
            "--tls-key", QString::fromStdString(tls + "/server.key") });
    const int port = servicefaketest::listeningPort(fake);
    check(port > 0, "the service fake starts with TLS");
    // The table and the page over plain HTTP.
    QProcess plainFake;
    plainFake.start(VELMAROK_SERVICEFAKE, { "--answers", QString::fromStdString(answers) });
    const int plainPort = servicefaketest::listeningPort(plainFake);
    check(plainPort > 0, "the plain service fake starts");
    prepareScene(port, plainPort, tls + "/ca.pem");
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    qAddPreRoutine([] { new LiftStatesDriver; });
    auto [argc, argv] = shellscenario::commandLine({ "demo-services.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::checkEqual(shellscenario::readFile(answers + "/dawo/auth.log"), "nordtal/ski accepted\n",
        "the one request the service received, with the scene's credentials");
    const std::string requests = shellscenario::readFile(answers + "/requests.log");
    check(requests.find("/tq/open_status.xml?area=7\n") != std::string::npos
            && requests.find("/de/quarnel-live/geoeffnete-anlagen/\n") != std::string::npos,
        "the table of area 7 and the status page were asked for: " + requests);
    fake.kill();
    fake.waitForFinished(5000);
    plainFake.kill();
    plainFake.waitForFinished(5000);
    shellscenario::finish();
}

class LiftStatesServicesScene : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_F(LiftStatesServicesScene, TheClosedLiftShowsItsClosedPixmapAndIconAndTheOpenOnesTheirs)
{
    EXPECT_EXIT(liftStatesScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace liftstatesscene
