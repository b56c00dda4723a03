// The view's texts over the 3-D scene: the position line (overlay "OSD"),
// the general tooltip ("TOOLTIP") and the cursor-position tooltip
// ("OSDCursorPos"), and the state the part keeps for the menus.
#include "terrain/widget/ViewOverlays.h"
#include "terrain/widget/ViewOverlaysKeys.h"

#include "config/ConfigKeys.h"
#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "engine/gl/Camera.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/render/TerrainEngine.h"
#include "foundation/AbstractText.h"
#include "foundation/Angles.h"
#include "overlaylib/Compass.h"
#include "overlaylib/FontEngine.h"
#include "overlaylib/LogoOverlay.h"
#include "overlaylib/OpenGLFontEngine.h"
#include "overlaylib/OverlayManager.h"
#include "overlaylib/TextBlock.h"
#include "overlaylib/TextOverlay.h"
#include "overlaylib/ToolTipOverlay.h"
#include "terrain/base/CoordinateFormating.h"
#include "terrain/navigation/InputDevice.h"
#include "terrain/navigation/PoiControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/WidgetKeys.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QGLWidget>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

using viewoverlays::read;

using ini_parameters::IniParameter;

const IniParameter<std::string> osdFontKey("OSD_FONT", "Arial");
const IniParameter<std::string> toolTipFontKey("TOOLTIP_FONT", "Arial");
const IniParameter<int> toolTipStyleKey("TOOLTIP_STYLE", 1);
const IniParameter<int> toolTipFontSizeKey("TOOLTIP_FONTSIZE", 12);
const IniParameter<bool> osdAlignBottomKey("OSD_ALIGN_BOTTOM", true);
const IniParameter<bool> osdAlignWithMapKey("OSD_ALIGN_WITH_MAP", true);
const IniParameter<int> osdPositionXKey("OSD_POSITION_X", 0);
const IniParameter<int> osdPositionYKey("OSD_POSITION_Y", 0);
// Scaled by 4/3 in whole numbers when the line's text block is made: 12 becomes 16, and 10 becomes
// 13.
const IniParameter<int> osdFontSizeKey("OSD_FONT_SIZE", 12);


// Reads a colour key as hexadecimal text. An absent or empty key, text that is not a hexadecimal
// number and a value beyond 32 bits all give the fallback: "40000000" is taken, while "1FFFFFFFF"
// is not.
std::uint32_t hexColour(const char* key, std::uint32_t fallback)
{
    const std::string text = INIFile::instance().getStringOr(key, std::string());
    if (text.empty())
        return fallback;
    bool ok = false;
    const std::uint32_t value = QString::fromStdString(text).toUInt(&ok, 16);
    return ok ? value : fallback;
}

// Looks the text up in the fixed translation context "OSD Display". Without a matching entry Qt
// returns the source text, so the line then starts with the literal "<camera position>".
QString osdTranslate(const char* text)
{
    return QCoreApplication::translate("OSD Display", text);
}

AbstractText wide(const QString& text)
{
    return StdWStringText(text.toStdWString());
}

// The engine's render space is a sphere of the WGS84 semi-major axis.
Datum osdSphere()
{
    return Datum::sphere(Datum::wgs84().semiMajorAxis());
}

// The pixels the position line has from its left end (x) to the logo,
// when the logo stands in the line's rows (its top lineTop from the view's
// top, lineHeight high), kOSDLogoGap before it, else to the view's edge.
constexpr int kOSDLogoGap = 8;
int osdRoom(const QSize& view, bool logoShown, int x, int lineTop, int lineHeight)
{
    int right = view.width();
    if (logoShown) {
        // The logo's rectangle counts from the view's bottom.
        const QRect logo = ViewOverlays::logoViewport(view.width());
        const int logoTop = view.height() - logo.y() - logo.height(), logoBottom = view.height() - logo.y();
        // Strict comparisons: rows that merely touch are not shared. In a view 600 high, a logo at
        // y 10 and 50 high covers rows 540 to 590 from the top, so a line at 570 stops before it
        // and a line at 0 does not. A logo at or left of the line's start is ignored, as it would
        // leave no room at all.
        if (lineTop < logoBottom && lineTop + lineHeight > logoTop && logo.x() > x)
            right = std::min(right, logo.x() - kOSDLogoGap);
    }
    return std::max(0, right - x);
}

