// The replay of a planned route over lift lines of an in-memory layer whose
// stations climb to the north: the direction of each lift (forced entries
// first, a one-way lift forward, a two-way lift by its stations' heights and
// nearness to its neighbours), a lift the layer does not know skipped, the
// flights' targets that take in the start and end places and give the line
// its own vertices back, and a route let go before its table goes.

#include "tests/live/RoutingTestSupport.h"

#include "engine/geo/Datum.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPWidget.h"
#include "terrain/live/rtg/FlyToObject.h"
#include "terrain/live/rtg/RoutingLiftWatchingAnimation.h"
#include "terrain/live/rtg/RoutingTableParserQt.h"
#include "terrain/live/rtg/TimeElapsedTimer.h"
#include "terrain/live/rtg/TransitUpdater.h"
#include "terrain/navigation/FlightHelpFunctions.h"
#include "terrain/navigation/QtCamController.h"
#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

using namespace rtg;

namespace {

// A fly-to pushes a temporary mode that flies until the test ends it.
class FlightsMode : public ControlMode {
public:
    std::string name() const override { return "NM_POI"; }
    void updateCamera() override { }
    void flyTo(const GeodCoordd&, double, double, int) override
    {
        // Each fly-to is counted and stands for one flight begun. The pushed mode does not end by
        // itself, so the animation stays in its flight until a test calls
        // controller.finishMode(false).
        ++flights;
        controller()->pushMode(new navtest::ScriptedMode("NM_FLYTO", true), this, nullptr);
    }
    int flights = 0;
};

// Heights that climb 1 m per metre northwards.
double northwards(double, double northing)
{
    // A station at northing 5209500 gets the height 9500, so a lift's height and its place along
    // the north axis tell the same story.
    return northing - 5200000.0;
}

// Puts two in-memory layers, a camera controller in the mode NM_POI and a set of transits at each
// test's disposal. The animation is not made here: a test that needs one calls makeAnimation()
// first, the others work with a DirectionResolver alone.
class RoutingAnimation : public testing::Test {
protected:
    RoutingAnimation()
    {
        // The plain pointer is kept to read the count of flights later; the fixture does not
        // delete it.
        mode = new FlightsMode;
        controller.addMode(mode);
        controller.setModeByName("NM_POI", false, false);
        lifts = std::make_unique<shp::SHPRenderableShapefile>(nullptr);
        places = std::make_unique<shp::SHPRenderableShapefile>(nullptr);
        EXPECT_TRUE(lifttest::openLifts(*lifts, northwards));
        EXPECT_TRUE(routingtest::openPlaces(*places, northwards));
        list.addShapefileItem(lifts.get());
        list.addShapefileItem(places.get());
        // The last number follows from the code: 101 gives 7, 102 gives 8 and 103 gives 9.
        for (int code : { 101, 102, 103 })
            transits[code].identifier = TransitIdentifier { 3, code, 0, code - 94 };
        // No line of the layer has the code 999, which makes this the transit that has to be
        // skipped.
        transits[999].identifier = TransitIdentifier { 3, 999, 0, 1 };
        for (auto& [code, t] : transits)
            t.length = 1200.0f;
    }
    // The animation goes while the panel, the controller and the transits its route points to are
    // still there.
    ~RoutingAnimation() override { animation.reset(); }

    // A route over the lifts of these shape ids, from place 1 to place 2.
    Route route(std::initializer_list<int> codes)
    {
        // The route holds pointers into the fixture's map, so it must not outlive the fixture.
        // Both places need a name, since a route whose end has none is not accepted by the
        // animation. A code that is not in the map would quietly add an empty transit.
        Route r;
        r.start = Locality { 1, L"Talstation" };
        r.end = Locality { 2, L"Gipfel" };
        for (int code : codes)
            r.transits.push_back(&transits[code]);
        return r;
    }
    // The directions of every transit of the route.
    std::vector<bool> directions(const Route& r)
    {
        // The resolver reads the settings while it is built, so a new one is made for each call
        // and sees what the test has set by then.
        DirectionResolver resolver(&list, Datum());
        std::vector<bool> forward;
        for (std::size_t k = 0; k < r.size(); ++k)
            forward.push_back(resolver.isForward(r, k));
        return forward;
    }
    void makeAnimation()
    {
        animation = std::make_unique<RoutingLiftWatchingAnimation>(&panel, FlightHelpFunctions(&controller));
        animation->setTimeParameters(3600000, 30);
    }
    int lineVertices(int index) const
    {
        // The index counts the support's list of lines; the lift is then looked up in the layer by
        // that line's name, and the count is read from the geometry the flights change.
        return lifttest::lift(*lifts, QString::fromUtf8(lifttest::liftLines()[std::size_t(index)].name).toStdWString())
            ->dataPort()
            ->getGeometryPort()
            ->getNumPoints();
    }

