// The ski-pass statistics as a new user meets them in the demo's services
// scene (data/demo/demo-services.tq3d, the statistics answered by the
// service fake over data/demo/services/zvm/): the real program, in a child
// process of its own, with real clicks and keys. The user opens the tab
// "Zvemmarin", picks the second season, types the ski pass 12 / 3456,
// ticks the holder's box and presses "Zum Performance Check": the first ski
// day's rides and figures show and its lifts are drawn highlighted on the
// relief; another day chosen in the day box highlights that day's lifts;
// the play button below the table replays that day: the camera flies to
// the first ride's lift, the lift's icon climbs it and the ride's row is
// selected; after the stop button and with the view back where it started,
// a double click on the current ride flies the camera to that ride's lift; "Zurück" shows the entries again. Pictures of
// the view and the panel are kept.

#include "engine/gl/Camera.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPWidget.h"
#include "terrain/base/QImageButton.h"
#include "terrain/live/rtg/TimeElapsedTimer.h"
#include "terrain/live/zvm/ZVMDayTableWidget.h"
#include "terrain/live/zvm/ZVMLiftAnimationIconGeometryPort.h"
#include "terrain/live/zvm/ZVMLiftWatchingAnimation.h"
#include "terrain/live/zvm/ZVMMultiLineEditWidget.h"
#include "terrain/live/zvm/ZVMWidget.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/navigation/FlightHelpFunctions.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/ShapeFlightMarker.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/OwnDisplay.h"
#include "tests/ServiceFakeProcess.h"
#include "tests/search/DemoServicesScene.h"
#include "tests/support/ServiceSceneHarness.h"
#include "tests/terrain/ShellScenario.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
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

namespace skipassscene {

using shellscenario::check;
namespace fs = std::filesystem;

// The demo's relief and vector layer (without meshes) and the services
// scene with the fake's port.
void prepareScene(int port)
{
    const std::string work = demoscene::prepareWork("skipassscene", 1100, 800);
    // Two minutes of the day per second: the first ride lasts six seconds,
    // long enough for two pictures on a slow machine.
    demoscene::writeServicesScene(work, port, "\nZVM/ANIMATION_TIME_PROGRESS_PER_SECOND = 2\n");
    fs::current_path(work);
}

// Inside the program's event loop: the user's steps, each checked once the
// view rests.
class StatisticsDriver : public servicescene::SceneDriver {
public:
    StatisticsDriver()
        : SceneDriver("the ski-pass scenario")
    {
    }

private:
    zvm::ZVMWidget* panel() const { return mainWidget()->statisticsTab(); }
    shp::SHPObject* lift(const std::wstring& name) const { return object(name); }

