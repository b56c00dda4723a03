// The kinds of the user's objects as features of the user shapefiles:
// paths and their control-point files (bytes read back as written on disk),
// pictures and their side files, camera positions, the objects made from
// foreign features (fixtures written with ogr2ogr) and the damaged or
// hostile inputs among them.

#include "terrain/userobjects/LineDraper.h"
#include "terrain/userobjects/QtIconBuilder.h"
#include "terrain/userobjects/ShapefileObjectImport.h"
#include "terrain/userobjects/UserCameraPos.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/userobjects/UserGroup.h"
#include "terrain/userobjects/UserImagePOI.h"
#include "terrain/userobjects/UserLabelPOI.h"
#include "terrain/userobjects/UserObjectDefaults.h"
#include "terrain/userobjects/UserPath.h"

#include "engine/heights/HeightQuery.h"
#include "foundation/Log.h"
#include "shapelib/SHPColor.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tools/makedataset/lib/ReliefModel.h"
#include "tools/makedataset/lib/SampleGrid.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include "tests/QtTestApplication.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace userobjectkinds {

using ugo::UserGroup;

// Both the fixtures and the relief test go through this one helper, so x is longitude and y
// latitude for EPSG:4326, and x is easting and y northing for UTM.
OGRSpatialReference referenceOf(int epsg)
{
    OGRSpatialReference r;
    r.importFromEPSG(epsg);
    // Without this GDAL follows the authority's axis order, which for EPSG:4326 is latitude first;
    // the transform in the relief test would then return x and y swapped.
    r.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return r;
}

// An empty user shapefile (all schema fields) of the type, closed again.
std::string makeUserFile(const QString& folder, const char* name, OGRwkbGeometryType type, int epsg)
{
    // The drivers must be registered before one can be looked up by name; repeated calls do no
    // harm, so each helper that needs a driver makes the call itself.
    GDALAllRegister();
    const std::string path = QDir(folder).filePath(QString::fromUtf8(name)).toStdString() + ".shp";
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    // The unique_ptr closes the dataset when the function returns, which writes the files out
    // before the caller opens the returned path. Vector data has no raster, hence the zero sizes
    // and bands.
    std::unique_ptr<GDALDataset> data(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    EXPECT_TRUE(data);
    OGRSpatialReference reference = referenceOf(epsg);
    OGRLayer* layer = data->CreateLayer(name, &reference, type, nullptr);
    EXPECT_TRUE(ugo::UserGeoShapeObject::addMissingSchemaFields(layer));
    return path;
}

// A shapefile from GeoJSON text, written by ogr2ogr.
std::string ogr2ogrShapefile(const QString& folder, const QString& name, const std::string& geojson)
{
    // Source and target lie in the temporary folder itself and not in its html subfolder, so they
    // don't show up in UserFiles::sideFiles().
    const QString source = QDir(folder).filePath(name + QStringLiteral(".geojson"));
    QFile file(source);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(geojson.c_str());
    file.close();
    const QString target = QDir(folder).filePath(name + QStringLiteral(".shp"));
    QProcess ogr2ogr;
    // The arguments go over as a list without a shell, so spaces or umlauts in the temporary path
    // need no quoting. The -nln option sets the layer name to the base name of the file.
    ogr2ogr.start(QStringLiteral("ogr2ogr"), { "-f", "ESRI Shapefile", target, source, "-nln", name });
    // The checks here are EXPECT and not ASSERT because a failed ASSERT returns without a value,
    // which doesn't compile in a function that returns a string. A failed conversion therefore
    // shows up again in the caller, where opening the shapefile fails.
    EXPECT_TRUE(ogr2ogr.waitForStarted(10000)) << "ogr2ogr (gdal-bin) is needed";
    EXPECT_TRUE(ogr2ogr.waitForFinished(60000));
    EXPECT_EQ(ogr2ogr.exitCode(), 0) << ogr2ogr.readAllStandardError().toStdString();
    return target.toStdString();
}

// Wraps the bare feature objects into a complete GeoJSON document. Several features must already
// be separated by commas in the argument, and their coordinates are longitude, latitude and an
// optional height.
std::string featureCollection(const std::string& features)
{
    return R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"EPSG:4326"}},"features":[)"
        + features + "]}";
}

