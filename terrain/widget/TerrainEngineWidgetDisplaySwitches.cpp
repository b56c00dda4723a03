// The engine widget's display switches beyond the menus' basics: lens
// flares, the sky box, black terrain, the control panel (the controller's
// input devices), progressive rendering, the collision-ellipsoid guide,
// the stereo parameters, the centre marker, the refresh of every
// terrain's surface, the analysis dialogs and the visibility watcher
// their settings move. A switch of a display setting emits flags_changed,
// which the main window uses to refresh its check marks; the stages'
// switches (lens flares, sky box) and black terrain do not.
//
// GUI thread only.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/render/TerrainEngine.h"
#include "terrain/widget/ViewOverlays.h"

#include "engine/geo/Datum.h"
#include "engine/gl/RenderOptions.h"
#include "engine/heights/HeightQuery.h"
#include "engine/render/BoxMapWatcher.h"
#include "engine/render/LensFlareRenderStage.h"
#include "engine/render/SkyBox.h"
#include "engine/render/Terrain.h"
#include "terrain/widget/SightAnalysisModel.h"
#include "terrain/widget/ViewExtensions.h"
#include "terrain/navigation/QtCamController.h"

#include <QAction>

#include <algorithm>
#include <functional>

void TerrainEngineWidget::setLensFlares(bool on)
{
    if (LensFlareRenderStage* flares = m_engine->getLensFlareStage()) {
        flares->setEnabled(on);
        requestFrame();
    }
}

bool TerrainEngineWidget::lensFlaresOn() const
{
    const LensFlareRenderStage* flares = m_engine->getLensFlareStage();
    return flares && flares->isEnabled();
}

void TerrainEngineWidget::setControlPanelVisible(bool visible)
{
    if (!m_camController)
        return;
    if (visible)
        m_camController->show();
    else
        m_camController->hide();
    Q_EMIT flags_changed();
}

bool TerrainEngineWidget::isControlPanelVisible() const
{
    return !m_camController || m_camController->isEnabled();
}

void TerrainEngineWidget::setSkyBoxEnabled(bool on)
{
    if (m_skyBox) {
        m_skyBox->setEnabled(on);
        requestFrame();
    }
}

void TerrainEngineWidget::setTerrainBlack(bool black)
{
    RenderOptions& options = m_engine->getRenderOptions();
    options.setFlag(RenderOptions::TEXTURE_MAPPING, !black);
    options.setFlag(RenderOptions::TERRAIN_BLACK, black);
    requestFrame();
}

void TerrainEngineWidget::setProgressiveRendering(bool on)
{
    m_engine->setProgressiveRendering(on);
    Q_EMIT flags_changed();
}

void TerrainEngineWidget::setEllipsoidVisible(bool visible)
{
    m_overlays->setEllipsoidShown(visible);
    Q_EMIT flags_changed();
    requestFrame();
}

void TerrainEngineWidget::toggleEllipsoid()
{
    setEllipsoidVisible(!m_overlays->ellipsoidVisible());
}

void TerrainEngineWidget::fullscreen()
{
    setFullScreen(!isFullScreen());
}

void TerrainEngineWidget::setStereo(bool on, float first, float second)
{
    m_stereoParameters[0] = first;
    m_stereoParameters[1] = second;
    m_engine->getRenderOptions().setFlag(RenderOptions::STEREO_RENDERING, on);
    Q_EMIT flags_changed();
    requestFrame();
}

void TerrainEngineWidget::setStereoValue1(float value)
{
    m_engine->setEyeSeparation(value);
    stereoSettingChanged();
}

void TerrainEngineWidget::setStereoValue2(float value)
{
    m_engine->setFocalLength(value);
    stereoSettingChanged();
}

void TerrainEngineWidget::invalidateTerrainSurfaces()
{
    const std::vector<Terrain*> terrains = m_engine->getTerrains();
    for (Terrain* terrain : terrains)
        if (terrain)
            terrain->refreshSurface();
    update();
}

void TerrainEngineWidget::setPoiMarkerVisible(bool visible)
{
    setPoiMarkerEnabled(visible);
    Q_EMIT flags_changed();
}

void TerrainEngineWidget::flood()
{
    if (const auto& show = viewExtensions().showAnalysisDialog)
        show(*this, AnalysisDialogKind::Flooding);
}

void TerrainEngineWidget::sightAnalysis()
{
    // The observer is the point clicked in the view; the dialog's settings
    // move the visibility watcher (changeSightAnalysisSettings).
    if (const auto& show = viewExtensions().showAnalysisDialog)
        show(*this, AnalysisDialogKind::Sighting);
}

void TerrainEngineWidget::changeSightAnalysisSettings(const SightAnalysisModel& model)
{
    BoxMapWatcher* watcher = m_boxMapWatcher.get();
    if (!watcher)
        return;
    watcher->setPosition(getDatum().toCartesian(model.position, model.height));
    watcher->setFarDistance(float(model.distance));
    watcher->setEnabled(model.enabled);
    watcher->setHeading(float(model.viewDirection));
    watcher->setFieldOfView(float(model.openingAngle), 180.0f);
    update();
}

void TerrainEngineWidget::viewLine()
{
    if (const auto& show = viewExtensions().showAnalysisDialog)
        show(*this, AnalysisDialogKind::ViewLine);
}

void TerrainEngineWidget::toggleTerrainAction(QAction* action)
{
    const auto found = std::find(m_terrainActions.begin(), m_terrainActions.end(), action);
    if (!action || found == m_terrainActions.end())
        return;
    const unsigned index = unsigned(found - m_terrainActions.begin());
    if (action->isChecked())
        m_engine->showTerrain(index);
    else
        m_engine->hideTerrain(index);
    if (m_initialised)
        requestFrame();
}

bool TerrainEngineWidget::hasFreeFlightMode() const
{
    return m_camController && m_camController->findMode("NM_FREEFLIGHT") != nullptr;
}
