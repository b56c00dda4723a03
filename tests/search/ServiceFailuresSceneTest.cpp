// Every service tab of the demo's services scene as a user meets it when
// its service fails: the real program, in a child process of its own, with
// real clicks and keys, against the service fake. Each tab first gets
// results from the healthy fake; then, for each of four faults (the fake
// stopped, answering junk, answering the first half of its answer as a
// whole one, and stalling past the time-out), the user asks again: the
// panel tells what happened, in German, with the service's address, and
// the results shown before stay. Tabs: the ski-pass statistics, the
// tourism search, the customer search, the satellite trackers and the
// route planner (asked again by a language change in the menu bar, so that
// after a change to English it says what happened in English).

#include "config/LanguageManager.h"
#include "shapelib/SHPObject.h"
#include "terrain/live/rtg/RouteInformationWidget.h"
#include "terrain/live/rtg/RoutingWidget.h"
#include "terrain/live/zvm/ZVMDayTableWidget.h"
#include "terrain/live/zvm/ZVMMultiLineEditWidget.h"
#include "terrain/live/zvm/ZVMWidget.h"
#include "terrain/search/SearchResultModel.h"
#include "terrain/search/SearchResultTabWidget.h"
#include "terrain/search/SearchResultView.h"
#include "terrain/search/customer/CustomerPoiDataInterface.h"
#include "terrain/search/customer/CustomerPoiWidget.h"
#include "terrain/search/customer/SHPCustomerFile.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/ui/CheckableTabWidget.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/SearchRequestWidget.h"
#include "terrain/ui/SearchTab.h"
#include "terrain/ui/SpotFinderWidget.h"
#include "terrain/widget/ShapeTableWidget.h"
#include "tests/OwnDisplay.h"
#include "tests/search/DemoServicesScene.h"
#include "tests/support/ServiceSceneHarness.h"
#include "tests/terrain/ShellScenario.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace servicefailures {

using shellscenario::check;
namespace fs = std::filesystem;

// The time-outs of the scene: seconds without data for the program's
// downloads, milliseconds for a tourism feed.
constexpr int kTimeoutSeconds = 3;

enum class Fault { Stopped, Junk, Cut, Stall };

struct FaultCase {
    const char* name;
    Fault fault;
    const char* mode; // of the fake's fault file
};

const FaultCase kFaults[] = {
    { "stopped", Fault::Stopped, "" },
    { "junk", Fault::Junk, "junk" },
    { "cut", Fault::Cut, "cut" },
    { "stall", Fault::Stall, "stall" },
};

// What a panel says of each fault, in German.
struct Sayings {
    const char* stopped;
    const char* wrong;
    const char* late;
};

const Sayings kServiceSayings { "ist nicht erreichbar oder meldet einen Fehler", "hat fehlerhaft geantwortet",
    "hat nicht innerhalb von 3 s geantwortet" };
// The same in English.
const Sayings kEnglishSayings { "cannot be reached or reports an error", "gave a faulty answer",
    "did not answer within 3 s" };

// One service tab: how the user gets results and asks again, and how the
// panel shows what came of it.
struct ServiceTab {
    ServiceTab(const char* tabName, const char* requestText, const char* addressPath, const Sayings& said)
        : name(tabName)
        , request(requestText)
        , path(addressPath)
        , sayings(said)
    {
    }

    const char* name; // the tab's text
    const char* request; // a text of the service's requests only (the fault's filter)
    const char* path; // the address's path the panel names
    Sayings sayings;
    // The sayings of the language the panel speaks now, where it changes.
    std::function<Sayings()> sayingsNow;
    std::function<QWidget*()> panel;
    std::function<bool()> prepare; // results from the healthy service; true once they show
    std::function<void()> ask;
    std::function<bool()> answered; // the request's end shows in the panel
    std::function<QString()> status;
    std::function<std::string()> results; // what the panel shows of its results
};

servicescene::FakeRun*& theFake()
{
    static servicescene::FakeRun* fake = nullptr;
    return fake;
}

class FailuresDriver : public servicescene::SceneDriver {
public:
    FailuresDriver()
        : SceneDriver("the service failures scenario", 900000)
    {
    }

private:
    void step() override
    {
        if (m_step != 0 || !waitForScene())
            return;
        m_step = 1;
        // The rest runs here, waiting in nested event loops; the ticks that
        // come meanwhile find step 1 and do nothing.
        for (const ServiceTab& tab : tabs())
            runTab(tab);
        end(true, "");
    }

