// One ski day of the ski-pass statistics over a layer of lifts in memory
// (lifts 7, 12 and 20 with their names, types, regions and groups, the red
// slopes of two regions, and no lift 30): the day and season figures of a
// table of days, the tooltip of a lift ridden twice, the skiing region's
// layers, the lift-type icons, the lift views, the day's timeline with a
// lift the layers lack and a reverse lift id, and the day table as a user
// works it with the mouse (buttons by the animation's state, rows, a
// double click that flies at ZVM/FLYTO_SPEED, a language change).

#include "config/INIFile.h"
#include "shapelib/ReverseLiftIds.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPPoint.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPToolTip.h"
#include "shapelib/SHPWidget.h"
#include "terrain/base/QImageButton.h"
#include "terrain/live/zvm/ZVMDayTableWidget.h"
#include "terrain/live/zvm/ZVMLiftAnimationIconGeometryPort.h"
#include "terrain/live/zvm/ZVMLiftObjects.h"
#include "terrain/live/zvm/ZVMLiftTable.h"
#include "terrain/live/zvm/ZVMLiftTypeIcons.h"
#include "terrain/live/zvm/ZVMLiftWatchingAnimation.h"
#include "terrain/live/zvm/ZVMObjectDataPort.h"
#include "terrain/live/zvm/ZVMSkiStatistic.h"
#include "terrain/live/zvm/ZVMTimeProfileWidget.h"
#include "terrain/live/zvm/ZVMTooltipProvider.h"
#include "terrain/live/zvm/ZVMVolatileDataPort.h"
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/FlightHelpFunctions.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/ShapeTableWidget.h"

#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTranslator>

