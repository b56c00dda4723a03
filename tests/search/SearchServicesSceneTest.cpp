// The tourism search as a new user meets it in the demo's services scene
// (data/demo/demo-services.tq3d, answered by the service fake over the
// demo's answers in data/demo/services/): the real program, in a child
// process of its own, with real clicks. The user opens "Urlaub suchen",
// picks the tours form and presses its search button: the tours are listed
// and drawn along the course the line-data service gave them; a double
// click on a tour's row flies there, 1000 m away from it; unchecking the
// tours' tab hides them and gives the demo's own tours back. Pictures of the
// view before and after are kept.

#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"
#include "engine/heights/HeightQuery.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPWidget.h"
#include "terrain/search/PellnauLineDataHandler.h"
#include "terrain/search/SearchResultModel.h"
#include "terrain/search/SearchResultTabWidget.h"
#include "terrain/search/SearchResultView.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/CheckableTabWidget.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/RouteRequestWidget.h"
#include "terrain/ui/SearchTab.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/search/SearchTestSupport.h"
#include "tests/ServiceFakeProcess.h"
#include "tests/search/DemoServicesScene.h"
#include "tests/terrain/ShellScenario.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace servicesscene {

using shellscenario::check;
namespace fs = std::filesystem;

// The demo's relief, the vector layer and the services scene, the fake's
// port in the scene's keys.
void prepareScene(int port)
{
    const std::string work = demoscene::prepareWork("servicesscene", 1000, 700);
    demoscene::writeServicesScene(work, port);
    fs::current_path(work);
}