// The text shortened with "..." at its end, where the line's least telling
// digits are, until it is no wider than the room in the block's font.
QString fitted(const QString& text, const TextBlock& block, int room)
{
    // Without a font engine nothing can be measured, so the text goes back whole.
    OpenGLFontEngine* engine = FontEngine::instance();
    if (!engine || text.isEmpty())
        return text;
    // The engine measures with the selected font, so the block's font has to be selected before
    // the first width is taken.
    block.selectFont();
    const auto width = [engine](const QString& part) { return engine->textWidth(wide(part)); };
    if (width(text) <= room)
        return text;
    const QString dots = QStringLiteral("...");
    QString shortened = text;
    // The dots are measured together with the text, so the result fits including them. When even
    // one character with the dots is too wide, everything is chopped and the result is empty
    // rather than bare dots.
    while (!shortened.isEmpty() && width(shortened + dots) > room)
        shortened.chop(1);
    return shortened.isEmpty() ? QString() : shortened.trimmed() + dots;
}

} // namespace

// Only settings are read here, and no GL is touched, so the object can be made before GL is
// started. View and engine are kept as references and must outlive it.
ViewOverlays::ViewOverlays(QGLWidget& view, TerrainEngine& engine, Hooks hooks)
    : m_view(view)
    , m_engine(engine)
    , m_hooks(std::move(hooks))
{
    m_compassShown = keys::showCompass.get();
    m_logoShown = keys::showLogo.get();
    // The remembered state starts as the stored flag. When a session begins with the POI line
    // already chosen, setOSDInfoType never takes the marker state on the way in, and this value
    // decides whether the marker goes when the line is left.
    m_osdInfoPoiRemembered = m_poiMarkerShown = keys::showPoiMarker.get();
    m_osdVisible = keys::showOsd.get();
    m_osdAlignBottom = read(osdAlignBottomKey);
    m_osdAlignWithMap = read(osdAlignWithMapKey);
    m_osdPositionX = read(osdPositionXKey);
    m_osdPositionY = read(osdPositionYKey);
    m_osdFontSize = read(osdFontSizeKey);
}

ViewOverlays::~ViewOverlays()
{
    releaseGL();
}

// This and the next three methods test the hook before calling it, because calling an empty
// std::function throws. The rest of the class goes through them and only has to handle null or
// false.
QtCamController* ViewOverlays::controller() const
{
    return m_hooks.controller ? m_hooks.controller() : nullptr;
}

HeightQuery* ViewOverlays::heights() const
{
    return m_hooks.heightQuery ? m_hooks.heightQuery() : nullptr;
}

bool ViewOverlays::initialised() const
{
    return m_hooks.initialised && m_hooks.initialised();
}

void ViewOverlays::flagsChanged() const
{
    if (m_hooks.flagsChanged)
        m_hooks.flagsChanged();
}

void ViewOverlays::requestRedrawWhenReady() const
{
    QtCamController* camController = controller();
    if (camController && initialised())
        camController->requestRedraw();
}

// The stored text is the only record of the choice and is parsed on each call, regardless of case.
// Anything unrecognised, including the "UNKNOWN" that setOSDInfoType writes, reads as 0, no line.
int ViewOverlays::osdInfoType() const
{
    const QString type = QString::fromStdString(read(keys::osdInfoType)).toUpper();
    if (type == QLatin1String("VIEWER"))
        return 1;
    if (type == QLatin1String("POI"))
        return 2;
    if (type == QLatin1String("CURSOR"))
        return 3;
    return 0;
}

int ViewOverlays::osdFormat() const
{
    return CoordinateFormating::positionFormatOf(QString::fromStdString(read(keys::osdFormat)));
}

int ViewOverlays::osdHeightDatum() const
{
    return CoordinateFormating::heightSystemOf(QString::fromStdString(read(keys::osdHeightDatum)));
}

