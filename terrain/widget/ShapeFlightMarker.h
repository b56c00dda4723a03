#pragma once
// Where a flight to a vector object aims and from how far: the object's
// marker for FlightHelpFunctions::flyToMarker. Points aim at their
// coordinates from their own fly-to distance (FLYTO_DISTANCE_FIELD, else
// FLYTO_DISTANCE) with their icon's size; lines and areas at the centre of
// their envelope with its half extents; any other geometry gives a marker
// of kind Other, from which no flight starts.
//
//   FlightMarker marker;
//   if (shapeFlightMarker(*object, sceneDatum, marker))
//       flights.flyToMarker(marker, 1.0f, 1.0f, nullptr);
//
// GUI thread only.

#include "engine/geo/Datum.h"

struct FlightMarker;

namespace shp {
class SHPObject;
}

// Fills the marker in the frame of sceneDatum (objects outside any
// shapefile: in the vector layer's own sphere; frame, when given, tells
// which). False, with a log line, when the object has no stored geometry
// or an empty one.
bool shapeFlightMarker(const shp::SHPObject& object, const Datum& sceneDatum, FlightMarker& marker, Datum* frame = nullptr);
