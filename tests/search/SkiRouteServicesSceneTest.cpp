// The ski-route planner as a new user meets it in the demo's services
// scene (data/demo/demo-services.tq3d, the routing table answered by the
// service fake over data/demo/services/rtg/): the real program, in a child
// process of its own, with real clicks. The user opens the tab
// "Routenplaner", picks "Dorf" from the start list and "Gipfel" from the
// end list: the route's summary shows, its two lifts in order, the height
// profile rises lift by lift, and the lifts and both places are drawn
// highlighted on the relief; the play button flies the camera to the first
// lift, whose icon climbs it with its row selected; the stop button ends
// it. Pictures of the view and the panel are kept.

#include "engine/gl/Camera.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPWidget.h"
#include "terrain/analysis/AbstractProfileWidget.h"
#include "terrain/base/QImageButton.h"
#include "terrain/live/rtg/RouteInformationWidget.h"
#include "terrain/live/rtg/RoutingLiftWatchingAnimation.h"
#include "terrain/live/rtg/RoutingWidget.h"
#include "terrain/live/rtg/TimeElapsedTimer.h"
#include "terrain/live/zvm/ZVMLiftAnimationIconGeometryPort.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/ShapeTableWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/OwnDisplay.h"
#include "tests/ServiceFakeProcess.h"
#include "tests/search/DemoServicesScene.h"
#include "tests/terrain/ShellScenario.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace skiroutescene {

using shellscenario::check;
namespace fs = std::filesystem;

// The demo's relief and vector layer (without meshes) and the services
// scene with the fake's port.
void prepareScene(int port)
{
    const std::string work = demoscene::prepareWork("skiroutescene", 1100, 800);
    // Two route minutes per second: the first transit lasts seven seconds,
    // long enough for two pictures on a slow machine.
    demoscene::writeServicesScene(work, port, "\nRTG/ANIMATION_TIME_PROGRESS_PER_SECOND = 2\n");
    fs::current_path(work);
}

// Inside the program's event loop: the user's steps, each checked once the
// view rests.
class RouteDriver : public QObject {
public:
    RouteDriver()
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(50);
    }

