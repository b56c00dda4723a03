// The engine widget's texts over the 3-D view: the on-screen display
// (overlay "OSD"), the general tooltip ("TOOLTIP") and the cursor-position
// tooltip ("OSDCursorPos"). All three live under the overlay root from
// their first use until exit. GUI thread only.
#include "terrain/widget/TerrainEngineWidget.h"
#include "terrain/navigation/InputDevice.h"
#include "terrain/navigation/PoiControlMode.h"
#include "terrain/navigation/QtCamController.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "engine/gl/Camera.h"
#include "engine/geo/Datum.h"
#include "foundation/AbstractText.h"
#include "foundation/Angles.h"
#include "overlaylib/OverlayManager.h"
#include "overlaylib/TextBlock.h"
#include "overlaylib/TextOverlay.h"
#include "overlaylib/ToolTipOverlay.h"
#include "terrain/base/CoordinateFormating.h"
#include "config/ConfigKeys.h"
#include "terrain/widget/WidgetKeys.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFont>
#include <QFontMetrics>

#include <cstdint>

namespace {

using ini_parameters::IniParameter;

// Builds a position line and two kinds of tooltip, and hands them to overlays that are looked up
// by name, made when missing and afterwards hidden or refilled instead of deleted. The setters for
// type, format and height datum store the user's choice in the ini file under the keys that the
// queries read back, and renderOSD turns that choice into text. The cursor choice is the
// exception: updateCursorOSD fills m_osdText beforehand and renderOSD shows it unchanged. The info
// type and the POI marker switch each other, so setOSDInfoType and setPoiMarkerEnabled can call
// one another.
const IniParameter<std::string> osdFontKey("OSD_FONT", "Arial");
const IniParameter<std::string> toolTipFontKey("TOOLTIP_FONT", "Arial");
const IniParameter<int> toolTipStyleKey("TOOLTIP_STYLE", 1);
const IniParameter<int> toolTipFontSizeKey("TOOLTIP_FONTSIZE", 12);

// The texts are the user's: a value that does not read falls back to its
// default.
template <typename T> T read(const IniParameter<T>& parameter)
{
    try {
        // Whatever is thrown here as a std::exception ends in the handler below, so an unreadable
        // entry costs the user that one setting and not the whole text. Exceptions of other types
        // still pass through.
        return parameter.get();
    } catch (const std::exception&) {
        return parameter.defaultValue();
    }
}

std::uint32_t hexColour(const char* key, std::uint32_t fallback)
{
    const std::string text = INIFile::instance().getStringOr(key, std::string());
    if (text.empty())
        return fallback;
    bool ok = false;
    // Read as hexadecimal: "FF" gives 255. Text with other characters, or a value over 32 bits
    // such as "100000000", clears ok and the fallback is taken.
    const std::uint32_t value = QString::fromStdString(text).toUInt(&ok, 16);
    return ok ? value : fallback;
}

QString osdTranslate(const char* text)
{
    // The context name is part of the lookup key for translations, so it must stay as the
    // translation files have it. Without a translation Qt returns the source text itself.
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

} // namespace

int TerrainEngineWidget::osdInfoType() const
{
    // Upper case first, so that "poi" in the ini file counts as POI. The codes are those
    // setOSDInfoType takes; another word, such as the UNKNOWN it stores for codes outside 1 to 3,
    // gives 0.
    const QString type = QString::fromStdString(read(keys::osdInfoType)).toUpper();
    if (type == QLatin1String("VIEWER"))
        return 1;
    if (type == QLatin1String("POI"))
        return 2;
    if (type == QLatin1String("CURSOR"))
        return 3;
    return 0;
}

int TerrainEngineWidget::osdFormat() const
{
    return CoordinateFormating::positionFormatOf(QString::fromStdString(read(keys::osdFormat)));
}

int TerrainEngineWidget::osdHeightDatum() const
{
    return CoordinateFormating::heightSystemOf(QString::fromStdString(read(keys::osdHeightDatum)));
}

void TerrainEngineWidget::renderOSD()
{
    Overlay* existing = OverlayManager::instance()->getOverlay("/OSD");
    // Without terrain or with the display switched off nothing is created, and an existing overlay
    // is only hidden. It is invalidated just on the change from visible to hidden, not on every
    // call.
    if (getTerrains().empty() || !m_osdVisible) {
        if (existing && existing->isVisible()) {
            existing->setVisible(false);
            existing->invalidate();
        }
        return;
    }

    const Datum sphere = osdSphere();
    const CoordinateFormating formating(osdHeightDatum(), osdFormat(), m_heightQuery.get());
    const int spaces = CoordinateFormating::separationSpaces();
    const int infoType = osdInfoType();
    // Null unless POI is chosen, the marker is active and the current mode really is a
    // PoiControlMode. If one of these fails, the camera position is shown instead.
    auto* poiMode = infoType == 2 && m_poiMarkerActive && m_camController
        ? dynamic_cast<PoiControlMode*>(m_camController->currentMode())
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
        sphere.cartesianToGeodetic(TerrainEngine::getCamera().getPosition(), latitude, longitude, height);
        m_osdText = osdTranslate("<camera position>") + QLatin1Char(' ')
            + formating.formatPosition(latitude, longitude, spaces, 0, float(height));
    } else if (infoType == 0) {
        // Clearing is limited to type 0. Type 3 matches no branch, so the text that
        // updateCursorOSD left in m_osdText survives until the overlay takes it below.
        m_osdText.clear();
    }

