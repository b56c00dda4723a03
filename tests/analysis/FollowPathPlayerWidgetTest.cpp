// The follow-path player over a real profile of a line and a camera
// controller with scripted modes: its states (the enabled buttons) after
// each handler, the flights it starts and steers, the marker's position as
// the next start, mode changes that stop it, a running fly-to that ends
// first, and the Options button with and without a settings window.

#include "tests/analysis/ProfileLayers.h"

#include "terrain/analysis/AbstractSettingWidget.h"
#include "terrain/analysis/FollowPathPlayerWidget.h"
#include "terrain/analysis/HeightProfileWidget.h"
#include "terrain/base/QImageButton.h"
#include "terrain/navigation/CameraPath.h"
#include "terrain/navigation/FollowPathControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/HeightProfileModel.h"

#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using profiletest::Layers;

// The tests call the player's handlers and compare what follows: the mask of enabled buttons, the
// controller's current mode, the stored start position and this journal. A Play with a usable path
// reaches Mode::followPath, which writes an entry and pushes a JournalFollowMode onto the
// controller; later steering and the end of that flight add their own entries. The journal is one
// static list shared by the whole program, so it outlives the fixtures and has to be cleared
// before a comparison. Entries are compared exactly and in order, so an extra call fails a test
// just as a missing one does.
std::vector<std::string>& journal()
{
    static std::vector<std::string> entries;
    return entries;
}

// A path of no points: the flight's steering is what is looked at.
class EmptyPath : public CameraPath {
public:
    int count() override { return 0; }
    double length() override { return 0.0; }
    CameraPair pairAt(int) override { return {}; }
    CameraPair pairAtDistance(double) override { return {}; }
    void exportGeometry(CameraPathGeometryOwner*) override { }
};

// The follow-path mode with its steering written down.
class JournalFollowMode : public FollowPathControlMode {
public:
    JournalFollowMode()
        : FollowPathControlMode(new EmptyPath, nullptr)
    {
    }
    // Written when the controller lets go of the mode; this entry is how the table sees that a
    // flight has really ended and was not just paused.
    ~JournalFollowMode() override { journal().push_back("follow destroyed"); }
    bool activate(bool) override { return true; }
    void updateCamera() override { }
    void play() override { note("play"); }
    void pause() override { note("pause"); }
    void backward() override { note("backward"); }
    void fastForward() override { note("fastForward"); }
    // The distance is cut to a whole number, 12.9 becoming "seek 12". No case expects a seek, so
    // one that did arrive would show up as a surplus entry.
    void seek(double distance) override { note("seek " + std::to_string(int(distance))); }

private:
    // The prefix "follow " with its space keeps steering apart from the "followPath ..." entries
    // that Mode writes for a new flight.
    void note(const std::string& what) { journal().push_back("follow " + what); }
};

// A navigation mode; "NM_POI" starts follow flights as the real one does.
class Mode : public ControlMode {
public:
    // The flag is what isTemporary() reports: false for the fixture's "NM_POI", true for the
    // "NM_FLYTO" pushed by startFlyTo().
    Mode(std::string name, bool temporary)
        : m_name(std::move(name))
        , m_temporary(temporary)
    {
    }
    ~Mode() override { journal().push_back(m_name + " destroyed"); }
    std::string name() const override { return m_name; }
    bool isTemporary() const override { return m_temporary; }
    bool activate(bool) override { return true; }
    void updateCamera() override { }
    void followPath(
        shp::SHPObjectPersistentGeometryPort* path, float, float, float, double, double startPosition) override
    {
        // The entry tells whether a path came along and where the flight is to begin, cut to a
        // whole number: a start of -1.0 with a path gives "followPath line start -1".
        journal().push_back(
            "followPath " + std::string(path ? "line" : "null") + " start " + std::to_string(int(startPosition)));
        // The new mode doesn't override name(), so the "NM_FOLLOW_PATH" the table expects as
        // current mode comes from its base class.
        controller()->pushMode(new JournalFollowMode, this, nullptr);
    }

private:
    std::string m_name;
    bool m_temporary;
};

// Stands in for the settings window and keeps the requested page numbers in order, so a test sees
// both which page was asked for and how often.
class Owner : public SettingsPageHost {
public:
    void showSettingsPage(int page) override { pages.push_back(page); }
    std::vector<int> pages;
};

// The buttons expected after Stop, and after whatever else ends a flight. Record is missing here
// and is masked out of the other expectations too.
constexpr int kIdle = VCRPanelWidget::Play | VCRPanelWidget::Options;
constexpr int kAll = VCRPanelWidget::AllButtons;