    static bool waitUntil(const std::function<bool()>& done, int milliseconds = 60000)
    {
        return QTest::qWaitFor(done, milliseconds);
    }

    void runTab(const ServiceTab& tab)
    {
        const std::string name = tab.name;
        QWidget* panel = tab.panel();
        check(panel != nullptr, "the scene has the tab " + name);
        if (!panel)
            return;
        openTab(panel, QString::fromUtf8(tab.name));
        if (!waitUntil(tab.prepare, 120000)) {
            check(false, name + ": the healthy service's results did not show");
            return;
        }
        const std::string before = tab.results();
        check(!before.empty(), name + ": results show");
        testsupport::savePicture(panel->grab().toImage(), QString("ServiceFailuresScene_%1_results").arg(tab.name));
        const std::string address = "http://127.0.0.1:" + std::to_string(theFake()->port()) + tab.path;
        for (const FaultCase& fault : kFaults) {
            const std::string what = name + ", fake " + fault.name;
            if (fault.fault == Fault::Stopped)
                theFake()->stop();
            else
                theFake()->setFault(std::string(fault.mode) + " " + tab.request);
            tab.ask();
            const bool ended = waitUntil(tab.answered);
            const QString said = tab.status();
            check(ended, what + ": the request's end shows in the panel, which says '" + said.toStdString() + "'");
            const Sayings sayings = tab.sayingsNow ? tab.sayingsNow() : tab.sayings;
            const char* expected = fault.fault == Fault::Stopped ? sayings.stopped
                : fault.fault == Fault::Stall                    ? sayings.late
                                                                 : sayings.wrong;
            check(said.contains(QString::fromUtf8(expected)),
                what + ": the panel says '" + expected + "': '" + said.toStdString() + "'");
            check(said.contains(QString::fromStdString(address)),
                what + ": the panel names " + address + ": '" + said.toStdString() + "'");
            shellscenario::checkEqual(tab.results(), before, what + ": the results shown before stay");
            testsupport::savePicture(
                panel->grab().toImage(), QString("ServiceFailuresScene_%1_%2").arg(tab.name, fault.name));
            if (fault.fault == Fault::Stopped)
                theFake()->restart();
            else
                theFake()->setFault("");
        }
    }

    // ---- the tabs ----

    std::vector<ServiceTab> tabs()
    {
        return { skiPass(), tourism(), customer(), trackers(), routePlanner() };
    }

    zvm::ZVMWidget* zvmPanel() const { return mainWidget()->statisticsTab(); }

    ServiceTab skiPass()
    {
        ServiceTab tab("Zvemmarin", "tarvesk", "/jsp/flash/tarvesk.get", kServiceSayings);
        tab.panel = [this] { return zvmPanel(); };
        tab.prepare = [this] {
            if (!m_asked) {
                askStatistics();
                m_asked = true;
            }
            if (!zvmPanel()->showsResults())
                return false;
            // Back to the entries, from where the user asks again.
            QTest::mouseClick(zvmPanel()->backButton(), Qt::LeftButton);
            m_asked = false;
            return true;
        };
        tab.ask = [this] { QTest::mouseClick(zvmPanel()->requestButton(), Qt::LeftButton); };
        tab.answered = [this] { return zvmPanel()->statusLabel()->isVisible() || zvmPanel()->showsResults(); };
        tab.status = [this] { return zvmPanel()->statusLabel()->text(); };
        tab.results = [this] {
            zvm::ZVMWidget* p = zvmPanel();
            QTableWidget* table = p->dayTable()->table();
            std::string shown = std::to_string(p->dayBox()->count()) + " days, " + std::to_string(table->rowCount())
                + " rides:";
            for (int r = 0; r < table->rowCount(); ++r)
                shown += " " + (table->item(r, 1) ? table->item(r, 1)->text().toStdString() : std::string());
            return p->dayBox()->count() > 0 ? shown : std::string();
        };
        return tab;
    }

