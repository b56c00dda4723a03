// The lift and slope states as a user meets them when their services fail
// at start: the real program on the demo's services scene, in a child
// process of its own, with each provider behind a service fake of its own:
// the DaWo availability service over HTTPS (two areas of the region
// nordtal: ski answers well, berg fails), the facility-state table and the
// status page on a second fake that fails as a whole, and the other
// services of the scene on a third, healthy one. For each fault (the fake
// stopped, answering junk, answering the first half of its answer as a
// whole one, stalling past the time-out of the scene) the user opens the
// tab of the layer tree: the line below the tree tells each failed request
// in German with the service's address, the closed Sessellift Nord of the
// good area keeps its states, and after a change to English in the menu
// bar (which makes the tree's entries anew) the line says the same in
// English and the lift's entry still shows its state.
//
// The DaWo service cannot be stopped for one area while it answers the
// other: in the case of the stopped fakes its area berg answers an error
// status, which the user is told in the same words.

#include "config/LanguageManager.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPWidget.h"
#include "terrain/live/dawo/DaWoLiftStateManager.h"
#include "terrain/live/dawo/LiftStateStatusLine.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/ui/MainWidget.h"
#include "tests/OwnDisplay.h"
#include "tests/ServiceFakeProcess.h"
#include "tests/search/DemoServicesScene.h"
#include "tests/support/ServiceSceneHarness.h"
#include "tests/terrain/ShellScenario.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QProcess>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>

namespace liftstatefailures {

using shellscenario::check;
namespace fs = std::filesystem;

// The time-outs of the scene, the same for the three providers.
constexpr int kTimeoutSeconds = 2;

enum class Fault { Stopped, Junk, Cut, Stall };

struct FaultCase {
    const char* name;
    Fault fault;
    const char* mode; // of the fakes' fault files
    const char* german; // what the line says of it
    const char* english;
};

const FaultCase kFaults[] = {
    { "stopped", Fault::Stopped, "", "ist nicht erreichbar oder meldet einen Fehler",
        "cannot be reached or reports an error" },
    { "junk", Fault::Junk, "junk", "hat fehlerhaft geantwortet", "gave a faulty answer" },
    { "cut", Fault::Cut, "cut", "hat fehlerhaft geantwortet", "gave a faulty answer" },
    { "stall", Fault::Stall, "stall", "hat nicht innerhalb von 2 s geantwortet", "did not answer within 2 s" },
};

// The case by its name in the test's listing.
void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.name;
}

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

// The addresses the line names, set before the program starts.
struct Addresses {
    std::string dawoBerg;
    std::string table;
    std::string page;
};

const FaultCase*& theCase()
{
    static const FaultCase* current = nullptr;
    return current;
}

Addresses& theAddresses()
{
    static Addresses addresses;
    return addresses;
}

class FailuresDriver : public servicescene::SceneDriver {
public:
    FailuresDriver()
        : SceneDriver("the lift-state failures scenario", 240000)
    {
    }

private:
    dawo::DaWoLiftStateManager* states() const { return mainWidget()->liftStateManager(); }
    dawo::LiftStateStatusLine* line() const { return states() ? states()->statusLine() : nullptr; }
    shp::SHPListView* tree() const { return mainWidget()->shapeWidget()->listView(); }

    // The colour in the middle of the entry's pixmap, 0 without one.
    QRgb entryColour(shp::SHPObject* o) const
    {
        shp::SHPObjectItem* item = o ? tree()->findObjectItem(o) : nullptr;
        if (!item || item->icon(0).isNull())
            return 0;
        return item->icon(0).pixmap(16, 16).toImage().pixel(8, 3) & 0xffffff; // inside the badge, off its mark
    }

