// The customer's hotel search as a new user meets it in the demo's services
// scene (data/demo/demo-services.tq3d, answered by the service fake over
// the demo's answers): the real program, in a child process of its own,
// with real clicks and keys. The user opens "Customer POIs", types a name
// and clicks "Suche": the page says "Suche läuft ..." and then "Suche
// abgeschlossen."; the hit is drawn in the 3-D view, ticked in the layer
// tree and pops up its page with a picture. A second search by Return
// takes the first hit's mark away and marks the second. English from the
// menu bar fills the choosers with the service's English lists. Pictures
// of each step are kept.

#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPWidget.h"
#include "terrain/search/customer/CustomerPoiDataInterface.h"
#include "terrain/search/customer/CustomerPoiWidget.h"
#include "terrain/search/customer/SHPCustomerFile.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/AdvertisementDialog.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/SHPAbstractHtmlWidget.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/OwnDisplay.h"
#include "tests/ServiceFakeProcess.h"
#include "tests/TestOutput.h"
#include "tests/search/DemoServicesScene.h"
#include "tests/terrain/ShellScenario.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDate>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace customersearchscene {

using shellscenario::check;
namespace fs = std::filesystem;

// Category, sub-category and name make up a path in the layer tree. The driver uses these two to
// find, click and check the entries.
const char* const kRosePath = "/Customer-POIs/Hotels/Wellness/Hotel Rose";
const char* const kAlpenblickPath = "/Customer-POIs/Hotels/Familie/Hotel Alpenblick";

