// The program's GPX driver: reading (ids, default names, heights from the
// terrain, what is skipped), writing GPX 1.1, the round trip with GDAL's
// own GPX reader and writer (run as ogrinfo / ogr2ogr), and damaged files.

#include "engine/heights/HeightQuery.h"
#include "shapelib/OGR_GPX_Datasource.h"
#include "shapelib/OGR_GPX_Driver.h"
#include "shapelib/OGR_GPX_Layer.h"
#include "shapelib/SHPShapefile.h"
#include "tests/CapturedLog.h"
#include "tests/config/IniScope.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The height of the test raster in metres. Feature heights are expected as ten times this value
// unless a test changes SHAPE_ZSCALE.
const float kTerrain = 1234.0f;

// A flat terrain raster of WGS 84 over longitudes 9..12, latitudes 46..48.
std::string writeFlatTerrain(const std::string& path, float height)
{
    // Registration has to come before the lookup of the GTiff driver by name.
    GDALAllRegister();
    GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(path.c_str(), 30, 20, 1, GDT_Float32, nullptr);
    // Starts at the north-west corner and steps 0.1 degree per cell: 30 columns reach lon 12 and
    // 20 rows reach lat 46. A point at lat 47, lon 11 is therefore on the terrain, one at lat 10
    // is not.
    double transform[6] = { 9.0, 0.1, 0.0, 48.0, 0.0, -0.1 };
    ds->SetGeoTransform(transform);
    OGRSpatialReference reference;
    reference.importFromEPSG(4326);
    ds->SetSpatialRef(&reference);
    std::vector<float> values(600, height);
    EXPECT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 30, 20, values.data(), 30, 20, GDT_Float32, 0, 0, nullptr),
        CE_None);
    // The file is complete on disk after closing, which the height query needs when it opens the
    // path.
    GDALClose(ds);
    return path;
}

// Gives each test a temporary folder, a flat terrain and the driver that reads heights from it.
// The driver gets a plain pointer to the heights, so the fixture has to keep them alive while the
// driver uses them.
struct GpxFixture : testing::Test {
    configtest::IniScope ini;
    QTemporaryDir dir;
    std::unique_ptr<HeightQuery> heights;
    OGR_GPX_Driver* driver = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        heights = std::make_unique<HeightQuery>(shp::defaultShapeDatum(), 100.0);
        ASSERT_TRUE(heights->addSurface(writeFlatTerrain(dir.filePath("flat.tif").toStdString(), kTerrain), 0.0f, false));
        // The heights must have their surface before the driver is used. The returned pointer is
        // not deleted here, since GDAL's driver manager knows the same driver by name.
        driver = shp::registerGpxDriver(heights.get());
    }
    // Runs before the fixture's members are destroyed, so the driver is told to let go of the
    // heights while they still exist.
    void TearDown() override { shp::gpxDriverHeightsGone(heights.get()); }

    std::string file(const std::string& name, const std::string& content)
    {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        QFile f(QString::fromStdString(path));
        // Opening for writing truncates, so a loop can reuse one file name for its cases. The file
        // is flushed and closed when f goes out of scope, before the caller opens the path.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.data(), qint64(content.size()));
        return path;
    }
    std::string gpx(const std::string& name, const std::string& body)
    {
        // Wraps the body in a GPX 1.1 root with a default namespace, so elements in the body need
        // no prefix.
        return file(name, "<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">" + body + "</gpx>");
    }
    static std::string readAll(const std::string& path)
    {
        // A file that cannot be opened gives an empty string, which looks the same as an empty
        // file.
        QFile f(QString::fromStdString(path));
        f.open(QIODevice::ReadOnly);
        return f.readAll().toStdString();
    }
};

struct Read {
    std::string name;
    OGRwkbGeometryType type;
};

// Reads the layer from the start and checks on the way that the feature ids run 0, 1, 2 without
// gaps. A feature without geometry is reported as wkbNone.
std::vector<Read> features(OGRLayer* layer)
{
    std::vector<Read> out;
    layer->ResetReading();
    while (OGRFeature* f = layer->GetNextFeature()) {
        EXPECT_EQ(f->GetFID(), GIntBig(out.size()));
        out.push_back({ f->GetFieldAsString("NAME"), f->GetGeometryRef() ? f->GetGeometryRef()->getGeometryType() : wkbNone });
        // GetNextFeature hands over ownership, so each feature is deleted once its values are
        // copied.
        delete f;
    }
    return out;
}

} // namespace

