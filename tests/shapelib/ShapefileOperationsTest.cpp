// Shapefiles created, deleted, saved and copied on disk, checked with
// GDAL's ogrinfo: the layer tree's save flow through a "~" copy keeps every
// feature also for names with more than one dot, enciphered files stay
// enciphered, and features move between files by field name.

#include "config/IniCipherTable.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefileOperations.h"
#include "tests/CapturedLog.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cpl_conv.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace shapetest;

namespace {

// Coordinates are kept as doubles, the type a shapefile stores, so values read back can be
// compared exactly.
struct OpsPoint {
    double x, y, z;
};

// A point shapefile in UTM zone 32 north with the fields NAME and RANK,
// written by OGR; with encipher the coordinates are stored enciphered.
std::string writeOpsPoints(const QTemporaryDir& dir, const std::string& name, const std::vector<OpsPoint>& points,
    bool encipher = false)
{
    // The drivers must be registered first, or GetDriverByName finds no "ESRI Shapefile" driver
    // and returns null. Calling this again for each fixture does no harm.
    GDALAllRegister();
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile")->Create(
        path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    EXPECT_NE(ds, nullptr);
    OGRSpatialReference reference;
    reference.importFromEPSG(32632);
    // The 25D type makes the file store z. The files take their name from the path above, not from
    // the layer name "points".
    OGRLayer* layer = ds->CreateLayer("points", &reference, wkbPoint25D, nullptr);
    OGRFieldDefn nameField("NAME", OFTString);
    OGRFieldDefn rankField("RANK", OFTInteger);
    layer->CreateField(&nameField);
    layer->CreateField(&rankField);
    int n = 0;
    // Each point is copied because encode overwrites its arguments in place, and the caller's list
    // must keep the plain coordinates to compare against.
    for (OpsPoint p : points) {
        if (encipher)
            iniCipherTable.pair5.encode(&p.x, &p.y, &p.z, 1);
        OGRFeature* f = OGRFeature::CreateFeature(layer->GetLayerDefn());
        f->SetField("NAME", ("Punkt " + std::to_string(n)).c_str());
        // The increment comes after the name is built, so both fields carry the same number: the
        // first feature is "Punkt 0" with RANK 0.
        f->SetField("RANK", n++);
        // The feature takes ownership of the point, so DestroyFeature below frees both.
        f->SetGeometryDirectly(new OGRPoint(p.x, p.y, p.z));
        EXPECT_EQ(layer->CreateFeature(f), OGRERR_NONE);
        OGRFeature::DestroyFeature(f);
    }
    // Closing flushes the records and headers to disk. Until then another reader may see an
    // incomplete file.
    GDALClose(ds);
    return path;
}

// ogrinfo's listing of every feature of the file.
QString ogrinfoListing(const std::string& path)
{
    // A separate process sees only what has reached the disk, so data still held in this process's
    // memory cannot make a check pass. ogrinfo has to be on the search path; if it can't be
    // started, waitForFinished returns false.
    QProcess process;
    process.start("ogrinfo", { "-ro", "-al", QString::fromStdString(path) });
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The points of a file as OGR reads them (as stored, not deciphered).
std::vector<OpsPoint> storedPoints(const std::string& path)
{
    // Reads with plain OGR instead of SHPShapefile, so no cipher is applied on the way and
    // enciphered files show their raw values.
    std::vector<OpsPoint> out;
    GDALDataset* ds = static_cast<GDALDataset*>(GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    EXPECT_NE(ds, nullptr);
    if (!ds)
        return out;
    OGRLayer* layer = ds->GetLayer(0);
    // Each returned feature belongs to the caller and is destroyed in the loop. The geometry stays
    // owned by its feature, so the coordinates are copied out before that.
    while (OGRFeature* f = layer->GetNextFeature()) {
        const OGRPoint* p = f->GetGeometryRef()->toPoint();
        out.push_back({ p->getX(), p->getY(), p->getZ() });
        OGRFeature::DestroyFeature(f);
    }
    GDALClose(ds);
    return out;
}

// Compares exactly and in order, without a tolerance. The size check comes first so that b is
// never indexed past its end.
bool samePoints(const std::vector<OpsPoint>& a, const std::vector<OpsPoint>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z)
            return false;
    return true;
}

// Sorted by name, so the result can be compared with a literal list.
QStringList filesIn(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files, QDir::Name);
}

// At the size of 5211111.25 single precision has steps of 0.5, so this value can't survive a trip
// through a float. The exact comparisons after a save therefore also catch coordinates that were
// rounded on the way.
const std::vector<OpsPoint> kOpsPoints { { 600000, 5200000, 1000 }, { 612345.5, 5211111.25, 30 }, { 605000, 5205000, 0 } };

class ShapefileOperations : public testing::Test {
protected:
    // The cipher table is global. GoogleTest runs TearDown even after a failed ASSERT, so
    // installed ciphers don't leak into the next test.
    void TearDown() override { restoreDoNothingIniCiphers(); }
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    configtest::IniScope ini;
    QTemporaryDir dir;
};

} // namespace

