// The customer's points of interest in the layer tree as a new user meets
// them in the demo's services scene (data/demo/demo-services.tq3d, answered
// by the service fake over the demo's answers): the real program, in a
// child process of its own, with real clicks. The tree shows the
// customer's hotels under "Customer-POIs" and their category in German; a
// click on the hotels' box loads them; English from the menu bar renames
// the groups ("Familie" becomes "Family") and the hotels come again in
// English, still ticked. Every request to the customer service and to the
// route planner carried the language's code. A scene that names no
// language asks in German and shows the German tree.

#include "config/LanguageManager.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPWidget.h"
#include "terrain/search/customer/CustomerPoiDataInterface.h"
#include "terrain/search/customer/SHPCustomerFile.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/ui/MainWidget.h"
#include "tests/OwnDisplay.h"
#include "tests/search/DemoServicesScene.h"
#include "tests/support/ServiceSceneHarness.h"
#include "tests/terrain/ShellScenario.h"

#include <gtest/gtest.h>

#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidgetItem>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace customerlanguagescene {

using shellscenario::check;
namespace fs = std::filesystem;

const char* const kAlpenblickDe = "/Customer-POIs/Hotels/Familie/Hotel Alpenblick";
const char* const kAlpenblickEn = "/Customer-POIs/Hotels/Family/Hotel Alpenblick";
const char* const kTourDe = "/Customer-POIs/Touren/Gratweg";
const char* const kTourEn = "/Customer-POIs/Tours/Gratweg";

struct Case {
    const char* name;
    bool languagesInScene; // the demo's TRANSLATION_LANGUAGE_ID lines stay
};

// The case of this child process.
Case& currentCase()
{
    static Case c {};
    return c;
}

class LanguageDriver : public servicescene::SceneDriver {
public:
    LanguageDriver()
        : SceneDriver("the customer language scenario")
    {
    }

private:
    shp::SHPListView* tree() const { return mainWidget()->shapeWidget()->listView(); }
    QTreeWidgetItem* item(const char* path) const { return tree()->findItemByPath(QString::fromUtf8(path)); }
    bool ticked(const char* path) const
    {
        auto* entry = dynamic_cast<shp::SHPListItem*>(item(path));
        return entry && entry->isOn();
    }
    // Both hotels made and shown.
    bool hotelsShown() const
    {
        CustomerPoiDataInterface* service = CustomerPoiDataInterface::getInstance();
        customerpoi::SHPCustomerFile* points = service ? service->pointLayer() : nullptr;
        if (!points || points->idMap().size() < 2)
            return false;
        for (const auto& entry : points->idMap())
            if (!entry.second->isVisible())
                return false;
        return true;
    }
    std::string treeTop() const
    {
        std::string top;
        QTreeWidgetItem* customer = item("/Customer-POIs");
        for (int i = 0; customer && i < customer->childCount(); ++i)
            top += " '" + customer->child(i)->text(0).toStdString() + "'";
        return top.empty() ? std::string(" (no Customer-POIs)") : top;
    }

    void clickBox(QTreeWidgetItem* entry)
    {
        tree()->scrollToItem(entry);
        QCoreApplication::processEvents();
        QStyleOptionViewItem option;
        option.initFrom(tree()->viewport());
        option.rect = tree()->visualItemRect(entry);
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = tree()->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree());
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    }

    void step() override
    {
        switch (m_step) {
        case 0: // the scene comes up, the tree gets the customer's entries
            if (!waitForScene())
                return;
            if (!item(kAlpenblickDe) || !item(kTourDe)) {
                if (elapsed() > 120000)
                    end(false, "the customer's German entries did not come; Customer-POIs holds" + treeTop());
                return;
            }
            openTabHolding(tree());
            check(item("/Customer-POIs/Hotels/Wellness/Hotel Rose") != nullptr, "Rose is listed under Wellness");
            check(!item(kAlpenblickEn), "no English group while German is chosen");
            clickBox(item("/Customer-POIs/Hotels"));
            m_wait = 0;
            m_step = 1;
            return;
        case 1: // both hotels arrive, ticked in the tree
            if (!hotelsShown() || !ticked(kAlpenblickDe))
                return;
            testsupport::savePicture(tree()->grab().toImage(), "CustomerLanguageScene_tree_german");
            if (!currentCase().languagesInScene) {
                check(!chooseLanguage(LanguageManagement::EN), "a scene without languages offers no English");
                end(true, "");
                return;
            }
            check(chooseLanguage(LanguageManagement::EN), "the menu bar offers English");
            m_step = 2;
            return;
        case 2: // the tree in English, the hotels made again in English
            if (!item(kAlpenblickEn) || !item(kTourEn) || !hotelsShown() || !ticked(kAlpenblickEn)) {
                if (++m_wait > 1200)
                    end(false, "the customer's English entries did not come; Customer-POIs holds" + treeTop());
                return;
            }
            check(!item(kAlpenblickDe) && !item(kTourDe), "the German groups are gone");
            check(ticked(kAlpenblickEn) && ticked("/Customer-POIs/Hotels/Wellness/Hotel Rose"),
                "the hotels stay ticked in English");
            testsupport::savePicture(tree()->grab().toImage(), "CustomerLanguageScene_tree_english");
            end(true, "");
            return;
        default:
            return;
        }
    }
};

