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
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The empty user shapefiles (apart from the input's files).
const char* const kUserFolder = "/vsimem/user-import-fuzz/user/";

// An empty user shapefile in memory; the path.
std::string makeUserFile(const char* name, OGRwkbGeometryType type)
{
    const std::string path = std::string(kUserFolder) + name + ".shp";
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    std::unique_ptr<GDALDataset> data(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    OGRLayer* layer = data ? data->CreateLayer(name, &wgs84, type, nullptr) : nullptr;
    if (!layer || !ugo::UserGeoShapeObject::addMissingSchemaFields(layer))
        __builtin_trap();
    return path;
}

// The files of the three empty user shapefiles (name and bytes), made with
// GDAL once: every input starts from the same empty files, put back from
// these bytes, instead of paying GDAL's creation of a file, its layer, its
// projection and its fields three times per input.
const std::vector<std::pair<std::string, std::string>>& emptyUserFiles()
{
    static const std::vector<std::pair<std::string, std::string>> files = [] {
        makeUserFile("points", wkbPoint25D);
        makeUserFile("paths", wkbLineString25D);
        makeUserFile("cameras", wkbPoint25D);
        std::vector<std::pair<std::string, std::string>> made;
        char** names = VSIReadDir(kUserFolder);
        for (int i = 0; names && names[i]; ++i) {
            const std::string path = std::string(kUserFolder) + names[i];
            vsi_l_offset length = 0;
            const GByte* bytes = VSIGetMemFileBuffer(path.c_str(), &length, FALSE);
            if (bytes)
                made.emplace_back(path, std::string(reinterpret_cast<const char*>(bytes), std::size_t(length)));
        }
        CSLDestroy(names);
        if (made.empty())
            __builtin_trap();
        return made;
    }();
    return files;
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
        for (const auto& [path, bytes] : emptyUserFiles())
            shapefilebundle::putMemoryFile(path, bytes);
        shp::SHPShapefile points;
        shp::SHPShapefile paths;
        shp::SHPShapefile cameras;
        if (!points.open((std::string(kUserFolder) + "points.shp").c_str(), false, false)
            || !paths.open((std::string(kUserFolder) + "paths.shp").c_str(), false, false)
            || !cameras.open((std::string(kUserFolder) + "cameras.shp").c_str(), false, false))
            __builtin_trap();
        ugo::UserGeoObjectManager manager(folder->path().toStdString(), "userdata", "Eigene Touren", "", false, nullptr);
        manager.setUserShapefiles(&points, &paths, &cameras);
        // The user files are written once, when the input is done with,
        // rather than after each group and import.
        const ugo::UserGeoObjectManager::SaveHold hold(manager);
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
    char** left = VSIReadDir(kUserFolder);
    for (int i = 0; left && left[i]; ++i)
        VSIUnlink((std::string(kUserFolder) + left[i]).c_str());
    CSLDestroy(left);
    // The manager's files and the side files of this input: the next input
    // starts from an empty folder, as this one did.
    QDir(folder->path()).removeRecursively();
    QDir().mkpath(folder->path() + QStringLiteral("/html"));
    return 0;
}
