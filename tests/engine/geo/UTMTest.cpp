// UTM helpers against PROJ's cs2cs: every zone through the shifted zone-31
// projection, both hemispheres, the interpolation table and its fallback.
#include "engine/geo/Datum.h"
#include "engine/geo/UTMInverseTable.h"
#include "tests/engine/ProjCommandLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

std::string utmCrs(int zone, bool southern)
{
    return "+proj=utm +zone=" + std::to_string(zone) + (southern ? " +south" : "") + " +datum=WGS84 +type=crs";
}
const std::string geographicCrs = "+proj=longlat +datum=WGS84 +type=crs";

struct UTMPoint {
    int zone;
    bool southern;
    double easting, northing;
};

// Across zones 31 to 33, both hemispheres, both halves of each zone, near
// the equator, at the Alps and far north and south.
const UTMPoint utmPoints[] = {
    { 31, false, 500000.0, 0.0 },
    { 32, false, 500000.0, 0.0 },
    { 32, false, 681000.0, 5237000.0 }, // Innsbruck, near the zone edge
    { 32, false, 617300.0, 5096300.0 }, // Zermatt
    { 31, false, 334500.0, 5076200.0 }, // west half
    { 33, false, 403000.0, 5299000.0 }, // Salzburg region, west half
    { 33, false, 712000.0, 7650000.0 },
    { 31, false, 430000.0, 9300000.0 }, // 83 degrees north
    { 32, true, 500000.0, 10000000.0 },
    { 33, true, 261000.0, 6243000.0 }, // Cape Town
    { 31, true, 720000.0, 1200000.0 }, // 79 degrees south
    { 32, true, 390000.0, 9990000.0 },
    { 33, true, 880000.0, 8600000.0 }, // east of the table's edge
};

} // namespace

TEST(UTM, WorkedCases)
{
    GeodCoordd g;
    ASSERT_TRUE(utmToLatLon(500000.0, 0.0, 31, false, g));
    EXPECT_NEAR(g.lat, 0.0, 1e-12);
    EXPECT_NEAR(g.lon, 3.0, 1e-12);
    ASSERT_TRUE(utmToLatLon(500000.0, 0.0, 32, false, g));
    EXPECT_NEAR(g.lon, 9.0, 1e-12);
    ASSERT_TRUE(UTMInverseTable::instance().lookup(500000.0, 0.0, 32, false, g));
    EXPECT_NEAR(g.lat, 0.0, 1e-12);
    EXPECT_NEAR(g.lon, 9.0, 1e-12);

    // West of the central meridian mirrors east of it.
    GeodCoordd west, east;
    ASSERT_TRUE(UTMInverseTable::instance().lookup(400000.0, 5200000.0, 31, false, west));
    ASSERT_TRUE(UTMInverseTable::instance().lookup(600000.0, 5200000.0, 31, false, east));
    EXPECT_NEAR(west.lat, east.lat, 1e-12);
    EXPECT_NEAR(3.0 - west.lon, east.lon - 3.0, 1e-12);
    ASSERT_TRUE(utmToLatLon(400000.0, 5200000.0, 31, false, west));
    ASSERT_TRUE(utmToLatLon(600000.0, 5200000.0, 31, false, east));
    EXPECT_NEAR(3.0 - west.lon, east.lon - 3.0, 1e-9);

    // The southern hemisphere: 10,000,000 is the equator, 9,000,000 south is
    // the mirror of 1,000,000 north.
    GeodCoordd south, north;
    ASSERT_TRUE(utmToLatLon(500000.0, 10000000.0, 33, true, south));
    EXPECT_NEAR(south.lat, 0.0, 1e-12);
    ASSERT_TRUE(utmToLatLon(550000.0, 9000000.0, 33, true, south));
    ASSERT_TRUE(utmToLatLon(550000.0, 1000000.0, 33, false, north));
    EXPECT_NEAR(south.lat, -north.lat, 1e-12);
    EXPECT_NEAR(south.lon, north.lon, 1e-12);
    ASSERT_TRUE(UTMInverseTable::instance().lookup(550000.0, 9000000.0, 33, true, south));
    EXPECT_NEAR(south.lat, -north.lat, 1e-7);

    // The zone follows the longitude; longitude 180 is zone 61, no zone.
    Vector2d p;
    int zone = 0;
    bool southern = true;
    EXPECT_TRUE(latLonToUtm(47.26, 11.4, p, zone, southern));
    EXPECT_EQ(zone, 32);
    EXPECT_FALSE(southern);
    EXPECT_TRUE(latLonToUtm(-33.9, -3.0, p, zone, southern));
    EXPECT_EQ(zone, 30);
    EXPECT_TRUE(southern);
    EXPECT_FALSE(latLonToUtm(10.0, 180.0, p, zone, southern));
    EXPECT_EQ(zone, 61);
    EXPECT_FALSE(latLonToUtm(10.0, std::nan(""), p, zone, southern));
}

