#pragma once
// What follows the export dialog of the user's objects: the selected objects
// written to the chosen file, as an ESRI shapefile (a point or a line layer
// in WGS 84, heights in metres with 3D, none with 2D) or as GPX through the
// program's GPX driver; lines are laid on the terrain as the GPX export lays
// them. NMEA cannot be written: the user is told so. Also the view's import
// dialog, and the installation of both into the view's extensions.
//
//   vectorexport::runExport(objects, heights);   // dialog, file, messages
//
// GUI thread only.

#include <QString>

#include <vector>

class HeightQuery;
class QDialog;
class QWidget;
namespace shp {
class SHPObject;
}

namespace vectorexport {

// The objects as a shapefile at path (".shp" added when missing): the kind
// of the first exportable object decides the layer's, the others of another
// kind and those without points are left out and counted. An existing
// shapefile is replaced only by a complete new one. False with the reason.
bool writeShapefile(const std::vector<const shp::SHPObject*>& objects, const HeightQuery* heights,
    const QString& path, bool threeD, int& leftOut, QString& error);

// Asks with the export dialog, then writes (the format's ending added when
// missing); failures are shown in a critical box "Fehlgeschlagen".
void runExport(const std::vector<shp::SHPObject*>& objects, HeightQuery* heights);

// The view's import dialog (the export dialog's import form).
QDialog* makeImportDialog(QWidget* parent);

// Fills viewExtensions().exportVectorData and makeImportDataDialog.
void installVectorDataDialogs();

} // namespace vectorexport
