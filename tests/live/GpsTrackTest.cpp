// The token store and the track's ports: the newest tokens at negative
// indices, the visible window of the last N points, vertices and ids
// outside it, the multi-point's parts, the tooltip of a point, heights from
// the sentence or the terrain, and the layer's pass-through conversions.

#include "tests/live/GpsTestSupport.h"

#include "terrain/live/rtgps/GPSDataToken.h"

#include "shapelib/SHPFieldMapping.h"
#include "tests/QtTestApplication.h"

#include <gtest/gtest.h>

#include <ogr_core.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace rtgps;

namespace tracktest {

using gpstest::sentence;

// A GGA fix i: latitude 46 + i minutes, height 1000 + i.
std::string fix(int i)
{
    char body[128];
    // The number fills two-digit fields for both the seconds and the latitude minutes, so it has
    // to stay within 0 to 59. Fix 2 reads 120002.000, 4602.000 N and 1002.0 M.
    std::snprintf(body, sizeof body, "GPGGA,1200%02d.000,46%02d.000,N,01130.000,E,1,08,1.0,%d.0,M,,,,", i, i,
        1000 + i);
    return sentence(body);
}

double latitudeOf(int i) { return 46.0 + i / 60.0; }

struct Fixture : testing::Test {
    Fixture() { testsupport::qtApplication(); }
    RtgpsShapefile layer { nullptr, nullptr };
    // Declared after the layer because it takes the layer's address; it is also destroyed first,
    // while the layer still exists.
    gpstest::Track t { &layer };
    void add(int count)
    {
        // The number comes from the points already stored and is read again on each pass, so
        // add(3) followed by add(9) gives fixes 0 to 11 without a gap. Sentences that add no point
        // don't advance it.
        for (int i = 0; i < count; ++i)
            t.parser.parse(fix(int(t.track.points().size())));
    }
};

} // namespace tracktest

using GpsTrack = tracktest::Fixture;
using namespace tracktest;

TEST_F(GpsTrack, TheStoreAnswersFromBothEnds)
{
    EXPECT_EQ(t.store.tokenAt(-1), nullptr);
    EXPECT_EQ(t.store.tokenAt(0), nullptr);
    add(3);
    t.parser.parse(sentence("GPVTG,054.7,T"));
    ASSERT_EQ(t.store.size(), 4);
    // A value no lookup here would yield, so that a written index can be told from an untouched
    // one.
    int index = -7;
    EXPECT_EQ(t.store.tokenAt(-1, &index)->getName(), "VTG");
    EXPECT_EQ(index, 3);
    // With four tokens, -4 is the oldest one and resolves to index 0; 4 and -5 below are the first
    // indices past either end.
    EXPECT_EQ(t.store.tokenAt(-4, &index), t.store.tokenAt(0));
    EXPECT_EQ(index, 0);
    index = -7;
    EXPECT_EQ(t.store.tokenAt(4, &index), nullptr);
    EXPECT_EQ(t.store.tokenAt(-5, &index), nullptr);
    EXPECT_EQ(index, -7) << "left alone when nothing is found";
    // Tokens 0 to 2 are all GGA and token 3 is the VTG, so the search has to pass over the newest
    // token and stop at the latest match.
    EXPECT_EQ(t.store.findLastToken("GGA"), t.store.tokenAt(2));
    EXPECT_EQ(t.store.findLastToken("RMC"), nullptr);
}

