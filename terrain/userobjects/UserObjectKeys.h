/*
 * Ties setting names in the ini file to typed default values for the user's points, labels, icons,
 * thumbnails and paths, and for the opening of the user's files. Each constant pairs the text
 * looked up with a value of the type it is read as. Distances, sizes and colours of points and
 * paths reach UserPOI and UserPath through UserObjectDefaults, while openUserObjects asks INIFile
 * itself for the spatial reference and the encryption switch. Being inline, each constant is one
 * object shared by the sources that include it.
 */
#pragma once
// The keys of the defaults of new user objects and of copies made from
// foreign features (UserObjectDefaults reads them), each declared once.

#include "config/IniParameter.h"
#include "foundation/Vector.h"

#include <string>

namespace keys {

// Colours hold red, green and blue in x, y and z, from 0 to 1. There is no alpha here; UserPath
// adds 1.0 when it colours a new path.
inline const ini_parameters::IniParameter<Vector3f> userDefaultColor("USER_DEFAULT_COLOR", Vector3f(0.0f, 0.5f, 1.0f));
inline const ini_parameters::IniParameter<Vector3f> userDefaultSelColor("USER_DEFAULT_SELCOLOR", Vector3f(0.0f, 1.0f, 1.0f));
inline const ini_parameters::IniParameter<int> userDefaultCullDistance("USER_DEFAULT_CULL_DISTANCE", 50000);
inline const ini_parameters::IniParameter<int> userDefaultFadeDistance("USER_DEFAULT_FADE_DISTANCE", 45000);
// UserPOI takes the fade-out value as its fade distance (DIST_OUT, 500) and the fade-in value
// below as its cull distance (DISTANCE, 20000).
inline const ini_parameters::IniParameter<int> userPoiFadeoutDistance("USER_POI_DEFAULT_FADEOUT_DISTANCE", 500);
inline const ini_parameters::IniParameter<int> userPoiFadeinDistance("USER_POI_DEFAULT_FADEIN_DISTANCE", 20000);
inline const ini_parameters::IniParameter<int> userPoiFlytoDistance("USER_POI_DEFAULT_FLYTO_DISTANCE", 1000);
inline const ini_parameters::IniParameter<int> userPoiIconHeight("USER_POI_DEFAULT_ICON_HEIGHT", 100);
inline const ini_parameters::IniParameter<std::string> userLabelFont("USER_LABEL_DEFAULT_FONT", "Tahoma Fett");
inline const ini_parameters::IniParameter<int> userLabelFontSize("USER_LABEL_DEFAULT_FONT_SIZE", 100);
inline const ini_parameters::IniParameter<Vector3f> userLabelFontColor("USER_LABEL_DEFAULT_FONT_COLOR", Vector3f(1.0f, 1.0f, 0.0f));
inline const ini_parameters::IniParameter<int> userIconWidth("USER_DEFAULT_ICON_WIDTH", 32);
inline const ini_parameters::IniParameter<int> userIconHeight("USER_DEFAULT_ICON_HEIGHT", 32);
inline const ini_parameters::IniParameter<int> userThumbnailWidth("USER_DEFAULT_THUMBNAIL_WIDTH", 128);
inline const ini_parameters::IniParameter<int> userThumbnailHeight("USER_DEFAULT_THUMBNAIL_HEIGHT", 128);
inline const ini_parameters::IniParameter<int> userPoiIconSize("USER_POI_DEFAULT_ICON_SIZE", 100);
inline const ini_parameters::IniParameter<Vector3f> userPoiLineColor("USER_POI_DEFAULT_LINE_COLOR", Vector3f(1.0f, 1.0f, 0.0f));
inline const ini_parameters::IniParameter<Vector3f> userPathColor("USER_PATH_DEFAULT_COLOR", Vector3f(0.0f, 0.5f, 1.0f));
// Declared as double, yet a new path ends up with a whole number, because UserPath::setLineWidth
// takes an int. The same holds for the line height and setExtrusion.
inline const ini_parameters::IniParameter<double> userPathLineSize("USER_PATH_DEFAULT_LINE_SIZE", 2.0);
inline const ini_parameters::IniParameter<double> userPathLineHeight("USER_PATH_DEFAULT_LINE_HEIGHT", 20.0);
inline const ini_parameters::IniParameter<int> userPathFadeoutDistance("USER_PATH_DEFAULT_FADEOUT_DISTANCE", 40000);
inline const ini_parameters::IniParameter<int> userPathCullDistance("USER_PATH_DEFAULT_CULL_DISTANCE", 50000);
// The tolerance (metres) to which imported lines are simplified.
inline const ini_parameters::IniParameter<float> shapeImportSimplificationError("SHAPE_IMPORT_SIMPLIFICATION_ERROR", 10.0f);

// The spatial reference the user's shape files are written in (empty: the
// geographic one), and whether they are enciphered.
inline const ini_parameters::IniParameter<std::string> userSpatialReference("USER_SPATIAL_REFERENCE", "");
inline const ini_parameters::IniParameter<bool> encryptUserShapefiles("ENCRYPT_USER_SHAPEFILES", true);

} // namespace keys
