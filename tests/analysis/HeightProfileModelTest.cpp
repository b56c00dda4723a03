// The height-profile model: one worker at a time, replaced safely, results
// for paths no longer wanted deleted on arrival; conversions between the
// parameterisations; a click on the path; the steepest sections; the path
// measures (inclination, direction angle); paths without a profile.

#include "tests/analysis/ProfileLayers.h"

#include "terrain/widget/HeightProfileData.h"
#include "terrain/widget/HeightProfileModel.h"

#include "engine/geo/Datum.h"
#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

using profiletest::Feature;
using profiletest::Layers;
using profiletest::lineWkt;


// The tests write small vector layers, hand their objects to HeightProfileModel::setPath and look
// at the resulting profile and at the model's signals. With false as second argument the profile
// is there when setPath returns; with true a worker computes it and the result arrives through the
// event loop, which is why such tests wait with processUntil. Until then runningWorker() gives the
// worker, and the same object later becomes currentProfile(). Long lines keep a worker busy while
// a test interferes, and short ones have lengths and heights that can be worked out by hand.
std::string longLineAt(int vertices, double x0)
{
    std::vector<std::array<double, 3>> points;
    // Vertices lie 1 m apart in x, with small repeating offsets in y and height: i = 8 gives x0 +
    // 8, 5200001 and height 8.
    for (int i = 0; i < vertices; ++i)
        points.push_back({ x0 + i, 5200000.0 + (i % 7), double(i % 50) });
    return lineWkt(points);
}