// A file that can't be opened gives a marker text instead of an empty array, so a missing file
// can't pass for an empty one. The marker has 9 bytes, which matches none of the sizes the tests
// expect (4, 16 or 40).
QByteArray fileBytes(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

// A null feature or an absent column gives a marker text, while an unset field reads as an empty
// string. A comparison with "" therefore also proves that the column exists.
std::string field(OGRFeature* feature, const char* name)
{
    const int index = feature ? feature->GetFieldIndex(name) : -1;
    // GDAL returns a pointer to a short-lived internal buffer; the conversion to std::string
    // copies it before another field is read.
    return index >= 0 ? feature->GetFieldAsString(index) : std::string("<no field>");
}

// The manager over a temporary folder with its three user shapefiles open
// (geographic WGS 84, or UTM 32 north as the demo's scene).
struct UserFiles {
    // The order matters: the folder for side files, the manager, the three open shapefiles handed
    // to it, and last the group whose objects become features in them. The shapefiles are members
    // of this struct and passed by address, so they must outlive the manager.
    explicit UserFiles(int epsg = 4326)
    {
        QDir(folder.path()).mkpath(QStringLiteral("html"));
        manager = std::make_unique<ugo::UserGeoObjectManager>(
            folder.path().toStdString(), "userdata", "Eigene Touren", "", false, nullptr);
        EXPECT_TRUE(points.open(makeUserFile(folder.path(), "points", wkbPoint25D, epsg).c_str(), false, false));
        EXPECT_TRUE(paths.open(makeUserFile(folder.path(), "paths", wkbLineString25D, epsg).c_str(), false, false));
        EXPECT_TRUE(cameras.open(makeUserFile(folder.path(), "cameras", wkbPoint25D, epsg).c_str(), false, false));
        manager->setUserShapefiles(&points, &paths, &cameras);
        group = manager->addGroup("/Eigene Touren/Sommer");
        // The defaults are reached through a static function and so are shared by the tests in the
        // process; resetting them gives every fixture the same starting values.
        ugo::UserObjectDefaults::reset();
    }
    // The manager goes first, while the shapefiles it points to are still open.
    ~UserFiles()
    {
        manager.reset();
        // The installed builder is global too. Clearing it lets the next test start without one,
        // which the test without a builder depends on.
        ugo::IconBuilder::install(nullptr);
    }
    std::string sideFile(const std::string& name) const { return folder.path().toStdString() + "/html/" + name; }
    // Lists the plain files of the html folder, so tests can count what an operation added or
    // check the name prefixes.
    std::vector<std::string> sideFiles() const
    {
        std::vector<std::string> names;
        for (const QString& name : QDir(folder.path() + QStringLiteral("/html")).entryList(QDir::Files))
            names.push_back(name.toStdString());
        return names;
    }
    // The cast gives null both when the group creates nothing and when it creates another type, so
    // the callers check the result with ASSERT_NE before use. The tests don't delete the object.
    template <typename T> T* make(int kind, const wchar_t* name)
    {
        return dynamic_cast<T*>(group->createObject(kind, name));
    }

    // Declared first and therefore destroyed last: the directory is deleted after the shapefiles
    // inside it have been destroyed.
    QTemporaryDir folder;
    shp::SHPShapefile points;
    shp::SHPShapefile paths;
    shp::SHPShapefile cameras;
    std::unique_ptr<ugo::UserGeoObjectManager> manager;
    // Borrowed from the manager and not deleted here; it must not be used once the manager is
    // reset.
    UserGroup* group = nullptr;
};

// ---- paths and their control-point files ----

TEST(UserPathFile, NewPathThreePointsAndRemoval)
{
    UserFiles s;
    auto* path = s.make<ugo::UserPath>(ugo::UserObject::PathKind, L"Runde");
    ASSERT_NE(path, nullptr);
    const std::string name = path->controlPointFileName();
    EXPECT_TRUE(std::regex_match(name, std::regex("user_[0-9a-f]+\\.cpt"))) << name;
    EXPECT_EQ(field(path->feature(), "CTRLPNTS"), name);
    // A new path gets its file at once, holding nothing but a 32-bit point count of zero.
    EXPECT_EQ(fileBytes(s.sideFile(name)), QByteArray(4, '\0'));

    path->setControlPoints({ { 1.0f, 2.0f, 3.0f }, { -1.5f, 0.0f, 1e6f }, { 0.25f, 0.5f, 0.75f } });
    const QByteArray bytes = fileBytes(s.sideFile(name));
    // The file is a 4-byte count followed by three 4-byte floats per point: 4 + 3 * 12 = 40 bytes.
    ASSERT_EQ(bytes.size(), 40);
    EXPECT_EQ(bytes.left(4), QByteArray::fromHex("03000000"));
    EXPECT_EQ(bytes.mid(4, 4), QByteArray::fromHex("0000803f")) << "1.0f little-endian";
    // Offset 16 is the x of the second point: 4 bytes of count plus 12 bytes for the first point.
    EXPECT_EQ(bytes.mid(16, 4), QByteArray::fromHex("0000c0bf")) << "-1.5f little-endian";

    // Read back by a second object adopting the same feature.
    ugo::UserPath again(s.group, &s.paths, path->shapeObject(), false);
    ASSERT_EQ(again.controlPoints().size(), 3u);
    // Exact comparison is fine, as these values have exact float representations and the file
    // stores the raw floats.
    EXPECT_EQ(again.controlPoints()[1], Vector3f(-1.5f, 0.0f, 1e6f));

    // The page name is fetched before remove(), because the checks afterwards work with the file
    // names and no longer touch the object.
    const std::string page = path->descriptionFileName();
    ASSERT_FALSE(page.empty());
    ASSERT_TRUE(exists(s.sideFile(page)));
    EXPECT_TRUE(path->remove());
    EXPECT_FALSE(exists(s.sideFile(name)));
    EXPECT_FALSE(exists(s.sideFile(page)));
}

// A foreign line without CTRLPNTS: no file until the first control points;
// a path whose file is missing has no points and says nothing.
TEST(UserPathFile, CopyWithoutControlPointsAndMissingFile)
{
    UserFiles s;
    const std::string foreign = ogr2ogrShapefile(s.folder.path(), QStringLiteral("weg"),
        featureCollection(R"({"type":"Feature","properties":{"Name":"Weg"},
            "geometry":{"type":"LineString","coordinates":[[11.0,47.0,100],[11.01,47.01,120]]}})"));
    shp::SHPShapefile file;
    ASSERT_TRUE(file.open(foreign.c_str(), true, false));
    // The listing is taken after ogr2ogr has run and before the copy is made, so the difference in
    // size is what the copy itself created.
    const auto before = s.sideFiles();
    auto* path = dynamic_cast<ugo::UserPath*>(
        s.group->createObjectFromShape(file.orderedObjects().front(), nullptr, true, false, false));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->name(), L"Weg");
    // The column is there but empty: the source line had no control points, and the copy is not
    // given a file name in advance.
    EXPECT_EQ(field(path->feature(), "CTRLPNTS"), "");
    EXPECT_FALSE(path->hasControlPointFile());
    EXPECT_EQ(s.sideFiles().size(), before.size() + 1) << "only the description page";
    path->setControlPoints({ { 1.0f, 1.0f, 1.0f } });
    ASSERT_TRUE(path->hasControlPointFile());
    // One point makes 4 + 12 = 16 bytes.
    EXPECT_EQ(fileBytes(s.sideFile(path->controlPointFileName())).size(), 16);

    // The feature still names the file in CTRLPNTS, so the next object meets a name without a
    // file. That counts as a path without points, unlike a damaged file, which is logged.
    QFile::remove(QString::fromStdString(s.sideFile(path->controlPointFileName())));
    // The capture must begin before the object is constructed, because the constructor is what
    // reads the control points.
    testsupport::CapturedLog log(10);
    ugo::UserPath loaded(s.group, &s.paths, path->shapeObject(), false);
    EXPECT_TRUE(loaded.controlPoints().empty());
    EXPECT_EQ(log.take(), "");
}

