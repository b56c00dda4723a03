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
// selected; "Zurück" shows the entries again. Pictures of the view and the
// panel are kept.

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
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/OwnDisplay.h"
#include "tests/ServiceFakeProcess.h"
#include "tests/search/DemoServicesScene.h"
#include "tests/terrain/ShellScenario.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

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
class StatisticsDriver : public QObject {
public:
    StatisticsDriver()
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(50);
    }

private:
    DidedezEzavazApplication* app() const { return DidedezEzavazApplication::instance(); }
    TerrainEngineWidget* view() const { return app()->engineWidget(); }
    zvm::ZVMWidget* panel() const { return app()->mainWidget()->statisticsTab(); }
    // A frame read back at its start shows the frame before it: one more
    // frame shows what the program drew last.
    void nextFrame()
    {
        m_framesAsked = m_frames;
        view()->update();
    }
    // The last frame the view drew, read back while its context was current.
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
            view()->cameraUpdated.disconnect(this, &StatisticsDriver::onFrame);
        app()->mainWidget()->close();
    }

    // The demo lift of that name on the layers.
    shp::SHPObject* lift(const std::wstring& name) const
    {
        for (shp::SHPShapefile* file : app()->mainWidget()->shapeWidget()->listView()->shapefiles())
            for (shp::SHPObject* object : file->orderedObjects())
                if (object->dataPort()->getName() == name)
                    return object;
        return nullptr;
    }
    bool highlighted(const std::wstring& name) const
    {
        shp::SHPObject* object = lift(name);
        if (!object)
            return false;
        const shp::RGBA c = object->dataPort()->getColor(0);
        return std::abs(c.x - 0x66 / 255.0f) < 1e-3f && c.y == 0.0f && std::abs(c.z - 0x66 / 255.0f) < 1e-3f;
    }

    // Opens the combo box's list with a click and moves down to the entry
    // with the keys, as a user does.
    void chooseWithKeys(QComboBox* box, int index)
    {
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        // On a busy machine the list takes a moment to come up.
        // (The check below tells when it never does.)
        (void)QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 10000);
        QWidget* list = QApplication::activePopupWidget();
        check(list != nullptr, "a click opens the list of " + box->objectName().toStdString());
        QWidget* keys = list ? (list->focusWidget() ? list->focusWidget() : list) : box;
        for (int i = box->currentIndex(); i < index; ++i)
            QTest::keyClick(keys, Qt::Key_Down);
        QTest::keyClick(keys, Qt::Key_Return);
        QCoreApplication::processEvents();
        check(box->currentIndex() == index,
            box->objectName().toStdString() + ": entry " + std::to_string(index) + " chosen, not "
                + std::to_string(box->currentIndex()));
    }

    void tick()
    {
        if (m_clock.elapsed() > 300000) {
            end(false, "the statistics did not show in time, step " + std::to_string(m_step));
            return;
        }
        switch (m_step) {
        case 0: // the scene comes up
            if (!app() || !app()->mainWidget() || !app()->mainWidget()->isVisible() || !view()
                || !view()->isSceneReady())
                return;
            if (!m_watching) {
                view()->cameraUpdated.connect(this, &StatisticsDriver::onFrame);
                m_watching = true;
                view()->update();
            }
            if (++m_wait < 40 || m_frames == 0)
                return;
            m_before = picture();
            testsupport::savePicture(m_before, "SkiPassScene_before");
            if (!panel()) {
                end(false, "the main window has the statistics panel");
                return;
            }
            openTab();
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
            if (m_frames <= m_framesAsked)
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
            if (m_frames <= m_framesAsked)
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
            if (m_frames <= m_framesAsked)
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
            if (m_frames <= m_framesAsked)
                return;
            checkClimb();
            QTest::mouseClick(panel()->dayTable()->stopButton(), Qt::LeftButton);
            check(panel()->dayTable()->animation()->state() == rtg::LiftWatchingAnimation::Stopped,
                "the stop button stops the animation");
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

    void openTab()
    {
        TabContainerWidget* explorer = app()->mainWidget()->explorerTabWidget();
        const int tab = explorer->indexOf(panel());
        check(tab >= 0, "the explorer holds the statistics panel");
        check(explorer->tabText(tab) == QStringLiteral("Zvemmarin"), "the tab is named \"Zvemmarin\"");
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

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_step = 0;
    int m_wait = 0;
    int m_firstDayPixels = 0;
    QImage m_before;
    QImage m_firstDay;
    QImage m_lastFrame;
    QImage m_climbBefore;
    Vector3f m_iconBefore;
    int m_frames = 0;
    int m_framesAsked = 0;
    bool m_watching = false;
};

[[noreturn]] void statisticsScenario()
{
    const std::string answers = (testoutput::path("shell-scenarios") / "skipassscene-answers").string();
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
    qAddPreRoutine([] { new StatisticsDriver; });
    auto [argc, argv] = shellscenario::commandLine({ "demo-services.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::checkEqual(shellscenario::readFile(answers + "/zvm/bodies.log"),
        "NKASSANR=12&NSERIENR=3456&IDSEASON=W1314&NKARTENNR=\n", "the one request the service received");
    fake.kill();
    fake.waitForFinished(5000);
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
