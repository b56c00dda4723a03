// The view's overlays as a part of their own over a plain GL view and an
// engine without terrain: the position line's text for the camera in each
// coordinate format (the grid ones checked against PROJ's cs2cs), the
// stored codes of the menus' choices, the POI line's hold on the marker,
// where the tooltip and the compass and logo go, and settings that do not
// read.

#include "terrain/widget/ViewOverlays.h"

#include "engine/gl/Camera.h"
#include "engine/gl/InputAPI.h"
#include "engine/render/TerrainEngine.h"
#include "terrain/navigation/QtCamController.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"

#include <gtest/gtest.h>

#include <QGLWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace viewoverlaystest {

namespace {

// The engine is handed an input object, but these tests send it no input, so nothing is
// overridden.
class NoInput : public InputAPI { };

// SetUp stops short of making the part. A test first sets its keys and, where it needs one, its
// controller, and then calls makePart, so the part starts from those settings.
class ViewOverlaysPart : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::qtApplication();
        // Known starting choices, so that a test does not depend on the settings of the machine it
        // runs on.
        ini.set("OSD_INFO_TYPE", "VIEWER");
        ini.set("OSD_FORMAT", "LATLON");
        ini.set("OSD_HEIGHTDATUM", "EGM96ORTHO");
        view = std::make_unique<QGLWidget>();
        view->resize(640, 480);
        engine = std::make_unique<TerrainEngine>(nullptr, &input, "ViewOverlaysTest");
    }
    // The part goes first because its hooks reach into the fixture. The controller is a child of
    // the view and uses the engine's camera, so it is deleted while both still exist; after the
    // view it would be deleted twice. The journal is shared by the process and would carry entries
    // into the next test.
    void TearDown() override
    {
        part.reset();
        delete controller;
        engine.reset();
        view.reset();
        navtest::journal().clear();
    }

    // May be called again within a test: the new part is constructed before the old one is
    // destroyed, so for a moment both exist over the same view and engine.
    void makePart()
    {
        ViewOverlays::Hooks hooks;
        // Read at the time of the call, so it gives null in the tests that never call
        // useController.
        hooks.controller = [this] { return controller; };
        hooks.initialised = [] { return true; };
        hooks.flagsChanged = [this] { ++flagChanges; };
        hooks.poiMarkerActiveChanged = [this](bool active) { activeChanges.push_back(active); };
        hooks.poiMarkerWanted = [this] { ++markerWishes; };
        part = std::make_unique<ViewOverlays>(*view, *engine, std::move(hooks));
    }

    // A controller whose current mode has the name.
    void useController(const std::string& mode)
    {
        // The mode has to be added before it can be chosen by name. The view is the parent, yet
        // TearDown deletes the controller itself.
        controller = new QtCamController(nullptr, QStringLiteral("camcontroller"), view.get());
        controller->setCamera(&engine->getCamera());
        controller->addMode(new navtest::ScriptedMode(mode));
        controller->setModeByName(mode, false, false);
    }

    // The camera over the point of the engine's sphere.
    void placeCamera(double latitude, double longitude, double height)
    {
        // The sphere has the WGS84 semi-major axis as its radius, so the height counts from that
        // sphere and not from the ellipsoid.
        const Datum sphere = Datum::sphere(Datum::wgs84().semiMajorAxis());
        engine->getCamera().setPosition(sphere.toCartesian(GeodCoordd(latitude, longitude), height));
    }

    configtest::IniScope ini;
    NoInput input;
    std::unique_ptr<QGLWidget> view;
    std::unique_ptr<TerrainEngine> engine;
    QtCamController* controller = nullptr;
    std::unique_ptr<ViewOverlays> part;
    int flagChanges = 0;
    int markerWishes = 0;
    // One entry for each change the part reports, so a repeated report of the same state would
    // show up too.
    std::vector<bool> activeChanges;
};