    // The line says each failed request, in the words of the language.
    void checkLine(const char* saying, const QString& heading, const std::string& language)
    {
        const FaultCase& c = *theCase();
        const QString said = line()->text();
        const Addresses& at = theAddresses();
        for (const std::string& address : { at.dawoBerg, at.table, at.page }) {
            bool told = false;
            for (const QString& sentence : said.split(QLatin1Char('\n')))
                told = told
                    || (sentence.startsWith(heading) && sentence.contains(QString::fromUtf8(saying))
                        && sentence.contains(QString::fromStdString(address)));
            check(told,
                std::string(c.name) + ", " + language + ": the line tells " + address + " '" + saying + "': '"
                    + said.toStdString() + "'");
        }
        check(line()->failures().size() == 3,
            std::string(c.name) + ": three failed requests told, not " + std::to_string(line()->failures().size()));
        check(line()->toolTip() == said, std::string(c.name) + ": the line's tooltip repeats it");
    }

    void step() override
    {
        const FaultCase& c = *theCase();
        switch (m_step) {
        case 0: {
            if (!waitForScene())
                return;
            // The good area's states and the three failures have come.
            shp::SHPObject* lift = object(L"Sessellift Nord");
            if (!line() || line()->failures().size() < 3 || !lift
                || lift->dataPort()->getIcon() != "lift_icon.png_closed")
                return;
            // The user opens the tab of the layer tree.
            openTabHolding(tree());
            m_step = 1;
            return;
        }
        case 1: {
            check(line()->isVisible(), std::string(c.name) + ": the line shows below the layer tree");
            const QRect below = line()->geometry();
            check(below.top() >= tree()->geometry().bottom(), std::string(c.name) + ": the line is below the tree");
            checkLine(c.german, QStringLiteral("Lift- und Pistenstatus: "), "German");
            // The good area's closed lift keeps its states; the providers
            // that failed gave none.
            shp::SHPObject* closedLift = object(L"Sessellift Nord");
            shp::SHPObject* tableLift = object(L"Gipfelbahn");
            check(closedLift && tableLift, "the demo's lifts are in the tree");
            if (closedLift && tableLift) {
                const QRgb closed = entryColour(closedLift);
                check(qRed(closed) > 180 && qGreen(closed) < 80,
                    std::string(c.name) + ": the closed lift's entry shows the red pixmap: " + std::to_string(closed));
                shellscenario::checkEqual(
                    closedLift->dataPort()->getIcon(), "lift_icon.png_closed", std::string(c.name) + ": its icon");
                shellscenario::checkEqual(tableLift->dataPort()->getIcon(), "lift_icon.png",
                    std::string(c.name) + ": the table's lift has no state");
            }
            testsupport::savePicture(mainWidget()->shapeWidget()->grab().toImage(),
                QString("LiftStateFailuresScene_%1").arg(c.name));
            check(chooseLanguage(LanguageManagement::EN), "the menu bar offers English");
            m_step = 2;
            m_wait = 0;
            return;
        }
        case 2:
            // The change reaches the panel as a posted event.
            if (++m_wait < 4)
                return;
            checkLine(c.english, QStringLiteral("Lift and slope states: "), "English");
            {
                const QRgb closed = entryColour(object(L"Sessellift Nord"));
                check(qRed(closed) > 180 && qGreen(closed) < 80,
                    std::string(c.name) + ": in English the closed lift's entry still shows the red pixmap: "
                        + std::to_string(closed));
            }
            testsupport::savePicture(mainWidget()->shapeWidget()->grab().toImage(),
                QString("LiftStateFailuresScene_%1_english").arg(c.name));
            end(true, "");
            m_step = 3;
            return;
        default:
            return;
        }
    }
};

// Starts the fake on the answers (with TLS when the files are given); its
// port, 0 when it did not start.
int startFake(QProcess& fake, const std::string& answers, const std::string& tls = std::string())
{
    QStringList arguments { "--answers", QString::fromStdString(answers) };
    if (!tls.empty())
        arguments << "--tls-cert" << QString::fromStdString(tls + "/server.pem") << "--tls-key"
                  << QString::fromStdString(tls + "/server.key");
    fake.start(VELMAROK_SERVICEFAKE, arguments);
    return servicefaketest::listeningPort(fake);
}