    // Members are built in this order and destroyed in reverse, so the application exists before
    // the controller and the panel and outlasts them.
    navtest::ApplicationFirst application;
    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    QtCamController controller { nullptr, "camcontroller", nullptr };
    FlightsMode* mode = nullptr;
    std::unique_ptr<shp::SHPRenderableShapefile> lifts, places; // not the tree's
    // Declared after the layers and so destroyed before them: the list holds plain pointers to
    // both.
    shp::SHPListView list;
    shp::SHPWidget panel { &list };
    // Routes keep addresses of these values. A std::map leaves them where they are when further
    // codes are added, which a vector would not.
    std::map<int, Transit> transits;
    std::unique_ptr<RoutingLiftWatchingAnimation> animation;
};

} // namespace

TEST_F(RoutingAnimation, DirectionsForcedOneWayAndTwoWayByHeights)
{
    // Sessellift Nord 101 climbs to 9500, Gipfelbahn 102 to 8000 (from
    // 3500), Dreisektionenbahn 103 to 5800 (from 3000).
    const struct {
        const char* what;
        std::vector<std::pair<const char*, const char*>> settings;
        std::initializer_list<int> lifts;
        // One entry per lift, true for forward. By the heights above, 102 with its top at 8000 is
        // expected down after 101 (9500) but up after 103 (5800). As the first lift before 103 it
        // is expected down, since its end at 3500 lies nearer to 103's foot at 3000 than its end
        // at 8000.
        std::vector<bool> forward;
    } cases[] = {
        { "one-way lifts run forward", {}, { 101, 102, 103 }, { true, true, true } },
        { "a two-way lift after a higher top runs down", { { "RTG/TWO_DIRECTION_LIFT_ID_0", "102" } }, { 101, 102 },
            { true, false } },
        { "a two-way lift above the one before runs up", { { "RTG/TWO_DIRECTION_LIFT_ID_0", "102" } }, { 103, 102 },
            { true, true } },
        { "a first two-way lift ends at the station nearer the next lift",
            { { "RTG/TWO_DIRECTION_LIFT_ID_0", "102" } }, { 102, 103 }, { false, true } },
        { "a first two-way lift below the next one runs up", { { "RTG/TWO_DIRECTION_LIFT_ID_0", "103" } }, { 103, 101 },
            { true, true } },
        { "a forced entry before the heights",
            { { "RTG/TWO_DIRECTION_LIFT_ID_0", "102" }, { "RTG/FORCED_ANIMATION_LIFT_SEQUENCE_0", "101 -> 102" },
                { "RTG/FORCED_ANIMATION_LIFT_DIRECTION_0", "1" } },
            { 101, 102 }, { true, true } },
        { "a starred entry decides the first lift, even a one-way one",
            { { "RTG/FORCED_ANIMATION_LIFT_SEQUENCE_0", "*102-103" }, { "RTG/FORCED_ANIMATION_LIFT_DIRECTION_0", "0" } },
            { 102, 103 }, { false, true } },
        { "an entry of another pair does nothing",
            { { "RTG/FORCED_ANIMATION_LIFT_SEQUENCE_0", "103-101" }, { "RTG/FORCED_ANIMATION_LIFT_DIRECTION_0", "0" } },
            { 101, 103 }, { true, true } },
    };
    for (const auto& c : cases) {
        // A scope for each case, so that a two-way id or forced entry set for one case is not
        // meant to reach the next, which uses the same keys again.
        configtest::IniScope scope;
        for (const auto& [key, value] : c.settings)
            scope.set(key, value);
        EXPECT_EQ(directions(route(c.lifts)), c.forward) << c.what;
    }
}