// Inside the program's event loop: drives the search as the user does and
// checks each step once the view rests.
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
    SearchTab* search() const { return app()->mainWidget()->webSearch(); }
    QImage picture() const { return testsupport::readBackBuffer(view()->width(), view()->height()); }

    void end(bool ok, const std::string& why)
    {
        check(ok, why);
        m_timer.stop();
        app()->mainWidget()->close();
    }

    shp::SHPObject* tour(const std::string& title) const
    {
        for (shp::SHPObject* object : search()->objects(SearchTab::kTourForm)) {
            if (object->dataPort()->getName() == QString::fromStdString(title).toStdWString())
                return object;
        }
        return nullptr;
    }

    void tick()
    {
        if (m_clock.elapsed() > 300000) {
            end(false, "the search did not finish in time, step " + std::to_string(m_step));
            return;
        }
        switch (m_step) {
        case 0: // the scene comes up
            if (!app() || !app()->mainWidget() || !app()->mainWidget()->isVisible() || !view()
                || !view()->isSceneReady() || ++m_wait < 40)
                return;
            if (!search()) {
                end(false, "the scene has the search panel");
                return;
            }
            testsupport::savePicture(picture(), "ServicesScene_before_search");
            openSearch();
            m_step = 1;
            return;
        case 1: // both searches and the courses
            if (search()->currentThread(SearchTab::kTourForm) || search()->lineData()->pendingCount() > 0
                || search()->resultPage(SearchTab::kTourForm)->view()->model()->rowCount() < 3)
                return;
            m_wait = 0;
            m_step = 2;
            return;
        case 2: // the view draws them
            if (++m_wait < 40)
                return;
            checkResults();
            flyToRidge();
            m_wait = 0;
            m_step = 3;
            return;
        case 3: { // the flight ends
            const Vector3d p = view()->getCamera()->getPosition();
            m_wait = (p - m_lastCamera).length() < 0.01 ? m_wait + 1 : 0;
            m_lastCamera = p;
            if (m_wait < 30)
                return;
            checkArrival();
            m_wait = 0;
            m_step = 4;
            return;
        }
        case 4: // the same view without the results
            if (++m_wait < 20)
                return;
            compareCourses();
            uncheckTours();
            return;
        default:
            return;
        }
    }

    void openSearch()
    {
        TabContainerWidget* explorer = app()->mainWidget()->explorerTabWidget();
        const int panel = explorer->indexOf(search());
        check(panel >= 0, "the explorer holds the search panel");
        check(explorer->tabText(panel) == QStringLiteral("Urlaub suchen"), "the panel is named \"Urlaub suchen\"");
        if (auto* tabs = dynamic_cast<TabWidget*>(explorer)) {
            QTabBar* bar = tabs->tabWidget()->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(panel).center());
        } else {
            for (QAbstractButton* button : explorer->findChildren<QAbstractButton*>()) {
                if (button->text() == explorer->tabText(panel) && button->isVisible())
                    QTest::mouseClick(button, Qt::LeftButton);
            }
        }
        QCoreApplication::processEvents();
        check(explorer->currentIndex() == panel, "the click opens the panel");
        CheckableTabWidget* forms = search()->formTabs();
        QTest::mouseClick(forms->tabBar(), Qt::LeftButton, {}, forms->tabBar()->tabRect(2).center());
        check(forms->currentIndex() == 2, "the click opens the tours form");
        QToolButton* button = search()->routeForm()->searchButton();
        QCoreApplication::processEvents();
        check(button->isVisible(), "the search button shows");
        shp::SHPListItem* ownTours = demoTours();
        check(ownTours && ownTours->isOn(), "the demo's own tours are on at the start");
        QTest::mouseClick(button, Qt::LeftButton);
        check(forms->checkBoxes()[2]->isChecked(), "the search checks the tours tab");
        check(ownTours && !ownTours->isOn(), "the checked tours tab switches the demo's own tours off");
    }

    // The layer tree's entry of the demo's own tours.
    shp::SHPListItem* demoTours() const
    {
        shp::SHPWidget* shapes = view()->shapeWidget();
        return shapes ? dynamic_cast<shp::SHPListItem*>(shp::findListItem(shapes->listView(), "/Touren")) : nullptr;
    }

    void checkResults()
    {
        GeoDataImport::SearchResultModel* model = search()->resultPage(2)->view()->model();
        check(model->rowCount() == 3, "two tours and a point are listed: " + std::to_string(model->rowCount()));
        shp::SHPObject* ridge = tour("Gratweg");
        shp::SHPObject* lake = tour("Seeweg");
        check(ridge && lake, "both tours are results");
        if (!ridge || !lake)
            return;
        shp::SHPObjectGeometryPort* course = ridge->dataPort()->getGeometryPort();
        check(course->getNumPoints() == 13, "the ridge tour has its course: " + std::to_string(course->getNumPoints()));
        check(lake->dataPort()->getGeometryPort()->getNumPoints() == 12, "the lake tour has its course");
        check(!ridge->dataPort()->isIconShown(), "a tour with course shows no icon");
        check(search()->objectsWithoutCourse().empty(), "no tour is without course");
        // Every point of the course lies on the relief.
        HeightQuery* heights = view()->heightQuery();
        int onRelief = 0;
        for (int i = 0; i < course->getNumPoints(); ++i) {
            Vector3d g;
            course->getGeodeticPoint(g, i);
            onRelief += std::fabs(g.z - heights->getHeight(float(g.x), float(g.y))) < 1.0;
        }
        check(onRelief == course->getNumPoints(), "the course lies on the relief: " + std::to_string(onRelief));

        testsupport::savePicture(picture(), "ServicesScene_tours_on_the_map");
        testsupport::savePicture(search()->grab().toImage(), "ServicesScene_search_panel");
    }

    // The vector layer's pass draws the results: fewer shapes pass it
    // without them. (The pixels of the software renderer's relief texture
    // are too busy to find a line's colour in them reliably; the pictures
    // are kept for a person to look at.)
    void compareCourses()
    {
        const QImage hidden = picture();
        testsupport::savePicture(hidden, "ServicesScene_flown_to_the_ridge_tour_without_results");
        const unsigned without = app()->mainWidget()->shapeRenderer()->shapesRendered();
        for (shp::SHPObject* object : search()->objects(SearchTab::kTourForm))
            object->setVisible(true);
        view()->update();
        check(m_shapesShown > without,
            "the results are drawn by the vector layer: " + std::to_string(m_shapesShown) + " shapes with them, "
                + std::to_string(without) + " without");
    }

    void flyToRidge()
    {
        GeoDataImport::SearchResultView* list = search()->resultPage(2)->view();
        shp::SHPObject* ridge = tour("Gratweg");
        int row = -1;
        for (int i = 0; i < list->model()->rowCount(); ++i) {
            if (list->model()->objects()[std::size_t(i)] == ridge)
                row = i;
        }
        check(row >= 0, "the ridge tour is listed");
        if (row < 0)
            return;
        Vector3f p;
        ridge->dataPort()->getGeometryPort()->getRepresentativePosition(p);
        m_target = Vector3d(p.x, p.y, p.z);
        const QModelIndex index = list->model()->index(row);
        list->listView()->scrollTo(index);
        QCoreApplication::processEvents();
        const QRect where = list->listView()->visualRect(index);
        // A click, then the second press with the double click, then its release.
        QWidget* rows = list->listView()->viewport();
        QTest::mouseClick(rows, Qt::LeftButton, {}, where.center());
        QTest::mouseDClick(rows, Qt::LeftButton, {}, where.center());
        QTest::mouseRelease(rows, Qt::LeftButton, {}, where.center());
        m_lastCamera = view()->getCamera()->getPosition();
    }

    void checkArrival()
    {
        // The flight ends 1000 m in front of the tour (measured along the
        // ground), looking at it from above.
        const Vector3d target = view()->getDatum().toCartesian(GeodCoordd(m_target.x, m_target.y), m_target.z);
        const Vector3d offset = view()->getCamera()->getPosition() - target;
        const Vector3d up = target * (1.0 / target.length());
        const double above = offset.x * up.x + offset.y * up.y + offset.z * up.z;
        const double along = std::sqrt(std::max(0.0, offset.length() * offset.length() - above * above));
        check(above > 0.0, "the camera looks from above: " + std::to_string(above) + " m");
        check(along > 900.0 && along < 1100.0,
            "the double click flies to 1000 m from the tour: " + std::to_string(along) + " m");
        testsupport::savePicture(picture(), "ServicesScene_flown_to_the_ridge_tour");
        m_shapesShown = app()->mainWidget()->shapeRenderer()->shapesRendered();
        // The same view without the results, to compare with.
        for (shp::SHPObject* object : search()->objects(SearchTab::kTourForm))
            object->setVisible(false);
        view()->update();
    }

    // Unchecking the tours tab hides the results and gives the demo's tours
    // back.
    void uncheckTours()
    {
        QAbstractButton* box = search()->formTabs()->checkBoxes()[2];
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        check(!search()->formTabs()->checkBoxes()[2]->isChecked(), "the click unchecks the tours tab");
        check(!tour("Gratweg")->isVisible(), "the tours are hidden");
        check(demoTours() && demoTours()->isOn(), "the demo's own tours are on again");
        end(true, "");
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_step = 0;
    int m_wait = 0;
    unsigned m_shapesShown = 0;
    Vector3d m_target;
    Vector3d m_lastCamera;
};