[[noreturn]] void failuresScenario(const FaultCase& c)
{
    theCase() = &c;
    const std::string name = std::string("liftstatefailures-") + c.name;
    const fs::path base = testoutput::path("shell-scenarios") / (name + "-services");
    fs::remove_all(base);
    fs::create_directories(base);
    // The DaWo service: its area berg is a document of a lift the layer
    // does not hold.
    const std::string dawoAnswers = (base / "dawo-answers").string();
    fs::copy(std::string(VELMAROK_DEMO_DIR) + "/services", dawoAnswers, fs::copy_options::recursive);
    std::ofstream(dawoAnswers + "/dawo/nordtal_berg.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<snow:availabilities xmlns:snow=\"urn:velmarok:demo:snow\">\n"
           "  <snow:lift id=\"201\" available=\"true\"/>\n  <snow:slope id=\"202\" available=\"false\"/>\n"
           "</snow:availabilities>\n";
    if (c.fault == Fault::Stopped)
        std::ofstream(dawoAnswers + "/dawo/nordtal_berg.status") << "503";
    else
        std::ofstream(dawoAnswers + "/fault") << c.mode << " /dawo/nordtal/berg";
    const std::string tls = (base / "tls").string();
    makeCertificates(tls);
    QProcess dawo;
    const int dawoPort = startFake(dawo, dawoAnswers, tls);
    check(dawoPort > 0, "the DaWo fake starts with TLS");

    // The table and the page: spoilt as a whole, or not there at all.
    servicescene::FakeRun states(name + "-states");
    if (c.fault == Fault::Stopped)
        states.stop();
    else
        states.setFault(c.mode);
    // The scene's other services.
    servicescene::FakeRun others(name + "-others");

    const std::string work = demoscene::prepareWork(name, 1100, 800);
    std::string scene = demoscene::servicesScene(others.port());
    scene = std::regex_replace(
        scene, std::regex("127\\.0\\.0\\.1:4244(?![0-9])"), "127.0.0.1:" + std::to_string(dawoPort));
    scene = std::regex_replace(scene, std::regex("services-tls/ca\\.pem"), tls + "/ca.pem");
    scene = std::regex_replace(
        scene, std::regex("DAWO/LIFTSTATE_REGIONS_0 = [^\\n]*"), "DAWO/LIFTSTATE_REGIONS_0 = nordtal;ski;berg");
    scene = std::regex_replace(scene, std::regex("(FACILITY_STATE_URL|FS/TQ_URL_FORMAT_STRING) = http://127\\.0\\.0\\.1:[0-9]+"),
        "$1 = http://127.0.0.1:" + std::to_string(states.port()));
    scene = std::regex_replace(scene, std::regex("FS/TQ_TIMEOUT_MS = [0-9]+"),
        "FS/TQ_TIMEOUT_MS = " + std::to_string(kTimeoutSeconds * 1000));
    std::ofstream(work + "/demo-services.tq3d")
        << scene << "\nDAWO/LIFTSTATE_TIMEOUT_MS = " << kTimeoutSeconds * 1000
        << "\nFS/QUARNEL_TIMEOUT_MS = " << kTimeoutSeconds * 1000 << "\n";
    check(shellscenario::runTool(VELMAROK_MAKEDECOR, { QString::fromStdString(work + "/images") }), "makedecor");
    const std::string statesAddress = "http://127.0.0.1:" + std::to_string(states.port());
    theAddresses() = { "https://127.0.0.1:" + std::to_string(dawoPort) + "/dawo/nordtal/berg.xml",
        statesAddress + "/tq/open_status.xml", statesAddress + "/de/quarnel-live/geoeffnete-anlagen/" };
    fs::current_path(work);
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    qAddPreRoutine([] { new FailuresDriver; });
    auto [argc, argv] = shellscenario::commandLine({ "demo-services.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    const std::string asked = shellscenario::readFile(dawoAnswers + "/requests.log");
    check(asked.find("/dawo/nordtal/ski.xml") != std::string::npos
            && asked.find("/dawo/nordtal/berg.xml") != std::string::npos,
        "both areas were asked for: " + asked);
    dawo.kill();
    dawo.waitForFinished(5000);
    shellscenario::finish();
}

class LiftStateFailuresScene : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_P(LiftStateFailuresScene, TheLayerPanelTellsEachFailedRequestAndTheGoodStatesStay)
{
    EXPECT_EXIT(failuresScenario(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, LiftStateFailuresScene, ::testing::ValuesIn(kFaults),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

} // namespace liftstatefailures
