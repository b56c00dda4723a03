#pragma once
// How the user's paths reach the draping of lines onto the terrain, which
// lives in a folder beside this one: the program installs the draper at
// start-up (and tests install it themselves). Without one, a path keeps the
// undraped line (a warning is logged).
//
//   ugo::setLineDraper([](OGRLineString* out, const OGRLineString& in, const HeightQuery* heights,
//                          float step, const OGRSpatialReference* reference, float zScale) {
//       drapeLineString(out, in, heights, step, reference, zScale, nullptr);
//   });
//
// GUI thread only.

#include <functional>

class HeightQuery;
class OGRLineString;
class OGRSpatialReference;

namespace ugo {

// Writes into out the line in draped onto the terrain of heights, a point
// every step metres, heights divided by the layer's z scale.
using LineDraper = std::function<void(OGRLineString* out, const OGRLineString& in, const HeightQuery* heights,
    float step, const OGRSpatialReference* reference, float zScale)>;

void setLineDraper(LineDraper draper);
const LineDraper& lineDraper();

} // namespace ugo
