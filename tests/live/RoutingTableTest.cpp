// The route planner's routing table: the document read into routes and
// their lifts (what is refused, what is left out, what is shared), the
// transit-id mapping and the lengths taken from the lift lines, the route's
// timeline and totals, and the text forms of durations and kilometres.

#include "tests/live/RoutingTestSupport.h"

#include "shapelib/SHPListView.h"
#include "terrain/live/rtg/HourTranslator.h"
#include "terrain/live/rtg/RoutingTable.h"
#include "terrain/live/rtg/RoutingTableParserQt.h"
#include "terrain/live/rtg/TransitUpdater.h"
#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tests/TestOutput.h"
#include "tests/config/IniScope.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using namespace rtg;
using routingtest::liftXml;
using routingtest::routeXml;
using routingtest::tableXml;

namespace {

// The updaters stay the caller's: only raw pointers move into the temporary parser, so the objects
// need to live just until this returns. A failed parse is recorded with EXPECT_TRUE and does not
// stop the caller, which then gets an empty pointer; a test that goes on to use the table should
// ASSERT on it first, as the next test does.
std::unique_ptr<RoutingTable> parsed(const QByteArray& bytes, std::vector<TransitUpdater*> updaters = {})
{
    std::unique_ptr<RoutingTable> table;
    EXPECT_TRUE(RoutingTableParserQt(std::move(updaters)).parse(bytes, table)) << bytes.toStdString();
    return table;
}

class RoutingTableFixture : public testing::Test {
protected:
    RoutingTableFixture()
    {
        testsupport::qtApplication();
        // The speeds belong to the process, not to a table or a test. Without this reset, a test
        // that ended before putting its own speeds back would shift the durations checked in the
        // next one.
        setRouteSpeeds(RouteSpeeds());
    }
    configtest::IniScope ini;
    QTemporaryDir dir;
};

} // namespace

TEST_F(RoutingTableFixture, TheDocumentBecomesRoutesAndSharedLifts)
{
    const std::unique_ptr<RoutingTable> table = parsed(tableXml({
        routeXml(1, "Talstation - Nord", 2, "Gipfel", liftXml(7, "Sessellift Nord", 1200.0f) + liftXml(8, "Gipfelbahn", 1500.0f)),
        // Lift 7 again, under another name and length: the first stays.
        routeXml(1, "Talstation", 4, "Tal", liftXml(7, "Anders", 99.0f)),
        // No end: not entered, its lift is.
        routeXml(3, "Bergstation", 0, nullptr, liftXml(9, "Dreisektionenbahn", 800.0f)),
        // A start id above 2^31 sorts after the others (unsigned).
        routeXml(-5, "Hoch", 1, "Talstation", ""),
    }));
    ASSERT_TRUE(table);
    // Lifts 7, 8 and 9: the second lift 7 adds nothing, and 9 counts although its route is
    // dropped. The three routes are 1 to 2, 1 to 4 and -5 to 1.
    EXPECT_EQ(table->transits().size(), 3u);
    EXPECT_EQ(table->routes().size(), 3u);
    Transit* seven = table->findTransit(7, RoutingTable::OPERA21);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->name, L"Sessellift Nord");
    EXPECT_FLOAT_EQ(seven->length, 1200.0f);
    EXPECT_EQ(seven->skiZoneName, L"Nordtal");
    EXPECT_EQ(seven->identifier.VALLE, 3);
    EXPECT_EQ(seven->type.name, L"Sessellift");
    // The route comes by value, but its transits are pointers into the table, so it must not be
    // used after the table is gone.
    const Route first = table->route(1, 2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first.transits[0], seven);
    EXPECT_EQ(table->route(1, 4).transits.at(0), seven) << "one transit for both routes";
    // " - " in a place's name is " / ": the route's name has one " - ".
    EXPECT_EQ(first.start.name, L"Talstation / Nord");
    EXPECT_EQ(first.name(), L"Talstation / Nord - Gipfel");
    EXPECT_NE(table->findTransit(9, RoutingTable::OPERA21), nullptr);
    EXPECT_TRUE(table->endLocations(3).empty());
    // Routes by start id compared unsigned; the first route names a start;
    // ends in document order.
    EXPECT_EQ(table->routes().begin()->first, 1);
    // Read as unsigned 32 bits, -5 is 4294967291 and so comes after 1.
    EXPECT_EQ(std::prev(table->routes().end())->first, -5);
    const auto starts = table->startLocations();
    // Starts 1 and -5 only. Place 3 is missing because its one route has no end.
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts.at(1), L"Talstation / Nord");
    const std::vector<Locality> ends = table->endLocations(1);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].name, L"Gipfel");
    EXPECT_EQ(ends[1].name, L"Tal");
    EXPECT_FALSE(table->route(2, 1).isNamed()) << "no such route: an empty one";
    // All three lifts lie in ski zone 3, the default of liftXml, so this key is not unique and the
    // search has to settle for one of them.
    EXPECT_EQ(table->findTransit(3, RoutingTable::VALLE), seven) << "the first in lift-id order";
    EXPECT_EQ(table->findTransit(42, RoutingTable::CODE), nullptr);
}