#include <boost/date_time/gregorian/gregorian.hpp>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zvmdaytabletest {
namespace {

using boost::gregorian::date;
using rtg::kNoTime;
using zvm::ZVMLiftRecord;
using zvm::ZVMLiftRide;

const date kDay(2013, 1, 5);
const date kOtherDay(2013, 1, 19);
// Lies between the two days with rides, and no test adds a ride to it.
const date kEmptyDay(2013, 1, 6);

// The navigation mode a flight goes to: the fly-to speed it saw.
class SpeedMode : public ControlMode {
public:
    // Has to match the name the tests pass to setModeByName.
    std::string name() const override { return "NM_POI"; }
    void updateCamera() override { }
    void flyTo(const GeodCoordd&, double, double, int) override
    {
        // The setting is read during the call, not afterwards: the fly-to speed is in place only
        // while the flight is started, and a later look would find "unset".
        speeds.push_back(INIFile::instance().getStringOr("NM_FLYTO/SPEED", "unset"));
    }
    std::vector<std::string> speeds;
};

// One object of the test layer. The groups become the columns GROUP_L_0, GROUP_L_1 and so on,
// which give its path in the tree: "Region A", "Pisten", "Rot" is found as /Region A/Pisten/Rot.
// The points are x and y, and their order is the lift's forward direction.
struct LayerLine {
    const char* name;
    const char* type;
    const char* region;
    int shapeId; // < 0: none
    std::vector<const char*> groups;
    std::vector<std::vector<double>> points;
};

// Lifts 7, 12 (also ridden backwards as 901) and 20, and the red slopes of
// regions A and B; lift 30 is on no layer.
const std::vector<LayerLine>& layerLines()
{
    // Talbahn has an empty region on purpose: the day table shows "Unbekannt" in its place. The
    // slopes have neither type nor shape id, so no ride can refer to them.
    static const std::vector<LayerLine> lines = {
        { "Sessellift Nord", "Sessellift", "Nordtal", 7, { "Region A", "Lifts" },
            { { 600000, 5200000 }, { 601000, 5201000 } } },
        { "Gipfelbahn", "Gondelbahn", "Nordtal", 12, { "Region A", "Lifts" },
            { { 602000, 5200000 }, { 602000, 5202000 } } },
        { "Talbahn", "Schlepplift", "", 20, { "Region B", "Lifts" }, { { 604000, 5200000 }, { 605000, 5200000 } } },
        { "Rote Piste A", "", "", -1, { "Region A", "Pisten", "Rot" }, { { 600000, 5203000 }, { 601000, 5203500 } } },
        { "Rote Piste B", "", "", -1, { "Region B", "Pisten", "Rot" }, { { 604000, 5203000 }, { 605000, 5203500 } } },
    };
    return lines;
}

// What the service says of the lifts: 7 (1000 m up, 1200 m long, 10 min),
// 12 (490 m up, 1900 m, 15 min), 20 (500 m down), 901 (12 backwards), 30
// (on no layer) and 40 (a lift of 1234567 m).
void fillLifts(zvm::ZVMLiftTable& lifts)
{
    // The fields are id, type, start height, end height, length in metres and ride time in
    // minutes. Lift 901 has the heights of 12 swapped, which makes its height difference negative.
    for (const ZVMLiftRecord& r : { ZVMLiftRecord { 7, 2, 1000, 2000, 1200, 10 },
             ZVMLiftRecord { 12, 4, 1410, 1900, 1900, 15 }, ZVMLiftRecord { 20, 1, 2000, 1500, 1200, 8 },
             ZVMLiftRecord { 901, 4, 1900, 1410, 1900, 15 }, ZVMLiftRecord { 30, 1, 1000, 1100, 500, 5 },
             ZVMLiftRecord { 40, 1, 0, 0, 1234567, 1 } })
        lifts.insert(std::uint32_t(r.id), r);
}

// The sum is made in double and rounded to float once. The timeline tests ask for the very end of
// a ride, where a last bit too few would still lie inside the ride and give another transit.
float endOf(float hour, unsigned minutes)
{
    return float(double(hour) + double(minutes) / 60.0);
}

// The settings every test starts with, before the layer tree reads them.
struct Settings {
    // As a base class of the fixture this runs before the fixture's members are built, so the
    // application exists before the first widget, and the settings are there before the tree reads
    // its reverse lift ids.
    Settings()
    {
        testsupport::qtApplication();
        // Entry 0 is valid and makes 901 the reverse of lift 12. The other three are malformed,
        // and the tree must skip them without losing the valid one.
        ini.set("ZVM/REVERSE_LIFT_ID_0", "901-12");
        ini.set("ZVM/REVERSE_LIFT_ID_1", "12");
        ini.set("ZVM/REVERSE_LIFT_ID_2", "1-2-3");
        ini.set("ZVM/REVERSE_LIFT_ID_3", "905->12");
        ini.set("ZVM/CHECK_ITEMS_OF_SKIING_REGION_0", "Pisten/Rot");
        // The list has an empty part between its two semicolons, which must not become a type.
        // Sesselbahn comes again in entry 2 with another icon, to show which entry counts, and
        // entry 1 has an empty icon, which is worth a warning.
        ini.set("ZVM/LIFT_TYPE_0", "Sessellift;;Sesselbahn");
        ini.set("ZVM/LIFT_ANIMATION_ICON_0", "chair.png");
        ini.set("ZVM/LIFT_TYPE_1", "Gondelbahn");
        ini.set("ZVM/LIFT_ANIMATION_ICON_1", "");
        ini.set("ZVM/LIFT_TYPE_2", "Sesselbahn");
        ini.set("ZVM/LIFT_ANIMATION_ICON_2", "chair2.png");
        // The animation's timer never ticks by itself here.
        ini.set("ZVM/ANIMATION_REFRESH_INTERVAL", "3600000");
    }
    configtest::IniScope ini;
};

class DayTable : public testing::Test, protected Settings {
protected:
    // Builds the layer first, then the tree, then the widget on the tree. The day table is left to
    // makeTable, so that a test can change settings before the table exists.
    DayTable()
    {
        shapetest::MemoryLayer layer(wkbLineString,
            { { "NAME", OFTString }, { "LIFT", OFTString }, { "TVB", OFTString }, { "SHAPE_ID", OFTInteger },
                { "COLOR", OFTString }, { "GROUP_L_0", OFTString }, { "GROUP_L_1", OFTString },
                { "GROUP_L_2", OFTString } });
        for (const LayerLine& l : layerLines()) {
            std::vector<std::pair<std::string, std::string>> values
                = { { "NAME", l.name }, { "LIFT", l.type }, { "TVB", l.region }, { "COLOR", "#ff0000" } };
            // A slope gets no value here, so the field stays unset rather than holding -1.
            if (l.shapeId >= 0)
                values.push_back({ "SHAPE_ID", std::to_string(l.shapeId) });
            for (std::size_t i = 0; i < l.groups.size(); ++i)
                values.push_back({ "GROUP_L_" + std::to_string(i), l.groups[i] });
            layer.add(shapetest::line(l.points), values);
        }
        // EXPECT and not ASSERT, because a fatal assertion returns from its function, which a
        // constructor does not allow.
        EXPECT_TRUE(layer.openIn(file));
        {
            testsupport::CapturedLog log(100);
            // The tree reads the reverse lift ids while it is built, so this is the moment to
            // catch its warnings. The reverse lift test looks for them in treeLog.
            list = std::make_unique<shp::SHPListView>();
            treeLog = log.take();
        }
        list->addShapefileItem(&file);
        widget = std::make_unique<shp::SHPWidget>(list.get());
        // The slopes start switched off. Otherwise a test could not tell whether choosing a day
        // had switched them on.
        for (const char* path : { "/Region A/Pisten/Rot", "/Region B/Pisten/Rot" })
            if (shp::SHPListItem* group = item(path))
                group->setOn(false);
        fillLifts(lifts);
    }
    ~DayTable() override
    {
        // The reverse of the order of creation: the table was made with the widget, and the widget
        // with the tree. The shapefile is a member declared before them and outlives all three.
        table.reset();
        widget.reset();
        list.reset();
    }

