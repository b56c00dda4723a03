#pragma once
// The settings every tool shares, read from the scene configuration once by
// loadToolSettings (the defaults hold until then), and the tools' help
// overlay: a strip of heading and explanation lines at the top of the view
// that a tool shows while it is active, only with TOOL_SHOW_OVERLAY_HELP.
//
//   tools::loadToolSettings();
//   tools::showHelpOverlay("Pfad erstellen", lines);   // overlay "Pfad erstellen_ToolInfo"
//   tools::removeHelpOverlay("Pfad erstellen");
//
// GUI thread only; no range checks on any of the values.

#include "foundation/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct HelpOverlaySettings {
    bool show = false; // TOOL_SHOW_OVERLAY_HELP
    std::string headingFont = "Tahoma"; // TOOL_HEADING_FONT
    int headingFontSize = 12; // TOOL_HEADING_FONT_SIZE
    int headingFontStyle = 20; // TOOL_HEADING_FONT_STYLE
    std::uint32_t headingFontColor = 0xFFFFFFFFu; // TOOL_HEADING_FONT_COLOR (0xAABBGGRR)
    std::string textFont = "Arial"; // TOOL_TEXT_FONT
    int textFontSize = 10; // TOOL_TEXT_FONT_SIZE
    int textFontStyle = 1; // TOOL_TEXT_FONT_STYLE
    std::uint32_t textFontColor = 0xFFFFFFA0u; // TOOL_TEXT_FONT_COLOR
};

struct PathToolSettings {
    int creationFreehandThreshold = 4; // MEASURE_TOOL_FREEHAND_THRESHOLD (squared pixels)
    int editingFreehandThreshold = 4; // PATH_EDITING_TOOL_FREEHAND_THRESHOLD (squared pixels)
    int pointPickThreshold = 9; // PATH_EDITING_TOOL_POINT_PICK_THRESHOLD (squared pixels)
    int pointCreationThreshold = 100; // PATH_EDITING_TOOL_POINT_CREATION_THRESHOLD (pixels)
    int pointCreationThresholdWorld = 20; // PATH_EDITING_TOOL_POINT_CREATION_THRESHOLD_WORLDSPACE
    int controlPointSize = 6; // PATH_TOOL_CONTROL_POINT_SIZE
    Vector3f controlPointColor { 1.0f, 0.0f, 0.0f }; // PATH_TOOL_CONTROL_POINT_COLOR
    Vector3f selectedPointColor { 0.0f, 1.0f, 0.0f }; // PATH_TOOL_CONTROL_POINT_SELCOLOR
    bool freehandMode = false; // PATH_TOOL_FREEHAND_MODE
};

// The title over the view while a tool is active, and the POI tools' switch.
struct ToolTitleSettings {
    std::string font = "Tahoma"; // TOOL_TITLE_FONT
    int fontSize = 14; // TOOL_TITLE_FONT_SIZE
    int fontStyle = 4; // TOOL_TITLE_FONT_STYLE
    std::uint32_t fontColor = 0xFF00FFFFu; // TOOL_TITLE_FONT_COLOR
    bool poiHeightChange = false; // POI_TOOL_HEIGHT_CHANGE
};

HelpOverlaySettings& helpOverlaySettings();
ToolTitleSettings& toolTitleSettings();
PathToolSettings& pathToolSettings();
// Reads both from the process-wide configuration; a value that does not
// read keeps the default (with an error line).
void loadToolSettings();

// One heading line and its explanation.
struct HelpLine {
    std::string heading;
    std::string text;
};

// Creates the text overlay "<owner>_ToolInfo" under the overlay root with
// the lines (heading font, then text font, both with a shadow), when help
// overlays are on.
void showHelpOverlay(const std::string& owner, const std::vector<HelpLine>& lines);
// Removes (deletes) that overlay when help overlays are on; nothing when it
// does not exist.
void removeHelpOverlay(const std::string& owner);
// Replaces the overlay's lines; nothing when it does not exist.
void replaceHelpOverlayLines(const std::string& owner, const std::vector<HelpLine>& lines);

} // namespace tools
