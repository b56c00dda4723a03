// A vector object as a GPX file: the proposed and the chosen file names,
// the line laid on the terrain with at most the limit of points, points and
// multi-lines, what is refused, and the file written by the program's GPX
// driver as ogrinfo reads it, or not written at all.
#include "terrain/gpx/GPXObjectExport.h"

#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <unistd.h>

#include <cmath>
#include <memory>

namespace {

// A terrain in WGS 84 over 10.9-11.5 E, 46.9-47.3 N: a slope east and
// waves north, 0.001 degree pixels.
std::string writeTerrain(const QString& folder)
{
    // Drivers have to be registered before one can be looked up by name; calling this again does
    // no harm.
    GDALAllRegister();
    const int width = 600, height = 400;
    const double west = 10.9, north = 47.3, pixel = 0.001;
    std::vector<float> samples(std::size_t(width * height));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            // Samples belong to pixel centres, hence the half: column 0 lies at 10.9005 and row 0
            // at 47.2995.
            const double lon = west + pixel * (column + 0.5);
            const double lat = north - pixel * (row + 0.5);
            // Rises from 1000 in the west to about 2200 in the east, with waves of 300 either way.
            // The height thus changes in both directions, and a mix-up of latitude and longitude
            // would show in the tests.
            samples[std::size_t(row * width + column)] = float(1000.0 + 2000.0 * (lon - west) + 300.0 * std::sin(lat * 60.0));
        }
    const std::string path = QDir(folder).filePath(QStringLiteral("terrain.tif")).toStdString();
    // The owner closes the dataset when the function ends, which writes out what GDAL still
    // buffers; the caller gets the path of a complete file.
    std::unique_ptr<GDALDataset> data(
        GetGDALDriverManager()->GetDriverByName("GTiff")->Create(path.c_str(), width, height, 1, GDT_Float32, nullptr));
    // In GDAL's order: west edge, pixel width, rotation, north edge, rotation, pixel height. The
    // height is negative because rows run southwards.
    double transform[6] = { west, pixel, 0, north, 0, -pixel };
    data->SetGeoTransform(transform);
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    data->SetSpatialRef(&wgs84);
    EXPECT_EQ(data->GetRasterBand(1)->RasterIO(
                  GF_Write, 0, 0, width, height, samples.data(), width, height, GDT_Float32, 0, 0),
        CE_None);
    return path;
}

// Runs the separate ogrinfo program, so the written file is judged by a reader outside the test.
// Failures are recorded without stopping; the caller then works with whatever was printed.
QString ogrinfo(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("ogrinfo"), arguments);
    EXPECT_TRUE(process.waitForStarted(10000)) << "ogrinfo (gdal-bin) is needed";
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The feature count of a layer as ogrinfo gives it; -1 when not listed.
int ogrFeatureCount(const QString& file, const QString& layer)
{
    const QString summary = ogrinfo({ QStringLiteral("-ro"), QStringLiteral("-so"), file, layer });
    // The label is 15 characters long, so the number starts at + 15 and ends at the line break:
    // "Feature Count: 1" gives 1.
    const int at = summary.indexOf(QStringLiteral("Feature Count: "));
    return at < 0 ? -1 : summary.mid(at + 15).section(QLatin1Char('\n'), 0, 0).toInt();
}

// Bases are constructed before members, so ApplicationFirst is complete before the list, a Qt
// widget, is built.
class GpxObjects : public testing::Test, navtest::ApplicationFirst {
protected:
    // An object of the list's shapefile over a feature of the wkt geometry.
    shp::SHPObject* object(const QString& wkt, const char* name = "Weg")
    {
        // The definition is reference counted. The feature takes a reference of its own, so after
        // the Release() below the definition lives exactly as long as features use it.
        auto* definition = new OGRFeatureDefn("test");
        definition->Reference();
        OGRFieldDefn field("NAME", OFTString);
        // The definition copies the field, so a local is enough.
        definition->AddFieldDefn(&field);
        OGRFeature* feature = OGRFeature::CreateFeature(definition);
        definition->Release();
        feature->SetField("NAME", name);
        OGRGeometry* geometry = nullptr;
        // Keeps the Latin-1 bytes alive while the parser and the failure message read them.
        const QByteArray text = wkt.toLatin1();
        EXPECT_EQ(OGRGeometryFactory::createFromWkt(text.constData(), nullptr, &geometry), OGRERR_NONE)
            << text.constData();
        // Hands the geometry over to the feature; it must not be deleted here.
        feature->SetGeometryDirectly(geometry);
        shp::SHPShapefile* file = list.shapefile();
        auto port = std::make_unique<shp::SHPObjectPersistentDataPort>(file, feature);
        // The object is constructed with the bare pointer and becomes the owner only through
        // takePort(). The order matters, since the unique_ptr is empty once it has been moved.
        auto* made = new shp::SHPObject(file, port.get());
        made->takePort(std::move(port));
        file->addObject(made);
        return made;
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Asserted, because the tests compare exported heights with this surface and mean nothing
        // without it.
        ASSERT_TRUE(heights.addSurface(writeTerrain(dir.path()), 0.0f, false));
    }