// Members are built in the order they are declared and destroyed in reverse. The player therefore
// goes first, then the profile widget, then the model, and only after them the layers whose
// objects the model was given and the controller. Keep that order when adding members.
class FollowPathPlayer : public ::testing::Test {
public:
    FollowPathPlayer()
    {
        // Tearing down the previous fixture may have added "destroyed" entries to the shared list.
        journal().clear();
        poi = new Mode("NM_POI", false);
        controller.addMode(poi);
        // Makes "NM_POI" the current mode, the one the controller is expected to be back in when a
        // flight ends.
        controller.setMode(poi, false, false);
        shp::SHPShapefile& file = layers.write("route", wkbLineString25D,
            { { "LINESTRING Z (650000 5200000 1000, 650500 5200000 1100, 651000 5200000 1050)", "route" } });
        route = Layers::object(file, "route");
        // A feature that isn't a line, for the case where Play finds something picked that can't
        // be flown along.
        shp::SHPShapefile& points = layers.write("points", wkbPoint25D, { { "POINT Z (650200 5200100 1200)", "hut" } });
        point = Layers::object(points, "hut");
        profile.setModel(&model);
    }
    // Parts the widget from the model while both still exist, since this body runs before any
    // member is destroyed.
    ~FollowPathPlayer() override { profile.setModel(nullptr); }

    // Which buttons are enabled.
    int enabled() const
    {
        // Tries the seven single-bit values 1, 2, 4 up to 0x40 and collects those whose button is
        // enabled. A button the player doesn't have comes back null and counts as disabled, so
        // with just Play and Options enabled the result equals kIdle.
        int mask = 0;
        for (int bit = 1; bit <= 0x40; bit <<= 1)
            if (QImageButton* button = player.button(VCRPanelWidget::Button(bit)); button && button->isEnabled())
                mask |= bit;
        return mask;
    }

    // With false the profile is ready when setPath returns, so the steps can press Play at once
    // without running the event loop.
    void profiled() { model.setPath(route, false); }
    // Puts a temporary mode on top of the current one, as if the view were still flying somewhere
    // when Play is pressed.
    void startFlyTo() { controller.pushMode(new Mode("NM_FLYTO", true), controller.currentMode(), nullptr); }

    // The application before the widgets.
    struct ApplicationFirst {
        // Must stay ahead of the widget members: Qt needs its application object before the first
        // widget is constructed.
        ApplicationFirst() { testsupport::qtApplication(); }
    } application;
    configtest::IniScope ini;
    QtCamController controller { nullptr, "camcontroller", nullptr };
    Mode* poi = nullptr;
    Layers layers;
    shp::SHPObject* route = nullptr;
    shp::SHPObject* point = nullptr;
    HeightProfileModel model { nullptr };
    HeightProfileWidget profile;
    // 95 is 31 + 64. The Options test builds a second player with 31 and gets one without the
    // Options button.
    FollowPathPlayerWidget player { nullptr, nullptr, nullptr, "FOLLOW_PATH_WIDGET", 95 };
};

TEST_F(FollowPathPlayer, ANewPlayerIsIdleAndItsSourcesEnableEveryButton)
{
    // Before either source is set, Play alone is enabled. As soon as a profile is set without a
    // controller, even that goes.
    EXPECT_EQ(enabled(), VCRPanelWidget::Play);
    player.setHeightProfileWidget(&profile);
    EXPECT_EQ(enabled(), 0) << "a profile without controller";
    player.setModeSource(&controller);
    // Both sources together enable the buttons, except Record.
    EXPECT_EQ(enabled(), kAll & ~VCRPanelWidget::Record);
    player.setHeightProfileWidget(nullptr);
    EXPECT_EQ(enabled(), 0);
    // Without both, Play does nothing but change the buttons.
    player.onPlay();
    // No followPath entry means that no flight was requested, and the current mode below stays as
    // it was.
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(controller.currentMode(), poi);
}

