#pragma once
// What the lift-state tests share: a small point shapefile of facilities
// (name, icon, DaWo region, area and id) opened into a layer tree, and
// images written as PNG files.

#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPShapefile.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace dawotest {

struct Facility {
    std::string name;
    std::string icon;
    std::string region;
    std::string area;
    std::string id;
    bool hasId = true; // false: the file has no XML_ID field at all
};

// Writes the facilities as points into "<folder>/<file>.shp".
inline std::string writeFacilities(
    const std::string& folder, const std::string& file, const std::vector<Facility>& facilities)
{
    GDALAllRegister();
    const std::string path = folder + "/" + file + ".shp";
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    GDALDataset* dataset = driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    EXPECT_NE(dataset, nullptr);
    if (!dataset)
        return path;
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    OGRLayer* layer = dataset->CreateLayer(file.c_str(), &utm, wkbPoint, nullptr);
    bool withId = false;
    for (const Facility& f : facilities)
        withId = withId || f.hasId;
    std::vector<std::string> fields = { "NAME", "ICON", "XML_REG", "XML_AREA" };
    if (withId)
        fields.push_back("XML_ID");
    for (const std::string& name : fields) {
        OGRFieldDefn definition(name.c_str(), OFTString);
        layer->CreateField(&definition);
    }
    OGRFieldDefn show("SHOW_ICON", OFTInteger);
    layer->CreateField(&show);
    double x = 600000;
    for (const Facility& f : facilities) {
        OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
        feature->SetField("NAME", f.name.c_str());
        feature->SetField("ICON", f.icon.c_str());
        feature->SetField("XML_REG", f.region.c_str());
        feature->SetField("XML_AREA", f.area.c_str());
        if (withId)
            feature->SetField("XML_ID", f.id.c_str());
        feature->SetField("SHOW_ICON", 0);
        feature->SetGeometryDirectly(new OGRPoint(x, 5205000));
        x += 100;
        EXPECT_EQ(layer->CreateFeature(feature), OGRERR_NONE);
        OGRFeature::DestroyFeature(feature);
    }
    GDALClose(dataset);
    return path;
}

inline shp::SHPObject* objectNamed(const shp::SHPShapefile& file, const std::string& name)
{
    for (shp::SHPObject* object : file.orderedObjects())
        if (object->dataPort() && object->dataPort()->getName() == std::wstring(name.begin(), name.end()))
            return object;
    return nullptr;
}

// A width x height PNG whose pixel (x, y) has the colour the function gives.
inline std::string writeImage(
    const std::string& path, int width, int height, const std::function<QColor(int, int)>& colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, colour(x, y));
    EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
    return path;
}

} // namespace dawotest
