#include "terrain/gpx/GPXObjectExport.h"

#include "terrain/base/DialogHooks.h"

#include "config/IniParameter.h"
#include "config/UserScopeSettings.h"
#include "config/UserSettingsStore.h"
#include "engine/heights/HeightQuery.h"
#include "foundation/Log.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefile.h"
#include "terrain/gpx/GPXDocument.h"
#include "terrain/gpx/GPXWriterQt.h"
#include "terrain/base/FileDialogHook.h"
#include "config/ConfigKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <algorithm>
#include <memory>

namespace {

using ini_parameters::IniParameter;

const char* const kGpxExportDirectoryKey = "Directories/GPXExportDialogDirectory";

QString gpxTr(const char* text)
{
    return QCoreApplication::translate("shp::SHPWidget", text);
}

bool isGpxPointKind(unsigned kind)
{
    return (kind & 0x7fffffffu) == 1;
}

bool isGpxLineKind(unsigned kind)
{
    return (kind & 0x7fffffffu) == 2 || (kind & 0x7fffffffu) == 5;
}

// The indices of at most maxCount of count points, the first and the last
// among them, spread evenly.
std::vector<int> gpxKeptIndices(int count, int maxCount)
{
    std::vector<int> kept;
    maxCount = std::max(maxCount, 2);
    if (count <= maxCount) {
        for (int i = 0; i < count; ++i)
            kept.push_back(i);
        return kept;
    }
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
        read = index == 0;
    }
    if (!read || !file) {
        Vector3d geodetic;
        port.getGeodeticPoint(geodetic, index);
        return geodetic;
    }
    layer.z *= file->heightScale();
    return file->toWGS84(layer);
}

GPXPoint* makeGpxPoint(const shp::SHPObjectGeometryPort& port, int index, const HeightQuery* heights, bool ownHeights)
{
    const Vector3d geodetic = gpxGeodeticPoint(port, index);
    auto* point = new GPXPoint(geodetic.x, geodetic.y);
    if (heights)
        point->setElevation(heights->getHeight(float(geodetic.x), float(geodetic.y)));
    else if (ownHeights)
        point->setElevation(geodetic.z);
    return point;
}

GPXTrackSegment* makeGpxSegment(
    const shp::SHPObjectGeometryPort& port, const HeightQuery* heights, bool ownHeights, int maxVertices)
{
    std::vector<GPXPoint*> points;
    for (int index : gpxKeptIndices(port.getNumPoints(), maxVertices))
        points.push_back(makeGpxPoint(port, index, heights, ownHeights));
    auto* segment = new GPXTrackSegment;
    segment->setPoints(points);
    return segment;
}

} // namespace

namespace GPXObjectExport {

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
    if (fileName.endsWith(QStringLiteral(".gpx"), Qt::CaseInsensitive))
        return fileName;
    return fileName + QStringLiteral(".gpx");
}

bool build(
    const shp::SHPObject& object, const HeightQuery* heights, int maxVertices, GPXDocument& document, QString& error)
{
    shp::SHPObjectDataPort* data = object.dataPort();
    shp::SHPObjectGeometryPort* port = data ? data->getGeometryPort() : nullptr;
    if (!port || port->getNumPoints() < 1) {
        error = gpxTr("Das Objekt hat keine Punkte.");
        return false;
    }
    const unsigned kind = port->getGeometryType();
    const bool ownHeights = (kind & 0x80000000u) != 0;
    if (isGpxPointKind(kind)) {
        GPXPoint* point = makeGpxPoint(*port, 0, heights, ownHeights);
        point->name = QString::fromStdWString(data->getName()).toStdString();
        document.setWaypoints({ point });
        return true;
    }
    if (!isGpxLineKind(kind)) {
        error = gpxTr("Nur Punkte und Linien können nach GPX exportiert werden.");
        return false;
    }
    std::vector<GPXTrackSegment*> segments;
    if (auto* multi = dynamic_cast<shp::SHPMultiLinePersistentGeometryPort*>(port)) {
        // Each part in turn; the port's own choice of part is given back.
        const int selected = multi->selectedPart();
        for (int part = 0; part < multi->getNumParts(); ++part) {
            multi->selectPart(part);
            if (multi->getNumPoints() > 0)
                segments.push_back(makeGpxSegment(*multi, heights, ownHeights, maxVertices));
        }
        multi->selectPart(selected);
    } else {
        segments.push_back(makeGpxSegment(*port, heights, ownHeights, maxVertices));
    }
    auto* track = new GPXTrack;
    track->name = data->getName();
    track->setSegments(segments);
    document.setTracks({ track });
    return true;
}

bool write(const shp::SHPObject& object, const HeightQuery* heights, const std::string& fileName, QString& error)
{
    GPXDocument document;
    if (!build(object, heights, keys::gpxExportMaxVertices.get(), document, error))
        return false;
    GPXWriterQt writer;
    if (!writer.write(fileName, document)) {
        error = gpxTr("Die Datei \"%1\" konnte nicht geschrieben werden.").arg(QString::fromStdString(fileName));
        return false;
    }
    return true;
}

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
    settings.setValue(QString::fromLatin1(kGpxExportDirectoryKey), QFileInfo(file).absoluteDir().absolutePath());
    file = withGpxEnding(file);
    QString error;
    if (!write(*object, heights, QFile::encodeName(file).toStdString(), error)) {
        logging::error() << "GPX export: " << error.toStdString();
        QMessageBox box(QMessageBox::Critical, gpxTr("Fehlgeschlagen"), error, QMessageBox::Ok);
        runDialog(box);
        return false;
    }
    return true;
}

} // namespace GPXObjectExport
