// The shapes of a table of contents in memory: layer files per template,
// objects made before their records, records from the local index/data
// pair decoded into the objects' features; and new features of a file.

#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/TocShapefile.h"
#include "terrain-support/LocalShapeDataLoader.h"
#include "tests/CapturedLog.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"
#include "tools/shapetocwriter/ShapeTocWriter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace shapetest;

namespace {

// Checks how a table of contents turns into shape objects. The TocShapes fixture builds a table
// and three records in memory, stores them as shapes.toc, shapes.idx and shapes.dat, and each test
// binds a TocShapefile of its own to a table. A renderer has to be set before objects are created,
// and objects exist before their records are added. The NewFeatures tests need no table: they call
// createFeature on plain shapefiles.
shptoc::ShapeTemplate tocShapeTemplate(OGRwkbGeometryType geometry)
{
    shptoc::ShapeTemplate t;
    // Types are stored as plain 32-bit numbers, so a template can also carry values that OGR does
    // not know; the failure test relies on that.
    t.fields["NAME"] = std::make_tuple(std::int32_t(OFTString), 40, 0);
    t.fields["HEIGHT"] = std::make_tuple(std::int32_t(OFTReal), 12, 3);
    t.geometryType = std::int32_t(geometry);
    return t;
}

// Gives null for a null object and for one whose data port is of another class. The feature is
// only borrowed, so callers here never destroy it.
OGRFeature* tocFeatureOf(shp::SHPObject* object)
{
    auto* port = object ? dynamic_cast<shp::SHPObjectPersistentDataPort*>(object->dataPort()) : nullptr;
    return port ? port->feature() : nullptr;
}

// A table of contents with points (template 0) and lines (template 1) in
// UTM zone 32 north, its records in an index/data pair on disk.
class TocShapes : public testing::Test {
protected:
    // The order matters: records are encoded by their templates, and entries take their checksums
    // from the finished records. A failed ASSERT in here keeps the test body from running.
    void SetUp() override
    {
        toc.name = "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs";
        toc.templates[0] = tocShapeTemplate(wkbPoint25D);
        toc.templates[1] = tocShapeTemplate(wkbLineString25D);
        OGRPoint summit(652000.5, 5232000.25, 2345.5);
        OGRLineString route;
        route.addPoint(651000, 5231000, 1200);
        route.addPoint(652000, 5232000, 2345);
        records[1] = shapetocwriter::shapeRecord(
            toc.templates[0], { { "NAME", std::string("Gipfel") }, { "HEIGHT", 2345.5 } }, &summit);
        records[2] = shapetocwriter::shapeRecord(toc.templates[1], { { "NAME", std::string("Aufstieg") } }, &route);
        // Without a geometry on purpose: the record must still decode, and its object ends up with
        // an empty geometry.
        records[3] = shapetocwriter::shapeRecord(toc.templates[0], { { "NAME", std::string("ohne Ort") } }, nullptr);
        // The lookup by operator[] would quietly insert an empty record for an unknown id, so all
        // records are filled in before the first entry.
        auto entry = [&](shptoc::ShapeIdType id, const char* name, std::int32_t templateId) {
            return shptoc::ShapeEntry(id, name, templateId, shapetocwriter::recordChecksum(records[id]));
        };
        toc.trees["de"].addPath({}, entry(1, "Gipfel", 0));
        toc.trees["de"].addPath({ "Routen" }, entry(2, "Aufstieg", 1));
        toc.trees["de"].addPath({ "Routen" }, entry(3, "ohne Ort", 0));
        const shapetocwriter::ShapeDataFiles files = shapetocwriter::shapeDataFiles(records);
        ASSERT_TRUE(shapetocwriter::writeFile(path("shapes.toc"), shapetocwriter::tocStream(toc, true)));
        ASSERT_TRUE(shapetocwriter::writeFile(path("shapes.idx"), files.index));
        ASSERT_TRUE(shapetocwriter::writeFile(path("shapes.dat"), files.data));
    }
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }

    // As the first member it is constructed before the others and destroyed after them.
    configtest::IniScope ini;
    QTemporaryDir dir;
    shptoc::TocFile toc;
    std::map<shptoc::ShapeIdType, std::string> records;
    shp::SHPShapefileRenderer renderer; // outlives the shapes below
};

} // namespace

