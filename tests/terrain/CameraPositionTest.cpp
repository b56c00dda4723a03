// Camera positions: the camera's tilt and heading, LookAt to camera and
// back, the KML files (written, read back, and refused when bad) and the
// screenshot camera description.

#include "terrain/navigation/CameraPosition.h"
#include "terrain/navigation/KmlCameraFile.h"

#include "engine/gl/Camera.h"
#include "tests/CapturedLog.h"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

// A sphere with the WGS 84 equatorial radius in metres. On a sphere the local up is the line from
// the centre, so heights add up along it without any ellipsoid correction in the expected values.
const Datum kSphere = Datum::sphere(6378137.0);
constexpr double kLat = 46.8, kLon = 11.2;

// Reads in binary so that the checks see the bytes as they were written. A file that cannot be
// opened gives an empty string, not an exception.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test an empty folder of its own. The process id in its name keeps test processes that
// run at the same time apart. SetUp also removes the folder first, since a run that was aborted
// never reached TearDown and its files could otherwise turn up in a later process with the same
// id.
class CameraFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::path(::testing::TempDir()) / ("kml-" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    // Returns the full path of the new file. The stream is a temporary that closes at the end of
    // its statement, so the text is complete on disk before a caller opens the path. Writing the
    // same name again replaces the content.
    std::string write(const std::string& name, const std::string& text)
    {
        std::ofstream(m_dir / name, std::ios::binary) << text;
        return (m_dir / name).string();
    }
    fs::path m_dir;
};

// a - b in -180..180 degrees.
double headingDifference(double a, double b)
{
    // The remainder is taken to the nearest multiple of 360, so equal directions give 0 however
    // they are written: 350 and -10 differ by 360, which becomes 0, and 179 against -179 gives
    // 358, which becomes -2.
    return std::remainder(a - b, 360.0);
}

// A camera at the ground point (kLat, kLon) looking along the local
// direction (east, north, up components) with its up vector.
Camera localCamera(const Vector3d& look, const Vector3d& up)
{
    // The unit axes of the local frame at the ground point, expressed in world coordinates.
    const Vector3d e = kSphere.eastVector(kLat, kLon), n = kSphere.northVector(kLat, kLon),
                   u = kSphere.upVector(kLat, kLon);
    // Turns a local direction into a world direction. It adds no origin, so it must not be used
    // for points; the eye is computed separately and the direction is added to it.
    const auto world = [&](const Vector3d& v) { return e * v.x + n * v.y + u * v.z; };
    Vector3d eye;
    kSphere.geodeticToCartesian(kLat, kLon, 2000.0, eye);
    Camera camera;
    camera.setViewport(400, 300);
    // Neither look nor up has to be of unit length: { 0, 1, -1 } puts the target about 141 m from
    // the eye, which changes nothing about the direction.
    camera.setLookAt(eye, eye + world(look) * 100.0, world(up));
    return camera;
}

TEST(Angle, ConvertsRadiansAndDegreesAndRefusesOtherUnits)
{
    Angle angle(M_PI / 2, Angle::Radians);
    EXPECT_NEAR(angle.get(Angle::Degrees), 90.0, 1e-12);
    EXPECT_NEAR(angle.get(Angle::Radians), M_PI / 2, 1e-15);
    angle.set(-45.0, Angle::Degrees);
    EXPECT_DOUBLE_EQ(angle.get(Angle::Degrees), -45.0);
    // Both values lie outside the two known units. Setting and getting must each refuse them,
    // because a silent fallback would return a number in the wrong unit.
    for (int unit : { 2, -1 }) {
        // A plain try block is used because the message is compared as well as the type. FAIL
        // returns from the test and throws nothing, so the handler below cannot swallow it.
        try {
            angle.set(1.0, unit);
            FAIL() << "unit " << unit << " was taken";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unsupported angle type!");
        }
        EXPECT_THROW(angle.get(unit), std::runtime_error);
    }
    EXPECT_DOUBLE_EQ(angle.get(Angle::Degrees), -45.0) << "a refused set changes nothing";
}

