// Camera collision: the dome-over-cylinder boundary ellipsoid, its ray and
// constraint operations, the shared quadric, and the heightmap collision
// that keeps a camera inside the boundary and above the ground.
#include "config/INIFile.h"
#include "engine/heights/CollisionInfo.h"
#include "engine/geo/Ellipsoid.h"
#include "engine/heights/HeightQuery.h"
#include "engine/heights/TerrainException.h"
#include "tests/GLTestSupport.h"
#include "tests/engine/HeightRasterSupport.h"
#include "tests/terrain-support/TempDir.h"

#include <GL/glu.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using heighttest::Grid;

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;

// Ellipsoids that give their quadric use back at the end of the test.
class EllipsoidTest : public testing::Test {
protected:
    // The reference stays valid when a later call grows the vector, since the vector moves the
    // pointers and not the ellipsoids. Tests that hold two at once rely on this.
    Ellipsoid& make(bool keepOutside = false)
    {
        m_ellipsoids.push_back(std::make_unique<Ellipsoid>(keepOutside, kEpsilon, 20, 20, GLU_FILL));
        return *m_ellipsoids.back();
    }
    // The quadric is shared and counted by use, so each ellipsoid made here hands its use back;
    // otherwise the count would stay up for later tests in the process.
    void TearDown() override
    {
        for (auto& e : m_ellipsoids)
            e->deleteQuadric();
    }

    // At latitude 0, longitude 0 of the render sphere: up is +x, east +y,
    // north +z, and every number below is exact in doubles.
    const Vector3d centre { 6378137.0, 0.0, 0.0 };
    const Vector3d up { 1, 0, 0 }, east { 0, 1, 0 }, north { 0, 0, 1 };

private:
    std::vector<std::unique_ptr<Ellipsoid>> m_ellipsoids;
};

} // namespace

TEST_F(EllipsoidTest, BelowItsCentreTheBoundaryGoesOnAsAVerticalCylinder)
{
    Ellipsoid& e = make();
    // At heading 0 the radii 1024, 512 and 256 run along east, north and up. Above the centre all
    // three count, below it only east and north, which is why 1000 m east is inside even a million
    // metres down and 1030 m is not. The radii are powers of two, so a surface point gives exactly
    // 1.0 and needs no tolerance.
    e.set(centre, 1024, 512, 256, 0.0);
    EXPECT_TRUE(e.isAllowed(centre));
    EXPECT_TRUE(e.isAllowed(centre - up * 1e6 + east * 1000)) << "deep below, inside the ellipse";
    EXPECT_FALSE(e.isAllowed(centre - up * 1e6 + east * 1030));
    EXPECT_FALSE(e.isAllowed(centre - up * 10 + north * 520));
    EXPECT_TRUE(e.isAllowed(centre + up * 255));
    EXPECT_FALSE(e.isAllowed(centre + up * 257));
    EXPECT_FALSE(e.isAllowed(centre + east * 1024)) << "on the surface is not allowed";
    EXPECT_EQ(e.normalizedDistance(centre + east * 1024), 1.0);

    // keepOutside swaps the allowed side, but both sides compare strictly, so a distance of
    // exactly 1.0 is refused by both.
    Ellipsoid& outside = make(true);
    outside.set(centre, 1024, 512, 256, 0.0);
    EXPECT_FALSE(outside.isAllowed(centre));
    EXPECT_FALSE(outside.isAllowed(centre + east * 1024)) << "the surface belongs to neither side";
    EXPECT_TRUE(outside.isAllowed(centre + east * 2000));
}

TEST_F(EllipsoidTest, TheHeadingTurnsTheFirstAxisTowardsNorth)
{
    Ellipsoid& e = make();
    // The heading is the third angle, and the checks hold only if 0.3 and -2.0 have no effect, as
    // a tilt would spoil the local height of 100. The quarter turn lays the 1024 radius along
    // north and leaves 512 for east, so 600 m east is outside.
    e.set(centre, Vector3d(1024, 512, 256), Vector3d(0.3, -2.0, M_PI / 2));
    EXPECT_TRUE(e.isAllowed(centre + north * 1000));
    EXPECT_FALSE(e.isAllowed(centre + east * 600));
    const Vector3d local = e.toLocal(centre + north * 1000 + up * 100);
    EXPECT_NEAR(local.x, 1000, 1e-3);
    EXPECT_NEAR(local.y, 0, 1e-3);
    EXPECT_NEAR(local.z, 100, 1e-3);
}