    configtest::IniScope ini;
    shp::SHPListView list;
    QTemporaryDir dir;
    // The radius is the one the straight tour's end point is computed with.
    HeightQuery heights { Datum::sphere(6378137.0), 0.0 };
};

} // namespace

TEST(GpxObjectExportNames, ProposedAndChosenNames)
{
    // Slash, backslash, star, question mark, angle brackets and bar each become one space, and
    // double quotes become single ones, while the colon stays. Spaces are not merged, so the
    // neighbours > and | leave two of them.
    const struct {
        const wchar_t* object;
        const char* proposed;
    } proposals[] = {
        { L"Talweg", "Talweg.gpx" },
        { L"a/b:c\"d\"?", "a b:c'd' .gpx" },
        { L"x\\y*z<1>|2", "x y z 1  2.gpx" },
        { L"", ".gpx" },
    };
    for (const auto& c : proposals)
        EXPECT_EQ(GPXObjectExport::proposedFileName(c.object), QString::fromLatin1(c.proposed)) << c.proposed;

    // An ending already there counts in either case and is kept as typed. Any other ending stays
    // and gets .gpx added behind it.
    const struct {
        const char* chosen;
        const char* written;
    } endings[] = {
        { "/tmp/tour", "/tmp/tour.gpx" },
        { "/tmp/tour.gpx", "/tmp/tour.gpx" },
        { "/tmp/TOUR.GPX", "/tmp/TOUR.GPX" },
        { "/tmp/tour.gpx.bak", "/tmp/tour.gpx.bak.gpx" },
    };
    for (const auto& c : endings)
        EXPECT_EQ(GPXObjectExport::withGpxEnding(c.chosen), QString::fromLatin1(c.written)) << c.chosen;
}

// A straight tour of 20 km between two vertices: the file's line lies on the
// ground between them, with at most 450 points, and ogrinfo reads the file.
TEST_F(GpxObjects, AStraightTourIsLaidOnTheGroundWithAtMostTheLimitOfPoints)
{
    // Turns 20 km along the parallel into degrees: at 47.1 north one degree of longitude is about
    // 75.8 km, so the end lies near 11.264, well inside the terrain.
    const double east = 11.0 + 20000.0 / (6378137.0 * std::cos(47.1 * M_PI / 180.0) * M_PI / 180.0);
    shp::SHPObject* tour = object(QStringLiteral("LINESTRING (11.0 47.1, %1 47.1)").arg(east, 0, 'f', 8));
    QString error;
    std::unique_ptr<OGRGeometry> geometry = GPXObjectExport::exportGeometry(*tour, &heights, 450, error);
    ASSERT_TRUE(geometry) << error.toStdString();
    ASSERT_EQ(wkbFlatten(geometry->getGeometryType()), wkbLineString);
    const OGRLineString* line = geometry->toLineString();
    // Over 20 km the two bounds allow steps of roughly 44.5 to 50 m. A line thinned much more than
    // the limit asks for fails here.
    EXPECT_GT(line->getNumPoints(), 400) << "the step grows only as far as needed";
    EXPECT_LE(line->getNumPoints(), 450);
    EXPECT_NEAR(line->getX(0), 11.0, 1e-7);
    EXPECT_NEAR(line->getX(line->getNumPoints() - 1), east, 1e-7);
    for (int i = 0; i < line->getNumPoints(); ++i) {
        // The tolerance takes in a course that leaves the parallel a little: a great circle
        // between these ends runs about 8 m north of it in the middle, less than 0.0001 degree.
        EXPECT_NEAR(line->getY(i), 47.1, 1e-3) << i;
        // getHeight() takes latitude before longitude, while the geometry has longitude as X and
        // latitude as Y.
        EXPECT_NEAR(line->getZ(i), heights.getHeight(float(line->getY(i)), float(line->getX(i))), 0.05)
            << "point " << i << " on the ground";
        // Strictly eastward, so neither a repeated point nor a step back gets through.
        if (i > 0) {
            EXPECT_GT(line->getX(i), line->getX(i - 1)) << i;
        }
    }

    const QString file = dir.filePath(QStringLiteral("tour.gpx"));
    ASSERT_TRUE(GPXObjectExport::write(*tour, &heights, file.toStdString(), error)) << error.toStdString();
    EXPECT_EQ(ogrFeatureCount(file, QStringLiteral("tracks")), 1);
    // write() is given no limit, so equal counts show that it lays the line as exportGeometry()
    // did with 450.
    EXPECT_EQ(ogrFeatureCount(file, QStringLiteral("track_points")), line->getNumPoints());
}

