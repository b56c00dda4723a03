#pragma once
// The settings of the satellite-tracker feed, its layer and its panel
// (section "SPOTFINDER"). Declared once in SpotFinderKeys.cpp; read with
// get() where they are used, so that every read sees the current store.

#include "config/IniParameter.h"
#include "foundation/Vector.h"

#include <string>

namespace spotfinder {

extern const ini_parameters::IniParameter<std::string> NAME; // list, no default
extern const ini_parameters::IniParameter<std::string> ID; // list, no default
extern const ini_parameters::IniParameter<Vector3f> COLOR; // list, (1, 1, 0)
extern const ini_parameters::IniParameter<std::string> HTML_PAGE; // list, ""
extern const ini_parameters::IniParameter<float> FONT_SIZE;
extern const ini_parameters::IniParameter<double> POSITION_LINE_OFFSET;
extern const ini_parameters::IniParameter<bool> LOCAL_CACHING_ENABLED;
extern const ini_parameters::IniParameter<double> POSITION_LINE_WIDTH;
extern const ini_parameters::IniParameter<std::string> POSITION_ICON;
extern const ini_parameters::IniParameter<unsigned> MESSAGE_CLEAR_INTERVAL;
extern const ini_parameters::IniParameter<std::string> PROVIDER_IMAGE;
extern const ini_parameters::IniParameter<std::string> CURRENT_POSITION_ICON;
extern const ini_parameters::IniParameter<std::string> MESSAGE_HEADING;
extern const ini_parameters::IniParameter<std::string> MESSAGE_CSS_URL;
extern const ini_parameters::IniParameter<float> POSITION_ICON_SIZE;
extern const ini_parameters::IniParameter<float> POSITION_ICON_HEIGHT;
extern const ini_parameters::IniParameter<double> POSITION_ICON_SELECTION_SCALE;
extern const ini_parameters::IniParameter<float> CURRENT_POSITION_ICON_SIZE;
extern const ini_parameters::IniParameter<std::string> INSIDE_MAP_ICON;
extern const ini_parameters::IniParameter<std::string> OUTSIDE_MAP_ICON;
extern const ini_parameters::IniParameter<int> PROFILE_HEIGHT;
extern const ini_parameters::IniParameter<int> PROFILE_MINIMUM_HEIGHT;
extern const ini_parameters::IniParameter<std::string> PROFILE_MIN_ALTITUDE_COLOR;
extern const ini_parameters::IniParameter<int> DESCRIPTION_WIDGET_MAX_HEIGHT;
extern const ini_parameters::IniParameter<std::string> PROFILE_MAX_ALTITUDE_COLOR;
extern const ini_parameters::IniParameter<std::string> SHAPE_ITEM_HIDDEN; // no default
extern const ini_parameters::IniParameter<Vector2<int>> TIME_SHIFT;
extern const ini_parameters::IniParameter<std::string> TIME_ZONE;
extern const ini_parameters::IniParameter<int> TIME_WIDGET_STRETCH_FACTOR;
extern const ini_parameters::IniParameter<unsigned> RECORD_FILTER_DISTANCE;
extern const ini_parameters::IniParameter<int> SKIP_DEVICE_ID; // list, no default
extern const ini_parameters::IniParameter<std::string> SKIP_RECORD_TIME; // list, ""
extern const ini_parameters::IniParameter<bool> SHOW_LINE;
extern const ini_parameters::IniParameter<float> FLYTO_DISTANCE;
extern const ini_parameters::IniParameter<unsigned> TOOLTIP_FONTSIZE;
extern const ini_parameters::IniParameter<std::string> SHAPE_ITEM_SHOWN; // no default
extern const ini_parameters::IniParameter<bool> HIDE_ITEMS_ON_TABCHANGE;
extern const ini_parameters::IniParameter<float> LOOKAT_POSITION_DISTANCE;
extern const ini_parameters::IniParameter<float> LOOKAT_POSITION_ANGLE;
// The feed's address without the tracker identifier, which is appended to it.
extern const ini_parameters::IniParameter<std::string> XML_FEED_BASE_URL;

} // namespace spotfinder