// Damaged files and hostile names: no points, one log line, the object and
// its attributes kept.
TEST(UserPathFile, DamagedFilesAndForeignNamesReadNothing)
{
    UserFiles s;
    auto* path = s.make<ugo::UserPath>(ugo::UserObject::PathKind, L"Runde");
    ASSERT_NE(path, nullptr);
    const std::string file = s.sideFile(path->controlPointFileName());
    // One damaged content per entry; the text names the case in a failure message.
    struct Damage {
        const char* what;
        QByteArray bytes;
    };
    // The first entry announces 5 points, which need 60 bytes, but only 12 follow. The second has
    // the largest 32-bit count, 4294967295, whose size in bytes would not fit into 32 bits, and is
    // followed by data for two points. The third ends after 2 of the 4 count bytes.
    const Damage damages[] = {
        { "shorter than its count", QByteArray::fromHex("05000000") + QByteArray(12, '\x01') },
        { "a count beyond any limit", QByteArray::fromHex("ffffffff") + QByteArray(24, '\0') },
        { "no whole count", QByteArray::fromHex("0300") },
    };
    for (const Damage& damage : damages) {
        QFile out(QString::fromStdString(file));
        // Opening with WriteOnly truncates the file, so nothing of the previous case is left
        // behind the new bytes.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(damage.bytes);
        // The bytes must be on disk before the next object reads the file.
        out.close();
        testsupport::CapturedLog log(10);
        ugo::UserPath loaded(s.group, &s.paths, path->shapeObject(), false);
        const std::string lines = log.take();
        EXPECT_TRUE(loaded.controlPoints().empty()) << damage.what;
        // Exactly one line is demanded: silence would hide the damage, and a line per point would
        // flood the log.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << damage.what << ": " << lines;
        EXPECT_EQ(loaded.name(), L"Runde");
        EXPECT_EQ(fileBytes(file), damage.bytes) << "the file is left as it is";
    }

    // A copied CTRLPNTS naming a file outside the side-file folder.
    QFile secret(s.folder.path() + QStringLiteral("/x"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    // This is a valid control-point file with one point (count 1 plus 12 bytes). If the name
    // "../x" were followed from the html folder, the copy would have a point, so an empty list
    // shows that the name was refused and not that the content was bad.
    secret.write(QByteArray::fromHex("01000000") + QByteArray(12, '\x11'));
    secret.close();
    // The three forms are a step up to the parent folder, an absolute path and a subfolder. A
    // control-point name has to be a plain file name inside the side-file folder.
    for (const char* name : { "../x", "/etc/passwd", "sub/x" }) {
        const std::string foreign = ogr2ogrShapefile(s.folder.path(), QStringLiteral("fremd"),
            featureCollection(std::string(R"({"type":"Feature","properties":{"Name":"Fremd","CTRLPNTS":")") + name
                + R"("},"geometry":{"type":"LineString","coordinates":[[11.0,47.0],[11.01,47.01]]}})"));
        shp::SHPShapefile source;
        ASSERT_TRUE(source.open(foreign.c_str(), true, false));
        testsupport::CapturedLog log(10);
        auto* copy = dynamic_cast<ugo::UserPath*>(
            s.group->createObjectFromShape(source.orderedObjects().front(), nullptr, true, true, false));
        const std::string lines = log.take();
        ASSERT_NE(copy, nullptr) << name;
        EXPECT_TRUE(copy->controlPoints().empty()) << name;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << name << ": " << lines;
        EXPECT_TRUE(std::regex_match(copy->controlPointFileName(), std::regex("user_[0-9a-f]+\\.cpt")))
            << "the copy has its own file";
        // The copy's new file holds a count of zero, so nothing was taken over from the file that
        // the foreign name pointed to.
        EXPECT_EQ(fileBytes(s.sideFile(copy->controlPointFileName())), QByteArray(4, '\0'));
        // Removing the copy clears the group for the next round, whose feature has the same name.
        EXPECT_TRUE(copy->remove());
    }
}

// The demo's relief as a GeoTIFF (UTM 32 north, 100 m spacing).
std::string makeReliefHeights(const QString& folder, datasetmaker::UtmGrid& grid)
{
    // The caller passes an empty grid, which is filled here along with the heights; the test then
    // places its end points by the same grid.
    GDALAllRegister();
    const auto heights = datasetmaker::makeReliefGrid({}, 100.0, grid);
    std::vector<float> samples(std::size_t(grid.width * grid.height));
    std::string error;
    EXPECT_TRUE(heights->sample(0, 0, std::uint32_t(grid.width), std::uint32_t(grid.height), 1, samples.data(), &error))
        << error;
    const std::string path = QDir(folder).filePath(QStringLiteral("relief.tif")).toStdString();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    std::unique_ptr<GDALDataset> data(
        driver->Create(path.c_str(), int(grid.width), int(grid.height), 1, GDT_Float32, nullptr));
    // GDAL's transform starts at the outer corner of the first pixel, while the grid's origin is
    // the position of the first sample, in the pixel's centre. With 100 m spacing the corner lies
    // 50 m further out in x; with a pixelY of -100 it lies 50 m further north.
    double transform[6] = { grid.originX - grid.pixelX / 2, grid.pixelX, 0, grid.originY - grid.pixelY / 2, 0,
        grid.pixelY };
    data->SetGeoTransform(transform);
    OGRSpatialReference utm = referenceOf(32632);
    data->SetSpatialRef(&utm);
    // The buffer has the same size as the window, so GDAL writes the samples one to one without
    // resampling.
    EXPECT_EQ(data->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, int(grid.width), int(grid.height), samples.data(),
                  int(grid.width), int(grid.height), GDT_Float32, 0, 0),
        CE_None);
    // The dataset is closed on leaving the function, so the GeoTIFF is complete before the caller
    // adds it as a surface.
    return path;
}

