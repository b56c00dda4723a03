#include "terrain/shell/ShapeListSetup.h"

#include "foundation/Log.h"
#include "shapelib/ContextMenuCreator.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "terrain/analysis/HeightProfileWidget.h"
#include "terrain/ui/FlashButtonManager.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"

#include <QVBoxLayout>

ShapeListSetup::ShapeListSetup(MainWidget* mainWidget, TerrainEngineWidget* engineWidget)
    : QObject(mainWidget)
    , m_engineWidget(engineWidget)
{
    setObjectName("shapeListSetup");
    QWidget* places = mainWidget->findChild<QWidget*>(QStringLiteral("places"));
    m_listView = new shp::SHPListView(mainWidget ? mainWidget->shapeRenderer() : nullptr);
    m_listView->setObjectName("shapeList");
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
    // The panel carries the window's height profile, which the engine
    // widget then joins to its profile model.
    if (mainWidget)
        m_shapeWidget->setHeightProfilePanel(mainWidget->heightProfilePanel());
    // The engine widget's object actions fill the list's menus.
    engineWidget->setShapeWidget(m_shapeWidget);
    mainWidget->setShapeWidget(m_shapeWidget);
    if (auto* row = mainWidget->findChild<FlashButtonManager*>())
        row->setListView(m_listView);
    // A box switched in the tree shows or hides objects on the relief.
    connect(m_listView, &shp::SHPListView::needsUpdate, engineWidget, [engineWidget] { engineWidget->update(); });
}

ShapeListSetup::~ShapeListSetup()
{
    if (m_engineWidget)
        m_engineWidget->setShapeWidget(nullptr);
}

bool ShapeListSetup::openShapefile(const std::string& path)
{
    return m_shapeWidget->openShapefile(path, false, 0) != nullptr;
}

void ShapeListSetup::showShapefile(shp::SHPShapefile* shapefile, const QString& label)
{
    m_listView->addOpenedShapefile(shapefile, label);
}
