#pragma once
// Layers of lines, points and polygons written with OGR into a temporary
// folder for the height-profile tests, and opened as shape layers. Heights
// are stored as they are (SHAPE_ZSCALE 1).

#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace profiletest {

// A line of vertices x, y, height.
inline std::string lineWkt(const std::vector<std::array<double, 3>>& vertices)
{
    std::ostringstream out;
    out.precision(12);
    out << "LINESTRING Z (";
    for (std::size_t i = 0; i < vertices.size(); ++i)
        out << (i ? ", " : "") << vertices[i][0] << " " << vertices[i][1] << " " << vertices[i][2];
    out << ")";
    return out.str();
}

struct Feature {
    std::string wkt;
    std::string name;
    // LENGTH and H_PROFILE, written when not negative.
    double length = -1.0;
    int profile = -1;
};

class Layers {
public:
    Layers() { GDALAllRegister(); }

    // A shapefile of the features in the coordinate system (an EPSG code;
    // 32632 is UTM zone 32 north, 4326 longitude/latitude), opened as a
    // shape layer.
    shp::SHPShapefile& write(const std::string& name, OGRwkbGeometryType type, const std::vector<Feature>& features,
        int epsg = 32632)
    {
        const std::string path = m_dir.path().toStdString() + "/" + name + ".shp";
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        GDALDataset* data = driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        EXPECT_NE(data, nullptr) << path;
        OGRSpatialReference reference;
        reference.importFromEPSG(epsg);
        reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        OGRLayer* layer = data->CreateLayer(name.c_str(), &reference, type, nullptr);
        OGRFieldDefn nameField("NAME", OFTString);
        OGRFieldDefn lengthField("LENGTH", OFTReal);
        OGRFieldDefn profileField("H_PROFILE", OFTInteger);
        layer->CreateField(&nameField);
        bool lengths = false, profiles = false;
        for (const Feature& f : features) {
            lengths = lengths || f.length >= 0.0;
            profiles = profiles || f.profile >= 0;
        }
        if (lengths)
            layer->CreateField(&lengthField);
        if (profiles)
            layer->CreateField(&profileField);
        for (const Feature& f : features) {
            OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
            feature->SetField("NAME", f.name.c_str());
            if (f.length >= 0.0)
                feature->SetField("LENGTH", f.length);
            if (f.profile >= 0)
                feature->SetField("H_PROFILE", f.profile);
            OGRGeometry* geometry = nullptr;
            EXPECT_EQ(OGRGeometryFactory::createFromWkt(f.wkt.c_str(), nullptr, &geometry), OGRERR_NONE) << f.wkt;
            feature->SetGeometryDirectly(geometry);
            EXPECT_EQ(layer->CreateFeature(feature), OGRERR_NONE) << f.wkt;
            OGRFeature::DestroyFeature(feature);
        }
        GDALClose(data);
        auto file = std::make_unique<shp::SHPShapefile>();
        EXPECT_TRUE(file->open(path.c_str(), true, false)) << path;
        file->setHeightScale(1.0);
        m_files.push_back(std::move(file));
        return *m_files.back();
    }

    // The layer's object of the feature's name.
    static shp::SHPObject* object(const shp::SHPShapefile& file, const std::string& name)
    {
        for (shp::SHPObject* o : file.orderedObjects())
            if (o->dataPort() && o->dataPort()->getName() == std::wstring(name.begin(), name.end()))
                return o;
        ADD_FAILURE() << "no object " << name;
        return nullptr;
    }

    std::string path() const { return m_dir.path().toStdString(); }

private:
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<shp::SHPShapefile>> m_files;
};

// Length of the line over the ground, measured by OGR in an azimuthal
// equidistant projection centred on the line (an independent measure), on
// WGS84 or on the given figure (for example "+R=6378137", the scene's
// sphere).
inline double groundLengthByOgr(const std::string& wkt, int epsg, const std::string& figure = "+datum=WGS84")
{
    OGRGeometry* g = nullptr;
    OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &g);
    std::unique_ptr<OGRGeometry> geometry(g);
    OGRSpatialReference source, wgs84, local;
    source.importFromEPSG(epsg);
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRPoint centre;
    geometry->Centroid(&centre);
    centre.assignSpatialReference(&source);
    centre.transformTo(&wgs84);
    centre.assignSpatialReference(nullptr);
    local.importFromProj4(("+proj=aeqd " + figure + " +units=m +lat_0=" + std::to_string(centre.getY())
        + " +lon_0=" + std::to_string(centre.getX())).c_str());
    local.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    geometry->assignSpatialReference(&source);
    EXPECT_EQ(geometry->transformTo(&local), OGRERR_NONE);
    geometry->assignSpatialReference(nullptr);
    geometry->flattenTo2D();
    if (auto* line = dynamic_cast<OGRCurve*>(geometry.get()))
        return line->get_Length();
    return 0.0;
}

// Area of a closed line's ring measured by OGR in a Lambert azimuthal
// equal-area projection centred on it.
inline double areaByOgr(const std::string& lineWkt, int epsg)
{
    OGRGeometry* g = nullptr;
    OGRGeometryFactory::createFromWkt(lineWkt.c_str(), nullptr, &g);
    std::unique_ptr<OGRGeometry> geometry(g);
    auto* ring = new OGRLinearRing;
    ring->addSubLineString(geometry->toLineString());
    OGRPolygon polygon;
    polygon.addRingDirectly(ring);
    OGRSpatialReference source, wgs84, local;
    source.importFromEPSG(epsg);
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRPoint centre;
    polygon.Centroid(&centre);
    centre.assignSpatialReference(&source);
    centre.transformTo(&wgs84);
    centre.assignSpatialReference(nullptr);
    local.importFromProj4(("+proj=laea +datum=WGS84 +units=m +lat_0=" + std::to_string(centre.getY())
        + " +lon_0=" + std::to_string(centre.getX())).c_str());
    local.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    polygon.assignSpatialReference(&source);
    EXPECT_EQ(polygon.transformTo(&local), OGRERR_NONE);
    polygon.assignSpatialReference(nullptr);
    return polygon.get_Area();
}

} // namespace profiletest