// Lines of more vertices than the limit, points, multi-lines and areas.
TEST_F(GpxObjects, LongLinesPointsAndPartsAreWrittenAndAreasRefused)
{
    // A thousand vertices from 11.0 to 11.2997, more than twice the limit, so keeping every vertex
    // is impossible and the line has to be thinned.
    QString many = QStringLiteral("LINESTRING (");
    for (int i = 0; i < 1000; ++i)
        many += QStringLiteral("%1%2 47.05").arg(i ? ", " : "").arg(11.0 + 0.0003 * i, 0, 'f', 6);
    many += QLatin1Char(')');
    QString error;
    std::unique_ptr<OGRGeometry> long_ = GPXObjectExport::exportGeometry(*object(many), &heights, 450, error);
    ASSERT_TRUE(long_);
    EXPECT_LE(long_->toLineString()->getNumPoints(), 450);
    EXPECT_NEAR(long_->toLineString()->getX(0), 11.0, 1e-7);

    std::unique_ptr<OGRGeometry> point
        = GPXObjectExport::exportGeometry(*object(QStringLiteral("POINT (11.2 47.2)")), &heights, 450, error);
    ASSERT_TRUE(point);
    EXPECT_EQ(wkbFlatten(point->getGeometryType()), wkbPoint);
    EXPECT_NEAR(point->toPoint()->getZ(), heights.getHeight(47.2f, 11.2f), 0.01);

    std::unique_ptr<OGRGeometry> parts = GPXObjectExport::exportGeometry(
        *object(QStringLiteral("MULTILINESTRING ((11 47, 11.01 47), (11.1 47, 11.1 47.01, 11.1 47.02))")), &heights,
        450, error);
    ASSERT_TRUE(parts);
    ASSERT_EQ(wkbFlatten(parts->getGeometryType()), wkbMultiLineString);
    // The parts stay separate lines and are not joined across the gap between them.
    EXPECT_EQ(parts->toMultiLineString()->getNumGeometries(), 2);

    // The same string served the calls above; cleared here, a text in it can only come from the
    // refused area.
    error.clear();
    EXPECT_FALSE(GPXObjectExport::exportGeometry(
        *object(QStringLiteral("POLYGON ((11 47, 11.1 47, 11.1 47.1, 11 47))")), &heights, 450, error));
    EXPECT_FALSE(error.isEmpty());
}

// A file that cannot be written is told and leaves nothing behind.
TEST_F(GpxObjects, AnUnwritableFileFailsWithItsNameAndLeavesNoFile)
{
    shp::SHPObject* tour = object(QStringLiteral("LINESTRING (11.0 47.1, 11.01 47.1)"));
    QString error;
    // The parent folder does not exist, so the file cannot be created at all.
    const QString missing = dir.filePath(QStringLiteral("missing/tour.gpx"));
    EXPECT_FALSE(GPXObjectExport::write(*tour, &heights, missing.toStdString(), error));
    EXPECT_TRUE(error.contains(QStringLiteral("tour.gpx"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(missing));

    // A read-only folder (one of the kernel's, which root cannot write either).
    error.clear();
    EXPECT_FALSE(GPXObjectExport::write(*tour, &heights, "/proc/velmarok-tour.gpx", error));
    EXPECT_TRUE(error.contains(QStringLiteral("konnte nicht geschrieben werden"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/velmarok-tour.gpx")));

    // The permission bits do not stop root, so the check would fail for root without showing
    // anything about the export.
    if (::geteuid() != 0) { // root writes any folder
        const QString locked = dir.filePath(QStringLiteral("locked"));
        ASSERT_TRUE(QDir().mkpath(locked));
        // Readable and enterable but not writable: the folder can still be listed below.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        EXPECT_FALSE(GPXObjectExport::write(*tour, &heights, (locked + "/tour.gpx").toStdString(), error));
        // Hidden files are listed too, so a leftover temporary file with a leading dot would also
        // be found.
        EXPECT_TRUE(QDir(locked).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // Gives the write permission back before the temporary folder is removed at the end of the
        // test.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}