TEST_F(RoutingTableFixture, RefusedDocumentsLeaveTheTableAlone)
{
    std::unique_ptr<RoutingTable> table = parsed(routingtest::sampleTable());
    // Kept to compare addresses: a refused parse must leave the very same table in place, not an
    // equal copy or an empty pointer.
    RoutingTable* const before = table.get();
    // The first case is well-formed XML with the wrong root element and is refused without a word;
    // the others must each log a line containing the given text. The last one turns 200 letters
    // into 200 nested opening tags, far past the limit of 64.
    const struct {
        const char* what;
        QByteArray bytes;
        const char* logged; // null: no line at all
    } cases[] = {
        { "singular root", "<SkiRoutenPlanner><SkiRoutenPlanner/></SkiRoutenPlanner>", nullptr },
        { "no XML", "this is no routing table", "[e] Error while parsing routing table xml: " },
        { "cut short", routingtest::sampleTable().left(120), "\nLine: " },
        { "empty", "", "[e] Error while parsing routing table xml: " },
        { "too deep", QByteArray("<SkiRoutenPlanners>") + QByteArray(200, 'x').replace("x", "<a>"),
            "nest deeper than 64" },
    };
    for (const auto& c : cases) {
        // A fresh capture for each case, so that a line logged by one document cannot satisfy the
        // check of the next.
        testsupport::CapturedLog log(100);
        EXPECT_FALSE(RoutingTableParserQt().parse(c.bytes, table)) << c.what;
        const std::string lines = log.take();
        if (c.logged) {
            EXPECT_NE(lines.find(c.logged), std::string::npos) << c.what << ": " << lines;
        } else {
            EXPECT_EQ(lines, "") << c.what;
        }
        EXPECT_EQ(table.get(), before) << c.what;
    }
    // Values that are not read: 0.
    const std::unique_ptr<RoutingTable> odd = parsed(tableXml({ routeXml(1, "A", 2, "B",
        "<Lifts id=\"x\" LiftLength=\"-40\" LiftHeightDifference=\"1e99\"/><Lifts id=\"12\" LiftLength=\"nan\"/>") }));
    // The id "x" reads as 0, so the lift is entered under 0 rather than dropped. Its negative
    // length and its height of 1e99, which is beyond the range of a float, become 0 too.
    const Transit* zero = odd->findTransit(0, RoutingTable::OPERA21);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->length, 0.0f);
    EXPECT_EQ(zero->heightDifference, 0.0f);
    EXPECT_EQ(zero->name, L"");
    EXPECT_EQ(odd->findTransit(12, RoutingTable::OPERA21)->length, 0.0f);
    // Both lengths are 0, so the total is a plain 0; a NaN let through from the second lift would
    // have spread into this sum.
    EXPECT_EQ(odd->route(1, 2).totalDuration(), 0.0f);
}