TEST(CameraPosition, TiltAndHeadingOfLocalViews)
{
    // Tilt counts from straight down (0) to level (90). viewHeading is the compass direction of
    // the view, clockwise from north. Looking straight down there is no horizontal view direction,
    // so the up vector decides: with up to the east the heading is 90.
    struct Case {
        const char* what;
        Vector3d look, up;
        double tilt, viewHeading;
    };
    // In the last case look x up is (-2, 0, 0), a right hand pointing west, where the upright 45
    // degree view gives (2, 0, 0). That flips the heading by 180 degrees and makes the tilt
    // negative, so the pair still describes one single orientation.
    const Case cases[] = {
        { "straight down, north up", { 0, 0, -1 }, { 0, 1, 0 }, 0.0, 0.0 },
        { "straight down, east up", { 0, 0, -1 }, { 1, 0, 0 }, 0.0, 90.0 },
        { "level to the north", { 0, 1, 0 }, { 0, 0, 1 }, 90.0, 0.0 },
        { "level to the east", { 1, 0, 0 }, { 0, 0, 1 }, 90.0, 90.0 },
        { "level to the west", { -1, 0, 0 }, { 0, 0, 1 }, 90.0, -90.0 },
        { "level to the south", { 0, -1, 0 }, { 0, 0, 1 }, 90.0, 180.0 },
        { "45 degrees down to the north", { 0, 1, -1 }, { 0, 1, 1 }, 45.0, 0.0 },
        // Upside down, the camera's right hand points west.
        { "upside down to the north", { 0, 1, -1 }, { 0, -1, -1 }, -45.0, 180.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Camera camera = localCamera(c.look, c.up);
        CameraPosition position(camera, kSphere);
        EXPECT_NEAR(position.tilt().get(Angle::Degrees), c.tilt, 0.05);
        // heading() is 180 degrees away from the direction of the view, so 180 is taken off before
        // comparing. The wrapped difference accepts either spelling of the same angle, such as 270
        // for -90.
        EXPECT_NEAR(headingDifference(position.heading().get(Angle::Degrees) - 180.0, c.viewHeading), 0.0, 0.05);
    }
}

TEST(CameraPosition, ALookAtStraightDownPutsTheEyeAboveTheTargetWithNorthUp)
{
    Camera camera;
    camera.setViewport(400, 300);
    // The position works on this very camera: applyLookAt moves it, and the checks below read the
    // result from the camera itself. The camera must therefore outlive the position.
    CameraPosition position(camera, kSphere);
    LookAt lookAt;
    lookAt.latitude = kLat;
    lookAt.longitude = kLon;
    lookAt.altitude = 1500.0;
    lookAt.range = 1000.0;
    // Heading and tilt keep their defaults here, and the checks below hold only for a heading and
    // a tilt of 0. The eye then stands range metres above the target: 1500 + 1000 = 2500 m.
    ASSERT_TRUE(position.applyLookAt(lookAt));
    Vector3d target, above;
    kSphere.geodeticToCartesian(kLat, kLon, 1500.0, target);
    kSphere.geodeticToCartesian(kLat, kLon, 2500.0, above);
    EXPECT_LT((camera.getPosition() - above).length(), 1e-6);
    EXPECT_LT((position.appliedTarget() - target).length(), 1e-6);
    EXPECT_NEAR(camera.getUpVector().dot(kSphere.northVector(kLat, kLon)), 1.0, 1e-9);
    EXPECT_NEAR(camera.getViewDirection().dot(kSphere.upVector(kLat, kLon)), -1.0, 1e-9);

    // No range, no view: the camera stays.
    for (double range : { 0.0, -5.0, std::nan("") }) {
        // The latitude is changed along with the range, so a view applied by mistake would move
        // the camera far away and be noticed. NaN needs its own case because it compares false
        // with everything, so a test for "not above zero" written as range <= 0 would let it
        // through.
        lookAt.range = range;
        lookAt.latitude = 10.0;
        EXPECT_FALSE(position.applyLookAt(lookAt));
        EXPECT_LT((camera.getPosition() - above).length(), 1e-6);
    }
}

// Every LookAt turned into a camera reads back as itself.
TEST(CameraPosition, ALookAtAppliedReadsBackAsItsHeadingTiltAndRange)
{
    // Every heading is combined with every tilt, 24 views in all. The negative headings check that
    // the sign survives the way through the camera's vectors, and the tilts run from almost
    // straight down to almost level.
    const double headings[] = { 0.0, 30.0, 90.0, 135.0, -90.0, -170.0 };
    const double tilts[] = { 0.5, 20.0, 60.0, 89.0 };
    for (double heading : headings)
        for (double tilt : tilts) {
            SCOPED_TRACE("heading " + std::to_string(heading) + ", tilt " + std::to_string(tilt));
            Camera camera;
            camera.setViewport(400, 300);
            CameraPosition position(camera, kSphere);
            LookAt lookAt;
            lookAt.latitude = kLat;
            lookAt.longitude = kLon;
            lookAt.altitude = 800.0;
            lookAt.heading = heading;
            lookAt.tilt = tilt;
            lookAt.range = 5000.0;
            ASSERT_TRUE(position.applyLookAt(lookAt));
            EXPECT_NEAR(position.tilt().get(Angle::Degrees), tilt, 0.1);
            EXPECT_NEAR(headingDifference(position.heading().get(Angle::Degrees) - 180.0, heading), 0.0, 0.1);
            // The range is the straight distance between the eye and the applied target, not a
            // height or a distance along the ground.
            EXPECT_NEAR((camera.getPosition() - position.appliedTarget()).length(), 5000.0, 1e-6);
        }
}

TEST(CameraPosition, TurningAroundAPivotKeepsTheDistanceAndAddsToTheHeading)
{
    Camera camera;
    camera.setViewport(400, 300);
    CameraPosition position(camera, kSphere);
    // The members are filled in the order latitude, longitude, altitude, heading, tilt, range. KML
    // text puts the longitude first, so the two orders must not be mixed up.
    LookAt lookAt { kLat, kLon, 700.0, 20.0, 60.0, 3000.0 };
    ASSERT_TRUE(position.applyLookAt(lookAt));
    // A copy taken before the first turn, so both rotations and all distance checks use the same
    // fixed point.
    const Vector3d pivot = position.appliedTarget();
    // Counter-clockwise seen from above: the view turns from north-east
    // towards north-west.
    position.turnAround(pivot, Angle(30.0, Angle::Degrees));
    // Turning about the local vertical through the pivot changes the heading alone: 20 - 30 = -10,
    // while the distance stays 3000 and the tilt stays 60.
    EXPECT_NEAR((camera.getPosition() - pivot).length(), 3000.0, 1e-6);
    EXPECT_NEAR(position.heading().get(Angle::Degrees) - 180.0, -10.0, 0.1);
    EXPECT_NEAR(position.tilt().get(Angle::Degrees), 60.0, 0.1);
    // Unlike the turn, which is relative, the angle here is the tilt to reach: passing 10 at a
    // tilt of 60 ends at 10, not at 70 or 50.
    position.tiltAround(pivot, Angle(10.0, Angle::Degrees));
    EXPECT_NEAR(position.tilt().get(Angle::Degrees), 10.0, 0.1);
    EXPECT_NEAR(position.heading().get(Angle::Degrees) - 180.0, -10.0, 0.1);
    EXPECT_NEAR((camera.getPosition() - pivot).length(), 3000.0, 1e-6);
}

TEST(CameraPosition, TurningAroundTheViewCentreWithoutGroundWarnsAndLeavesTheCamera)
{
    // No depth snapshot and no GL context: the centre shows no ground.
    Camera camera = localCamera({ 0, 1, -1 }, { 0, 1, 1 });
    const Vector3d before = camera.getPosition();
    testsupport::CapturedLog log(50);
    turnAroundViewCentre(camera, kSphere, Angle(45.0, Angle::Degrees));
    tiltAroundViewCentre(camera, kSphere, Angle(10.0, Angle::Degrees));
    const std::string lines = log.take();
    // One warning is enough for this check. The comparison of the position below covers both
    // calls, and it is exact because a refused rotation must not write anything back, not even a
    // rounded value.
    EXPECT_NE(lines.find("No valid midpoint to rotate around available."), std::string::npos) << lines;
    EXPECT_EQ(camera.getPosition(), before);
}

// Fills the look-at and the point from the same values, so that a test can compare either with
// what was read back. The point array holds latitude, longitude, altitude. Nothing links the two
// afterwards: changing the look-at leaves the point as it is.
std::unique_ptr<kml::KmlPlacemark> placemark(const std::string& name, const LookAt& lookAt)
{
    auto p = std::make_unique<kml::KmlPlacemark>();
    p->setName(name);
    p->lookAt() = lookAt;
    p->point[0] = lookAt.latitude;
    p->point[1] = lookAt.longitude;
    p->point[2] = lookAt.altitude;
    return p;
}

TEST_F(CameraFiles, SavedPlacemarksReadBackExactlyAndThePointIsWrittenLongitudeFirst)
{
    // These values have more digits than a short decimal form can hold, so the exact comparisons
    // at the end fail if the look-at is written with fewer digits than a double needs. The second
    // view adds negative coordinates and zeros.
    const LookAt first { 46.123456789012345, 11.987654321098765, 1234.5, -37.25, 61.125, 4321.0987654321 };
    const LookAt second { -33.5, -70.25, 0.0, 179.0, 0.0, 15.0 };
    KmlObjectList objects;
    objects.push_back(placemark("first", first));
    objects.push_back(std::make_unique<kml::KmlObject>()); // not a placemark: skipped
    objects.push_back(placemark("second", second));
    const std::string path = (m_dir / "view.kml").string();
    std::string reason;
    ASSERT_TRUE(saveCameraPositionKml(objects, path, &reason)) << reason;

    // The document as a reader sees it.
    pt::ptree tree;
    pt::read_xml(path, tree);
    // The document is named after the file alone, without its folder.
    EXPECT_EQ(tree.get<std::string>("kml.Document.name"), "view.kml");
    const pt::ptree& document = tree.get_child("kml.Document");
    ASSERT_EQ(document.count("Placemark"), 2u);
    const pt::ptree& mark = document.get_child("Placemark");
    // The point is written with 12 significant digits and without trailing zeros:
    // 11.987654321098765 becomes 11.9876543211, and 46.123456789012345 becomes 46.123456789.
    EXPECT_EQ(mark.get<std::string>("Point.coordinates"), "11.9876543211,46.123456789,1234.5");
    std::vector<std::string> order;
    // The property tree keeps its children in document order, so the order of the elements can be
    // checked and not just their presence.
    for (const auto& child : mark.get_child("LookAt"))
        order.push_back(child.first);
    EXPECT_EQ(order, (std::vector<std::string> { "longitude", "latitude", "altitude", "heading", "tilt", "range" }));
    const std::string text = readText(path);
    // Searching backwards from position 0 can only match at the very start, so this tests that the
    // text begins with the declaration.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << text;
    EXPECT_EQ(text.find("xmlns"), std::string::npos);

    KmlObjectList read;
    ASSERT_TRUE(loadCameraPositionKml(read, path, &reason)) << reason;
    ASSERT_EQ(read.size(), 2u);
    const LookAt* expected[] = { &first, &second };
    for (std::size_t i = 0; i < 2; ++i) {
        // The kind is asserted before the cast, since the static cast to a placemark is only valid
        // for an object of that kind.
        ASSERT_EQ(read[i]->kind(), kml::KmlPlacemark::Kind);
        const auto& p = static_cast<const kml::KmlPlacemark&>(*read[i]);
        const LookAt& l = p.lookAt();
        const LookAt& e = *expected[i];
        EXPECT_EQ(p.name(), i == 0 ? "first" : "second");
        EXPECT_EQ(l.latitude, e.latitude);
        EXPECT_EQ(l.longitude, e.longitude);
        EXPECT_EQ(l.altitude, e.altitude);
        EXPECT_EQ(l.heading, e.heading);
        EXPECT_EQ(l.tilt, e.tilt);
        EXPECT_EQ(l.range, e.range);
        // The look-at must come back bit for bit, but the point went through 12 significant
        // digits. Below 100 degrees that rounds by at most 5e-11, well within this tolerance.
        EXPECT_NEAR(p.point[0], e.latitude, 1e-9);
        EXPECT_NEAR(p.point[1], e.longitude, 1e-9);
        EXPECT_NEAR(p.point[2], e.altitude, 1e-9);
    }
}

// Names with characters XML 1.0 cannot hold, set by hand or read through
// a character reference, are saved without them: the saved file reads back
// with every placemark.
TEST_F(CameraFiles, NamesWithControlCharactersAreSavedWithoutThemAndTheFileReadsBack)
{
    const LookAt at { 46.5, 11.5, 1000.0, 10.0, 45.0, 900.0 };
    // The first name passes its length of 11 because a plain literal would end at the zero byte
    // and leave "Gipfel". Tab and newline are the control characters of this table that XML 1.0
    // allows, so they must stay, and the markup characters must survive escaping.
    const struct {
        std::string name, saved;
    } cases[] = {
        { std::string("Gipfel\0Nord", 11), "GipfelNord" },
        { "Start\x01\x1f", "Start" },
        { "Tab\tund\nZeile", "Tab\tund\nZeile" },
        { "H\xc3\xbctte & <Alm>", "H\xc3\xbctte & <Alm>" },
    };
    KmlObjectList objects;
    for (const auto& c : cases)
        objects.push_back(placemark(c.name, at));
    const std::string path = (m_dir / "names.kml").string();
    std::string reason;
    ASSERT_TRUE(saveCameraPositionKml(objects, path, &reason)) << reason;
    KmlObjectList read;
    ASSERT_TRUE(loadCameraPositionKml(read, path, &reason)) << reason;
    ASSERT_EQ(read.size(), std::size(cases));
    for (std::size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(static_cast<const kml::KmlPlacemark&>(*read[i]).name(), cases[i].saved) << i;

    // A file whose name holds a reference to a control character reads
    // without it, and saves and reads back again.
    KmlObjectList referenced;
    // One reference is decimal and one hexadecimal. Both stand for control characters that must
    // vanish on reading, which leaves "ABC".
    const std::string text = "<kml><Document><Placemark><name>A&#1;B&#x7;C</name><LookAt>" + std::string(
        "<longitude>11.5</longitude><latitude>46.5</latitude><altitude>0</altitude><heading>0</heading>"
        "<tilt>0</tilt><range>900</range>") + "</LookAt></Placemark></Document></kml>";
    ASSERT_TRUE(readCameraPositionKml(referenced, text, "referenced.kml", &reason)) << reason;
    ASSERT_EQ(referenced.size(), 1u);
    EXPECT_EQ(static_cast<const kml::KmlPlacemark&>(*referenced[0]).name(), "ABC");
    // This overwrites the file of the four names, so the single placemark read back below also
    // shows that the old content is gone.
    ASSERT_TRUE(saveCameraPositionKml(referenced, path, &reason)) << reason;
    KmlObjectList again;
    ASSERT_TRUE(loadCameraPositionKml(again, path, &reason)) << reason;
    EXPECT_EQ(again.size(), 1u);
}

// Builds a document with one placemark. The coordinates are surrounded by spaces and the root
// carries a default namespace, so each file made here also tests that both are tolerated. The
// extra text lands behind the placemark but inside the document, where a second placemark can go.
std::string kmlText(const std::string& lookAt, const std::string& coordinates, const std::string& extra = "")
{
    return "<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n <Document>\n  <name>x</name>\n"
           "  <Placemark>\n   <name>a</name>\n   <LookAt>"
        + lookAt + "</LookAt>\n   <Point><coordinates> " + coordinates + " </coordinates></Point>\n  </Placemark>\n"
        + extra + " </Document>\n</kml>\n";
}

// The longitude has spaces around its number. The range comes last and the heading, tilt and range
// values each occur once, because the refusal test below cuts the text at <range> and replaces
// those values by searching for them.
const std::string kGoodLookAt = "<longitude> 11.5 </longitude><latitude>46.5</latitude><altitude>0</altitude>"
                                "<heading>10</heading><tilt>45</tilt><range>900</range>";

TEST_F(CameraFiles, HandWrittenFilesReadWithSpacesNamespacesAndOddPoints)
{
    struct Case {
        const char* what;
        std::string coordinates;
        double lat, lon, alt;
    };
    // The text holds longitude, latitude, altitude, while the expected columns are latitude first.
    // Exactly three non-empty parts make a point: "11.5,,46.5,,7" leaves 11.5, 46.5 and 7, whereas
    // two or four parts leave all three values at zero. A bad point does not refuse the file,
    // unlike a bad look-at.
    const Case cases[] = {
        { "three parts", "11.5,46.5,1200", 46.5, 11.5, 1200 },
        { "two parts: the point stays zero", "11.5,46.5", 0, 0, 0 },
        { "empty parts are dropped", "11.5,,46.5,,7", 46.5, 11.5, 7 },
        { "four parts", "1,2,3,4", 0, 0, 0 },
        { "not numbers", "a,b,c", 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KmlObjectList read;
        std::string reason;
        ASSERT_TRUE(loadCameraPositionKml(read, write("hand.kml", kmlText(kGoodLookAt, c.coordinates)), &reason))
            << reason;
        ASSERT_EQ(read.size(), 1u);
        const auto& p = static_cast<const kml::KmlPlacemark&>(*read[0]);
        EXPECT_EQ(p.point[0], c.lat);
        EXPECT_EQ(p.point[1], c.lon);
        EXPECT_EQ(p.point[2], c.alt);
        EXPECT_EQ(p.lookAt().longitude, 11.5);
        EXPECT_EQ(p.lookAt().range, 900.0);
    }

    // As other programs write it: a placemark with its LookAt only, no
    // names, no point.
    KmlObjectList read;
    std::string reason;
    // The altitudeMode element is not one of the six values that are read, and it must not cause a
    // refusal.
    ASSERT_TRUE(loadCameraPositionKml(read,
        write("lookat.kml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
            "<Placemark><LookAt>"
                + kGoodLookAt + "<altitudeMode>relativeToGround</altitudeMode></LookAt></Placemark></Document></kml>"),
        &reason))
        << reason;
    ASSERT_EQ(read.size(), 1u);
    const auto& p = static_cast<const kml::KmlPlacemark&>(*read[0]);
    EXPECT_EQ(p.name(), "");
    EXPECT_EQ(p.lookAt().latitude, 46.5);
    EXPECT_EQ(p.lookAt().heading, 10.0);
    EXPECT_EQ(p.lookAt().tilt, 45.0);
    EXPECT_EQ(p.point[0], 0.0);
}

TEST_F(CameraFiles, BadFilesAreRefusedWithTheirReasonAndAddNothing)
{
    struct Case {
        const char* what;
        std::string text;
    };
    // Where a text is altered, kmlText is called twice with the same arguments, so a position
    // found in one copy is valid in the other. The replaced lengths must match the searched texts:
    // <LookAt></LookAt> has 17 characters. A tilt of nan and a range of 1e999, beyond the largest
    // double, look like numbers but must still be refused.
    const Case cases[] = {
        { "not XML", "this is no kml" },
        { "an open element", "<kml><Document><name>x</name>" },
        { "no Document", "<kml><Folder/></kml>" },
        { "a placemark without LookAt", "<kml><Document><Placemark/></Document></kml>" },
        { "no LookAt", kmlText("", "1,2,3").replace(kmlText("", "1,2,3").find("<LookAt></LookAt>"), 17, "") },
        { "a LookAt without its range",
            kmlText(kGoodLookAt.substr(0, kGoodLookAt.find("<range>")), "1,2,3") },
        { "a heading that is no number", kmlText(kGoodLookAt, "1,2,3").replace(
                                            kmlText(kGoodLookAt, "1,2,3").find(">10<"), 4, ">ten<") },
        { "a tilt of nan", kmlText(kGoodLookAt, "1,2,3").replace(kmlText(kGoodLookAt, "1,2,3").find(">45<"), 4,
                               ">nan<") },
        { "a range too large for a double", kmlText(kGoodLookAt, "1,2,3").replace(
                                               kmlText(kGoodLookAt, "1,2,3").find(">900<"), 5, ">1e999<") },
        { "a good placemark, then a bad one",
            kmlText(kGoodLookAt, "1,2,3", "<Placemark><name>b</name><LookAt/></Placemark>") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KmlObjectList list;
        // An entry that is already in the list shows that a refusal neither clears the list nor
        // adds to it.
        list.push_back(placemark("kept", LookAt { 1, 2, 3, 4, 5, 6 }));
        testsupport::CapturedLog log(1);
        std::string reason;
        const std::string path = write("bad.kml", c.text);
        EXPECT_FALSE(loadCameraPositionKml(list, path, &reason));
        const std::string lines = log.take();
        EXPECT_NE(lines.find("Error while reading kml file: " + path + "\nReason: "), std::string::npos) << lines;
        EXPECT_FALSE(reason.empty());
        // Loading is all or nothing. In the last case the first placemark of the file is good, yet
        // it must not appear here because the second one is refused.
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(static_cast<const kml::KmlPlacemark&>(*list[0]).name(), "kept");
    }

    // A missing file, a folder.
    KmlObjectList list;
    testsupport::CapturedLog log(1);
    EXPECT_FALSE(loadCameraPositionKml(list, (m_dir / "missing.kml").string()));
    // On Linux a folder can be opened for reading and only the read itself fails, so checking that
    // the file opened is not enough to catch this case.
    EXPECT_FALSE(loadCameraPositionKml(list, m_dir.string()));
    log.take();
    EXPECT_TRUE(list.empty());

    // A document without placemarks is read and gives nothing.
    EXPECT_TRUE(loadCameraPositionKml(list, write("empty.kml", "<kml><Document><name>x</name></Document></kml>")));
    EXPECT_TRUE(list.empty());
}

TEST_F(CameraFiles, AFileThatCannotBeWrittenIsReportedNotClaimed)
{
    KmlObjectList objects;
    objects.push_back(placemark("a", LookAt { 1, 2, 3, 4, 5, 6 }));
    testsupport::CapturedLog log(1);
    std::string reason;
    // Saving does not create missing folders. It has to report the failure, or the user would
    // believe that the view was stored.
    EXPECT_FALSE(saveCameraPositionKml(objects, (m_dir / "no-such-folder" / "view.kml").string(), &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(saveCameraPositionKml(objects, m_dir.string()));

    Camera camera;
    ScreenshotCameraDescription description(camera);
    // The reason still holds the text of the failed KML save. Without clearing it, the check after
    // the next write would pass even if that write gave no reason.
    reason.clear();
    EXPECT_FALSE(description.write((m_dir / "no-such-folder" / "shot.txt").string(), &reason));
    EXPECT_FALSE(reason.empty());
    const std::string lines = log.take();
    EXPECT_NE(lines.find("no-such-folder"), std::string::npos) << lines;
}

TEST_F(CameraFiles, TheScreenshotDescriptionHoldsTheTransformAndTheResolutionOnly)
{
    Camera camera = localCamera({ 0, 1, -1 }, { 0, 1, 1 });
    // This replaces the 400 x 300 viewport set by localCamera, so the 640 and 480 expected below
    // can only come from the camera's current state.
    camera.setViewport(640, 480);
    camera.setNearFar(10.0, 50000.0);
    const std::string path = (m_dir / "shot.txt").string();
    ASSERT_TRUE(ScreenshotCameraDescription(camera).write(path));

    pt::ptree tree;
    pt::read_xml(path, tree);
    ASSERT_EQ(tree.size(), 1u);
    const pt::ptree& cam = tree.get_child("camera");
    std::vector<std::string> children;
    for (const auto& child : cam)
        children.push_back(child.first);
    EXPECT_EQ(children, (std::vector<std::string> { "transform", "resolution" }));
    // The parser stores attributes as a child node too, so a size of 0 means that the transform
    // has neither elements nor attributes, only text.
    EXPECT_EQ(cam.get_child("transform").size(), 0u);
    EXPECT_EQ(cam.get_child("resolution").size(), 2u);
    EXPECT_EQ(cam.get<int>("resolution.width"), 640);
    EXPECT_EQ(cam.get<int>("resolution.height"), 480);

    // Four lines of four numbers, 23 characters each, then an empty line:
    // the rows of the matrix that takes a world point to clip space.
    const std::string transform = cam.get<std::string>("transform");
    std::istringstream lines(transform);
    std::string line;
    const Matrix4d& m = camera.getCombinedMatrix();
    for (int row = 0; row < 4; ++row) {
        ASSERT_TRUE(std::getline(lines, line));
        ASSERT_EQ(line.size(), 4u * 23u) << line;
        for (int column = 0; column < 4; ++column) {
            // The fields have a fixed width and are cut by position, not by separators: column 2
            // is characters 46 to 68. With 12 decimals the point sits at index 10, and 23 - 10 - 1
            // = 12.
            const std::string field = line.substr(column * 23, 23);
            EXPECT_EQ(field.size() - field.find('.') - 1, 12u) << field;
            // The fixed part of the tolerance covers rounding to 12 decimals. The relative part
            // covers large entries, where a double itself is coarser: an entry the size of the
            // sphere's radius may differ by about 6.4e-6. Comparing by row and column also catches
            // a transposed matrix.
            EXPECT_NEAR(std::stod(field), m(row, column), 1e-11 + 1e-12 * std::fabs(m(row, column)));
        }
    }
    // The text ends with two line breaks: the first closes the fourth row, the second gives this
    // empty line, and nothing may follow it.
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_TRUE(line.empty());
    EXPECT_FALSE(std::getline(lines, line));
}

} // namespace