// The line of control points lies on the demo relief: every point's height
// is the relief's there, and points lie one step apart.
TEST(UserPathFile, PathFromControlPointsLiesOnTheRelief)
{
    // The user files are in UTM here, so the control points can be given in metres and the stored
    // geometry uses the same coordinates as the relief.
    UserFiles s(32632);
    datasetmaker::UtmGrid grid;
    HeightQuery heights(Datum::sphere(6378137.0), 0.0);
    ASSERT_TRUE(heights.addSurface(makeReliefHeights(s.folder.path(), grid), 0.0f, false));
    // The vector layer\'s draping, as in the program.
    ugo::setLineDraper(nullptr);
    auto* path = s.make<ugo::UserPath>(ugo::UserObject::PathKind, L"Grat");
    ASSERT_NE(path, nullptr);
    // The end points lie at 30 and 60 percent of the width and 30 and 50 percent of the height, so
    // the straight line between them stays well inside the relief.
    const double x0 = grid.originX + grid.pixelX * grid.width * 0.3;
    const double y0 = grid.originY + grid.pixelY * grid.height * 0.3;
    const double x1 = grid.originX + grid.pixelX * grid.width * 0.6;
    const double y1 = grid.originY + grid.pixelY * grid.height * 0.5;
    // The stored z is the ground height divided by this factor: 2000 m is stored as 20000, and
    // multiplying by 0.1 gives the ground again.
    const float zScale = 0.1f;
    path->setPathFromControlPoints(
        { Vector3f(float(x0), float(y0), 0.0f), Vector3f(float(x1), float(y1), 0.0f) }, &heights, 50.0f, zScale);
    ugo::setLineDraper(nullptr);

    const OGRGeometry* geometry = path->feature()->GetGeometryRef();
    ASSERT_NE(geometry, nullptr);
    // Flattening drops the height flag from the geometry type, so a line with z values still
    // compares equal to wkbLineString.
    ASSERT_EQ(wkbFlatten(geometry->getGeometryType()), wkbLineString);
    const OGRLineString* line = geometry->toLineString();
    const double length = std::hypot(x1 - x0, y1 - y0);
    // The line is asked for in steps of 50 m, with ten percent slack for the way the steps are
    // divided: 10000 m must give more than 180 points.
    EXPECT_GT(line->getNumPoints(), int(length / 50.0 * 0.9));
    OGRSpatialReference utm = referenceOf(32632);
    OGRSpatialReference wgs = referenceOf(4326);
    std::unique_ptr<OGRCoordinateTransformation> toWgs(OGRCreateCoordinateTransformation(&utm, &wgs));
    int checked = 0;
    for (int i = 0; i < line->getNumPoints(); i += 7) {
        // Local copies are needed because Transform overwrites its arguments with longitude and
        // latitude.
        double x = line->getX(i), y = line->getY(i);
        ASSERT_TRUE(toWgs->Transform(1, &x, &y));
        // GeodCoordf takes the latitude first, hence y before x.
        const float ground = heights.getHeightAt(GeodCoordf(float(y), float(x)), 0.0f, true);
        // One metre of tolerance leaves room for float rounding: northings between 4194304 and
        // 8388608 m have a float step of half a metre.
        EXPECT_NEAR(line->getZ(i) * zScale, ground, 1.0) << "point " << i;
        // A line and a query that both gave height 0 would agree with each other and pass the
        // check above; this one rules that out.
        EXPECT_GT(ground, 100.0f) << "the relief, not the sea";
        ++checked;
    }
    // With every seventh point tested, more than 5 checks need at least 36 points, so the loop
    // can't pass by hardly running.
    EXPECT_GT(checked, 5);
}

