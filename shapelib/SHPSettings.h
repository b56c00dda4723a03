#pragma once
// The vector layer's configuration keys, read from the process-wide INI
// store at every use (a changed configuration takes effect at once).

#include <string>

namespace shp::settings {

float extrusionHeight();      // SHAPE_EXTRUSION_HEIGHT, 20
float pointSize();            // SHAPE_POINTSIZE, 3
double lineWidth();           // SHAPE_LINEWIDTH, 3
bool showIconDefault();       // SHAPE_SHOW_ICON_DEFAULT, true
float thinLineWidth();        // SHAPE_THIN_LINEWIDTH, 1
float simplificationError();  // SHAPE_SIMPLIFICATION_ERROR, 0.5
float smoothingExponent();    // SHAPE_SMOOTHING_EXPONENT, 2
float smoothingSupport();     // SHAPE_SMOOTHING_SUPPORT, 0
bool showPoiPoints();         // SHOW_POI_POINTS, true
float measurePrecisionHigh(); // MEASURE_PRECISION_HIGH, 10
std::string defaultHtml();    // SHAPE_DEFAULT_HTML in the current language, ""
float selectionScaleFactor(); // ICON_SELECTION_SCALE_FACTOR, 2
float flyToDistance();        // FLYTO_DISTANCE, 500
// FLYTO_DISTANCE_FIELD (no default): false when the configuration has no such key.
bool flyToDistanceField(std::string& field);
float fadeSlope();            // SHAPE_FADESLOPE, 4
float fadeSlopeNear();        // SHAPE_FADESLOPE_NEAR, 4
float zScale();               // SHAPE_ZSCALE, 0.1
std::string waitHoverImage(); // SHAPE_WAIT_HOVER_IMAGE, "loader_white.png"
long textureMemoryLimit();    // TEXTURE_MEMORY_LIMIT, 100000000 (bytes of the icon texture cache)

// Distance fading of line objects (SHAPE_LINE_BLENDING), copied by the main
// window at start-up; off until then.
bool lineBlending();
void setLineBlending(bool on);

// Alpha blending of the icons' pictures (SHAPE_ICON_BLENDING), copied by
// the main window at start-up; on until then. Off, the pictures are drawn
// opaque where their alpha reaches the icons' alpha test and not at all
// elsewhere: no soft edges and no fading in or out. Labels and pop-ups
// blend either way.
bool iconBlending();
void setIconBlending(bool on);

} // namespace shp::settings
