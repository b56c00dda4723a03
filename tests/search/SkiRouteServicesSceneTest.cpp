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
#include "tests/support/ServiceSceneHarness.h"
#include "tests/terrain/ShellScenario.h"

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
class RouteDriver : public servicescene::SceneDriver {
public:
    RouteDriver()
        : SceneDriver("the route scenario")
    {
    }

private:
    rtg::RoutingWidget* panel() const { return mainWidget()->routingTab(); }

    void step() override
    {
        switch (m_step) {
        case 0: // the scene comes up
            if (!waitForScene())
                return;
            m_before = picture();
            testsupport::savePicture(m_before, "SkiRouteScene_before");
            if (!panel()) {
                end(false, "the main window has the route planner");
                return;
            }
            openTab(panel(), QStringLiteral("Routenplaner"));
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
            if (!frameArrived())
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
            if (!frameArrived())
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
            if (!frameArrived())
                return;
            checkClimb();
            QTest::mouseClick(panel()->stopButton(), Qt::LeftButton);
            check(panel()->animation()->state() == rtg::LiftWatchingAnimation::Stopped,
                "the stop button stops the animation");
            check(panel()->playButton()->isEnabled() && !panel()->stopButton()->isEnabled(),
                "only play is enabled again");
            chooseOtherStart();
            end(true, "");
            return;
        default:
            return;
        }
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
        check(p->pdfButton()->isEnabled() && p->gpxButton()->isEnabled(), "the route can be saved");
        // One decimal sign for the panel's numbers (German: the comma).
        check(summary->value(2).contains(',') && summary->value(4).contains(',') && !summary->value(2).contains('.')
                && !summary->value(4).contains('.'),
            "distance and height difference in one format: " + summary->value(2).toStdString() + " / "
                + summary->value(4).toStdString());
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

    // Another start place: nothing of the route before stays to be read,
    // replayed or saved until a destination is chosen.
    void chooseOtherStart()
    {
        rtg::RoutingWidget* p = panel();
        QString other;
        for (int i = 0; i < p->startList()->count() && other.isEmpty(); ++i)
            if (p->startList()->itemText(i) != QStringLiteral("Dorf"))
                other = p->startList()->itemText(i);
        check(!other.isEmpty(), "the planner has another start place");
        if (other.isEmpty())
            return;
        chooseByClick(p->startList(), other);
        check(p->endList()->currentIndex() < 0, "the new start asks for a destination again");
        check(!p->routeInformation()->isVisible(), "the new start takes the route's summary away");
        check(!p->liftTable()->isVisible() && p->liftTable()->table()->rowCount() == 0,
            "the new start takes the route's lifts away");
        check(!p->heightProfile()->isVisible(), "the new start takes the route's profile away");
        check(!p->pdfButton()->isEnabled() && !p->gpxButton()->isEnabled(), "nothing to save without a route");
        check(!p->playButton()->isEnabled(), "nothing to play without a route");
        check(!highlighted(L"Dorfbahn") && !highlighted(L"Gipfelsessel"), "the route's colour goes");
        testsupport::savePicture(p->grab().toImage(), "SkiRouteScene_panel_new_start");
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

    QImage m_before;
    QImage m_route;
    QImage m_rideStart;
    Vector3f m_iconBefore;
};

[[noreturn]] void routeScenario()
{
    servicescene::FakeRun fake("skiroutescene");
    prepareScene(fake.port());
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    qAddPreRoutine([] { new RouteDriver; });
    auto [argc, argv] = shellscenario::commandLine({ "demo-services.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    check(fake.file("requests.log").find("/skiroutes/routingtable.xml?idLanguage=DE&") != std::string::npos,
        "the planner was asked for its table in German");
    fake.stop();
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