// ---- pictures ----

struct Picture : UserFiles {
    Picture()
    {
        // The umlaut tests non-ASCII file names. The photo lies beside the html folder, so a copy
        // among the side files can be told from the original.
        photo = QDir(folder.path()).filePath(QStringLiteral("Hütte.jpg")).toLocal8Bit().toStdString();
        // The sides are deliberately unequal, 2 to 1, so that a quarter turn shows in the size of
        // the results.
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(QString::fromLocal8Bit(photo.c_str()), "JPG"));
    }
    std::string photo;
    // Having the builder as a member doesn't install it; a test that wants icons installs it, and
    // the others run without.
    ugo::QtIconBuilder builder;
};

TEST(UserPicture, NewPictureNamesItsFilesAndMakesNone)
{
    Picture s;
    auto* picture = s.make<ugo::UserImagePOI>(ugo::UserObject::ImagePOIKind, L"Hütte");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(std::regex_match(field(picture->feature(), "ICON"), std::regex("icon_[0-9a-f]+\\.png")));
    EXPECT_TRUE(std::regex_match(field(picture->feature(), "POI_THUMB"), std::regex("thumb_[0-9a-f]+\\.png")));
    EXPECT_EQ(field(picture->feature(), "POI_IMAGE"), "");
    // The names of icon and thumbnail are reserved in the attributes, but their files don't exist
    // until an image is set.
    for (const std::string& name : s.sideFiles())
        EXPECT_TRUE(name.rfind("user_", 0) == 0) << "only the page, not " << name;
    // A second picture made at once names other files.
    auto* other = s.make<ugo::UserImagePOI>(ugo::UserObject::ImagePOIKind, L"Alm");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->iconFileName(), picture->iconFileName());
    EXPECT_NE(other->thumbnailFileName(), picture->thumbnailFileName());
}

TEST(UserPicture, SetImageBuildsTurnsAndCopies)
{
    Picture s;
    ugo::IconBuilder::install(&s.builder);
    auto* picture = s.make<ugo::UserImagePOI>(ugo::UserObject::ImagePOIKind, L"Hütte");
    ASSERT_NE(picture, nullptr);
    picture->setImage(s.photo, 0.0f);
    const std::string icon = s.sideFile(picture->iconFileName());
    const QImage built(QString::fromStdString(icon));
    ASSERT_FALSE(built.isNull());
    EXPECT_EQ(built.width(), ugo::UserObjectDefaults::current().iconWidth);
    // The photo is 40 x 20, so the icon keeps the ratio and is half as high as it is wide.
    EXPECT_EQ(built.height(), ugo::UserObjectDefaults::current().iconWidth / 2);
    EXPECT_TRUE(exists(s.sideFile(picture->thumbnailFileName())));
    // POI_IMAGE keeps the full path of the original, while HOVER_IMG holds the bare name of the
    // copy in the side-file folder.
    EXPECT_EQ(field(picture->feature(), "POI_IMAGE"), s.photo);
    const std::string copy = field(picture->feature(), "HOVER_IMG");
    EXPECT_TRUE(std::regex_match(copy, std::regex("Hütte_[0-9a-f]+\\.jpg"))) << copy;
    EXPECT_EQ(picture->picture(), copy);

    // The same image unturned: nothing at all.
    const auto files = s.sideFiles();
    // Deleting the icon makes a rebuild visible: if setting the same image and angle again did any
    // work on it, the file would be back.
    QFile::remove(QString::fromStdString(icon));
    picture->setImage(s.photo, 0.0f);
    EXPECT_FALSE(exists(icon));
    QImage(1, 1, QImage::Format_RGB32).save(QString::fromStdString(icon));

    // Turned: icon built again (now taller than wide) and a turned copy.
    picture->setImage(s.photo, 90.0f);
    const QImage turnedIcon(QString::fromStdString(icon));
    // Turned by 90 degrees the photo is 20 x 40. The longer side, now the height, becomes 64, and
    // the width 20 * 64 / 40 = 32.
    EXPECT_EQ(turnedIcon.width(), 32);
    EXPECT_EQ(turnedIcon.height(), 64);
    const std::string turned = field(picture->feature(), "HOVER_IMG");
    // A turned copy is new image data saved as PNG; the extension is added behind the old one
    // instead of replacing it.
    EXPECT_TRUE(std::regex_match(turned, std::regex("Hütte_[0-9a-f]+\\.jpg\\.png"))) << turned;
    const QImage turnedCopy(QString::fromStdString(s.sideFile(turned)));
    // The copy keeps the photo's full resolution with the sides exchanged; it is not scaled down
    // like the icon.
    EXPECT_EQ(turnedCopy.size(), QSize(20, 40));
}