TEST_F(EllipsoidTest, APointThatLeftIsMovedBackAlongTheLineThroughTheCentre)
{
    Ellipsoid& e = make();
    e.set(centre, 1024, 512, 256, 0.4);
    const Vector3d inside = centre + east * 100 + up * 10;
    EXPECT_EQ(e.constrain(inside, 1.0), inside);
    for (const Vector3d& offset : { east * 3000 + north * 1000 + up * 200, north * -900 + up * 700, up * 5000.0 }) {
        const Vector3d moved = e.constrain(centre + offset, 1.0);
        EXPECT_NEAR(e.normalizedDistance(moved), 1.0, 1e-6);
        // The cross product divided by the offset's length is the distance from the line in
        // metres. The dot product then rules out the crossing on the far side of the centre.
        EXPECT_NEAR((moved - centre).cross(offset).length() / offset.length(), 0.0, 1e-6) << "on the same line";
        EXPECT_GT((moved - centre).dot(offset), 0.0);
    }

    Ellipsoid& out = make(true);
    out.set(centre, 1024, 512, 256, 0.0);
    // The point is at 0.5 of the east radius and 0.25 of the up radius, so its scaled length is
    // sqrt(0.3125), about 0.56. Reaching 1 along the line from the centre takes a factor of about
    // 1.79, which puts it some 916 m east.
    const Vector3d pushed = out.constrain(centre + east * 512 + up * 64, 1.0);
    EXPECT_NEAR(out.normalizedDistance(pushed), 1.0, 1e-9);
    EXPECT_GT((pushed - centre).dot(east), 512.0);
}

TEST_F(EllipsoidTest, RaysThatMissOrOnlyTouchDoNotIntersect)
{
    Ellipsoid& e = make();
    e.set(centre, 1024, 512, 256, 0.0);
    double t1 = 0, t2 = 0;
    // The direction has length 1, so the parameters are metres from the start: entry at 3072 and
    // exit at 5120.
    ASSERT_TRUE(e.intersectRay(centre - east * 4096, east, t1, t2));
    EXPECT_EQ(t1, 4096 - 1024);
    EXPECT_EQ(t2, 4096 + 1024);

    const Vector3d above = centre + up * 1000 - east * 4096;
    EXPECT_FALSE(e.intersectRay(above, east, t1, t2));
    // Without a crossing there is no surface point to go to, so the start comes back unchanged. A
    // tangent ray is treated as the same kind of miss.
    EXPECT_EQ(e.moveOntoSurface(above, east, 1.0), above);
    const Vector3d touching = centre + up * 256 - east * 4096;
    EXPECT_FALSE(e.intersectRay(touching, east, t1, t2)) << "a tangent ray";
    EXPECT_EQ(e.moveOntoSurface(touching, east, 1.0), touching);

    // From inside the first parameter is behind: the point moves forwards.
    EXPECT_EQ(e.moveOntoSurface(centre, east, 1.0), centre + east * 1024);
    // The crossings are at -1024 and +1024; with 0.5 the point ends at half the forward one.
    EXPECT_EQ(e.moveOntoSurface(centre, east, 0.5), centre + east * 512);
}

TEST_F(EllipsoidTest, NormalsPointOutOfTheDome)
{
    Ellipsoid& e = make();
    e.set(centre, 1024, 512, 256, 0.0);
    const Vector3d top = e.normal(centre + up * 256);
    EXPECT_NEAR((top - up).length(), 0.0, 1e-6);
    const Vector3d side = e.normal(centre + east * 1024);
    EXPECT_NEAR((side - east).length(), 0.0, 1e-6);
    // A full ellipsoid's normal this far down would point mostly downwards. Below the centre the
    // vertical part has to be left out, which leaves plain north.
    const Vector3d below = e.normal(centre - up * 5000 + north * 512);
    EXPECT_NEAR((below - north).length(), 0.0, 1e-6) << "the cylinder's normal is horizontal";
}

