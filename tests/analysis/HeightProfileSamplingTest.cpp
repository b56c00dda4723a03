// The sampling of a path's height profile on the worker's own thread, over
// lines written with OGR: distances against OGR's own measure, thinning,
// ascent and descent, a multi-line's longest part, the "LENGTH" attribute,
// the area and the stop flag; the synchronous sampling and the position
// marker.

#include "tests/analysis/ProfileLayers.h"

#include "terrain/widget/GeneralHeightProfileData.h"
#include "terrain/widget/HeightProfileData.h"
#include "terrain/widget/PathPositionGeometryPort.h"

#include "config/INIFile.h"
#include "engine/geo/Datum.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>

namespace {

using profiletest::Feature;
using profiletest::Layers;
using profiletest::lineWkt;

// The profile of the object computed on the worker's thread; emissions
// gets how often it handed itself over.
std::unique_ptr<HeightProfileData> computeOnThread(shp::SHPObject* object, int& emissions)
{
    auto profile = std::make_unique<HeightProfileData>(object, nullptr);
    // The spy must be attached before start(), since a short line can be sampled before the next
    // statement runs.
    QSignalSpy handed(profile.get(), &HeightProfileData::setProfile);
    profile->start();
    // Joining first means that everything the worker wrote is complete and can be read here
    // without a lock.
    profile->wait();
    // The worker hands the signal to this (the GUI) thread's loop.
    QCoreApplication::processEvents();
    // Counted only after the join and the event loop's turn, so a hand-over still queued is
    // included.
    emissions = handed.count();
    return profile;
}


class Sampling : public testing::Test {
protected:
    // ini and layers are constructed before this body runs, so neither may count on the
    // application set up here.
    Sampling()
    {
        testsupport::qtApplication();
        // Qt needs the pointer type registered by name to queue the signal between threads and to
        // record its argument in a spy.
        qRegisterMetaType<HeightProfileData*>("HeightProfileData*");
    }
    configtest::IniScope ini;
    Layers layers;
};

struct SamplingCase {
    const char* what;
    OGRwkbGeometryType type;
    std::string wkt;
    // The part that is sampled, for OGR's length (empty: the whole wkt).
    std::string sampledWkt;
    // Null removes the key, so the case runs with the default threshold.
    const char* resolution;
    std::vector<float> heights;
    float ascent;
    float descent;
    // Negative stands for no length in the attribute; the profile is then expected to report 0.
    double lengthField;
};

TEST_F(Sampling, TableOfLines)
{
    // Easting and northing in metres of UTM zone 32 north, the EPSG code 32632 passed to OGR for
    // the reference lengths.
    const double x = 650000.0, y = 5200000.0;
    // The vertices lie at 0, 1, 2 and 1000 m and each has its own height, so a sample kept from
    // the wrong vertex shows in the heights: 300 instead of 400 at the end, for example.
    const std::string closeRun = lineWkt({ { x, y, 100 }, { x + 1, y, 200 }, { x + 2, y, 300 }, { x + 1000, y, 400 } });
    const std::string steps = lineWkt(
        { { x, y, 0 }, { x + 100, y, 5 }, { x + 200, y, 12 }, { x + 300, y, 8 }, { x + 400, y, 25 } });
    // Differs from steps only in the last height. A final 25 lies 13 above the earlier 12 and
    // counts, giving 25; a final 20 lies only 8 above it and adds nothing, leaving 12. The plain
    // sum of rises would be 29 and 24, and the dip from 12 to 8 is expected in neither descent.
    const std::string stepsBack = lineWkt(
        { { x, y, 0 }, { x + 100, y, 5 }, { x + 200, y, 12 }, { x + 300, y, 8 }, { x + 400, y, 20 } });
    // 1000 m long against the 100 m of the other part, and placed second in the multi-line, so
    // simply taking the first part fails. The table cuts off the leading "LINESTRING Z " to reuse
    // the bracketed coordinates, which relies on lineWkt writing exactly that prefix.
    const std::string longPart = lineWkt({ { x + 1000, y + 1000, 30 }, { x + 1500, y + 1000, 40 }, { x + 2000, y + 1000, 50 } });
    const SamplingCase cases[] = {
        { "two vertices", wkbLineString25D, lineWkt({ { x, y, 1000 }, { x + 600, y + 800, 1100 } }), "", nullptr,
            { 1000, 1100 }, 100, 0, -1 },
        { "a run closer than the threshold keeps its ends, the last its own height", wkbLineString25D, closeRun, "",
            nullptr, { 100, 400 }, 300, 0, -1 },
        { "resolution 0.5 keeps every vertex", wkbLineString25D, closeRun, "", "0.5", { 100, 200, 300, 400 }, 300, 0,
            -1 },
        { "0, 5, 12, 8, 25 climbs 25", wkbLineString25D, steps, "", nullptr, { 0, 5, 12, 8, 25 }, 25, 0, -1 },
        { "0, 5, 12, 8, 20 climbs 12", wkbLineString25D, stepsBack, "", nullptr, { 0, 5, 12, 8, 20 }, 12, 0, -1 },
        { "a multi-line is profiled along its longest part", wkbMultiLineString25D,
            "MULTILINESTRING Z ((650000 5200000 10, 650100 5200000 20), " + longPart.substr(std::string("LINESTRING Z ").size()) + ")",
            longPart, nullptr, { 30, 40, 50 }, 20, 0, -1 },
        { "the LENGTH attribute", wkbLineString25D, lineWkt({ { x, y, 500 }, { x, y + 300, 480 } }), "", nullptr,
            { 500, 480 }, 0, 20, 1234.5 },
    };
    // Gives each case a layer name of its own, case0 to case6.
    int index = 0;
    for (const SamplingCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The key has to be erased as well as set, otherwise the 0.5 of one case would carry over
        // to the cases after it.
        if (c.resolution)
            ini.set("HEIGHTPROFILE_RESOLUTION", c.resolution);
        else
            ini.erase("HEIGHTPROFILE_RESOLUTION");
        Feature feature { c.wkt, "path", c.lengthField, -1 };
        shp::SHPShapefile& file = layers.write("case" + std::to_string(index++), c.type, { feature });
        int emissions = 0;
        const auto profile = computeOnThread(Layers::object(file, "path"), emissions);
        EXPECT_EQ(emissions, 1);
        EXPECT_TRUE(profile->profileFinished());
        // Fatal on a mismatch, because the loops below index the profile's vectors by the expected
        // count.
        ASSERT_EQ(profile->heights().size(), c.heights.size());
        for (std::size_t i = 0; i < c.heights.size(); ++i)
            EXPECT_NEAR(profile->heights()[i], c.heights[i], 1e-3) << i;
        const std::vector<float>& ground = profile->groundDistance();
        const std::vector<float>& surface = profile->surfaceDistance();
        ASSERT_EQ(ground.size(), c.heights.size());
        ASSERT_EQ(surface.size(), c.heights.size());
        EXPECT_EQ(ground.front(), 0.0f);
        for (std::size_t i = 1; i < ground.size(); ++i) {
            EXPECT_GE(ground[i], ground[i - 1]);
            EXPECT_GE(surface[i], surface[i - 1]);
            // The slack of a millimetre covers single-precision rounding on level stretches, where
            // both distances are equal.
            EXPECT_GE(surface[i] + 1e-3f, ground[i]) << "through the heights is never shorter";
        }
        const double byOgr = profiletest::groundLengthByOgr(c.sampledWkt.empty() ? c.wkt : c.sampledWkt, 32632);
        // The profile measures on the scene's sphere and OGR on the ellipsoid, hence a relative
        // tolerance: 3 m on a line of 1000 m.
        EXPECT_NEAR(ground.back(), byOgr, byOgr * 3e-3) << "the ground length against OGR's";
        EXPECT_EQ(profile->ascent(), c.ascent);
        EXPECT_EQ(profile->descent(), c.descent);
        EXPECT_FLOAT_EQ(profile->lengthAttribute(), float(c.lengthField < 0 ? 0.0 : c.lengthField));
        EXPECT_EQ(profile->name(), L"path");
        EXPECT_TRUE(profile->problem().empty()) << profile->problem();
    }
}

// The area of a closed path is measured in the horizontal plane where it
// lies, not in the equator's plane: a square of 100 m at 47 degrees north
// encloses 10000 square metres.
TEST_F(Sampling, TheAreaOfAClosedSquareIsItsGroundArea)
{
    const double x = 650000.0, y = 5200000.0;
    const std::string square = lineWkt(
        { { x, y, 500 }, { x + 100, y, 500 }, { x + 100, y + 100, 500 }, { x, y + 100, 500 }, { x, y, 500 } });
    shp::SHPShapefile& file = layers.write("square", wkbLineString25D, { { square, "square" } });
    int emissions = 0;
    const auto profile = computeOnThread(Layers::object(file, "square"), emissions);
    ASSERT_EQ(emissions, 1);
    const double byOgr = profiletest::areaByOgr(square, 32632);
    EXPECT_NEAR(byOgr, 10000.0, 20.0) << "OGR's own measure";
    // Half a per cent is some 50 square metres, tight enough to tell the planes apart: projected
    // onto the equator's plane the square would shrink by the sine of 47 degrees, to about 7300.
    EXPECT_NEAR(profile->area(), byOgr, byOgr * 5e-3);
    // The last vertex repeats the first, so nothing is left to close.
    EXPECT_NEAR(profile->closingDistance(), 0.0, 1e-6);
    EXPECT_EQ(profile->ascent(), 0.0f);
    EXPECT_EQ(profile->descent(), 0.0f);
    EXPECT_DOUBLE_EQ(profile->minHeight(), 500.0);
    EXPECT_DOUBLE_EQ(profile->maxHeight(), 500.0);
    EXPECT_DOUBLE_EQ(profile->meanHeight(), 500.0);
}

// A long line, so that a stop can come while the worker samples.
std::string longLine(int vertices)
{
    std::vector<std::array<double, 3>> points;
    // One metre east per vertex, with a sawtooth of 0 to 6 m in the northing and one of 0 to 49 m
    // in the height, so the path is about twice as long as its eastward extent.
    for (int i = 0; i < vertices; ++i)
        points.push_back({ 650000.0 + i, 5200000.0 + (i % 7), double(i % 50) });
    return lineWkt(points);
}

// A measured path as the measuring window drapes it: two legs of some 8 km
// each, a vertex every 10 m off the metre grid. Single-precision layer
// coordinates (half a metre at 5200 km north) or a single-precision sum
// would put its length a metre or more off OGR's (on the scene's sphere).
TEST_F(Sampling, AThousandShortStepsAddUpToOgrsLengthWithinTwoCentimetres)
{
    // Far below the 10 m step, so that no vertex is thinned out.
    ini.set("HEIGHTPROFILE_RESOLUTION", "0.5");
    const double corners[3][2] = { { 620000.37, 5190000.91 }, { 626000.13, 5196500.77 }, { 631000.59, 5191000.29 } };
    std::vector<std::array<double, 3>> points;
    for (int leg = 0; leg < 2; ++leg) {
        const double dx = corners[leg + 1][0] - corners[leg][0], dy = corners[leg + 1][1] - corners[leg][1];
        // Rounded down, so the steps come out slightly longer than 10 m: 885 on the first leg of
        // about 8853 m and 743 on the second of about 7434 m.
        const int steps = int(std::hypot(dx, dy) / 10.0);
        // Stops short of the leg's end, because the next leg starts with that corner; the very
        // last corner is added after the loop.
        for (int i = 0; i < steps; ++i)
            points.push_back({ corners[leg][0] + dx * i / steps, corners[leg][1] + dy * i / steps, 1500.0 });
    }
    points.push_back({ corners[2][0], corners[2][1], 1500.0 });
    const std::string wkt = lineWkt(points);
    shp::SHPShapefile& file = layers.write("measured", wkbLineString25D, { { wkt, "measured" } });
    int emissions = 0;
    const auto profile = computeOnThread(Layers::object(file, "measured"), emissions);
    ASSERT_EQ(emissions, 1);
    ASSERT_FALSE(profile->groundDistance().empty());
    // OGR measures on a sphere of this radius here, which removes the difference to the ellipsoid
    // and allows an absolute 2 cm over some 16 km.
    EXPECT_NEAR(profile->groundDistance().back(), profiletest::groundLengthByOgr(wkt, 32632, "+R=6378137"), 0.02);
}

TEST_F(Sampling, AStoppedWorkerHandsNothingOver)
{
    shp::SHPShapefile& file = layers.write("long", wkbLineString25D, { { longLine(20000), "long" } });
    // All the workers below sample this one object in turn, so deleting a worker must leave it
    // intact.
    shp::SHPObject* object = Layers::object(file, "long");

    // Stopped before it started: it does not sample at all.
    {
        HeightProfileData profile(object, nullptr);
        QSignalSpy handed(&profile, &HeightProfileData::setProfile);
        // The request has to outlast start(); a worker that cleared its flag on starting would
        // sample the whole line.
        profile.requestStop();
        profile.start();
        profile.wait();
        QCoreApplication::processEvents();
        EXPECT_EQ(handed.count(), 0);
        EXPECT_FALSE(profile.profileFinished());
    }
    // Stopped while it runs: it either gave up (nothing handed over) or had
    // already finished (handed over once), never anything between.
    for (int round = 0; round < 5; ++round) {
        auto profile = std::make_unique<HeightProfileData>(object, nullptr);
        QSignalSpy handed(profile.get(), &HeightProfileData::setProfile);
        profile->start();
        // Waits 0, 2, 4, 6 and 8 ms, to spread the stop over different stages of the run.
        QThread::usleep(unsigned(round * 2000));
        profile->requestStop();
        profile->wait();
        QCoreApplication::processEvents();
        // The expected count comes from the worker's own finished flag, so the test holds
        // whichever side wins the race.
        EXPECT_EQ(handed.count(), profile->profileFinished() ? 1 : 0);
    }
    // Deleting a running worker stops and joins it.
    auto* running = new HeightProfileData(object, nullptr);
    running->start();
    // Qt aborts the program when a QThread is destroyed while running, so the join has to happen
    // before the base class destructor.
    delete running;
}

TEST_F(Sampling, TheSynchronousSamplingAgreesWithTheWorker)
{
    // The vertices are about 1 to 6 m apart, so this threshold makes the worker drop many of them.
    ini.set("HEIGHTPROFILE_RESOLUTION", "20");
    shp::SHPShapefile& file = layers.write("sync", wkbLineString25D, { { longLine(400), "sync" } });
    shp::SHPObject* object = Layers::object(file, "sync");
    int emissions = 0;
    const auto worker = computeOnThread(object, emissions);
    ASSERT_EQ(emissions, 1);

    GeneralHeightProfileData general(object, FlightHelpFunctions(nullptr));
    general.computeSamples(false);
    ASSERT_EQ(general.heights().size(), 400u) << "unreduced: every vertex";
    // The worker's thinned line must still be as long as the full one, about 830 m. Distances
    // therefore have to add up over the dropped vertices too; straight chords between the kept
    // samples would cut off the sawtooth and come out far shorter.
    EXPECT_NEAR(general.groundDistance().back(), worker->groundDistance().back(), 0.05);
    // A second call on the same object must replace the 400 samples, not append to them.
    general.computeSamples(true);
    ASSERT_EQ(general.heights().size(), worker->heights().size());
    for (std::size_t i = 0; i < general.heights().size(); ++i) {
        EXPECT_NEAR(general.heights()[i], worker->heights()[i], 1e-3) << i;
        EXPECT_NEAR(general.groundDistance()[i], worker->groundDistance()[i], 0.05) << i;
        EXPECT_NEAR(general.surfaceDistance()[i], worker->surfaceDistance()[i], 0.05) << i;
    }
    EXPECT_NEAR(general.meanHeight(), worker->meanHeight(), 1e-6);
    EXPECT_EQ(general.getCameraPath(), nullptr) << "no camera, no collision information";
}

TEST_F(Sampling, TheMarkerMovesAlongTheLine)
{
    const double x = 650000.0, y = 5200000.0;
    shp::SHPShapefile& file = layers.write("marker", wkbLineString25D,
        { { lineWkt({ { x, y, 100 }, { x + 300, y, 150 }, { x + 300, y + 400, 200 } }), "marker" } });
    shp::SHPObject* object = Layers::object(file, "marker");
    HeightProfileData profile(object, nullptr);
    PathPositionGeometryPort* marker = profile.positionPort();
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->getNumPoints(), 1);
    // OGR's code for a point with a height, wkbPoint25D.
    EXPECT_EQ(marker->getGeometryType(), 0x80000001u);
    EXPECT_EQ(marker->getShapefile(), &file);
    const std::vector<float>& table = marker->cumulativeDistance();
    ASSERT_EQ(table.size(), 3u);
    // The reference has its heights set to 0 because the table holds ground distances: 300 + 400 =
    // 700 m. Measured through the heights it would be about 707 m, well outside the tolerance.
    EXPECT_NEAR(table[2], profiletest::groundLengthByOgr(lineWkt({ { x, y, 0 }, { x + 300, y, 0 }, { x + 300, y + 400, 0 } }), 32632), 1.0);

    // Read before the move, so that the comparison below sees only what setPosition changes.
    const std::uint32_t changes = object->dataPort()->getChangeCounter(0);
    marker->setPosition(table[1]);
    EXPECT_EQ(marker->position(), Vector3f(float(x + 300), float(y), 150.0f)) << "exactly on the vertex";
    EXPECT_GT(object->dataPort()->getChangeCounter(0), changes) << "the layer learns that it moved";
    marker->setPosition((table[1] + table[2]) / 2);
    // Half a metre is the spacing of single-precision numbers at this northing.
    EXPECT_NEAR(marker->position().y, y + 200, 0.5);
    // A negative position is not clamped to the start but carried on backwards, here by the 300 m
    // of the first segment.
    marker->setPosition(-table[1]);
    EXPECT_NEAR(marker->position().x, x - 300, 1.0) << "before the start along the first segment";
}

} // namespace
