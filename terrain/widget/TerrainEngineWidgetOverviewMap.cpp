// The widget's side of its overview map (OverviewMap): the slots and
// queries the menus and tests reach, and the POI mode's link to the map.

#include "terrain/widget/TerrainEngineWidget.h"

#include "terrain/widget/MapDisplayWidget.h"
#include "terrain/widget/OverviewMap.h"

#include <QDialog>

MapDisplayWidget* TerrainEngineWidget::overviewMap() const
{
    return m_overviewMap ? m_overviewMap->map() : nullptr;
}

QDialog* TerrainEngineWidget::overviewMapFrame() const
{
    return m_overviewMap ? m_overviewMap->frame() : nullptr;
}

void TerrainEngineWidget::layoutOverviewMap()
{
    if (m_overviewMap)
        m_overviewMap->layout();
}

QSize TerrainEngineWidget::overviewMapSize(bool absolute, int sizeX, int sizeY, const QSize& view)
{
    return OverviewMap::frameSize(absolute, sizeX, sizeY, view);
}

QPoint TerrainEngineWidget::overviewMapPosition() const
{
    return m_overviewMap ? m_overviewMap->position() : mapToGlobal(QPoint());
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
        m_overviewMap->linkPoiMode(m_camController.data(), poiMarkerShown());
}
