#include "terrain/shell/ShapeListSetup.h"

#include "foundation/Log.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "terrain/ui/FlashButtonManager.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/widget/EngineView.h"

ShapeListSetup::ShapeListSetup(MainWidget* mainWidget, EngineView* engineWidget)
    : QObject(mainWidget)
    , m_engineWidget(engineWidget)
{
    setObjectName("shapeListSetup");
    // The main window made the panel with its tree in the places tab.
    m_shapeWidget = mainWidget->shapeWidget();
    m_listView = m_shapeWidget ? m_shapeWidget->listView() : nullptr;
    if (!m_shapeWidget) {
        logging::error() << "the main window has no shape widget";
        return;
    }
    // The engine widget's object actions fill the list's menus; its
    // redraws follow the tree (setShapeWidget binds the panel, and the
    // engine widget joins the panel's height profile to its profile model).
    engineWidget->setShapeWidget(m_shapeWidget);
    mainWidget->setShapeWidget(m_shapeWidget);
    if (auto* row = mainWidget->findChild<FlashButtonManager*>())
        row->setListView(m_listView);
    // The GPX driver over the view's heights, and the web-service tab when
    // the scene has one.
    m_shapeWidget->createWebserviceTab();
}

ShapeListSetup::~ShapeListSetup()
{
    if (m_engineWidget)
        m_engineWidget->setShapeWidget(nullptr);
}

bool ShapeListSetup::openShapefile(const std::string& path)
{
    return m_shapeWidget && m_shapeWidget->openShapefile(path, false, 0) != nullptr;
}

void ShapeListSetup::showShapefile(shp::SHPShapefile* shapefile, const QString& label)
{
    if (m_listView)
        m_listView->addOpenedShapefile(shapefile, label);
}