    // The path names the groups from the top, each after a slash. The result is null when the tree
    // has no such entry, which the tests check before they use it.
    shp::SHPListItem* item(const char* path) const
    {
        return dynamic_cast<shp::SHPListItem*>(shp::findListItem(list.get(), QString::fromUtf8(path)));
    }
    // Gives the first object of that name, or null. It finds slopes as well as lifts, since it
    // goes by the name alone.
    shp::SHPObject* lift(const std::wstring& name) const
    {
        for (shp::SHPObject* object : file.orderedObjects())
            if (object->dataPort()->getName() == name)
                return object;
        return nullptr;
    }
    bool highlighted(const std::wstring& name) const
    {
        // The highlight is 0x66 in red and blue without green, about 0.4 each, whereas the layer's
        // own colour is pure red. The name must be one of the layer's, as the object is used
        // unchecked.
        const shp::RGBA c = lift(name)->dataPort()->getColor(0);
        return std::abs(c.x - 0x66 / 255.0f) < 1e-3f && c.y == 0.0f && std::abs(c.z - 0x66 / 255.0f) < 1e-3f;
    }
    void makeTable()
    {
        table = std::make_unique<zvm::ZVMDayTableWidget>(nullptr, widget.get(), &flights);
        // Has to be set before show(): the widget is then laid out and takes events like a visible
        // one, but no window appears. The size and the processed events give the cells the
        // rectangles that the mouse tests click into.
        table->setAttribute(Qt::WA_DontShowOnScreen);
        table->resize(600, 700);
        table->show();
        QCoreApplication::processEvents();
    }
    std::vector<std::string> rows() const
    {
        std::vector<std::string> texts;
        QTableWidget* t = table->table();
        for (int row = 0; row < t->rowCount(); ++row) {
            std::string line;
            // Needs an item in every cell, also where there is nothing to tell. Such cells hold
            // "Unbekannt" or "0m".
            for (int column = 0; column < t->columnCount(); ++column)
                line += (column ? "|" : "") + t->item(row, column)->text().toStdString();
            texts.push_back(line);
        }
        return texts;
    }
    std::vector<std::string> figures() const
    {
        std::vector<std::string> texts;
        // Column 1 is the shown day and column 2 the season. Rows 2 to 4 are rides, slopes and
        // height, read for the day and then for the season. The number of ski days stands in row 1
        // and is read last, for the season alone.
        const std::pair<int, int> cells[] = { { 2, 1 }, { 3, 1 }, { 4, 1 }, { 2, 2 }, { 3, 2 }, { 4, 2 }, { 1, 2 } };
        for (const auto& [row, column] : cells)
            texts.push_back(table->figure(row, column).toStdString());
        return texts;
    }
    int selectedRow() const
    {
        const QModelIndexList selected = table->table()->selectionModel()->selectedRows();
        return selected.isEmpty() ? -1 : selected.first().row();
    }
    void clickRow(int row)
    {
        QTableWidget* t = table->table();
        // The viewport takes the mouse in a table, and visualRect gives coordinates relative to
        // it. A click sent to the table widget itself would not reach the row.
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(t->model()->index(row, 0)).center());
    }

    // The tree does not own it: it goes after the tree.
    shp::SHPShapefile file;
    // The tree, the widget and the table are pointers because the constructor body builds them
    // step by step, and because the tests can drop the table early.
    std::unique_ptr<shp::SHPListView> list;
    std::unique_ptr<shp::SHPWidget> widget;
    std::string treeLog;
    zvm::ZVMLiftTable lifts;
    zvm::ZVMSkiStatistic statistic;
    QtCamController controller { nullptr, "camcontroller", nullptr };
    // Keeps the address of the controller, which therefore has to be declared before it and is
    // destroyed after it.
    FlightHelpFunctions flights { &controller };
    std::unique_ptr<zvm::ZVMDayTableWidget> table;
};

struct DayRide {
    date day;
    // The minutes are the fraction of the hour. 14.0f + 5.0f / 60.0f comes out slightly below
    // 14:05, so the expected text "14:05" holds only if the minutes are rounded and not cut off.
    float hour;
    std::uint32_t lift;
};

// ---- figures ----