TEST_F(RoutingAnimation, ForcedEntriesAreReadAsWritten)
{
    // Sequence and direction belong together by their index: "*12-14" goes with "1", "12-14" with
    // "0". The entry "x-20" stands behind the malformed ones on purpose: finding it shows that
    // these do not end the reading.
    const char* sequences[] = { "*12-14", "12-14", "12->14", " 7 - 9 ", "12-14-16", "abc", "", "x-20" };
    const char* values[] = { "1", "0", "1", "1", "1", "1", "1", "0" };
    for (std::size_t i = 0; i < std::size(sequences); ++i) {
        ini.set("RTG/FORCED_ANIMATION_LIFT_SEQUENCE_" + std::to_string(i), sequences[i]);
        ini.set("RTG/FORCED_ANIMATION_LIFT_DIRECTION_" + std::to_string(i), values[i]);
    }
    const DirectionResolver resolver(&list, Datum());
    // The last argument asks for the starred entry or the plain one; the same pair of lifts can
    // have both, with different directions. Asserted, because the pointers are followed below.
    ASSERT_NE(resolver.forcedEntry(12, 14, true), nullptr);
    ASSERT_NE(resolver.forcedEntry(12, 14, false), nullptr) << "*12-14 and 12-14 are two entries";
    EXPECT_TRUE(resolver.forcedEntry(12, 14, true)->forward);
    // The repeated entry carries "1", so a true here would mean that it had replaced the first.
    EXPECT_FALSE(resolver.forcedEntry(12, 14, false)->forward) << "12->14 is 12-14 again: the first stays";
    EXPECT_NE(resolver.forcedEntry(7, 9, false), nullptr) << "blanks removed";
    EXPECT_NE(resolver.forcedEntry(0, 20, false), nullptr) << "a piece that is no number is 0";
    // Eight entries, less the repeated 12->14 and the three ignored ones, leave four.
    EXPECT_EQ(resolver.forcedEntryCount(), 4u) << "three pieces, one piece and nothing are ignored";

}

TEST_F(RoutingAnimation, ThreeSequencesTwoDirections)
{
    ini.set("RTG/FORCED_ANIMATION_LIFT_SEQUENCE_0", "1-2");
    ini.set("RTG/FORCED_ANIMATION_LIFT_SEQUENCE_1", "3-4");
    ini.set("RTG/FORCED_ANIMATION_LIFT_SEQUENCE_2", "5-6");
    ini.set("RTG/FORCED_ANIMATION_LIFT_DIRECTION_0", "1");
    ini.set("RTG/FORCED_ANIMATION_LIFT_DIRECTION_1", "0");
    // Capturing starts before the resolver is built, because the warning is written during its
    // construction.
    testsupport::CapturedLog log(100);
    const DirectionResolver resolver(&list, Datum());
    const std::string lines = log.take();
    EXPECT_NE(lines.find("[w 50] Found 3 sequence entries and 2 direction entries. Ignoring entries without partner"),
        std::string::npos)
        << lines;
    // The pairs 1-2 and 3-4 have a direction each; 5-6 has none and is not kept, so asking for it
    // gives null.
    EXPECT_EQ(resolver.forcedEntryCount(), 2u);
    EXPECT_EQ(resolver.forcedEntry(5, 6, false), nullptr);
}

TEST_F(RoutingAnimation, ALiftTheLayerDoesNotKnowIsSkipped)
{
    makeAnimation();
    const Route r = route({ 999, 101, 102 });
    animation->setRoute(r);
    // Time 0 falls into transit 999, for which no lift is found. The state moves on to the start
    // of the next transit instead of coming back without an object.
    const TransitState s = animation->computeTransit(0.0f);
    ASSERT_NE(s.object, nullptr);
    EXPECT_EQ(s.index, 1u);
    EXPECT_EQ(s.shapeId, 101u);
    EXPECT_EQ(s.time, r.startTimeOf(1)) << "the clock at the next lift's start";
    EXPECT_EQ(s.fraction, 0.0f);
    EXPECT_EQ(s.label, "Sessellift Nord");
    // Within the second lift, half way.
    const TransitState half = animation->computeTransit(r.startTimeOf(2) + r.transitDuration(2) / 2);
    // The skipped transit keeps its place in the route, so lift 102 has the index 2 and not 1.
    EXPECT_EQ(half.index, 2u);
    EXPECT_NEAR(half.fraction, 0.5f, 1e-4f);
    // A time past the route's end, here by a tenth, gives a state without an object.
    EXPECT_EQ(animation->computeTransit(r.totalDuration() * 1.1f).object, nullptr);
    // A route without an end's name is no route.
    Route unnamed = r;
    unnamed.end.name.clear();
    animation->setRoute(unnamed);
    // The same time gave a lift while the end had its name; now there is none, and start() has
    // nothing to play.
    EXPECT_EQ(animation->computeTransit(r.startTimeOf(1)).object, nullptr);
    animation->start();
    EXPECT_EQ(animation->state(), LiftWatchingAnimation::Stopped);
}