// One cs2cs run per zone and hemisphere.
template <typename Check> void forEachZoneBatch(Check check)
{
    for (int zone = 31; zone <= 33; ++zone)
        for (bool southern : { false, true }) {
            std::vector<UTMPoint> batch;
            for (const UTMPoint& u : utmPoints)
                if (u.zone == zone && u.southern == southern)
                    batch.push_back(u);
            if (!batch.empty())
                check(zone, southern, batch);
        }
}

TEST(UTM, InverseAgreesWithCs2cs)
{
    forEachZoneBatch([](int zone, bool southern, const std::vector<UTMPoint>& batch) {
        testsupport::Rows input;
        for (const UTMPoint& u : batch)
            input.push_back({ u.easting, u.northing, 0.0 });
        const testsupport::Rows expected = testsupport::cs2cs(utmCrs(zone, southern), geographicCrs, input);
        ASSERT_EQ(expected.size(), batch.size());
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const UTMPoint& u = batch[i];
            SCOPED_TRACE(testing::Message() << "zone " << u.zone << (u.southern ? "S " : "N ") << u.easting << " "
                                            << u.northing);
            ASSERT_GE(expected[i].size(), 2u);
            GeodCoordd g;
            ASSERT_TRUE(utmToLatLon(u.easting, u.northing, u.zone, u.southern, g));
            EXPECT_NEAR(g.lon, expected[i][0], 1e-9);
            EXPECT_NEAR(g.lat, expected[i][1], 1e-9);

            GeodCoordf gf;
            ASSERT_TRUE(utmToLatLon(float(u.easting), float(u.northing), u.zone, u.southern, gf));
            EXPECT_NEAR(gf.lat, expected[i][1], 1e-4);

            Vector3d c;
            ASSERT_TRUE(utmToCartesian(u.easting, u.northing, 250.0, u.zone, u.southern, c));
            EXPECT_NEAR((c - Datum::defaultDatum().toCartesian(g, 250.0)).length(), 0.0, 1e-6);
        }
    });
}

TEST(UTM, ForwardAgreesWithCs2csAndRoundTrips)
{
    forEachZoneBatch([](int zone, bool southern, const std::vector<UTMPoint>& batch) {
        testsupport::Rows input;
        std::vector<GeodCoordd> geodetic;
        for (const UTMPoint& u : batch) {
            GeodCoordd g;
            ASSERT_TRUE(utmToLatLon(u.easting, u.northing, u.zone, u.southern, g));
            geodetic.push_back(g);
            input.push_back({ g.lon, g.lat, 0.0 });
        }
        const testsupport::Rows expected = testsupport::cs2cs(geographicCrs, utmCrs(zone, southern), input);
        ASSERT_EQ(expected.size(), batch.size());
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const UTMPoint& u = batch[i];
            const GeodCoordd& g = geodetic[i];
            SCOPED_TRACE(testing::Message() << "zone " << u.zone << " lat " << g.lat << " lon " << g.lon);
            ASSERT_GE(expected[i].size(), 2u);
            Vector2d p;
            ASSERT_TRUE(latLonToUtmInZone(g.lat, g.lon, u.zone, u.southern, p));
            EXPECT_NEAR(p.x, expected[i][0], 1e-3);
            EXPECT_NEAR(p.y, expected[i][1], 1e-3);
            EXPECT_NEAR(p.x, u.easting, 1e-3);
            EXPECT_NEAR(p.y, u.northing, 1e-3);
            Vector2f pf;
            ASSERT_TRUE(latLonToUtmInZone(float(g.lat), float(g.lon), u.zone, u.southern, pf));
            EXPECT_NEAR(pf.x, expected[i][0], 2.0);
        }
    });
}