// Easting and northing of a WGS84 position in the UTM zone, from cs2cs;
// false when the tool is not there.
bool utmOf(double latitude, double longitude, int zone, double& easting, double& northing)
{
    const QString cs2cs = QStandardPaths::findExecutable(QStringLiteral("cs2cs"));
    if (cs2cs.isEmpty())
        return false;
    QProcess process;
    // Input is in degrees on WGS84 and output in metres with four decimals, enough for the caller
    // to truncate to whole metres itself.
    process.start(cs2cs,
        { QStringLiteral("-f"), QStringLiteral("%.4f"), QStringLiteral("+proj=longlat"), QStringLiteral("+datum=WGS84"),
            QStringLiteral("+to"), QStringLiteral("+proj=utm"), QStringLiteral("+zone=%1").arg(zone),
            QStringLiteral("+datum=WGS84") });
    if (!process.waitForStarted(10000))
        return false;
    // Longitude goes first, the order a +proj=longlat definition reads. Nine decimals of a degree
    // are about a tenth of a millimetre on the ground.
    process.write(QStringLiteral("%1 %2\n").arg(longitude, 0, 'f', 9).arg(latitude, 0, 'f', 9).toLatin1());
    // The tool reads until its input ends; with the channel left open it would go on waiting and
    // waitForFinished would run into its timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(10000))
        return false;
    const QStringList fields
        = QString::fromLatin1(process.readAllStandardOutput()).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    bool eastOk = false, northOk = false;
    // With fewer than two fields, or text that is not a number, the flags stay false and the
    // caller skips instead of comparing against zero.
    if (fields.size() >= 2) {
        easting = fields[0].toDouble(&eastOk);
        northing = fields[1].toDouble(&northOk);
    }
    return eastOk && northOk;
}

