// The customer's points of interest as a new user meets them: the real
// program on the demo's relief, in a child process of its own, with the
// customer service answered by the service fake. The layer tree shows
// "Customer-POIs"; a real click on the box of the hotels' category makes
// the program fetch them and draw them over the relief (a picture is
// kept). A second start over the same disk cache shows them again without
// asking the service for their records.

#include "net/DiskCache.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPWidget.h"
#include "terrain/search/customer/CustomerPoiDataInterface.h"
#include "terrain/search/customer/SHPCustomerFile.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/search/DemoServicesScene.h"
#include "tests/ServiceFakeProcess.h"
#include "tests/terrain/ShellScenario.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

namespace customerscene {

using shellscenario::check;
namespace fs = std::filesystem;

// Goes both into the fake's key file and into the scene's CUSTOMER/SERVER_KEY, so the two sides
// hold the same text.
const char* const kKey = "918273645";

// Must name the same folder that prepareWork sets up for "customerscene", since the later steps
// reach work, home and runtime through this path. The fake's answers lie beside it, at this path
// with "-answers" added.
std::string root()
{
    return (testoutput::path("shell-scenarios") / "customerscene").string();
}

// Makes the missing parent folders first, because an ofstream does not create them. Binary mode
// keeps the line ends as written, and a file already there is replaced.
void writeFile(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Where the two hotels stand (longitude, latitude), near the demo's centre.
constexpr double kRose[2] = { 10.300, 46.985 };
constexpr double kAlpenblick[2] = { 10.330, 46.995 };

void writeHotels(const std::string& answers, double roseHeight, double alpenblickHeight)
{
    const std::string c = answers + "/customer/";
    writeFile(c + "poi/900001.txt",
        "Id:900001;Name:Hotel Rose;Geometry:POINT Z (" + std::to_string(kRose[0]) + " " + std::to_string(kRose[1])
            + " " + std::to_string(roseHeight) + ");category:1;sub_category:12;Timestamp:3");
    writeFile(c + "poi/900002.txt",
        "Id:900002;Name:Hotel Alpenblick;Geometry:POINT Z (" + std::to_string(kAlpenblick[0]) + " "
            + std::to_string(kAlpenblick[1]) + " " + std::to_string(alpenblickHeight)
            + ");category:1;sub_category:13;Timestamp:3");
}

// The customer near the demo's centre: two hotels, above the relief's
// highest peaks so that nothing hides them, and a tour.
void writeAnswers(const std::string& answers)
{
    const std::string c = answers + "/customer/";
    writeFile(c + "key", kKey);
    writeFile(c + "languages.txt", "Language:DE\nLanguage:EN\n");
    // Both languages get the same lists, so the tree paths the driver looks for do not depend on
    // the language chosen. Rose has category 1 and sub_category 12, which gives
    // /Customer-POIs/Hotels/Wellness/Hotel Rose.
    for (const char* code : { "DE", "EN" }) {
        const std::string s = std::string("_") + code + ".txt";
        writeFile(c + "get_category_list" + s, "Id:1;Name:Hotels\nId:2;Name:Touren\n");
        writeFile(c + "get_sub_category_list" + s, "Id:12;Name:Wellness\nId:13;Name:Familie\n");
        for (const char* list : { "get_hotel_sub_category_list", "get_tour_sub_category_list",
                 "get_classification_list", "get_city_list" })
            writeFile(c + list + s, "Id:1;Name:Eins\n");
        writeFile(c + "get_toc" + s,
            "Id:900001;Name:Hotel Rose;GeometryType:Point;category:1;sub_category:12;Timestamp:3\n"
            "Id:900002;Name:Hotel Alpenblick;GeometryType:Point;category:1;sub_category:13;Timestamp:3\n"
            "Id:900003;Name:Gratweg;GeometryType:Path;category:2;Timestamp:3\n");
    }
    writeHotels(answers, 3600.0, 3600.0);
    writeFile(c + "poi/900003.txt", "Id:900003;Name:Gratweg;Geometry:MULTILINESTRING ((10.30 46.98 3600,10.33 "
                                    "47.00 3600));category:2;Timestamp:3");
}

// HOME and the XDG folders below the scenario's home, as freshScenario sets
// them, without emptying the folder (the second start finds the first's).
void useScenarioHome()
{
    const std::string r = root();
    setenv("HOME", (r + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (r + "/home/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (r + "/home/config").c_str(), 1);
    fs::create_directories(r + "/runtime");
    // The XDG base directory specification asks for a runtime folder that its owner alone can
    // enter.
    fs::permissions(r + "/runtime", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (r + "/runtime").c_str(), 1);
    setenv("VELMAROK_ANSWER_DIALOGS", "1", 1);
}

void prepareScene()
{
    demoscene::prepareWork("customerscene", 1000, 700);
}

// The scene: the demo with the service's address and key.
void writeCustomerKeys(int port)
{
    // Each run starts its own fake and learns its port then, so the scene file is written anew per
    // run, even where the rest of the work folder is kept.
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/cgi-bin/";
    std::ofstream(root() + "/work/customer.tq3d")
        << "#!include demo.tq3d\nAVAILABILITY/CUSTOMER_POIS = 1\nCUSTOMER/INFO_URL = " << base << "customers.php\nCUSTOMER/HOVERIMAGE_URL = " << base
        << "hoverimage.php\nCUSTOMER/SERVER_KEY = " << kKey << "\n";
}

// Ticks an entry's check box as a user would. The style is asked where it draws the box within the
// entry's row, and the click goes to the middle of that rectangle. The row's rectangle is in
// viewport coordinates, so the viewport gets the click.
void clickBox(shp::SHPListView* list, QTreeWidgetItem* item)
{
    // The entry has to be scrolled into sight, and the events worked off, before its rectangle is
    // asked for; otherwise the click could miss the row.
    list->scrollToItem(item);
    QCoreApplication::processEvents();
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualItemRect(item);
    // Without this feature the style takes the row to have no check box and gives no useful
    // rectangle for it.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
}

// The disk cache of the scene: a plain scene has no map server, whose
// connection would bring one.
std::unique_ptr<voskletNet::DiskCache>& sceneCache()
{
    // Handed out by reference, so that customerScenario can fill it before the program starts and
    // clear it afterwards, while the driver's cache source reads it at the time of each call.
    static std::unique_ptr<voskletNet::DiskCache> cache;
    return cache;
}

// Plays the user from inside the running program. A timer calls tick() every 50 ms, and m_step
// says what is awaited: 0 the scene and the tree, 1 the click on the hotels, 2 the hotels in the
// view. A step whose condition is not yet met returns and is tried again at the next tick, so the
// program's event loop is never held up by waiting.
class CustomerDriver : public QObject {
public:
    explicit CustomerDriver(int run)
        : m_run(run)
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(50);
    }

private:
    DidedezEzavazApplication* app() const { return DidedezEzavazApplication::instance(); }
    TerrainEngineWidget* view() const { return app()->engineWidget(); }
    shp::SHPListView* tree() const
    {
        // Null as long as the view or its shape widget is missing. The application itself must
        // exist already, as view() goes through app().
        shp::SHPWidget* shapes = view() ? view()->shapeWidget() : nullptr;
        return shapes ? shapes->listView() : nullptr;
    }
    QImage picture() const
    {
        // The pixels are read from the view's back buffer, which needs the view's OpenGL context
        // to be the current one.
        view()->makeCurrent();
        return testsupport::readBackBuffer(view()->width(), view()->height());
    }
    unsigned shapesRendered() const { return app()->mainWidget()->shapeRenderer()->shapesRendered(); }

    // The one way out for success and failure alike. The timer stops before the window closes, so
    // no further tick reaches a window that is going away; the closing then lets startApplication
    // return in customerScenario.
    void end(bool ok, const std::string& why)
    {
        check(ok, why);
        m_timer.stop();
        app()->mainWidget()->close();
    }

    void tick()
    {
        // Three minutes for the whole run. The message names the step that was stuck.
        if (m_clock.elapsed() > 180000) {
            end(false, "run " + std::to_string(m_run) + " did not finish in time, step " + std::to_string(m_step));
            return;
        }
        switch (m_step) {
        case 0: // the scene comes up and the tree gets the customer's entries
            // (the program's start-up gave the service the map server's cache)
            CustomerPoiDataInterface::setDiskCacheSource([] { return sceneCache().get(); });
            // The order of the tests matters: each pointer is checked before the next call goes
            // through it. ++m_wait stands last, so it counts just the ticks at which all else is
            // ready, and 40 of them give the scene about two seconds to settle.
            if (!app() || !app()->mainWidget() || !app()->mainWidget()->isVisible() || !view()
                || !view()->isSceneReady() || !tree() || ++m_wait < 40)
                return;
            if (!tree()->findItemByPath(QStringLiteral("/Customer-POIs/Hotels/Wellness/Hotel Rose")))
                return;
            check(tree()->findItemByPath(QStringLiteral("/Customer-POIs")) != nullptr,
                "the tree shows \"Customer-POIs\"");
            // Step 1 compares the count with exactly 15. Left at 40 or more, it would never ask
            // for its fresh frame.
            m_wait = 0;
            m_step = 1;
            return;
        case 1: { // the view rests; a click on the hotels' box
            // A frame drawn afresh, then its count of shapes.
            if (++m_wait == 15)
                view()->update();
            // The frame is asked for once, at the 15th tick (750 ms), and has five more ticks, 250
            // ms, to be drawn before it is read.
            if (m_wait < 20)
                return;
            testsupport::savePicture(picture(), QString("CustomerScene_run%1_before").arg(m_run));
            // Must be taken before the click, as step 2 measures the hotels against it.
            m_before = shapesRendered();
            QTreeWidgetItem* hotels = tree()->findItemByPath(QStringLiteral("/Customer-POIs/Hotels"));
            check(hotels != nullptr, "the hotels' category is in the tree");
            if (!hotels) {
                end(false, "no category");
                return;
            }
            clickBox(tree(), hotels);
            m_wait = 0;
            m_step = 2;
            return;
        }
        case 2: { // both hotels arrive and are shown
            CustomerPoiDataInterface* service = CustomerPoiDataInterface::getInstance();
            customerpoi::SHPCustomerFile* points = service ? service->pointLayer() : nullptr;
            // The records come over the network after the click, so the map may still be empty or
            // hold one hotel. m_wait starts to count when both are there and visible.
            if (!points || points->idMap().size() < 2)
                return;
            bool shown = true;
            for (const auto& entry : points->idMap())
                shown = shown && entry.second->isVisible();
            if (!shown)
                return;
            if (++m_wait == 15)
                view()->update();
            if (m_wait < 20)
                return;
            const unsigned with = shapesRendered();
            testsupport::savePicture(picture(), QString("CustomerScene_run%1_hotels_shown").arg(m_run));
            // Two hotels must add at least two shapes to the frame: with 5 before, 7 or more pass.
            check(with >= m_before + 2,
                "the hotels are drawn: " + std::to_string(with) + " shapes a frame, " + std::to_string(m_before)
                    + " before");
            // Just the hotels' box was ticked, so the tour 900003, although listed in get_toc,
            // must not have been fetched.
            check(service->lineLayer()->idMap().empty(), "the tours stay unloaded");
            end(true, "");
            return;
        }
        default:
            return;
        }
    }

    int m_run;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_step = 0;
    int m_wait = 0;
    unsigned m_before = 0;
};

// One whole start of the program, meant for a child process of its own. Run 1 sets everything up;
// run 2 depends on the work folder, the disk cache and the fake's counts that run 1 left behind.
[[noreturn]] void customerScenario(int run)
{
    const std::string answers = root() + "-answers";
    if (run == 1) {
        // Removing the folder also sets the fake's counts back. Run 2 keeps it, because its checks
        // read the totals of both starts.
        fs::remove_all(answers);
        writeAnswers(answers);
    }
    QProcess fake;
    fake.start(VELMAROK_SERVICEFAKE, { "--answers", QString::fromStdString(answers) });
    const int port = servicefaketest::listeningPort(fake);
    check(port > 0, "the service fake starts");
    if (run == 1)
        prepareScene();
    else
        useScenarioHome();
    writeCustomerKeys(port);
    // The scene is named on the command line without a folder, so the program has to start in the
    // one that holds it.
    fs::current_path(root() + "/work");
    sceneCache() = std::make_unique<voskletNet::DiskCache>(root() + "/work/cache", root() + "/work/persistent");
    // Qt reads this variable while the application object is built, so it must be set before
    // startApplication.
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int currentRun = 0;
    currentRun = run;
    // Qt runs the routine when the application object is constructed, early enough for the driver
    // to see the start-up. It takes a plain function pointer, so the lambda cannot capture run;
    // the static currentRun carries it instead.
    qAddPreRoutine([] { new CustomerDriver(currentRun); });
    auto [argc, argv] = shellscenario::commandLine({ "customer.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    // The source is taken away before the cache it hands out is destroyed.
    CustomerPoiDataInterface::setDiskCacheSource(nullptr);
    sceneCache().reset();
    const std::string counts = shellscenario::readFile(answers + "/customer/counts.txt");
    // The line end in the search text keeps "get_info 10" from passing for 1. After run 2 the
    // count must still be 1, whereas get_languages must have gone up to 2.
    check(counts.find("get_info 1\n") != std::string::npos,
        "one request for records in both runs together: " + counts);
    check(counts.find("get_languages " + std::to_string(run) + "\n") != std::string::npos,
        "the languages asked for once per start: " + counts);
    // This function does not return, so the fake is ended by hand and not left to the destructor
    // of QProcess.
    fake.kill();
    fake.waitForFinished(5000);
    shellscenario::finish();
}

class CustomerPoiScene : public ::testing::Test {
protected:
    // In this style the child process runs the test program afresh and does not go on from a mere
    // fork, so the application starts in a clean process without threads or Qt state of the
    // parent.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CustomerPoiScene, AClickShowsTheHotelsAndASecondStartTakesThemFromTheDiskCache)
{
    // The order is fixed: the second start finds its records in the disk cache that the first one
    // filled.
    EXPECT_EXIT(customerScenario(1), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(customerScenario(2), ::testing::ExitedWithCode(0), "");
}

} // namespace customerscene
