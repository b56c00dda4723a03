#pragma once
// The program's GPX driver, "GPS Exchange Format", in OGR's driver
// registry: GPX files open like shapefiles through GDALOpenEx (every point
// placed on the terrain of the height source) and are written as GPX 1.1
// through the driver's Create. Registered once per process, ahead of
// GDAL's own "GPX" driver, which then only sees what this one declines
// (files that are neither named ".gpx" nor start like GPX).
//
// A file this driver recognises but cannot read (not XML, cut short, too
// large or deep, nothing usable in it) fails to open with a CPLError
// naming the reason; no other driver is tried for it.
//
// GUI thread only.

#include <gdal_priv.h>

#include <string>

class HeightQuery;
class OGR_GPX_Datasource;

class OGR_GPX_Driver : public GDALDriver {
public:
    static constexpr const char* kName = "GPS Exchange Format";

    explicit OGR_GPX_Driver(HeightQuery* heights);
    ~OGR_GPX_Driver() override = default;

    const char* GetName() const { return kName; }
    // Null when update is asked or the file cannot be read (error set).
    OGR_GPX_Datasource* Open(const char* fileName, int update, std::string* error);
    // True only for "CreateDataSource" (any letter case).
    int TestCapability(const char* capability) const;
    // A source whose empty layer writes fileName when synchronised.
    OGR_GPX_Datasource* CreateDataSource(const char* fileName, char** options);

    HeightQuery* heights() const { return m_heights; }
    void setHeights(HeightQuery* heights) { m_heights = heights; }

private:
    HeightQuery* m_heights;
};

namespace shp {

// Registers the driver with OGR (once; GDAL's own drivers first, then this
// one moved ahead of GDAL's "GPX") and gives it the height source; a later
// call only replaces the height source (null keeps the present one).
OGR_GPX_Driver* registerGpxDriver(HeightQuery* heights);
// The registered driver, or null.
OGR_GPX_Driver* gpxDriver();
// The height source is going away: the driver forgets it if it holds it
// (points read afterwards get z 0 until another source is given).
void gpxDriverHeightsGone(const HeightQuery* heights);

} // namespace shp