TEST_F(GpxFixture, ReadsWaypointsRoutesAndTracksInDocumentOrder)
{
    // Default names are numbered per kind and skipped elements take no number, so the second wpt
    // of the first case is Waypoint 1. A route stays even when none of its points can be used,
    // unlike a trk without trkseg. In the last case the name joins plain text and CDATA around a
    // comment into A&B.
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> names;
    } cases[] = {
        { "a wpt without lon is skipped", "<wpt lat=\"47\"/><wpt lat=\"47\" lon=\"11\"/>", { "Waypoint 1" } },
        { "order trk, wpt, rte",
            "<trk><trkseg><trkpt lat=\"47\" lon=\"11\"/></trkseg></trk><wpt lat=\"47\" lon=\"11\"/>"
            "<rte><rtept lat=\"47\" lon=\"11\"/></rte>",
            { "Track 1", "Waypoint 1", "Route 1" } },
        { "a trk without trkseg is skipped and not counted",
            "<trk><name>x</name></trk><trk><trkseg><trkpt lat=\"47\" lon=\"11\"/></trkseg></trk>", { "Track 1" } },
        { "a track is named by its first point",
            "<trk><trkseg><trkpt lat=\"47\" lon=\"11\"><name>Gipfel</name></trkpt></trkseg></trk>", { "Gipfel" } },
        { "a route of points without coordinates stays", "<rte><rtept/><rtept lat=\"x\" lon=\"1\"/></rte>",
            { "Route 1" } },
        { "other elements, prefixed names and comments are skipped",
            "<metadata><name>m</name></metadata><gpx:wpt lat=\"1\" lon=\"1\"/><!-- c --><wpt lon=\"11\" lat=\"47\">"
            "<name>A<![CDATA[&B]]><!-- no --></name></wpt>",
            { "A&B" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        std::unique_ptr<OGR_GPX_Datasource> source(driver->Open(gpx("case.gpx", c.body).c_str(), 0, &error));
        ASSERT_TRUE(source) << error;
        ASSERT_EQ(source->GetLayerCount(), 1);
        std::vector<std::string> names;
        for (const Read& r : features(source->GetLayer(0)))
            names.push_back(r.name);
        // Comparing the whole list checks the names, the number of features and their order at
        // once.
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(GpxFixture, PointsTakeTheTerrainHeightNotTheirEle)
{
    // The first waypoint lies on the raster, the second at lat 10 far south of it. Both carry an
    // ele of 2000, which must not show up in any height.
    const std::string path = gpx("heights.gpx",
        "<wpt lat=\"47.5\" lon=\"11.25\"><ele>2000</ele></wpt><wpt lat=\"10\" lon=\"11\"><ele>2000</ele></wpt>"
        "<trk><trkseg><trkpt lat=\"47\" lon=\"10\"/><trkpt lat=\"47.1\" lon=\"10.1\"/></trkseg><trkseg/>"
        "<trkseg><trkpt/></trkseg></trk>");
    std::unique_ptr<OGR_GPX_Datasource> source(driver->Open(path.c_str(), 0, nullptr));
    ASSERT_TRUE(source);
    OGRLayer* layer = source->GetLayer(0);
    ASSERT_EQ(layer->GetFeatureCount(), 3);
    // GetFeature returns objects that the caller owns, hence the unique_ptrs.
    std::unique_ptr<OGRFeature> on(layer->GetFeature(0)), off(layer->GetFeature(1)), track(layer->GetFeature(2));
    ASSERT_TRUE(on && off && track);
    EXPECT_EQ(layer->GetFeature(3), nullptr);
    const OGRPoint* p = on->GetGeometryRef()->toPoint();
    EXPECT_EQ(p->getGeometryType(), wkbPoint25D);
    EXPECT_DOUBLE_EQ(p->getX(), 11.25);
    EXPECT_DOUBLE_EQ(p->getY(), 47.5);
    // 1234 m of terrain becomes 12340 with the default height scale.
    EXPECT_NEAR(p->getZ(), 10.0 * kTerrain, 1e-3);
    EXPECT_EQ(off->GetGeometryRef()->toPoint()->getZ(), 0.0) << "off the terrain";
    const OGRMultiLineString* lines = track->GetGeometryRef()->toMultiLineString();
    EXPECT_EQ(lines->getGeometryType(), wkbMultiLineString25D);
    ASSERT_EQ(lines->getNumGeometries(), 2) << "a trkseg without trkpt adds no part, one without coordinates an empty one";
    EXPECT_EQ(lines->getGeometryRef(0)->getNumPoints(), 2);
    EXPECT_EQ(lines->getGeometryRef(1)->getNumPoints(), 0);
    EXPECT_STREQ(on->GetFieldAsString("FONT"), "Arial");
    EXPECT_EQ(on->GetFieldAsInteger("LINE"), 1);
    EXPECT_EQ(on->GetFieldAsDouble("SIZE"), 50.0);
    EXPECT_STREQ(on->GetFieldAsString("FONT_COLOR"), "#FFFFFF");
    EXPECT_STREQ(on->GetFieldAsString("GROUP_L_0"), "Eigene Touren");
    // The second group level is the file's name without its folder.
    EXPECT_STREQ(on->GetFieldAsString("GROUP_L_1"), "heights.gpx");
    EXPECT_TRUE(layer->GetSpatialRef()->IsSame(p->getSpatialReference()));

    // A scene that keeps its heights in metres gets metres.
    ini.set("SHAPE_ZSCALE", "1");
    // The source is opened again after the setting changes, and the same waypoint now has z 1234
    // instead of 12340.
    std::unique_ptr<OGR_GPX_Datasource> metres(driver->Open(path.c_str(), 0, nullptr));
    std::unique_ptr<OGRFeature> first(metres->GetLayer(0)->GetFeature(0));
    EXPECT_NEAR(first->GetGeometryRef()->toPoint()->getZ(), kTerrain, 1e-3);
}

TEST_F(GpxFixture, NamesAreKeptAsLatin1)
{
    std::unique_ptr<OGR_GPX_Datasource> source(
        driver->Open(gpx("hütte.gpx", "<wpt lat=\"47\" lon=\"11\"><name>Hütte €</name></wpt>").c_str(), 0, nullptr));
    ASSERT_TRUE(source);
    std::unique_ptr<OGRFeature> f(source->GetLayer(0)->GetFeature(0));
    // The umlaut becomes the single byte FC. The euro sign has no place in Latin-1 and turns into
    // a question mark.
    EXPECT_EQ(std::string(f->GetFieldAsString("NAME")), "H\xFCtte ?");
    EXPECT_EQ(std::string(f->GetFieldAsString("GROUP_L_1")), "h\xFCtte.gpx");
}

TEST_F(GpxFixture, CapabilitiesAndWhatDoesNotOpen)
{
    const std::string valid = gpx("valid.gpx", "<wpt lat=\"47\" lon=\"11\"/>");
    // The second argument asks for update access, which is refused even for a valid file.
    EXPECT_EQ(driver->Open(valid.c_str(), 1, nullptr), nullptr) << "update refused";
    std::unique_ptr<OGR_GPX_Datasource> opened(driver->Open(valid.c_str(), 0, nullptr));
    ASSERT_TRUE(opened);
    // Capability names are matched without regard to case, as the spelling here and in
    // createdatasource below shows.
    EXPECT_TRUE(opened->GetLayer(0)->TestCapability("randomread"));
    EXPECT_TRUE(opened->GetLayer(0)->TestCapability("FastFeatureCount"));
    EXPECT_FALSE(opened->GetLayer(0)->TestCapability("SequentialWrite"));
    EXPECT_FALSE(opened->GetLayer(0)->TestCapability("RandomWrite"));
    // A source has a single layer, so index 1 gives null.
    EXPECT_EQ(opened->GetLayer(1), nullptr);
    EXPECT_FALSE(opened->TestCapability("CreateLayer"));
    EXPECT_TRUE(driver->TestCapability("createdatasource"));
    EXPECT_FALSE(driver->TestCapability("DeleteDataSource"));
    EXPECT_STREQ(driver->GetName(), "GPS Exchange Format");
}

TEST_F(GpxFixture, DamagedFilesGiveNoSourceAndAClearReason)
{
    // 100,000 open elements without an end. The reader has to stop on depth, so the reason differs
    // from that of a file that is merely cut short.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    // A file can be well-formed and still fail: without a usable waypoint, route or track there is
    // no source, and a latitude of 200 or nan does not count as usable. A document type is refused
    // as such, so the entities declared in it are not expanded into a name.
    struct Case {
        const char* what;
        std::string content;
        const char* reason;
    } cases[] = {
        { "not XML", "this is no XML at all", "not well-formed" },
        { "cut short", "<gpx><wpt lat=\"47\" lon=\"11\"/><trk><trkseg><trkpt lat=\"4", "not well-formed" },
        { "metadata only", "<gpx><metadata><name>m</name></metadata></gpx>", "no waypoint" },
        { "empty file", "", "not well-formed" },
        { "nested without end", "<gpx>" + deep, "nested deeper" },
        { "entity expansion", "<!DOCTYPE gpx [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]><gpx><wpt lat=\"1\" lon=\"1\"><name>&b;</name></wpt></gpx>",
            "document type" },
        { "latitude of 200 only", "<gpx><wpt lat=\"200\" lon=\"11\"/><wpt lat=\"nan\" lon=\"11\"/></gpx>", "no waypoint" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = file("damaged.gpx", c.content);
        std::string error;
        EXPECT_EQ(driver->Open(path.c_str(), 0, &error), nullptr);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The reason also names the file, so a message is useful without its context.
        EXPECT_NE(error.find("damaged.gpx"), std::string::npos) << error;
        // Through the generic open no other driver takes it over.
        CPLPushErrorHandler(CPLQuietErrorHandler);
        // With no list of drivers given, GDAL may try every registered one, including its own GPX
        // reader. The null result shows that none of them accepts what this driver refused.
        GDALDatasetH any = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        const std::string message = CPLGetLastErrorMsg();
        CPLPopErrorHandler();
        EXPECT_EQ(any, nullptr);
        if (any)
            GDALClose(any);
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    EXPECT_TRUE(QFile::exists(dir.filePath("damaged.gpx"))) << "nothing deleted";
}

TEST_F(GpxFixture, AnInvalidPointIsSkippedWithOneLogLine)
{
    // Latitude 200 and longitude -181 are out of range. The waypoint disappears altogether, while
    // the route stays with its one good point.
    const std::string path = gpx("range.gpx",
        "<wpt lat=\"200\" lon=\"11\"/><wpt lat=\"47\" lon=\"11\"/><rte><rtept lat=\"47\" lon=\"-181\"/>"
        "<rtept lat=\"47\" lon=\"11\"/></rte>");
    testsupport::CapturedLog log(1);
    std::unique_ptr<OGR_GPX_Datasource> source(driver->Open(path.c_str(), 0, nullptr));
    // Taken right after the open, so the lines counted below are those of this one read.
    const std::string lines = log.take();
    ASSERT_TRUE(source);
    const std::vector<Read> read = features(source->GetLayer(0));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].name, "Waypoint 1");
    // The dropped waypoint uses no id, so the route has id 1.
    std::unique_ptr<OGRFeature> route(source->GetLayer(0)->GetFeature(1));
    EXPECT_EQ(route->GetGeometryRef()->toLineString()->getNumPoints(), 1);
    // Both bad points are reported together in a single line that gives their number.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_NE(lines.find("2 point(s)"), std::string::npos) << lines;
}

namespace {

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when absent.
long gpxStatusKiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const long kGpxPeakPerFileByte = 30; // the checkers' shadow memory and quarantine
#else
// The file's bytes, the parsed points and the track's geometry come to about
// six times the file; the allocator's arenas add a little. A read that held
// the document as a tree of its elements took 44 times.
const long kGpxPeakPerFileByte = 8;
#endif

} // namespace

// A track of 300,000 points (12 MB) as a GPS logger writes it, read in a
// child process of its own: the peak memory of the read stays within a few
// times the file (the document is not held as a tree of its elements, nor
// read into a buffer of the largest size allowed), and the track holds all
// its points.
TEST_F(GpxFixture, ALongTrackIsReadWithMemoryNearItsPoints)
{
    // In this style the child starts the test program afresh and runs this test again up to the
    // EXPECT_EXIT, instead of inheriting the parent's memory by a fork. The child therefore has
    // its own folder and writes the long file itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int count = 300000;
    std::string content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"logger\" "
                          "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>Lange Tour</name><trkseg>\n";
    // A point line is 41 bytes long, so 42 per point plus 200 for head and tail holds the whole
    // text without growing the string.
    content.reserve(std::size_t(count) * 42 + 200);
    for (int i = 0; i < count; ++i) {
        char line[80];
        // The last point is at lat 47.299999, lon 11.599998. The values stay in range and keep
        // their width of nine characters, which makes the lines equally long.
        std::snprintf(line, sizeof line, "<trkpt lat=\"%.6f\" lon=\"%.6f\"/>\n", 47.0 + i * 1e-6, 11.0 + i * 2e-6);
        content += line;
    }
    content += "</trkseg></trk>\n</gpx>\n";
    const std::string path = file("long.gpx", content);
    const long fileKiB = long(content.size() / 1024);
    // Only the size is needed from here on, so the text is released before the child measures its
    // memory.
    content = std::string();
    // The child exits with 0 if the read succeeded, the high-water mark was reset, the baseline
    // could be read, all points arrived and the growth stayed within the bound. For a file of
    // about 12,000 KiB a factor of 8 allows about 96,000 KiB. The peak is read before GetFeature,
    // so memory which that call needs is not counted. The message on stderr must also match the
    // given text.
    EXPECT_EXIT(
        {
            // The peak from here on: the kernel's high-water mark starts again.
            QFile clear(QStringLiteral("/proc/self/clear_refs"));
            const bool cleared = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
            clear.close();
            const long before = gpxStatusKiB("VmRSS");
            OGR_GPX_Layer layer(path, false, nullptr);
            std::string error;
            const bool read = layer.readFile(&error);
            const long peak = gpxStatusKiB("VmHWM");
            std::unique_ptr<OGRFeature> track(layer.GetFeature(0));
            const OGRGeometry* geometry = track ? track->GetGeometryRef() : nullptr;
            const int points = geometry && wkbFlatten(geometry->getGeometryType()) == wkbMultiLineString
                    && geometry->toMultiLineString()->getNumGeometries() == 1
                ? geometry->toMultiLineString()->getGeometryRef(0)->getNumPoints()
                : -1;
            const long growth = peak - before;
            std::fprintf(stderr, "%s points %d, peak growth %ld KiB for a file of %ld KiB (bound %ld KiB)\n",
                error.c_str(), points, growth, fileKiB, kGpxPeakPerFileByte * fileKiB);
            // The child ends without the fixture's tear-down: its folder goes here.
            dir.remove();
            std::exit(read && cleared && before > 0 && points == count && growth <= kGpxPeakPerFileByte * fileKiB ? 0 : 1);
        },
        testing::ExitedWithCode(0), "points 300000, peak growth");
}

TEST_F(GpxFixture, WritesGpx11)
{
    const std::string path = dir.filePath("out.gpx").toStdString();
    {
        // No feature is added and SyncToDisk is not called: destroying the source is what writes
        // the file, so it is read after the block.
        std::unique_ptr<OGR_GPX_Datasource> created(driver->CreateDataSource(path.c_str(), nullptr));
        EXPECT_TRUE(created->GetLayer(0)->TestCapability("SequentialWrite"));
    }
    const std::string empty = readAll(path);
    // The file starts with the root element, without an XML declaration.
    EXPECT_EQ(empty.find("<?xml"), std::string::npos);
    for (const char* attribute : { "version=\"1.1\"", "creator=\"Vosklet\"", "xmlns=\"http://www.topografix.com/GPX/1/1\"",
             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
             "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\"" })
        EXPECT_NE(empty.find(attribute), std::string::npos) << attribute;
    EXPECT_NE(empty.find("/>"), std::string::npos) << "the bare root: " << empty;

    // Creating a source on an existing path is allowed and starts again with an empty layer.
    std::unique_ptr<OGR_GPX_Datasource> created(driver->CreateDataSource(path.c_str(), nullptr));
    OGRLayer* layer = created->GetLayer(0);
    OGRFeature feature(layer->GetLayerDefn());
    // The literal is split because c is a hexadecimal digit and would otherwise be read as part of
    // the escape.
    feature.SetField("NAME", "Br\xFC" "cke");
    feature.SetGeometryDirectly(new OGRPoint(11.391628457302916, 47.5));
    ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
    // CreateFeature writes the new id back into the feature passed to it.
    EXPECT_EQ(feature.GetFID(), 0);
    OGRMultiLineString lines;
    for (int part = 0; part < 3; ++part) {
        OGRLineString line;
        line.addPoint(11.0 + part, 47.0);
        line.addPoint(11.5 + part, 47.25);
        lines.addGeometry(&line);
    }
    OGRFeature track(layer->GetLayerDefn());
    track.SetGeometry(&lines);
    ASSERT_EQ(layer->CreateFeature(&track), OGRERR_NONE);
    OGRPolygon polygon;
    OGRFeature refused(layer->GetLayerDefn());
    refused.SetGeometry(&polygon);
    refused.SetFID(77);
    // A polygon has no counterpart in GPX. The refusal must leave no trace: the feature keeps its
    // id 77 and the layer still counts two features.
    EXPECT_EQ(layer->CreateFeature(&refused), OGRERR_UNSUPPORTED_GEOMETRY_TYPE);
    EXPECT_EQ(refused.GetFID(), 77);
    EXPECT_EQ(layer->GetFeatureCount(), 2);
    OGRFeatureDefn bare("bare");
    // Features take and release a reference on their definition, and the last release deletes it.
    // The extra reference keeps the count above zero, so this object on the stack is not deleted.
    bare.Reference();
    {
        OGRFeature unnamed(&bare);
        unnamed.SetGeometryDirectly(new OGRPoint(1, 2));
        ASSERT_EQ(layer->CreateFeature(&unnamed), OGRERR_NONE);
    }
    // Writes while the source is still open, so the file can be checked without destroying it.
    ASSERT_EQ(layer->SyncToDisk(), OGRERR_NONE);
    const std::string written = readAll(path);
    // Coordinates are written with 16 significant digits: 11.391628457302916 is rounded to
    // 11.39162845730292.
    EXPECT_NE(written.find("lon=\"11.39162845730292\""), std::string::npos) << written;
    EXPECT_NE(written.find("lat=\"47.5\""), std::string::npos);
    EXPECT_NE(written.find("<name>Br\xC3\xBC" "cke</name>"), std::string::npos) << "umlaut as two UTF-8 bytes";
    std::size_t segments = 0;
    for (std::size_t at = written.find("<trkseg>"); at != std::string::npos; at = written.find("<trkseg>", at + 1))
        ++segments;
    // The three parts of the one multi-line become three segments of a track.
    EXPECT_EQ(segments, 3u);
    EXPECT_NE(written.find("\n    <wpt"), std::string::npos) << "four blanks per level";
    std::size_t names = 0;
    // Searching for the tag without its closing bracket also finds an empty element. The point has
    // a name, the track's unset NAME gives an empty one and the last feature has no such field,
    // which makes two.
    for (std::size_t at = written.find("<name"); at != std::string::npos; at = written.find("<name", at + 1))
        ++names;
    EXPECT_EQ(names, 2u) << "the feature without a NAME field has no name";
}

// A line of a projected layer (UTM zone 32) is written in geographic
// WGS 84 like a point, where cs2cs puts its vertices.
TEST_F(GpxFixture, ProjectedLinesAreWrittenInWgs84WhereCs2csPutsThem)
{
    QProcess cs2cs;
    cs2cs.start(QStringLiteral("cs2cs"), { QStringLiteral("-f"), QStringLiteral("%.9f"), QStringLiteral("EPSG:32632"),
                                           QStringLiteral("EPSG:4326") });
    if (!cs2cs.waitForStarted())
        GTEST_SKIP() << "cs2cs is not installed";
    const double utm[2][2] = { { 605500.0, 5203000.0 }, { 601200.0, 5206900.0 } };
    for (const auto& p : utm)
        cs2cs.write(QByteArray::number(p[0], 'f', 3) + ' ' + QByteArray::number(p[1], 'f', 3) + '\n');
    // The end of input lets cs2cs finish. With the channel left open it would wait for more, and
    // so would the test.
    cs2cs.closeWriteChannel();
    ASSERT_TRUE(cs2cs.waitForFinished());
    // cs2cs answers in the reference's own axis order: latitude first.
    std::vector<std::pair<double, double>> expected;
    for (const QByteArray& line : cs2cs.readAllStandardOutput().split('\n')) {
        // simplified turns tabs and runs of blanks into single blanks. The empty piece after the
        // last line break has fewer than two values and is passed over.
        const QList<QByteArray> values = line.simplified().split(' ');
        if (values.size() >= 2)
            expected.emplace_back(values[1].toDouble(), values[0].toDouble());
    }
    ASSERT_EQ(expected.size(), 2u);

    const std::string path = dir.filePath("utm.gpx").toStdString();
    {
        std::unique_ptr<OGR_GPX_Datasource> created(driver->CreateDataSource(path.c_str(), nullptr));
        OGRLayer* layer = created->GetLayer(0);
        // Counted, as the layer's features keep it beyond this block.
        auto* zone32 = new OGRSpatialReference;
        zone32->importFromEPSG(32632);
        // Fixes x as easting and y as northing, in the order in which the vertices are added
        // below.
        zone32->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        OGRLineString line;
        line.assignSpatialReference(zone32);
        // Gives up the reference held here. The line has its own since assignSpatialReference, so
        // the object lives on.
        zone32->Release();
        for (const auto& p : utm)
            line.addPoint(p[0], p[1]);
        OGRFeature track(layer->GetLayerDefn());
        track.SetGeometry(&line);
        ASSERT_EQ(layer->CreateFeature(&track), OGRERR_NONE);
    }
    std::unique_ptr<GDALDataset> read(static_cast<GDALDataset*>(
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr)));
    ASSERT_TRUE(read);
    OGRLayer* layer = read->GetLayer(0);
    layer->ResetReading();
    std::unique_ptr<OGRFeature> feature(layer->GetNextFeature());
    ASSERT_TRUE(feature && feature->GetGeometryRef());
    // A track reads back as a line of several parts.
    const OGRGeometry* geometry = feature->GetGeometryRef();
    if (wkbFlatten(geometry->getGeometryType()) == wkbMultiLineString)
        geometry = geometry->toMultiLineString()->getGeometryRef(0);
    ASSERT_TRUE(geometry && wkbFlatten(geometry->getGeometryType()) == wkbLineString);
    const OGRLineString* line = geometry->toLineString();
    ASSERT_EQ(line->getNumPoints(), 2);
    for (int i = 0; i < 2; ++i) {
        // 1e-7 degree of latitude is about one centimetre on the ground.
        EXPECT_NEAR(line->getX(i), expected[std::size_t(i)].first, 1e-7) << "longitude of vertex " << i;
        EXPECT_NEAR(line->getY(i), expected[std::size_t(i)].second, 1e-7) << "latitude of vertex " << i;
    }
}

TEST_F(GpxFixture, AFailedWriteIsLoggedAndKeepsTheOlderFile)
{
    // An older file in a folder that cannot be written; where permissions
    // do not hold (the super-user), a path below that file.
    const std::string older = gpx("keep.gpx", "<wpt lat=\"47\" lon=\"11\"/>");
    const std::string before = readAll(older);
    const bool privileged = geteuid() == 0;
    // Both variants contain keep.gpx in the path, which the check of the log text relies on. Below
    // a regular file no folder can exist, so that path fails for the super-user too.
    const std::string path = privileged ? older + "/inside.gpx" : older;
    // Without write permission on the folder no entry can be created or replaced in it, although
    // the older file itself stays writable. The sync is expected to fail here, so the writer must
    // not simply overwrite the old file in place.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    testsupport::CapturedLog log(1);
    {
        std::unique_ptr<OGR_GPX_Datasource> created(driver->CreateDataSource(path.c_str(), nullptr));
        OGRFeature feature(created->GetLayer(0)->GetLayerDefn());
        feature.SetGeometryDirectly(new OGRPoint(1, 2));
        ASSERT_EQ(created->GetLayer(0)->CreateFeature(&feature), OGRERR_NONE);
        // The failed sync leaves the feature unsaved, so the destructor tries again. That is why
        // two log lines are expected.
        EXPECT_EQ(created->GetLayer(0)->SyncToDisk(), OGRERR_FAILURE);
    } // and once more from the destructor
    // Taken after the block so that the destructor's line is included.
    const std::string lines = log.take();
    // The folder must be writable again before QTemporaryDir can remove it with its content.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(readAll(older), before);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    EXPECT_NE(lines.find("keep.gpx"), std::string::npos);
}

namespace {

// Runs a GDAL command line program; its standard output.
std::string run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return std::string();
    }
    return process.readAllStandardOutput().toStdString();
}

} // namespace