TEST_F(EllipsoidTest, TheDrawnEllipsoidLiesAlongItsHeading)
{
    testsupport::GLTestContext gl(240, 240);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    Ellipsoid& e = make();
    // Seen from 5 km above the centre, north up, 10 m per pixel.
    auto draw = [&](double heading) {
        e.set(centre, 1024, 512, 256, heading);
        gl.bind();
        glViewport(0, 0, 240, 240);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glColor3f(1, 1, 1);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // 2400 m across 240 pixels gives the 10 m per pixel that the pixel lookup below relies on.
        // The planes at 100 and 10000 m enclose the dome, whose top is 4744 m from the eye.
        glOrtho(-1200, 1200, -1200, 1200, 100, 10000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const Vector3d eye = centre + up * 5000;
        gluLookAt(eye.x, eye.y, eye.z, centre.x, centre.y, centre.z, north.x, north.y, north.z);
        e.draw();
        glFinish();
        return gl.grab();
    };
    // Picture pixel of a point east and north of the centre (top row first).
    auto lit = [](const QImage& picture, double eastMetres, double northMetres) {
        // Picture rows count downwards, so north is subtracted. The drawing is white on black
        // without lighting, which makes one colour channel enough.
        return qRed(picture.pixel(int(120 + eastMetres / 10), int(119 - northMetres / 10))) > 128;
    };
    const QImage along = draw(0.0);
    testsupport::savePicture(along, "CameraCollisionTest_ellipsoidHeading0");
    EXPECT_TRUE(lit(along, 0, 0));
    EXPECT_TRUE(lit(along, 950, 0));
    EXPECT_TRUE(lit(along, -950, 0));
    EXPECT_FALSE(lit(along, 1100, 0));
    EXPECT_TRUE(lit(along, 0, 450));
    EXPECT_FALSE(lit(along, 0, 600));
    const QImage turned = draw(M_PI / 2);
    testsupport::savePicture(turned, "CameraCollisionTest_ellipsoidHeading90");
    EXPECT_FALSE(lit(turned, 950, 0));
    EXPECT_TRUE(lit(turned, 0, 950));
    EXPECT_TRUE(lit(turned, 450, 0));
}

TEST_F(EllipsoidTest, TheLastUserReleasesTheQuadricAndANewEllipsoidMakesAnother)
{
    // Users left by other tests of the process are given back first.
    while (Ellipsoid::hasQuadric()) {
        // The new ellipsoid adds one use and the two calls give back two, so each round lowers the
        // count by one. Without the second call a leftover use would keep the loop running
        // forever.
        Ellipsoid extra(false, kEpsilon, 4, 4, GLU_FILL);
        extra.deleteQuadric();
        extra.deleteQuadric();
    }
    {
        Ellipsoid a(false, kEpsilon, 20, 20, GLU_FILL), b(false, kEpsilon, 20, 20, GLU_FILL);
        EXPECT_TRUE(Ellipsoid::hasQuadric());
        a.deleteQuadric();
        EXPECT_TRUE(Ellipsoid::hasQuadric()) << "b still draws with it";
        b.deleteQuadric();
        EXPECT_FALSE(Ellipsoid::hasQuadric());
    }
    make();
    EXPECT_TRUE(Ellipsoid::hasQuadric());
}

namespace {

// Terrain at 1000 m and the level-500 surface at 1700 m over the standard
// grid, a render-sphere datum, and a boundary of 50 x 50 x 20 km around a
// ground point in the middle of the grid.
class HeightmapCollisionTest : public EllipsoidTest {
protected:
    // The boundary is centred on the ground point at height 0, not on the 1000 m terrain, so its
    // top lies 20 km above the datum. It is made through the base fixture, which owns it and
    // releases its quadric.
    void SetUp() override
    {
        ASSERT_TRUE(query.addSurface(
            heighttest::writeHeights(dir.file("0.iso"), Grid(), 's', [](int, int) { return 1000.0f; }), 0.0f, true));
        ASSERT_TRUE(query.addSurface(
            heighttest::writeHeights(dir.file("500.iso"), Grid(), 'J', [](int, int) { return 1700.0f; }), 500.0f,
            true));
        ground = datum.toCartesian(at, 0.0);
        boundary = &make();
        boundary->set(ground, 50000, 50000, 20000, 0.0);
    }
    // INIFile::instance() is shared by the whole process, so a key left behind by a test that
    // stopped early would alter the next one.
    void TearDown() override
    {
        for (const char* key :
            { "COLLISION_ISO_SURFACE_HEIGHT", "COLLISION_ISO_SURFACE_OFFSET", "COLLISION_MIN_TERRAIN_HEIGHT" })
            INIFile::instance().erase(key);
        EllipsoidTest::TearDown();
    }
    // Offsets are in degrees: 0.1 is about 11 km and stays inside the 50 km boundary, while 1.0 is
    // about 111 km and lies well outside.
    Vector3d point(double height, double dLat = 0.0, double dLon = 0.0) const
    {
        return datum.toCartesian(GeodCoordd(at.lat + dLat, at.lon + dLon), height);
    }
    double heightOf(const Vector3d& p) const
    {
        double lat, lon, h;
        datum.cartesianToGeodetic(p, lat, lon, h);
        return h;
    }

    // Members are built in this order and destroyed in reverse: query needs datum ready, and the
    // directory outlives the query that was given its files.
    TempDir dir;
    const Datum datum = Datum::sphere(6378137.0);
    const GeodCoordd at { 8.5, 1.5 };
    HeightQuery query { datum, 100.0 };
    Vector3d ground;
    Ellipsoid* boundary = nullptr;
};

} // namespace

TEST_F(HeightmapCollisionTest, WithoutHeightsOrBoundaryThereIsNoCollision)
{
    // Turns the outcome into text, so a constructor that does not throw fails with a readable
    // message. With both pointers null the heights are the ones reported, which fixes the order of
    // the two checks.
    auto reason = [](const HeightQuery* heights, const Ellipsoid* ellipsoid) {
        try {
            HeightmapEllipsoidCollisionInfo collision(heights, ellipsoid, Datum::sphere(6378137.0));
        } catch (const TerrainException& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    EXPECT_EQ(reason(nullptr, nullptr), "No IsoField loaded.");
    EXPECT_EQ(reason(nullptr, boundary), "No IsoField loaded.");
    EXPECT_EQ(reason(&query, nullptr), "No collision Ellipsoid defined.");
}

TEST_F(HeightmapCollisionTest, TheMinimumHeightIsTheHigherOfTerrainClearanceAndTheIsoSurface)
{
    const Vector3d p = point(3000.0);
    // 1000 + 900 beats the iso surface at 1700, and the offset of -800 drops that surface below
    // 1000 + 50. Level 250 lies halfway between the two surfaces: 1000 + 0.5 * 700 = 1350. Level
    // 1500 is above the top one, where each unit adds a metre: 1700 + 1000 = 2700.
    const struct {
        const char* key;
        const char* value;
        double minimum;
    } cases[] = {
        { nullptr, nullptr, 1700.0 }, // defaults: terrain + 50, level 500 + 0
        { "COLLISION_MIN_TERRAIN_HEIGHT", "900", 1900.0 },
        { "COLLISION_ISO_SURFACE_OFFSET", "-800", 1050.0 },
        { "COLLISION_ISO_SURFACE_HEIGHT", "250", 1350.0 },
        { "COLLISION_ISO_SURFACE_HEIGHT", "1500", 2700.0 },
    };
    for (const auto& k : cases) {
        if (k.key)
            INIFile::instance().setString(k.key, k.value);
        // Built after the key is set, so that settings read at construction are the ones under
        // test.
        HeightmapEllipsoidCollisionInfo collision(&query, boundary, datum);
        EXPECT_NEAR(collision.minimumHeight(p, false), k.minimum, 1e-3) << (k.key ? k.key : "defaults");
        if (k.key)
            INIFile::instance().erase(k.key);
    }
    // Infinity exceeds every finite height, so no camera height can count as sufficient where
    // there is no data.
    HeightmapEllipsoidCollisionInfo collision(&query, boundary, datum);
    EXPECT_EQ(collision.minimumHeight(datum.toCartesian(GeodCoordd(-40.0, 100.0), 0.0), false),
        std::numeric_limits<double>::infinity())
        << "uncovered ground";
}

TEST_F(HeightmapCollisionTest, HeightsGroundPointsAndTheBoundaryComeFromTheirSources)
{
    HeightmapEllipsoidCollisionInfo collision(&query, boundary, datum);
    const Vector3d p = point(3000.0, 0.01, -0.02);
    EXPECT_NEAR(collision.terrainHeight(p, false), 1000.0, 1e-3);
    EXPECT_NEAR(collision.heightAboveTerrain(p, false), 2000.0, 1e-3);
    // The second argument shifts the level and not the height: 500 - 250 is level 250, halfway
    // between the surfaces, hence 1350 and not 1450. Level 750 is past the top surface and adds
    // 250 m.
    EXPECT_NEAR(collision.isoSurfaceHeight(p, 0.0), 1700.0, 1e-3);
    EXPECT_NEAR(collision.isoSurfaceHeight(p, 250.0), 1950.0, 1e-3);
    EXPECT_NEAR(collision.isoSurfaceHeight(p, -250.0), 1350.0, 1e-3);
    const Vector3d g = collision.groundPoint(p);
    EXPECT_NEAR(heightOf(g), 1000.0, 1e-3);
    EXPECT_NEAR((g - p).cross(datum.upVector(at.lat + 0.01, at.lon - 0.02)).length(), 0.0, 1e-6) << "straight below";
    const Vector3d n = collision.terrainNormal(p);
    EXPECT_NEAR(n.dot(datum.upVector(at.lat + 0.01, at.lon - 0.02)), 1.0, 1e-9) << "flat ground";

    EXPECT_EQ(collision.boundaryCentre(0), ground);
    EXPECT_TRUE(collision.isAllowed(point(3000.0), 0));
    EXPECT_FALSE(collision.isAllowed(point(30000.0), 0));
    const Vector3d far = point(3000.0, 1.0, 0.0);
    // Exact equality shows that the call is passed on to the boundary with 1.0 and that nothing is
    // added to its result.
    EXPECT_EQ(collision.constrain(far, 0), boundary->constrain(far, 1.0));
    EXPECT_EQ(collision.constrain(far, point(0.0), 5), collision.constrain(far, 5)) << "the further point is unused";
    EXPECT_EQ(collision.boundaryNormal(far, 0), boundary->normal(far));
    double t1 = 0, t2 = 0;
    // Here up is the fixed +x axis, about 8.6 degrees off the vertical at this place, but from an
    // inside point the line still leaves through the dome.
    EXPECT_TRUE(collision.intersectBoundary(point(3000.0), up, t1, t2, 0));
}

TEST_F(HeightmapCollisionTest, ACameraIsKeptInsideTheBoundaryAndAboveTheGround)
{
    HeightmapEllipsoidCollisionInfo collision(&query, boundary, datum);
    // Below the minimum height: lifted straight up to it.
    const Vector3d low = constrainCameraPosition(collision, datum, point(500.0, 0.05, 0.05));
    EXPECT_NEAR(heightOf(low), 1700.0, 1e-3);
    const GeodCoordd where = datum.toGeodetic(low);
    // 1e-9 degrees is about a tenth of a millimetre, so the lift may not shift the camera
    // sideways.
    EXPECT_NEAR(where.lat, at.lat + 0.05, 1e-9);
    EXPECT_NEAR(where.lon, at.lon + 0.05, 1e-9);
    // High enough and inside: unchanged.
    EXPECT_EQ(constrainCameraPosition(collision, datum, point(5000.0, 0.1)), point(5000.0, 0.1));
    // Outside: back onto the boundary, and above the ground there.
    const Vector3d back = constrainCameraPosition(collision, datum, point(5000.0, 1.0));
    // The pull towards the centre ends near 2000 m, above the minimum of 1700, so no lift is
    // needed that could take the point off the boundary.
    EXPECT_NEAR(boundary->normalizedDistance(back), 1.0, 1e-6);
    EXPECT_GE(heightOf(back), 1700.0);
    // Far below the ground outside the boundary: both at once.
    const Vector3d both = constrainCameraPosition(collision, datum, point(-3000.0, 0.0, 2.0));
    // The two rules can work against each other: the dome narrows with height, so lifting a point
    // at its edge can put it outside again. The result has to satisfy both, within 1 mm and 1e-6.
    EXPECT_GE(heightOf(both), 1700.0 - 1e-3);
    EXPECT_LE(boundary->normalizedDistance(both), 1.0 + 1e-6);
}