void ViewOverlays::updateOSDText()
{
    // Built anew on each call from the stored settings, so a changed format or height datum shows
    // in the next text without further notice.
    const CoordinateFormating formating(osdHeightDatum(), osdFormat(), heights());
    const int spaces = CoordinateFormating::separationSpaces();
    const int infoType = osdInfoType();
    QtCamController* camController = controller();
    // The cast gives null in any other navigation mode, which sends the POI choice on to the
    // camera branch below.
    auto* poiMode = infoType == 2 && m_poiMarkerActive && camController
        ? dynamic_cast<PoiControlMode*>(camController->currentMode())
        : nullptr;
    if (poiMode) {
        // The point of interest on the ground; while a flight is recorded
        // the view's yaw and pitch follow, in degrees.
        const GeodCoordd poi = poiMode->poiPosition();
        m_osdText = osdTranslate("<POI position>") + QLatin1Char(' ')
            + formating.formatPosition(poi.lat, poi.lon, spaces, 1, 0.0f);
        if (keys::recording.get())
            m_osdText += QStringLiteral(" Yaw: %1 Pitch: %2")
                             .arg(poiMode->headingAngle() * angles::radToDeg)
                             .arg(poiMode->pitchAngle() * angles::radToDeg);
    } else if (infoType == 1 || infoType == 2) {
        // The camera's position; the POI choice shows it too while the
        // marker is not active (another navigation mode, or switched off).
        double latitude = 0.0, longitude = 0.0, height = 0.0;
        // The camera stands in the engine's render space, so its position is converted with the
        // sphere and not with the WGS84 ellipsoid.
        osdSphere().cartesianToGeodetic(m_engine.getCamera().getPosition(), latitude, longitude, height);
        m_osdText = osdTranslate("<camera position>") + QLatin1Char(' ')
            + formating.formatPosition(latitude, longitude, spaces, 0, float(height));
    } else if (infoType == 0) {
        // Emptying the text also matters for a later cursor line, which is computed in this method
        // only when no text is there.
        m_osdText.clear();
    } else if (infoType == 3 && m_osdText.isEmpty()) {
        // The cursor's line before the pointer first moved over the view:
        // the point under the pointer where it stands now ("unbekannt"
        // outside the view), so that the line is there from the start.
        const QPoint local = m_view.mapFromGlobal(QCursor::pos());
        // Always leaves at least the label in the text, so this branch does not run again on the
        // next frame, and the depth buffer is not read for every picture.
        updateCursorOSD(local.x(), local.y());
    }
}

void ViewOverlays::renderOSD()
{
    // The overlay is found by name on every frame instead of being kept in a member. It belongs to
    // the overlay tree and is hidden, not deleted, when the line is off.
    Overlay* existing = OverlayManager::instance()->getOverlay("/OSD");
    if (m_engine.getTerrains().empty() || !m_osdVisible) {
        // Invalidated only when the visibility really changes, so a hidden line costs nothing per
        // frame.
        if (existing && existing->isVisible()) {
            existing->setVisible(false);
            existing->invalidate();
        }
        return;
    }

    // Has to come before the fitting below, which shortens m_osdText as it stands at that moment.
    // The member itself keeps the full text for osdText().
    updateOSDText();

    // The line stops before the logo where the two share rows.
    const auto fittedOSDText = [this](const TextBlock& block) {
        OpenGLFontEngine* engine = FontEngine::instance();
        if (!engine)
            return m_osdText;
        // Selected here already, since maxGlyphHeight below is asked of the engine before fitted
        // selects the font.
        block.selectFont();
        // The top of the line in rows from the view's top, matching the anchors set below: with
        // bottom alignment, a view 600 high and OSD_POSITION_Y 20 it is 580.
        const int lineTop = m_osdAlignBottom ? m_view.height() - m_osdPositionY : m_osdPositionY;
        // The glyph height is used as a magnitude, so that the test for shared rows holds whatever
        // its sign.
        const int room
            = osdRoom(m_view.size(), m_logoShown, m_osdPositionX, lineTop, std::abs(engine->maxGlyphHeight()));
        return fitted(m_osdText, block, room);
    };
    auto* overlay = dynamic_cast<TextOverlay*>(existing);
    // Three cases: an overlay with a block gets the new text, a missing one is built, and one of
    // another type or without blocks keeps its content and is only made visible.
    if (overlay && overlay->blockCount() > 0) {
        TextBlock* block = overlay->textBlock(0);
        block->setText(wide(fittedOSDText(*block)));
    } else if (!existing) {
        overlay = new TextOverlay(OverlayManager::instance(), "OSD");
        overlay->setAnchor(Overlay::Left, m_osdPositionX, Overlay::ANCHOR_PARENT);
        overlay->setAnchor(Overlay::Top, m_osdPositionY,
            m_osdAlignBottom ? Overlay::ANCHOR_PARENT | Overlay::ANCHOR_OPPOSITE : Overlay::ANCHOR_PARENT);
        overlay->setAnchor(Overlay::Right, 0, Overlay::ANCHOR_PARENT);
        overlay->setAnchor(Overlay::Bottom, 32, Overlay::ANCHOR_OPPOSITE);
        // The block is made with the full text first, because fitting needs the font of an
        // existing block. The fitted text replaces it a few lines down.
        TextBlock* block
            = overlay->addTextBlock(wide(m_osdText), read(osdFontKey), m_osdFontSize * 4 / 3, 1, 0xFFFFFFFFu);
        block->setEffect(TextBlock::Shadow);
        // The room is worked out for a single row, so the line must not break into a second one.
        block->wordWrap = false;
        block->setText(wide(fittedOSDText(*block)));
        // Lets the visibility step below treat the new overlay like one that was found.
        existing = overlay;
    }
    if (existing && !existing->isVisible()) {
        existing->setVisible(true);
        existing->invalidate();
    }
}

