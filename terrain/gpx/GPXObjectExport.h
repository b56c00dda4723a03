#pragma once
// One vector object as a GPX file, the vector-layer panel's "Nach GPX
// exportieren...": a point becomes a waypoint, a line a track named like the
// object (each part of a multi-line one segment). Coordinates are WGS 84;
// a track segment keeps at most GPX_EXPORT_MAX_VERTICES (450) points, spread
// evenly over the line with its first and last. Elevations lie on the
// terrain when heights are given, else they are the object's own for a
// 2.5-D geometry; a 2-D geometry without heights has none.
//
//   QString error;
//   if (!GPXObjectExport::write(*object, heights, "tour.gpx", error)) ...
//   GPXObjectExport::run(object, heights);   // the command with its dialog
//
// GUI thread only.

#include <QString>

#include <string>

class GPXDocument;
class HeightQuery;
namespace shp {
class SHPObject;
}

namespace GPXObjectExport {

// The file name proposed for an object's name: the name and ".gpx", with
// every double quote made an apostrophe and every \ / ? * < > | a blank.
QString proposedFileName(const std::wstring& objectName);
// The chosen name with ".gpx" appended unless it ends so (in any case).
QString withGpxEnding(const QString& fileName);
// The object as a document; false with the reason for an object without
// points or of a kind GPX has no element for (areas).
bool build(
    const shp::SHPObject& object, const HeightQuery* heights, int maxVertices, GPXDocument& document, QString& error);
// build, then the file written; false with the reason when either fails.
bool write(const shp::SHPObject& object, const HeightQuery* heights, const std::string& fileName, QString& error);
// The command: asks for the file (proposed from the object's name in the
// folder remembered under "Directories/GPXExportDialogDirectory" of the
// user settings), remembers the chosen folder, adds the ending and writes;
// a failure is shown in a critical box "Fehlgeschlagen". False when
// cancelled or failed.
bool run(shp::SHPObject* object, const HeightQuery* heights);

} // namespace GPXObjectExport