TEST(UserPicture, CopyNamesKeepTheBase)
{
    Picture s;
    auto* picture = s.make<ugo::UserImagePOI>(ugo::UserObject::ImagePOIKind, L"Bild");
    ASSERT_NE(picture, nullptr);
    struct Case {
        const char* file;
        const char* pattern;
    };
    // A base of 20 letters is cut to its first three, while one of 10 letters stays whole. The
    // unique part goes in before the first dot, so "a.b.jpg" becomes "a_", the hex digits and
    // ".b.jpg".
    const Case cases[] = {
        { "abcdefghijklmnopqrst.jpg", "abc_[0-9a-f]+\\.jpg" },
        { "abcdefghij.jpg", "abcdefghij_[0-9a-f]+\\.jpg" },
        { "a.b.jpg", "a_[0-9a-f]+\\.b\\.jpg" },
    };
    for (const Case& c : cases) {
        const std::string source = QDir(s.folder.path()).filePath(QString::fromUtf8(c.file)).toStdString();
        QFile file(QString::fromStdString(source));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The content need not be an image, because an unturned copy is made byte by byte without
        // decoding.
        file.write("bytes");
        file.close();
        const std::string name = picture->copyImageIntoSideFileDirectory(source, 0.0f);
        EXPECT_TRUE(std::regex_match(name, std::regex(c.pattern))) << c.file << " -> " << name;
        EXPECT_EQ(fileBytes(s.sideFile(name)), QByteArray("bytes"));
    }
}

// Without a builder the copy and the attributes still come; a file that is
// no image gives no icon or thumbnail, one log line, and keeps the rest.
TEST(UserPicture, NoBuilderAndNoImage)
{
    Picture s;
    auto* picture = s.make<ugo::UserImagePOI>(ugo::UserObject::ImagePOIKind, L"Hütte");
    ASSERT_NE(picture, nullptr);
    picture->setImage(s.photo, 0.0f);
    EXPECT_FALSE(exists(s.sideFile(picture->iconFileName())));
    EXPECT_EQ(field(picture->feature(), "POI_IMAGE"), s.photo);
    EXPECT_TRUE(exists(s.sideFile(field(picture->feature(), "HOVER_IMG"))));

    // Installed only now, so the first half of the test ran without a builder and the missing icon
    // below must come from the file's content.
    ugo::IconBuilder::install(&s.builder);
    const std::string fake = QDir(s.folder.path()).filePath(QStringLiteral("fake.jpg")).toStdString();
    QFile file(QString::fromStdString(fake));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is no image");
    file.close();
    testsupport::CapturedLog log(10);
    // The path differs from the one set before, so this isn't taken for the unchanged image that
    // setImage() ignores.
    picture->setImage(fake, 0.0f);
    const std::string lines = log.take();
    // Icon and thumbnail both fail for the same reason, yet the log gets one line for the image
    // and not one for each.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_FALSE(exists(s.sideFile(picture->iconFileName())));
    EXPECT_FALSE(exists(s.sideFile(picture->thumbnailFileName())));
    EXPECT_EQ(field(picture->feature(), "POI_IMAGE"), fake);
    // The reserved icon name stays in the attribute although no file belongs to it.
    EXPECT_NE(field(picture->feature(), "ICON"), "");
    EXPECT_TRUE(std::regex_match(field(picture->feature(), "HOVER_IMG"), std::regex("fake_[0-9a-f]+\\.jpg")));
    EXPECT_EQ(picture->name(), L"Hütte");
}

// ---- labels and camera positions ----

