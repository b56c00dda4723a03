#pragma once
// The icon of a lift by its type, for the moving icon of the day's
// animation. ZVM/LIFT_TYPE_<i> lists type texts separated by ";" that all
// take the icon file ZVM/LIFT_ANIMATION_ICON_<i>:
//
//   ZVM/LIFT_TYPE_0 = Sessellift;Sesselbahn
//   ZVM/LIFT_ANIMATION_ICON_0 = chairlift.png
//   ZVM/LIFT_TYPE_1 = Gondelbahn
//   ZVM/LIFT_ANIMATION_ICON_1 = gondola.png
//
// A type listed again later takes the later icon. An entry without icon
// maps its types to no icon (with a warning when the map is built).

#include <map>
#include <string>

namespace shp {
class SHPObjectDataPort;
}

namespace zvm {

// Lift type text -> icon file name.
using LiftTypeIconMap = std::map<std::string, std::string>;

LiftTypeIconMap createLiftTypeIconMap();
// The icon of the lift type (field "LIFT") of a feature-backed port; empty
// for other ports and for types the map lacks.
std::string liftTypeIcon(const LiftTypeIconMap& map, const shp::SHPObjectDataPort* port);

} // namespace zvm