TEST_F(GpsTrack, TheLastNPointsAreShown)
{
    add(3);
    t.track.setPointLimit(10);
    EXPECT_EQ(t.track.getPointLimit(), 10);
    ASSERT_EQ(t.track.getNumPoints(), 3);
    for (int i = 0; i < 3; ++i) {
        Vector3d v;
        t.track.getGeodeticPoint(v, i);
        EXPECT_NEAR(v.x, latitudeOf(i), 1e-9);
        // The vector holds latitude, longitude and height in that order; 01130.000 is 11 degrees
        // 30 minutes.
        EXPECT_DOUBLE_EQ(v.y, 11.5);
        EXPECT_DOUBLE_EQ(v.z, 1000.0 + i);
        // The id is the index of the point's token. It equals the vertex index only while every
        // sentence has given a point and the window starts at the first one.
        EXPECT_EQ(t.track.getPointTag(i), i);
    }
    add(9);
    ASSERT_EQ(t.track.points().size(), 12u);
    // Twelve points are stored and ten are shown, so the window starts at 12 - 10 = 2. The limit
    // hides points without removing them, as lifting it further down shows.
    ASSERT_EQ(t.track.getNumPoints(), 10);
    Vector3d first, last;
    t.track.getGeodeticPoint(first, 0);
    t.track.getGeodeticPoint(last, 9);
    EXPECT_NEAR(first.x, latitudeOf(2), 1e-9) << "vertex 0 is stored point 2";
    EXPECT_NEAR(last.x, latitudeOf(11), 1e-9) << "vertex 9 the newest";
    EXPECT_EQ(t.track.getTag(), 2);
    Vector3f single;
    t.track.getPoint(single, 9);
    // Floats near 46 lie about 4e-6 apart, hence the wider tolerance than for the double
    // coordinates.
    EXPECT_NEAR(single.x, latitudeOf(11), 1e-5);
    t.track.getRepresentativePosition(single);
    EXPECT_NEAR(single.x, latitudeOf(2), 1e-5);
    // Beyond the visible points: (0, 0, 0) and no id.
    for (int i : { 10, -1, 1000 }) {
        // Starts away from zero, so the check proves that the call writes the zeros.
        Vector3d v(5, 5, 5);
        t.track.getGeodeticPoint(v, i);
        EXPECT_EQ(v, Vector3d(0, 0, 0)) << i;
        EXPECT_EQ(t.track.getPointTag(i), -1) << i;
    }
    // All points again.
    t.track.setPointLimit(-1);
    EXPECT_EQ(t.track.getNumPoints(), 12);
    Vector3d v(5, 5, 5);
    t.track.getGeodeticPoint(v, 12);
    EXPECT_EQ(v, Vector3d(0, 0, 0));
    EXPECT_EQ(t.track.getPointTag(12), -1);
    EXPECT_EQ(t.track.getGeometryType(), unsigned(wkbMultiPoint25D));
}

TEST_F(GpsTrack, TheMultiPointsPartsAreTheVisiblePoints)
{
    add(12);
    t.track.setPointLimit(4);
    ASSERT_EQ(t.points.getNumParts(), 4);
    for (int i = 0; i < 4; ++i) {
        // The caller owns each part it creates.
        const std::unique_ptr<shp::SHPObjectGeometryPort> part(t.points.createPart(i));
        EXPECT_EQ(part->getNumPoints(), 1);
        EXPECT_EQ(part->getGeometryType(), unsigned(wkbPoint25D));
        Vector3d v;
        part->getGeodeticPoint(v, 7); // any vertex index: the part's point
        EXPECT_NEAR(v.x, latitudeOf(8 + i), 1e-9);
        // The part keeps the token index, 12 - 4 + i, not its position in the window.
        EXPECT_EQ(part->getTag(), 8 + i);
    }
    // Its own vertex: the first visible point, no id.
    Vector3d v;
    t.points.getGeodeticPoint(v, 3);
    EXPECT_NEAR(v.x, latitudeOf(8), 1e-9);
    EXPECT_EQ(t.points.getNumPoints(), 1);
    EXPECT_EQ(t.points.getTag(), -1);
    EXPECT_EQ(t.points.getPointTag(0), -1);
    EXPECT_EQ(t.data.getGeometryPort(), &t.points);
    EXPECT_EQ(t.data.getShapefile(), &layer);
}