void ViewOverlays::setOSDVisible(bool visible)
{
    m_osdVisible = visible;
    flagsChanged();
}

void ViewOverlays::setOSDInfoType(int code)
{
    INIFile& ini = INIFile::instance();
    // Read before the switch rewrites the key, since osdInfoType parses that same key and would
    // afterwards report the new choice.
    const bool wasPoi = osdInfoType() == 2;
    switch (code) {
    case 1:
        ini.setString(keys::osdInfoType.key(), "VIEWER");
        break;
    case 2:
        ini.setString(keys::osdInfoType.key(), "POI");
        // Whether the user had the marker, taken only on the way into the
        // POI line: asked again, the marker it switched on is not the user's.
        if (!wasPoi)
            m_osdInfoPoiRemembered = m_poiMarkerShown;
        setPoiMarkerEnabled(true);
        break;
    case 3: {
        ini.setString(keys::osdInfoType.key(), "CURSOR");
        const QPoint local = m_view.mapFromGlobal(QCursor::pos());
        // The text is replaced at once. Otherwise the previous line would stay, because
        // updateOSDText computes the cursor's line only when the text is empty.
        updateCursorOSD(local.x(), local.y());
        break;
    }
    default:
        ini.setString(keys::osdInfoType.key(), "UNKNOWN");
        break;
    }
    // The marker goes again if it was not wanted before the POI line switched it on. The key is
    // already rewritten at this point, so the POI line no longer counts as chosen while the marker
    // is switched off.
    if (code != 2 && !m_osdInfoPoiRemembered)
        setPoiMarkerEnabled(false);
    requestRedrawWhenReady();
    flagsChanged();
}

// Reads the depth buffer under the pixel and formats the point found there. Every call replaces
// the text, whether or not terrain was hit.
void ViewOverlays::updateCursorOSD(int x, int y)
{
    bool hit = false;
    Vector3d point;
    const bool glStarted = m_hooks.glStarted && m_hooks.glStarted();
    // Callers may pass the global pointer position mapped into the view, which can lie outside it
    // or be negative. Such a pixel is not read and gives "unbekannt".
    if (glStarted && x >= 0 && y >= 0 && x < m_view.width() && y < m_view.height()) {
        // The call can come from a menu or mouse event, outside a frame, when another GL context
        // may be current.
        m_view.makeCurrent();
        point = m_engine.getCamera().pickDepth(x, m_view.height() - y, hit);
    }
    QString position = QStringLiteral("unbekannt");
    if (hit) {
        const Datum datum = m_hooks.pickedPointDatum ? m_hooks.pickedPointDatum() : osdSphere();
        double latitude = 0.0, longitude = 0.0, h = 0.0;
        datum.cartesianToGeodetic(point, latitude, longitude, h);
        position = CoordinateFormating(osdHeightDatum(), osdFormat(), heights())
                       .formatPosition(latitude, longitude, CoordinateFormating::separationSpaces(),
                           CoordinateFormating::LookUpHeight, float(h));
    }
    m_osdText = osdTranslate("<cursor position>") + QLatin1Char(' ') + position;
}

