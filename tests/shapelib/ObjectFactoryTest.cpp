// Shape objects of features: the class each geometry gets, new features
// (checked with ogrinfo) and their deletion, the type of multi-lines with
// and without heights, input that does not fit, and the settings that a
// shapefile hands to all its objects.

#include "shapelib/OrientedBoundingBox.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPMultiLineString.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPPoint.h"
#include "shapelib/SHPPolygon.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/SHPShapefileOperations.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "tests/CapturedLog.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace shapetest;

namespace factorytest {

// What ogrinfo prints for every feature of the file.
QString ogrinfoAll(const std::string& path)
{
    // Runs GDAL's command-line tool as a separate process, so the tests see what is really on disk
    // and not what the library still holds in memory. If the tool cannot be started or needs more
    // than a minute, the result is an empty string.
    QProcess ogrinfo;
    ogrinfo.start(QStringLiteral("ogrinfo"), { "-ro", "-al", QString::fromStdString(path) });
    if (!ogrinfo.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(ogrinfo.readAllStandardOutput());
}

// Takes the number from the first "Feature Count:" line, so "Feature Count: 3" gives 3. Without
// such a line, as in the empty report of a failed ogrinfo run, it gives -1, which no real count
// equals, so the failure shows up in the comparison.
int featureCount(const QString& report)
{
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Feature Count: (\\d+)")).match(report);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// EPSG:32632 is WGS 84 / UTM zone 32N with metres as its unit; the coordinates around 600000,
// 5200000 used throughout are eastings and northings that suit it.
OGRSpatialReference utm32()
{
    OGRSpatialReference reference;
    reference.importFromEPSG(32632);
    return reference;
}

// Makes one two-point part per entry, each 100 m east of the one before: part 0 runs from x 600000
// to 600050, part 1 from 600100 to 600150. An empty vector gives an empty collection. The caller
// owns the result.
OGRMultiLineString* multiLine(const std::vector<bool>& partHasZ)
{
    auto* multi = new OGRMultiLineString();
    for (std::size_t i = 0; i < partHasZ.size(); ++i) {
        OGRLineString part;
        part.addPoint(600000.0 + 100.0 * double(i), 5200000.0);
        part.addPoint(600050.0 + 100.0 * double(i), 5200050.0);
        // addGeometry() stores a copy, so the local part may go out of scope. It also means that
        // later changes must go through getGeometryRef().
        multi->addGeometry(&part);
    }
    // OGR keeps the collection flat; the parts get their heights after.
    for (std::size_t i = 0; i < partHasZ.size(); ++i)
        if (partHasZ[i])
            multi->getGeometryRef(int(i))->set3D(TRUE);
    return multi;
}

// Builds a polygon with lower left corner x, y and side h. The ring gets five points, the last
// repeating the first to close it. The polygon takes over the ring, and the caller owns the
// polygon.
OGRPolygon* square(double x, double y, double h)
{
    auto* ring = new OGRLinearRing();
    for (const auto& [dx, dy] : { std::pair { 0.0, 0.0 }, { h, 0.0 }, { h, h }, { 0.0, h }, { 0.0, 0.0 } })
        ring->addPoint(x + dx, y + dy);
    auto* polygon = new OGRPolygon();
    polygon->addRingDirectly(ring);
    return polygon;
}

} // namespace factorytest

using namespace factorytest;

TEST(ObjectClasses, EachGeometryGetsItsClass)
{
    configtest::IniScope ini;
    // The geometry is a function and not a ready object, so nothing is allocated until the loop
    // reaches the case, and a case that is never reached leaves nothing behind.
    struct Case {
        const char* what;
        OGRwkbGeometryType layerType;
        std::function<OGRGeometry*()> geometry;
        std::function<bool(shp::SHPObject*)> isClass;
    } cases[] = {
        { "point", wkbPoint, [] { return point(600000, 5200000, 0); },
            [](shp::SHPObject* o) { return dynamic_cast<shp::SHPPoint*>(o) != nullptr; } },
        { "line", wkbLineString, [] { return line({ { 600000, 5200000 }, { 600100, 5200000 } }); },
            [](shp::SHPObject* o) {
                // A cast to a base class also succeeds for objects of a derived class, so the
                // first cast alone could not tell a line from a multi-line. The second one rules
                // the multi class out; the polygon case does the same.
                return dynamic_cast<shp::SHPLineString*>(o) && !dynamic_cast<shp::SHPMultiLineString*>(o);
            } },
        { "polygon", wkbPolygon, [] { return square(600000, 5200000, 100); },
            [](shp::SHPObject* o) {
                return dynamic_cast<shp::SHPPolygon*>(o) && !dynamic_cast<shp::SHPMultiPolygon*>(o);
            } },
        { "multi-line", wkbMultiLineString, [] { return multiLine({ false, false }); },
            [](shp::SHPObject* o) { return dynamic_cast<shp::SHPMultiLineString*>(o) != nullptr; } },
        { "multi-polygon", wkbMultiPolygon,
            [] {
                auto* multi = new OGRMultiPolygon();
                // The collection takes ownership of both squares. They cover x 600000 to 600100
                // and 600500 to 600600, so they do not touch.
                multi->addGeometryDirectly(square(600000, 5200000, 100));
                multi->addGeometryDirectly(square(600500, 5200000, 100));
                return static_cast<OGRGeometry*>(multi);
            },
            [](shp::SHPObject* o) { return dynamic_cast<shp::SHPMultiPolygon*>(o) != nullptr; } },
    };
    for (const Case& c : cases) {
        // Each case has its own layer and file, so the count of one object belongs to this case
        // alone. The file is declared after the layer and is therefore destroyed before it.
        MemoryLayer layer(c.layerType);
        layer.add(c.geometry());
        shp::SHPShapefile file;
        ASSERT_TRUE(layer.openIn(file)) << c.what;
        // This has to be an ASSERT: firstObject() below needs an object to hand out. A failure
        // ends the whole test, so the remaining cases do not run; what names the case at fault.
        ASSERT_EQ(file.objectCount(), 1u) << c.what;
        EXPECT_TRUE(c.isClass(firstObject(file))) << c.what;
    }
    // Polygons mark their file as holding polygons.
    MemoryLayer polygons(wkbPolygon);
    polygons.add(square(600000, 5200000, 100));
    shp::SHPShapefile file;
    ASSERT_TRUE(polygons.openIn(file));
    EXPECT_TRUE(file.flags() & shp::SHPShapefile::HoldsPolygons);
}

TEST(ObjectClasses, MultiLineHeightsAndGeometriesWithoutClass)
{
    configtest::IniScope ini;
    struct Case {
        const char* what;
        // One entry per part: { true, false } makes two parts of which only the first has heights.
        // The expected type has heights only if no part is flat, which also holds for a collection
        // without parts.
        std::vector<bool> partHasZ;
        unsigned type;
        int dimension;
    } cases[] = {
        { "all parts with heights", { true, true }, unsigned(wkbMultiLineString25D), 3 },
        { "one flat part", { true, false }, unsigned(wkbMultiLineString), 2 },
        { "no parts", {}, unsigned(wkbMultiLineString25D), 3 },
    };
    for (const Case& c : cases) {
        OGRMultiLineString* multi = multiLine(c.partHasZ);
        // Has to come before the next check, because normalizedGeometryType() changes the geometry
        // itself. Setting heights on the parts leaves the collection's own type flat, so all three
        // cases start as wkbMultiLineString.
        EXPECT_EQ(multi->getGeometryType(), wkbMultiLineString) << c.what;
        EXPECT_EQ(shp::normalizedGeometryType(multi), c.type) << c.what;
        // Read after normalising, this shows that the heights were set on the collection and not
        // just reported in the returned type: with two raised parts the dimension goes from 2 to
        // 3.
        EXPECT_EQ(multi->getCoordinateDimension(), c.dimension) << c.what;
        // This geometry was never given to a feature, so it is freed here. The checks above are
        // EXPECTs, which do not leave the loop early and skip this line.
        delete multi;
    }
    // Wrapped: the object's port sees the normalised geometry.
    MemoryLayer layer(wkbMultiLineString);
    OGRFeature* feature = OGRFeature::CreateFeature(layer.layer->GetLayerDefn());
    // The feature takes ownership of the multi-line. It is built from the layer's definition but
    // not added to the layer, so opening the file below does not find it.
    feature->SetGeometryDirectly(multiLine({ true, true, true }));
    shp::SHPShapefile file;
    ASSERT_TRUE(layer.openIn(file));
    // The feature is not destroyed in this test once an object has been made for it. Only when the
    // result is null, as for the multi-point below, does the caller still have to free it.
    shp::SHPObject* object = shp::createShapeObject(&file, feature);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->dataPort()->getGeometryPort()->getGeometryType(), unsigned(wkbMultiLineString25D));

    // A multi-point has no class: no object and not a word in the log.
    OGRFeature* points = OGRFeature::CreateFeature(layer.layer->GetLayerDefn());
    auto* multiPoint = new OGRMultiPoint();
    multiPoint->addGeometryDirectly(point(600000, 5200000, 0));
    points->SetGeometryDirectly(multiPoint);
    testsupport::CapturedLog log(100);
    // The count is compared with its own earlier value, so the check does not depend on whether
    // the object made above was entered in the file.
    const std::size_t before = file.objectCount();
    EXPECT_EQ(shp::createShapeObject(&file, points), nullptr);
    EXPECT_EQ(log.take(), "");
    EXPECT_EQ(file.objectCount(), before);
    OGRFeature::DestroyFeature(points); // still the caller's
}

TEST(ObjectClasses, InputThatDoesNotFitIsRefusedOrDrawnAsWhatItIs)
{
    configtest::IniScope ini;
    MemoryLayer layer(wkbPolygon);
    // A point in a polygon layer: a point object, with one line in the log.
    layer.add(point(600000, 5200000, 0));
    // A feature without geometry: no object.
    layer.add(nullptr);
    shp::SHPShapefile file;
    // Capturing has to start before openIn(), since the objects are made, and the messages
    // written, while the file is being opened.
    testsupport::CapturedLog log(10);
    ASSERT_TRUE(layer.openIn(file));
    const std::string text = log.take();
    ASSERT_EQ(file.objectCount(), 1u);
    EXPECT_NE(dynamic_cast<shp::SHPPoint*>(firstObject(file)), nullptr);
    EXPECT_NE(text.find("in a layer of another geometry type"), std::string::npos) << text;
    EXPECT_NE(text.find("Opening object failed!"), std::string::npos) << text;
    // Exactly two lines: one for the point in the polygon layer and one for the feature without
    // geometry. A message repeated or added elsewhere during opening would fail here even though
    // both texts are found.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_EQ(shp::createShapeObject(nullptr, nullptr), nullptr);
}

TEST(NewAndDeletedFeatures, CreatedOnlyForAClassAndCheckedWithOgrinfo)
{
    configtest::IniScope ini;
    QTemporaryDir dir;
    OGRSpatialReference reference = utm32();
    // A polygon shapefile: one feature with a polygon of one empty ring.
    const std::string polygons = dir.filePath("lakes.shp").toStdString();
    {
        // The inner block matters: the file is closed when the pointer goes out of scope, and only
        // then does ogrinfo read it from disk.
        std::unique_ptr<shp::SHPShapefile> file(
            shp::createShapefile(polygons.c_str(), &reference, unsigned(wkbPolygon), false, nullptr));
        ASSERT_NE(file, nullptr);
        shp::SHPObject* object = shp::createFeature(file.get());
        ASSERT_NE(object, nullptr);
        EXPECT_NE(dynamic_cast<shp::SHPPolygon*>(object), nullptr);
        // The object is registered in the file under its id and is not deleted here. The id is
        // narrowed to 32 bits because that is the key findObject() takes.
        EXPECT_EQ(file->findObject(std::int32_t(object->getId())), object);
        EXPECT_EQ(object->dataPort()->getFeatureId(), 0);
        auto* port = dynamic_cast<shp::SHPObjectPersistentDataPort*>(object->dataPort());
        ASSERT_NE(port, nullptr);
        // toPolygon() is a plain downcast that expects the geometry to be a polygon already. The
        // ring must exist but hold no points, which is different from a polygon without any ring.
        const OGRPolygon* polygon = port->feature()->GetGeometryRef()->toPolygon();
        ASSERT_NE(polygon->getExteriorRing(), nullptr);
        EXPECT_EQ(polygon->getExteriorRing()->getNumPoints(), 0);
        EXPECT_EQ(polygon->getNumInteriorRings(), 0);
    }
    // A shapefile stores the empty polygon as a record without shape.
    EXPECT_EQ(featureCount(ogrinfoAll(polygons)), 1);
    // A GeoPackage keeps it as what it is.
    const std::string package = dir.filePath("lakes.gpkg").toStdString();
    {
        // The zero sizes and GDT_Unknown ask for a dataset without raster bands, which is how GDAL
        // creates pure vector files.
        GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GPKG")->Create(
            package.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        ASSERT_NE(ds, nullptr);
        ASSERT_NE(ds->CreateLayer("lakes", &reference, wkbPolygon, nullptr), nullptr);
        // Closing writes the new layer out and releases the file before it is opened again through
        // the shapefile class.
        GDALClose(ds);
        shp::SHPShapefile file;
        ASSERT_TRUE(file.open(package.c_str(), false, false));
        EXPECT_NE(dynamic_cast<shp::SHPPolygon*>(shp::createFeature(&file)), nullptr);
    }
    const QString report = ogrinfoAll(package);
    EXPECT_EQ(featureCount(report), 1) << report.toStdString();
    EXPECT_TRUE(report.contains("POLYGON EMPTY")) << report.toStdString();

    // Layers whose type has no class made here: nothing is added.
    for (OGRwkbGeometryType type : { wkbMultiPolygon, wkbMultiPoint, wkbGeometryCollection, wkbUnknown }) {
        MemoryLayer layer(type);
        shp::SHPShapefile file;
        ASSERT_TRUE(layer.openIn(file));
        // Multi-polygons are refused here although reading such a layer gives objects of their own
        // class: fewer types can be created than read. A refusal must leave neither a feature in
        // the layer nor an object in the file.
        EXPECT_EQ(shp::createFeature(&file), nullptr) << type;
        EXPECT_EQ(file.layer()->GetFeatureCount(), 0) << type;
        EXPECT_EQ(file.objectCount(), 0u) << type;
    }
    // A multi-line layer: a multi-line object over an empty collection.
    MemoryLayer multi(wkbMultiLineString25D);
    shp::SHPShapefile file;
    ASSERT_TRUE(multi.openIn(file));
    EXPECT_NE(dynamic_cast<shp::SHPMultiLineString*>(shp::createFeature(&file)), nullptr);
    EXPECT_EQ(file.layer()->GetFeatureCount(), 1);
}

TEST(NewAndDeletedFeatures, DeletionRemovesBothOrKeepsBoth)
{
    configtest::IniScope ini;
    QTemporaryDir dir;
    OGRSpatialReference reference = utm32();
    const std::string path = dir.filePath("lines.shp").toStdString();
    {
        std::unique_ptr<shp::SHPShapefile> file(
            shp::createShapefile(path.c_str(), &reference, unsigned(wkbLineString), false, nullptr));
        ASSERT_NE(file, nullptr);
        for (int i = 0; i < 3; ++i) {
            shp::SHPObject* object = shp::createFeature(file.get());
            ASSERT_NE(object, nullptr);
            // The three lines start at x 600000, 600001 and 600002 and share their end point.
            // Whole numbers up to 2^24 = 16777216 are exact in a float, so these coordinates lose
            // nothing.
            object->dataPort()->getGeometryPort()->addPoint(Vector3f(600000.0f + float(i), 5200000.0f, 0.0f));
            object->dataPort()->getGeometryPort()->addPoint(Vector3f(600100.0f, 5200100.0f, 0.0f));
            auto* port = dynamic_cast<shp::SHPObjectPersistentDataPort*>(object->dataPort());
            // The points were added to the feature in memory, after its record had been created.
            // SetFeature() writes the feature back to the layer with its new geometry.
            ASSERT_EQ(file->layer()->SetFeature(port->feature()), OGRERR_NONE);
        }
    }
    // The counts after both deletion attempts rest on this starting value, so the test stops if it
    // is wrong.
    ASSERT_EQ(featureCount(ogrinfoAll(path)), 3);

    // Read-only: the layer refuses, the object stays.
    {
        shp::SHPShapefile file;
        // The second argument opens the file read-only; the writable case further down passes
        // false.
        ASSERT_TRUE(file.open(path.c_str(), true, false));
        shp::SHPObject* object = firstObject(file);
        testsupport::CapturedLog log(1);
        EXPECT_FALSE(shp::deleteFeature(object));
        EXPECT_NE(log.take().find("Deletion of feature failed"), std::string::npos);
        EXPECT_EQ(file.objectCount(), 3u);
        // A refused deletion must leave the object alive and registered, so the same pointer is
        // still used here.
        EXPECT_EQ(file.findObject(std::int32_t(object->getId())), object);
    }
    EXPECT_EQ(featureCount(ogrinfoAll(path)), 3);

    // Writable: object and feature go.
    {
        shp::SHPShapefile file;
        ASSERT_TRUE(file.open(path.c_str(), false, false));
        shp::SHPObject* object = firstObject(file);
        // The id is fetched before the deletion, because the object must not be touched once
        // deleteFeature() has succeeded.
        const std::int32_t id = std::int32_t(object->getId());
        EXPECT_TRUE(shp::deleteFeature(object));
        EXPECT_EQ(file.objectCount(), 2u);
        EXPECT_EQ(file.findObject(id), nullptr);
    }
    EXPECT_EQ(featureCount(ogrinfoAll(path)), 2);
    EXPECT_FALSE(shp::deleteFeature(nullptr));
}

TEST(ShapefileSettings, ValuesHandedToAllObjects)
{
    configtest::IniScope ini;
    shp::SHPShapefileRenderer renderer;
    // The two attribute fields give colour and line width a place in each feature. The point size
    // set further down has no such field.
    MemoryLayer layer(wkbLineString, { { "COLOR", OFTString }, { "LINE_WIDTH", OFTReal } });
    layer.add(line({ { 600000, 5200000 }, { 600100, 5200000 } }));
    layer.add(line({ { 600000, 5200100 }, { 600100, 5200100 } }));
    shp::SHPRenderableShapefile* file = new shp::SHPRenderableShapefile(&renderer); // the renderer deletes it
    ASSERT_TRUE(layer.openIn(*file));

    file->setObjectsColor(Vector4f(0.0f, 1.0f, 0.0f, 1.0f));
    file->setObjectsLineWidth(9.0f);
    EXPECT_EQ(file->lineWidth(), 9.0f);
    for (const auto& entry : file->objects()) {
        shp::SHPObject* object = entry.second;
        // Loads the object's values from its data port again. The colour and width checked below
        // therefore have to come from there and cannot be mere leftovers of the setters.
        object->refreshFromDataPort();
        EXPECT_EQ(object->dataPort()->getColor(0), shp::RGBA(0, 1, 0, 1));
        EXPECT_EQ(object->currentColor(), shp::RGBA(0, 1, 0, 1));
        EXPECT_EQ(object->lineWidth(), 9.0f) << "stored in the feature";
    }
    // The point size is the objects' own, not stored.
    file->setObjectsPointSize(7.0f);
    EXPECT_EQ(file->pointSize(), 7.0f);
    for (const auto& entry : file->objects())
        EXPECT_EQ(entry.second->pointSize(), 7.0f);
    // A new tree depth marks the bounds for a rebuild; the same depth not.
    file->rebuildBounds();
    // The flag has to be clear first, otherwise finding it set after the depth change would prove
    // nothing.
    ASSERT_FALSE(file->boundsDirty());
    // The check relies on 0 being the depth the file already has; with another starting depth this
    // call would count as a change.
    file->setBBoxTreeDepth(0);
    EXPECT_FALSE(file->boundsDirty());
    file->setBBoxTreeDepth(3);
    EXPECT_TRUE(file->boundsDirty());
    EXPECT_EQ(file->bboxTreeDepth(), 3u);

    // The line-blending switch: off until the main window sets it.
    EXPECT_FALSE(shp::settings::lineBlending());
    shp::settings::setLineBlending(true);
    EXPECT_TRUE(shp::settings::lineBlending());
    // The switch is not tied to an object of this test and outlives it, so it goes back to off.
    // Otherwise the first check would fail if the test were repeated in the same process.
    shp::settings::setLineBlending(false);

    // Defaults of the settings the layer reads.
    EXPECT_EQ(shp::settings::extrusionHeight(), 20.0f);
    EXPECT_EQ(shp::settings::waitHoverImage(), "loader_white.png");
    EXPECT_EQ(shp::settings::textureMemoryLimit(), 100000000L);
    // The name was already read once above, so getting the new one shows that the setting is
    // looked up on each call and not kept from the first.
    ini.set("SHAPE_WAIT_HOVER_IMAGE", "wait.png");
    EXPECT_EQ(shp::settings::waitHoverImage(), "wait.png");
}

// Shapefiles with measures (M values), as GDAL writes them: each feature is
// an object of its geometry's class with a geometry port that reads its
// points, and its type is that of the geometry without measures (heights
// kept).
TEST(ObjectClasses, MeasuredShapefilesAreReadWithoutTheirMeasures)
{
    configtest::IniScope ini;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* type; // ogr2ogr's -nlt
        const char* wkt;
        // For the polygon this counts the closing point too: a triangle with three corners has 4.
        int points;
        // OGR's type number: 1 point, 2 line, 3 polygon, with the top bit set for heights. POINT
        // ZM thus becomes 0x80000001, while POINT M keeps neither heights nor measures and is
        // plain 1.
        unsigned geometryType;
        std::function<bool(shp::SHPObject*)> isClass;
    } cases[] = {
        { "POINTZM", "POINT ZM (600000 5200000 1500 7)", 1, 0x80000001u,
            [](shp::SHPObject* o) { return dynamic_cast<shp::SHPPoint*>(o) != nullptr; } },
        { "POINTM", "POINT M (600000 5200000 7)", 1, 1u,
            [](shp::SHPObject* o) { return dynamic_cast<shp::SHPPoint*>(o) != nullptr; } },
        { "LINESTRINGM", "LINESTRING M (600000 5200000 1,600100 5200000 2,600100 5200100 3)", 3, 2u,
            [](shp::SHPObject* o) {
                return dynamic_cast<shp::SHPLineString*>(o) && !dynamic_cast<shp::SHPMultiLineString*>(o);
            } },
        { "POLYGONZM",
            "POLYGON ZM ((600000 5200000 10 1,600100 5200000 10 2,600100 5200100 10 3,600000 5200000 10 4))", 4,
            0x80000003u,
            [](shp::SHPObject* o) {
                return dynamic_cast<shp::SHPPolygon*>(o) && !dynamic_cast<shp::SHPMultiPolygon*>(o);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const QString csv = dir.filePath(QString::fromLatin1(c.type) + ".csv");
        {
            // The block closes the file, and so flushes it, before ogr2ogr reads it.
            QFile out(csv);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            // The geometry text is quoted because its commas would otherwise split it into several
            // columns. GDAL's CSV driver takes a column named WKT as the geometry.
            out.write("id,WKT\n1,\"");
            out.write(c.wkt);
            out.write("\"\n");
        }
        const QString shp = dir.filePath(QString::fromLatin1(c.type) + ".shp");
        QProcess ogr2ogr;
        // The option -a_srs only assigns the reference system and does not transform coordinates,
        // and -nlt forces the layer type, so the shapefile is created with measures.
        ogr2ogr.start(QStringLiteral("ogr2ogr"),
            { "-q", "-a_srs", "EPSG:32632", "-nlt", QString::fromLatin1(c.type), shp, csv });
        ASSERT_TRUE(ogr2ogr.waitForFinished(60000));
        // waitForFinished() is also true for a run that ended with an error, so the exit code
        // needs its own check.
        ASSERT_EQ(ogr2ogr.exitCode(), 0) << ogr2ogr.readAllStandardError().toStdString();
        // Takes the first two words of the text, for example "POINT ZM". If the conversion had
        // dropped the measures, the checks below would pass without testing anything.
        ASSERT_TRUE(ogrinfoAll(shp.toStdString()).contains(QString::fromLatin1(c.wkt).section(' ', 0, 1)))
            << ogrinfoAll(shp.toStdString()).toStdString(); // GDAL reads the measures back

        shp::SHPShapefile file;
        ASSERT_TRUE(file.open(shp.toStdString().c_str(), true, false));
        ASSERT_EQ(file.objectCount(), 1u);
        shp::SHPObject* object = firstObject(file);
        EXPECT_TRUE(c.isClass(object));
        EXPECT_EQ(file.getGeometryType(), c.geometryType);
        shp::SHPObjectGeometryPort* port = object->dataPort()->getGeometryPort();
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->getGeometryType(), c.geometryType);
        // A polygon's port hands out its rings, not points.
        int points = port->getNumPoints();
        if (auto* polygonPort = dynamic_cast<shp::SHPPolygonGeometryPort*>(port)) {
            const OGRPolygon* polygon = polygonPort->getPolygon();
            // A missing polygon or ring gives -1, which matches no expected count, so the case
            // fails without following a null pointer.
            points = polygon && polygon->getExteriorRing() ? polygon->getExteriorRing()->getNumPoints() : -1;
        }
        EXPECT_EQ(points, c.points);
        // The box is not compared with anything; the call only has to complete for an object read
        // from a measured file.
        object->getBoundingBox();
    }
}