TEST(UserLabelAndCamera, NewObjectsDefaults)
{
    UserFiles s;
    auto* label = s.make<ugo::UserLabelPOI>(ugo::UserObject::LabelPOIKind, L"Gipfel");
    ASSERT_NE(label, nullptr);
    const Vector3f c = ugo::UserObjectDefaults::current().labelFontColor;
    EXPECT_EQ(field(label->feature(), "COLOR"), shp::colorToHexString(c.x, c.y, c.z));
    EXPECT_EQ(field(label->feature(), "FONT"), "Tahoma Fett");
    EXPECT_EQ(field(label->feature(), "LINE"), "1");
    EXPECT_EQ(field(label->feature(), "FLYTO_DIST"), "1000");
    label->setPosition(11.5, 47.25, 900.0);
    OGRPoint* point = label->feature()->GetGeometryRef()->toPoint();
    // 47.25 is 189 / 4 and exact as a float, so the comparison holds whether or not the position
    // passes through float.
    EXPECT_DOUBLE_EQ(point->getY(), double(47.25f));

    auto* camera = s.make<ugo::UserCameraPos>(ugo::UserObject::CameraPosKind, L"Blick");
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(camera->isActive());
    EXPECT_EQ(field(camera->feature(), "active"), "0");
    const auto number = [camera](const char* name) { return camera->feature()->GetFieldAsDouble(name); };
    // A new camera looks along x with y as its up direction: (1, 0, 0) and (0, 1, 0).
    EXPECT_EQ(number("CAM_DIRX"), 1.0);
    EXPECT_EQ(number("CAM_UPY"), 1.0);
    for (const char* name : { "CAM_X", "CAM_Y", "CAM_Z", "CAM_DIRY", "CAM_DIRZ", "CAM_UPX", "CAM_UPZ" }) {
        // GetFieldAsDouble gives 0 for an unset or null field as well, so the value alone wouldn't
        // prove that the zeros were written.
        EXPECT_TRUE(camera->feature()->IsFieldSetAndNotNull(camera->feature()->GetFieldIndex(name))) << name;
        EXPECT_EQ(number(name), 0.0) << name;
    }
    // The signal is connected to a member function, so the count lives in a small object and not
    // in a lambda.
    struct Counter {
        int changes = 0;
        void count(ugo::UserObject*) { ++changes; }
    } counter;
    camera->changed.connect(&counter, &Counter::count);
    const int& changes = counter.changes;
    // This is the direction the camera already has, so no change may be reported.
    camera->setDirection(1.0, 0.0, 0.0);
    EXPECT_EQ(changes, 0);
    // Both x and z change here, but one call gives one signal.
    camera->setDirection(0.0, 0.0, -1.0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(number("CAM_DIRZ"), -1.0);
}

// ---- user objects from features ----

struct ImportCase {
    // One import: the features as GeoJSON, the expected return value, and the complete list of
    // names and kinds, since the number of objects is compared too.
    const char* what;
    std::string features;
    bool result;
    std::vector<std::pair<std::wstring, int>> objects;
};

TEST(UserObjectsFromFeatures, KindsByGeometryAndAttributes)
{
    // The cases fix the order of the tests for points: a filled ICON wins over CAM_UPY, then
    // CAM_UPY makes a camera, and the rest are labels. An empty ICON counts as none. A line with
    // several parts gives one path per part, numbered from 1.
    const std::vector<ImportCase> cases = {
        { "ICON and CAM_UPY: a picture",
            R"({"type":"Feature","properties":{"Name":"Bild","ICON":"x.png","CAM_UPY":"1"},
                "geometry":{"type":"Point","coordinates":[11.0,47.0]}})",
            true, { { L"Bild", ugo::UserObject::ImagePOIKind } } },
        { "CAM_UPY alone: a camera position",
            R"({"type":"Feature","properties":{"Name":"Blick","ICON":"","CAM_UPY":"1"},
                "geometry":{"type":"Point","coordinates":[11.0,47.0]}})",
            true, { { L"Blick", ugo::UserObject::CameraPosKind } } },
        { "an empty ICON: a label",
            R"({"type":"Feature","properties":{"Name":"Marke","ICON":""},
                "geometry":{"type":"Point","coordinates":[11.0,47.0]}})",
            true, { { L"Marke", ugo::UserObject::LabelPOIKind } } },
        { "a polygon: none",
            R"({"type":"Feature","properties":{"Name":"Fläche"},
                "geometry":{"type":"Polygon","coordinates":[[[11,47],[11.1,47],[11.1,47.1],[11,47]]]}})",
            false, {} },
        { "a three-part tour: three segments",
            R"({"type":"Feature","properties":{"Name":"Tour"},"geometry":{"type":"MultiLineString","coordinates":[
                [[11,47],[11.01,47.01]],[[11.02,47.02],[11.03,47.03]],[[11.04,47.04],[11.05,47.05]]]}})",
            true,
            { { L"Tour- Segment(1)", ugo::UserObject::PathKind }, { L"Tour- Segment(2)", ugo::UserObject::PathKind },
                { L"Tour- Segment(3)", ugo::UserObject::PathKind } } },
    };
    for (const ImportCase& c : cases) {
        // A fresh fixture per case keeps the object and save counts of one case out of the next.
        UserFiles s;
        const std::string path
            = ogr2ogrShapefile(s.folder.path(), QStringLiteral("quelle"), featureCollection(c.features));
        shp::SHPShapefile source;
        ASSERT_TRUE(source.open(path.c_str(), true, false)) << c.what;
        const std::size_t sourceObjects = source.objectCount();
        // Starting at -1 shows that the import really sets the number, even when it is 0.
        int skipped = -1;
        // The save the group's creation asked for runs first.
        testsupport::qtApplication();
        QCoreApplication::processEvents();
        // Read after the pending save has run; otherwise that save would be counted as the
        // import's.
        const int saves = s.manager->saveCount();
        EXPECT_EQ(s.group->importShapefileObjects(&source, nullptr, {}, skipped, false), c.result) << c.what;
        // The polygon gives no object but isn't counted here either: the number is for features
        // that the filter turned away, and no filter is passed.
        EXPECT_EQ(skipped, 0) << c.what;
        // Saves asked for while the tree changed run from the event loop.
        QCoreApplication::processEvents();
        // A case without objects makes no demand on the number of saves.
        if (!c.objects.empty()) {
            EXPECT_EQ(s.manager->saveCount(), saves + 1) << c.what << ": the user files written once";
        }
        EXPECT_EQ(source.objectCount(), sourceObjects) << c.what << ": no temporary object stays";
        ASSERT_EQ(s.group->objects().count(), int(c.objects.size())) << c.what;
        for (const auto& [name, kind] : c.objects) {
            ugo::UserGeoObject* object = s.group->objects().find(name);
            ASSERT_NE(object, nullptr) << c.what;
            EXPECT_EQ(object->type(), kind) << c.what;
            EXPECT_TRUE(object->alternateHtmlEnabled()) << c.what;
            if (kind == ugo::UserObject::PathKind) {
                // The features have no COLOR of their own, so the paths must carry the default
                // colour.
                const Vector3f colour = ugo::UserObjectDefaults::current().pathColor;
                EXPECT_EQ(field(static_cast<ugo::UserPath*>(object)->feature(), "COLOR"),
                    shp::colorToHexString(colour.x, colour.y, colour.z))
                    << c.what;
            }
        }
    }
}

