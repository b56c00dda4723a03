/*
 * Exports map objects to GPX files or shapefiles and provides the import dialog.
 * installVectorDataDialogs puts both into the view extensions, through which the rest of the
 * program reaches them. An export runs from runExport, which asks for format and file, to
 * GPXObjectExport or to writeShapefile, and ends with a message box if something failed or was
 * left out. Errors travel upwards as a false result with a translated text.
 */
#include "terrain/ui/VectorDataExport.h"

#include "terrain/base/DialogHooks.h"
#include "terrain/gpx/GPXObjectExport.h"
#include "terrain/ui/ExportVectorDataDialog.h"
#include "terrain/widget/ViewExtensions.h"

#include "config/ConfigKeys.h"
#include "config/IniParameter.h"
#include "foundation/Log.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPShapefileOperations.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include <memory>

namespace vectorexport {

namespace {

// Free functions have no tr() of their own, so the texts are looked up in the dialog's translation
// context.
QString exportTr(const char* text)
{
    return QCoreApplication::translate("ExportVectorDataDialog", text);
}

// The kind a shapefile layer holds: 1 points, 2 lines, 0 neither.
int layerKind(const OGRGeometry& geometry)
{
    // wkbFlatten drops the height from the type, so points with and without Z are the same kind.
    // Single and multi-part lines count as one kind because a shapefile line may have several
    // parts; polygons and multipoints give 0.
    switch (wkbFlatten(geometry.getGeometryType())) {
    case wkbPoint:
        return 1;
    case wkbLineString:
    case wkbMultiLineString:
        return 2;
    default:
        return 0;
    }
}

// Files that do not exist are passed over, so this can be called before anything was written.
void removeShapefileSet(const QString& base)
{
    for (const char* extension : { ".shp", ".shx", ".dbf", ".prj", ".cpg" })
        QFile::remove(base + QLatin1String(extension));
}

// "roads.shp" and "roads.SHP" both give "roads"; a path with another ending or none comes back
// whole.
QString shapefileBase(const QString& path)
{
    return path.endsWith(QLatin1String(".shp"), Qt::CaseInsensitive) ? path.left(path.size() - 4) : path;
}

// The objects into a new shapefile at path; false with the reason (the
// files made so far are the caller's to remove).
bool writeNewShapefile(const std::vector<std::pair<std::unique_ptr<OGRGeometry>, QString>>& geometries, int kind,
    const QString& path, bool threeD, QString& error)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    if (!driver) {
        error = exportTr("Der Shapefile-Treiber fehlt.");
        return false;
    }
    // The zeros are raster width, height and bands, which a vector dataset does not have.
    std::unique_ptr<GDALDataset> data(
        driver->Create(QFile::encodeName(path).constData(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!data) {
        error = exportTr("Die Datei \"%1\" konnte nicht angelegt werden.").arg(path);
        return false;
    }
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    // Fixes the axis order as longitude, latitude, whatever order the coordinate system's
    // definition gives.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRwkbGeometryType type = kind == 1 ? wkbPoint : wkbLineString;
    if (threeD)
        type = wkbSetZ(type);
    CPLStringList options;
    // Must match the toUtf8() with which the names are written below.
    options.SetNameValue("ENCODING", "UTF-8");
    OGRLayer* layer = data->CreateLayer(QFileInfo(path).completeBaseName().toUtf8().constData(), &wgs84, type,
        options.List());
    OGRFieldDefn name("NAME", OFTString);
    name.SetWidth(254);
    // The layer belongs to the dataset and must not be deleted or used after the dataset is
    // closed.
    if (!layer || layer->CreateField(&name) != OGRERR_NONE) {
        error = exportTr("Die Datei \"%1\" konnte nicht angelegt werden.").arg(path);
        return false;
    }
    for (const auto& entry : geometries) {
        std::unique_ptr<OGRFeature> feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
        feature->SetField("NAME", entry.second.toUtf8().constData());
        // Works on a copy, so flattening to 2D leaves the caller's geometry with its heights.
        std::unique_ptr<OGRGeometry> geometry(entry.first->clone());
        if (!threeD)
            geometry->flattenTo2D();
        // The feature takes over the geometry, hence release(): keeping it in the unique_ptr too
        // would delete it twice.
        feature->SetGeometryDirectly(geometry.release());
        if (layer->CreateFeature(feature.get()) != OGRERR_NONE) {
            error = exportTr("Die Datei \"%1\" konnte nicht geschrieben werden.").arg(path);
            return false;
        }
    }
    // Closing writes the files' headers: a failure then is an error of
    // GDAL's that is read back here.
    CPLErrorReset();
    data.reset();
    // The error state was cleared just before closing, so an older GDAL error is not mistaken for
    // one from this step.
    if (CPLGetLastErrorType() >= CE_Failure) {
        error = exportTr("Die Datei \"%1\" konnte nicht geschrieben werden.").arg(path);
        return false;
    }
    return true;
}

void showExportBox(QMessageBox::Icon icon, const QString& title, const QString& text, const char* name)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok);
    box.setObjectName(QString::fromLatin1(name));
    runDialog(box);
}

} // namespace

