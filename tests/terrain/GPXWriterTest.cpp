// The GPX writer: the document it writes, read back by GDAL's GPX driver
// (ogrinfo) and as text for what the driver rounds.

#include "terrain/gpx/GPXDocument.h"
#include "terrain/gpx/GPXWriterQt.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function that returns a value. A file
// that does not open is recorded as a failure, and the caller's own text checks then run on an
// empty string.
QString gpxText(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

// A run that does not start, does not end within a minute or exits with an error is recorded as a
// failure, with ogrinfo's own error output shown for a bad exit code. Whatever it printed is still
// returned.
QString gpxOgrinfo(const QString& path, const QString& layer)
{
    QProcess process;
    process.start("ogrinfo", { "-ro", path, layer });
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Infinity stands for "no elevation": setElevation is then not called at all, which lets a test
// tell a point without a height from one at height 0.
GPXPoint* gpxPoint(double lat, double lon, double ele = std::numeric_limits<double>::infinity())
{
    auto* p = new GPXPoint(lat, lon);
    if (ele != std::numeric_limits<double>::infinity())
        p->setElevation(ele);
    return p;
}

} // namespace

TEST(GPXWriter, TrackAndWaypointsReadBackThroughGdal)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("route.gpx");
    GPXDocument document;
    auto* segment = new GPXTrackSegment();
    // Points are given latitude first, while GDAL prints longitude first, so (47.1, 11.2) is
    // expected back as "11.2 47.1".
    segment->setPoints({ gpxPoint(47.1, 11.2, 1500), gpxPoint(47.2, 11.3) });
    auto* track = new GPXTrack();
    track->name = L"A";
    track->setSegments({ segment });
    document.setTracks({ track });
    // Added after the track, written before it.
    document.setWaypoints({ gpxPoint(47.91827364554637, 11.5, 1234.5678) });
    ASSERT_TRUE(GPXWriterQt().write(path.toStdString(), document));

    const QString tracks = gpxOgrinfo(path, "tracks");
    EXPECT_TRUE(tracks.contains("Feature Count: 1") || tracks.contains("OGRFeature(tracks):0")) << tracks.toStdString();
    EXPECT_TRUE(tracks.contains("name (String) = A")) << tracks.toStdString();
    EXPECT_TRUE(tracks.contains("MULTILINESTRING ((11.2 47.1,11.3 47.2))")) << tracks.toStdString();
    const QString points = gpxOgrinfo(path, "track_points");
    EXPECT_TRUE(points.contains("ele (Real) = 1500")) << points.toStdString();
    // One hit for two points shows that the ele element is left out, not written with a filler
    // value.
    EXPECT_EQ(points.count("ele (Real) = "), 1) << "the second point has no elevation";
    EXPECT_TRUE(points.contains("POINT (11.3 47.2)")) << points.toStdString();
    const QString waypoints = gpxOgrinfo(path, "waypoints");
    EXPECT_TRUE(waypoints.contains("ele (Real) = 1234.57")) << waypoints.toStdString();

    const QString text = gpxText(path);
    EXPECT_FALSE(text.startsWith("<?xml")) << "no XML declaration";
    EXPECT_TRUE(text.contains("creator=\"DidedezEzavaz\""));
    EXPECT_TRUE(text.contains("version=\"1.1\""));
    EXPECT_TRUE(text.contains("xmlns=\"http://www.topografix.com/GPX/1/1\""));
    EXPECT_TRUE(text.contains(
        "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\""));
    // Coordinates keep all sixteen digits, while the elevation 1234.5678 is cut to six and comes
    // out as 1234.57.
    EXPECT_TRUE(text.contains("lat=\"47.91827364554637\"")) << "sixteen significant digits";
    EXPECT_TRUE(text.contains("<ele>1234.57</ele>"));
    // indexOf gives -1 for a missing text, which would also count as smaller. The waypoint and
    // name checks around these lines rule that out.
    EXPECT_LT(text.indexOf("<wpt"), text.indexOf("<trk>"));
    EXPECT_LT(text.indexOf("<name>A</name>"), text.indexOf("<trkseg>"));
    EXPECT_TRUE(text.contains(QRegularExpression("\n <trk>\n  <name>A</name>\n  <trkseg>\n   <trkpt"))) << "one blank per level";
}

TEST(GPXWriter, CreatorEmptyPartsAndUnwritableFiles)
{
    QTemporaryDir dir;
    GPXDocument document;
    document.creator = "Routenplaner";
    // The two tracks differ on purpose: one has no segment and ends after its name, the other has
    // a segment without points, which must appear as a self-closed trkseg.
    auto* empty = new GPXTrack();
    empty->name = L"leer";
    auto* withEmptySegment = new GPXTrack();
    withEmptySegment->name = L"Tour \u00fcber den Grat";
    withEmptySegment->setSegments({ new GPXTrackSegment() });
    document.setTracks({ empty, withEmptySegment });
    const QString path = dir.filePath("empty.gpx");
    ASSERT_TRUE(GPXWriterQt().write(path.toStdString(), document));
    const QString text = gpxText(path);
    EXPECT_TRUE(text.contains("creator=\"Routenplaner\""));
    EXPECT_TRUE(text.contains("<trk>\n  <name>leer</name>\n </trk>"));
    EXPECT_TRUE(text.contains("<name>Tour \u00fcber den Grat</name>\n  <trkseg/>"));
    EXPECT_TRUE(gpxOgrinfo(path, "tracks").contains("name (String) = Tour \u00fcber den Grat"));

    // The parent folders do not exist. The writer must report that by returning false, and leave
    // no file behind.
    EXPECT_FALSE(GPXWriterQt().write(dir.filePath("no/such/folder/x.gpx").toStdString(), document));
    EXPECT_FALSE(QFile::exists(dir.filePath("no/such/folder/x.gpx")));
}
