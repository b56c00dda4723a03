#pragma once
// One vector object as a GPX file, the vector-layer panel's "Nach GPX
// exportieren..." and the measuring dialog's export: a point becomes a
// waypoint, a line a track named like the object (each part of a
// multi-line one segment). The file is written by the program's own GPX
// driver ("GPS Exchange Format"), in WGS 84. A line is laid on the terrain
// first: points are inserted between its vertices so that they lie on the
// ground, one metre apart at first, the step growing until a segment has at
// most GPX_EXPORT_MAX_VERTICES (450) points. A line of more vertices than
// that is thinned to that many first (its first and last kept), so that
// the step always ends.
//
//   QString error;
//   if (!GPXObjectExport::write(*object, heights, "tour.gpx", error)) ...
//   GPXObjectExport::run(object, heights);   // the command with its dialog
//
// GUI thread only.

#include "foundation/Vector.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

class HeightQuery;
class OGRGeometry;
namespace shp {
class SHPObject;
}

namespace GPXObjectExport {

// The file name proposed for an object's name: the name and ".gpx", with
// every double quote made an apostrophe and every \ / ? * < > | a blank.
QString proposedFileName(const std::wstring& objectName);
// The chosen name with ".gpx" appended unless it ends so (in any case).
QString withGpxEnding(const QString& fileName);

// The geodetic vertices (latitude, longitude, height) laid on the terrain as
// above: at most maxVertices points (at least 2), the first and last the
// vertices' own positions on the ground. Without heights the line keeps its
// straight pieces between the vertices.
std::vector<Vector3d> layOnTerrain(const std::vector<Vector3d>& geodetic, const HeightQuery* heights, int maxVertices);

// The object's geometry as the file holds it, in WGS 84 (x longitude, y
// latitude, z the height): a point, or a line / multi-line laid on the
// terrain. Null with the reason for an object without points or of a kind
// GPX has no element for (areas).
std::unique_ptr<OGRGeometry> exportGeometry(
    const shp::SHPObject& object, const HeightQuery* heights, int maxVertices, QString& error);

// The object written to the file through the GPX driver; false with the
// reason when the geometry cannot be made, the driver is missing or the
// file cannot be written (nothing is then left at fileName; an older file
// stays as it was).
bool write(const shp::SHPObject& object, const HeightQuery* heights, const std::string& fileName, QString& error);
// Several objects into one file, each a waypoint or a track in turn; the
// objects GPX has no element for are left out and counted in leftOut.
// False when none could be written or the file fails as above.
bool writeObjects(const std::vector<const shp::SHPObject*>& objects, const HeightQuery* heights,
    const std::string& fileName, int& leftOut, QString& error);
// The command: asks for the file (proposed from the object's name in the
// folder remembered under "Directories/GPXExportDialogDirectory" of the
// user settings), remembers the chosen folder, adds the ending and writes;
// a failure is shown in a critical box "Fehlgeschlagen". False when
// cancelled or failed.
bool run(shp::SHPObject* object, const HeightQuery* heights);

} // namespace GPXObjectExport
