// Fuzz target: a shapefile imported into a group of the user's objects. The
// input is a bundle of the .shp, .shx, .dbf and .prj files
// (ShapefileBundle.h), put into GDAL's memory file system; it is imported
// as the view's file import does it and, once more, feature by feature with
// its attributes (pictures, labels, camera positions, paths, segments).
// The source file must keep its objects, and every object made must have
// its feature.

#include "fuzz/ShapefileBundle.h"
#include "shapelib/SHPShapefile.h"
#include "terrain/userobjects/ShapefileObjectImport.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/userobjects/UserGeoShapeObject.h"
#include "terrain/userobjects/UserGroup.h"

#include <QDir>
#include <QTemporaryDir>

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// An empty user shapefile in memory; the path.
std::string makeUserFile(const char* name, OGRwkbGeometryType type)
{
    const std::string path = std::string("/vsimem/user-import-fuzz/") + name + ".shp";
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    std::unique_ptr<GDALDataset> data(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    OGRLayer* layer = data ? data->CreateLayer(name, &wgs84, type, nullptr) : nullptr;
    if (!layer || !ugo::UserGeoShapeObject::addMissingSchemaFields(layer))
        __builtin_trap();
    return path;
}

void checkGroup(const ugo::UserGroup& group)
{
    for (const ugo::UserGeoObject* object : group.objects()) {
        const auto* shape = dynamic_cast<const ugo::UserGeoShapeObject*>(object);
        if (!shape || !shape->feature())
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir* folder = [] {
        CPLSetErrorHandler(CPLQuietErrorHandler);
        GDALAllRegister();
        auto* dir = new QTemporaryDir();
        QDir(dir->path()).mkpath(QStringLiteral("html"));
        return dir;
    }();
    const shapefilebundle::Parts parts = shapefilebundle::split(data, size);
    const std::string base = "/vsimem/user-import-fuzz/source";
    shapefilebundle::putFiles(base, parts);
    {
        shp::SHPShapefile points;
        shp::SHPShapefile paths;
        shp::SHPShapefile cameras;
        if (!points.open(makeUserFile("points", wkbPoint25D).c_str(), false, false)
            || !paths.open(makeUserFile("paths", wkbLineString25D).c_str(), false, false)
            || !cameras.open(makeUserFile("cameras", wkbPoint25D).c_str(), false, false))
            __builtin_trap();
        ugo::UserGeoObjectManager manager(folder->path().toStdString(), "userdata", "Eigene Touren", "", false, nullptr);
        manager.setUserShapefiles(&points, &paths, &cameras);
        ugo::UserGroup* group = manager.addGroup("/Eigene Touren/Import");
        if (!group)
            __builtin_trap();
        ugo::importShapefileIntoGroup(manager, *group, base + ".shp");
        checkGroup(*group);

        shp::SHPShapefile source;
        if (source.open((base + ".shp").c_str(), true, false)) {
            const std::size_t before = source.objectCount();
            int skipped = 0;
            ugo::UserGroup* copies = manager.addGroup("/Eigene Touren/Kopien");
            copies->importShapefileObjects(
                &source, nullptr, [](double y, double) { return y < 80.0; }, skipped, false);
            checkGroup(*copies);
            if (source.objectCount() != before || skipped < 0 || std::size_t(skipped) > before)
                __builtin_trap();
        }
    }
    for (const char* extension : { ".shp", ".shx", ".dbf", ".prj" })
        VSIUnlink((base + extension).c_str());
    for (const char* name : { "points", "paths", "cameras" })
        for (const char* extension : { ".shp", ".shx", ".dbf", ".prj" })
            VSIUnlink((std::string("/vsimem/user-import-fuzz/") + name + extension).c_str());
    // The side files of this input.
    QDir(folder->path() + QStringLiteral("/html")).removeRecursively();
    QDir(folder->path()).mkpath(QStringLiteral("html"));
    return 0;
}