TEST_F(RoutingTableFixture, TheMappingFillsShapeIdAndNumberTheFirstEntryWins)
{
    const QString path = dir.filePath("mapping.xml");
    ASSERT_TRUE(routingtest::writeFile(path, routingtest::mappingXml({ { 101, 1, 7, 3 }, { 999, 9, 7, 3 }, { 102, 2, 7, 4 } })));
    TransitIDUpdater ids;
    ASSERT_TRUE(ids.load(path.toStdString()));
    // Entries are keyed by OPERA21 and VALLE together. The first two share the key 7, 3 and count
    // once; the third has the key 7, 4 and is an entry of its own, which a lift in zone 3 does not
    // match.
    EXPECT_EQ(ids.entries().size(), 2u);
    const std::unique_ptr<RoutingTable> table = parsed(
        tableXml({ routeXml(1, "A", 2, "B", liftXml(7, "L7", 100.0f) + liftXml(8, "L8", 100.0f)) }), { &ids });
    const Transit* seven = table->findTransit(7, RoutingTable::OPERA21);
    // The order here is VALLE, CODE, CODICE, OPERA21, unlike that of mappingXml, which starts with
    // CODE. VALLE and OPERA21 come from the table's ski zone and lift id, the two in the middle
    // from the mapping.
    EXPECT_EQ(seven->identifier, (TransitIdentifier { 3, 101, 1, 7 }));
    EXPECT_EQ(table->findTransit(8, RoutingTable::OPERA21)->identifier, (TransitIdentifier { 3, 0, 0, 8 }))
        << "no entry: shape id and number stay 0";
    EXPECT_EQ(table->findTransit(101, RoutingTable::CODE), seven);
    EXPECT_EQ(table->findTransit(1, RoutingTable::CODICE), seven);

    // A broken file: false, a line naming the place, the mapping held stays.
    const struct {
        const char* what;
        QByteArray bytes;
        const char* logged;
    } bad[] = {
        { "bad line", "<root><file>\n<feature CODE=\"1\" OPERA21=\"7\" VALLE=\"3\">\n</file></root>", "Line: 3" },
        { "wrong root", "<mapping><file><feature CODE=\"1\"/></file></mapping>", "is not \"root\"" },
        { "missing", QByteArray(), "cannot read" },
    };
    for (const auto& c : bad) {
        // The position in the array gives each case its own file name, so the "missing" case,
        // whose null bytes mean that no file is written, cannot find one left by an earlier case.
        const QString badPath = dir.filePath(QStringLiteral("bad-%1.xml").arg(int(&c - bad)));
        if (!c.bytes.isNull()) {
            ASSERT_TRUE(routingtest::writeFile(badPath, c.bytes));
        }
        testsupport::CapturedLog log(100);
        EXPECT_FALSE(ids.load(badPath.toStdString())) << c.what;
        const std::string lines = log.take();
        EXPECT_NE(lines.find(c.logged), std::string::npos) << c.what << ": " << lines;
        EXPECT_EQ(ids.entries().size(), 2u) << c.what;
    }
    // A value that is no number reads as 0, named with its line.
    ASSERT_TRUE(routingtest::writeFile(path, "<root><file>\n\n<feature CODE=\"abc\" OPERA21=\"7\" VALLE=\"3\"/></file></root>"));
    testsupport::CapturedLog log(100);
    EXPECT_TRUE(ids.load(path.toStdString()));
    const std::string lines = log.take();
    EXPECT_NE(lines.find("line 3: CODE=\"abc\" is no number"), std::string::npos) << lines;
    // The load succeeded, so the new mapping has replaced the old one: key 7, 3 held CODE 101
    // before and now holds 0.
    EXPECT_EQ(ids.entries().at({ 7, 3 }).CODE, 0);
}