TEST_F(DayTable, DayAndSeasonFigures)
{
    makeTable();
    struct Case {
        const char* what;
        std::vector<DayRide> rides;
        date shown;
        const char* factor;
        std::vector<std::string> rows;
        // Day: rides, slopes, height; season: rides, slopes, height, days.
        std::vector<std::string> figures;
        const char* unknownLift = nullptr; // the lift of a warning
    };
    // Slopes are ridden length times factor, rounded to kilometres: two rides on lift 7 give 2 *
    // 1200 * 1.5 = 3600 m, shown as 4km, and 500 + 1200 m give 2550 m, shown as 3km. A dot
    // separates thousands, so 1234567 m read 1.235km. Lift 20 goes down 500 m: the day's height
    // stays 0m, while the season takes the amount without its sign, 1.000m for two rides.
    const Case cases[] = {
        { "two rides on one lift", { { kDay, 14.0f + 5.0f / 60.0f, 7 }, { kDay, 9.5f, 7 } }, kDay, "1.5",
            { " 9:30|Sessellift Nord|Sessellift|Nordtal|1000m", "14:05|Sessellift Nord|Sessellift|Nordtal|1000m" },
            { "2", "4km", "2.000m", "2", "4km", "2.000m", "1" } },
        { "a lift down adds to the season only", { { kDay, 10.0f, 20 }, { kOtherDay, 11.0f, 20 } }, kDay, "1.5",
            { "10:00|Talbahn|Schlepplift|Unbekannt|-500m" }, { "1", "2km", "0m", "2", "4km", "1.000m", "2" } },
        { "lifts of 1200 and 1900 m: 4650 m of slopes", { { kDay, 10.0f, 12 }, { kDay, 9.0f, 7 } }, kDay, "1.5",
            { " 9:00|Sessellift Nord|Sessellift|Nordtal|1000m", "10:00|Gipfelbahn|Gondelbahn|Nordtal|490m" },
            { "2", "5km", "1.490m", "2", "5km", "1.490m", "1" } },
        { "an empty day", { { kOtherDay, 9.0f, 7 } }, kEmptyDay, "1.5", {},
            { "0", "0km", "0m", "1", "2km", "1.000m", "1" } },
        { "1234567 m of slopes", { { kDay, 9.0f, 40 } }, kDay, "1", { " 9:00|Unbekannt|Unbekannt|Unbekannt|0m" },
            { "1", "1.235km", "0m", "1", "1.235km", "0m", "1" }, "40" },
        { "a ride on a lift the layers lack", { { kDay, 10.0f, 7 }, { kDay, 9.0f, 30 } }, kDay, "1.5",
            { " 9:00|Unbekannt|Unbekannt|Unbekannt|100m", "10:00|Sessellift Nord|Sessellift|Nordtal|1000m" },
            { "2", "3km", "1.100m", "2", "3km", "1.100m", "1" }, "30" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table exists already, so the factor has to be read anew when the figures are
        // computed.
        ini.set("ZVM/LIFT_LENGTH_TO_SLOPE_LENGTH_FACTOR", c.factor);
        zvm::ZVMSkiStatistic days;
        for (const DayRide& r : c.rides)
            days.addRide(r.day, ZVMLiftRide(r.hour, r.lift));
        testsupport::CapturedLog log(50);
        table->setStatistic(&days, &lifts);
        table->selectDay(c.shown);
        const std::string lines = log.take();
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(figures(), c.figures);
        if (c.unknownLift) {
            // Lifts 30 and 40 have a record but no object on the layers. The row keeps the height
            // from the record, 100m for lift 30, and the names become "Unbekannt".
            EXPECT_NE(lines.find("Unknown lift (id=\"" + std::string(c.unknownLift) + "\") referenced by Zvemmarin Statistic"),
                std::string::npos)
                << lines;
        } else {
            EXPECT_EQ(lines.find("referenced by Zvemmarin Statistic"), std::string::npos) << lines;
        }
        // The statistic of this case ends with the loop body, so the table has to let go of it
        // first.
        table->setStatistic(nullptr, nullptr);
    }
}

TEST_F(DayTable, ALiftRiddenTwiceHasATooltipWithItsFirstTimeAndCount)
{
    statistic.addRide(kDay, ZVMLiftRide(14.0833f, 7));
    statistic.addRide(kDay, ZVMLiftRide(9.5f, 7));
    statistic.addRide(kDay, ZVMLiftRide(10.0f, 12));
    statistic.addRide(kOtherDay, ZVMLiftRide(9.0f, 20));
    zvm::ZVMTooltipProvider tooltips(list.get());
    tooltips.setStatistic(&statistic);
    tooltips.selectDay(kDay);
    // The ride at 14:05 was added first, yet the tooltip names 9:30: it takes the earliest hour of
    // the day, not the first entry. The text comes through the registry, which finds the provider
    // without a call here.
    EXPECT_EQ(shp::SHPTooltipRegistry::tooltipText(lift(L"Sessellift Nord"), 0), L"Sessellift Nord:  9:30 (2x)");
    EXPECT_EQ(shp::SHPTooltipRegistry::tooltipText(lift(L"Gipfelbahn"), 0), L"Gipfelbahn: 10:00 (1x)");
    // Starts as true, so that the false after the first call can only have been written by the
    // provider.
    bool handled = true;
    unsigned priority = 0;
    std::wstring text;
    tooltips.provideTooltip(lift(L"Talbahn"), 0, handled, priority, text);
    EXPECT_FALSE(handled) << "ridden on another day only";
    tooltips.provideTooltip(lift(L"Rote Piste A"), 0, handled, priority, text);
    EXPECT_FALSE(handled);
}

TEST_F(DayTable, TheDaysLiftsAreHighlightedAndTheirRegionsLayersSwitchedOn)
{
    makeTable();
    statistic.addRide(kDay, ZVMLiftRide(9.0f, 7));
    statistic.addRide(kDay, ZVMLiftRide(10.0f, 12));
    statistic.addRide(kOtherDay, ZVMLiftRide(9.0f, 20));
    table->setStatistic(&statistic, &lifts);
    ASSERT_TRUE(item("/Region A/Pisten/Rot") && item("/Region B/Pisten/Rot"));
    // Choosing a day leads from its lifts to their leading group, "Region A", and from there to
    // the configured entry Pisten/Rot beneath it. Region B has no ride on this day and stays off.
    table->selectDay(kDay);
    EXPECT_TRUE(highlighted(L"Sessellift Nord"));
    EXPECT_TRUE(highlighted(L"Gipfelbahn"));
    EXPECT_FALSE(highlighted(L"Talbahn"));
    EXPECT_TRUE(item("/Region A/Pisten/Rot")->isOn()) << "Region A / Lifts with Pisten/Rot";
    EXPECT_FALSE(item("/Region B/Pisten/Rot")->isOn());

    // Another day: its lift and region; the first day's layers stay on.
    table->selectDay(kOtherDay);
    EXPECT_FALSE(highlighted(L"Sessellift Nord"));
    EXPECT_TRUE(highlighted(L"Talbahn"));
    EXPECT_TRUE(item("/Region B/Pisten/Rot")->isOn());

    // Two leading groups make the region "Region A / Lifts", which has no
    // red slopes.
    item("/Region A/Pisten/Rot")->setOn(false);
    ini.set("ZVM/SKIING_REGION_GROUP_AMOUNT", "2");
    table->selectDay(kDay);
    EXPECT_FALSE(item("/Region A/Pisten/Rot")->isOn());
}

TEST_F(DayTable, ALiftWhoseRecordArrivesLaterFillsItsRows)
{
    makeTable();
    // Lift 50 is neither on the layer nor in the lift table, so its rows begin without names and
    // with 0m. It is ridden twice to show that both rows are filled later.
    statistic.addRide(kDay, ZVMLiftRide(9.0f, 50));
    statistic.addRide(kDay, ZVMLiftRide(10.0f, 7));
    statistic.addRide(kDay, ZVMLiftRide(11.0f, 50));
    table->setStatistic(&statistic, &lifts);
    {
        testsupport::CapturedLog log(50);
        table->selectDay(kDay);
    }
    EXPECT_EQ(rows()[0], " 9:00|Unbekannt|Unbekannt|Unbekannt|0m");
    // The tree announces the record of shape 50: a lift of region B.
    auto* port = dynamic_cast<shp::SHPObjectPersistentDataPort*>(lift(L"Talbahn")->dataPort());
    ASSERT_TRUE(port);
    // Gives Talbahn the id 50 in place of 20, as if its record had just arrived. The table notices
    // nothing until the signal names that id.
    port->feature()->SetField("SHAPE_ID", 50);
    list->shapeDataLoaded.emit(50u);
    // Names and type come from the layer and are now known. The height stays 0m because the lift
    // table still has no record for 50, and the region of Talbahn is empty.
    EXPECT_EQ(rows(), (std::vector<std::string> { " 9:00|Talbahn|Schlepplift|Unbekannt|0m",
                          "10:00|Sessellift Nord|Sessellift|Nordtal|1000m", "11:00|Talbahn|Schlepplift|Unbekannt|0m" }));
    EXPECT_TRUE(highlighted(L"Talbahn")) << "a lift of the shown day";
    EXPECT_TRUE(item("/Region B/Pisten/Rot")->isOn());
    // A table that is gone hears no more of the tree.
    table.reset();
    // With a connection left over, this signal would call into the deleted table.
    list->shapeDataLoaded.emit(50u);
}

// ---- lift types and views ----

TEST_F(DayTable, LiftTypeIconsFromTheTypeLists)
{
    std::string lines;
    zvm::LiftTypeIconMap map;
    {
        testsupport::CapturedLog log(50);
        map = zvm::createLiftTypeIconMap();
        lines = log.take();
    }
    // Traced through the settings: entry 0 gives Sessellift and Sesselbahn the icon chair.png,
    // entry 1 adds Gondelbahn with an empty name, and entry 2 replaces the icon of Sesselbahn by
    // chair2.png.
    EXPECT_EQ(map,
        (zvm::LiftTypeIconMap { { "Sessellift", "chair.png" }, { "Sesselbahn", "chair2.png" }, { "Gondelbahn", "" } }))
        << "no empty type between two \";\", a later entry wins";
    EXPECT_NE(lines.find("ZVM/LIFT_TYPE_1 \"Gondelbahn\" has no ZVM/LIFT_ANIMATION_ICON"), std::string::npos) << lines;

    EXPECT_EQ(zvm::liftTypeIcon(map, lift(L"Sessellift Nord")->dataPort()), "chair.png");
    EXPECT_EQ(zvm::liftTypeIcon(map, lift(L"Gipfelbahn")->dataPort()), "");
    EXPECT_EQ(zvm::liftTypeIcon(map, lift(L"Talbahn")->dataPort()), "") << "a type the map lacks";
    zvm::ZVMLiftAnimationIconGeometryPort geometry;
    // The port of the animation's own icon is not one of the kinds that a lift view can be made
    // from. The lookup answers with an empty name and logs the port's class instead of failing.
    zvm::ZVMVolatileDataPort volatilePort(&geometry);
    testsupport::CapturedLog log(50);
    EXPECT_EQ(zvm::liftTypeIcon(map, &volatilePort), "");
    EXPECT_NE(log.take().find("Factory Method not implemented for the given DataPort: zvm::ZVMVolatileDataPort"),
        std::string::npos);
}

TEST_F(DayTable, LiftViewsReadNameTypeAndRegionOfACopy)
{
    shp::SHPObjectDataPort* port = lift(L"Sessellift Nord")->dataPort();
    // The view is a separate object owned by the caller. Its feature is not the one of the port,
    // so the two pointers must differ.
    std::unique_ptr<zvm::ZVMObjectDataPort> view = zvm::createObjectDataPort(port);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->getName(), L"Sessellift Nord");
    EXPECT_EQ(view->getLiftType(), L"Sessellift");
    EXPECT_EQ(view->getSkiingRegion(), L"Nordtal");
    EXPECT_NE(view->feature(), dynamic_cast<shp::SHPObjectPersistentDataPort*>(port)->feature());
    // An empty column is passed on as an empty string. The word "Unbekannt" is put in by the day
    // table, not by the view.
    view = zvm::createObjectDataPort(lift(L"Rote Piste A")->dataPort());
    EXPECT_EQ(view->getLiftType(), L"");
    EXPECT_EQ(view->getSkiingRegion(), L"");
    EXPECT_FALSE(zvm::createObjectDataPort(nullptr));
}

