#pragma once
// The demo's ski routes: three lifts on the slope south of the valley
// (skilifts.shp, lines with their stations' heights, each from its lower
// station to its upper one, SHAPE_ID 201 to 203), the places routes start
// and end at (skiplaces.shp, points on the relief, SHAPE_ID 5000 + the
// planner's place id: 5001 Dorf, 5002 Alm, 5003 Gipfel, 5004 Almkopf) and
// the transit-id mapping file (skiroute_mapping.xml) that ties the
// planner's lift ids (OPERA21 11, 12, 13 in the ski zone VALLE 3) to the
// lines' shape ids. The planner's routing table of the demo
// (data/demo/services/rtg/table.xml) names these ids.

#include <string>

namespace shapemaker {

// Writes the three files into the folder; false with the reason in error.
bool writeDemoSkiRoutes(const std::string& folder, double zScale, std::string* error);

} // namespace shapemaker
