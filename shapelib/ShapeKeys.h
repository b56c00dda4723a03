#pragma once
// The vector layers' keys that the program reads as well (fly-to distances,
// the extrusion of drawn paths, the height scale of shapes), each declared
// once.

#include "config/IniParameter.h"

#include <string>

namespace keys {

// The distance from which a flight approaches an object.
inline const ini_parameters::IniParameter<float> flyToDistance("FLYTO_DISTANCE", 500.0f);
// The attribute that holds an object's own fly-to distance; no default:
// readers that may run without it check ini_parameters::has or use getOr.
inline const ini_parameters::IniParameter<std::string> flyToDistanceField("FLYTO_DISTANCE_FIELD");
inline const ini_parameters::IniParameter<float> shapeExtrusionHeight("SHAPE_EXTRUSION_HEIGHT", 20.0f);
inline const ini_parameters::IniParameter<float> shapeZScale("SHAPE_ZSCALE", 0.1f);
// How the layers are drawn on the relief: EXTRUDED, TEXTURE, FULL3D or STENCIL.
inline const ini_parameters::IniParameter<std::string> shapeRenderMode("SHAPE_RENDERMODE", "EXTRUDED");
// The layer tree's group of the user's own tours, under which GPX files show.
inline const ini_parameters::IniParameter<std::string> gpxTreeEntry("GPX_TREE_ENTRY", "Eigene Touren");
// The editing entries of the layer tree's menus and of the user's objects.
inline const ini_parameters::IniParameter<bool> shapeEditingFunction("AVAILABILITY/SHAPE_EDITING_FUNCTION", false);

// The shape widget: the tooltip's delay after the pointer rested (ms), the
// pick radius and the drag threshold of the pointer (pixels), the options
// button of the follow-path player, and the web-service tab with its page.
inline const ini_parameters::IniParameter<int> tooltipDelay("TOOLTIP_DELAY", 300);
inline const ini_parameters::IniParameter<int> colorPickingRadius("COLOR_PICKING_RADIUS", 6);
inline const ini_parameters::IniParameter<int> dragThreshold("DRAG_THRESHOLD", 4);
inline const ini_parameters::IniParameter<bool> followPathOptions("FOLLOW_PATH_OPTIONS", false);
// The icons' display factors the shape widget hands to every icon: the size
// of a hovered icon without pop-up, how much larger label fonts are
// rasterised than drawn, and the pole width of selected or hovered objects.
inline const ini_parameters::IniParameter<float> iconHighlightScaleFactor("ICON_HIGHLIGHT_SCALE_FACTOR", 1.15f);
inline const ini_parameters::IniParameter<float> shapeFontTextureScale("SHAPE_FONT_TEXTURE_SCALE", 1.5f);
inline const ini_parameters::IniParameter<float> iconLineSelectionScaleFactor(
    "ICON_LINE_SELECTION_SCALE_FACTOR", 3.0f);
inline const ini_parameters::IniParameter<bool> webserviceMap("AVAILABILITY/WEBSERVICE_MAP", false);
inline const ini_parameters::IniParameter<std::string> webserviceHtmlPage("WEBSERVICE_HTMLPAGE");
// The file of display texts for attribute values and of sorting
// characters (no default: without the key no file is read), and the
// largest share of the view's width or height a label pop-up may take.
inline const ini_parameters::IniParameter<std::string> shapeContentMappingFile("SHAPE_CONTENT_MAPPING_FILE");
inline const ini_parameters::IniParameter<float> shapeIconPopupMaxSizeRatio("SHAPE_ICON_POPUP_MAX_SIZE_RATIO", 0.3f);

// The layer tree's item icons: the default height of an icon without its
// own SHAPE_ITEM_ICON_HEIGHT entry, and whether a group without an icon
// shows its parent's.
inline const ini_parameters::IniParameter<int> shapeItemIconDefaultHeight("SHAPE_ITEM_ICON_DEFAULT_HEIGHT", 16);
inline const ini_parameters::IniParameter<bool> shapeItemIconInheritance("SHAPE_ITEM_ICON_INHITERANCE", false);
// The layer tree draws its own check boxes, the partly checked state in
// this colour (RRGGBBAA, dotted).
inline const ini_parameters::IniParameter<bool> shapeListViewSpecialStyle("SHAPE_LIST_VIEW_SPECIAL_STYLE", false);
inline const ini_parameters::IniParameter<std::string> shapeListViewSpecialStyleButtonColor(
    "SHAPE_LIST_VIEW_SPECIAL_STYLE_BUTTON_COLOR", "0xa0a0a4ff");

// A local shape table of contents (the base path of ".toc", ".idx" and
// ".dat") and the milliseconds between two of its records read at start
// (0 or less: all at once).
inline const ini_parameters::IniParameter<std::string> shapefileToc("SHAPEFILE_TOC", "");
inline const ini_parameters::IniParameter<int> shapefileTocTimer("SHAPEFILE_TOC_TIMER", 0);

// Crowded icons merged into rows: the switch (read by each icon render
// list when it is made) and the grid spacing (scene units, truncated to a
// whole number by the layer tree).
inline const ini_parameters::IniParameter<bool> iconSnapEnabled("ICON_SNAP_ENABLED", false);
inline const ini_parameters::IniParameter<double> iconSnapDistance("ICON_SNAP_DISTANCE", 1.0);
// The icons' size factor when they grow with distance (ICON_RESCALE_MODE 1).
inline const ini_parameters::IniParameter<double> iconRescaleFactor("ICON_RESCALE_FACTOR", 1.0);

// The size of points (SHPSettings), also of a shape file's points.
inline const ini_parameters::IniParameter<float> shapePointSize("SHAPE_POINTSIZE", 3.0f);
// The share (0 to 100) of the blended texture channels' source; the
// blending panel starts at it, the engine widget applies it.
inline const ini_parameters::IniParameter<int> textureBlendValue("TMAP_BLEND_VALUE", 0);

// The layer tree's item icons, lists by index (SHAPE_ITEM_ICON_NAME_0, ...):
// the item's name, its image file, height and whether the file lies in the
// images folder, and the page, alternative page and target its click opens.
inline const ini_parameters::IniParameter<std::string> shapeItemIconName("SHAPE_ITEM_ICON_NAME");
inline const ini_parameters::IniParameter<std::string> shapeItemIconFile("SHAPE_ITEM_ICON_FILE");
inline const ini_parameters::IniParameter<std::string> shapeItemIconHeight("SHAPE_ITEM_ICON_HEIGHT");
inline const ini_parameters::IniParameter<std::string> shapeItemIconIsInImageDir("SHAPE_ITEM_ICON_IS_IN_IMAGE_DIR");
inline const ini_parameters::IniParameter<std::string> shapeItemIconHtmlPage("SHAPE_ITEM_ICON_HTMLPAGE");
inline const ini_parameters::IniParameter<std::string> shapeItemIconHtmlPageAlt("SHAPE_ITEM_ICON_HTMLPAGE_ALT");
inline const ini_parameters::IniParameter<std::string> shapeItemIconHtmlTarget("SHAPE_ITEM_ICON_HTMLTARGET");
// The texts of list entries that stand for "no entry".
inline const ini_parameters::IniParameter<std::string> noEntry("NO_ENTRY");
// The search tree's category order (also per language, the key with "_" and
// the language code).
inline const ini_parameters::IniParameter<std::string> searchTreeOrder("SEARCH_TREE_ORDER");
// The lift ids whose direction the lift lines reverse.
inline const ini_parameters::IniParameter<std::string> zvmReverseLiftId("ZVM/REVERSE_LIFT_ID");
// An attribute's display name and unit: the key followed by the attribute's
// name (METADATA_DESCRIPTION/HEIGHT); without one, the attribute's name and
// no unit.
inline const ini_parameters::IniParameter<std::string> metadataDescription("METADATA_DESCRIPTION/", "");
inline const ini_parameters::IniParameter<std::string> metadataUnits("METADATA_UNITS/", "");

} // namespace keys