    void step() override
    {
        switch (m_step) {
        case 0: // the scene comes up
            if (!waitForScene())
                return;
            m_before = picture();
            m_startPosition = view()->getCamera()->getPosition();
            m_startDirection = view()->getCamera()->getViewDirection();
            m_startUp = view()->getCamera()->getUpVector();
            testsupport::savePicture(m_before, "SkiPassScene_before");
            if (!panel()) {
                end(false, "the main window has the statistics panel");
                return;
            }
            openTab(panel(), QStringLiteral("Zvemmarin"));
            // Counted from the question on: the frame the highlight asks for
            // may be drawn before the next tick sees the answer.
            m_frames = 0;
            ask();
            m_step = 1;
            return;
        case 1: // the answer
            if (!panel()->showsResults())
                return;
            m_wait = 0;
            m_step = 2;
            return;
        case 2: // the view draws the highlighted lifts by itself (a loaded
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
            checkFirstDay();
            m_frames = 0;
            chooseWithKeys(panel()->dayBox(), 1);
            m_wait = 0;
            m_step = 4;
            return;
        case 4:
            if (++m_wait < 30 || (m_frames == 0 && m_wait < 400))
                return;
            check(m_frames > 0, "the new day's highlight asks the view for a frame");
            nextFrame();
            m_step = 5;
            return;
        case 5:
            if (!frameArrived())
                return;
            checkSecondDay();
            play();
            m_wait = 0;
            m_step = 6;
            return;
        case 6: // the camera flies to the first ride's lift, then the clock runs
            if (!animationRides())
                return;
            if (++m_wait < 10)
                return;
            nextFrame();
            m_step = 7;
            return;
        case 7:
            if (!frameArrived())
                return;
            m_iconBefore = iconPosition();
            m_climbBefore = picture();
            testsupport::savePicture(m_climbBefore, "SkiPassScene_play_start");
            m_wait = 0;
            m_step = 8;
            return;
        case 8: // a few minutes of the day later: as soon as the icon has
            // climbed a little (the day's clock runs in real time, so a
            // slow machine must not count ticks past the first ride)
            if (iconPosition().y < m_iconBefore.y + 150.0f && ++m_wait < 600)
                return;
            nextFrame();
            m_step = 9;
            return;
        case 9:
            if (!frameArrived())
                return;
            checkClimb();
            QTest::mouseClick(panel()->dayTable()->stopButton(), Qt::LeftButton);
            check(panel()->dayTable()->animation()->state() == rtg::LiftWatchingAnimation::Stopped,
                "the stop button stops the animation");
            m_wait = 0;
            m_step = 10;
            return;
        case 10: // the camera rests after the replay; a click makes the
            // first ride current
            if (!cameraRests())
                return;
            clickRide(0, false);
            m_step = 11;
            return;
        case 11: // the view goes back to where it started
            if (!cameraRests())
                return;
            // Through the camera controller, which steers the camera (set
            // on the camera itself, the view would be the controller's
            // again with the next frame).
            {
                const Vector3d target = m_startPosition + m_startDirection * 1000.0;
                view()->camController()->setCameraView(m_startPosition.x, m_startPosition.y, m_startPosition.z,
                    target.x, target.y, target.z, m_startUp.x, m_startUp.y, m_startUp.z);
            }
            view()->update();
            m_step = 12;
            return;
        case 12: // a double click on the current ride flies to its lift
            if (!cameraRests())
                return;
            clickRide(0, true);
            m_wait = 0;
            m_step = 13;
            return;
        case 13: // the flight ends
            if ((!cameraRests() || (view()->getCamera()->getPosition() - m_cameraBefore).length() < 1.0)
                && m_wait < 600)
                return;
            checkFlight();
            QTest::mouseClick(panel()->backButton(), Qt::LeftButton);
            check(!panel()->showsResults(), "\"Zurück\" shows the input page");
            check(panel()->skipassInput()->text() == QStringLiteral("12/3456"), "the entries stay");
            check(panel()->seasonBox()->currentIndex() == 1, "the season stays");
            end(true, "");
            return;
        default:
            return;
        }
    }

    // Season, number, tick, button: with the mouse and the keyboard.
    void ask()
    {
        zvm::ZVMWidget* p = panel();
        check(p->seasonBox()->currentText() == QStringLiteral("Winter 2012/13"), "the first season is chosen");
        chooseWithKeys(p->seasonBox(), 1);
        QLineEdit* first = p->skipassInput()->part(0);
        QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
        QTest::keyClicks(first, "12");
        QTest::keyClick(first, Qt::Key_Tab);
        QWidget* next = p->window()->focusWidget();
        check(next == p->skipassInput()->part(1), "Tab moves on to the second part of the number");
        QTest::keyClicks(next ? next : p->skipassInput()->part(1), "3456");
        check(p->skipassInput()->text() == QStringLiteral("12/3456"), "the number reads 12/3456");
        QStyleOptionButton option;
        option.initFrom(p->agreementBox());
        const QRect tick = p->agreementBox()->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, p->agreementBox());
        QTest::mouseClick(p->agreementBox(), Qt::LeftButton, {}, tick.center());
        check(p->agreementBox()->isChecked(), "the click ticks the holder's box");
        testsupport::savePicture(p->grab().toImage(), "SkiPassScene_panel_input");
        QTest::mouseClick(p->requestButton(), Qt::LeftButton);
    }