TEST_F(RoutingTableFixture, ALiftWithoutLengthTakesItsLinesLength)
{
    // The tree does not own the layer: it goes after the tree.
    shp::SHPRenderableShapefile lifts(nullptr);
    ASSERT_TRUE(lifttest::openLifts(lifts));
    shp::SHPListView view;
    view.addShapefileItem(&lifts);
    const QString path = dir.filePath("mapping.xml");
    ASSERT_TRUE(routingtest::writeFile(path, routingtest::sampleMapping()));
    TransitIDUpdater ids;
    ASSERT_TRUE(ids.load(path.toStdString()));
    TransitLengthUpdater lengths(&view);
    const std::unique_ptr<RoutingTable> table = parsed(tableXml({ routeXml(1, "A", 2, "B",
        liftXml(7, "Sessellift Nord", 0.0f) + liftXml(8, "Gipfelbahn", 777.0f) + liftXml(5, "Unbekannt", 0.0f)) }),
        { &ids, &lengths });
    // The stations lie 2500 m apart eastwards and 5500 m northwards, which makes about 6041.5 m;
    // the tolerance of one percent is about 60 m.
    const float nordLength = float(std::hypot(2500.0, 5500.0));
    EXPECT_NEAR(table->findTransit(7, RoutingTable::OPERA21)->length, nordLength, nordLength * 0.01f);
    EXPECT_EQ(table->findTransit(8, RoutingTable::OPERA21)->length, 777.0f) << "a length given stays";
    EXPECT_EQ(table->findTransit(5, RoutingTable::OPERA21)->length, 0.0f) << "no line known";
}

TEST_F(RoutingTableFixture, TheTimelineAndTotalsOfARoute)
{
    const std::unique_ptr<RoutingTable> table = parsed(tableXml({ routeXml(1, "A", 2, "B",
        liftXml(7, "L7", 1200.0f, 300.0f) + liftXml(8, "L8", 1000.0f, 250.5f) + liftXml(9, "L9", 1200.0f, -50.0f)) }));
    const Route route = table->route(1, 2);
    // A 1200 m lift: 1200 * 1.5 / 8.3333 / 3600 + 1200 / 4 / 3600 hours.
    EXPECT_NEAR(route.transitDuration(0), 0.1433f, 0.0001f);
    // 1000 * 1.5 / 8.3333 is 180 s of slope and 1000 / 4 is 250 s of lift: 430 s, or 0.11944
    // hours.
    EXPECT_NEAR(route.transitDuration(1), 0.11944f, 0.0001f);
    const float d0 = route.transitDuration(0), d1 = route.transitDuration(1), total = route.totalDuration();
    EXPECT_EQ(route.startTimeOf(0), 0.0f);
    // Compared exactly, so the sums must be built in the same order as in the route. The boundary
    // cases below rely on it: a total off by one rounding step could fall beyond the end and find
    // no transit.
    EXPECT_EQ(route.startTimeOf(2), d0 + d1);
    EXPECT_EQ(total, d0 + d1 + route.transitDuration(2));
    const struct {
        float time;
        const Transit* transit;
        float fraction;
        // Outside the route the index is 0 as well, so only the null transit tells "none" from the
        // first lift.
        std::size_t index;
    } cases[] = {
        { 0.0f, route.transits[0], 0.0f, 0 },
        { d0 / 2, route.transits[0], 0.5f, 0 },
        { d0, route.transits[0], 1.0f, 0 }, // a boundary: the earlier transit
        { d0 + d1, route.transits[1], 1.0f, 1 },
        { total, route.transits[2], 1.0f, 2 },
        { -0.001f, nullptr, 0.0f, 0 },
        { total * 1.01f, nullptr, 0.0f, 0 },
        { std::nanf(""), nullptr, 0.0f, 0 },
    };
    for (const auto& c : cases) {
        const auto [transit, fraction, index] = route.transitAtTime(c.time);
        EXPECT_EQ(transit, c.transit) << c.time;
        EXPECT_NEAR(fraction, c.fraction, 1e-5f) << c.time;
        EXPECT_EQ(index, c.index) << c.time;
    }
    EXPECT_EQ(route.totalLength(), 3400.0f);
    // Signed sum: 300 + 250.5 - 50. The lift with a negative height difference takes away from the
    // total.
    EXPECT_EQ(route.totalHeightDifference(), 500.5f);
    ini.set("RTG/LOCATION_ID_OFFSET", "6000");
    // Place ids 1 and 2 plus the offset. It is set after the route was made and still counts, so
    // it is read when the ids are asked for.
    EXPECT_EQ(route.locationShapeIds(), (std::pair<unsigned, unsigned>(6001, 6002)));
    EXPECT_EQ(route.highlightShapeIds(), (std::set<std::int32_t> { 0, 6001, 6002 })) << "unmapped lifts: shape id 0";

    // Speeds from the configuration; a speed of none keeps its default.
    ini.set("RTG/LIFT_VELOCITY", "8");
    ini.set("RTG/SLOPE_VELOCITY", "0");
    ini.set("RTG/LIFT_LENGTH_TO_SLOPE_LENGTH_FACTOR", "1");
    {
        testsupport::CapturedLog log(100);
        readRouteSpeeds();
        EXPECT_NE(log.take().find("RTG/SLOPE_VELOCITY must be a positive number"), std::string::npos);
    }
    // The route was made before the speeds changed and still follows them: durations are worked
    // out on each call, not stored. With slope factor 1 and the default slope speed this is 144 s
    // + 150 s, or 0.0817 hours.
    EXPECT_NEAR(route.transitDuration(0), 1200.0f / 8.3333f / 3600.0f + 1200.0f / 8.0f / 3600.0f, 1e-6f);
    setRouteSpeeds(RouteSpeeds());
}