TEST_F(GpsTrack, TokensWithoutPositionAddNoPointButStay)
{
    add(1);
    const std::uint32_t changes = t.data.getChangeCounter(0);
    // Three ways to have no usable position: a sentence type without one, a valid status with
    // empty coordinates, and coordinates under the void status V.
    t.parser.parse(sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"));
    t.parser.parse(sentence("GPRMC,124244.000,A,,,,,0.0,0.0,151111,,"));
    t.parser.parse(sentence("GPRMC,124245.000,V,4630.000,N,01130.000,E,0.0,0.0,151111,,"));
    EXPECT_EQ(t.store.size(), 4);
    EXPECT_EQ(t.track.points().size(), 1u);
    EXPECT_EQ(t.data.getChangeCounter(0), changes) << "no geometry change";
    add(1);
    // From here the two indices differ: the second point belongs to the fifth token.
    EXPECT_EQ(t.track.points().back().tokenIndex, 4);
    EXPECT_NE(t.data.getChangeCounter(0), changes);
}

TEST_F(GpsTrack, ThePointsTooltipIsItsSentencesTime)
{
    t.parser.parse("$GPRMC,124242.031,A,4630.0424,N,01130.0615,E,35.94,045.00,151111,,*3E\r\n");
    add(1);
    ASSERT_EQ(t.track.points().size(), 2u);
    // The id leads back to the token, whose date and time make the text. A GGA sentence carries no
    // date, so the next tooltip is the time alone; it is fix 1 because one point was already
    // stored.
    EXPECT_EQ(t.data.getTooltipText(t.track.getPointTag(0)), L"151111 124242.031");
    EXPECT_EQ(t.data.getTooltipText(t.track.getPointTag(1)), L"120001.000");
    EXPECT_EQ(t.data.getTooltipText(-1), L"");
    // Only two tokens are stored, so 7 finds none and the text is empty, as for the id -1.
    EXPECT_EQ(t.data.getTooltipText(7), L"");
    EXPECT_TRUE(t.data.hasTooltip());
    EXPECT_FLOAT_EQ(t.data.getPointSize(), 5.0f);
    EXPECT_FALSE(t.data.isIconShown());
    EXPECT_EQ(t.data.getName(), L"");
    // Ids from one counter, one per port.
    RtgpsDataPort other(&layer, &t.store);
    // Holds only if no other port is created between the fixture's and this one.
    EXPECT_EQ(other.getFeatureId(), t.data.getFeatureId() + 1);
}

namespace tracktest {

// The terrain a sentence without altitude stands on: no height query here,
// so the track takes the ground as 0 m.
struct NoTerrain : shp::SHPTerrainInfo {
    HeightQuery* heightQuery() override { return nullptr; }
    bool heightRange(const double[3], float&, float&) override { return false; }
};

} // namespace tracktest

TEST_F(GpsTrack, AFixWithoutAltitudeStandsOnTheTerrain)
{
    NoTerrain terrain;
    shp::SHPTerrainInfo* before = shp::SHPTerrainInfo::instance();
    // The instance is shared by the whole process and points at a local object here, so the
    // previous one is put back before the first ASSERT can leave the test.
    shp::SHPTerrainInfo::setInstance(&terrain);
    t.parser.parse("$GPRMC,124242.031,A,4630.0424,N,01130.0615,E,35.94,045.00,151111,,*3E\r\n");
    // The altitude field is empty; the 46.9 after it is the geoid separation and must not be taken
    // for the height.
    t.parser.parse(sentence("GPGGA,124243.000,4630.0500,N,01130.0700,E,1,08,0.9,,M,46.9,M,,"));
    shp::SHPTerrainInfo::setInstance(before);
    ASSERT_EQ(t.track.points().size(), 2u);
    EXPECT_EQ(t.track.points()[0].height, 0.0);
    EXPECT_EQ(t.track.points()[1].height, 0.0);
    // The layer passes points through.
    EXPECT_EQ(layer.toWGS84(Vector3d(46.5, 11.5, 3.0)), Vector3d(46.5, 11.5, 3.0));
    EXPECT_EQ(layer.scalePoint(Vector3f(46.5f, 11.5f, 3.0f)), Vector3f(46.5f, 11.5f, 3.0f));
}
