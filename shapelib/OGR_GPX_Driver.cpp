#include "shapelib/OGR_GPX_Driver.h"

#include "engine/geo/GdalDriverRegistration.h"
#include "shapelib/OGR_GPX_Datasource.h"

#include <cpl_string.h>

#include <cstring>
#include <string>

namespace {

OGR_GPX_Driver*& registeredGpxDriver()
{
    static OGR_GPX_Driver* driver = nullptr;
    return driver;
}

// Ours are files named ".gpx" and files whose first bytes hold a "gpx"
// element; everything else goes on to the other drivers.
int identifyGpxFile(GDALOpenInfo* info)
{
    if (info->bIsDirectory)
        return FALSE;
    if (EQUAL(CPLGetExtension(info->pszFilename), "gpx"))
        return TRUE;
    if (!info->fpL || info->nHeaderBytes <= 0)
        return FALSE;
    const std::string header(reinterpret_cast<const char*>(info->pabyHeader), std::size_t(info->nHeaderBytes));
    return header.find("<gpx") != std::string::npos ? TRUE : FALSE;
}

GDALDataset* openGpxFile(GDALDriver* driver, GDALOpenInfo* info)
{
    if (!(info->nOpenFlags & GDAL_OF_VECTOR) || identifyGpxFile(info) == FALSE)
        return nullptr;
    std::string error;
    OGR_GPX_Datasource* source
        = static_cast<OGR_GPX_Driver*>(driver)->Open(info->pszFilename, info->eAccess == GA_Update, &error);
    // A GPX file that does not read ends the search with its reason.
    if (!source && !error.empty())
        CPLError(CE_Failure, CPLE_OpenFailed, "%s", error.c_str());
    return source;
}

GDALDataset* createGpxFile(GDALDriver* driver, const char* fileName, char** options)
{
    return static_cast<OGR_GPX_Driver*>(driver)->CreateDataSource(fileName, options);
}

// The driver deletes no files: a created source replaces its file whole
// when it is written, so an existing file stays until then.
CPLErr keepGpxFile(const char*)
{
    return CE_None;
}

} // namespace

OGR_GPX_Driver::OGR_GPX_Driver(HeightQuery* heights)
    : m_heights(heights)
{
    SetDescription(kName);
    SetMetadataItem(GDAL_DCAP_VECTOR, "YES");
    SetMetadataItem(GDAL_DMD_LONGNAME, kName);
    SetMetadataItem(GDAL_DMD_EXTENSION, "gpx");
    SetMetadataItem(GDAL_DCAP_CREATE, "YES");
    pfnIdentify = identifyGpxFile;
    pfnOpenWithDriverArg = openGpxFile;
    pfnCreateVectorOnly = createGpxFile;
    pfnDelete = keepGpxFile;
}

OGR_GPX_Datasource* OGR_GPX_Driver::Open(const char* fileName, int update, std::string* error)
{
    if (update || !fileName)
        return nullptr;
    auto* source = new OGR_GPX_Datasource(m_heights);
    if (!source->open(fileName, error)) {
        delete source;
        return nullptr;
    }
    return source;
}

int OGR_GPX_Driver::TestCapability(const char* capability) const
{
    return capability && EQUAL(capability, ODrCCreateDataSource) ? TRUE : FALSE;
}

OGR_GPX_Datasource* OGR_GPX_Driver::CreateDataSource(const char* fileName, char**)
{
    if (!fileName)
        return nullptr;
    auto* source = new OGR_GPX_Datasource(m_heights);
    source->create(fileName);
    return source;
}

namespace shp {

OGR_GPX_Driver* registerGpxDriver(HeightQuery* heights)
{
    OGR_GPX_Driver*& driver = registeredGpxDriver();
    if (driver) {
        if (heights)
            driver->setHeights(heights);
        return driver;
    }
    registerOgrDriversOnce();
    GDALDriverManager* manager = GetGDALDriverManager();
    driver = new OGR_GPX_Driver(heights);
    // GDAL's own GPX reader moves behind ours.
    GDALDriver* theirs = manager->GetDriverByName("GPX");
    if (theirs)
        manager->DeregisterDriver(theirs);
    manager->RegisterDriver(driver);
    if (theirs)
        manager->RegisterDriver(theirs);
    return driver;
}

OGR_GPX_Driver* gpxDriver()
{
    return registeredGpxDriver();
}

void gpxDriverHeightsGone(const HeightQuery* heights)
{
    OGR_GPX_Driver* driver = registeredGpxDriver();
    if (driver && heights && driver->heights() == heights)
        driver->setHeights(nullptr);
}

} // namespace shp