TEST(RouteTexts, DurationsAndKilometres)
{
    // Minutes are cut off, not rounded: 12.999 hours are 779.94 minutes and show as 12:59, and a
    // 1200 m lift takes 8.6 minutes and shows as 00:08. Hours run on past 24. Negative, NaN and
    // hugely large values give dashes.
    const struct {
        float hours;
        const char* text;
    } hours[] = { { 1.5f, "01:30h" }, { 0.05f, "00:03h" }, { transitDuration(1200.0f, RouteSpeeds()), "00:08h" },
        { 0.0f, "00:00h" }, { 12.999f, "12:59h" }, { 123.25f, "123:15h" }, { -1.0f, "--:--h" },
        { 3.4028235e38f, "--:--h" }, { std::nanf(""), "--:--h" } };
    HourTranslator translator("Zeit");
    EXPECT_EQ(translator.label(), "Zeit");
    for (const auto& c : hours)
        EXPECT_EQ(translator.toString(c.hours), c.text) << c.hours;
    // Metres are rounded to whole ones and shown as kilometres with three decimals: 999.5 becomes
    // 1000 and then "1,000", while 1499.49 stays 1499. Style 2 writes a comma, style 4 a point.
    // NaN shows as zero here, not as dashes like a duration.
    const struct {
        float metres;
        int style;
        const char* text;
    } kilometres[] = { { 999.5f, 2, "1,000" }, { 0.4f, 2, "0,000" }, { 12345.6f, 4, "12.346" },
        { 12345.6f, 2, "12,346" }, { 1499.49f, 4, "1.499" }, { std::nanf(""), 2, "0,000" } };
    for (const auto& c : kilometres)
        EXPECT_EQ(formatKilometres(c.metres, c.style), c.text) << c.metres << " style " << c.style;
}