// Metres the way the line writes them: truncated, thousands grouped by '.'.
std::string grouped(long long metres)
{
    std::string digits = std::to_string(metres);
    // Works from the right so that earlier insertions do not shift later ones: 1234567 gets a
    // point at 4, then at 1, and becomes 1.234.567. The signed index matters for short numbers: 12
    // starts at -1 and the loop does not run.
    for (int i = int(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(std::size_t(i), ".");
    return digits + " m";
}

// The last five digits of a grid value, padded with zeros: 5152345 gives 52345 and 400042 gives
// 00042. That is the metre position within a 100 km square, as the UTMREF line writes it.
std::string fiveDigits(long long value)
{
    std::string digits = std::to_string(value % 100000);
    return std::string(5 - digits.size(), '0') + digits;
}

} // namespace

TEST_F(ViewOverlaysPart, CameraLineInEachCoordinateFormat)
{
    makePart();
    // Away from whole seconds and metres, so that truncation is not a
    // matter of the last bit.
    const double latitude = 46.512345, longitude = 11.271234, height = 2345.4;
    placeCamera(latitude, longitude, height);
    part->setOSDInfoType(1);
    part->setOSDHeightDatum(3);

    const std::string pad = "     ";
    const std::string prefix = "<camera position> " + pad;
    // 2345.4 m is truncated to 2345 and then grouped with a point.
    const std::string heightPart = pad + "<height>: 2.345 m ";
    // The digits are cut, not rounded. In format 4 the minutes are 0.512345 * 60 = 30.7407,
    // written as 30,740 where rounding would give 30,741. In format 5, 46.512345 becomes 46,51234.
    // The decimal sign is a comma, and O stands for east (Ost).
    const struct {
        int format;
        std::string first, second;
    } geographic[] = {
        // 46.512345° = 46° 30' 44.442"; 11.271234° = 11° 16' 16.4424".
        { 0, "46\u00b030'44\" N", "11\u00b016'16\" O" },
        { 4, "46\u00b030,740'", "11\u00b016,274'" },
        { 5, "46,51234\u00b0", "11,27123\u00b0" },
    };
    for (const auto& c : geographic) {
        part->setOSDFormat(c.format);
        part->updateOSDText();
        const std::string text = part->osdText().toStdString();
        // Searching backwards from position 0 can match just at the start, so this tests for a
        // prefix.
        EXPECT_EQ(text.rfind(prefix + c.first, 0), 0u) << c.format << ": " << text;
        EXPECT_NE(text.find(pad + c.second), std::string::npos) << c.format << ": " << text;
        EXPECT_NE(text.find(heightPart), std::string::npos) << c.format << ": " << text;
    }

    double easting = 0.0, northing = 0.0;
    // Zone 32 spans 6 to 12 degrees east and so holds 11.27. The skip comes after the geographic
    // formats, which have been checked by then even without the tool.
    if (!utmOf(latitude, longitude, 32, easting, northing))
        GTEST_SKIP() << "cs2cs is not installed";
    part->setOSDFormat(2);
    part->updateOSDText();
    // The entire line is compared. The casts cut the reference values to whole metres just as the
    // line does.
    EXPECT_EQ(part->osdText().toStdString(),
        prefix + "UTM 32:N" + pad + grouped((long long)easting) + " E" + pad + grouped((long long)northing)
            + heightPart);
    part->setOSDFormat(3);
    part->updateOSDText();
    const std::string reference = part->osdText().toStdString();
    EXPECT_EQ(reference.rfind(prefix + "UTMREF 32T ", 0), 0u) << reference;
    // The zone and band are checked above and the digits here; the letters of the 100 km square in
    // between are not compared.
    EXPECT_NE(reference.find(" " + fiveDigits((long long)std::floor(easting)) + " "
                  + fiveDigits((long long)std::floor(northing)) + pad),
        std::string::npos)
        << reference;
}

TEST_F(ViewOverlaysPart, NoInformationEmptiesTheLineAndTheCursorLineStays)
{
    makePart();
    placeCamera(46.5, 11.3, 2000.0);
    part->setOSDInfoType(1);
    part->updateOSDText();
    // Makes sure there was text to begin with; otherwise the empty line below would prove nothing.
    ASSERT_FALSE(part->osdText().isEmpty());
    part->setOSDInfoType(0);
    part->updateOSDText();
    EXPECT_TRUE(part->osdText().isEmpty());

    // The cursor's line comes from the pointer's moves, not from the frame;
    // without GL the pixel shows no terrain.
    part->setOSDInfoType(3);
    part->updateCursorOSD(10, 10);
    EXPECT_EQ(part->osdText().toStdString(), "<cursor position> unbekannt");
    part->updateOSDText();
    EXPECT_EQ(part->osdText().toStdString(), "<cursor position> unbekannt");
    // Without terrain the line is not drawn and the text is left alone.
    part->renderOSD();
    EXPECT_EQ(part->osdText().toStdString(), "<cursor position> unbekannt");
}

TEST_F(ViewOverlaysPart, MenuChoicesAreStoredAsTheirTexts)
{
    makePart();
    // The rows run in order on one part and build on each other: the codes 6 and -1 expect the
    // LATLON_D that code 5 stored. The information type differs, as its unlisted code 7 is stored
    // as UNKNOWN. Format 0 is stored as LATLON_DMS and reads back as 1, which is why the code and
    // the value read back are separate columns.
    const struct {
        void (ViewOverlays::*set)(int);
        int (ViewOverlays::*get)() const;
        const char* key;
        int code;
        const char* stored;
        int readBack;
    } cases[] = {
        { &ViewOverlays::setOSDInfoType, &ViewOverlays::osdInfoType, "OSD_INFO_TYPE", 1, "VIEWER", 1 },
        { &ViewOverlays::setOSDInfoType, &ViewOverlays::osdInfoType, "OSD_INFO_TYPE", 3, "CURSOR", 3 },
        { &ViewOverlays::setOSDInfoType, &ViewOverlays::osdInfoType, "OSD_INFO_TYPE", 0, "UNKNOWN", 0 },
        { &ViewOverlays::setOSDInfoType, &ViewOverlays::osdInfoType, "OSD_INFO_TYPE", 7, "UNKNOWN", 0 },
        { &ViewOverlays::setOSDFormat, &ViewOverlays::osdFormat, "OSD_FORMAT", 0, "LATLON_DMS", 1 },
        { &ViewOverlays::setOSDFormat, &ViewOverlays::osdFormat, "OSD_FORMAT", 2, "UTM", 2 },
        { &ViewOverlays::setOSDFormat, &ViewOverlays::osdFormat, "OSD_FORMAT", 3, "UTMREF", 3 },
        { &ViewOverlays::setOSDFormat, &ViewOverlays::osdFormat, "OSD_FORMAT", 4, "LATLON_DM", 4 },
        { &ViewOverlays::setOSDFormat, &ViewOverlays::osdFormat, "OSD_FORMAT", 5, "LATLON_D", 5 },
        // Codes outside the list leave the stored choice.
        { &ViewOverlays::setOSDFormat, &ViewOverlays::osdFormat, "OSD_FORMAT", 6, "LATLON_D", 5 },
        { &ViewOverlays::setOSDFormat, &ViewOverlays::osdFormat, "OSD_FORMAT", -1, "LATLON_D", 5 },
        { &ViewOverlays::setOSDHeightDatum, &ViewOverlays::osdHeightDatum, "OSD_HEIGHTDATUM", 1, "WGS84ELLPS", 1 },
        { &ViewOverlays::setOSDHeightDatum, &ViewOverlays::osdHeightDatum, "OSD_HEIGHTDATUM", 2, "WGS84ORTHO", 2 },
        { &ViewOverlays::setOSDHeightDatum, &ViewOverlays::osdHeightDatum, "OSD_HEIGHTDATUM", 4, "EGM08ORTHO", 4 },
        { &ViewOverlays::setOSDHeightDatum, &ViewOverlays::osdHeightDatum, "OSD_HEIGHTDATUM", 0, "EGM08ORTHO", 4 },
        { &ViewOverlays::setOSDHeightDatum, &ViewOverlays::osdHeightDatum, "OSD_HEIGHTDATUM", 5, "EGM08ORTHO", 4 },
    };
    for (const auto& c : cases) {
        // Taken anew for each row, so the count must rise by exactly one per call, also for a code
        // that leaves the stored choice alone.
        const int before = flagChanges;
        (part.get()->*c.set)(c.code);
        EXPECT_EQ(INIFile::instance().getString(c.key), c.stored) << c.key << " " << c.code;
        EXPECT_EQ((part.get()->*c.get)(), c.readBack) << c.key << " " << c.code;
        EXPECT_EQ(flagChanges, before + 1) << "the menus hear of each choice once: " << c.key << " " << c.code;
    }
}

TEST_F(ViewOverlaysPart, ThePoiLineGivesBackTheMarkerItSwitchedOn)
{
    // Needed before the parts are made: poiMarkerActive is true below because the controller's
    // current mode is NM_POI.
    useController("NM_POI");
    const struct {
        const char* shown;
        int poiChoices;
        bool shownAfter;
    } cases[] = {
        // The user had no marker: the POI line brings it and takes it
        // away again, however often the POI line was chosen.
        { "0", 1, false },
        { "0", 2, false },
        { "0", 3, false },
        // The user's own marker stays.
        { "1", 1, true },
        { "1", 2, true },
    };
    for (const auto& c : cases) {
        ini.set("SHOW_POIMARKER", c.shown);
        ini.set("OSD_INFO_TYPE", "VIEWER");
        // A fresh part for each row, so that what the last one remembered about the user's marker
        // does not reach the next.
        makePart();
        // From the second round on, the marker is already shown because of the POI line itself.
        // Taking that for the user's own choice would leave the marker on after the line has gone.
        for (int i = 0; i < c.poiChoices; ++i) {
            part->setOSDInfoType(2);
            EXPECT_TRUE(part->poiMarkerShown());
            EXPECT_TRUE(part->poiMarkerActive()) << "the POI mode is current";
        }
        part->setOSDInfoType(1);
        EXPECT_EQ(part->poiMarkerShown(), c.shownAfter) << c.shown << " " << c.poiChoices;
        EXPECT_EQ(part->poiMarkerActive(), c.shownAfter) << c.shown << " " << c.poiChoices;
    }
}

TEST_F(ViewOverlaysPart, TheMarkerFollowsTheModeAndItsSwitchTakesThePoiLine)
{
    useController("NM_HELICOPTER");
    makePart();
    ASSERT_TRUE(part->poiMarkerShown());
    // Only the part is told of the new mode; the controller stays in NM_HELICOPTER. Shown is the
    // user's wish, active also needs the POI mode, so the wish holds while the active state goes
    // on and off.
    part->navigationModeChanged("NM_POI");
    EXPECT_TRUE(part->poiMarkerActive());
    part->navigationModeChanged("NM_HELICOPTER");
    EXPECT_FALSE(part->poiMarkerActive());
    EXPECT_EQ(activeChanges, (std::vector<bool> { true, false }));
    EXPECT_EQ(markerWishes, 2) << "the overview map follows each change";

    // Another mode: asked for but not shown. Switching the marker off while
    // the line shows the point of interest hands the line to the camera.
    part->setOSDInfoType(2);
    EXPECT_TRUE(part->poiMarkerShown());
    EXPECT_FALSE(part->poiMarkerActive());
    part->setPoiMarkerEnabled(false);
    EXPECT_EQ(part->osdInfoType(), 1);
    EXPECT_FALSE(part->poiMarkerShown());
}

TEST(ViewOverlaysPlace, TheToolTipSitsCentredAboveThePointInsideTheView)
{
    const QPoint origin(100, 50);
    const QSize view(400, 300);
    const QSize tip(80, 20);
    // Worked through: (300, 250) less the origin is (200, 200); half the tip's width and its full
    // height off give (160, 180). Left, 10 - 40 is held at 0. Right, 395 - 40 = 355 is held at 400
    // - 80 = 320. At the top, 5 - 20 is held at 20, and at the bottom, 310 - 20 = 290 is held at
    // 300 - 20 = 280.
    const struct {
        QPoint screen;
        QPoint place;
    } cases[] = {
        { { 300, 250 }, { 160, 180 } }, // centred above the point
        { { 110, 250 }, { 0, 180 } }, // not past the left edge
        { { 495, 250 }, { 320, 180 } }, // not past the right edge
        { { 300, 55 }, { 160, 20 } }, // at least a line below the top
        { { 300, 360 }, { 160, 280 } }, // not below the bottom
    };
    for (const auto& c : cases)
        EXPECT_EQ(ViewOverlays::toolTipPlace(c.screen, tip, origin, view), c.place)
            << c.screen.x() << "," << c.screen.y();
}

TEST(ViewOverlaysPlace, CompassAndLogoFromTheirKeys)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    EXPECT_EQ(ViewOverlays::compassViewport(), QRect(10, 10, 100, 100));
    EXPECT_EQ(ViewOverlays::logoViewport(640), QRect(640 - 128 - 10, 10, 128, 64));

    // The logo is placed from the right edge: a width of 200 gives 640 - 200 - 10 = 430, and a
    // distance of 0 gives 640 - 128 = 512. Sizes of zero or less become 1. Each row changes one
    // key, and the other rectangle must stay as it was.
    const struct {
        const char* key;
        const char* value;
        QRect compass;
        QRect logo;
    } cases[] = {
        { "COMPASS_POS_X", "30", QRect(30, 10, 100, 100), QRect(502, 10, 128, 64) },
        { "COMPASS_SIZE_Y", "0", QRect(10, 10, 100, 1), QRect(502, 10, 128, 64) },
        { "COMPASS_SIZE_X", "-40", QRect(10, 10, 1, 100), QRect(502, 10, 128, 64) },
        { "LOGO_SIZE_X", "200", QRect(10, 10, 100, 100), QRect(430, 10, 200, 64) },
        { "LOGO_DISTANCE_X", "0", QRect(10, 10, 100, 100), QRect(512, 10, 128, 64) },
        { "LOGO_DISTANCE_Y", "25", QRect(10, 10, 100, 100), QRect(502, 25, 128, 64) },
        // A value that does not read is the key's default, not a failed frame.
        { "COMPASS_POS_Y", "12px", QRect(10, 10, 100, 100), QRect(502, 10, 128, 64) },
        { "LOGO_SIZE_Y", "high", QRect(10, 10, 100, 100), QRect(502, 10, 128, 64) },
    };
    for (const auto& c : cases) {
        // A scope for each row, so that its key is gone again in the next: the second row expects
        // the compass back at x = 10 after the first moved it to 30.
        configtest::IniScope scope;
        scope.set(c.key, c.value);
        EXPECT_EQ(ViewOverlays::compassViewport(), c.compass) << c.key << "=" << c.value;
        EXPECT_EQ(ViewOverlays::logoViewport(640), c.logo) << c.key << "=" << c.value;
    }
}

