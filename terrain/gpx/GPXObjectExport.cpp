/*
 * Turns shape objects into WGS 84 points and lines lying on the terrain and writes them to a GPX
 * file through OGR. run() asks for the file name and reports failures in a box; write() passes its
 * one object to writeObjects(), which first builds the geometries with exportGeometry() and only
 * then creates the data source, so an export with nothing to write never gets that far. Lines go
 * through gpxDrapedPart() and layOnTerrain(), which limit the number of vertices. Inside this code
 * a position is (latitude, longitude, height), while OGR geometries take longitude as x, so the
 * two are swapped on handover. Failure texts travel back in the error parameter.
 */
#include "terrain/gpx/GPXObjectExport.h"

#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"

#include "config/ConfigKeys.h"
#include "config/IniParameter.h"
#include "config/UserScopeSettings.h"
#include "config/UserSettingsStore.h"
#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"
#include "foundation/Log.h"
#include "shapelib/OGR_GPX_Datasource.h"
#include "shapelib/OGR_GPX_Driver.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPPolylineTools.h"
#include "shapelib/SHPShapefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const char* const kGpxExportDirectoryKey = "Directories/GPXExportDialogDirectory";

// The first step of the line laid on the terrain, in metres; it grows by
// the ratio of the points made to the most allowed until they fit.
constexpr double kFirstStep = 1.0;
// Passes of growing steps before the vertices alone are taken.
constexpr int kMostPasses = 64;

// The context is part of the lookup key: texts filed under another context would not be found and
// would appear untranslated.
QString gpxTr(const char* text)
{
    return QCoreApplication::translate("shp::SHPWidget", text);
}

// The mask drops the top bit, with which OGR marks geometries that have a height, so 0x80000001
// counts as a point just like 1.
bool isGpxPointKind(unsigned kind)
{
    return (kind & 0x7fffffffu) == 1;
}

bool isGpxLineKind(unsigned kind)
{
    // 2 is OGR's line string and 5 its multi line string.
    return (kind & 0x7fffffffu) == 2 || (kind & 0x7fffffffu) == 5;
}

// The indices of at most maxCount of count points, the first and the last
// among them, spread evenly.
std::vector<int> gpxKeptIndices(int count, int maxCount)
{
    std::vector<int> kept;
    // At least two, so that both ends fit and the division below by maxCount - 1 never divides by
    // zero.
    maxCount = std::max(maxCount, 2);
    if (count <= maxCount) {
        for (int i = 0; i < count; ++i)
            kept.push_back(i);
        return kept;
    }
    // Adding half the divisor rounds to the nearest index. With 6 points and 4 allowed the results
    // are 0, 2, 3 and 5. As count is larger than maxCount here, no index comes twice; long long
    // keeps the product from overflowing.
    for (int j = 0; j < maxCount; ++j)
        kept.push_back(int((static_cast<long long>(j) * (count - 1) + (maxCount - 1) / 2) / (maxCount - 1)));
    return kept;
}

// The vertex as (latitude, longitude, height): read in double precision
// from the feature's own line or point where the port has one (the
// port's vertices are single precision, a few decimetres in projected
// coordinates), else as the port gives it.
Vector3d gpxGeodeticPoint(const shp::SHPObjectGeometryPort& port, int index)
{
    // A geometry that is missing or of another type leaves read false, and the port's own
    // conversion is used instead.
    const shp::SHPShapefile* file = port.getShapefile();
    const OGRGeometry* geometry = nullptr;
    if (auto* line = dynamic_cast<const shp::SHPLinePersistentGeometryPort*>(&port))
        geometry = line->getLineString();
    else if (auto* point = dynamic_cast<const shp::SHPPointPersistentGeometryPort*>(&port))
        geometry = point->feature() ? point->feature()->GetGeometryRef() : nullptr;
    Vector3d layer;
    bool read = false;
    if (auto* lineString = dynamic_cast<const OGRLineString*>(geometry)) {
        if (index >= 0 && index < lineString->getNumPoints()) {
            layer = Vector3d(lineString->getX(index), lineString->getY(index), lineString->getZ(index));
            read = true;
        }
    } else if (auto* point = dynamic_cast<const OGRPoint*>(geometry)) {
        layer = Vector3d(point->getX(), point->getY(), point->getZ());
        // A point has a single vertex, so any other index falls back to the port.
        read = index == 0;
    }
    if (!read || !file) {
        Vector3d geodetic;
        port.getGeodeticPoint(geodetic, index);
        return geodetic;
    }
    // The file's scale is applied to the stored height before the conversion, which receives the
    // layer's own coordinates.
    layer.z *= file->heightScale();
    return file->toWGS84(layer);
}