TEST_F(GpxFixture, OurFilesReadByGdalAndGdalFilesReadByOurs)
{
    if (QProcess::execute("ogrinfo", { "--version" }) != 0)
        GTEST_SKIP() << "ogrinfo is not installed";
    // Ours → GDAL's GPX reader.
    const std::string ours = dir.filePath("ours.gpx").toStdString();
    {
        std::unique_ptr<OGR_GPX_Datasource> created(driver->CreateDataSource(ours.c_str(), nullptr));
        OGRLayer* layer = created->GetLayer(0);
        OGRFeature point(layer->GetLayerDefn());
        point.SetField("NAME", "Gipfel");
        point.SetGeometryDirectly(new OGRPoint(11.391628457302916, 47.123456789012345));
        ASSERT_EQ(layer->CreateFeature(&point), OGRERR_NONE);
        OGRFeature line(layer->GetLayerDefn());
        line.SetField("NAME", "Weg");
        auto* geometry = new OGRLineString;
        geometry->addPoint(11.1, 47.1);
        geometry->addPoint(11.2, 47.3);
        line.SetGeometryDirectly(geometry);
        ASSERT_EQ(layer->CreateFeature(&line), OGRERR_NONE);
    }
    // GDAL's reader offers waypoints and tracks as separate layers, where this program's driver
    // has a single one for both.
    const std::string waypoints = run("ogrinfo", { "-ro", "-al", "-q", QString::fromStdString(ours), "waypoints" });
    EXPECT_NE(waypoints.find("name (String) = Gipfel"), std::string::npos) << waypoints;
    // The text stops before the last digits of the latitude, so the match does not depend on how
    // many of them ogrinfo prints.
    EXPECT_NE(waypoints.find("POINT (11.3916284573029 47.123456789012"), std::string::npos) << waypoints;
    const std::string tracks = run("ogrinfo", { "-ro", "-al", "-q", QString::fromStdString(ours), "tracks" });
    EXPECT_NE(tracks.find("name (String) = Weg"), std::string::npos) << tracks;
    // A simple line is written as a track with one segment, which comes back as a multi-line of
    // one part.
    EXPECT_NE(tracks.find("MULTILINESTRING ((11.1 47.1,11.2 47.3))"), std::string::npos) << tracks;

    // GDAL's GPX writer → ours.
    const std::string csv = file("points.csv", "WKT,name\n\"POINT (11.5 47.25)\",Alm\n\"POINT (10.75 46.5)\",See\n");
    const std::string theirs = dir.filePath("theirs.gpx").toStdString();
    run("ogr2ogr", { "-f", "GPX", QString::fromStdString(theirs), QString::fromStdString(csv), "-a_srs", "EPSG:4326",
                       "-nlt", "POINT" });
    std::string error;
    std::unique_ptr<OGR_GPX_Datasource> source(driver->Open(theirs.c_str(), 0, &error));
    ASSERT_TRUE(source) << error;
    OGRLayer* layer = source->GetLayer(0);
    ASSERT_EQ(layer->GetFeatureCount(), 2);
    std::unique_ptr<OGRFeature> alm(layer->GetFeature(0)), see(layer->GetFeature(1));
    EXPECT_STREQ(alm->GetFieldAsString("NAME"), "Alm");
    EXPECT_STREQ(see->GetFieldAsString("NAME"), "See");
    EXPECT_DOUBLE_EQ(alm->GetGeometryRef()->toPoint()->getX(), 11.5);
    EXPECT_DOUBLE_EQ(alm->GetGeometryRef()->toPoint()->getY(), 47.25);
    EXPECT_DOUBLE_EQ(see->GetGeometryRef()->toPoint()->getX(), 10.75);
}