    auto* overlay = dynamic_cast<TextOverlay*>(existing);
    if (overlay && overlay->blockCount() > 0) {
        overlay->textBlock(0)->setText(wide(m_osdText));
    } else if (!existing) {
        // The position members and the font are applied only here, when the overlay is made. A
        // later change to them does not reach an existing overlay through this method, which then
        // only replaces the text.
        overlay = new TextOverlay(OverlayManager::instance(), "OSD");
        overlay->setAnchor(Overlay::Left, m_osdPositionX, Overlay::ANCHOR_PARENT);
        overlay->setAnchor(Overlay::Top, m_osdPositionY,
            m_osdAlignBottom ? Overlay::ANCHOR_PARENT | Overlay::ANCHOR_OPPOSITE : Overlay::ANCHOR_PARENT);
        overlay->setAnchor(Overlay::Right, 0, Overlay::ANCHOR_PARENT);
        overlay->setAnchor(Overlay::Bottom, 32, Overlay::ANCHOR_OPPOSITE);
        // The product comes before the division: an integer size of 10 gives 40 / 3 = 13, while
        // size * (4 / 3) would leave it at 10.
        TextBlock* block
            = overlay->addTextBlock(wide(m_osdText), read(osdFontKey), m_osdFontSize * 4 / 3, 1, 0xFFFFFFFFu);
        block->setEffect(TextBlock::Shadow);
        block->wordWrap = false;
        existing = overlay;
    }
    // Reached by a new overlay as well as by one hidden earlier, so switching the display back on
    // needs no other step.
    if (existing && !existing->isVisible()) {
        existing->setVisible(true);
        existing->invalidate();
    }
}

void TerrainEngineWidget::setOSDVisible(bool visible)
{
    // Only the flag changes here; the overlay itself is shown or hidden by the next renderOSD.
    m_osdVisible = visible;
    Q_EMIT flags_changed();
}

void TerrainEngineWidget::osd()
{
    setOSDVisible(!m_osdVisible);
}

void TerrainEngineWidget::setOSDInfoType(int code)
{
    INIFile& ini = INIFile::instance();
    switch (code) {
    case 1:
        ini.setString(keys::osdInfoType.key(), "VIEWER");
        break;
    case 2:
        ini.setString(keys::osdInfoType.key(), "POI");
        // Must come before the call below, which overwrites m_poiMarkerShown. The remembered value
        // tells a later change to another type whether the marker was on before POI was chosen.
        m_osdInfoPoiRemembered = m_poiMarkerShown;
        setPoiMarkerEnabled(true);
        break;
    case 3: {
        ini.setString(keys::osdInfoType.key(), "CURSOR");
        // The text is taken from where the cursor is now, so the line is filled even if the mouse
        // does not move after the choice. QCursor gives screen coordinates, updateCursorOSD wants
        // the widget's own.
        const QPoint local = mapFromGlobal(QCursor::pos());
        updateCursorOSD(local.x(), local.y());
        break;
    }
    default:
        ini.setString(keys::osdInfoType.key(), "UNKNOWN");
        break;
    }
    // The new type is already stored at this point. That matters because
    // setPoiMarkerEnabled(false) reads it, and would come back here with type 1 if it still found
    // POI.
    if (code != 2 && !m_osdInfoPoiRemembered)
        setPoiMarkerEnabled(false);
    if (m_initialised && m_camController)
        m_camController->requestRedraw();
    Q_EMIT flags_changed();
}

