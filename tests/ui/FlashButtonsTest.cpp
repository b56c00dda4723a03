// The fly-to buttons over the 3-D view: what the configuration gives each
// button, the icon sizes in a narrow row, a click as a user clicks (the
// flight on the controller, the layers switched on), the double click on a
// list entry, a missing close entry, and the icon jobs over language
// changes.
#include "tests/ui/UiTestSupport.h"

#include "foundation/FileUpdateJob.h"
#include "shapelib/SHPListView.h"
#include "terrain/navigation/FlyToControlMode.h"
#include "terrain/navigation/PoiControlMode.h"
#include "terrain/ui/FlashButtonManager.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/CapturedLog.h"
#include "tests/terrain/AnalyticCollision.h"
#include "tests/terrain/NavigationTestSupport.h"

#include <QTest>
#include <QToolButton>

#include <cmath>

namespace {

// Three places; the list's layers A (with B, C below) and D.
std::map<std::string, std::string> threePlaces()
{
    // Positions exist for three buttons but a rotation only for the first, so the other two show
    // the defaults. The close entry has no number and serves the whole row.
    return {
        { "FLASH_BUTTONS/NAME_0", "Nord" },
        { "FLASH_BUTTONS/NAME_1", "Mitte" },
        { "FLASH_BUTTONS/NAME_2", "Süd" },
        { "FLASH_BUTTONS/FLYTO_POSITION_0", "(47.0, 11.0, 0)" },
        { "FLASH_BUTTONS/FLYTO_POSITION_1", "(47.01, 11.01, 0)" },
        { "FLASH_BUTTONS/FLYTO_POSITION_2", "(47.02, 11.02, 0)" },
        { "FLASH_BUTTONS/FLYTO_ROTATION_0", "(0, 30, 90)" },
        { "FLASH_BUTTONS/SHAPE_ITEM_CLOSE", "/A" },
    };
}

TEST(FlashButtons, TheConfigurationGivesEachButtonItsPlace)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> keys;
        std::vector<QString> paths;
        bool warned;
    };
    // The names decide the number of buttons. Surplus entries are dropped with a warning, and
    // missing ones are filled with empty paths without one.
    const Case cases[] = {
        { "four entries for three names",
            { { "FLASH_BUTTONS/NAME_0", "a" }, { "FLASH_BUTTONS/NAME_1", "b" }, { "FLASH_BUTTONS/NAME_2", "c" },
                { "FLASH_BUTTONS/SHAPE_ITEM_DOUBLECLICK_FLYTO_0", "/A" },
                { "FLASH_BUTTONS/SHAPE_ITEM_DOUBLECLICK_FLYTO_1", "/A/B" },
                { "FLASH_BUTTONS/SHAPE_ITEM_DOUBLECLICK_FLYTO_2", "/D" },
                { "FLASH_BUTTONS/SHAPE_ITEM_DOUBLECLICK_FLYTO_3", "/E" } },
            { "/A", "/A/B", "/D" }, true },
        { "one entry for two names",
            { { "FLASH_BUTTONS/NAME_0", "a" }, { "FLASH_BUTTONS/NAME_1", "b" },
                { "FLASH_BUTTONS/SHAPE_ITEM_DOUBLECLICK_FLYTO", "/A" } },
            { "/A", "" }, false },
        { "no names", {}, {}, false },
    };
    for (const Case& c : cases) {
        uitest::freshConfiguration(c.keys);
        // Capturing starts before the row is built, because the warning is written in its
        // constructor.
        testsupport::CapturedLog log(1);
        FlashButtonManager row(nullptr, nullptr, nullptr);
        const std::string lines = log.take();
        EXPECT_EQ(row.buttonCount(), int(c.paths.size())) << c.name;
        EXPECT_EQ(row.doubleClickPaths(), c.paths) << c.name;
        const std::size_t at = lines.find("To many entries for group FLASHBUTTONS/SHAPE_ITEM_DOUBLECLICK_FLYTO");
        EXPECT_EQ(at != std::string::npos, c.warned) << c.name << ": " << lines;
        // The warning may come once per group, not once per surplus entry or per button.
        if (at != std::string::npos) {
            EXPECT_EQ(lines.find("To many entries", at + 1), std::string::npos) << c.name;
        }
    }

    // Three positions, one rotation, no distance.
    uitest::freshConfiguration(threePlaces());
    struct Place {
        double lat, elevation, heading;
    };
    const Place places[] = { { 47.0, 30, 90 }, { 47.01, 0, 0 }, { 47.02, 0, 0 } };
    for (int i = 0; i < 3; ++i) {
        // The destination is read from the configuration by a static function, so no row is needed
        // here.
        FlashButtonManager::Destination d;
        ASSERT_TRUE(FlashButtonManager::destination(i, d)) << i;
        EXPECT_DOUBLE_EQ(d.position.lat, places[i].lat) << i;
        // The configuration gives degrees, the destination holds radians: 30 becomes 0.5236.
        EXPECT_NEAR(d.elevation, places[i].elevation * M_PI / 180.0, 1e-12) << i;
        EXPECT_NEAR(d.heading, places[i].heading * M_PI / 180.0, 1e-12) << i;
        // 500 is the distance used when none is configured.
        EXPECT_EQ(d.distance, 500.0) << i;
    }
    FlashButtonManager::Destination none;
    // Index 3 has no position, and false tells the caller not to use the destination.
    EXPECT_FALSE(FlashButtonManager::destination(3, none));

    // The two forms of a list path.
    shp::SHPListView list;
    auto* a = new shp::SHPGroupItem(&list, "A");
    auto* b = new shp::SHPGroupItem(a, "B");
    EXPECT_EQ(FlashButtonManager::doubleClickPath(b), "/A/B");
    EXPECT_EQ(shp::listItemPath(b), "/A/B");
    // No item gives an empty path. Buttons without an entry hold an empty path too, so a caller
    // has to keep the two from matching.
    EXPECT_EQ(FlashButtonManager::doubleClickPath(nullptr), "");
}

