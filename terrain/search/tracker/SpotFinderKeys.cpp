/*
 * Defines the tracker's settings as global constants, each tying a key in the "SPOTFINDER" section
 * to its type and, for most, a default value. Including the header first matters: its extern
 * declarations give these const objects external linkage, without which other sources could not
 * link to them. The objects are built during static initialisation, so initialisers of globals in
 * other sources must not rely on them.
 */
#include "terrain/search/tracker/SpotFinderKeys.h"

namespace spotfinder {

using ini_parameters::IniParameter;

const IniParameter<std::string> NAME("SPOTFINDER/NAME");
const IniParameter<std::string> ID("SPOTFINDER/ID");
const IniParameter<Vector3f> COLOR("SPOTFINDER/COLOR", Vector3f(1.0f, 1.0f, 0.0f));
const IniParameter<std::string> HTML_PAGE("SPOTFINDER/HTML_PAGE", "");
const IniParameter<float> FONT_SIZE("SPOTFINDER/FONT_SIZE", 50.0f);
const IniParameter<double> POSITION_LINE_OFFSET("SPOTFINDER/POSITION_LINE_OFFSET", 10.0);
// Governs both directions in SpotFeed::loadAndMerge: when false the cache is neither read nor
// written, and the set holds only what the download brought.
const IniParameter<bool> LOCAL_CACHING_ENABLED("SPOTFINDER/LOCAL_CACHING_ENABLED", true);
// Stored as double, but narrowed to float by SHPLineSpotDataPort::getLineWidth.
const IniParameter<double> POSITION_LINE_WIDTH("SPOTFINDER/POSITION_LINE_WIDTH", 10.0);
const IniParameter<std::string> POSITION_ICON("SPOTFINDER/POSITION_ICON", "");
const IniParameter<unsigned> MESSAGE_CLEAR_INTERVAL("SPOTFINDER/MESSAGE_CLEAR_INTERVAL", 2000u);
const IniParameter<std::string> PROVIDER_IMAGE("SPOTFINDER/PROVIDER_IMAGE", "");
const IniParameter<std::string> CURRENT_POSITION_ICON("SPOTFINDER/CURRENT_POSITION_ICON", "");
const IniParameter<std::string> MESSAGE_HEADING("SPOTFINDER/MESSAGE_HEADING", "");
const IniParameter<std::string> MESSAGE_CSS_URL("SPOTFINDER/MESSAGE_CSS_URL", "");
const IniParameter<float> POSITION_ICON_SIZE("SPOTFINDER/POSITION_ICON_SIZE", 20.0f);
const IniParameter<float> POSITION_ICON_HEIGHT("SPOTFINDER/POSITION_ICON_HEIGHT", 50.0f);
const IniParameter<double> POSITION_ICON_SELECTION_SCALE("SPOTFINDER/POSITION_ICON_SELECTION_SCALE", 2.0);
const IniParameter<float> CURRENT_POSITION_ICON_SIZE("SPOTFINDER/CURRENT_POSITION_ICON_SIZE", 30.0f);
const IniParameter<std::string> INSIDE_MAP_ICON("SPOTFINDER/INSIDE_MAP_ICON", "");
const IniParameter<std::string> OUTSIDE_MAP_ICON("SPOTFINDER/OUTSIDE_MAP_ICON", "");
const IniParameter<int> PROFILE_HEIGHT("SPOTFINDER/PROFILE_HEIGHT", 200);
const IniParameter<int> PROFILE_MINIMUM_HEIGHT("SPOTFINDER/PROFILE_MINIMUM_HEIGHT", 100);
// The profile colours are kept as "#rrggbb" text, unlike COLOR with its three float components.
const IniParameter<std::string> PROFILE_MIN_ALTITUDE_COLOR("SPOTFINDER/PROFILE_MIN_ALTITUDE_COLOR", "#006600");
const IniParameter<int> DESCRIPTION_WIDGET_MAX_HEIGHT("SPOTFINDER/DESCRIPTION_WIDGET_MAX_HEIGHT", 150);
const IniParameter<std::string> PROFILE_MAX_ALTITUDE_COLOR("SPOTFINDER/PROFILE_MAX_ALTITUDE_COLOR", "#001166");
const IniParameter<std::string> SHAPE_ITEM_HIDDEN("SPOTFINDER/SHAPE_ITEM_HIDDEN");
const IniParameter<Vector2<int>> TIME_SHIFT("SPOTFINDER/TIME_SHIFT", Vector2<int>(4, 45));
const IniParameter<std::string> TIME_ZONE("SPOTFINDER/TIME_ZONE", "NST");
const IniParameter<int> TIME_WIDGET_STRETCH_FACTOR("SPOTFINDER/TIME_WIDGET_STRETCH_FACTOR", 3);
const IniParameter<unsigned> RECORD_FILTER_DISTANCE("SPOTFINDER/RECORD_FILTER_DISTANCE", 50u);
const IniParameter<int> SKIP_DEVICE_ID("SPOTFINDER/SKIP_DEVICE_ID");
const IniParameter<std::string> SKIP_RECORD_TIME("SPOTFINDER/SKIP_RECORD_TIME", "");
const IniParameter<bool> SHOW_LINE("SPOTFINDER/SHOW_LINE", false);
const IniParameter<float> FLYTO_DISTANCE("SPOTFINDER/FLYTO_DISTANCE", 1000.0f);
// Unsigned here, but converted to int by SHPObjectSpotDataPort::getTooltipSize, so values must
// stay within int's range.
const IniParameter<unsigned> TOOLTIP_FONTSIZE("SPOTFINDER/TOOLTIP_FONTSIZE", 15u);
const IniParameter<std::string> SHAPE_ITEM_SHOWN("SPOTFINDER/SHAPE_ITEM_SHOWN");
const IniParameter<bool> HIDE_ITEMS_ON_TABCHANGE("SPOTFINDER/HIDE_ITEMS_ON_TABCHANGE", false);
// SpotHeightProfileData uses this as the path's view distance and lower slider limit and adds 1
// for the upper one: the default gives 2000 and 2001. The angle below is treated likewise, giving
// 50 and 51.
const IniParameter<float> LOOKAT_POSITION_DISTANCE("SPOTFINDER/LOOKAT_POSITION_DISTANCE", 2000.0f);
const IniParameter<float> LOOKAT_POSITION_ANGLE("SPOTFINDER/LOOKAT_POSITION_ANGLE", 50.0f);
// SpotFeed::request appends the identifier directly, with no separator or escaping, so a
// replacement value must also end exactly where the identifier belongs, as this one does after
// "glId=".
const IniParameter<std::string> XML_FEED_BASE_URL("SPOTFINDER/XML_FEED_BASE_URL",
    "http://tracker-feed.invalid/messageService/guestlinkservlet?completeXml=true&glId=");

} // namespace spotfinder
