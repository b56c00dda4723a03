#pragma once
// Shapefile features turned into the user's objects: the object makers of
// the kinds (installed by every manager), and the import of a whole file
// into a group as the view's file import does it. The group's own
// createObjectFromShape and importShapefileObjects (UserGroup.h) copy
// features with their attributes; this import takes only the geometry.
//
//   ugo::importShapefileIntoGroup(manager, *group, "/data/tracks.shp");
//   // two lines: the paths "tracks" and "tracks (2)"
//
// GUI thread only.

#include <string>

namespace ugo {

class UserGeoObjectManager;
class UserGroup;

// Installs the makers of pictures (4), labels (5), paths (6) and camera
// positions (7) for UserGroup::createObject; idempotent.
void installUserObjectMakers();

// One label per point and one path per line, multi-line (its first part)
// or polygon (its outer ring, closed) of the shapefile, named after the
// file ("tracks", "tracks (2)", ...), with the defaults of new objects and
// the feature's geometry in the user files' coordinates. The file is closed
// again before the return. The number of objects made; -1 (logged) when the
// file does not open.
int importShapefileIntoGroup(UserGeoObjectManager& manager, UserGroup& group, const std::string& path);

} // namespace ugo