void TerrainEngineWidget::updateCursorOSD(int x, int y)
{
    bool hit = false;
    Vector3d point;
    // Positions outside the widget are normal, as the cursor may be anywhere on the screen when
    // the type is chosen from a menu. They leave hit false, and the placeholder text below is
    // shown instead of an old position.
    if (m_glStarted && x >= 0 && y >= 0 && x < width() && y < height()) {
        // The pick reads the depth through OpenGL, so this view's context has to be the current
        // one.
        makeCurrent();
        point = TerrainEngine::getCamera().pickDepth(x, height() - y, hit);
    }
    QString position = QStringLiteral("unbekannt");
    if (hit) {
        double latitude = 0.0, longitude = 0.0, h = 0.0;
        pickedPointDatum().cartesianToGeodetic(point, latitude, longitude, h);
        position = CoordinateFormating(osdHeightDatum(), osdFormat(), m_heightQuery.get())
                       .formatPosition(latitude, longitude, CoordinateFormating::separationSpaces(),
                           CoordinateFormating::LookUpHeight, float(h));
    }
    m_osdText = osdTranslate("<cursor position>") + QLatin1Char(' ') + position;
}

void TerrainEngineWidget::setOSDFormat(int code)
{
    static const char* const names[] = { "LATLON_DMS", "LATLON_DMS", "UTM", "UTMREF", "LATLON_DM", "LATLON_D" };
    // The code is the index into the names: 2 stores UTM, while 0 and 1 both store LATLON_DMS. A
    // code outside 0 to 5 leaves the setting alone, though the redraw and the signal still follow.
    if (code >= 0 && code <= 5)
        INIFile::instance().setString(keys::osdFormat.key(), names[code]);
    if (m_initialised && m_camController)
        m_camController->requestRedraw();
    Q_EMIT flags_changed();
}

void TerrainEngineWidget::setOSDHeightDatum(int code)
{
    static const char* const names[] = { "", "WGS84ELLPS", "WGS84ORTHO", "EGM96ORTHO", "EGM08ORTHO" };
    // Codes start at 1 and index the table directly, so 3 stores EGM96ORTHO. Entry 0 only fills
    // the place and is not stored.
    if (code >= 1 && code <= 4)
        INIFile::instance().setString(keys::osdHeightDatum.key(), names[code]);
    if (m_initialised && m_camController)
        m_camController->requestRedraw();
    Q_EMIT flags_changed();
}

void TerrainEngineWidget::setPoiMarkerEnabled(bool enabled)
{
    m_poiMarkerShown = enabled;
    // Shown is the wish, active the wish fulfilled: with the marker enabled in a mode other than
    // NM_POI, shown is true and active false, and renderOSD falls back to the camera position.
    m_poiMarkerActive = enabled && m_camController && m_camController->currentModeName() == "NM_POI";
    Q_EMIT poi_marker_active_changed(m_poiMarkerActive);
    linkPoiModeToMap();
    update();
    // A POI line without its marker changes to the camera position. setOSDInfoType(1) may call
    // this method again with false, but by then the stored type is VIEWER, so the exchange ends
    // after that one round.
    if (!enabled && osdInfoType() == 2)
        setOSDInfoType(1);
    if (m_initialised && m_camController)
        m_camController->requestRedraw();
}

