#include "terrain/shell/ShapeListSetup.h"

#include "foundation/Log.h"
#include "shapelib/ContextMenuCreator.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "terrain/ui/FlashButtonManager.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/widget/TerrainEngineWidget.h"

#include <QAction>
#include <QCoreApplication>
#include <QVBoxLayout>

ShapeListSetup::ShapeListSetup(MainWidget* mainWidget, TerrainEngineWidget* engineWidget)
    : QObject(mainWidget)
    , m_engineWidget(engineWidget)
    , m_userObjects(std::make_unique<ugo::UserGeoObjectManager>())
    , m_userAdapter(std::make_unique<ugo::UserGeoObjectManagerUIAdapter>(m_userObjects.get()))
{
    setObjectName("shapeListSetup");
    QWidget* places = mainWidget->findChild<QWidget*>(QStringLiteral("places"));
    m_listView = new shp::SHPListView;
    m_listView->setObjectName("shapeList");
    m_listView->setRenderer(mainWidget ? mainWidget->shapeRenderer() : nullptr);
    m_shapeWidget = new shp::SHPWidget(m_listView, places);
    m_shapeWidget->setObjectName("shapeWidget");
    m_listView->setParent(m_shapeWidget);
    auto* panelLayout = new QVBoxLayout(m_shapeWidget);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(m_listView);
    if (places) {
        auto* placesLayout = places->layout() ? places->layout() : new QVBoxLayout(places);
        placesLayout->setContentsMargins(0, 0, 0, 0);
        placesLayout->addWidget(m_shapeWidget);
    }
    engineWidget->setShapeWidget(m_shapeWidget);
    mainWidget->setShapeWidget(m_shapeWidget);
    m_userAdapter->selectUserGroup(m_userObjects->addGroup("/Importierte Daten"));
    engineWidget->setUserObjects(m_userAdapter.get());
    if (auto* row = mainWidget->findChild<FlashButtonManager*>())
        row->setListView(m_listView);

    // The list's menu: the flight to the entry's object.
    m_flyEntry.action = new QAction(QCoreApplication::translate("TerrainEngineWidget", "Hinfliegen"), this);
    m_flyEntry.receiver = this;
    m_flyEntry.member = SLOT(flyToCurrent());
    m_flyEntry.isDefault = false;
    m_listView->contextMenuCreator()->registerAction(0, &m_flyEntry, nullptr);
    connect(m_listView, &shp::SHPListView::initItemPopupMenu, this, &ShapeListSetup::addMenuEntries);
}

ShapeListSetup::~ShapeListSetup()
{
    if (m_engineWidget) {
        m_engineWidget->setUserObjects(nullptr);
        m_engineWidget->setShapeWidget(nullptr);
    }
}

bool ShapeListSetup::openShapefile(const std::string& path)
{
    std::string error;
    if (m_listView->addShapefile(path, error))
        return true;
    logging::error() << error;
    return false;
}

void ShapeListSetup::showShapefile(shp::SHPShapefile* shapefile, const QString& label)
{
    m_listView->addOpenedShapefile(shapefile, label);
}

void ShapeListSetup::addMenuEntries(shp::SHPListItem*, ContextMenuCreator* creator)
{
    creator->addMenuEntry(0);
}

void ShapeListSetup::flyToCurrent()
{
    if (!m_engineWidget)
        return;
    if (auto* item = dynamic_cast<shp::SHPListItem*>(m_listView->currentItem()))
        m_engineWidget->flyToShapeItem(item);
}