// The values of "lang" of the customer service's requests, per command, in
// the order the fake received them ("get_toc:DE get_toc:EN ...").
std::vector<std::string> customerLanguages(const std::string& requests, std::string& withoutCode)
{
    std::vector<std::string> asked;
    std::istringstream lines(requests);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("/cgi-bin/customers.php") == std::string::npos)
            continue;
        const QUrlQuery query(QUrl(QString::fromStdString(line)));
        const std::string code = query.queryItemValue("lang").toStdString();
        if (code.empty())
            withoutCode += line + "\n";
        asked.push_back(query.queryItemValue("command").toStdString() + ":" + code);
    }
    return asked;
}

bool has(const std::vector<std::string>& asked, const std::string& entry)
{
    return std::find(asked.begin(), asked.end(), entry) != asked.end();
}

[[noreturn]] void languageScenario()
{
    servicescene::FakeRun fake("customerlanguagescene");
    const std::string work = demoscene::prepareWork("customerlanguagescene", 1100, 800);
    std::string scene = demoscene::servicesScene(fake.port());
    if (!currentCase().languagesInScene)
        scene = std::regex_replace(scene, std::regex("(^|\\n)TRANSLATION_LANGUAGE_ID_[0-9]+ *=[^\\n]*"), "$1");
    check((scene.find("TRANSLATION_LANGUAGE_ID_1 = EN") != std::string::npos) == currentCase().languagesInScene,
        "the scene names its languages as the case says");
    std::ofstream(work + "/demo-services.tq3d") << scene;
    fs::current_path(work);
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    qAddPreRoutine([] { new LanguageDriver; });
    auto [argc, argv] = shellscenario::commandLine({ "demo-services.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");

    const std::string requests = fake.file("requests.log");
    std::string withoutCode;
    const std::vector<std::string> asked = customerLanguages(requests, withoutCode);
    check(withoutCode.empty(), "every request to the customer service names its language:\n" + withoutCode);
    for (const char* entry : { "get_languages:DE", "get_toc:DE", "get_toc:EN", "get_info:DE" })
        check(has(asked, entry), std::string("the customer service was asked ") + entry);
    check(requests.find("idLanguage=DE&") != std::string::npos, "the route planner was asked in German");
    check(requests.find("idLanguage=&") == std::string::npos, "the route planner is never asked without a language");
    if (currentCase().languagesInScene) {
        check(has(asked, "get_info:EN"), "the hotels were asked again in English");
        check(requests.find("idLanguage=EN&") != std::string::npos, "the route planner was asked in English");
        // After the change every record and search goes out in English.
        const auto firstEnglishInfo = std::find(asked.begin(), asked.end(), "get_info:EN");
        check(std::find(firstEnglishInfo, asked.end(), "get_info:DE") == asked.end(),
            "no German record is asked after the change");
    } else {
        check(!has(asked, "get_info:EN"), "nothing is asked in English");
    }
    fake.stop();
    shellscenario::finish();
}

// On a display of its own: no other test's window comes up and takes the
// clicks.
class CustomerPoiLanguageScene : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_P(CustomerPoiLanguageScene, TheCustomersObjectsStandInTheTreeInTheLanguageChosen)
{
    currentCase() = GetParam();
    EXPECT_EXIT(languageScenario(), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Languages, CustomerPoiLanguageScene,
    ::testing::Values(Case { "GermanThenEnglish", true }, Case { "SceneWithoutLanguages", false }),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace customerlanguagescene