    // Presses the play button below the day table.
    void play()
    {
        zvm::ZVMDayTableWidget* table = panel()->dayTable();
        check(table->playButton()->isEnabled() && !table->stopButton()->isEnabled(), "only play is enabled");
        QTest::mouseClick(table->playButton(), Qt::LeftButton);
        check(table->animation()->state() == rtg::LiftWatchingAnimation::Running, "the play button starts the day");
    }
    // The day plays: the flight to the lift is over, the clock runs and the
    // icon shows.
    bool animationRides() const
    {
        zvm::ZVMLiftWatchingAnimation* a = panel()->dayTable()->animation();
        check(a->state() == rtg::LiftWatchingAnimation::Running, "the day keeps playing during the flight");
        return a->timer()->isActive() && a->iconShown();
    }
    Vector3f iconPosition() const { return panel()->dayTable()->animation()->iconGeometryPort()->position(); }

    // The icon went up the Sessellift Nord (from 599000 / 5204000 to
    // 601500 / 5209500) while its ride, the day's first, stayed selected.
    void checkClimb()
    {
        zvm::ZVMDayTableWidget* table = panel()->dayTable();
        const Vector3f after = iconPosition();
        const QImage shown = picture();
        testsupport::savePicture(shown, "SkiPassScene_play_later");
        testsupport::savePicture(panel()->grab().toImage(), "SkiPassScene_panel_playing");
        check(table->animation()->transitObject() == lift(L"Sessellift Nord"), "the first ride's lift is ridden");
        const auto selected = table->table()->selectionModel()->selectedRows();
        check(!selected.isEmpty() && selected.first().row() == 0, "the first ride's row is selected");
        check(m_iconBefore.y >= 5203990.0f && after.y > m_iconBefore.y + 100.0f && after.y <= 5209510.0f
                && after.x > m_iconBefore.x,
            "the icon climbs the lift: from " + std::to_string(m_iconBefore.x) + " / " + std::to_string(m_iconBefore.y)
                + " to " + std::to_string(after.x) + " / " + std::to_string(after.y));
        check(shown != m_climbBefore, "the picture follows the icon");
    }

    std::string row(int r) const
    {
        QTableWidget* table = panel()->dayTable()->table();
        std::string line;
        for (int c = 0; c < table->columnCount() && r < table->rowCount(); ++c)
            line += (c ? "|" : "") + table->item(r, c)->text().toStdString();
        return line;
    }

    void checkFirstDay()
    {
        zvm::ZVMWidget* p = panel();
        QComboBox* days = p->dayBox();
        check(days->count() == 3 && days->itemText(0) == "5.1.2013" && days->itemText(1) == "19.1.2013"
                && days->itemText(2) == "2.2.2013",
            "the three ski days in date order");
        check(days->currentIndex() == 0, "the first day is shown");
        zvm::ZVMDayTableWidget* table = p->dayTable();
        check(table->table()->rowCount() == 3, "the first day's three rides");
        shellscenario::checkEqual(row(0), " 9:30|Sessellift Nord|Sessellift|Nordtal|760m", "first ride");
        shellscenario::checkEqual(row(2), "14:00|Dreisektionenbahn|Sessellift|Nordtal|1170m", "last ride");
        // (2 * 6040 + 8490) * 1.5 = 30855 m of slopes; 2 * 760 + 1170 m up.
        shellscenario::checkEqual(table->figure(2, 1).toStdString(), "3", "rides of the day");
        shellscenario::checkEqual(table->figure(3, 1).toStdString(), "31km", "slope km of the day");
        shellscenario::checkEqual(table->figure(4, 1).toStdString(), "2.690m", "height of the day");
        shellscenario::checkEqual(table->figure(1, 2).toStdString(), "3", "ski days of the season");
        check(highlighted(L"Sessellift Nord") && highlighted(L"Dreisektionenbahn") && !highlighted(L"Gipfelbahn"),
            "the first day's lifts are highlighted, the Gipfelbahn not");
        const QImage shown = picture();
        testsupport::savePicture(shown, "SkiPassScene_first_day");
        testsupport::savePicture(p->grab().toImage(), "SkiPassScene_panel_first_day");
        m_firstDay = shown;
        m_firstDayPixels = demoscene::highlightPixels(shown);
        check(demoscene::highlightPixels(m_before) < 20, "no highlight colour before the statistics");
        check(m_firstDayPixels > 200,
            "the highlighted lifts show on the relief: " + std::to_string(m_firstDayPixels) + " pixels");
    }