TEST_F(ViewOverlaysPart, LayoutKeysThatDoNotReadGiveTheirDefaults)
{
    // The keys are set before makePart so that the part sees them from the start. The readable 7
    // in between shows that one bad value does not drag its neighbours back to their defaults.
    ini.set("OSD_POSITION_X", "left");
    ini.set("OSD_POSITION_Y", "7");
    ini.set("OSD_FONT_SIZE", "12pt");
    ini.set("SHOW_LOGO", "1");
    ini.set("SHOW_COMPASS", "0");
    ini.set("SHOW_OSD", "0");
    makePart();
    EXPECT_EQ(part->osdPositionX(), 0);
    EXPECT_EQ(part->osdPositionY(), 7);
    EXPECT_EQ(part->osdFontSize(), 12);
    EXPECT_TRUE(part->logoShown());
    EXPECT_FALSE(part->compassShown());
    EXPECT_FALSE(part->osdVisible());
    EXPECT_EQ(part->compass(), nullptr) << "made once GL is started";
    // The part leaves the compass unmade even though the initialised hook says true; this call is
    // what makes it and the logo.
    part->createDecorations();
    EXPECT_NE(part->compass(), nullptr);
    EXPECT_NE(part->logo(), nullptr);
}

} // namespace viewoverlaystest