TEST_F(ShapefileOperations, CreatingWritesTheFilesAndRefusesAnExistingName)
{
    OGRSpatialReference reference;
    reference.importFromEPSG(32632);
    reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const std::string name = path("paths.shp");
    {
        // The block ends the life of the SHPShapefile before the directory, the .prj and ogrinfo's
        // listing are checked, so the checks look at what is left on disk.
        std::unique_ptr<shp::SHPShapefile> file(
            shp::createShapefile(name.c_str(), &reference, wkbLineString25D, false, nullptr));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getGeometryType(), unsigned(wkbLineString25D));
        shp::SHPObject* line = shp::createFeature(file.get());
        ASSERT_NE(line, nullptr);
        line->dataPort()->getGeometryPort()->addPoint(Vector3f(600000, 5200000, 1000));
        line->dataPort()->getGeometryPort()->addPoint(Vector3f(600100, 5200100, 1010));
        // The two points were added to the object's geometry in memory. SetFeature writes the
        // changed feature to the layer under its existing id, and the cast gives access to the
        // OGRFeature behind the data port.
        EXPECT_EQ(file->layer()->SetFeature(
                      dynamic_cast<shp::SHPObjectPersistentDataPort*>(line->dataPort())->feature()),
            OGRERR_NONE);
    }
    EXPECT_EQ(filesIn(dir), (QStringList { "paths.dbf", "paths.prj", "paths.shp", "paths.shx" }));
    char* wkt = nullptr;
    reference.exportToWkt(&wkt);
    QFile prj(dir.filePath("paths.prj"));
    ASSERT_TRUE(prj.open(QIODevice::ReadOnly));
    // The .prj has to hold exactly the text of exportToWkt, byte for byte, and not the ESRI
    // dialect that OGR's shapefile driver writes by itself.
    EXPECT_EQ(prj.readAll().toStdString(), std::string(wkt));
    CPLFree(wkt);
    EXPECT_TRUE(ogrinfoListing(name).contains("LINESTRING Z (600000 5200000 1000,600100 5200100 1010)"));

    // The bytes are taken before the refused calls below, to prove afterwards that they changed
    // nothing.
    const QByteArray before = [&] {
        QFile shp(dir.filePath("paths.shp"));
        shp.open(QIODevice::ReadOnly);
        return shp.readAll();
    }();
    struct Case {
        std::string name;
        const char* message;
    } cases[] = {
        { name, "already exists." },
        { "", "No filename given." },
    };
    for (const Case& c : cases) {
        // A new capture for each case, so a message found in it comes from this call.
        testsupport::CapturedLog log(1);
        EXPECT_EQ(shp::createShapefile(c.name.c_str(), &reference, wkbPoint, false, nullptr), nullptr) << c.name;
        const std::string logged = log.take();
        EXPECT_NE(logged.find(c.message), std::string::npos) << logged;
        if (!c.name.empty()) {
            EXPECT_NE(logged.find("Shapefile \"" + c.name + "\" already exists."), std::string::npos) << logged;
        }
    }
    QFile shp(dir.filePath("paths.shp"));
    ASSERT_TRUE(shp.open(QIODevice::ReadOnly));
    EXPECT_EQ(shp.readAll(), before) << "the existing file is untouched";
    // A null first argument is refused even though the name is unused and the spatial reference is
    // valid.
    EXPECT_EQ(shp::createRenderableShapefile(nullptr, path("other.shp").c_str(), &reference, wkbPoint, false), nullptr);
}