TEST_F(GpxFixture, TheGenericOpenReachesOurDriverAndTheRoundTripKeepsPositions)
{
    const std::string path = dir.filePath("trip.gpx").toStdString();
    {
        GDALDriver* ours = GetGDALDriverManager()->GetDriverByName("GPS Exchange Format");
        // The lookup by name has to give the driver that the fixture registered, otherwise the
        // rest would test another one.
        ASSERT_EQ(ours, driver);
        // The zero sizes and the unknown data type are GDAL's way to ask for a dataset of vectors
        // without a raster.
        std::unique_ptr<GDALDataset> created(ours->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        ASSERT_TRUE(created);
        OGRLayer* layer = created->GetLayer(0);
        OGRFeature point(layer->GetLayerDefn());
        point.SetField("NAME", "P");
        point.SetGeometryDirectly(new OGRPoint(11.391628457302916, 47.5));
        ASSERT_EQ(layer->CreateFeature(&point), OGRERR_NONE);
        OGRFeature line(layer->GetLayerDefn());
        auto* geometry = new OGRLineString;
        geometry->addPoint(11.1, 47.1);
        geometry->addPoint(11.2, 47.3);
        line.SetGeometryDirectly(geometry);
        ASSERT_EQ(layer->CreateFeature(&line), OGRERR_NONE);
    }
    std::unique_ptr<GDALDataset> opened(
        static_cast<GDALDataset*>(GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr)));
    ASSERT_TRUE(opened);
    // GDAL has a GPX driver of its own, so a successful open alone would not show which of the two
    // read the file.
    EXPECT_EQ(opened->GetDriver(), driver);
    OGRLayer* layer = opened->GetLayer(0);
    ASSERT_EQ(layer->GetFeatureCount(), 2);
    std::unique_ptr<OGRFeature> point(layer->GetFeature(0)), line(layer->GetFeature(1));
    EXPECT_STREQ(point->GetFieldAsString("NAME"), "P");
    // Equal to the 16-digit text in the file and not to the longer value that was set, so the
    // round trip keeps positions up to this rounding.
    EXPECT_EQ(point->GetGeometryRef()->toPoint()->getX(), 11.39162845730292);
    EXPECT_EQ(point->GetGeometryRef()->toPoint()->getY(), 47.5);
    // The point was created without a height. It gets one from the terrain when the file is read.
    EXPECT_NEAR(point->GetGeometryRef()->toPoint()->getZ(), 10.0 * kTerrain, 1e-3);
    EXPECT_STREQ(line->GetFieldAsString("NAME"), "Track 1") << "an unset NAME writes an empty name";
    const OGRMultiLineString* lines = line->GetGeometryRef()->toMultiLineString();
    ASSERT_EQ(lines->getNumGeometries(), 1);
    EXPECT_EQ(lines->getGeometryRef(0)->getX(1), 11.2);
}
