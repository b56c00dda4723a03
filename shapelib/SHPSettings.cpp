/*
 * Answers the vector layer's settings calls from INI parameter objects, some defined here with key
 * and default, the others shared through keys. Each getter asks its parameter again on every call
 * and keeps no copy, which is how a changed configuration shows at once. The two blending switches
 * work differently: they are plain process-wide variables that change through their setters and do
 * not look at the configuration.
 */
#include "shapelib/SHPSettings.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "engine/render/SHPIconFactory.h"
#include "shapelib/ShapeKeys.h"

namespace shp::settings {

namespace {

using ini_parameters::IniParameter;

// The second argument is the value a getter gives when the configuration has no such key; it has
// to agree with the list in the header.
const IniParameter<double> kLineWidth("SHAPE_LINEWIDTH", 3.0);
const IniParameter<bool> kShowIconDefault("SHAPE_SHOW_ICON_DEFAULT", true);
const IniParameter<float> kThinLineWidth("SHAPE_THIN_LINEWIDTH", 1.0f);
const IniParameter<float> kSimplificationError("SHAPE_SIMPLIFICATION_ERROR", 0.5f);
const IniParameter<float> kSmoothingExponent("SHAPE_SMOOTHING_EXPONENT", 2.0f);
const IniParameter<float> kSmoothingSupport("SHAPE_SMOOTHING_SUPPORT", 0.0f);
const IniParameter<bool> kShowPoiPoints("SHOW_POI_POINTS", true);
const IniParameter<float> kMeasurePrecisionHigh("MEASURE_PRECISION_HIGH", 10.0f);
const ini_parameters::LSIniParameter kDefaultHtml("SHAPE_DEFAULT_HTML", "");
const IniParameter<float> kSelectionScaleFactor("ICON_SELECTION_SCALE_FACTOR", 2.0f);
const IniParameter<float> kFadeSlope("SHAPE_FADESLOPE", 4.0f);
const IniParameter<float> kFadeSlopeNear("SHAPE_FADESLOPE_NEAR", 4.0f);
const IniParameter<std::string> kWaitHoverImage("SHAPE_WAIT_HOVER_IMAGE", "loader_white.png");

// These hold until a setter runs, so a caller that asks before start-up has copied the
// configuration gets these values.
bool g_lineBlending = false;
bool g_iconBlending = true;

} // namespace

float extrusionHeight() { return keys::shapeExtrusionHeight.get(); }
float pointSize() { return keys::shapePointSize.get(); }
double lineWidth() { return kLineWidth.get(); }
bool showIconDefault() { return kShowIconDefault.get(); }
float thinLineWidth() { return kThinLineWidth.get(); }
float simplificationError() { return kSimplificationError.get(); }
float smoothingExponent() { return kSmoothingExponent.get(); }
float smoothingSupport() { return kSmoothingSupport.get(); }
bool showPoiPoints() { return kShowPoiPoints.get(); }
float measurePrecisionHigh() { return kMeasurePrecisionHigh.get(); }
std::string defaultHtml() { return kDefaultHtml.get(); }
float selectionScaleFactor() { return kSelectionScaleFactor.get(); }
float flyToDistance() { return keys::flyToDistance.get(); }
bool flyToDistanceField(std::string& field)
{
    // The key has no default, so its presence is tested first. When it is absent, field keeps what
    // the caller had in it.
    if (!ini_parameters::has(INIFile::instance(), keys::flyToDistanceField))
        return false;
    field = keys::flyToDistanceField.get();
    return true;
}
float fadeSlope() { return kFadeSlope.get(); }
float fadeSlopeNear() { return kFadeSlopeNear.get(); }
float zScale() { return keys::shapeZScale.get(); }
std::string waitHoverImage() { return kWaitHoverImage.get(); }
// Asked of the icon factory, so that the key and its default are kept in one place.
long textureMemoryLimit() { return shp::SHPIconFactory::configuredMemoryLimit(); }

bool lineBlending() { return g_lineBlending; }
void setLineBlending(bool on) { g_lineBlending = on; }
bool iconBlending() { return g_iconBlending; }
void setIconBlending(bool on) { g_iconBlending = on; }

} // namespace shp::settings
