#pragma once
// What the vector-layer tests share: layers of features made in OGR's
// in-memory driver (or written as shapefiles), opened as a shapefile of the
// vector layer, and a terrain information stand-in.

#include "shapelib/SHPFieldMapping.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPShapefile.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace shapetest {

struct Field {
    std::string name;
    OGRFieldType type;
};

// An in-memory layer in UTM zone 32 north (or the given EPSG code).
class MemoryLayer {
public:
    explicit MemoryLayer(OGRwkbGeometryType type, const std::vector<Field>& fields = {}, int epsg = 32632)
    {
        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("Memory");
        dataset = driver->Create("", 0, 0, 0, GDT_Unknown, nullptr);
        OGRSpatialReference reference;
        reference.importFromEPSG(epsg);
        reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        layer = dataset->CreateLayer("shapes", &reference, type, nullptr);
        for (const Field& f : fields) {
            OGRFieldDefn definition(f.name.c_str(), f.type);
            layer->CreateField(&definition);
        }
    }
    ~MemoryLayer()
    {
        if (dataset)
            GDALClose(dataset);
    }
    MemoryLayer(const MemoryLayer&) = delete;
    MemoryLayer& operator=(const MemoryLayer&) = delete;

    // Adds a feature with the geometry (owned by the layer afterwards) and
    // the given text values; returns its id.
    GIntBig add(OGRGeometry* geometry, const std::vector<std::pair<std::string, std::string>>& values = {})
    {
        OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
        if (geometry) {
            geometry->assignSpatialReference(layer->GetSpatialRef());
            feature->SetGeometryDirectly(geometry);
        }
        for (const auto& [name, value] : values)
            feature->SetField(name.c_str(), value.c_str());
        EXPECT_EQ(layer->CreateFeature(feature), OGRERR_NONE);
        const GIntBig id = feature->GetFID();
        OGRFeature::DestroyFeature(feature);
        return id;
    }

    // Hands the data source to the shapefile and opens it.
    bool openIn(shp::SHPShapefile& file)
    {
        GDALDataset* source = dataset;
        dataset = nullptr;
        return file.openLayer(source, layer, false);
    }

    GDALDataset* dataset = nullptr;
    OGRLayer* layer = nullptr;
};

inline OGRPoint* point(double x, double y, double z) { return new OGRPoint(x, y, z); }
inline OGRLineString* line(const std::vector<std::vector<double>>& points)
{
    auto* l = new OGRLineString();
    for (const auto& p : points) {
        if (p.size() > 2)
            l->addPoint(p[0], p[1], p[2]);
        else
            l->addPoint(p[0], p[1]);
    }
    return l;
}

// The first object of the file (in id order).
inline shp::SHPObject* firstObject(const shp::SHPShapefile& file)
{
    return file.objects().empty() ? nullptr : file.objects().begin()->second;
}

// A terrain of one height everywhere, known between lo and hi.
class FlatTerrain : public shp::SHPTerrainInfo {
public:
    FlatTerrain(float lo, float hi)
        : m_lo(lo)
        , m_hi(hi)
    {
        shp::SHPTerrainInfo::setInstance(this);
    }
    ~FlatTerrain() override { shp::SHPTerrainInfo::setInstance(nullptr); }
    HeightQuery* heightQuery() override { return query; }
    bool heightRange(const double[3], float& lo, float& hi) override
    {
        lo = m_lo;
        hi = m_hi;
        return true;
    }
    HeightQuery* query = nullptr;

private:
    float m_lo, m_hi;
};

} // namespace shapetest
