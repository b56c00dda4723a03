// Shapefiles on disk: opening through OGR, the transformation to WGS 84
// (checked with GDAL's own tools), missing spatial references, enciphered
// coordinates, and the whole-file culling.

#include "config/IniCipherTable.h"
#include "engine/gl/Camera.h"
#include "shapelib/OrientedBoundingBox.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "tests/CapturedLog.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace shapetest;

namespace {

struct Vertex {
    double x, y, z;
};

// Writes a shapefile of points and lines in UTM zone 32 north through OGR;
// with encipher the coordinates go through the cipher table's coordinate
// encoder first.
std::string writeShapefile(const QTemporaryDir& dir, const std::string& name, const std::vector<Vertex>& points,
    const std::vector<std::vector<Vertex>>& lines, bool encipher = false, bool withPrj = true)
{
    GDALAllRegister();
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    GDALDataset* ds = driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    EXPECT_NE(ds, nullptr);
    OGRSpatialReference reference;
    reference.importFromEPSG(32632);
    // A shapefile holds one geometry type, so the layer's type follows from whether lines were
    // given. Callers pass either points or lines and leave the other list empty.
    const bool isLines = !lines.empty();
    OGRLayer* layer = ds->CreateLayer("layer", &reference, isLines ? wkbLineString25D : wkbPoint25D, nullptr);
    OGRFieldDefn nameField("NAME", OFTString);
    EXPECT_EQ(layer->CreateField(&nameField), OGRERR_NONE);
    // Takes its vertices by value and splits them into three arrays, because encode works in place
    // on separate x, y and z arrays. Without encipher the vertices come back unchanged.
    auto cipher = [&](std::vector<Vertex> v) {
        std::vector<double> x, y, z;
        for (const Vertex& p : v) {
            x.push_back(p.x);
            y.push_back(p.y);
            z.push_back(p.z);
        }
        if (encipher)
            iniCipherTable.pair5.encode(x.data(), y.data(), z.data(), v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = { x[i], y[i], z[i] };
        return v;
    };
    int n = 0;
    // Takes ownership of g through the feature. The counter n is shared by all calls, so the names
    // run "object 0", "object 1" and so on.
    auto add = [&](OGRGeometry* g) {
        OGRFeature* f = OGRFeature::CreateFeature(layer->GetLayerDefn());
        f->SetField("NAME", ("object " + std::to_string(n++)).c_str());
        f->SetGeometryDirectly(g);
        EXPECT_EQ(layer->CreateFeature(f), OGRERR_NONE);
        OGRFeature::DestroyFeature(f);
    };
    const std::vector<Vertex> cp = cipher(points);
    for (const Vertex& p : cp)
        add(new OGRPoint(p.x, p.y, p.z));
    for (const auto& l : lines) {
        auto* g = new OGRLineString();
        for (const Vertex& p : cipher(l))
            g->addPoint(p.x, p.y, p.z);
        add(g);
    }
    // Has to come before the .prj is removed and before the file is read, so that the driver has
    // finished writing.
    GDALClose(ds);
    if (!withPrj)
        QFile::remove(dir.filePath(QString::fromStdString(name).replace(".shp", ".prj")));
    return path;
}

// The feature count that ogrinfo -so reports.
int ogrinfoCount(const std::string& path)
{
    QProcess process;
    process.start("ogrinfo", { "-so", "-al", QString::fromStdString(path) });
    EXPECT_TRUE(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // A listing without a count gives -1, which no object count can equal, so a failed ogrinfo run
    // can't pass as an empty file.
    const int at = out.indexOf("Feature Count: ");
    if (at < 0)
        return -1;
    // "Feature Count: " is 15 characters long. From "Feature Count: 3" and the lines after it, the
    // rest of that line is cut out and gives 3.
    return out.mid(at + 15).section('\n', 0, 0).trimmed().toInt();
}

// gdaltransform from UTM 32N to WGS 84 (longitude, latitude).
std::vector<double> gdaltransform(double x, double y)
{
    QProcess process;
    process.start("gdaltransform", { "-s_srs", "EPSG:32632", "-t_srs", "EPSG:4326", "-output_xy" });
    EXPECT_TRUE(process.waitForStarted());
    // Fixed notation with three decimals keeps all digits of the test points: 5211111.25 is sent
    // as "5211111.250". The default format of arg() would shorten it to about six digits.
    process.write(QString("%1 %2\n").arg(x, 0, 'f', 3).arg(y, 0, 'f', 3).toUtf8());
    // gdaltransform reads pairs until its input ends. Without this it would wait for more, and
    // waitForFinished would time out.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    std::istringstream in(process.readAllStandardOutput().toStdString());
    // Both stay 0 if the tool printed nothing, which is far from the expected degrees and fails
    // the comparison.
    double a = 0, b = 0;
    in >> a >> b;
    return { a, b };
}

class Shapefiles : public testing::Test {
protected:
    // Undoes installed ciphers after every test, including one that stopped at a failed ASSERT
    // before its own restore.
    void TearDown() override { restoreDoNothingIniCiphers(); }
    configtest::IniScope ini;
    QTemporaryDir dir;
};

} // namespace

TEST_F(Shapefiles, OpensWithEveryFeatureAndTransformsAsGdalDoes)
{
    const std::vector<Vertex> points { { 600000, 5200000, 1000 }, { 612345.5, 5211111.25, 0 }, { 598000, 5195000, 20 } };
    const std::string path = writeShapefile(dir, "pois.shp", points, {});
    shp::SHPShapefile file;
    ASSERT_TRUE(file.open(path.c_str(), true, false));
    // The count is checked against ogrinfo and then against the number written, so the two tools
    // can't agree on a wrong count unnoticed.
    EXPECT_EQ(int(file.objectCount()), ogrinfoCount(path));
    EXPECT_EQ(file.objectCount(), 3u);
    for (const Vertex& p : points) {
        // toWGS84 returns latitude in x and longitude in y, while gdaltransform prints longitude
        // first, so the comparisons cross over. The tolerance of 1e-8 degrees is about a
        // millimetre on the ground.
        const Vector3d geodetic = file.toWGS84(Vector3d(p.x, p.y, 0));
        const std::vector<double> reference = gdaltransform(p.x, p.y);
        EXPECT_NEAR(geodetic.y, reference[0], 1e-8) << "longitude";
        EXPECT_NEAR(geodetic.x, reference[1], 1e-8) << "latitude";
    }
    // The round trip through the datum and back lands where it started.
    const Vector3d cartesian = file.toCartesian(Vector3d(600000, 5200000, 100), shp::defaultShapeDatum());
    // Despite its name, the result is in the file's own coordinates, here UTM metres. The height
    // comes back divided by heightScale(): with a scale of 2, the 100 put in would return as 50.
    const Vector3d back = file.toGeodetic(cartesian, shp::defaultShapeDatum());
    EXPECT_NEAR(back.x, 600000, 1e-3);
    EXPECT_NEAR(back.y, 5200000, 1e-3);
    EXPECT_NEAR(back.z, 100 / file.heightScale(), 1e-3);
}

TEST_F(Shapefiles, OpeningFailures)
{
    // The geometry files are complete and only the .prj is missing, so the refusal can only come
    // from the missing spatial reference.
    const std::string noPrj = writeShapefile(dir, "noprj.shp", { { 600000, 5200000, 0 } }, {}, false, false);
    struct Case {
        const char* name;
        std::string path;
        const char* message;
    } cases[] = {
        { "without .prj", noPrj, "No spatial reference found." },
        { "missing file", dir.filePath("none.shp").toStdString(), "Could not open Shapefile \"" },
    };
    for (const Case& c : cases) {
        shp::SHPShapefile file;
        testsupport::CapturedLog log(10);
        EXPECT_FALSE(file.open(c.path.c_str(), true, false)) << c.name;
        EXPECT_NE(log.take().find(c.message), std::string::npos) << c.name;
        // A failed open leaves no objects behind.
        EXPECT_EQ(file.objectCount(), 0u);
    }
    shp::SHPShapefile file;
    testsupport::CapturedLog log(10);
    // A null name has its own message, different from that of a file that can't be found.
    EXPECT_FALSE(file.open(nullptr, true, false));
    EXPECT_NE(log.take().find("No Filename given."), std::string::npos);
}

TEST_F(Shapefiles, EncipheredCoordinatesAreDecipheredWithTheInstalledPair)
{
    const std::vector<Vertex> points { { 600000, 5200000, 1000 }, { 612345.5, 5211111.25, 30 } };
    // Installed before the file is written, because writeShapefile enciphers with the current
    // table. The assertion after it matters: with a table that does nothing, the file would be
    // plain and the first check would pass without any deciphering.
    installIniCiphers();
    ASSERT_TRUE(iniCiphersInstalled());
    const std::string enciphered = writeShapefile(dir, "secret.shp", points, {}, true);
    auto firstPoint = [](const shp::SHPShapefile& file) {
        Vector3f p;
        firstObject(file)->dataPort()->getGeometryPort()->getPoint(p, 0);
        return p;
    };
    {
        // The file object is gone before the table is swapped below, so its coordinates are read
        // only while the matching ciphers are installed.
        shp::SHPShapefile file;
        ASSERT_TRUE(file.open(enciphered.c_str(), true, true));
        EXPECT_EQ(firstPoint(file), Vector3f(600000, 5200000, 1000));
    }
    restoreDoNothingIniCiphers();
    {
        // Without the table the coordinates stay as stored (enciphered).
        shp::SHPShapefile file;
        // Opening succeeds even though the coordinates can't be recovered. The caller sees wrong
        // positions, not an error.
        ASSERT_TRUE(file.open(enciphered.c_str(), true, true));
        EXPECT_NE(firstPoint(file), Vector3f(600000, 5200000, 1000));
        // The encipher flag is set, but the table does nothing by now, so the coordinates are
        // written as they are and opening them as enciphered leaves them alone too.
        const std::string plain = writeShapefile(dir, "plain.shp", points, {}, true);
        shp::SHPShapefile plainFile;
        ASSERT_TRUE(plainFile.open(plain.c_str(), true, true));
        EXPECT_EQ(firstPoint(plainFile), Vector3f(600000, 5200000, 1000)) << "nothing to decipher: unchanged";
    }
}

TEST_F(Shapefiles, WholeFileCulling)
{
    // Latitude and longitude in degrees, close to the points added below at easting 600000 and
    // northing 5200000.
    const float position[3] = { 46.94f, 10.31f, 0.0f };
    const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    shp::SHPShapefileRenderer renderer;
    renderer.setReferenceFrame(position, identity, false);
    FlatTerrain terrain(1000, 1100);
    MemoryLayer layer(wkbPoint25D, { { "DISTANCE", OFTReal } });
    // The order of the two objects matters: the negative distance comes first and the larger 3000
    // second, so a plain maximum would end at 3000.
    layer.add(point(600000, 5200000, 10500), { { "DISTANCE", "-1" } });
    layer.add(point(601000, 5200000, 10500), { { "DISTANCE", "3000" } });
    shp::SHPRenderableShapefile file(&renderer);
    ASSERT_TRUE(layer.openIn(file));
    const float identityView[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

    // Depth 0: no whole-file box; the file is never culled as a whole.
    EXPECT_EQ(file.getBoundingBox(), nullptr);
    EXPECT_TRUE(file.isWithinViewDistance(identityView));

    file.setBBoxTreeDepth(3);
    // Read after the depth is set. The count rises by one only with the getBoundingBox call that
    // follows, so the bounds are built on demand and not by the setter.
    const unsigned rebuilds = file.boundsRebuilds();
    ASSERT_NE(file.getBoundingBox(), nullptr);
    EXPECT_EQ(file.boundsRebuilds(), rebuilds + 1);
    file.setBBoxTreeDepth(3);
    file.getBoundingBox();
    EXPECT_EQ(file.boundsRebuilds(), rebuilds + 1) << "the same depth twice rebuilds nothing";
    // The first object's negative distance keeps the file's negative.
    EXPECT_LT(file.largestViewDistance(), 0.0f);
    // A column-major view matrix that shifts x by 1e8, far beyond the 3000 of the second object.
    // The file still counts as within view distance, because a negative largest distance means no
    // limit.
    const float farAway[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1e8f, 0, 0, 1 };
    EXPECT_TRUE(file.isWithinViewDistance(farAway));

    // Switching off file culling hides the box even though the tree depth is still 3.
    file.setFileCullingEnabled(false);
    EXPECT_EQ(file.getBoundingBox(), nullptr);
}

TEST(FrustumMask, PlanesFullyInsideAreCleared)
{
    Camera camera;
    camera.setViewport(400, 300);
    camera.setNearFar(1, 10000);
    // The camera sits at the origin and looks along negative z, so the boxes at z = -1000 lie in
    // front of it and negative x is to its left.
    camera.setLookAt(Vector3d(0, 0, 0), Vector3d(0, 0, -1), Vector3d(0, 1, 0));
    // h is half of each extent: an h of 10 gives extents of 20.
    auto box = [](float x, float y, float z, float h) {
        OrientedBoundingBox b;
        b.centre = Vector3f(x, y, z);
        b.setExtents(Vector3f(2 * h, 2 * h, 2 * h));
        return b;
    };
    // Each mask bit stands for one plane still to be tested, and 15 asks for four. A bit is
    // cleared once the box lies fully inside its plane: the middle box clears all four, and the
    // one across the left plane keeps only bit 0.
    struct Case {
        const char* what;
        OrientedBoundingBox b;
        bool visible;
        unsigned mask;
    } cases[] = {
        { "in the middle", box(0, 0, -1000, 10), true, 0u },
        { "across the left plane", box(-550, 0, -1000, 100), true, 1u },
        { "behind the right plane", box(5000, 0, -1000, 10), false, 15u },
    };
    for (const Case& c : cases) {
        // cullAgainstFrustum changes the mask it is given, so each case starts again with all four
        // bits.
        unsigned mask = 15;
        EXPECT_EQ(c.b.cullAgainstFrustum(camera, mask), c.visible) << c.what;
        // For a box that is culled the mask is not compared, so the 15 in the last case is not a
        // promise about its value.
        if (c.visible) {
            EXPECT_EQ(mask, c.mask) << c.what;
        }
    }
}

TEST_F(Shapefiles, FeaturesWithGapsInTheirIdsAllOpen)
{
    MemoryLayer layer(wkbPoint25D);
    for (int i = 0; i < 4; ++i)
        layer.add(point(600000 + 100 * i, 5200000, 0));
    // With 0 and 2 deleted, ids 1 and 3 remain while the count is 2. Opening by running through
    // ids 0 and 1 would find only one feature.
    ASSERT_EQ(layer.layer->DeleteFeature(0), OGRERR_NONE);
    ASSERT_EQ(layer.layer->DeleteFeature(2), OGRERR_NONE);
    ASSERT_EQ(layer.layer->GetFeatureCount(), 2);
    shp::SHPShapefile file;
    ASSERT_TRUE(layer.openIn(file));
    ASSERT_EQ(file.objectCount(), 2u);
    std::vector<long> ids;
    // Checks that the objects keep the ids of their features and are not renumbered from 0.
    for (const auto& entry : file.objects())
        ids.push_back(entry.second->dataPort()->getFeatureId());
    EXPECT_EQ(ids, (std::vector<long> { 1, 3 }));
}