void ViewOverlays::setOSDFormat(int code)
{
    // Indexed by the code, so the order must not change: 2 stores "UTM", while 0 and 1 both store
    // "LATLON_DMS". A code outside 0 to 5 leaves the key alone, yet the redraw and the flags hook
    // still follow.
    static const char* const names[] = { "LATLON_DMS", "LATLON_DMS", "UTM", "UTMREF", "LATLON_DM", "LATLON_D" };
    if (code >= 0 && code <= 5)
        INIFile::instance().setString(keys::osdFormat.key(), names[code]);
    requestRedrawWhenReady();
    flagsChanged();
}

void ViewOverlays::setOSDHeightDatum(int code)
{
    // The empty first entry only keeps index and code equal, so that 3 stores "EGM96ORTHO". It is
    // never written, as codes start at 1.
    static const char* const names[] = { "", "WGS84ELLPS", "WGS84ORTHO", "EGM96ORTHO", "EGM08ORTHO" };
    if (code >= 1 && code <= 4)
        INIFile::instance().setString(keys::osdHeightDatum.key(), names[code]);
    requestRedrawWhenReady();
    flagsChanged();
}

QPoint ViewOverlays::toolTipPlace(const QPoint& screenPoint, const QSize& tip, const QPoint& origin, const QSize& view)
{
    const int w = tip.width();
    const int h = tip.height();
    // A tip of 100 by 20 for screen point (500, 300), with the view's origin at (100, 100), goes
    // to (350, 180): centred on the point, with its lower edge at the point's row 200 in the view.
    int left = screenPoint.x() - w / 2 - origin.x();
    int top = screenPoint.y() - h - origin.y();
    if (left < 0)
        left = 0;
    // Tested after the left edge, so the right edge wins for a tip wider than the view: 900 in a
    // view of 800 starts at -100.
    if (left + w >= view.width())
        left = view.width() - w;
    if (top < h)
        top = h;
    // Likewise the bottom edge wins over the free line at the top: a tip 20 high in a view 30 high
    // ends up at 10, not 20.
    if (top + h >= view.height())
        top = view.height() - h;
    return QPoint(left, top);
}

// Works in two steps: the place is worked out from Qt's font metrics and stored in view
// coordinates, then the overlay gets font, colour and text and is shown there.
void ViewOverlays::showToolTip(int x, int y, const QString& text, const Vector4f& colour, unsigned fontSize)
{
    // Stored before the test for empty text, so toolTipText() is empty too after the tip is
    // cleared this way.
    m_toolTipText = text;
    if (text.isEmpty()) {
        hideToolTip();
        return;
    }
    const QString family = QString::fromStdString(read(toolTipFontKey));
    QFont font(family);
    // Qt requires a point size above zero. A size of 0, or one so large that it turns negative as
    // int, is measured as 1.
    font.setPointSize(int(fontSize) > 0 ? int(fontSize) : 1);
    const QFontMetrics metrics(font);
    const QPoint place = toolTipPlace(QPoint(x, y), QSize(metrics.horizontalAdvance(text), metrics.height()),
        m_view.mapToGlobal(QPoint(0, 0)), m_view.size());
    m_toolTipLeft = place.x();
    m_toolTipTop = place.y();
    m_toolTipShown = true;

    auto* tip = dynamic_cast<ToolTipOverlay*>(OverlayManager::instance()->getOverlay("TOOLTIP"));
    if (!tip) {
        // Effect and shadow colour are set only when the overlay is made, so a later change of the
        // colour key does not reach an existing tip. Family, style and size are set on every call.
        tip = new ToolTipOverlay(OverlayManager::instance(), "TOOLTIP");
        tip->block()->setEffect(TextBlock::Shadow);
        tip->block()->setShadowColor(hexColour("TOOLTIP_SHADOW_COLOR", 0x40000000u));
    }
    TextBlock* block = tip->block();
    block->font.name = family.toStdString();
    block->font.style = unsigned(read(toolTipStyleKey));
    block->font.size = fontSize;
    // A new font makes its glyph textures at once: in this view's context,
    // whichever context was current before (the call may come from outside
    // a frame, after another view drew).
    if (m_view.isValid())
        m_view.makeCurrent();
    block->font.changed.emit(&block->font);
    // Each component to a byte, red in the low byte.
    const auto byte = [](float component) { return std::uint32_t(std::int64_t(component * 255.0f)) & 0xFFu; };
    // Colour (1, 0.5, 0, 1) gives 0xFF007FFF, as 127.5 is cut to 127. Components are expected from
    // 0 to 1, since only the low eight bits of each product are kept.
    block->setTextColor(byte(colour.x) | byte(colour.y) << 8 | byte(colour.z) << 16 | byte(colour.w) << 24);
    tip->showText(wide(text), m_toolTipLeft, m_toolTipTop);
    if (QtCamController* camController = controller())
        camController->requestRedraw();
}