TEST_F(RoutingAnimation, FlightTargetsTakeInThePlacesAndGiveTheLineBack)
{
    makeAnimation();
    const struct {
        std::initializer_list<int> lifts;
        unsigned index;
        bool routing; // a target that extends the line
        // Where the place's vertex is put in. The lines have two vertices of their own, so 0 is in
        // front of them and 2 behind them. A single transit is both first and last; there the end
        // place wins.
        int vertexIndex;
    } cases[] = {
        { { 101, 102, 103 }, 0, true, 0 }, // the start place first
        { { 101, 102, 103 }, 1, false, 0 },
        { { 101, 102, 103 }, 2, true, 2 }, // the end place last
        { { 101 }, 0, true, 2 }, // one transit: the end place
    };
    for (const auto& c : cases) {
        animation->setRoute(route(c.lifts));
        const Route& r = animation->route();
        // The middle of the transit, well away from the borders where a neighbour could be chosen.
        const TransitState s = animation->computeTransit(r.startTimeOf(c.index) + r.transitDuration(c.index) / 2);
        ASSERT_NE(s.object, nullptr);
        ASSERT_EQ(s.index, c.index);
        // Counted before the target exists, since making the target already adds the vertex.
        const int before = s.object->dataPort()->getGeometryPort()->getNumPoints();
        // The caller owns the target, and its lifetime decides how long the line stays extended.
        std::unique_ptr<FlyToObject> target(animation->createFlyToObject(s));
        ASSERT_TRUE(target);
        EXPECT_EQ(target->object(), s.object);
        const auto* routing = dynamic_cast<RoutingFlyToObject*>(target.get());
        ASSERT_EQ(routing != nullptr, c.routing) << c.index;
        if (routing) {
            EXPECT_EQ(routing->vertexIndex(), c.vertexIndex);
            // The vertex goes into the lift's own geometry in the layer, not into a copy, which is
            // why it has to be taken out again.
            EXPECT_EQ(s.object->dataPort()->getGeometryPort()->getNumPoints(), before + 1);
            // The added vertex is the place's point.
            const routingtest::Place& place = routingtest::places()[c.vertexIndex == 0 ? 0 : 1];
            Vector3f added;
            s.object->dataPort()->getGeometryPort()->getPoint(added, c.vertexIndex);
            // The point is held in floats, which near 5.2 million can only step by 0.5, so an
            // exact match cannot be asked of a northing of that size.
            EXPECT_NEAR(added.x, place.x, 1.0);
            EXPECT_NEAR(added.y, place.y, 1.0);
        }
        // Destroying the target takes the vertex out. This must happen before the next case, which
        // uses the same lines.
        target.reset();
        EXPECT_EQ(s.object->dataPort()->getGeometryPort()->getNumPoints(), before) << "the line's own vertices again";
    }
    // Played: the flights start, every line keeps its vertices.
    animation->setRoute(route({ 101, 102 }));
    animation->start();
    EXPECT_EQ(mode->flights, 1);
    // Lift 101 is the first transit, whose target takes in the start place, yet once its flight
    // has begun the line is back at two vertices.
    EXPECT_EQ(lineVertices(0), 2);
    // Ending the flight is what sets the timer going; the ride along the lift follows its fly-to.
    controller.finishMode(false);
    EXPECT_TRUE(animation->timer()->isActive());
    // The transit's duration divided by the progress per millisecond gives the milliseconds it
    // takes to play; 10 more carry the step safely over its end.
    animation->nextTimeStep(int(animation->route().transitDuration(0) / animation->progressPerMs()) + 10);
    EXPECT_EQ(mode->flights, 2) << "on to the second lift";
    EXPECT_EQ(lineVertices(1), 2);
}

TEST_F(RoutingAnimation, ARouteLetGoBeforeItsTableGoes)
{
    QTemporaryDir dir;
    const QString mapping = dir.filePath("mapping.xml");
    ASSERT_TRUE(routingtest::writeFile(mapping, routingtest::sampleMapping()));
    TransitIDUpdater ids;
    ASSERT_TRUE(ids.load(mapping.toStdString()));
    std::unique_ptr<RoutingTable> table;
    ASSERT_TRUE(RoutingTableParserQt({ &ids }).parse(routingtest::sampleTable(), table));
    makeAnimation();
    // The route is a value, but its transits are pointers to those the table owns.
    animation->setRoute(table->route(1, 2));
    animation->start();
    controller.finishMode(false);
    animation->nextTimeStep(100);
    EXPECT_EQ(animation->state(), LiftWatchingAnimation::Running);
    // The table is replaced: the route goes first, then the table.
    animation->setRoute(Route());
    table.reset();
    EXPECT_EQ(animation->state(), LiftWatchingAnimation::Stopped);
    // With no route, starting, stepping and setting a time must all leave the animation stopped
    // and must not reach for the deleted table.
    animation->start();
    animation->nextTimeStep(100);
    animation->setCurrentTime(0.1f);
    EXPECT_EQ(animation->state(), LiftWatchingAnimation::Stopped);
}
