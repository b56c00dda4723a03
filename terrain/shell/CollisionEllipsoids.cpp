/*
 * Turns the configuration into the two collision ellipsoids of a scene and registers the camera
 * modes that use them. collisionEllipsoids picks one source for the outer ellipsoid, either the
 * terrain box, a fixed world size or the configured UTM centre, and then copies, scales or
 * separately reads the inner one. registerNavigationModes takes collision objects made elsewhere
 * and lets the configuration and the connected devices decide which optional modes exist. The
 * parameter constants hold key names and defaults; the values come from the store passed to each
 * call.
 */
#include "terrain/shell/CollisionEllipsoids.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "engine/geo/UTMInverseTable.h"
#include "terrain/navigation/FreeFlightControlMode.h"
#include "terrain/navigation/HelicopterControlMode.h"
#include "terrain/navigation/PanningControlMode.h"
#include "terrain/navigation/ProjectedFreeFlightControlMode.h"
#include "terrain/navigation/SkyLineControlMode.h"
#include "terrain/navigation/InputDevice.h"
#include "terrain/navigation/QtCamController.h"

#include <stdexcept>
#include <string>

namespace {

using ini_parameters::IniParameter;

const IniParameter<bool> worldEllipsoid("WORLD_ELLIPSOID", false);
const IniParameter<Vector3d> ellipsoidCentre("ELLIPSOID_CENTER");
const IniParameter<int> ellipsoidUtm("ELLIPSOID_UTM");
const IniParameter<double> ellipsoidLengthX("ELLIPSOID_LENGTHX");
const IniParameter<double> ellipsoidLengthY("ELLIPSOID_LENGTHY");
const IniParameter<double> ellipsoidLengthZ("ELLIPSOID_LENGTHZ");
const IniParameter<double> ellipsoidRotation("ELLIPSOID_ROTATION", 0.0);
const IniParameter<Vector3d> innerCentre("INNER_ELLIPSOID_CENTER");
const IniParameter<int> innerUtm("INNER_ELLIPSOID_UTM");
const IniParameter<double> innerLengthX("INNER_ELLIPSOID_LENGTHX");
const IniParameter<double> innerLengthY("INNER_ELLIPSOID_LENGTHY");
const IniParameter<double> innerLengthZ("INNER_ELLIPSOID_LENGTHZ");
// Unlike ELLIPSOID_ROTATION this key has no default, so a separately configured inner ellipsoid
// must state its rotation, even when it is 0.
const IniParameter<double> innerRotation("INNER_ELLIPSOID_ROTATION");
const IniParameter<double> innerOuterScale("INNER_OUTER_ELLIPSOID_SCALE", 0.95);
const IniParameter<bool> spacemouseRolling("AVAILABILITY/SPACEMOUSE_ROLLING", false);
const IniParameter<bool> panningAvailable("AVAILABILITY/2D_MODE", true);

// Converts a configured centre to Cartesian coordinates. A refused conversion throws with the
// coordinates and the zone in the text, so a bad centre cannot pass on as an unset point.
Vector3d utmCentre(const Vector3d& utm, int zone)
{
    Vector3d point;
    if (!utmToCartesian(utm.x, utm.y, utm.z, zone, false, point))
        throw std::runtime_error("the ellipsoid centre (" + std::to_string(utm.x) + ", " + std::to_string(utm.y)
            + ") cannot be converted from UTM zone " + std::to_string(zone));
    return point;
}

} // namespace

CollisionEllipsoids collisionEllipsoids(
    const INIFile& store, const std::optional<std::pair<Vector3f, Vector3f>>& terrainBox)
{
    CollisionEllipsoids result;
    const bool world = worldEllipsoid.get(store);
    // WORLD_ELLIPSOID wins over a configured centre, and also keeps the terrain box from being
    // used below.
    if (world || !ini_parameters::has(store, ellipsoidCentre)) {
        if (!world && terrainBox) {
            const Vector3d minimum(terrainBox->first.x, terrainBox->first.y, terrainBox->first.z);
            const Vector3d maximum(terrainBox->second.x, terrainBox->second.y, terrainBox->second.z);
            const Vector3d centre = (minimum + maximum) * 0.5;
            // Half the box diagonal. For corners (0, 0, 0) and (4, 4, 2) the centre is (2, 2, 1),
            // d is 3 and the axis lengths become (6, 6, 15).
            const double d = (minimum - centre).length();
            result.outer = { centre, Vector3d(2.0 * d, 2.0 * d, 5.0 * d), 0.0 };
        } else {
            result.outer = { Vector3d(10.0, 10.0, 10.0), Vector3d(30000000.0, 30000000.0, 30000000.0), 0.0 };
        }
        // Both are identical here; INNER_OUTER_ELLIPSOID_SCALE is not applied on this path.
        result.inner = result.outer;
        return result;
    }

    // The zone is read before the centre is converted, the lengths in axis
    // order: the first missing key is the one reported.
    const Vector3d centre = ellipsoidCentre.get(store);
    const int zone = ellipsoidUtm.get(store);
    result.outer.lengths
        = Vector3d(ellipsoidLengthX.get(store), ellipsoidLengthY.get(store), ellipsoidLengthZ.get(store));
    result.outer.rotation = ellipsoidRotation.get(store);
    result.outer.centre = utmCentre(centre, zone);

    // The inner centre key alone decides. Without it the other INNER_ELLIPSOID keys are ignored;
    // with it the scale is not read.
    if (ini_parameters::has(store, innerCentre)) {
        const Vector3d inner = innerCentre.get(store);
        const int zoneInner = innerUtm.get(store);
        result.inner.lengths = Vector3d(innerLengthX.get(store), innerLengthY.get(store), innerLengthZ.get(store));
        result.inner.rotation = innerRotation.get(store);
        result.inner.centre = utmCentre(inner, zoneInner);
    } else {
        const double scale = innerOuterScale.get(store);
        // Copying the whole outer ellipsoid first carries its centre and rotation over; only the
        // lengths change. An outer length of 1000 gives 950 with the default scale.
        result.inner = result.outer;
        result.inner.lengths = result.outer.lengths * scale;
    }
    return result;
}

void registerNavigationModes(
    QtCamController& controller, const INIFile& store, CollisionInfo* outer, CollisionInfo* inner)
{
    controller.addMode(new HelicopterControlMode(outer));
    // The free flight only with a 3-D mouse that found a device to read.
    InputDevice* spaceMouse = controller.findDevice("SPACEMOUSE");
    // A null result means there is no such device, so it is tested before the device is asked
    // whether it is available.
    if (spaceMouse && spaceMouse->isAvailable()) {
        if (spacemouseRolling.get(store))
            controller.addMode(new FreeFlightControlMode(outer));
        else
            controller.addMode(new ProjectedFreeFlightControlMode(outer));
    }
    controller.addMode(new PoiControlMode(outer, inner));
    if (panningAvailable.get(store))
        controller.addMode(new PanningControlMode(outer, inner));
    controller.addMode(new SkyLineControlMode(outer));
    controller.addMode(new SkylinePoiControlMode(outer, inner));
}