// What the layer tree does with local files: the table of contents, one
// object per entry, then the records as the loader delivers them.
TEST_F(TocShapes, RecordsFromLocalFilesBecomeTheObjectsFeatures)
{
    // Reads the table back from disk instead of using the fixture's copy, so writing and parsing
    // are covered too.
    shptoc::TocFile opened;
    opened.open(path("shapes.toc"));
    shptoc::TocShapefile shapes;
    shapes.bind(opened);
    shapes.setShapefileRenderer(&renderer);
    opened.trees.at("de").visitShapes([&](const std::vector<std::wstring>&, const shptoc::ShapeEntry& entry) {
        EXPECT_NE(shapes.createObject(entry), nullptr) << entry.shapeId;
    });
    // Three entries but two files: shapes 1 and 3 share template 0, shape 2 uses template 1.
    ASSERT_EQ(shapes.layerFiles().size(), 2u);
    EXPECT_EQ(renderer.shapefileCount(), 2u);
    // The object already has a geometry port before its record arrives, only without points.
    EXPECT_TRUE(shapes.objectById(2)->dataPort()->getGeometryPort()->getNumPoints() == 0);

    shptoc::LocalShapeDataLoader loader;
    loader.open(path("shapes.idx"), path("shapes.dat"));
    std::vector<int> results;
    // Set before the first request. The checksum is compared with the table that was read from
    // disk, so a change to the record bytes on the way would show.
    loader.setDataCallback([&](shptoc::ShapeIdType id, const std::string& record) {
        EXPECT_EQ(shapetocwriter::recordChecksum(record), opened.getChecksum(id));
        results.push_back(shapes.addShapeData(id, shapes.objectById(id), record));
    });
    for (shptoc::ShapeIdType id : { 1, 2, 3 })
        loader.requestShape(id);
    // Compared right after the loop, so the loader has to deliver each record before its request
    // returns, and in the order asked. The record without geometry counts as a success as well.
    EXPECT_EQ(results, (std::vector<int> { OGRERR_NONE, OGRERR_NONE, OGRERR_NONE }));

    OGRFeature* summit = tocFeatureOf(shapes.objectById(1));
    ASSERT_NE(summit, nullptr);
    EXPECT_STREQ(summit->GetFieldAsString("NAME"), "Gipfel");
    EXPECT_DOUBLE_EQ(summit->GetFieldAsDouble("HEIGHT"), 2345.5);
    Vector3f p;
    shapes.objectById(1)->dataPort()->getGeometryPort()->getPoint(p, 0);
    // A float near 5.2 million has steps of 0.5, so the expected 5232000.25f is really 5232000.0.
    // The x value 652000.5 fits exactly, as the steps there are 0.0625.
    EXPECT_EQ(p, Vector3f(652000.5f, 5232000.25f, 2345.5f));
    EXPECT_EQ(shapes.objectById(2)->dataPort()->getGeometryPort()->getNumPoints(), 2);
    // The missing geometry comes back as an empty one, not as a null pointer.
    EXPECT_TRUE(tocFeatureOf(shapes.objectById(3))->GetGeometryRef()->IsEmpty());
    EXPECT_STREQ(tocFeatureOf(shapes.objectById(3))->GetFieldAsString("NAME"), "ohne Ort");

    // The layer holds the decoded feature too.
    shp::SHPRenderableShapefile* points = shapes.fileForTemplate(0);
    // GetFeature returns a copy that belongs to the caller, hence the DestroyFeature below;
    // comparing it with the object's feature shows that both hold the same data.
    OGRFeature* stored = points->layer()->GetFeature(summit->GetFID());
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->GetFieldAsString("NAME"), "Gipfel");
    EXPECT_TRUE(stored->GetGeometryRef()->Equals(summit->GetGeometryRef()));
    OGRFeature::DestroyFeature(stored);
    // Names are decoded with the file's encoding, through the field mapping.
    EXPECT_TRUE(points->usesFieldMapping());
    EXPECT_EQ(shapes.objectById(1)->dataPort()->getName(), L"Gipfel");
}