// ---- the timeline ----

TEST_F(DayTable, TheDaysTimeline)
{
    // No tree of flights is needed to compute transits, so the flight helper gets no controller.
    zvm::ZVMLiftWatchingAnimation animation(widget.get(), FlightHelpFunctions(nullptr));
    EXPECT_EQ(animation.startTime(), kNoTime);
    EXPECT_EQ(animation.computeTransit(9.0f).object, nullptr) << "no rides";
    animation.setLiftTable(&lifts);
    // Lift 30 is on no layer; lift 99 not in the lift table.
    animation.setRides({ { 9.0f, 7 }, { 10.0f, 12 }, { 11.0f, 30 }, { 11.5f, 99 }, { 12.0f, 7 } });
    EXPECT_EQ(animation.startTime(), 9.0f);
    // A ride lasts as long as its lift's record says: 10 minutes for lift 7 and 15 for lift 12.
    const float end0 = endOf(9.0f, 10), end1 = endOf(10.0f, 15), end4 = endOf(12.0f, 10);
    struct Case {
        const char* what;
        float time;
        const wchar_t* lift; // null: no transit
        float settled;
        float fraction;
        unsigned index;
    };
    // A ride includes its start and excludes its end. Inside, the fraction is elapsed time over
    // ride time: 9.05 is 3 of 10 minutes, 10.125 is 7.5 of 15, 12.1 is 6 of 10. Between rides the
    // time jumps ahead to the next ride that can be shown, so 11.02, inside the ride on lift 30,
    // settles at 12. Before the first start and from the last end on there is no transit.
    const Case cases[] = {
        { "a ride's start", 9.0f, L"Sessellift Nord", 9.0f, 0.0f, 0 },
        { "inside a ride: its share", 9.05f, L"Sessellift Nord", 9.05f, 0.3f, 0 },
        { "a ride's end: the next ride's start", end0, L"Gipfelbahn", 10.0f, 0.0f, 1 },
        { "between rides: the next ride's start", 9.5f, L"Gipfelbahn", 10.0f, 0.0f, 1 },
        { "half way up", 10.125f, L"Gipfelbahn", 10.125f, 0.5f, 1 },
        { "rides on lifts the layers lack are skipped", end1, L"Sessellift Nord", 12.0f, 0.0f, 4 },
        { "inside a ride the layers lack", 11.02f, L"Sessellift Nord", 12.0f, 0.0f, 4 },
        { "inside the last ride", 12.1f, L"Sessellift Nord", 12.1f, 0.6f, 4 },
        { "at the last ride's end", end4, nullptr, kNoTime, 0.0f, 0 },
        { "after the last ride", 13.0f, nullptr, kNoTime, 0.0f, 0 },
        { "before the first ride", 8.0f, nullptr, kNoTime, 0.0f, 0 },
        { "no time", kNoTime, nullptr, kNoTime, 0.0f, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const rtg::TransitState s = animation.computeTransit(c.time);
        if (!c.lift) {
            EXPECT_EQ(s.object, nullptr);
            EXPECT_EQ(s.time, kNoTime);
            continue;
        }
        ASSERT_EQ(s.object, lift(c.lift));
        EXPECT_FLOAT_EQ(s.time, c.settled);
        EXPECT_NEAR(s.fraction, c.fraction, 1e-3f);
        EXPECT_EQ(s.index, c.index);
        EXPECT_TRUE(s.forward);
        EXPECT_EQ(s.label, QString::fromWCharArray(c.lift).toStdString());
        // The icon goes by the lift's type: Sessellift has chair.png, and Gondelbahn was
        // configured with an empty name.
        EXPECT_EQ(s.iconName, s.object == lift(L"Sessellift Nord") ? "chair.png" : "");
    }
}

TEST_F(DayTable, AReverseLiftIdRunsItsLiftFromTheLastVertexToTheFirst)
{
    // "12" and "1-2-3" are skipped; "905->12" with a warning.
    EXPECT_EQ(list->reverseLiftTable(), (zvm::ReverseLiftTable { { 901u, { 12u, false } } }));
    EXPECT_NE(treeLog.find("ZVM/REVERSE_LIFT_ID: entry \"905->12\" ignored"), std::string::npos) << treeLog;
    // The flags start opposite to what the first call should set, so that both values are seen to
    // be written.
    bool known = false, forward = true;
    EXPECT_EQ(zvm::findLiftObject(list.get(), 901, false, &known, &forward), lift(L"Gipfelbahn"));
    EXPECT_TRUE(known);
    EXPECT_FALSE(forward);
    EXPECT_EQ(zvm::findLiftObject(list.get(), 905, false, &known, &forward), nullptr);
    EXPECT_FALSE(known);

    zvm::ZVMLiftWatchingAnimation animation(widget.get(), FlightHelpFunctions(nullptr));
    animation.setLiftTable(&lifts);
    animation.setRides({ { 9.0f, 901 } });
    // 9.0625 is 3.75 minutes after nine, a quarter of the 15 minutes. The fraction counts from the
    // start of the ride in either direction, and the transit keeps the ridden id 901 although its
    // object is lift 12.
    const rtg::TransitState s = animation.computeTransit(9.0625f);
    EXPECT_EQ(s.object, lift(L"Gipfelbahn"));
    EXPECT_EQ(s.shapeId, 901u);
    EXPECT_FALSE(s.forward);
    EXPECT_NEAR(s.fraction, 0.25f, 1e-3f);
    // The icon starts at the top station and goes down.
    animation.setCurrentTime(9.0f);
    ASSERT_TRUE(animation.icon());
    EXPECT_NEAR(animation.iconGeometryPort()->position().x, 602000.0f, 2.0f);
    EXPECT_NEAR(animation.iconGeometryPort()->position().y, 5202000.0f, 2.0f);
    animation.setCurrentTime(9.125f);
    EXPECT_NEAR(animation.iconGeometryPort()->position().y, 5201000.0f, 2.0f);
}

TEST_F(DayTable, TheSameLiftTwiceInARowMovesTheIconBackWithoutANewPlace)
{
    zvm::ZVMLiftWatchingAnimation animation(widget.get(), FlightHelpFunctions(nullptr));
    animation.setLiftTable(&lifts);
    animation.setRides({ { 9.0f, 7 }, { 9.5f, 7 } });
    // Six of ten minutes along a line from x = 600000 to 601000, so the icon stands near 600600.
    animation.setCurrentTime(9.1f);
    shp::SHPPoint* icon = animation.icon();
    ASSERT_TRUE(icon);
    EXPECT_GT(animation.iconGeometryPort()->position().x, 600500.0f);
    // The end of the first ride settles at the start of the second, 9.5. Since the lift is the
    // same, the icon object must be kept and just moved back to the first vertex.
    animation.setCurrentTime(endOf(9.0f, 10));
    EXPECT_FLOAT_EQ(animation.currentTime(), 9.5f);
    EXPECT_EQ(animation.icon(), icon);
    EXPECT_NEAR(animation.iconGeometryPort()->position().x, 600000.0f, 2.0f);
    EXPECT_NEAR(animation.iconGeometryPort()->position().y, 5200000.0f, 2.0f);
}

// ---- the day table with the mouse ----

TEST_F(DayTable, ButtonsFollowTheAnimationsState)
{
    auto* mode = new SpeedMode;
    // The flights need a current mode to go to, and this one merely notes the speed, so the camera
    // stays out of the test.
    controller.addMode(mode);
    controller.setModeByName("NM_POI", false, true);
    makeTable();
    statistic.addRide(kDay, ZVMLiftRide(9.0f, 7));
    statistic.addRide(kDay, ZVMLiftRide(10.0f, 12));
    table->setStatistic(&statistic, &lifts);
    table->selectDay(kDay);
    // Lists the enabled buttons in a fixed order, so one comparison also covers those that must be
    // disabled.
    auto buttons = [this] {
        return std::string(table->playButton()->isEnabled() ? "play " : "") + (table->pauseButton()->isEnabled() ? "pause " : "")
            + (table->stopButton()->isEnabled() ? "stop" : "");
    };
    EXPECT_EQ(buttons(), "play ");
    zvm::ZVMLiftWatchingAnimation* animation = table->animation();

    QTest::mouseClick(table->playButton(), Qt::LeftButton);
    EXPECT_EQ(animation->state(), rtg::LiftWatchingAnimation::Running);
    EXPECT_EQ(buttons(), "pause stop");
    EXPECT_FLOAT_EQ(animation->currentTime(), 9.0f);
    // The icon climbs the first lift, its row selected; the next lift's
    // row follows.
    animation->nextTimeStep(1000);
    EXPECT_NEAR(animation->iconGeometryPort()->position().x, 600500.0f, 2.0f);
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_NEAR(table->timeProfile()->marker(), endOf(9.0f, 5), 1e-4f);
    animation->nextTimeStep(1200);
    EXPECT_FLOAT_EQ(animation->currentTime(), 10.0f);
    EXPECT_EQ(selectedRow(), 1);

    QTest::mouseClick(table->pauseButton(), Qt::LeftButton);
    EXPECT_EQ(animation->state(), rtg::LiftWatchingAnimation::Paused);
    // Pause stays enabled while paused, next to play, and stop is disabled until the animation
    // runs again.
    EXPECT_EQ(buttons(), "play pause ");
    QTest::mouseClick(table->playButton(), Qt::LeftButton);
    EXPECT_EQ(animation->state(), rtg::LiftWatchingAnimation::Running);
    EXPECT_FLOAT_EQ(animation->currentTime(), 10.0f) << "play goes on where it paused";
    // Stopping hides the icon and leaves play as the one enabled button, as before the first
    // start.
    QTest::mouseClick(table->stopButton(), Qt::LeftButton);
    EXPECT_EQ(animation->state(), rtg::LiftWatchingAnimation::Stopped);
    EXPECT_EQ(buttons(), "play ");
    EXPECT_FALSE(animation->iconShown());
}

TEST_F(DayTable, RowsMoveTheAnimationAndADoubleClickFliesAtTheConfiguredSpeed)
{
    auto* mode = new SpeedMode;
    controller.addMode(mode);
    controller.setModeByName("NM_POI", false, true);
    ini.set("ZVM/FLYTO_SPEED", "3000");
    makeTable();
    statistic.addRide(kDay, ZVMLiftRide(9.0f, 7));
    statistic.addRide(kDay, ZVMLiftRide(10.0f, 12));
    table->setStatistic(&statistic, &lifts);
    table->selectDay(kDay);
    // Choosing a day selects its first row by itself, but that selection must not start the
    // animation.
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(table->animation()->state(), rtg::LiftWatchingAnimation::Stopped) << "choosing a day plays nothing";

    // A click on the second ride: the animation waits at its start, the
    // graph marks it, the layer tree selects its lift.
    clickRow(1);
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_FLOAT_EQ(table->animation()->currentTime(), 10.0f);
    EXPECT_EQ(table->animation()->state(), rtg::LiftWatchingAnimation::Paused);
    EXPECT_FLOAT_EQ(table->timeProfile()->marker(), 10.0f);
    EXPECT_EQ(list->currentObject(), lift(L"Gipfelbahn"));
    EXPECT_EQ(table->objectOfRow(1), lift(L"Gipfelbahn"));
    EXPECT_EQ(table->objectOfRow(2), nullptr);

    // Row 3 of a day of two rides changes nothing.
    table->setCurrentAnimationTransit(3);
    table->updateSelectedLift(3);
    EXPECT_FLOAT_EQ(table->animation()->currentTime(), 10.0f);
    EXPECT_EQ(selectedRow(), 1);

    // A double click flies to the row's lift at ZVM/FLYTO_SPEED, and the
    // camera's own speed setting stays as it was.
    mode->speeds.clear();
    QTableWidget* t = table->table();
    QSignalSpy doubleClicks(t, &QTableWidget::cellDoubleClicked);
    // A hand's double click: a click, and the second press as a double click.
    const QPoint cell = t->visualRect(t->model()->index(0, 2)).center();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, cell);
    EXPECT_EQ(doubleClicks.count(), 1);
    ASSERT_FALSE(mode->speeds.empty());
    // SpeedMode read 3000 during the flight under the camera's own key. That key had no value
    // before, so it has to be gone again afterwards, or later flights of the camera would use the
    // speed of the day table.
    EXPECT_EQ(mode->speeds.back(), "3000");
    EXPECT_FALSE(INIFile::instance().hasKey("NM_FLYTO/SPEED"));
}