TEST(FlashButtons, IconsShrinkToTheRowsWidth)
{
    uitest::freshConfiguration(threePlaces());
    FlashButtonManager row(nullptr, nullptr, nullptr);
    struct Case {
        int width;
        QSize icon;
        int rowHeight;
    };
    // The row's height follows the icon, truncated: 32 * 1.1 + 2 = 37.2 gives 37, and 18 * 1.1 + 2
    // = 21.8 gives 21.
    const Case cases[] = { { 300, QSize(32, 32), int(32 * 1.1 + 2) }, { 60, QSize(18, 18), 21 } };
    for (const Case& c : cases) {
        // The height of 40 is just a start; the row sets its own height once it knows the icon
        // size, so it differs from 40 in both cases.
        row.resize(c.width, 40);
        row.show();
        QApplication::processEvents();
        for (int i = 0; i < row.buttonCount(); ++i)
            EXPECT_EQ(row.button(i)->iconSize(), c.icon) << c.width;
        EXPECT_EQ(row.height(), c.rowHeight) << c.width;
    }
}

// Sets up an engine with a current camera mode, a layer tree and a shown row, so that a click runs
// the whole way from the button to the flight. Bases are built before members, and the list is a
// member that exists before the constructor's body runs; the order of the two bases therefore
// matters.
class FlashFlights : public uitest::ApplicationFirst, public testing::Test {
protected:
    FlashFlights()
    {
        auto keys = threePlaces();
        // No layer has this path. Button 0 still has to fly and switch its layers when its open
        // entry finds nothing.
        keys["FLASH_BUTTONS/SHAPE_ITEM_OPEN_0"] = "/Nirgends";
        keys["FLASH_BUTTONS/SHAPE_ITEM_OPEN_1"] = "/A/B";
        // Six entries over three buttons: button 1 owns entries 1 and 4.
        const char* checked[] = { "/D", "/A/B;;/A/C", "", "/D", "/A", "" };
        // Entry i belongs to button i % 3: button 0 has 0 and 3, button 1 has 1 and 4, button 2
        // has 2 and 5, which are both empty. Two semicolons separate the paths within an entry.
        for (int i = 0; i < 6; ++i)
            keys["FLASH_BUTTONS/SHAPE_ITEM_CHECKED_" + std::to_string(i)] = checked[i];
        keys["FLASH_BUTTONS/SHAPE_ITEM_DOUBLECLICK_FLYTO_0"] = "/A/C/inner";
        // The doubled slash is deliberate: it does not equal the path /A/B that the item gives, so
        // a double click on B finds no button.
        keys["FLASH_BUTTONS/SHAPE_ITEM_DOUBLECLICK_FLYTO_1"] = "//A/B";
        keys["FLASH_BUTTONS/SHAPE_ITEM_DOUBLECLICK_FLYTO_2"] = "/D";
        // The keys have to be in place before the row is built further down, as it takes its names
        // from them in the constructor.
        uitest::freshConfiguration(keys);
        navtest::journal().clear();
        engine = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        controller = new QtCamController(engine.get(), "camcontroller", engine.get());
        engine->setCamController(controller);
        mode = new Mode;
        controller->addMode(mode);
        // Makes the scripted mode the current one, so that the flights have a mode to come back
        // to.
        controller->setModeByName("NM_POI", false, false);

        a = layer(nullptr, "A");
        b = layer(a, "B");
        c = layer(a, "C");
        d = layer(nullptr, "D");
        // A and C start open and B closed, so that both the collapsing by the close entry and the
        // opening by the open entry leave a visible change.
        a->setExpanded(true);
        c->setExpanded(true);
        row = std::make_unique<FlashButtonManager>(engine.get(), &list, nullptr);
        row->resize(300, 40);
        row->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(row.get()));
    }
    ~FlashFlights() override
    {
        // The row was given a plain pointer to the engine, so it has to go first.
        row.reset();
        engine.reset();
    }
    shp::SHPListItem* layer(shp::SHPListItem* parent, const char* name)
    {
        auto* item = parent ? new shp::SHPGroupItem(parent, name) : new shp::SHPGroupItem(&list, name);
        // The layer can be checked and starts switched off, so whatever on() reports was switched
        // on by a click.
        item->setCheckItem(true, false);
        // A child gives the layer something to expand; without it, opening and closing could not
        // be observed properly on B and C.
        new shp::SHPGroupItem(item, "inner");
        return item;
    }
    // Joins the names of the layers that are on, in the fixed order A, B, C, D, so one string
    // compares the whole state.
    std::string on() const
    {
        std::string text;
        for (const shp::SHPListItem* item : { a, b, c, d })
            text += item->isOn() ? item->text(0).toStdString() : std::string();
        return text;
    }

    // The camera's mode, with a collision object around 47, 11.
    class Mode : public navtest::ScriptedMode {
    public:
        // The ground is a constant height of 1000 on a sphere, which makes the expected flight
        // heights computable. The patch is centred at 47, 11, and the places of the buttons lie
        // close to it.
        Mode()
            : ScriptedMode("NM_POI", false)
            , collision([](double, double) { return 1000.0; }, Datum::sphere(6378137.0),
                  Datum::sphere(6378137.0).toCartesian(GeodCoordd(47.0, 11.0), 0.0), 20000.0)
        {
        }
        // The flight asks the current mode for its collision object, and the tests use the same
        // one to compute the height they expect.
        CollisionInfo* collisionInfo() override { return &collision; }
        navtest::AnalyticCollision collision;
    };

    std::unique_ptr<TerrainEngineWidget> engine;
    QtCamController* controller = nullptr;
    Mode* mode = nullptr;
    // Declared before the row, so it outlives the row, which holds its address.
    shp::SHPListView list;
    shp::SHPListItem *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    std::unique_ptr<FlashButtonManager> row;
};