TEST_F(TocShapes, FailuresAreRuntimeErrorsWithTheirTexts)
{
    // Turns the outcome into a text to compare. Exceptions of other types are not caught and fail
    // the test.
    auto errorOf = [](const std::function<void()>& run) -> std::string {
        try {
            run();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no error";
    };
    {
        // No renderer is set here: createObject must throw before it keeps a layer file, so the
        // list stays empty.
        shptoc::TocShapefile shapes;
        shapes.bind(toc);
        EXPECT_EQ(errorOf([&] { shapes.createObject(toc.trees.at("de").findShapeById(1)); }),
            "m_pShapefileRenderer must be non-NULL");
        EXPECT_TRUE(shapes.layerFiles().empty());
        EXPECT_EQ(renderer.shapefileCount(), 0u);
    }
    shptoc::TocShapefile shapes;
    shapes.bind(toc);
    shapes.setShapefileRenderer(&renderer);
    EXPECT_EQ(errorOf([&] { shapes.fileForTemplate(7); }), "invalid shape template index");
    // Numbers of a corrupt table that are no OGR types.
    shptoc::TemplateList odd = toc.templates;
    // Template 5 fails by its geometry type. Template 6 has a valid geometry and fails only by its
    // field, so each error is reached separately.
    odd[5] = tocShapeTemplate(OGRwkbGeometryType(0x7777));
    odd[6] = tocShapeTemplate(wkbPoint);
    odd[6].fields["BAD"] = std::make_tuple(std::int32_t(99), 0, 0);
    // The copy still contains templates 0 and 1, which is why shape 1 can be created further down.
    shapes.setTemplates(odd);
    EXPECT_EQ(errorOf([&] { shapes.fileForTemplate(5); }), "unable to create OGR layer");
    EXPECT_EQ(errorOf([&] { shapes.fileForTemplate(6); }), "cannot handle data type of field 'BAD'");
    // Templates that failed must not leave a file registered with the renderer.
    EXPECT_EQ(renderer.shapefileCount(), 0u);
    shp::SHPObject* summit = shapes.createObject(toc.trees.at("de").findShapeById(1));
    ASSERT_NE(summit, nullptr);
    // Each of the three calls spoils just one argument: an unknown id, a record cut to 9 bytes,
    // then a null object.
    EXPECT_EQ(errorOf([&] { shapes.addShapeData(42, summit, records[1]); }), "invalid shape id: 42");
    EXPECT_EQ(errorOf([&] { shapes.addShapeData(1, summit, records[1].substr(0, 9)); }), "error reading from stream");
    EXPECT_EQ(errorOf([&] { shapes.addShapeData(1, nullptr, records[1]); }), "invalid shape object");
    // The rejected record must not have created an entry for its id.
    EXPECT_EQ(shapes.objectById(42), nullptr);
}

TEST_F(TocShapes, TheLayerFilesLeaveTheRendererWithTheShapes)
{
    {
        shptoc::TocShapefile shapes;
        shapes.bind(toc);
        shapes.setShapefileRenderer(&renderer);
        shapes.fileForTemplate(0);
        shapes.fileForTemplate(1);
        // A second request returns the file already held and makes no new one, so the renderer's
        // count stays at 2.
        EXPECT_EQ(shapes.fileForTemplate(0), shapes.layerFiles().at(0).get());
        EXPECT_EQ(renderer.shapefileCount(), 2u);
    }
    // Destroying the shapes must unregister their files, since the renderer lives on.
    EXPECT_EQ(renderer.shapefileCount(), 0u);
}

// ---- new features ----

TEST(NewFeatures, APolygonGetsOneEmptyRingAndAMultiPolygonNoObject)
{
    configtest::IniScope ini;
    {
        // Declared before the file, so it is destroyed after the file opened on it.
        MemoryLayer polygons(wkbPolygon);
        shp::SHPShapefile file;
        ASSERT_TRUE(polygons.openIn(file));
        shp::SHPObject* object = shp::createFeature(&file);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(file.findObject(std::int32_t(object->getId())), object);
        const OGRGeometry* geometry = tocFeatureOf(object)->GetGeometryRef();
        ASSERT_NE(geometry, nullptr);
        ASSERT_EQ(wkbFlatten(geometry->getGeometryType()), wkbPolygon);
        // The ring has to exist although it has no points yet: a polygon fresh from OGR has no
        // exterior ring at all.
        EXPECT_NE(geometry->toPolygon()->getExteriorRing(), nullptr);
        EXPECT_EQ(geometry->toPolygon()->getExteriorRing()->getNumPoints(), 0);
        EXPECT_EQ(file.layer()->GetFeatureCount(), 1);
    }
    {
        MemoryLayer multi(wkbMultiPolygon);
        shp::SHPShapefile file;
        ASSERT_TRUE(multi.openIn(file));
        EXPECT_EQ(shp::createFeature(&file), nullptr);
        EXPECT_EQ(file.objectCount(), 0u);
        EXPECT_EQ(file.layer()->GetFeatureCount(), 0) << "nothing is added for a class without object";
    }
    EXPECT_EQ(shp::createFeature(nullptr), nullptr);
}

TEST(NewFeatures, ALayerThatRefusesTheFeatureGivesNoObject)
{
    configtest::IniScope ini;
    QTemporaryDir dir;
    const std::string path = dir.filePath("points.shp").toStdString();
    {
        GDALAllRegister();
        GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile")->Create(
            path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        OGRSpatialReference reference;
        reference.importFromEPSG(32632);
        ASSERT_NE(ds->CreateLayer("points", &reference, wkbPoint, nullptr), nullptr);
        // Closing writes the dataset to disk, which must happen before the file is opened again
        // below.
        GDALClose(ds);
    }
    shp::SHPShapefile file;
    ASSERT_TRUE(file.open(path.c_str(), true, false)); // read-only
    // Starts after the file is open, so only messages from createFeature are captured.
    testsupport::CapturedLog log(1);
    EXPECT_EQ(shp::createFeature(&file), nullptr);
    EXPECT_NE(log.take().find("Failed to create feature in shapefile"), std::string::npos);
    // The refused feature must not leave an object behind in the file.
    EXPECT_EQ(file.objectCount(), 0u);
}