void ViewOverlays::showToolTipRelative(
    const QPoint& position, const QString& text, const Vector4f& colour, unsigned fontSize)
{
    if (!m_view.underMouse())
        return;
    // Not while the user steers: a key or button held on any device.
    if (QtCamController* camController = controller())
        for (const InputDevice* device : camController->devices())
            if (device->isActive())
                return;
    // showToolTip takes screen coordinates and subtracts the view's origin again when it places
    // the tip.
    const QPoint global = m_view.mapToGlobal(position);
    showToolTip(global.x(), global.y(), text, colour, fontSize);
}

void ViewOverlays::hideToolTip()
{
    // Repeated calls end here and ask for no further frame. The stored text and position are left
    // as they were.
    if (!m_toolTipShown)
        return;
    m_toolTipShown = false;
    Overlay* tip = OverlayManager::instance()->getOverlay("TOOLTIP");
    if (tip && tip->isVisible()) {
        tip->setVisible(false);
        tip->invalidate();
    }
    if (QtCamController* camController = controller())
        camController->requestRedraw();
}

void ViewOverlays::showCursorPositionToolTip(int x, int y, const Vector3f& point)
{
    const CoordinateFormating formating(osdHeightDatum(), osdFormat(), heights());
    // Font and colours are read only when the tip is first made, whereas the position format and
    // height datum are read on every call.
    auto* tip = dynamic_cast<ToolTipOverlay*>(OverlayManager::instance()->getOverlay("/OSDCursorPos"));
    if (!tip) {
        tip = new ToolTipOverlay(OverlayManager::instance(), "OSDCursorPos");
        TextBlock* block = tip->block();
        block->font.name = read(toolTipFontKey);
        block->font.style = unsigned(read(toolTipStyleKey));
        // The tip is a fifth smaller than the configured size, cut to a whole number: 12 gives 9.6
        // and so 9.
        block->font.size = unsigned(read(toolTipFontSizeKey) * 0.8);
        block->font.changed.emit(&block->font);
        block->setEffect(TextBlock::Outline);
        // setTextColor takes red in the low byte, so the key's digits read alpha, blue, green,
        // red: "FF0000FF" is opaque red.
        block->setTextColor(hexColour("TOOLTIP_TEXT_COLOR", 0xFFFFFFFFu));
        block->setOutlineColor(hexColour("TOOLTIP_SHADOW_COLOR", 0x40000000u));
    }
    const Datum datum = m_hooks.pickedPointDatum ? m_hooks.pickedPointDatum() : osdSphere();
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    datum.cartesianToGeodetic(Vector3d(point.x, point.y, point.z), latitude, longitude, height);
    // The height from the conversion is not passed on: formatPosition gets 0 together with the
    // LookUpHeight flag. The tip goes to x and y as given, without the clamping of toolTipPlace.
    tip->showText(wide(formating.formatPosition(latitude, longitude, CoordinateFormating::separationSpaces(),
                      CoordinateFormating::LookUpHeight | CoordinateFormating::HeightOnOwnLine, 0.0f)),
        x, y);
    // Schedules a repaint through Qt rather than the controller, so it also works while there is
    // no controller.
    m_view.update();
}

void ViewOverlays::hideCursorPositionToolTip()
{
    // Before the tip was first shown there is no overlay, and only the repaint is requested.
    if (auto* tip = dynamic_cast<ToolTipOverlay*>(OverlayManager::instance()->getOverlay("/OSDCursorPos")))
        tip->hide();
    m_view.update();
}
