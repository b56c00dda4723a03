// The widget's side of its overview map (OverviewMap): the slots and
// queries the menus and tests reach, and the POI mode's link to the map.

#include "terrain/widget/TerrainEngineWidget.h"

#include "terrain/widget/MapDisplayWidget.h"
#include "terrain/widget/OverviewMap.h"
#include "terrain/widget/ViewOverlays.h"

#include <QDialog>

MapDisplayWidget* TerrainEngineWidget::overviewMap() const
{
    return m_overviewMap ? m_overviewMap->map() : nullptr;
}

void TerrainEngineWidget::layoutOverviewMap()
{
    if (m_overviewMap)
        m_overviewMap->layout();
}

void TerrainEngineWidget::setMapVisible(bool visible)
{
    if (m_overviewMap)
        m_overviewMap->setVisible(visible);
}

bool TerrainEngineWidget::isMapVisible() const
{
    return m_overviewMap && m_overviewMap->isVisible();
}

bool TerrainEngineWidget::loadOverviewMap(const std::string& path, bool encrypted, const std::string& channel)
{
    return m_overviewMap && m_overviewMap->load(path, encrypted, channel);
}

void TerrainEngineWidget::linkPoiModeToMap()
{
    if (m_overviewMap)
        m_overviewMap->linkPoiMode(m_camController.data(), m_overlays->poiMarkerShown());
}