// Converts first, then writes, then replaces. Nothing on disk is touched until at least one object
// could be converted; leftOut counts the objects that do not get into the file, null pointers
// included.
bool writeShapefile(const std::vector<const shp::SHPObject*>& objects, const HeightQuery* heights,
    const QString& path, bool threeD, int& leftOut, QString& error)
{
    leftOut = 0;
    const QString target = shapefileBase(path) + QStringLiteral(".shp");
    std::vector<std::pair<std::unique_ptr<OGRGeometry>, QString>> geometries;
    int kind = 0;
    QString reason;
    for (const shp::SHPObject* object : objects) {
        std::unique_ptr<OGRGeometry> geometry = object
            ? GPXObjectExport::exportGeometry(*object, heights, keys::gpxExportMaxVertices.get(), reason)
            : nullptr;
        const int its = geometry ? layerKind(*geometry) : 0;
        // A shapefile holds one kind of geometry, and the first usable object decides which. For
        // point, line, point the kind becomes 1, both points are written and leftOut is 1.
        if (its == 0 || (kind != 0 && its != kind)) {
            ++leftOut;
            continue;
        }
        kind = its;
        const shp::SHPObjectDataPort* data = object->dataPort();
        // An object without a data port is still exported, with an empty name.
        geometries.emplace_back(std::move(geometry), data ? QString::fromStdWString(data->getName()) : QString());
    }
    if (geometries.empty()) {
        // The converter's own reason is preferred, as it says more than the general text.
        error = reason.isEmpty() ? exportTr("Es gibt keine Objekte, die exportiert werden können.") : reason;
        return false;
    }
    // Written beside the target first: a file there is replaced only by a
    // complete new one.
    const QString copyBase = shapefileBase(target) + QStringLiteral("~");
    // Clears what an interrupted export may have left. For "roads.shp" the copy is "roads~.shp"
    // with its side files.
    removeShapefileSet(copyBase);
    if (!writeNewShapefile(geometries, kind, copyBase + QStringLiteral(".shp"), threeD, error)) {
        // The dataset was closed when writeNewShapefile returned, so its files are no longer held
        // open and can be removed.
        removeShapefileSet(copyBase);
        return false;
    }
    std::string why;
    const bool replaced
        = shp::replaceShapefileFiles((copyBase + QStringLiteral(".shp")).toStdString(), target.toStdString(), why);
    // Done before the result is looked at, so the copy's files are cleared away after success and
    // failure alike.
    removeShapefileSet(copyBase);
    if (!replaced) {
        error = exportTr("Die Datei \"%1\" konnte nicht geschrieben werden: %2")
                    .arg(target, QString::fromStdString(why));
        return false;
    }
    return true;
}

// Asks first and checks afterwards, so the dialog appears even with nothing selected. Cancelling
// it ends the export without a message.
void runExport(const std::vector<shp::SHPObject*>& objects, HeightQuery* heights)
{
    ExportVectorDataDialog dialog(nullptr);
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    const QString title = exportTr("Exportieren");
    const int format = dialog.selectedFormat();
    if (format == ExportVectorDataDialog::NmeaFormat) {
        showExportBox(QMessageBox::Information, title, exportTr("NMEA-Daten können nicht exportiert werden."),
            "nmeaExportBox");
        return;
    }
    // A vector of non-const pointers does not convert to one of const pointers, so the pointers
    // are copied; the objects are not.
    std::vector<const shp::SHPObject*> chosen(objects.begin(), objects.end());
    if (chosen.empty()) {
        showExportBox(QMessageBox::Information, title, exportTr("Es sind keine Objekte ausgewählt."), "noObjectsBox");
        return;
    }
    QString file = dialog.selectedFile();
    QString error;
    int leftOut = 0;
    bool written = false;
    if (format == ExportVectorDataDialog::GpxFormat) {
        // The ending is added here for GPX, while writeShapefile sees to its own.
        file = GPXObjectExport::withGpxEnding(file);
        written = GPXObjectExport::writeObjects(
            chosen, heights, QFile::encodeName(file).toStdString(), leftOut, error);
    } else {
        written = writeShapefile(chosen, heights, file, dialog.threeD(), leftOut, error);
    }
    if (!written) {
        logging::error() << "export of vector data: " << error.toStdString();
        showExportBox(QMessageBox::Critical, exportTr("Fehlgeschlagen"), error, "exportFailedBox");
        return;
    }
    // Leaving objects out is not a failure: the file has been written, and the user is told how
    // many are missing from it.
    if (leftOut > 0)
        showExportBox(QMessageBox::Warning, title,
            exportTr("%1 Objekte konnten in diesem Format nicht exportiert werden.").arg(leftOut), "leftOutBox");
}

// Only creates the dialog; showing it is up to the caller.
QDialog* makeImportDialog(QWidget* parent)
{
    return new ExportVectorDataDialog(parent, true);
}

// Has to run before the view uses these two hooks. The functions stored capture nothing, so they
// stay valid for as long as the program runs.
void installVectorDataDialogs()
{
    viewExtensions().exportVectorData = [](const std::vector<shp::SHPObject*>& objects, HeightQuery* heights) {
        runExport(objects, heights);
    };
    viewExtensions().makeImportDataDialog = [](QWidget* parent) { return makeImportDialog(parent); };
}

} // namespace vectorexport