TEST(UserObjectsFromFeatures, FilterSkipsCrossingLinesOnce)
{
    // The line "Quer" starts and ends at latitude 47.2, inside the limit, but its two middle
    // points at 47.6 and 47.7 lie outside. Testing just the ends would let it through, and
    // counting points would give 2 instead of 1.
    UserFiles s;
    const std::string path = ogr2ogrShapefile(s.folder.path(), QStringLiteral("linien"),
        featureCollection(R"({"type":"Feature","properties":{"Name":"Innen"},
              "geometry":{"type":"LineString","coordinates":[[11,47],[11.1,47.1]]}},
            {"type":"Feature","properties":{"Name":"Quer"},
              "geometry":{"type":"LineString","coordinates":[[11,47.2],[11.1,47.6],[11.2,47.7],[11.3,47.2]]}})"));
    shp::SHPShapefile source;
    ASSERT_TRUE(source.open(path.c_str(), true, false));
    int skipped = -1;
    const int saves = s.manager->saveCount();
    // y first: latitude below 47.5 passes.
    EXPECT_TRUE(s.group->importShapefileObjects(
        &source, nullptr, [](double y, double x) { return y < 47.5 && x > 10.0; }, skipped, false));
    EXPECT_EQ(skipped, 1);
    // The test doesn't run the event loop between the two readings, so the single save has to
    // happen within the import call.
    EXPECT_EQ(s.manager->saveCount(), saves + 1);
    ASSERT_EQ(s.group->objects().count(), 1);
    EXPECT_NE(s.group->objects().find(L"Innen"), nullptr);
}

// The view's import: one object per feature named after the file, the
// defaults of new objects, the geometry in the user files' coordinates.
TEST(UserObjectsFromFeatures, ShapefileIntoGroupNamesAfterTheFile)
{
    UserFiles s;
    const std::string path = ogr2ogrShapefile(s.folder.path(), QStringLiteral("tracks"),
        featureCollection(R"({"type":"Feature","properties":{"Name":"A","COLOR":"#ff0000"},
              "geometry":{"type":"LineString","coordinates":[[11,47,10],[11.1,47.1,20]]}},
            {"type":"Feature","properties":{"Name":"B"},
              "geometry":{"type":"LineString","coordinates":[[11.2,47,10],[11.3,47.1,20],[11.4,47.0,5]]}})"));
    // The user files are written once for the whole import, not once per object.
    const int saves = s.manager->saveCount();
    // The return value is the number of objects made, one for each feature.
    EXPECT_EQ(ugo::importShapefileIntoGroup(*s.manager, *s.group, path), 2);
    EXPECT_EQ(s.manager->saveCount(), saves + 1);
    // The features' own names "A" and "B" are not used; the second object of the same name gets a
    // number to stay distinct.
    auto* first = dynamic_cast<ugo::UserPath*>(s.group->objects().find(L"tracks"));
    auto* second = dynamic_cast<ugo::UserPath*>(s.group->objects().find(L"tracks (2)"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const Vector3f colour = ugo::UserObjectDefaults::current().pathColor;
    // The first feature brings its own red, which gives way to the default colour for new paths.
    EXPECT_EQ(field(first->feature(), "COLOR"), shp::colorToHexString(colour.x, colour.y, colour.z));
    const OGRLineString* line = second->feature()->GetGeometryRef()->toLineString();
    ASSERT_EQ(line->getNumPoints(), 3);
    // Source and user files share EPSG:4326, so the longitude arrives unchanged as a double.
    EXPECT_DOUBLE_EQ(line->getX(2), 11.4);
    // A file that can't be opened gives -1, which a caller can tell from 0 imported objects.
    EXPECT_EQ(ugo::importShapefileIntoGroup(*s.manager, *s.group, s.folder.path().toStdString() + "/none.shp"), -1);

    // The file is released: it can be replaced at once.
    EXPECT_TRUE(QFile::remove(QString::fromStdString(path)));
}

} // namespace userobjectkinds
