#pragma once
// Where the camera may go and how it is moved: the outer and the inner
// collision ellipsoid of a scene, computed from the configuration or from
// the terrain's box, and the navigation modes over them.
//
// - WORLD_ELLIPSOID, or no ELLIPSOID_CENTER: with a terrain box (and
//   WORLD_ELLIPSOID off) both ellipsoids sit at the box centre with axis
//   lengths (2d, 2d, 5d), d half the box diagonal; otherwise both are the
//   world-sized ellipsoid at (10, 10, 10) with axes of 30000 km.
// - ELLIPSOID_CENTER (UTM, zone ELLIPSOID_UTM, north): the outer ellipsoid
//   from ELLIPSOID_LENGTHX/Y/Z and ELLIPSOID_ROTATION; the inner one from
//   INNER_ELLIPSOID_* when INNER_ELLIPSOID_CENTER is given, else the outer
//   one with its axes scaled by INNER_OUTER_ELLIPSOID_SCALE (0.95).
//   A length or zone key that is missing throws the INI store's error "no
//   default value available for INI parameter '...'".

#include "foundation/Vector.h"

#include <optional>
#include <utility>

class CollisionInfo;
class INIFile;
class QtCamController;

struct EllipsoidGeometry {
    Vector3d centre;
    Vector3d lengths;
    double rotation = 0.0;
};

struct CollisionEllipsoids {
    EllipsoidGeometry outer;
    EllipsoidGeometry inner;
};

// terrainBox: minimum and maximum corner of the first terrain, if any.
CollisionEllipsoids collisionEllipsoids(
    const INIFile& store, const std::optional<std::pair<Vector3f, Vector3f>>& terrainBox);

// Registers the navigation modes with the controller, in this order:
// NM_HELICOPTER; NM_FREEFLIGHT only with an available "SPACEMOUSE" device (the free
// flight with AVAILABILITY/SPACEMOUSE_ROLLING, else the projected one);
// NM_POI; NM_PANNING unless AVAILABILITY/2D_MODE is false; NM_SKYLINE;
// NM_SKYLINEPOI.
void registerNavigationModes(
    QtCamController& controller, const INIFile& store, CollisionInfo* outer, CollisionInfo* inner);