private:
    DidedezEzavazApplication* app() const { return DidedezEzavazApplication::instance(); }
    TerrainEngineWidget* view() const { return app()->engineWidget(); }
    rtg::RoutingWidget* panel() const { return app()->mainWidget()->routingTab(); }
    void nextFrame()
    {
        m_framesAsked = m_frames;
        view()->update();
    }
    QImage picture() const { return m_lastFrame; }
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
            view()->cameraUpdated.disconnect(this, &RouteDriver::onFrame);
        app()->mainWidget()->close();
    }

    shp::SHPObject* object(const std::wstring& name) const
    {
        for (shp::SHPShapefile* file : app()->mainWidget()->shapeWidget()->listView()->shapefiles())
            for (shp::SHPObject* o : file->orderedObjects())
                if (o->dataPort()->getName() == name)
                    return o;
        return nullptr;
    }
    bool highlighted(const std::wstring& name) const
    {
        shp::SHPObject* o = object(name);
        if (!o)
            return false;
        const shp::RGBA c = o->dataPort()->getColor(0);
        return std::abs(c.x - 0x66 / 255.0f) < 1e-3f && c.y == 0.0f && std::abs(c.z - 0x66 / 255.0f) < 1e-3f;
    }

    // Opens the list with a click on the box's arrow and clicks the entry.
    void chooseByClick(QComboBox* box, const QString& text)
    {
        const int index = box->findText(text);
        check(index >= 0, box->objectName().toStdString() + " offers " + text.toStdString());
        if (index < 0)
            return;
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = box->isEditable();
        option.subControls = QStyle::SC_All;
        const QRect arrow = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box);
        QTest::mouseClick(box, Qt::LeftButton, {}, arrow.center());
        (void)QTest::qWaitFor([box] { return box->view()->isVisible(); }, 10000);
        check(box->view()->isVisible(), "a click opens the list of " + box->objectName().toStdString());
        // A release too soon after the opening click is taken for its end.
        QTest::qWait(QApplication::doubleClickInterval() + 200);
        QAbstractItemView* list = box->view();
        const QRect entry = list->visualRect(box->model()->index(index, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
        QCoreApplication::processEvents();
        check(box->currentIndex() == index,
            box->objectName().toStdString() + ": " + text.toStdString() + " chosen, not "
                + box->currentText().toStdString());
    }

    void tick()
    {
        if (m_clock.elapsed() > 300000) {
            end(false, "the route did not show in time, step " + std::to_string(m_step));
            return;
        }
        switch (m_step) {
        case 0: // the scene comes up
            if (!app() || !app()->mainWidget() || !app()->mainWidget()->isVisible() || !view()
                || !view()->isSceneReady())
                return;
            if (!m_watching) {
                view()->cameraUpdated.connect(this, &RouteDriver::onFrame);
                m_watching = true;
                view()->update();
            }
            if (++m_wait < 40 || m_frames == 0)
                return;
            m_before = picture();
            testsupport::savePicture(m_before, "SkiRouteScene_before");
            if (!panel()) {
                end(false, "the main window has the route planner");
                return;
            }
            openTab();
            m_step = 1;
            return;
        case 1: // the planner's table
            if (panel()->startList()->count() == 0)
                return;
            check(panel()->startList()->currentText() == QStringLiteral("Ortschaft wählen"),
                "the start list asks for a place");
            // Counted from before the clicks: the frame the highlight asks
            // for may be drawn while the clicks are processed.
            m_frames = 0;
            chooseByClick(panel()->startList(), QStringLiteral("Dorf"));
            chooseByClick(panel()->endList(), QStringLiteral("Gipfel"));
            m_wait = 0;
            m_step = 2;
            return;
        case 2: // the view draws the highlighted route by itself (a loaded
            // machine's software renderer may take seconds for the frame)
            if (++m_wait < 30 || (m_frames == 0 && m_wait < 400))
                return;
            check(m_frames > 0, "the highlight asks the view for a frame");
            nextFrame();
            m_step = 3;
            return;
        case 3:
            if (m_frames <= m_framesAsked)
                return;
            checkRoute();
            play();
            m_wait = 0;
            m_step = 4;
            return;
        case 4: // the camera flies to the first lift, then the clock runs
            if (!animationRides())
                return;
            if (++m_wait < 10)
                return;
            nextFrame();
            m_step = 5;
            return;
        case 5:
            if (m_frames <= m_framesAsked)
                return;
            m_iconBefore = iconPosition();
            m_rideStart = picture();
            testsupport::savePicture(m_rideStart, "SkiRouteScene_play_start");
            check(m_rideStart != m_route, "the camera flew to the first lift");
            // The ski area lies outside the start's view: at the first lift
            // the route's colour shows on the relief.
            check(demoscene::highlightPixels(m_rideStart) > 200,
                "the highlighted route shows on the relief: " + std::to_string(demoscene::highlightPixels(m_rideStart))
                    + " pixels");
            m_wait = 0;
            m_step = 6;
            return;
        case 6: // the icon climbs the Dorfbahn
            if ((iconPosition() - m_iconBefore).length() < 100.0f && ++m_wait < 600)
                return;
            nextFrame();
            m_step = 7;
            return;
        case 7:
            if (m_frames <= m_framesAsked)
                return;
            checkClimb();
            QTest::mouseClick(panel()->stopButton(), Qt::LeftButton);
            check(panel()->animation()->state() == rtg::LiftWatchingAnimation::Stopped,
                "the stop button stops the animation");
            check(panel()->playButton()->isEnabled() && !panel()->stopButton()->isEnabled(),
                "only play is enabled again");
            end(true, "");
            return;
        default:
            return;
        }
    }

    void openTab()
    {
        TabContainerWidget* explorer = app()->mainWidget()->explorerTabWidget();
        const int tab = explorer->indexOf(panel());
        check(tab >= 0, "the explorer holds the route planner");
        check(explorer->tabText(tab) == QStringLiteral("Routenplaner"), "the tab is named \"Zvemmarin\"");
        if (auto* tabs = dynamic_cast<TabWidget*>(explorer)) {
            QTabBar* bar = tabs->tabWidget()->tabBar();
            // Scrolled into sight with the bar's arrow first when the row is
            // too long for the panel.
            for (int i = 0; i < 10 && !bar->rect().contains(bar->tabRect(tab)); ++i) {
                for (QToolButton* arrow : bar->findChildren<QToolButton*>())
                    if (arrow->arrowType() == Qt::RightArrow && arrow->isVisible() && arrow->isEnabled())
                        QTest::mouseClick(arrow, Qt::LeftButton);
            }
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        } else {
            for (QAbstractButton* button : explorer->findChildren<QAbstractButton*>())
                if (button->text() == explorer->tabText(tab) && button->isVisible())
                    QTest::mouseClick(button, Qt::LeftButton);
        }
        QCoreApplication::processEvents();
        check(explorer->currentIndex() == tab, "the click opens the tab");
        check(panel()->isVisible(), "the panel shows");
    }

    std::string row(int r) const
    {
        QTableWidget* table = panel()->liftTable()->table();
        std::string line;
        for (int c = 0; c < 3 && r < table->rowCount(); ++c)
            line += (c ? "|" : "") + table->item(r, c)->text().toStdString();
        return line;
    }

    void checkRoute()
    {
        rtg::RoutingWidget* p = panel();
        rtg::RouteInformationWidget* summary = p->routeInformation();
        check(summary->isVisible(), "the summary shows");
        shellscenario::checkEqual(summary->value(0).toStdString(), "Dorf - Gipfel", "route name");
        shellscenario::checkEqual(summary->value(3).toStdString(), "2", "lifts of the route");
        QTableWidget* table = p->liftTable()->table();
        check(table->isVisible() && table->rowCount() == 2, "the route's two lifts");
        shellscenario::checkEqual(row(0), "1|Dorfbahn|Gondelbahn", "first lift");
        shellscenario::checkEqual(row(1), "2|Gipfelsessel|Sessellift", "second lift");
        const auto& samples = p->heightProfile()->samples();
        check(p->heightProfile()->isVisible() && samples.size() == 4, "the profile of two lifts shows");
        if (samples.size() == 4)
            check(samples[1].second > samples[0].second + 300.0f && samples[3].second > samples[2].second + 300.0f
                    && samples[2].second >= samples[1].second - 50.0f,
                "the profile rises lift by lift: " + std::to_string(samples[0].second) + " "
                    + std::to_string(samples[1].second) + " " + std::to_string(samples[2].second) + " "
                    + std::to_string(samples[3].second));
        // The Gipfelsessel's length is its line's (the planner gives none).
        if (samples.size() == 4)
            check(samples[3].first > samples[2].first + 0.05f, "the Gipfelsessel takes its time");
        check(summary->value(2) != QStringLiteral("1,970"), "the distance counts both lifts");
        check(highlighted(L"Dorfbahn") && highlighted(L"Gipfelsessel") && !highlighted(L"Almlift"),
            "the route's lifts are highlighted, the Almlift not");
        check(highlighted(L"Dorf") && highlighted(L"Gipfel") && !highlighted(L"Alm"),
            "the route's places are highlighted, the Alm not");
        m_route = picture();
        testsupport::savePicture(m_route, "SkiRouteScene_route");
        testsupport::savePicture(p->grab().toImage(), "SkiRouteScene_panel_route");
        check(demoscene::highlightPixels(m_before) < 20, "no highlight colour before the route");
    }

    void play()
    {
        check(panel()->playButton()->isEnabled() && !panel()->stopButton()->isEnabled(), "only play is enabled");
        QTest::mouseClick(panel()->playButton(), Qt::LeftButton);
        check(panel()->animation()->state() == rtg::LiftWatchingAnimation::Running, "the play button starts the route");
    }
    bool animationRides() const
    {
        rtg::RoutingLiftWatchingAnimation* a = panel()->animation();
        check(a->state() == rtg::LiftWatchingAnimation::Running, "the route keeps playing during the flight");
        return a->timer()->isActive() && a->iconShown();
    }
    Vector3f iconPosition() const { return panel()->animation()->iconGeometryPort()->position(); }

    void checkClimb()
    {
        const QImage shown = picture();
        testsupport::savePicture(shown, "SkiRouteScene_play_later");
        testsupport::savePicture(panel()->grab().toImage(), "SkiRouteScene_panel_playing");
        check(panel()->animation()->transitObject() == object(L"Dorfbahn"), "the first lift is ridden");
        const auto selected = panel()->liftTable()->table()->selectionModel()->selectedRows();
        check(!selected.isEmpty() && selected.first().row() == 0, "the first lift's row is selected");
        const Vector3f after = iconPosition();
        check((after - m_iconBefore).length() >= 100.0f,
            "the icon moves along the lift: from " + std::to_string(m_iconBefore.x) + " / "
                + std::to_string(m_iconBefore.y) + " to " + std::to_string(after.x) + " / " + std::to_string(after.y));
        check(panel()->heightProfile()->marker() > 0.0f, "the profile's marker follows the route's time");
        check(shown != m_rideStart, "the picture follows the icon");
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_step = 0;
    int m_wait = 0;
    QImage m_before;
    QImage m_route;
    QImage m_lastFrame;
    QImage m_rideStart;
    Vector3f m_iconBefore;
    int m_frames = 0;
    int m_framesAsked = 0;
    bool m_watching = false;
};

[[noreturn]] void routeScenario()
{
    const std::string answers = (testoutput::path("shell-scenarios") / "skiroutescene-answers").string();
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
    qAddPreRoutine([] { new RouteDriver; });
    auto [argc, argv] = shellscenario::commandLine({ "demo-services.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    check(shellscenario::readFile(answers + "/requests.log").find("/skiroutes/routingtable.xml?idLanguage=")
            != std::string::npos,
        "the planner was asked for its table");
    fake.kill();
    fake.waitForFinished(5000);
    shellscenario::finish();
}

// On a display of its own: no other test's window comes up and closes the
// combo boxes' lists in the middle of a choice.
class SkiRouteServicesScene : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_F(SkiRouteServicesScene, StartAndEndChosenByClicksShowTheRouteAndPlayFliesAlongIt)
{
    EXPECT_EXIT(routeScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace skiroutescene
