// The user's imports into a group of their own objects keep the names of
// their files: a GPX file (UTF-8, Latin-1 letters kept) and shapefiles with a
// .cpg naming UTF-8 or without one (Latin-1).

#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "tests/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <string>
#include <vector>

namespace {

// A point shapefile of NAME values, written with OGR's layer option
// ENCODING ("" writes the bytes as given and declares nothing).
void writeNames(const std::string& path, const char* encoding, const std::vector<std::string>& names)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    GDALDataset* data = driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(data, nullptr);
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    CPLStringList options;
    options.SetNameValue("ENCODING", encoding);
    OGRLayer* layer = data->CreateLayer("names", &wgs84, wkbPoint, options.List());
    OGRFieldDefn name("NAME", OFTString);
    layer->CreateField(&name);
    for (const std::string& n : names) {
        OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
        feature->SetField("NAME", n.c_str());
        OGRPoint at(11.0, 47.0);
        feature->SetGeometry(&at);
        EXPECT_EQ(layer->CreateFeature(feature), OGRERR_NONE);
        OGRFeature::DestroyFeature(feature);
    }
    GDALClose(data);
}

std::vector<std::wstring> namesOf(const shp::SHPShapefile& file)
{
    std::vector<std::wstring> names;
    for (const shp::SHPObject* object : file.orderedObjects())
        names.push_back(object->dataPort() ? object->dataPort()->getName() : L"(no port)");
    return names;
}

} // namespace

TEST(UserImportText, ImportedNamesReadInTheEncodingOfTheirFile)
{
    testsupport::qtApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QFile gpx(dir.filePath("tour.gpx"));
        ASSERT_TRUE(gpx.open(QIODevice::WriteOnly));
        gpx.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                  "<wpt lat=\"47.074\" lon=\"12.694\"><name>Großglockner</name></wpt>\n"
                  "<wpt lat=\"46.166\" lon=\"14.306\"><name>Škofja Loka</name></wpt>\n"
                  "</gpx>\n");
    }
    writeNames(dir.filePath("utf8.shp").toStdString(), "UTF-8", { "Hütte", "Škofja Loka" });
    writeNames(dir.filePath("latin1.shp").toStdString(), "", { "H\xfctte", "Gro\xdfglockner" });
    QFile::remove(dir.filePath("latin1.cpg"));

    // The GPX file's waypoints become labels in a group named after it; the
    // program's GPX driver keeps its names in Latin-1, so a letter outside
    // it becomes "?".
    QTemporaryDir userFolder;
    QDir(userFolder.path()).mkpath(QStringLiteral("html"));
    ugo::UserGeoObjectManager users(userFolder.path().toStdString(), "userdata", "Eigene Touren", "", false, nullptr);
    ugo::UserGeoObjectManagerUIAdapter adapter(&users);
    ASSERT_TRUE(adapter.importFromGPX(users.addGroup("/Eigene Touren/Importiert"), dir.filePath("tour.gpx")));
    EXPECT_NE(users.findShapeObject("//Eigene Touren/Importiert/tour/Großglockner"), nullptr);
    EXPECT_NE(users.findShapeObject("//Eigene Touren/Importiert/tour/?kofja Loka"), nullptr);

    // The shapefiles as they are recorded without the user's files.
    ugo::UserGeoObjectManager manager;
    ugo::UserGroup* group = manager.addGroup("/Importiert");
    ASSERT_TRUE(manager.importShapefile(dir.filePath("utf8.shp").toStdString(), group));
    ASSERT_TRUE(manager.importShapefile(dir.filePath("latin1.shp").toStdString(), group));
    const std::vector<std::vector<std::wstring>> expected {
        { L"Hütte", L"Škofja Loka" },
        { L"Hütte", L"Großglockner" },
    };
    std::vector<std::vector<std::wstring>> seen;
    for (const auto& file : manager.imports(group))
        if (!file->orderedObjects().empty())
            seen.push_back(namesOf(*file));
    EXPECT_EQ(seen, expected);
}
