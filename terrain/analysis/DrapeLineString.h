#pragma once
// Lays a line of a vector layer onto the terrain: every segment is cut into
// pieces of one step in space and every point gets the terrain height below
// it. The work is done on the scene's sphere (radius 6378137 m) in
// longitude/latitude of WGS 84; the result is in the layer's coordinates
// again, its heights divided by the layer's z scale (the factor from a
// stored z to metres), so that it reads back like the layer's own lines.
//
//   OGRLineString draped;
//   drapeLineString(&draped, clicked, &heights, 25.0f, layer.getSpatialReference(), 0.1f, nullptr);
//
// Every input point is in the result (draped); between two of them the
// points lie one step apart, the last piece up to step·√1.02 long. A step
// that is not greater than 0 would never end: it is replaced by the default
// (25 m) with a warning. Points where the height query has no answer keep
// their own height. A stop flag holding 1 ends the work before the next
// input point. GUI thread (the height query is not locked).

class HeightQuery;
class OGRLineString;
class OGRSpatialReference;

// The step used for a step that is not greater than 0.
constexpr float defaultDrapeStep = 25.0f;
// The most points one call writes; the subdivision stops there (warning).
constexpr int maximumDrapedPoints = 2000000;

void drapeLineString(OGRLineString* out, const OGRLineString& in, const HeightQuery* heights, float step,
    const OGRSpatialReference* layerReference, float zScale, const volatile char* stop);