TEST_F(FlashFlights, AClickFliesThereAndSwitchesItsLayersOn)
{
    QToolButton* button = row->button(1);
    // A real mouse click, not a call of the slot, so the button group's checking is covered as
    // well.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    EXPECT_TRUE(button->isChecked());
    // Entries 1 and 4: B, C and A on, D (entries 0 and 3) untouched; nothing off.
    EXPECT_EQ(on(), "ABC");
    // The close entry collapsed A's children, the open entry opened B and its parents.
    EXPECT_TRUE(a->isExpanded());
    EXPECT_TRUE(b->isExpanded());
    EXPECT_FALSE(c->isExpanded());

    auto* flight = dynamic_cast<FlyToControlMode*>(controller->currentMode());
    ASSERT_NE(flight, nullptr);
    EXPECT_DOUBLE_EQ(flight->finalDistance(), 500.0);
    // Rotation (0, 0, 0): height sin(0) * 500 over the minimum height.
    const Vector3d target = flight->target();
    // With elevation 0 nothing is added to the lowest height allowed above the ground at the
    // target.
    EXPECT_NEAR(flight->targetHeight(), mode->collision.minimumHeight(target, true), 1e-6);
    const GeodCoordd at = Datum::sphere(6378137.0).toGeodetic(target);
    EXPECT_NEAR(at.lat, 47.01, 1e-9);
    EXPECT_NEAR(at.lon, 11.01, 1e-9);
    // Back to the POI mode after the point-of-interest flight.
    ASSERT_EQ(controller->modeStack().size(), 2u);
    // The interrupted mode stays at the bottom of the stack with the flight on top, so finishing
    // the flight uncovers it again.
    EXPECT_EQ(controller->modeStack()[0], mode);
    EXPECT_NE(dynamic_cast<FlyToPoiControlMode*>(controller->modeStack()[1]), nullptr);

    // Button 0 (elevation 30 degrees) while the first flight runs: it ends first.
    button = row->button(0);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    flight = dynamic_cast<FlyToControlMode*>(controller->currentMode());
    ASSERT_NE(flight, nullptr);
    // The elevation of 30 degrees lifts the camera by sin(30) * 500 = 250 above the minimum
    // height.
    EXPECT_NEAR(flight->targetHeight() - mode->collision.minimumHeight(flight->target(), true),
        std::sin(30.0 * M_PI / 180.0) * 500.0, 1e-6);
    // Still two entries: the second flight takes the place of the first instead of being stacked
    // on it, so repeated clicks do not pile up modes.
    ASSERT_EQ(controller->modeStack().size(), 2u);
    EXPECT_EQ(controller->modeStack()[0], mode);
    // Button 0 adds D through its entries 0 and 3 and leaves the layers of button 1 on.
    EXPECT_EQ(on(), "ABCD");
}

