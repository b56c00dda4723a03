/*
 * Copies configuration values into three process-wide settings objects and builds the tools' help
 * overlays from them. loadToolSettings reads each key into its own field, and the overlay
 * functions look at the settings at the moment they are called. No overlay pointer is kept between
 * calls: showing, replacing and removing find the same overlay again through the owner's name, so
 * a tool must pass the same owner string each time.
 */
#include "terrain/widget/tools/ToolSettings.h"

#include "config/IniParameter.h"
#include "foundation/AbstractText.h"
#include "foundation/Log.h"
#include "overlaylib/OverlayManager.h"
#include "overlaylib/TextBlock.h"
#include "overlaylib/TextOverlay.h"

#include <exception>

namespace tools {

namespace {

using ini_parameters::IniParameter;

// Each key's second argument repeats the initial value of its field in the header. Change both
// together, or a setting could have one value before loading and another after it.
const IniParameter<bool> showHelpKey("TOOL_SHOW_OVERLAY_HELP", false);
const IniParameter<std::string> headingFontKey("TOOL_HEADING_FONT", "Tahoma");
const IniParameter<int> headingFontSizeKey("TOOL_HEADING_FONT_SIZE", 12);
const IniParameter<int> headingFontStyleKey("TOOL_HEADING_FONT_STYLE", 20);
const IniParameter<utils::HexNumber> headingFontColorKey("TOOL_HEADING_FONT_COLOR", utils::HexNumber(0xFFFFFFFFu));
const IniParameter<std::string> textFontKey("TOOL_TEXT_FONT", "Arial");
const IniParameter<int> textFontSizeKey("TOOL_TEXT_FONT_SIZE", 10);
const IniParameter<int> textFontStyleKey("TOOL_TEXT_FONT_STYLE", 1);
const IniParameter<utils::HexNumber> textFontColorKey("TOOL_TEXT_FONT_COLOR", utils::HexNumber(0xFFFFFFA0u));

const IniParameter<std::string> titleFontKey("TOOL_TITLE_FONT", "Tahoma");
const IniParameter<int> titleFontSizeKey("TOOL_TITLE_FONT_SIZE", 14);
const IniParameter<int> titleFontStyleKey("TOOL_TITLE_FONT_STYLE", 4);
const IniParameter<utils::HexNumber> titleFontColorKey("TOOL_TITLE_FONT_COLOR", utils::HexNumber(0xFF00FFFFu));
const IniParameter<bool> poiHeightChangeKey("POI_TOOL_HEIGHT_CHANGE", false);

const IniParameter<int> creationFreehandKey("MEASURE_TOOL_FREEHAND_THRESHOLD", 4);
const IniParameter<int> editingFreehandKey("PATH_EDITING_TOOL_FREEHAND_THRESHOLD", 4);
const IniParameter<int> pointPickKey("PATH_EDITING_TOOL_POINT_PICK_THRESHOLD", 9);
const IniParameter<int> pointCreationKey("PATH_EDITING_TOOL_POINT_CREATION_THRESHOLD", 100);
const IniParameter<int> pointCreationWorldKey("PATH_EDITING_TOOL_POINT_CREATION_THRESHOLD_WORLDSPACE", 20);
const IniParameter<int> controlPointSizeKey("PATH_TOOL_CONTROL_POINT_SIZE", 6);
const IniParameter<Vector3<float>> controlPointColorKey("PATH_TOOL_CONTROL_POINT_COLOR", Vector3<float>(1, 0, 0));
const IniParameter<Vector3<float>> selectedPointColorKey("PATH_TOOL_CONTROL_POINT_SELCOLOR", Vector3<float>(0, 1, 0));
const IniParameter<bool> freehandModeKey("PATH_TOOL_FREEHAND_MODE", false);

// The value of the key, or the current one when it does not read.
template <typename T, typename V> void readInto(const IniParameter<T>& key, V& value)
{
    // The value is assigned only after get() has returned, so a throw leaves it untouched: a text
    // size of 10 stays 10. Each key has its own try block, so one unreadable entry does not keep
    // the following ones from loading. The two template types differ for colours, where a
    // HexNumber is cast to a 32-bit integer.
    try {
        value = static_cast<V>(key.get());
    } catch (const std::exception& error) {
        logging::error() << "tools::loadToolSettings: " << error.what();
    }
}

// Shared by show, remove and replace; the three must build the same name or an overlay could no
// longer be found.
const std::string infoSuffix = "_ToolInfo";

// Appends two blocks for each help line, heading first, so three lines give six blocks in the
// order of the vector. Existing blocks are left in place, which is why replacing has to clear them
// first.
void addLines(TextOverlay& overlay, const std::vector<HelpLine>& lines)
{
    const HelpOverlaySettings& s = helpOverlaySettings();
    for (const HelpLine& line : lines) {
        overlay
            .addTextBlock(
                StdStringText(line.heading), s.headingFont, s.headingFontSize, s.headingFontStyle, s.headingFontColor)
            ->setEffect(TextBlock::Shadow);
        overlay.addTextBlock(StdStringText(line.text), s.textFont, s.textFontSize, s.textFontStyle, s.textFontColor)
            ->setEffect(TextBlock::Shadow);
    }
}

} // namespace

HelpOverlaySettings& helpOverlaySettings()
{
    // Built on the first call and kept until the program ends, so the defaults are there even
    // before loadToolSettings runs. Callers get the one shared object, and a change through the
    // reference is seen by every later reader.
    static HelpOverlaySettings settings;
    return settings;
}

ToolTitleSettings& toolTitleSettings()
{
    static ToolTitleSettings settings;
    return settings;
}

PathToolSettings& pathToolSettings()
{
    static PathToolSettings settings;
    return settings;
}

// Can be called again: a key that fails then keeps the value it had before that call, which need
// not be the default.
void loadToolSettings()
{
    HelpOverlaySettings& help = helpOverlaySettings();
    readInto(showHelpKey, help.show);
    readInto(headingFontKey, help.headingFont);
    readInto(headingFontSizeKey, help.headingFontSize);
    readInto(headingFontStyleKey, help.headingFontStyle);
    readInto(headingFontColorKey, help.headingFontColor);
    readInto(textFontKey, help.textFont);
    readInto(textFontSizeKey, help.textFontSize);
    readInto(textFontStyleKey, help.textFontStyle);
    readInto(textFontColorKey, help.textFontColor);

    ToolTitleSettings& title = toolTitleSettings();
    readInto(titleFontKey, title.font);
    readInto(titleFontSizeKey, title.fontSize);
    readInto(titleFontStyleKey, title.fontStyle);
    readInto(titleFontColorKey, title.fontColor);
    readInto(poiHeightChangeKey, title.poiHeightChange);

    PathToolSettings& path = pathToolSettings();
    readInto(creationFreehandKey, path.creationFreehandThreshold);
    readInto(editingFreehandKey, path.editingFreehandThreshold);
    readInto(pointPickKey, path.pointPickThreshold);
    readInto(pointCreationKey, path.pointCreationThreshold);
    readInto(pointCreationWorldKey, path.pointCreationThresholdWorld);
    readInto(controlPointSizeKey, path.controlPointSize);
    readInto(controlPointColorKey, path.controlPointColor);
    readInto(selectedPointColorKey, path.selectedPointColor);
    readInto(freehandModeKey, path.freehandMode);
}

// Does not look for an overlay already shown for this owner; to change the lines of a shown one,
// use replaceHelpOverlayLines.
void showHelpOverlay(const std::string& owner, const std::vector<HelpLine>& lines)
{
    if (!helpOverlaySettings().show)
        return;
    const std::string name = owner + infoSuffix;
    // The pointer is not stored; the overlay hangs under the manager and is reached later by its
    // name.
    auto* overlay = new TextOverlay(OverlayManager::instance(), name.c_str());
    overlay->setAnchor(Overlay::Left, 10, Overlay::ANCHOR_PARENT);
    overlay->setAnchor(Overlay::Top, 5, Overlay::ANCHOR_PARENT);
    overlay->setAnchor(Overlay::Right, 10, Overlay::ANCHOR_PARENT);
    overlay->setAnchor(Overlay::Bottom, 100, Overlay::ANCHOR_PARENT | Overlay::ANCHOR_OPPOSITE);
    overlay->blockSpacing = 2;
    addLines(*overlay, lines);
}

void removeHelpOverlay(const std::string& owner)
{
    if (!helpOverlaySettings().show)
        return;
    OverlayManager* root = OverlayManager::instance();
    // The lookup path is the name behind a slash: owner "Pfad erstellen" gives "/Pfad
    // erstellen_ToolInfo".
    Overlay* overlay = root->getOverlay("/" + owner + infoSuffix);
    const int index = root->indexOfChild(overlay);
    // The index must be tested before the cast, since -1 as unsigned would become a huge index.
    if (index >= 0)
        root->removeChild(static_cast<unsigned>(index));
}

void replaceHelpOverlayLines(const std::string& owner, const std::vector<HelpLine>& lines)
{
    // The cast gives null both for a missing overlay and for one of another type, so either case
    // ends here. The show setting is not asked; only the overlay's existence counts.
    auto* overlay = dynamic_cast<TextOverlay*>(OverlayManager::instance()->getOverlay("/" + owner + infoSuffix));
    if (!overlay)
        return;
    // Only the blocks are exchanged; the anchors and the spacing set by showHelpOverlay stay.
    overlay->clearTextBlocks();
    addLines(*overlay, lines);
}

} // namespace tools