    void checkSecondDay()
    {
        zvm::ZVMDayTableWidget* table = panel()->dayTable();
        check(table->table()->rowCount() == 3, "the second day's three rides");
        shellscenario::checkEqual(row(0), " 9:10|Sessellift Nord|Sessellift|Nordtal|760m", "first ride");
        check(highlighted(L"Sessellift Nord") && highlighted(L"Gipfelbahn") && !highlighted(L"Dreisektionenbahn"),
            "the second day's lifts are highlighted, the Dreisektionenbahn no longer");
        const QImage shown = picture();
        testsupport::savePicture(shown, "SkiPassScene_second_day");
        testsupport::savePicture(panel()->grab().toImage(), "SkiPassScene_panel_second_day");
        check(demoscene::highlightPixels(shown) > 200, "the second day's lifts show highlighted");
        check(shown != m_firstDay, "the picture changed with the day");
    }

    // Counts the ticks the camera has not moved; true after a second of it.
    bool cameraRests()
    {
        const Vector3d now = view()->getCamera()->getPosition();
        m_still = (now - m_lastCamera).length() < 0.01 ? m_still + 1 : 0;
        m_lastCamera = now;
        ++m_wait;
        return m_still >= 20;
    }

    // A click, or a double click, on the ride of that row.
    void clickRide(int row, bool twice)
    {
        QTableWidget* table = panel()->dayTable()->table();
        QTableWidgetItem* item = table->item(row, 1);
        check(item != nullptr, "the day has a ride in row " + std::to_string(row));
        if (!item)
            return;
        table->scrollToItem(item);
        QCoreApplication::processEvents();
        const QPoint where = table->visualItemRect(item).center();
        m_still = 0;
        if (!twice) {
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, where);
            check(table->currentRow() == row, "the click makes the ride current");
            return;
        }
        m_flightLift = item->text().toStdWString();
        shp::SHPObject* target = lift(m_flightLift);
        FlightMarker marker;
        check(target && shapeFlightMarker(*target, view()->getDatum(), marker), "the ride's lift has a place");
        m_flightTarget = marker.worldPosition;
        m_cameraBefore = view()->getCamera()->getPosition();
        check((m_cameraBefore - m_startPosition).length() < 1.0, "the view stands where it started");
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, where);
    }

    void checkFlight()
    {
        const Vector3d after = view()->getCamera()->getPosition();
        const double before = (m_cameraBefore - m_flightTarget).length();
        const double now = (after - m_flightTarget).length();
        check((after - m_cameraBefore).length() > 100.0,
            "the double click moves the camera: " + std::to_string((after - m_cameraBefore).length()) + " m");
        check(now < before && now < 20000.0,
            "the camera flew to the " + QString::fromStdWString(m_flightLift).toStdString() + ": from "
                + std::to_string(before) + " m to " + std::to_string(now) + " m away");
        testsupport::savePicture(picture(), "SkiPassScene_flown_to_the_ride");
    }

    int m_firstDayPixels = 0;
    QImage m_before;
    QImage m_firstDay;
    QImage m_climbBefore;
    Vector3f m_iconBefore;
    Vector3d m_lastCamera;
    int m_still = 0;
    std::wstring m_flightLift;
    Vector3d m_flightTarget;
    Vector3d m_cameraBefore;
    Vector3d m_startPosition;
    Vector3d m_startDirection;
    Vector3d m_startUp;
};


[[noreturn]] void statisticsScenario()
{
    servicescene::FakeRun fake("skipassscene");
    prepareScene(fake.port());
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    qAddPreRoutine([] { new StatisticsDriver; });
    auto [argc, argv] = shellscenario::commandLine({ "demo-services.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::checkEqual(fake.file("zvm/bodies.log"), "NKASSANR=12&NSERIENR=3456&IDSEASON=W1314&NKARTENNR=\n",
        "the one request the service received");
    fake.stop();
    shellscenario::finish();
}

// On a display of its own: no other test's window comes up and closes the
// combo boxes' lists in the middle of a choice.
class SkiPassServicesScene : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_F(SkiPassServicesScene, ASkiPassNumberGivesTheFirstDaysRidesAndHighlightedLifts)
{
    EXPECT_EXIT(statisticsScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace skipassscene