// Processes events until the condition holds (at most 20 s).
bool processUntil(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before events are processed, so one that already holds returns at
    // once. A single pass handles events for at most 10 ms, which keeps the time limit effective
    // even when events keep coming.
    while (!condition() && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so a timeout returns false while a condition met by the last batch of
    // events still counts.
    return condition();
}

class Model : public testing::Test {
protected:
    Model()
    {
        testsupport::qtApplication();
        ini.set("HEIGHTPROFILE_RESOLUTION", "0.5");
    }
    // Gives up the path while the layers still exist. The model is also declared after them and so
    // is destroyed before the objects it was given.
    ~Model() override { model.setPath(nullptr); }

    configtest::IniScope ini;
    Layers layers;
    HeightProfileModel model { nullptr };
};

// Covers both stages at which a repeated pick can come: while the worker is still computing and
// after its profile has been taken over.
TEST_F(Model, TheSameObjectTwiceStartsNothing)
{
    shp::SHPShapefile& file = layers.write("same", wkbLineString25D, { { longLineAt(2000, 650000), "a" } });
    shp::SHPObject* a = Layers::object(file, "a");
    QSignalSpy updates(&model, &HeightProfileModel::pathUpdate);
    model.setPath(a, true);
    HeightProfileData* worker = model.runningWorker();
    ASSERT_NE(worker, nullptr);
    model.setPath(a, true);
    // No events are processed between the two calls, so the result can't have been delivered in
    // between, however quick the worker was.
    EXPECT_EQ(model.runningWorker(), worker) << "while it computes";
    ASSERT_TRUE(processUntil([&] { return updates.count() == 1; }));
    EXPECT_EQ(model.currentProfile(), worker);
    model.setPath(a, true);
    // Gives a wrongly started second computation the chance to report before the updates are
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(updates.count(), 1) << "once it is shown";
    EXPECT_EQ(model.currentProfile(), worker);
}

// Replaces a running worker in two ways: once at an arbitrary moment, and once when it has
// finished but its result hasn't been delivered. In both, exactly one update may come, and it must
// be for the second path.
TEST_F(Model, ASecondPathReplacesTheFirstOnce)
{
    // The first line is long, to keep its worker busy. The second is about 506 m along its slope
    // (500 m across, 80 m up), so the 777 checked below can't be a measured length.
    shp::SHPShapefile& file = layers.write("two", wkbLineString25D,
        { { longLineAt(20000, 650000), "first" }, { lineWkt({ { 651000, 5201000, 10 }, { 651500, 5201000, 90 } }), "second", 777.0 } });
    shp::SHPObject* first = Layers::object(file, "first");
    shp::SHPObject* second = Layers::object(file, "second");
    QSignalSpy updates(&model, &HeightProfileModel::pathUpdate);

    // While the first computes: it is stopped and deleted, or, when it was
    // quicker, deleted when its result arrives.
    model.setPath(first, true);
    // A QPointer turns null when its object is deleted, which lets the test watch the worker go
    // without touching freed memory.
    QPointer<HeightProfileData> firstWorker = model.runningWorker();
    model.setPath(second, true);
    ASSERT_TRUE(processUntil([&] { return updates.count() >= 1 && !firstWorker; }))
        << updates.count() << " updates";
    // One more round, in case an update for the first path is still on its way.
    QCoreApplication::processEvents();
    ASSERT_EQ(updates.count(), 1);
    const QList<QVariant> update = updates.takeFirst();
    ASSERT_NE(model.currentProfile(), nullptr);
    EXPECT_EQ(model.currentProfile()->sourceObject(), second);
    EXPECT_EQ(update.at(0).value<shp::SHPObjectGeometryPort*>(), second->dataPort()->getGeometryPort());
    EXPECT_EQ(update.at(1).value<shp::SHPShapefile*>(), &file);
    EXPECT_EQ(update.at(2).value<std::wstring>(), L"second");
    EXPECT_EQ(update.at(3).toDouble(), 777.0) << "the LENGTH attribute";

    // A first worker that finished just before the second path was picked:
    // its result is on its way and is deleted when it arrives.
    model.setPath(nullptr);
    // Setting the path to null sends an update of its own, which must not be counted with those
    // that follow.
    updates.clear();
    model.setPath(first, true);
    firstWorker = model.runningWorker();
    ASSERT_TRUE(firstWorker);
    // wait() blocks until the thread has ended but processes no events, so the result stays
    // undelivered. This makes the otherwise rare timing certain.
    firstWorker->wait();
    ASSERT_TRUE(firstWorker->profileFinished());
    model.setPath(second, true);
    EXPECT_TRUE(firstWorker) << "kept until its result arrives";
    ASSERT_TRUE(processUntil([&] { return updates.count() >= 1 && !firstWorker; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(updates.count(), 1);
    EXPECT_EQ(updates.takeFirst().at(0).value<shp::SHPObjectGeometryPort*>(), second->dataPort()->getGeometryPort());
    EXPECT_EQ(model.currentProfile()->sourceObject(), second);

    // Null clears the profile.
    model.setPath(nullptr);
    // Read without processing events: the update for a null path is sent before setPath returns.
    ASSERT_EQ(updates.count(), 1);
    EXPECT_EQ(updates.takeFirst().at(0).value<shp::SHPObjectGeometryPort*>(), nullptr);
    EXPECT_EQ(model.currentProfile(), nullptr);
    EXPECT_EQ(model.runningWorker(), nullptr);
}

TEST_F(Model, TheModelGoesWhileAWorkerRuns)
{
    shp::SHPShapefile& file = layers.write("gone", wkbLineString25D, { { longLineAt(20000, 650000), "a" } });
    // A model of its own, without a parent, so that the test can destroy it while the fixture and
    // the layers live on.
    auto other = std::make_unique<HeightProfileModel>(nullptr);
    other->setPath(Layers::object(file, "a"), true);
    // There is nothing to compare here; the test passes if the destructor copes with the running
    // worker and comes back.
    other.reset();
}

TEST_F(Model, ConversionsClampToTheEnds)
{
    QSignalSpy moved(&model, &HeightProfileModel::currentPathPositionChanged);
    // Without a profile.
    EXPECT_EQ(model.getLength(HeightProfileModel::GroundDistance), -1.0f);
    EXPECT_EQ(model.convertPosition(HeightProfileModel::GroundDistance, HeightProfileModel::SurfaceDistance, 5), -1.0f);
    EXPECT_EQ(model.heightAt(5, HeightProfileModel::GroundDistance), 0.0f);
    model.setPathPosition(5, HeightProfileModel::GroundDistance);
    EXPECT_EQ(moved.count(), 0);

    // Two segments of 300 m, first 300 m up and then 150 m down. The ground distance is about 600
    // m, the surface distance about 424 + 335 = 759 m.
    shp::SHPShapefile& file = layers.write("conv", wkbLineString25D,
        { { lineWkt({ { 650000, 5200000, 100 }, { 650300, 5200000, 400 }, { 650600, 5200000, 250 } }), "c" } });
    model.setPath(Layers::object(file, "c"), false);
    ASSERT_NE(model.currentProfile(), nullptr);
    const float ground = model.getLength(HeightProfileModel::GroundDistance);
    const float surface = model.getLength(HeightProfileModel::SurfaceDistance);
    EXPECT_GT(surface, ground);
    using P = HeightProfileModel;
    EXPECT_EQ(model.heightAt(-10, P::GroundDistance), 100.0f) << "before the first sample";
    EXPECT_EQ(model.heightAt(1e9f, P::GroundDistance), 250.0f) << "beyond the last";
    // A quarter of 600 m is the middle of the first segment, hence 100 + 300 / 2 = 250.
    EXPECT_NEAR(model.heightAt(ground / 4, P::GroundDistance), 250.0f, 1.0f) << "half way up the first segment";
    EXPECT_EQ(model.convertPosition(P::GroundDistance, P::SurfaceDistance, 1e9f), surface);
    EXPECT_EQ(model.convertPosition(P::SurfaceDistance, P::GroundDistance, -5), 0.0f);
    // Converting to the same parameterisation returns the value as it came, without clamping:
    // 12345 is far beyond the end of this path.
    EXPECT_EQ(model.convertPosition(P::GroundDistance, P::GroundDistance, 12345), 12345.0f);
    EXPECT_EQ(model.convertPosition(P::GroundDistance, P::CameraPathParameter, 5), -1.0f) << "no camera path here";
    EXPECT_EQ(model.getLength(P::CameraPathParameter), -1.0f);

    // Position, parameterisation and the expected signal, which carries a ground distance. A
    // ground distance of -1 goes through unclamped, a surface distance beyond the end becomes the
    // full ground length, and a camera path parameter gives 0 because there is no camera path.
    const double positions[][3] = {
        { -1.0, P::GroundDistance, -1.0 },
        { 1e9, P::SurfaceDistance, double(ground) },
        { 5.0, P::CameraPathParameter, 0.0 },
        { 100.0, P::GroundDistance, 100.0 },
    };
    for (const auto& p : positions) {
        // The parameterisation shares an array of doubles with the positions and is cast back
        // here.
        model.setPathPosition(p[0], P::LineStringParameterizations(int(p[1])));
        ASSERT_EQ(moved.count(), 1) << p[0];
        EXPECT_NEAR(moved.takeFirst().at(0).toDouble(), p[2], 1e-3) << p[0];
    }
    const GeodCoordd start = model.geodeticAt(0);
    // A tolerance of 0.1 degrees is coarse but enough to notice swapped latitude and longitude or
    // a wrong map projection.
    EXPECT_NEAR(start.lat, 46.93, 0.1);
    EXPECT_NEAR(start.lon, 10.97, 0.1);
}

TEST_F(Model, AClickOnTheFifthVertexPutsThePositionThere)
{
    std::vector<std::array<double, 3>> points;
    // Index 5, counted from zero, is the vertex clicked on: x 650500, y 5200040, height 1150.
    for (int i = 0; i < 8; ++i)
        points.push_back({ 650000.0 + 100 * i, 5200000.0 + (i % 2) * 40, 1000.0 + 30 * i });
    shp::SHPShapefile& file = layers.write("click", wkbLineString25D, { { lineWkt(points), "click" } });
    model.setPath(Layers::object(file, "click"), false);
    HeightProfileData* profile = model.currentProfile();
    ASSERT_NE(profile, nullptr);
    // One sample for one vertex, so entry 5 of the ground distances belongs to vertex 5.
    ASSERT_EQ(profile->groundDistance().size(), 8u);
    Vector3d vertex;
    // The click is given in the same earth-centred coordinates, so the vertex can be passed on
    // unchanged.
    profile->linePort()->getCartesianPoint(vertex, 5, shp::defaultShapeDatum());

    QSignalSpy moved(&model, &HeightProfileModel::currentPathPositionChanged);
    model.setPathPositionAtPoint(vertex.x, vertex.y, vertex.z);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_NEAR(moved.takeFirst().at(0).toDouble(), profile->groundDistance()[5], 0.01);

    // 1 km above it is too far from the path.
    const Vector3d up = vertex.normalized();
    model.setPathPositionAtPoint(vertex.x + up.x * 1000, vertex.y + up.y * 1000, vertex.z + up.z * 1000);
    EXPECT_EQ(moved.count(), 0);

    // A click on the list item places the position once the profile comes.
    model.setPath(nullptr);
    // The path has to be cleared first, as picking the same object again starts nothing. The click
    // waits with the worker and is applied when the profile arrives.
    model.setPath(Layers::object(file, "click"), true, float(vertex.x), float(vertex.y), float(vertex.z));
    ASSERT_TRUE(processUntil([&] { return moved.count() == 1; }));
    // The tolerance is wider than for the direct click because the coordinates went through float:
    // near 4.3 million, neighbouring floats are 0.5 m apart.
    EXPECT_NEAR(moved.takeFirst().at(0).toDouble(), model.currentProfile()->groundDistance()[5], 1.0);
}

TEST_F(Model, TheSteepestSectionsOfASawTooth)
{
    // 41 vertices 100 m apart, a small saw-tooth with one steep rise
    // (vertex 10 to 11) and one steep drop (30 to 31).
    std::vector<std::array<double, 3>> points;
    double h = 1000.0;
    // The teeth cancel out, so vertex 10 is back at 1000 m; vertex 11 is at 1200, vertex 30 at
    // 1192 and vertex 31 at 892. The two large steps have slopes of 2 and 3, against 0.08 for a
    // tooth.
    for (int i = 0; i <= 40; ++i) {
        if (i == 11)
            h += 200.0;
        else if (i == 31)
            h -= 300.0;
        else if (i > 0)
            h += (i % 2) ? 8.0 : -8.0;
        points.push_back({ 650000.0 + 100 * i, 5200000.0, h });
    }
    shp::SHPShapefile& file = layers.write("saw", wkbLineString25D, { { lineWkt(points), "saw" } });
    // Started at -1, so that a call which left them alone would give a sum of -4 and not 0.
    int ascentFrom = -1, ascentTo = -1, descentFrom = -1, descentTo = -1;
    model.findSteepestSections(ascentFrom, ascentTo, descentFrom, descentTo);
    EXPECT_EQ(ascentFrom + ascentTo + descentFrom + descentTo, 0) << "no profile";
    model.setPath(Layers::object(file, "saw"), false);
    // As many samples as vertices, so the sample indices returned below can be read as vertex
    // numbers.
    ASSERT_EQ(model.currentProfile()->heights().size(), 41u);
    model.findSteepestSections(ascentFrom, ascentTo, descentFrom, descentTo);
    EXPECT_EQ(ascentFrom, 10);
    EXPECT_EQ(ascentTo, 11);
    EXPECT_EQ(descentFrom, 30);
    EXPECT_EQ(descentTo, 31);
}

// Inclination and direction of lines in longitude and latitude.
TEST_F(Model, InclinationAndDirectionAreTakenAgainstTheLocalHorizon)
{
    // Due east about 1 km, 1 km up: 45 degrees.
    const double east1km = 1000.0 / (6378137.0 * std::cos(47.0 * M_PI / 180.0) * M_PI / 180.0);
    struct Case {
        const char* what;
        std::string wkt;
        double inclination;
        // Degrees clockwise from north; -1 means that the expected value is worked out with OGR
        // below. The closed line has no direction, as its end is its start, and 0 is expected.
        double angle;
    } cases[] = {
        { "level at 2000 m", "LINESTRING Z (11 47 2000, 11.02 47.01 2000)", 0.0, -1 },
        { "45 degrees up, due east", "LINESTRING Z (11 47 1000, " + std::to_string(11 + east1km) + " 47 2000)", 45.0, 90.0 },
        { "due north", "LINESTRING Z (11 47 500, 11 47.02 500)", 0.0, 0.0 },
        { "closed", "LINESTRING Z (11 47 500, 11.01 47.01 700, 11 47 500)", 0.0, 0.0 },
        { "south-west", "LINESTRING Z (11 47 500, 10.98 46.99 500)", 0.0, -1 },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new layer name for each case, and 4326 because these coordinates are degrees and not
        // the metres used elsewhere.
        shp::SHPShapefile& file = layers.write("dir" + std::to_string(index++), wkbLineString25D, { { c.wkt, "d" } }, 4326);
        model.setPath(Layers::object(file, "d"), false);
        ASSERT_NE(model.currentProfile(), nullptr);
        const double inclination = model.getInclination();
        // The closed line has no distance between its ends, so a plain division by it would give
        // no number.
        EXPECT_FALSE(std::isnan(inclination));
        EXPECT_NEAR(inclination, c.inclination, 0.3);
        double expected = c.angle;
        if (expected < 0) {
            // OGR's direction: the end point in an azimuthal projection
            // centred on the start.
            OGRGeometry* g = nullptr;
            OGRGeometryFactory::createFromWkt(c.wkt.c_str(), nullptr, &g);
            // createFromWkt hands over a geometry the caller must free; the smart pointer takes it
            // before anything below can leave the test early.
            std::unique_ptr<OGRGeometry> line(g);
            const OGRLineString* l = line->toLineString();
            OGRSpatialReference wgs84, local;
            wgs84.SetWellKnownGeogCS("WGS84");
            // Longitude first, as in the WKT. Without it GDAL 3 and later would take x for the
            // latitude.
            wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            local.importFromProj4(("+proj=aeqd +datum=WGS84 +units=m +lat_0=" + std::to_string(l->getY(0))
                + " +lon_0=" + std::to_string(l->getX(0))).c_str());
            local.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            std::unique_ptr<OGRCoordinateTransformation> toLocal(OGRCreateCoordinateTransformation(&wgs84, &local));
            double ex = l->getX(l->getNumPoints() - 1), ey = l->getY(l->getNumPoints() - 1);
            ASSERT_TRUE(toLocal->Transform(1, &ex, &ey));
            // East goes first and north second, which gives an angle clockwise from north and not
            // the usual one from the x axis. The south-west line gives about -126, which becomes
            // 234 once 360 is added.
            expected = std::atan2(ex, ey) * 180.0 / M_PI;
            if (expected < 0)
                expected += 360.0;
        }
        double difference = std::fabs(model.getFixedAngle() - expected);
        // Measured the short way round the circle: 359.9 against 0 differs by 0.1 and not by
        // 359.9.
        difference = std::min(difference, 360.0 - difference);
        EXPECT_LT(difference, 0.3) << model.getFixedAngle() << " against " << expected;
        model.setPath(nullptr);
    }
}

TEST_F(Model, PathsWithoutAProfileLeaveNoWorkerAndOneLogLine)
{
    // "good" and "off" have the same geometry and differ only in the last value, so the attribute
    // alone must decide that "off" gets no profile.
    shp::SHPShapefile& lines = layers.write("lines", wkbLineString25D,
        { { lineWkt({ { 650000, 5200000, 100 }, { 650500, 5200000, 200 } }), "good", -1, 1 },
            { lineWkt({ { 650000, 5200000, 100 }, { 650500, 5200000, 200 } }), "off", -1, 0 },
            { lineWkt({ { 650000, 5200000, 100 } }), "single" } });
    shp::SHPShapefile& points = layers.write("points", wkbPoint25D, { { "POINT Z (650000 5200000 100)", "point" } });
    shp::SHPShapefile& polygons = layers.write("polygons", wkbPolygon25D,
        { { "POLYGON Z ((650000 5200000 1, 650100 5200000 1, 650100 5200100 1, 650000 5200000 1))", "polygon" } });
    // Latitude 95: no place on the globe.
    shp::SHPShapefile& outside = layers.write(
        "outside", wkbLineString25D, { { "LINESTRING Z (11 47 100, 11 95 100)", "outside" } }, 4326);
    struct Case {
        const char* what;
        shp::SHPObject* object;
    } cases[] = {
        { "a point", Layers::object(points, "point") },
        { "a polygon", Layers::object(polygons, "polygon") },
        { "a one-vertex line", Layers::object(lines, "single") },
        { "H_PROFILE 0", Layers::object(lines, "off") },
        { "a line off the globe", Layers::object(outside, "outside") },
    };
    const std::size_t objects = lines.objectCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.object, nullptr);
        // A good profile is in place before each case, so the unusable path has to clear something
        // and can't pass just because nothing was there.
        model.setPath(Layers::object(lines, "good"), false);
        ASSERT_NE(model.currentProfile(), nullptr);
        // Created after the good path was set, whose own update must not be counted.
        QSignalSpy updates(&model, &HeightProfileModel::pathUpdate);
        std::string log;
        {
            testsupport::CapturedLog captured(1);
            model.setPath(c.object, true);
            // The result isn't checked here, since after a timeout without an update the count
            // below fails anyway. Waiting for the worker as well makes sure that its log line has
            // been written.
            processUntil([&] { return updates.count() >= 1 && !model.runningWorker(); });
            QCoreApplication::processEvents();
            log = captured.take();
        }
        ASSERT_EQ(updates.count(), 1);
        EXPECT_EQ(updates.takeFirst().at(0).value<shp::SHPObjectGeometryPort*>(), nullptr);
        EXPECT_EQ(model.currentProfile(), nullptr);
        EXPECT_EQ(model.runningWorker(), nullptr);
        std::size_t lineCount = 0;
        // Counts how often the message occurs by searching on from just behind the start of the
        // last hit. Exactly one is wanted: none would hide the reason, and several would flood the
        // log.
        for (std::size_t at = log.find("No height profile"); at != std::string::npos;
             at = log.find("No height profile", at + 1))
            ++lineCount;
        EXPECT_EQ(lineCount, 1u) << log;
        // Refusing a path must not remove features from the layer it came from.
        EXPECT_EQ(lines.objectCount(), objects) << "the layer keeps its objects";
    }
    // Shows that the refusals before it have left the model able to work.
    model.setPath(Layers::object(lines, "good"), false);
    EXPECT_NE(model.currentProfile(), nullptr) << "a good path still has its profile";
}

} // namespace