// The layer tree saves an edited file through a copy with "~" before the
// extension: save the copy, close, delete the file, copy the copy's files
// back, reopen. With a name of two dots the driver and the operations must
// agree on the base name ("my.route"), or the original is deleted and the
// copy back fails.
TEST_F(ShapefileOperations, TheSaveFlowKeepsEveryFeatureForNamesWithTwoDots)
{
    for (const char* name : { "pois.shp", "my.route.shp" }) {
        const std::string original = writeOpsPoints(dir, name, kOpsPoints);
        // Puts the "~" before the extension: "my.route.shp" becomes "my.route~.shp".
        const std::string temporary = QString::fromStdString(original).replace(".shp", "~.shp").toStdString();
        shp::SHPShapefile file;
        ASSERT_TRUE(file.open(original.c_str(), false, false)) << name;
        ASSERT_EQ(file.objectCount(), kOpsPoints.size());
        ASSERT_TRUE(shp::saveShapefileAs(&file, temporary.c_str(), false)) << name;
        // The file is closed before its files are deleted and replaced, so no open handle still
        // refers to the old ones.
        file.close();
        // The deletion has to come before the copy back, because copyShapefileFiles refuses a
        // target that exists.
        ASSERT_TRUE(shp::deleteShapefile(original.c_str())) << name;
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(original))) << name;
        ASSERT_TRUE(shp::copyShapefileFiles(temporary, original)) << name;
        // The same object is opened again after close(), as in the save flow, so it must not carry
        // objects over: a count of 6 would mean the old three were kept.
        ASSERT_TRUE(file.open(original.c_str(), false, false)) << name;
        EXPECT_EQ(file.objectCount(), kOpsPoints.size()) << name;

        const QString listing = ogrinfoListing(original);
        EXPECT_TRUE(listing.contains("Feature Count: 3")) << name;
        // The dots match any separator, so both "UTM zone 32N" and "UTM_Zone_32N" are accepted.
        EXPECT_TRUE(listing.contains(QRegExp("UTM.zone.32N", Qt::CaseInsensitive))) << name;
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(listing.contains(QString("NAME (String) = Punkt %1").arg(i))) << name;
        EXPECT_TRUE(listing.contains("POINT Z (612345.5 5211111.25 30)")) << name;
        file.close();
    }
    // Nothing was written under a name cut at the first dot.
    for (const QString& file : filesIn(dir))
        EXPECT_FALSE(file.startsWith("my.shp") || file.startsWith("my.prj") || file.startsWith("my~")) << file.toStdString();
    // The copy's files are still there because nothing in this flow deletes them.
    EXPECT_TRUE(filesIn(dir).contains("my.route~.prj"));
    EXPECT_TRUE(filesIn(dir).contains("my.route.prj"));
}

// Coordinates of a file opened enciphered are enciphered again when saved;
// a plain file stays plain whatever flag the caller passes.
TEST_F(ShapefileOperations, SavingKeepsTheCipherOfTheOpenedFile)
{
    // Has to come before the fixture is written, since writeOpsPoints enciphers with the table
    // installed at that moment.
    installIniCiphers();
    const std::string secret = writeOpsPoints(dir, "secret.shp", kOpsPoints, true);
    const std::vector<OpsPoint> stored = storedPoints(secret);
    // If the table left the coordinates unchanged, the cases below would pass without testing
    // anything.
    ASSERT_FALSE(samePoints(stored, kOpsPoints)) << "the fixture is enciphered";
    const std::string plain = writeOpsPoints(dir, "plain.shp", kOpsPoints);
    // All four combinations of source and save flag. The expected points follow the way the file
    // was opened; changing saveFlag alone changes nothing.
    struct Case {
        std::string source;
        bool openEnciphered;
        bool saveFlag;
        std::vector<OpsPoint> expected;
    } cases[] = {
        { secret, true, true, stored },
        { secret, true, false, stored },
        { plain, false, true, kOpsPoints },
        { plain, false, false, kOpsPoints },
    };
    int n = 0;
    for (const Case& c : cases) {
        shp::SHPShapefile file;
        ASSERT_TRUE(file.open(c.source.c_str(), true, c.openEnciphered));
        Vector3f first;
        // The first coordinates are whole numbers that single precision holds exactly, so they can
        // be compared without a tolerance.
        file.orderedObjects().front()->dataPort()->getGeometryPort()->getPoint(first, 0);
        EXPECT_EQ(first, Vector3f(600000, 5200000, 1000)) << "deciphered in memory";
        // Every case saves under its own name, saved0.shp to saved3.shp, so none meets the file of
        // an earlier one.
        const std::string out = path(("saved" + std::to_string(n++) + ".shp").c_str());
        ASSERT_TRUE(shp::saveShapefileAs(&file, out.c_str(), c.saveFlag));
        EXPECT_TRUE(samePoints(storedPoints(out), c.expected)) << out;
    }
}

