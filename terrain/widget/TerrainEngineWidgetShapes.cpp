// The vector layer's side of the engine widget: its render stage in the
// scene, the terrain information its objects ask for heights, and its
// reference frame at the terrain's centre.
//
// GUI thread only.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"
#include "engine/render/RenderStageList.h"
#include "engine/render/StereoRenderStageList.h"
#include "engine/render/Terrain.h"
#include "shapelib/SHPFieldMapping.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPWidget.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/ShapeTerrainInfo.h"

#include <cmath>

void TerrainEngineWidget::setShapeRenderer(shp::SHPShapefileRenderer* renderer)
{
    if (!renderer || m_shapeRenderer)
        return;
    m_shapeRenderer = renderer;
    getSceneList().addStage(ShapefilePriority, renderer, 0);
    // The shape widget is the vector layer's terrain information and asks
    // this widget as its view; a view without a shape widget answers the
    // layer itself.
    if (!shp::SHPWidget::instance() && !shp::SHPTerrainInfo::instance()) {
        if (!m_shapeTerrainInfo)
            m_shapeTerrainInfo = std::make_unique<ShapeTerrainInfo>(*this);
        shp::SHPTerrainInfo::setInstance(m_shapeTerrainInfo.get());
    }
    updateShapeReferenceFrame();
}

bool TerrainEngineWidget::shapeHostHeightRange(const double scenePoint[3], float& minHeight, float& maxHeight)
{
    return ShapeTerrainInfo(*this).heightRange(scenePoint, minHeight, maxHeight);
}

QObject* TerrainEngineWidget::shapeHostCameraController()
{
    return m_camController.data();
}

void TerrainEngineWidget::shapeHostRequestRedraw()
{
    if (m_camController)
        m_camController->requestRedraw();
    else
        update();
}

void TerrainEngineWidget::shapeHostViewSize(int& width, int& height)
{
    width = this->width();
    height = this->height();
}

void TerrainEngineWidget::shapeHostSuspendMouse(bool suspended)
{
    if (m_camController)
        m_camController->setMouseSuspended(suspended);
}

bool TerrainEngineWidget::shapeHostNavigating()
{
    return m_camController && m_camController->isActive();
}

void TerrainEngineWidget::shapeHostMakeCurrent()
{
    if (m_glStarted && isValid())
        makeCurrent();
}

void TerrainEngineWidget::updateShapeReferenceFrame()
{
    if (!m_shapeRenderer)
        return;
    Vector3d centre;
    if (!getTerrains().empty()) {
        Vector3d lo, hi;
        getTerrains().front()->getBounds(lo, hi);
        centre = (lo + hi) * 0.5;
    } else {
        centre = TerrainEngine::getCamera().getPosition();
    }
    double lat = 0.0, lon = 0.0, h = 0.0;
    if (centre.lengthSquared() <= 0.0 || !shp::defaultShapeDatum().cartesianToGeodetic(centre, lat, lon, h))
        return;
    const float position[3] = { float(lat), float(lon), 0.0f };
    const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    m_shapeRenderer->setReferenceFrame(position, identity, false);
}