// Day-table words in English.
class EnglishWords : public QTranslator {
public:
    // Qt announces no language change for a translator that calls itself empty, and one without a
    // loaded file does so by default.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        static const std::map<std::string, std::string> words = { { "Uhrzeit", "Time" }, { "Lifttyp", "Lift type" },
            { "Skigebiet", "Ski area" }, { "Höhendifferenz", "Height difference" }, { "Aktueller Tag", "This day" },
            { "Saison", "Season" }, { "Skitage:", "Ski days:" }, { "Abspielen", "Play" } };
        // A null string tells Qt that this translator has no entry, and the source text is used.
        // Texts of other classes and words missing from the map therefore stay German.
        if (std::string(context) != "zvm::ZVMDayTableWidget")
            return QString();
        const auto found = words.find(source);
        return found == words.end() ? QString() : QString::fromStdString(found->second);
    }
};

TEST_F(DayTable, ALanguageChangeSetsTheCaptionsAnew)
{
    makeTable();
    // Asks the table for the header item on each call, so the check holds even if a language
    // change replaces the items.
    auto header = [this](int column) { return table->table()->horizontalHeaderItem(column)->text().toStdString(); };
    EXPECT_EQ(header(0), "Uhrzeit");
    EXPECT_EQ(table->figure(0, 2).toStdString(), "Saison");
    EXPECT_EQ(table->findChild<QLabel*>("figure10")->font().weight(), 75);
    {
        EnglishWords english;
        QCoreApplication::installTranslator(&english);
        // The widgets learn of the new language through events, so the captions change when these
        // have been processed. The same holds after the translator is removed.
        QCoreApplication::processEvents();
        EXPECT_EQ(header(0), "Time");
        EXPECT_EQ(header(3), "Ski area");
        EXPECT_EQ(header(4), "Height difference");
        EXPECT_EQ(table->figure(0, 1).toStdString(), "This day");
        EXPECT_EQ(table->findChild<QLabel*>("figure10")->text().toStdString(), "Ski days:");
        EXPECT_EQ(table->playButton()->toolTip().toStdString(), "Play");
        // Removed while the translator still exists. With it gone the source texts must come back,
        // which shows that the captions are translated anew each time and not from the words shown
        // before.
        QCoreApplication::removeTranslator(&english);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(header(0), "Uhrzeit");
    EXPECT_EQ(table->figure(0, 1).toStdString(), "Aktueller Tag");
}

} // namespace
} // namespace zvmdaytabletest