// The 15 km table against direct PROJ over the whole table (up to 85
// degrees), in all four mirrored quarters. Its quadratic interpolation
// stays within these distances on the ground:
//   up to 50 degrees 3 cm, up to 60 degrees 5 cm, up to 70 degrees 12 cm,
//   up to 85 degrees 1.5 m.
TEST(UTM, TableAgreesWithProjWithinItsStatedTolerance)
{
    const UTMInverseTable& table = UTMInverseTable::instance();
    ASSERT_EQ(table.spacing(), 15000.0);
    ASSERT_GT(table.columns(), 20u);
    ASSERT_GT(table.rows(), 600u);
    EXPECT_EQ(table.extentX(), (table.columns() - 2) * 15000.0);

    int inside = 0;
    double worstAlpine = 0.0;
    for (double e = 160000.0; e <= 840000.0; e += 3321.0)
        for (double n = 0.0; n <= 9400000.0; n += 17717.0)
            for (bool southern : { false, true }) {
                const double northing = southern ? 10000000.0 - n : n;
                GeodCoordd fromTable, direct;
                if (!table.lookup(e, northing, 32, southern, fromTable))
                    continue;
                ++inside;
                ASSERT_TRUE(utmToLatLon(e, northing, 32, southern, direct));
                const double dLat = (fromTable.lat - direct.lat) * 111320.0;
                const double dLon = (fromTable.lon - direct.lon) * 111320.0 * std::cos(direct.lat * M_PI / 180.0);
                const double metres = std::hypot(dLat, dLon);
                ASSERT_LT(metres, testsupport::utmTableTolerance(direct.lat)) << "E " << e << " N " << northing << " lat " << direct.lat;
                if (std::fabs(direct.lat) > 45.0 && std::fabs(direct.lat) < 48.0)
                    worstAlpine = std::max(worstAlpine, metres);
            }
    EXPECT_GT(inside, 50000);
    RecordProperty("worst_alpine_table_error_mm", std::to_string(worstAlpine * 1000.0));

    // The float lookup is as good as single precision allows.
    GeodCoordf gf;
    GeodCoordd gd;
    ASSERT_TRUE(table.lookup(681000.0f, 5237000.0f, 32, false, gf));
    ASSERT_TRUE(utmToLatLon(681000.0, 5237000.0, 32, false, gd));
    EXPECT_NEAR(gf.lat, gd.lat, 1e-5);
    EXPECT_NEAR(gf.lon, gd.lon, 1e-5);
}

TEST(UTM, TableRefusesPointsOutsideItAndNonNumbers)
{
    const UTMInverseTable& table = UTMInverseTable::instance();
    GeodCoordd g;
    // Beyond the 85-degree sample and beyond the 7-degree sample at the equator.
    EXPECT_FALSE(table.lookup(500000.0, 9500000.0, 31, false, g));
    EXPECT_FALSE(table.lookup(500000.0 + table.extentX() + 1.0, 100000.0, 31, false, g));
    EXPECT_FALSE(table.lookup(500000.0 - table.extentX() - 1.0, 100000.0, 31, false, g));
    EXPECT_FALSE(table.lookup(std::nan(""), 100000.0, 31, false, g));
    EXPECT_FALSE(table.lookup(500000.0, std::nan(""), 31, false, g));
    EXPECT_FALSE(table.lookup(500000.0, std::numeric_limits<double>::infinity(), 31, false, g));
    GeodCoordf gf;
    EXPECT_FALSE(table.lookup(std::nanf(""), 100000.0f, 31, false, gf));
    // PROJ still converts such points.
    EXPECT_TRUE(utmToLatLon(500000.0, 9500000.0, 31, false, g));
    EXPECT_NEAR(g.lat, 85.5, 0.5);
    // and reports failure on the nonsensical ones.
    EXPECT_FALSE(utmToLatLon(1e9, 1e9, 31, false, g));
    EXPECT_FALSE(utmToLatLon(std::nan(""), 0.0, 31, false, g));
}