// The cases run one after the other on the same fixture, so the loop below first undoes what the
// previous case left behind. The steps call the handlers directly instead of clicking, which lets
// them use a handler whatever state its button is in.
TEST_F(FollowPathPlayer, StatesAndFlights)
{
    const struct Case {
        const char* name;
        bool withPath;
        std::function<void(FollowPathPlayer&)> steps;
        int buttons; // enabled afterwards
        const char* mode; // the current mode afterwards
        double start; // the next Play's start
        // The complete list of entries the steps may cause, in order; an empty list means no
        // flight and no steering.
        std::vector<std::string> journal;
    } cases[] = {
        { "play without a path: the following state, no flight", false, [](FollowPathPlayer& t) { t.player.onPlay(); },
            kAll & ~VCRPanelWidget::Play & ~VCRPanelWidget::Record, "NM_POI", -1.0, {} },
        { "play with a point picked: no flight", false,
            [](FollowPathPlayer& t) {
                // A point yields no profile, so the player has no line to fly. The buttons still
                // change as they do for Play without a path.
                t.model.setPath(t.point, false);
                t.player.onPlay();
            },
            kAll & ~VCRPanelWidget::Play & ~VCRPanelWidget::Record, "NM_POI", -1.0, {} },
        { "stop after play without a path: idle again", false,
            [](FollowPathPlayer& t) {
                t.player.onPlay();
                t.player.onStop();
            },
            kIdle, "NM_POI", -1.0, {} },
        { "play flies the profiled path from its start", true, [](FollowPathPlayer& t) { t.player.onPlay(); },
            kAll & ~VCRPanelWidget::Play & ~VCRPanelWidget::Record, "NM_FOLLOW_PATH", -1.0,
            { "followPath line start -1" } },
        { "pause, fast forward and rewind steer the flight", true,
            [](FollowPathPlayer& t) {
                // The last handler decides the buttons: after Rewind only Rewind and Record are
                // off, and Pause, which onPause() had disabled, is enabled again.
                t.player.onPlay();
                t.player.onPause();
                t.player.onFastForward();
                t.player.onRewind();
            },
            kAll & ~VCRPanelWidget::Rewind & ~VCRPanelWidget::Record, "NM_FOLLOW_PATH", -1.0,
            { "followPath line start -1", "follow pause", "follow fastForward", "follow backward" } },
        { "pause disables itself", true,
            [](FollowPathPlayer& t) {
                t.player.onPlay();
                t.player.onPause();
            },
            VCRPanelWidget::Play | VCRPanelWidget::Stop | VCRPanelWidget::Rewind | VCRPanelWidget::FastForward
                | VCRPanelWidget::Options,
            "NM_FOLLOW_PATH", -1.0, { "followPath line start -1", "follow pause" } },
        { "play again lets the paused flight go on", true,
            [](FollowPathPlayer& t) {
                // The second Play must reach the existing flight as "follow play". A second
                // "followPath" entry would mean the flight had been started anew and its place
                // lost.
                t.player.onPlay();
                t.player.onPause();
                t.player.onPlay();
            },
            kAll & ~VCRPanelWidget::Play & ~VCRPanelWidget::Record, "NM_FOLLOW_PATH", -1.0,
            { "followPath line start -1", "follow pause", "follow play" } },
        { "stop ends the flight", true,
            [](FollowPathPlayer& t) {
                t.player.onPlay();
                t.player.onStop();
            },
            kIdle, "NM_POI", -1.0, { "followPath line start -1", "follow destroyed" } },
        { "a marker move while following stops and sets the start", true,
            [](FollowPathPlayer& t) {
                // 420 is stored as the next start and the flight ends, leaving the player idle
                // instead of jumping ahead in the running flight.
                t.player.onPlay();
                t.player.currentPathPositionChanged(420.0f);
            },
            kIdle, "NM_POI", 420.0, { "followPath line start -1", "follow destroyed" } },
        { "the next play starts at the marker", true,
            [](FollowPathPlayer& t) {
                t.player.onPlay();
                t.player.currentPathPositionChanged(420.0f);
                t.player.onPlay();
            },
            kAll & ~VCRPanelWidget::Play & ~VCRPanelWidget::Record, "NM_FOLLOW_PATH", 420.0,
            { "followPath line start -1", "follow destroyed", "followPath line start 420" } },
        { "a marker move while idle only stores the start", true,
            [](FollowPathPlayer& t) { t.player.currentPathPositionChanged(250.0f); }, kIdle, "NM_POI", 250.0, {} },
        { "a switch to another mode stops", true,
            [](FollowPathPlayer& t) {
                // Here the flight is ended at the controller and not through the player, which has
                // to notice the change of mode and go back to idle by itself.
                t.player.onPlay();
                t.controller.finishMode(false);
            },
            kIdle, "NM_POI", -1.0, { "followPath line start -1", "follow destroyed" } },
        { "a reported switch to the follow-path mode does not stop", true,
            [](FollowPathPlayer& t) {
                // The reported mode is the one the player's own flight runs in. Taking that report
                // for a switch away would end the flight.
                t.player.onPlay();
                t.player.controlModeChanged("NM_FOLLOW_PATH");
            },
            kAll & ~VCRPanelWidget::Play & ~VCRPanelWidget::Record, "NM_FOLLOW_PATH", -1.0,
            { "followPath line start -1" } },
        { "a running fly-to ends first", true,
            [](FollowPathPlayer& t) {
                // The order of the journal matters: the fly-to is destroyed before followPath is
                // called, so the flight isn't pushed on top of it.
                t.startFlyTo();
                t.player.onPlay();
            },
            kAll & ~VCRPanelWidget::Play & ~VCRPanelWidget::Record, "NM_FOLLOW_PATH", -1.0,
            { "NM_FLYTO destroyed", "followPath line start -1" } },
        { "a new path stops the flight and forgets the start", true,
            [](FollowPathPlayer& t) {
                // The flight takes the stored 300 as its start; clearing the path then stops it
                // and puts the start back to -1, because a position on the old path means nothing
                // on another.
                t.player.currentPathPositionChanged(300.0f);
                t.player.onPlay();
                t.model.setPath(nullptr);
            },
            kIdle, "NM_POI", -1.0, { "followPath line start 300", "follow destroyed" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal().clear();
        // Drops the path or point of the previous case, so cases without a path really begin with
        // none.
        model.setPath(nullptr);
        if (c.withPath)
            profiled();
        player.setHeightProfileWidget(&profile);
        player.setModeSource(&controller);
        player.onStop();
        // Back to the start state of each case.
        while (controller.currentMode() != poi && controller.currentMode())
            controller.finishMode(true);
        // While the player is idle a marker move only stores its value, so -1 wipes a start such
        // as 420 left by an earlier case. It has to come after onStop().
        player.currentPathPositionChanged(-1.0f);
        // Cleared again because the reset above can itself end a flight and write "follow
        // destroyed".
        journal().clear();
        QSignalSpy plays(&player, &VCRPanelWidget::play);

        c.steps(*this);
        EXPECT_EQ(enabled(), c.buttons);
        EXPECT_EQ(controller.currentModeName(), c.mode);
        EXPECT_EQ(player.startPosition(), c.start);
        EXPECT_EQ(journal(), c.journal);
        // Checks the sender in whatever play signals were emitted; it doesn't demand that there
        // were any.
        for (const QList<QVariant>& arguments : plays)
            EXPECT_EQ(arguments.value(0).value<VCRPanelWidget*>(), &player);
    }
    player.setModeSource(nullptr);
}

TEST_F(FollowPathPlayer, OptionsOpenTheFollowPathPageAndWithoutAWindowNothing)
{
    QImageButton* options = player.button(VCRPanelWidget::Options);
    ASSERT_NE(options, nullptr);
    // A new player has only Play enabled, and Qt ignores click() on a disabled button.
    options->setEnabled(true);
    {
        testsupport::CapturedLog log(10);
        options->click();
        EXPECT_NE(log.take().find("no settings window"), std::string::npos);
    }
    Owner owner;
    player.setOwner(&owner);
    options->click();
    // One click gives exactly one request, for page 6; the earlier click without an owner isn't
    // made up for.
    EXPECT_EQ(owner.pages, std::vector<int>({ 6 }));
    // The handlers never touch the Options button.
    player.setHeightProfileWidget(&profile);
    player.setModeSource(&controller);
    // Switched off by hand, so that a handler which enabled Options along with its own buttons
    // would be caught below.
    player.setButtonsEnabled(VCRPanelWidget::Options, false);
    player.onPlay();
    player.onStop();
    EXPECT_FALSE(options->isEnabled());
    player.setModeSource(nullptr);

    // Without FOLLOW_PATH_OPTIONS the player has no Options button.
    FollowPathPlayerWidget plain(nullptr, nullptr, nullptr, "FOLLOW_PATH_WIDGET", 31);
    EXPECT_EQ(plain.button(VCRPanelWidget::Options), nullptr);
}

TEST_F(FollowPathPlayer, WaypointRequestsOfTheProfileReachTheView)
{
    player.setHeightProfileWidget(&profile);
    std::vector<std::pair<GeodCoordd, bool>> requests;
    // Signals within one thread are delivered directly, so the requests can be checked right after
    // they are sent, without processing events.
    QObject::connect(&player, &FollowPathPlayerWidget::setPOIat, [&requests](GeodCoordd coordinates, bool active) {
        requests.push_back({ coordinates, active });
    });
    // Emits the profile widget's own signal; the player must pass on both the coordinates and the
    // false flag.
    Q_EMIT profile.setPOI(GeodCoordd(47.25, 11.5), false);
    player.setPOI(GeodCoordd(46.5, 12.0));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].first.lat, 47.25);
    EXPECT_FALSE(requests[0].second);
    EXPECT_EQ(requests[1].first.lon, 12.0);
    EXPECT_TRUE(requests[1].second) << "coordinates alone: an active waypoint";
    // A profile given up no longer reaches the player.
    player.setHeightProfileWidget(nullptr);
    Q_EMIT profile.setPOI(GeodCoordd(47.0, 11.0), true);
    // Still the two requests from before: setting the profile to null has cut the connection.
    EXPECT_EQ(requests.size(), 2u);
}

} // namespace