void writeFile(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The demo's relief and the services scene, the fake's port in its keys;
// pages pop up for the objects a search marks.
std::string prepareScene(int port)
{
    // prepareWork gives the work folder back; the scene, the pop-up pages and the current
    // directory all hang on it.
    const std::string work = demoscene::prepareWork("customersearchscene", 1100, 760);
    demoscene::writeServicesScene(work, port,
        "\nADVERTISMENT_DIALOG = 1\nSHOW_ADVERTISEMENT = 1\n"
        "# German and English in the menu bar.\nTRANSLATION_LANGUAGE_ID_0 = DE\nTRANSLATION_LANGUAGE_ID_1 = EN\n");
    // The hotels' pop-up pages, each with a picture.
    fs::create_directories(work + "/popup");
    for (const char* name : { "rose", "alpenblick" }) {
        QImage picture(160, 100, QImage::Format_RGB32);
        // The colour is what step 4 looks for in the pop-up. Rose's (200, 30, 60) meets its limits
        // of red over 170, green under 70 and blue under 100; Alpenblick's (30, 120, 200) meets
        // none of them, so the wrong page cannot pass.
        picture.fill(std::string(name) == "rose" ? QColor(200, 30, 60) : QColor(30, 120, 200));
        check(picture.save(QString::fromStdString(work + "/popup/" + name + ".png")), "the pop-up picture is written");
        // The picture is named without a folder, so it has to lie beside the page.
        writeFile(work + "/popup/" + name + ".html",
            std::string("<html><body><h2>Angebot ") + name + "</h2><img src=\"" + name + ".png\"></body></html>");
    }
    // The scene is given on the command line by its bare name, which is looked up from here.
    fs::current_path(work);
    return work;
}

// The demo's hotels with pop-up pages, as the fake's search finds them.
void writeSearchAnswers(const std::string& answers, const std::string& work)
{
    // Popup carries the path of the hotel's page, so the work folder must be known first. The ids
    // and the sub-categories 12 and 13 match the hotels and tree paths the driver checks.
    writeFile(answers + "/customer/search/1.txt",
        "Id:900001;Name:Hotel Rose;Geometry:POINT Z (10.300 46.985 3600);category:1;sub_category:12;"
        "classification:4;city:7;Popup:"
            + work + "/popup/rose.html;Timestamp:3\n"
                     "Id:900002;Name:Hotel Alpenblick;Geometry:POINT Z (10.330 46.995 3600);category:1;"
                     "sub_category:13;classification:3;city:7;Popup:"
            + work + "/popup/alpenblick.html;Timestamp:3\n");
}

// Plays the user from within the program's event loop. Every 50 ms tick() looks at m_step, and
// either returns to wait or checks, acts and moves on. The steps run 0, 1, 2, 3, 31, 32, 4, 5, 6,
// 7; m_wait counts ticks within a step and must be 0 when a step that counts begins.
class SearchDriver : public QObject {
public:
    SearchDriver()
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(50);
    }

private:
    DidedezEzavazApplication* app() const { return DidedezEzavazApplication::instance(); }
    TerrainEngineWidget* view() const { return app()->engineWidget(); }
    CustomerPoiWidget* panel() const { return app()->mainWidget()->customerPois(); }
    shp::SHPListView* tree() const
    {
        shp::SHPWidget* shapes = view() ? view()->shapeWidget() : nullptr;
        return shapes ? shapes->listView() : nullptr;
    }
    // Looked up by object name at each call, since the dialog may not exist yet; null until then.
    AdvertisementDialog* popup() const
    {
        return app()->mainWidget()->findChild<AdvertisementDialog*>(QStringLiteral("advertisementDialog"));
    }
    unsigned shapesRendered() const { return app()->mainWidget()->shapeRenderer()->shapesRendered(); }
    // Null while the service is missing or the point layer has no object of that id, which is the
    // normal state of a hotel that has not been loaded. Callers tell that apart from a hidden
    // hotel.
    shp::SHPObject* hotel(const char* id) const
    {
        CustomerPoiDataInterface* service = CustomerPoiDataInterface::getInstance();
        return service ? service->pointLayer()->objectById(id) : nullptr;
    }
    // An entry that is missing from the tree counts as not ticked, because the cast of a null
    // pointer gives null.
    bool ticked(const char* path) const
    {
        auto* item = dynamic_cast<shp::SHPListItem*>(tree()->findItemByPath(QString::fromUtf8(path)));
        return item && item->isOn();
    }
    QString status() const { return panel()->hotelStatus()->text(); }

    // Success and failure both leave through here. With the timer stopped no later step runs, even
    // if the caller still sets m_step; closing the window makes startApplication return.
    void end(bool ok, const std::string& why)
    {
        check(ok, why);
        m_timer.stop();
        app()->mainWidget()->close();
    }

    // A frame drawn afresh once the view has rested; then its picture.
    bool rested(const QString& picture)
    {
        // Expects m_wait at 0 on the first call. The fresh frame is asked for once, at the 15th
        // tick, and has ten more ticks, half a second, to be drawn. Then the picture is saved, the
        // count goes back to 0 for the next step, and the caller may go on.
        if (++m_wait == 15)
            view()->update();
        if (m_wait < 25)
            return false;
        testsupport::savePicture(view()->grabFrame(), picture);
        m_wait = 0;
        return true;
    }

    void tick()
    {
        // Five minutes for the whole search. The message gathers what tells the stuck places
        // apart: the step, the status line and the state of the pop-up with its page.
        if (m_clock.elapsed() > 300000) {
            AdvertisementDialog* dialog = popup();
            end(false,
                "the search did not finish in time, step " + std::to_string(m_step) + ", status '"
                    + (panel() ? status().toStdString() : std::string()) + "', pop-up "
                    + (dialog ? (dialog->isVisible() ? "shown " : "hidden ")
                                + dialog->htmlWidget()->currentUrl().toString().toStdString()
                              : std::string("missing")));
            return;
        }
        switch (m_step) {
        case 0: // the scene comes up, the choosers and the tree get the customer's entries
            // Each pointer is tested before the next call uses it, and ++m_wait comes last, so the
            // 40 ticks, about two seconds, begin when the scene is ready.
            if (!app() || !app()->mainWidget() || !app()->mainWidget()->isVisible() || !view()
                || !view()->isSceneReady() || !tree() || ++m_wait < 40)
                return;
            if (!panel()) {
                end(false, "the window has the customer panel");
                return;
            }
            // The lists and the tree are filled from the service's answers, which come some time
            // after the scene. m_wait stays at 40 or above meanwhile, so each further tick gets as
            // far as this test.
            if (panel()->chooser("city")->count() < 2 || !tree()->findItemByPath(QString::fromUtf8(kRosePath))) {
                // Gives up after two minutes, ahead of the general limit, with the cities counted,
                // the top entries of the tree and the current language in the message.
                if (m_clock.elapsed() > 120000) {
                    std::string top;
                    for (int i = 0; i < tree()->topLevelItemCount(); ++i)
                        top += " '" + tree()->topLevelItem(i)->text(0).toStdString() + "'";
                    end(false,
                        "the customer's entries did not come: " + std::to_string(panel()->chooser("city")->count())
                            + " cities, tree:" + top + ", language '"
                            + LanguageManagement::LanguageManager::instance().codeOf(
                                LanguageManagement::LanguageManager::instance().currentLanguage())
                            + "'");
                }
                return;
            }
            // rested() asks for its frame when the count is exactly 15, so it must not start from
            // the 40 reached here.
            m_wait = 0;
            m_step = 1;
            return;
        case 1:
            if (!rested("CustomerSearchScene_before"))
                return;
            openPanel();
            typeAndClick();
            m_step = 2;
            return;
        case 2: // the answer marks Rose
            // typeAndClick() has already seen this text after the click, so any other text now is
            // the outcome of the search and not a state from before it.
            if (status() == QStringLiteral("Suche läuft ..."))
                return;
            check(status() == QStringLiteral("Suche abgeschlossen."), "the search ends: " + status().toStdString());
            check(hotel("900001") && hotel("900001")->isVisible(), "Rose is marked in the view");
            // Alpenblick may be absent from the layer or present but hidden; both mean that the
            // search for Rose did not mark it.
            check(!hotel("900002") || !hotel("900002")->isVisible(), "Alpenblick is not");
            check(ticked(kRosePath), "Rose is ticked in the tree");
            m_step = 3;
            return;
        case 3: // the view rests with Rose; a frame without her for comparison
            if (!rested("CustomerSearchScene_rose_found"))
                return;
            m_withRose = shapesRendered();
            // Hides Rose for one count and shows her again for the next, so that the comparison is
            // between two frames that differ in nothing else the driver does. Steps 31 and 32 each
            // give the view ten ticks, half a second, to draw.
            hotel("900001")->setVisible(false);
            view()->update();
            m_step = 31;
            return;
        case 31: // and with her again: she is the one shape more
            if (++m_wait < 10)
                return;
            m_wait = 0;
            m_withoutRose = shapesRendered();
            hotel("900001")->setVisible(true);
            view()->update();
            m_step = 32;
            return;
        case 32:
            if (++m_wait < 10)
                return;
            m_wait = 0;
            // Measured again after Rose came back; step 6 compares with this value. If 4 shapes
            // were drawn without her, exactly 5 are expected here.
            m_withRose = shapesRendered();
            check(m_withRose == m_withoutRose + 1,
                "Rose is drawn: " + std::to_string(m_withRose) + " shapes a frame, "
                    + std::to_string(m_withoutRose) + " without her");
            openTreeTab();
            clickTreeEntry(kRosePath);
            m_step = 4;
            return;
        case 4: { // Rose's page pops up with its picture
            AdvertisementDialog* dialog = popup();
            // The count begins when the dialog is visible, which leaves the page about a second to
            // load and be painted.
            if (!dialog || !dialog->isVisible() || ++m_wait < 20)
                return;
            if (dialog->width() < 300 || dialog->height() < 200) {
                // The window's first showing keeps a small size; the user
                // pulls it larger.
                dialog->resize(420, 300);
                // Waits the 20 ticks again, so the page is laid out at the new size before it is
                // grabbed. At 420 by 300 the dialog passes the size test next time.
                m_wait = 0;
                return;
            }
            m_wait = 0;
            const QString page = dialog->htmlWidget()->currentUrl().toString();
            check(page.endsWith(QStringLiteral("popup/rose.html")), "Rose's pop-up page shows: " + page.toStdString());
            const QImage shown = dialog->grab().toImage();
            testsupport::savePicture(shown, "CustomerSearchScene_rose_popup");
            int red = 0;
            // Looks at every second pixel in both directions. The 160 by 100 picture, shown whole
            // and unscaled, gives 80 times 50, or 4000 samples, so the 200 asked for leave room
            // for a picture that is partly cut off.
            for (int y = 0; y < shown.height(); y += 2)
                for (int x = 0; x < shown.width(); x += 2) {
                    const QColor c = shown.pixelColor(x, y);
                    red += c.red() > 170 && c.green() < 70 && c.blue() < 100;
                }
            check(red > 200, "the page's picture is in the pop-up: " + std::to_string(red) + " red samples");
            // The tree's tab was opened in step 32, so the panel has to come to the front again
            // before it can be typed into.
            openPanel();
            searchAgainByReturn();
            m_step = 5;
            return;
        }
        case 5: // the second search moves the mark
            // The first search left the same text, but searchAgainByReturn() has checked that it
            // changed to the running one, so this is the end of the second search. Waiting for
            // 900002 as well keeps the checks below from using a null pointer.
            if (status() != QStringLiteral("Suche abgeschlossen.") || !hotel("900002"))
                return;
            check(!hotel("900001")->isVisible(), "the second search takes Rose's mark away");
            check(hotel("900002")->isVisible(), "and marks Alpenblick");
            check(!ticked(kRosePath) && ticked(kAlpenblickPath), "in the tree as well");
            m_step = 6;
            return;
        case 6:
            if (!rested("CustomerSearchScene_alpenblick_found"))
                return;
            // One hotel goes and one comes, so the count must equal the one with Rose. A higher
            // count would mean that her mark is still drawn.
            check(shapesRendered() == m_withRose,
                "Alpenblick is drawn in Rose's stead: " + std::to_string(shapesRendered()) + " shapes, with Rose "
                    + std::to_string(m_withRose));
            chooseEnglish();
            m_step = 7;
            return;
        case 7: { // the choosers in English
            QComboBox* classes = panel()->chooser("classification");
            // The star class serves as the sign that the English lists have arrived. They come
            // from the service after the click on the menu bar, so up to 100 ticks, about five
            // seconds, are allowed.
            if (classes->count() < 3 || classes->itemText(1) != QStringLiteral("3 stars")) {
                if (++m_wait > 100)
                    end(false, "the choosers are not in English: " + classes->itemText(1).toStdString());
                return;
            }
            check(panel()->chooser("tour_sub_category")->itemText(1) == QStringLiteral("Summit"),
                "the tour category in English");
            testsupport::savePicture(panel()->grab().toImage(), "CustomerSearchScene_panel_english");
            end(true, "");
            return;
        }
        default:
            return;
        }
    }

    // Used before each search, because the tests click and type into the panel's own widgets,
    // which must be showing for that.
    void openPanel()
    {
        TabContainerWidget* explorer = app()->mainWidget()->explorerTabWidget();
        const int index = explorer->indexOf(panel());
        check(index >= 0, "the explorer holds the customer panel");
        check(explorer->tabText(index) == QStringLiteral("Customer POIs"), "the tab is named \"Customer POIs\"");
        clickTab(index);
    }

    // The explorer's tab of the page that holds the layer tree.
    void openTreeTab()
    {
        TabContainerWidget* explorer = app()->mainWidget()->explorerTabWidget();
        for (int index = 0; index < explorer->count(); ++index) {
            // The tree may lie at any depth within a page, so the page is asked whether it is an
            // ancestor rather than compared with the tree.
            if (explorer->page(index)->isAncestorOf(tree())) {
                clickTab(index);
                return;
            }
        }
        check(false, "a tab holds the layer tree");
    }

    // The explorer may be one of two kinds. A TabWidget has a tab bar, whose rectangle for the
    // index is clicked; otherwise the tabs are buttons, found by the tab's text. Hidden buttons
    // are passed over, and the check at the end holds for both kinds.
    void clickTab(int index)
    {
        TabContainerWidget* explorer = app()->mainWidget()->explorerTabWidget();
        if (auto* tabs = dynamic_cast<TabWidget*>(explorer)) {
            QTabBar* bar = tabs->tabWidget()->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        } else {
            for (QAbstractButton* button : explorer->findChildren<QAbstractButton*>()) {
                if (button->text() == explorer->tabText(index) && button->isVisible())
                    QTest::mouseClick(button, Qt::LeftButton);
            }
        }
        QCoreApplication::processEvents();
        check(explorer->currentIndex() == index, "the click opens the tab " + explorer->tabText(index).toStdString());
    }

    // The first click puts the keyboard focus into the line. The running text is checked at once
    // after the button's click, before control goes back to the event loop, and step 2 builds on
    // having seen it.
    void typeAndClick()
    {
        QLineEdit* line = panel()->hotelSearchLine();
        QTest::mouseClick(line, Qt::LeftButton);
        QTest::keyClicks(line, QStringLiteral("Rose"));
        check(line->text() == QStringLiteral("Rose"), "the name is typed");
        QTest::mouseClick(panel()->hotelSearchButton(), Qt::LeftButton);
        check(status() == QStringLiteral("Suche läuft ..."), "the page says the search runs: " + status().toStdString());
    }

    // Clicks the middle of the entry's row, not its check box. The row is scrolled into sight
    // first, since its rectangle is in viewport coordinates.
    void clickTreeEntry(const char* path)
    {
        QTreeWidgetItem* item = tree()->findItemByPath(QString::fromUtf8(path));
        check(item != nullptr, std::string("the tree lists ") + path);
        if (!item)
            return;
        tree()->scrollToItem(item);
        QCoreApplication::processEvents();
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->visualItemRect(item).center());
    }

    void searchAgainByReturn()
    {
        QLineEdit* line = panel()->hotelSearchLine();
        QTest::mouseClick(line, Qt::LeftButton);
        // Selects the old "Rose", so that the typed name replaces it; without this the new letters
        // would be added to the old ones.
        QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(line, QStringLiteral("Alpenblick"));
        // Takes the way over the keyboard, where the first search used the button, so both ways to
        // start a search are covered.
        QTest::keyClick(line, Qt::Key_Return);
        check(status() == QStringLiteral("Suche läuft ..."), "Return searches: " + status().toStdString());
    }

    // The menu bar's language entry "Englisch", clicked.
    void chooseEnglish()
    {
        QMenuBar* bar = app()->mainWidget()->menuBar();
        for (QAction* action : bar->actions()) {
            // A language entry is known by the language number in its data, not by its text, which
            // may itself be translated.
            if (action->data().toInt() != int(LanguageManagement::EN) || !action->isVisible())
                continue;
            const QRect where = bar->actionGeometry(action);
            // An entry that has no place in the bar gives an invalid rectangle and cannot be
            // clicked, so the loop goes on to the next. If none is left, the scenario ends as
            // failed.
            if (where.isValid()) {
                QTest::mouseClick(bar, Qt::LeftButton, {}, where.center());
                return;
            }
        }
        end(false, "the menu bar offers English");
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_step = 0;
    int m_wait = 0;
    unsigned m_withRose = 0;
    unsigned m_withoutRose = 0;
};