[[noreturn]] void searchScenario()
{
    // The fake on a copy of the demo's answers (it logs into its folder).
    const std::string answers = (testoutput::path("shell-scenarios") / "servicesscene-answers").string();
    fs::remove_all(answers);
    fs::create_directories(fs::path(answers).parent_path());
    fs::copy(std::string(VELMAROK_DEMO_DIR) + "/services", answers, fs::copy_options::recursive);
    QProcess fake;
    fake.start(VELMAROK_SERVICEFAKE, { "--answers", QString::fromStdString(answers) });
    const int port = servicefaketest::listeningPort(fake);
    check(port > 0, "the service fake starts");
    prepareScene(port);
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    qAddPreRoutine([] { new SearchDriver; });
    auto [argc, argv] = shellscenario::commandLine({ "demo-services.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    const std::string requests = shellscenario::readFile(answers + "/requests.log");
    check(searchtest::count(requests, "Thema=Routen") == 2, "the search asked twice (20, then 100)");
    check(searchtest::count(requests, "/LineData.ashx?experience=wendrach&localId=T-GRAT") == 1,
        "the ridge tour's course was asked for once");
    fake.kill();
    fake.waitForFinished(5000);
    shellscenario::finish();
}

class SearchServicesScene : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SearchServicesScene, AToursSearchDrawsTheCoursesAndADoubleClickFliesThere)
{
    EXPECT_EXIT(searchScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace servicesscene
