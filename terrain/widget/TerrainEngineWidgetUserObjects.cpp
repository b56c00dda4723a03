// The user's own objects at start-up, as the user-object layer opens them
// for the view (the manager over the per-user data folder, the icon builder
// of picture points and the adapter that shows the objects in the shape
// list); and their release with the widget, which writes the user
// shapefiles back first.
//
// GUI thread only.
#include "terrain/widget/TerrainEngineWidget.h"

#include "shapelib/SHPListView.h"
#include "shapelib/SHPSearchWidget.h"
#include "shapelib/SHPWidget.h"
#include "terrain/widget/UserObjectsAccess.h"
#include "terrain/widget/ViewExtensions.h"


void TerrainEngineWidget::initUserGeoObjects(QObject* owner)
{
    if (!m_ownUserObjects) {
        if (const auto& open = viewExtensions().openUserObjects)
            m_ownUserObjects = open(*this, owner);
        if (m_ownUserObjects && m_ownUserObjects->adapter()) {
            m_userObjects = m_ownUserObjects->adapter();
            m_userObjects->attachToListView(shapeWidget());
        }
    }
    // The searches list the user objects from now on.
    if (shp::SHPWidget* panel = shapeWidget(); panel && panel->searchWidget())
        panel->searchWidget()->rebuild();
    if (m_ownSearchWidget)
        m_ownSearchWidget->rebuild();
}

void TerrainEngineWidget::releaseUserGeoObjects()
{
    if (!m_ownUserObjects)
        return;
    m_ownUserObjects->save();
    if (m_userObjects == m_ownUserObjects->adapter())
        m_userObjects = nullptr;
    m_ownUserObjects.reset();
}

ugo::UserGeoObjectManager* TerrainEngineWidget::userObjectManager() const
{
    return m_ownUserObjects ? m_ownUserObjects->manager() : nullptr;
}

shp::SHPSearchWidget* TerrainEngineWidget::searchWidget() const
{
    if (m_ownSearchWidget)
        return m_ownSearchWidget.data();
    shp::SHPWidget* panel = shapeWidget();
    return panel ? panel->searchWidget() : nullptr;
}

void TerrainEngineWidget::setOwnSearchWidget(shp::SHPSearchWidget* search)
{
    m_ownSearchWidget = search;
}

void TerrainEngineWidget::rebuildSearchIndexes()
{
    if (shp::SHPWidget* panel = shapeWidget(); panel && panel->searchWidget())
        panel->searchWidget()->rebuild();
    if (m_ownSearchWidget)
        m_ownSearchWidget->rebuild();
}