TEST_F(FlashFlights, ADoubleClickOnAListedEntryClicksItsButton)
{
    // Emits the signal the row listens to instead of simulating the double click on the tree. D's
    // path /D is the entry of button 2.
    Q_EMIT list.execItemDefaultAction(static_cast<shp::SHPListItem*>(d));
    EXPECT_TRUE(row->button(2)->isChecked());
    EXPECT_NE(dynamic_cast<FlyToControlMode*>(controller->currentMode()), nullptr);
    // An entry listed in the other path form, or for no button, does nothing.
    controller->finishMode(true);
    ASSERT_EQ(controller->currentMode(), mode);
    // B's path /A/B differs from the listed //A/B, and /A is listed for no button.
    Q_EMIT list.execItemDefaultAction(static_cast<shp::SHPListItem*>(b));
    Q_EMIT list.execItemDefaultAction(static_cast<shp::SHPListItem*>(a));
    EXPECT_EQ(controller->currentMode(), mode);
    EXPECT_TRUE(row->button(2)->isChecked());
}

TEST_F(FlashFlights, WithoutACloseEntryTheClickStillOpensChecksAndFlies)
{
    // The row already exists, so this works because the close entry is looked up at the click and
    // not kept from construction.
    INIFile::instance().erase("FLASH_BUTTONS/SHAPE_ITEM_CLOSE");
    QToolButton* button = row->button(1);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    EXPECT_EQ(on(), "ABC");
    EXPECT_TRUE(b->isExpanded());
    // With nothing to collapse, C keeps the open state from the fixture, unlike after a click with
    // the close entry.
    EXPECT_TRUE(c->isExpanded());
    EXPECT_NE(dynamic_cast<FlyToControlMode*>(controller->currentMode()), nullptr);
    // The kiosk's caller runs the same destination without touching the group.
    controller->finishMode(true);
    FancyFlashButtonCaller caller(row.get(), 2, nullptr);
    caller.trigger();
    // The caller flies to place 2, but the checked button is still the one clicked before.
    EXPECT_TRUE(row->button(1)->isChecked());
    EXPECT_NE(dynamic_cast<FlyToControlMode*>(controller->currentMode()), nullptr);
}

TEST(FlashButtons, LanguageChangesReplaceTheIconJobsAndJobsGoWithTheRow)
{
    auto keys = threePlaces();
    keys["FLASH_BUTTONS/ICON"] = "ORT";
    // The icon name ORT is completed by the button's number and the state, as in ORT_0_NORMAL, and
    // each key names a file of its own. That gives one job per button.
    for (int i = 0; i < 3; ++i)
        keys["ORT_" + std::to_string(i) + "_NORMAL"] = "ort" + std::to_string(i) + ".png";
    uitest::freshConfiguration(keys);
    FileUpdateJobRegistry* registry = FileUpdateJobRegistry::instance();
    auto row = std::make_unique<FlashButtonManager>(nullptr, nullptr, nullptr);
    // Jobs are posted to the registry and entered when events are handled, so counting before this
    // call would miss them.
    QApplication::processEvents();
    EXPECT_EQ(registry->jobs().size(), 3u);
    for (int round = 0; round < 3; ++round) {
        QEvent change(QEvent::LanguageChange);
        // The row makes new icons for the new language. The count has to stay at 3 in every round;
        // jobs left behind would make it 6, then 9.
        QApplication::sendEvent(row.get(), &change);
        QApplication::processEvents();
        EXPECT_EQ(registry->jobs().size(), 3u) << round;
    }
    // Each job's file updated: the job of the row as it is now, one each.
    std::set<FileUpdateJob*> jobs;
    // The pointers are compared and not just the count, since three stale jobs would also give 3.
    for (const auto& entry : registry->jobs())
        jobs.insert(entry.second);
    std::set<FileUpdateJob*> current(row->iconJobs().begin(), row->iconJobs().end());
    EXPECT_EQ(jobs, current);
    row.reset();
    // The removal is posted as well, so the registry is empty only after the events have run. A
    // job left behind would refer to a button that is gone.
    QApplication::processEvents();
    EXPECT_TRUE(registry->jobs().empty());
}

} // namespace