    void askStatistics()
    {
        zvm::ZVMWidget* p = zvmPanel();
        chooseWithKeys(p->seasonBox(), 1);
        QLineEdit* first = p->skipassInput()->part(0);
        QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
        QTest::keyClicks(first, "12");
        QTest::keyClick(first, Qt::Key_Tab);
        QTest::keyClicks(p->skipassInput()->part(1), "3456");
        QStyleOptionButton option;
        option.initFrom(p->agreementBox());
        const QRect tick
            = p->agreementBox()->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, p->agreementBox());
        QTest::mouseClick(p->agreementBox(), Qt::LeftButton, {}, tick.center());
        check(p->agreementBox()->isChecked(), "the click ticks the holder's box");
        QTest::mouseClick(p->requestButton(), Qt::LeftButton);
    }

    SearchTab* search() const { return mainWidget()->webSearch(); }
    // The hosts' form, the first.
    SearchRequestWidget* hostForm() const { return qobject_cast<SearchRequestWidget*>(search()->formTabs()->widget(0)); }

    ServiceTab tourism()
    {
        ServiceTab tab("Urlaub suchen", "RSS.ashx", "/RSS.ashx", kServiceSayings);
        tab.panel = [this] { return search(); };
        tab.prepare = [this] {
            if (!m_asked) {
                QTabBar* bar = search()->formTabs()->tabBar();
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
                QTest::mouseClick(hostForm()->searchButton(), Qt::LeftButton);
                m_asked = true;
            }
            if (search()->currentThread(0) || search()->objects(0).empty())
                return false;
            m_asked = false;
            return true;
        };
        tab.ask = [this] { QTest::mouseClick(hostForm()->searchButton(), Qt::LeftButton); };
        tab.answered = [this] { return search()->currentThread(0) == nullptr; };
        tab.status = [this] { return search()->resultPage(0)->statusLabel()->text(); };
        tab.results = [this] {
            std::string shown = std::to_string(search()->resultPage(0)->view()->model()->rowCount()) + " rows:";
            for (shp::SHPObject* object : search()->objects(0))
                shown += " " + QString::fromStdWString(object->dataPort()->getName()).toStdString()
                    + (object->isVisible() ? "" : " (hidden)");
            return search()->objects(0).empty() ? std::string() : shown;
        };
        return tab;
    }

    CustomerPoiWidget* customerPanel() const { return mainWidget()->customerPois(); }
    shp::SHPObject* hotel(const char* id) const
    {
        CustomerPoiDataInterface* service = CustomerPoiDataInterface::getInstance();
        return service ? service->pointLayer()->objectById(id) : nullptr;
    }

    ServiceTab customer()
    {
        ServiceTab tab("Customer POIs", "get_locations", "/cgi-bin/customers.php", kServiceSayings);
        tab.panel = [this] { return customerPanel(); };
        // A search for the Alpenblick: the first half of its answer ends in
        // the middle of the hotel's geometry.
        tab.prepare = [this] {
            if (!m_asked) {
                QLineEdit* line = customerPanel()->hotelSearchLine();
                QTest::mouseClick(line, Qt::LeftButton);
                QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(line, QStringLiteral("Alpenblick"));
                QTest::mouseClick(customerPanel()->hotelSearchButton(), Qt::LeftButton);
                m_asked = true;
            }
            if (customerPanel()->hotelStatus()->text() != QStringLiteral("Suche abgeschlossen.") || !hotel("900002"))
                return false;
            m_asked = false;
            return true;
        };
        tab.ask = [this] { QTest::mouseClick(customerPanel()->hotelSearchButton(), Qt::LeftButton); };
        tab.answered
            = [this] { return customerPanel()->hotelStatus()->text() != QStringLiteral("Suche läuft ..."); };
        tab.status = [this] { return customerPanel()->hotelStatus()->text(); };
        tab.results = [this] {
            shp::SHPObject* alpenblick = hotel("900002");
            shp::SHPObject* rose = hotel("900001");
            if (!alpenblick)
                return std::string();
            return std::string("Alpenblick ") + (alpenblick->isVisible() ? "marked" : "not marked") + ", Rose "
                + (rose && rose->isVisible() ? "marked" : "not marked");
        };
        return tab;
    }

    SpotFinderWidget* trackerPanel() const { return mainWidget()->spotFinder(); }

    ServiceTab trackers()
    {
        const Sayings sayings { "konnten nicht abgerufen werden", "sind fehlerhaft; die bisher gezeigten Positionen",
            "konnten nicht abgerufen werden" };
        ServiceTab tab("SPOT Finder", "guestlinkservlet", "/messageService/guestlinkservlet", sayings);
        tab.panel = [this] { return trackerPanel(); };
        // Entering the tab fetches the first tracker's positions.
        tab.prepare = [this] { return !trackerPanel()->fetching() && !trackerPanel()->positions().empty(); };
        tab.ask = [this] { QTest::mouseClick(trackerPanel()->reloadButton(), Qt::LeftButton); };
        tab.answered = [this] { return !trackerPanel()->fetching(); };
        tab.status = [this] { return trackerPanel()->statusLabel()->text(); };
        tab.results = [this] {
            QTreeWidget* tree = trackerPanel()->tree();
            std::string shown = std::to_string(trackerPanel()->positions().size()) + " positions:";
            for (int d = 0; d < tree->topLevelItemCount(); ++d)
                shown += " " + tree->topLevelItem(d)->text(0).toStdString() + "("
                    + std::to_string(tree->topLevelItem(d)->childCount()) + ")";
            return trackerPanel()->positions().empty() ? std::string() : shown;
        };
        return tab;
    }

    rtg::RoutingWidget* routePanel() const { return mainWidget()->routingTab(); }

    // The planner asks for its table at the start and with every change of
    // the language: English and German by turns from the menu bar.
    ServiceTab routePlanner()
    {
        ServiceTab tab("Routenplaner", "routingtable", "/skiroutes/routingtable.xml", kServiceSayings);
        tab.sayingsNow = [] {
            using namespace LanguageManagement;
            return LanguageManager::instance().currentLanguage() == EN ? kEnglishSayings : kServiceSayings;
        };
        tab.panel = [this] { return routePanel(); };
        tab.prepare = [this] {
            if (routePanel()->startList()->count() == 0)
                return false;
            if (!m_asked) {
                chooseByClick(routePanel()->startList(), QStringLiteral("Dorf"));
                chooseByClick(routePanel()->endList(), QStringLiteral("Gipfel"));
                m_asked = true;
            }
            if (!routePanel()->routeInformation()->isVisible())
                return false;
            m_asked = false;
            return true;
        };
        tab.ask = [this] {
            using namespace LanguageManagement;
            const LanguageId next = LanguageManager::instance().currentLanguage() == EN ? DE : EN;
            // The label still shows what the last fault said until the
            // language change reaches the panel (a posted event): emptied
            // here, only the new request's end fills it again.
            routePanel()->statusLabel()->clear();
            check(chooseLanguage(next), "the menu bar offers the language " + LanguageManager::instance().codeOf(next));
        };
        tab.answered = [this] {
            return routePanel()->statusLabel()->isVisible() && !routePanel()->statusLabel()->text().isEmpty();
        };
        tab.status = [this] { return routePanel()->statusLabel()->text(); };
        tab.results = [this] {
            rtg::RoutingWidget* p = routePanel();
            QTableWidget* lifts = p->liftTable()->table();
            std::string shown = p->routeInformation()->value(0).toStdString() + ", "
                + std::to_string(lifts->rowCount()) + " lifts:";
            for (int r = 0; r < lifts->rowCount(); ++r)
                shown += " " + (lifts->item(r, 1) ? lifts->item(r, 1)->text().toStdString() : std::string());
            return p->routeInformation()->isVisible() ? shown : std::string();
        };
        return tab;
    }

    bool m_asked = false;
};

[[noreturn]] void failuresScenario()
{
    servicescene::FakeRun fake("servicefailuresscene");
    theFake() = &fake;
    const std::string work = demoscene::prepareWork("servicefailuresscene", 1280, 800);
    demoscene::writeServicesScene(work, fake.port(),
        "\nNETWORK/HTTP_TRANSFER_TIMEOUT = " + std::to_string(kTimeoutSeconds)
            + "\nSEARCH/DOWNLOAD_TIMEOUT_MS = " + std::to_string(kTimeoutSeconds * 1000) + "\n");
    fs::current_path(work);
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    qAddPreRoutine([] { new FailuresDriver; });
    auto [argc, argv] = shellscenario::commandLine({ "demo-services.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    theFake() = nullptr;
    fake.stop();
    shellscenario::finish();
}

// On a display of its own: no other test's window comes up and closes the
// combo boxes' lists in the middle of a choice.
class ServiceFailuresScene : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_F(ServiceFailuresScene, EveryServiceTabSaysWhatWentWrongAndKeepsItsResults)
{
    EXPECT_EXIT(failuresScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace servicefailures
