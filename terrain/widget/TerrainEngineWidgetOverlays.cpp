// The widget's side of its overlays (ViewOverlays): the slots and queries
// the menus, the rendering effects and tests reach.

#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/render/TerrainEngine.h"

#include "terrain/widget/ViewOverlays.h"
#include "terrain/widget/capture/ViewCapture.h"

// Connects the widget to its ViewOverlays part and forwards the widget's slots and queries for the
// position line, tooltips, decorations and performance counters to it. Calls go down through
// m_overlays; what the part needs from the widget comes back through the hooks, which look up the
// widget's state at each call instead of keeping a copy. The forwarding methods use m_overlays
// without a check, so this method must have run before the first of them is called.
void TerrainEngineWidget::createOverlays()
{
    ViewOverlays::Hooks hooks;
    // Asked anew each time, so the part sees a controller that was set or removed after this
    // point.
    hooks.controller = [this] { return m_camController.data(); };
    hooks.heightQuery = [this] { return m_heightQuery.get(); };
    hooks.pickedPointDatum = [this] { return pickedPointDatum(); };
    hooks.initialised = [this] { return m_initialised; };
    hooks.glStarted = [this] { return m_glStarted; };
    hooks.flagsChanged = [this] { Q_EMIT flags_changed(); };
    hooks.poiMarkerActiveChanged = [this](bool active) { Q_EMIT poi_marker_active_changed(active); };
    // linkPoiModeToMap reads m_overlays once there is an overview map, and m_overlays is assigned
    // only after the ViewOverlays constructor has returned. The hook must therefore not be called
    // from within that constructor.
    hooks.poiMarkerWanted = [this] { linkPoiModeToMap(); };
    // False as long as m_capture does not exist, so the overlays may be made before the capture
    // part.
    hooks.pictureTile = [this] { return m_capture && m_capture->buildingPicture(); };
    m_overlays = std::make_unique<ViewOverlays>(*this, *m_engine, std::move(hooks));
}

// ---- the position line and tooltips ----

void TerrainEngineWidget::renderOSD() { m_overlays->renderOSD(); }
void TerrainEngineWidget::setOSDVisible(bool visible) { m_overlays->setOSDVisible(visible); }
// Toggles through the part's own flag; the widget keeps no second copy here that could disagree
// with it.
void TerrainEngineWidget::osd() { m_overlays->setOSDVisible(!m_overlays->osdVisible()); }
void TerrainEngineWidget::setOSDInfoType(int code) { m_overlays->setOSDInfoType(code); }
void TerrainEngineWidget::setOSDFormat(int code) { m_overlays->setOSDFormat(code); }
void TerrainEngineWidget::setOSDHeightDatum(int code) { m_overlays->setOSDHeightDatum(code); }
int TerrainEngineWidget::osdInfoType() const { return m_overlays->osdInfoType(); }
int TerrainEngineWidget::osdFormat() const { return m_overlays->osdFormat(); }
bool TerrainEngineWidget::osdVisible() const { return m_overlays->osdVisible(); }
// The same answer as osdVisible under a second name, so a change to one must be made in both.
bool TerrainEngineWidget::positionDisplayOn() const { return m_overlays->osdVisible(); }

void TerrainEngineWidget::showToolTip(int x, int y, const QString& text, const Vector4f& colour, unsigned fontSize)
{
    m_overlays->showToolTip(x, y, text, colour, fontSize);
}

void TerrainEngineWidget::showToolTipRelative(
    const QPoint& position, const QString& text, const Vector4f& colour, unsigned fontSize)
{
    m_overlays->showToolTipRelative(position, text, colour, fontSize);
}

void TerrainEngineWidget::hideToolTip() { m_overlays->hideToolTip(); }

void TerrainEngineWidget::showCursorPositionToolTip(int x, int y, const Vector3f& point)
{
    m_overlays->showCursorPositionToolTip(x, y, point);
}

void TerrainEngineWidget::hideCursorPositionToolTip() { m_overlays->hideCursorPositionToolTip(); }

// ---- decorations ----

void TerrainEngineWidget::prefetchDecorationImages() const { m_overlays->prefetchDecorationImages(); }
void TerrainEngineWidget::renderCompass() { m_overlays->renderCompass(); }
void TerrainEngineWidget::renderLogo() { m_overlays->renderLogo(); }
void TerrainEngineWidget::renderEllipsoidGuide() { m_overlays->renderEllipsoidGuide(); }
void TerrainEngineWidget::renderPoiMarker() { m_overlays->renderPoiMarker(); }
bool TerrainEngineWidget::compassShown() const { return m_overlays->compassShown(); }
// compassShown, compassOn and isCompassVisible all return the one state of the part and have to
// stay equal.
bool TerrainEngineWidget::compassOn() const { return m_overlays->compassShown(); }
bool TerrainEngineWidget::isCompassVisible() const { return m_overlays->compassShown(); }
void TerrainEngineWidget::setPoiMarkerEnabled(bool enabled) { m_overlays->setPoiMarkerEnabled(enabled); }
bool TerrainEngineWidget::ellipsoidShown() const { return m_overlays->ellipsoidVisible(); }

// ---- performance display ----

void TerrainEngineWidget::initPerformanceCounters() { m_overlays->initPerformanceCounters(); }
