// A vector object as a GPX document: the proposed and the chosen file
// names, the kinds of object that become waypoints and tracks, the limit
// of points per segment and what is refused.
#include "terrain/gpx/GPXObjectExport.h"

#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "terrain/gpx/GPXDocument.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <memory>

namespace {

class GpxObjects : public testing::Test, navtest::ApplicationFirst {
protected:
    // An object of the list's shapefile over a feature of the wkt geometry.
    shp::SHPObject* object(const char* wkt)
    {
        auto* definition = new OGRFeatureDefn("test");
        definition->Reference();
        OGRFieldDefn name("NAME", OFTString);
        definition->AddFieldDefn(&name);
        OGRFeature* feature = OGRFeature::CreateFeature(definition);
        definition->Release();
        feature->SetField("NAME", "Weg");
        OGRGeometry* geometry = nullptr;
        EXPECT_EQ(OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry), OGRERR_NONE) << wkt;
        feature->SetGeometryDirectly(geometry);
        shp::SHPShapefile* file = list.shapefile();
        auto port = std::make_unique<shp::SHPObjectPersistentDataPort>(file, feature);
        auto* made = new shp::SHPObject(file, port.get());
        made->takePort(std::move(port));
        file->addObject(made);
        return made;
    }

    configtest::IniScope ini;
    shp::SHPListView list;
};

} // namespace

TEST(GpxObjectExportNames, ProposedAndChosenNames)
{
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

TEST_F(GpxObjects, LinesBecomeTracksOfAtMostTheLimitOfPointsWithTheirEnds)
{
    // Twelve points, five kept: the first, the last and three spread between.
    QString line = "LINESTRING (";
    for (int i = 0; i < 12; ++i)
        line += QString("%1%2 47").arg(i ? ", " : "").arg(11.0 + 0.01 * i);
    line += ")";
    GPXDocument document;
    QString error;
    ASSERT_TRUE(GPXObjectExport::build(*object(line.toLatin1().constData()), nullptr, 5, document, error))
        << error.toStdString();
    ASSERT_EQ(document.getTracks().size(), 1u);
    EXPECT_EQ(document.getTracks()[0]->getName(), L"Weg");
    ASSERT_EQ(document.getTracks()[0]->getSegments().size(), 1u);
    const std::vector<GPXPoint*>& points = document.getTracks()[0]->getSegments()[0]->getPoints();
    ASSERT_EQ(points.size(), 5u);
    EXPECT_NEAR(points.front()->longitude(), 11.0, 1e-6);
    EXPECT_NEAR(points.back()->longitude(), 11.11, 1e-6);
    for (std::size_t i = 1; i < points.size(); ++i)
        EXPECT_LT(points[i - 1]->longitude(), points[i]->longitude());
    EXPECT_FALSE(points.front()->hasElevation()) << "a flat line without terrain has no heights";

    // Each part of a multi-line is a segment of its own.
    GPXDocument parts;
    ASSERT_TRUE(GPXObjectExport::build(
        *object("MULTILINESTRING Z ((11 47 900, 11.1 47 950), (12 47 1000, 12.1 47 1100, 12.2 47 1200))"), nullptr, 450,
        parts, error));
    ASSERT_EQ(parts.getTracks().size(), 1u);
    const auto& segments = parts.getTracks()[0]->getSegments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0]->getPoints().size(), 2u);
    EXPECT_EQ(segments[1]->getPoints().size(), 3u);
    // Heights as the layer reads them (its height scale applied).
    EXPECT_GT(segments[1]->getPoints()[2]->getElevation(), segments[1]->getPoints()[0]->getElevation());
    EXPECT_GT(segments[0]->getPoints()[0]->getElevation(), 0.0);
}

TEST_F(GpxObjects, AreasAndUnwritableFilesAreRefusedWithAReason)
{
    GPXDocument document;
    QString error;
    EXPECT_FALSE(
        GPXObjectExport::build(*object("POLYGON ((11 47, 11.1 47, 11.1 47.1, 11 47))"), nullptr, 450, document, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(document.getTracks().empty());

    QTemporaryDir dir;
    error.clear();
    const std::string inMissingFolder = dir.filePath("missing/tour.gpx").toStdString();
    EXPECT_FALSE(GPXObjectExport::write(*object("POINT (11 47)"), nullptr, inMissingFolder, error));
    EXPECT_TRUE(error.contains("tour.gpx")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(inMissingFolder)));
}