void TerrainEngineWidget::showToolTip(int x, int y, const QString& text, const Vector4f& colour, unsigned fontSize)
{
    m_toolTipText = text;
    if (text.isEmpty()) {
        hideToolTip();
        return;
    }
    const QString family = QString::fromStdString(read(toolTipFontKey));
    QFont font(family);
    // Qt does not accept point sizes of 0 or less, so 1 is the smallest. This font only measures
    // the text; the overlay gets its own below.
    font.setPointSize(int(fontSize) > 0 ? int(fontSize) : 1);
    const QFontMetrics metrics(font);
    const int w = metrics.horizontalAdvance(text);
    const int h = metrics.height();
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    // x and y are screen coordinates; the text is centred on x and ends at y. With x 500, y 400, a
    // text of 100 by 20 and the view's origin at (200, 100), left is 250 and top is 280.
    int left = x - w / 2 - origin.x();
    int top = y - h - origin.y();
    if (left < 0)
        left = 0;
    if (left + w >= width())
        left = width() - w;
    // The upper limit is one line height and not 0: with h 20, a top of 5 becomes 20.
    if (top < h)
        top = h;
    if (top + h >= height())
        top = height() - h;
    m_toolTipLeft = left;
    m_toolTipTop = top;
    // hideToolTip returns at once unless this flag is set, so it has to be set whenever the
    // overlay is shown.
    m_toolTipShown = true;

    auto* tip = dynamic_cast<ToolTipOverlay*>(OverlayManager::instance()->getOverlay("TOOLTIP"));
    if (!tip) {
        tip = new ToolTipOverlay(OverlayManager::instance(), "TOOLTIP");
        tip->block()->setEffect(TextBlock::Shadow);
        tip->block()->setShadowColor(hexColour("TOOLTIP_SHADOW_COLOR", 0x40000000u));
    }
    TextBlock* block = tip->block();
    // Name, style and size must all be in place before the changed signal below, because the
    // glyphs are made while it is handled. Unlike the shadow, they are set on every call.
    block->font.name = family.toStdString();
    block->font.style = unsigned(read(toolTipStyleKey));
    block->font.size = fontSize;
    // A new font makes its glyph textures at once: in this view's context,
    // whichever context was current before (the call may come from outside
    // a frame, after another view drew).
    if (isValid())
        makeCurrent();
    block->font.changed.emit(&block->font);
    // Each component to a byte, red in the low byte.
    const auto byte = [](float component) { return std::uint32_t(std::int64_t(component * 255.0f)) & 0xFFu; };
    // Components are expected from 0 to 1 and are cut, not rounded: (1, 0.5, 0, 1) gives the bytes
    // 255, 127, 0 and 255, together 0xFF007FFF. A value above 1 wraps, so 2.0 gives 0xFE.
    block->setTextColor(byte(colour.x) | byte(colour.y) << 8 | byte(colour.z) << 16 | byte(colour.w) << 24);
    tip->showText(wide(text), left, top);
    if (m_camController)
        m_camController->requestRedraw();
}

void TerrainEngineWidget::showToolTipRelative(
    const QPoint& position, const QString& text, const Vector4f& colour, unsigned fontSize)
{
    if (!underMouse())
        return;
    // Not while the user steers: a key or button held on any device.
    if (m_camController)
        for (const InputDevice* device : m_camController->devices())
            if (device->isActive())
                return;
    // showToolTip takes screen coordinates and subtracts the view's origin again, so the widget
    // position has to be converted first.
    const QPoint global = mapToGlobal(position);
    showToolTip(global.x(), global.y(), text, colour, fontSize);
}

void TerrainEngineWidget::hideToolTip()
{
    // Makes repeated calls cheap: without a tooltip on show there is no overlay lookup and no
    // redraw.
    if (!m_toolTipShown)
        return;
    m_toolTipShown = false;
    Overlay* tip = OverlayManager::instance()->getOverlay("TOOLTIP");
    if (tip && tip->isVisible()) {
        tip->setVisible(false);
        tip->invalidate();
    }
    if (m_camController)
        m_camController->requestRedraw();
}

void TerrainEngineWidget::showCursorPositionToolTip(int x, int y, const Vector3f& point)
{
    const CoordinateFormating formating(osdHeightDatum(), osdFormat(), m_heightQuery.get());
    auto* tip = dynamic_cast<ToolTipOverlay*>(OverlayManager::instance()->getOverlay("/OSDCursorPos"));
    if (!tip) {
        tip = new ToolTipOverlay(OverlayManager::instance(), "OSDCursorPos");
        TextBlock* block = tip->block();
        block->font.name = read(toolTipFontKey);
        block->font.style = unsigned(read(toolTipStyleKey));
        // 80 percent of the general tooltip's size, cut to a whole number: the default 12 gives
        // 9.6 and so 9. Like the colours, it is read only when the overlay is made.
        block->font.size = unsigned(read(toolTipFontSizeKey) * 0.8);
        block->font.changed.emit(&block->font);
        block->setEffect(TextBlock::Outline);
        block->setTextColor(hexColour("TOOLTIP_TEXT_COLOR", 0xFFFFFFFFu));
        block->setOutlineColor(hexColour("TOOLTIP_SHADOW_COLOR", 0x40000000u));
    }
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    pickedPointDatum().cartesianToGeodetic(Vector3d(point.x, point.y, point.z), latitude, longitude, height);
    // The height converted above is not passed on; the flags ask formatPosition to look one up. x
    // and y go to the overlay as they are, without the origin shift and edge limits of
    // showToolTip.
    tip->showText(wide(formating.formatPosition(latitude, longitude,
        CoordinateFormating::separationSpaces(), CoordinateFormating::LookUpHeight | CoordinateFormating::HeightOnOwnLine,
        0.0f)), x, y);
    update();
}

void TerrainEngineWidget::hideCursorPositionToolTip()
{
    if (auto* tip = dynamic_cast<ToolTipOverlay*>(OverlayManager::instance()->getOverlay("/OSDCursorPos")))
        tip->hide();
    update();
}