// The order follows from what each part needs: the fake's port goes into the scene, and the
// scene's work folder goes into the search answers. These are therefore written while the fake is
// already running, but before the program can ask for them.
[[noreturn]] void searchScenario()
{
    const std::string answers = (testoutput::path("shell-scenarios") / "customersearchscene-answers").string();
    // A fresh folder makes sure that requests.log holds the requests of this run alone.
    fs::remove_all(answers);
    fs::create_directories(fs::path(answers).parent_path());
    // Works on a copy, so the search answers written below do not change the demo's own data.
    // fs::copy does not make missing parents, hence the line before.
    fs::copy(std::string(VELMAROK_DEMO_DIR) + "/services", answers, fs::copy_options::recursive);
    QProcess fake;
    fake.start(VELMAROK_SERVICEFAKE, { "--answers", QString::fromStdString(answers) });
    const int port = servicefaketest::listeningPort(fake);
    check(port > 0, "the service fake starts");
    const std::string work = prepareScene(port);
    writeSearchAnswers(answers, work);
    // Must come before startApplication, since Qt chooses its platform when the application object
    // is built.
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Runs while the application object is constructed, so the driver's timer is in place before
    // the main window exists. The driver is not deleted and lives as long as the process.
    qAddPreRoutine([] { new SearchDriver; });
    auto [argc, argv] = shellscenario::commandLine({ "demo-services.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    const std::string requests = shellscenario::readFile(answers + "/requests.log");
    // Written in the form the request uses, as in 2024-05-07, so that it can be compared as text.
    const std::string today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    check(requests.find("command=get_locations&search=Rose&category=1&start_date=" + today) != std::string::npos,
        "the fake got the typed search with today's booking period: " + requests);
    check(requests.find("command=get_locations&search=Alpenblick&category=1") != std::string::npos,
        "and the second one");
    // Needed by hand, as the function ends the process without returning and the destructor of
    // QProcess is not reached.
    fake.kill();
    fake.waitForFinished(5000);
    shellscenario::finish();
}

class CustomerPoiSearchScene : public ::testing::Test {
protected:
    // The child process starts the test program afresh instead of going on from a fork, because
    // the application needs a process that has no Qt state yet.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_F(CustomerPoiSearchScene, TypingANameAndClickingSucheMarksTheHotelAndPopsUpItsPage)
{
    // The child must end with code 0, which it does through shellscenario::finish(); a crash or
    // another code fails the test.
    EXPECT_EXIT(searchScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace customersearchscene
