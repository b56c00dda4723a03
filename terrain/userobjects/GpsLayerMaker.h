#pragma once
// How the user-object manager gets its live GPS layer (slot 3), which lives
// in a folder beside this one: the program installs the maker at start-up
// (and tests install it themselves). Without one the manager has no GPS
// layer (its slot stays empty).
//
//   ugo::setGpsLayerMaker([](shp::SHPShapefileRenderer* renderer, const OGRSpatialReference* reference) {
//       return std::unique_ptr<shp::SHPShapefile>(new rtgps::RtgpsShapefile(renderer, reference));
//   });
//
// GUI thread only.

#include <functional>
#include <memory>

class OGRSpatialReference;
namespace shp {
class SHPShapefile;
class SHPShapefileRenderer;
}

namespace ugo {

// A new GPS layer drawn by the renderer (none: not drawn) in the user
// data's spatial reference.
using GpsLayerMaker = std::function<std::unique_ptr<shp::SHPShapefile>(
    shp::SHPShapefileRenderer* renderer, const OGRSpatialReference* reference)>;

void setGpsLayerMaker(GpsLayerMaker maker);
const GpsLayerMaker& gpsLayerMaker();

} // namespace ugo