TEST_F(ShapefileOperations, CopyingFeaturesMatchesFieldsByName)
{
    // The shared fields have different positions: NAME is field 0 here and field 1 in the target.
    // A copy by position would mix up text and numbers. Each side also has one field the other
    // lacks.
    MemoryLayer source(wkbPoint, { { "NAME", OFTString }, { "ONLY_SRC", OFTInteger }, { "RANK", OFTReal } });
    MemoryLayer target(wkbPoint, { { "RANK", OFTReal }, { "NAME", OFTString }, { "ONLY_DST", OFTString } });
    for (int i = 0; i < 4; ++i) {
        OGRFeature* f = OGRFeature::CreateFeature(source.layer->GetLayerDefn());
        f->SetField("NAME", ("Punkt " + std::to_string(i)).c_str());
        f->SetField("ONLY_SRC", 7);
        // RANK is tied to the x coordinate (feature 3 has 3.5 and x 600003), so the check below
        // notices attributes that end up with another feature's geometry.
        f->SetField("RANK", i + 0.5);
        f->SetGeometryDirectly(new OGRPoint(600000 + i, 5200000, 0));
        ASSERT_EQ(source.layer->CreateFeature(f), OGRERR_NONE);
        OGRFeature::DestroyFeature(f);
    }
    // A gap in the ids: the last feature's id is beyond the count.
    ASSERT_EQ(source.layer->DeleteFeature(1), OGRERR_NONE);
    shp::SHPShapefile from, to;
    ASSERT_TRUE(source.openIn(from));
    ASSERT_TRUE(target.openIn(to));
    shp::copyFeatures(&from, &to);
    // Ids 0, 2 and 3 are left. A copy that ran over the ids from 0 to count - 1 would try 0, 1 and
    // 2 and lose feature 3.
    ASSERT_EQ(to.layer()->GetFeatureCount(), 3);
    // Starts reading at the first feature again, wherever earlier calls left the layer's cursor.
    to.layer()->ResetReading();
    std::vector<std::string> names;
    while (OGRFeature* f = to.layer()->GetNextFeature()) {
        names.push_back(f->GetFieldAsString("NAME"));
        EXPECT_DOUBLE_EQ(f->GetFieldAsDouble("RANK"), f->GetGeometryRef()->toPoint()->getX() - 600000 + 0.5);
        // A field that only the target has stays unset, and the -1 below shows that a field only
        // the source has is not added.
        EXPECT_FALSE(f->IsFieldSet(f->GetFieldIndex("ONLY_DST")));
        EXPECT_EQ(f->GetFieldIndex("ONLY_SRC"), -1);
        OGRFeature::DestroyFeature(f);
    }
    EXPECT_EQ(names, (std::vector<std::string> { "Punkt 0", "Punkt 2", "Punkt 3" }));
}

TEST_F(ShapefileOperations, FileCopiesDoNotOverwriteAndDeletingNeedsAFile)
{
    const std::string a = writeOpsPoints(dir, "a.shp", kOpsPoints);
    // One point against the three of a.shp, so an overwritten b.shp would show in the count.
    const std::string b = writeOpsPoints(dir, "b.shp", { kOpsPoints[0] });
    EXPECT_FALSE(shp::copyShapefileFiles(a, b));
    EXPECT_EQ(storedPoints(b).size(), 1u);
    EXPECT_TRUE(shp::copyShapefileFiles(a, path("c.shp")));
    EXPECT_EQ(storedPoints(path("c.shp")).size(), 3u);

    // One capture covers the three refused calls. Their messages differ, so each can be found in
    // the joint text.
    testsupport::CapturedLog log(1);
    EXPECT_FALSE(shp::deleteShapefile(path("none.shp").c_str()));
    EXPECT_FALSE(shp::deleteShapefile(""));
    EXPECT_FALSE(shp::saveShapefileAs(nullptr, path("d.shp").c_str(), false));
    const std::string logged = log.take();
    EXPECT_NE(logged.find("Shapefile \"" + path("none.shp") + "\" not existant or not found."), std::string::npos);
    EXPECT_NE(logged.find("No filename given."), std::string::npos);
    EXPECT_NE(logged.find("No shapefile given."), std::string::npos);
    EXPECT_TRUE(shp::deleteShapefile(a.c_str()));
    // Deleting removes the companion files too: nothing that starts with "a." may remain, whatever
    // its extension.
    EXPECT_EQ(filesIn(dir).filter(QRegExp("^a\\.")), QStringList());
}
