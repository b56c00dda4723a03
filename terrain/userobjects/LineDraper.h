#pragma once
// How the user's paths and imported lines are laid onto the terrain: by the
// vector layer's draping (shp::drapeLineString), unless a test installs a
// draper of its own to watch the calls.
//
//   ugo::lineDraper()(out, in, heights, step, reference, zScale, notBelow);
//
// GUI thread only.

#include <functional>

class HeightQuery;
class OGRLineString;
class OGRSpatialReference;

namespace ugo {

// Writes into out the line in draped onto the terrain of heights, a point
// every step metres, heights divided by the layer's z scale; with notBelow
// a point of the line above the terrain keeps its own height.
using LineDraper = std::function<void(OGRLineString* out, const OGRLineString& in, const HeightQuery* heights,
    float step, const OGRSpatialReference* reference, float zScale, bool notBelow)>;

// Replaces the draper; an empty one restores the vector layer's draping.
void setLineDraper(LineDraper draper);
const LineDraper& lineDraper();

} // namespace ugo