// The selected part of the port as a line on the terrain, in WGS 84.
OGRLineString* gpxDrapedPart(const shp::SHPObjectGeometryPort& port, const HeightQuery* heights, int maxVertices)
{
    // Reads the vertices through the port, so for a port with several parts the part selected at
    // the moment of the call decides what is exported. The caller owns the returned line.
    std::vector<Vector3d> vertices;
    vertices.reserve(std::size_t(std::max(port.getNumPoints(), 0)));
    for (int i = 0; i < port.getNumPoints(); ++i)
        vertices.push_back(gpxGeodeticPoint(port, i));
    auto* line = new OGRLineString;
    line->set3D(TRUE);
    // The vertices carry latitude in x and longitude in y, hence the swapped arguments.
    for (const Vector3d& p : GPXObjectExport::layOnTerrain(vertices, heights, maxVertices))
        line->addPoint(p.y, p.x, p.z);
    return line;
}

OGRSpatialReference* gpxWgs84()
{
    auto* reference = new OGRSpatialReference;
    reference->SetWellKnownGeogCS("WGS84");
    // Longitude first, matching the x and y given to the geometries; under the axis order of the
    // WGS 84 definition itself they would be read as latitude and longitude.
    reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return reference;
}

} // namespace

namespace GPXObjectExport {

// Replaces characters that would be read as path separators or wildcards, or that file systems
// refuse. An object named Weg "A/B" becomes Weg 'A B'.gpx.
QString proposedFileName(const std::wstring& objectName)
{
    QString name = QString::fromStdWString(objectName) + QStringLiteral(".gpx");
    name.replace(QLatin1Char('"'), QLatin1Char('\''));
    for (char c : { '\\', '/', '?', '*', '<', '>', '|' })
        name.replace(QLatin1Char(c), QLatin1Char(' '));
    return name;
}

QString withGpxEnding(const QString& fileName)
{
    // Case is ignored, so tour.GPX stays as it is, while tour.txt becomes tour.txt.gpx.
    if (fileName.endsWith(QStringLiteral(".gpx"), Qt::CaseInsensitive))
        return fileName;
    return fileName + QStringLiteral(".gpx");
}

// Thins the input to at most maxVertices vertices, adds points between them along the terrain and
// coarsens the step until the result fits. The work is done in cartesian coordinates; input and
// output are (latitude, longitude, height). Empty input gives an empty result, and the limit is
// never taken as less than 2.
std::vector<Vector3d> layOnTerrain(const std::vector<Vector3d>& geodetic, const HeightQuery* heights, int maxVertices)
{
    maxVertices = std::max(maxVertices, 2);
    std::vector<Vector3d> out;
    if (geodetic.empty())
        return out;
    const Datum& datum = shp::defaultShapeDatum();
    // Every vertex stays in the densified line: more of them than allowed
    // would keep the count above the limit whatever the step.
    std::vector<Vector3d> path;
    for (int index : gpxKeptIndices(int(geodetic.size()), maxVertices)) {
        const Vector3d& g = geodetic[std::size_t(index)];
        Vector3d p;
        datum.geodeticToCartesian(g.x, g.y, g.z, p);
        path.push_back(p);
    }
    const shp::TerrainProjection projection(heights, datum, false);
    const shp::SurfaceFunction surface = [&projection](const Vector3d& p) { return projection(p); };
    std::vector<Vector3d> cartesian;
    double step = kFirstStep;
    bool fits = false;
    for (int pass = 0; pass < kMostPasses && !fits; ++pass) {
        // Each pass starts again from the thinned path, so points of a finer attempt must not
        // remain.
        cartesian.clear();
        if (!shp::densifyPath(cartesian, path, surface, step)) {
            // Too many points for the densification at this step.
            step *= 10.0;
            continue;
        }
        if (cartesian.size() <= std::size_t(maxVertices))
            fits = true;
        else
            step *= std::max(1.0 + 1e-6, double(cartesian.size()) / double(maxVertices));
    }
    // No step was coarse enough within the allowed passes. The path itself has at most maxVertices
    // vertices, so projecting just these keeps the limit.
    if (!fits) {
        cartesian.clear();
        for (const Vector3d& p : path)
            cartesian.push_back(projection(p));
    }
    out.reserve(cartesian.size());
    for (const Vector3d& p : cartesian) {
        double latitude = 0.0, longitude = 0.0, height = 0.0;
        datum.cartesianToGeodetic(p, latitude, longitude, height);
        out.emplace_back(latitude, longitude, height);
    }
    return out;
}

// Returns null with error set when the object has no points or is neither a point nor a line. On
// success error is left untouched, so a caller that reuses the string must clear it.
std::unique_ptr<OGRGeometry> exportGeometry(
    const shp::SHPObject& object, const HeightQuery* heights, int maxVertices, QString& error)
{
    shp::SHPObjectDataPort* data = object.dataPort();
    shp::SHPObjectGeometryPort* port = data ? data->getGeometryPort() : nullptr;
    if (!port || port->getNumPoints() < 1) {
        error = gpxTr("Das Objekt hat keine Punkte.");
        return nullptr;
    }
    const unsigned kind = port->getGeometryType();
    if (isGpxPointKind(kind)) {
        const Vector3d g = gpxGeodeticPoint(*port, 0);
        double height = g.z;
        if (heights) {
            // The terrain height replaces the object's own only when it is finite; without heights
            // or a usable value the point keeps its stored height.
            const float terrain = heights->getHeight(float(g.x), float(g.y));
            if (std::isfinite(terrain))
                height = terrain;
        }
        return std::make_unique<OGRPoint>(g.y, g.x, height);
    }
    if (!isGpxLineKind(kind)) {
        error = gpxTr("Nur Punkte und Linien können nach GPX exportiert werden.");
        return nullptr;
    }
    // Tested before the plain line case, which would export the selected part alone. The vertex
    // limit applies to each part: three parts may together have three times maxVertices.
    if (auto* multi = dynamic_cast<shp::SHPMultiLinePersistentGeometryPort*>(port)) {
        // Each part in turn; the port's own choice of part is given back.
        auto lines = std::make_unique<OGRMultiLineString>();
        const int selected = multi->selectedPart();
        for (int part = 0; part < multi->getNumParts(); ++part) {
            multi->selectPart(part);
            if (multi->getNumPoints() > 0)
                lines->addGeometryDirectly(gpxDrapedPart(*multi, heights, maxVertices));
        }
        // The port belongs to the object and is shared with its other users, so the selection must
        // be restored after the loop.
        multi->selectPart(selected);
        return lines;
    }
    return std::unique_ptr<OGRGeometry>(gpxDrapedPart(*port, heights, maxVertices));
}

bool write(const shp::SHPObject& object, const HeightQuery* heights, const std::string& fileName, QString& error)
{
    int leftOut = 0;
    return writeObjects({ &object }, heights, fileName, leftOut, error);
}

// Objects without an exportable geometry, null ones included, are skipped and counted in leftOut,
// as are features the layer refuses. The result is false when no geometry is left or the file
// cannot be set up or written.
bool writeObjects(const std::vector<const shp::SHPObject*>& objects, const HeightQuery* heights,
    const std::string& fileName, int& leftOut, QString& error)
{
    leftOut = 0;
    std::vector<std::pair<std::unique_ptr<OGRGeometry>, QString>> geometries;
    for (const shp::SHPObject* object : objects) {
        std::unique_ptr<OGRGeometry> geometry
            = object ? exportGeometry(*object, heights, keys::gpxExportMaxVertices.get(), error) : nullptr;
        if (!geometry) {
            ++leftOut;
            continue;
        }
        const shp::SHPObjectDataPort* data = object->dataPort();
        geometries.emplace_back(std::move(geometry), data ? QString::fromStdWString(data->getName()) : QString());
    }
    if (geometries.empty()) {
        // A message from exportGeometry is kept because it is more precise; null objects and an
        // empty list produce none.
        if (error.isEmpty())
            error = gpxTr("Das Objekt hat keine Punkte.");
        return false;
    }
    // Messages of skipped objects must not survive once others can be exported.
    error.clear();
    OGR_GPX_Driver* driver = shp::registerGpxDriver(nullptr);
    if (!driver || !GetGDALDriverManager()->GetDriverByName(OGR_GPX_Driver::kName)) {
        error = gpxTr("GPX Treiber konnte nicht angelegt werden!");
        return false;
    }
    // The source writes its file again when it goes: the explicit write
    // below is the one whose failure is told.
    std::unique_ptr<OGR_GPX_Datasource> source(driver->CreateDataSource(fileName.c_str(), nullptr));
    if (!source) {
        error = gpxTr("Anlegen der Datasource fehlgeschlagen!");
        return false;
    }
    OGRLayer* layer = source->GetLayer(0);
    if (!layer) {
        error = gpxTr("Layer 0 existierte nicht!");
        return false;
    }
    // Each geometry takes a counted reference of its own, so the deleter gives back just the one
    // from creation and does not delete the object outright.
    std::unique_ptr<OGRSpatialReference, void (*)(OGRSpatialReference*)> wgs84(
        gpxWgs84(), [](OGRSpatialReference* r) { r->Release(); });
    for (auto& entry : geometries) {
        std::unique_ptr<OGRFeature> feature(new OGRFeature(layer->GetLayerDefn()));
        const int nameField = feature->GetFieldIndex("NAME");
        // The index is negative when the layer has no such field; the feature is then written
        // without a name.
        if (nameField >= 0)
            feature->SetField(nameField, entry.second.toLatin1().constData());
        entry.first->assignSpatialReference(wgs84.get());
        // The feature takes over the geometry, so the unique_ptr must let go of it or it would be
        // deleted twice.
        feature->SetGeometryDirectly(entry.first.release());
        if (layer->CreateFeature(feature.get()) != OGRERR_NONE)
            ++leftOut;
    }
    if (layer->SyncToDisk() != OGRERR_NONE) {
        error = gpxTr("Die Datei \"%1\" konnte nicht geschrieben werden.")
                    .arg(QFile::decodeName(QByteArray::fromStdString(fileName)));
        return false;
    }
    return true;
}

// Returns false both for a cancelled dialog and for a failed export, but only the failure is
// logged and shown.
bool run(shp::SHPObject* object, const HeightQuery* heights)
{
    if (!object || !object->dataPort())
        return false;
    UserScopeSettings& settings = UserSettingsStore::instance().settings();
    const QString lastDir = settings.value(QString::fromLatin1(kGpxExportDirectoryKey)).toString();
    const QString proposed = proposedFileName(object->dataPort()->getName());
    const QString start = lastDir.isEmpty() ? proposed : lastDir + QLatin1Char('/') + proposed;
    QString file
        = chooseFile(FileDialogKind::Save, nullptr, gpxTr("Nach GPX exportieren..."), QStringLiteral("*.gpx"), start);
    if (file.isEmpty())
        return false;
    // Stored before writing, so the next dialog opens in this directory even if the export fails.
    settings.setValue(QString::fromLatin1(kGpxExportDirectoryKey), QFileInfo(file).absoluteDir().absolutePath());
    file = withGpxEnding(file);
    QString error;
    // Encoded with QFile's file name encoding; writeObjects decodes it the same way for its
    // message.
    if (!write(*object, heights, QFile::encodeName(file).toStdString(), error)) {
        logging::error() << "GPX export: " << error.toStdString();
        QMessageBox box(QMessageBox::Critical, gpxTr("Fehlgeschlagen"), error, QMessageBox::Ok);
        box.setObjectName(QStringLiteral("gpxExportFailedBox"));
        runDialog(box);
        return false;
    }
    return true;
}

} // namespace GPXObjectExport
