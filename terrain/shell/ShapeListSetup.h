#pragma once
// The shape list of the main window: the panel with the list in the
// explorer's places tab, given to the engine widget (double clicks fly, the
// list's menu offers the flight), to the fly-to buttons over the view, and
// the user objects the engine widget's import fills (one group,
// "Importierte Daten", selected). Lives as a child of the main window.
//
//   auto* shapes = new ShapeListSetup(mainWidget, engineWidget);
//   shapes->openShapefile(path);
//
// GUI thread only.

#include "shapelib/ContextMenuEntry.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <string>

class MainWidget;
class TerrainEngineWidget;
namespace shp {
class SHPListItem;
class SHPListView;
class SHPShapefile;
class SHPWidget;
} // namespace shp
namespace ugo {
class UserGeoObjectManager;
class UserGeoObjectManagerUIAdapter;
} // namespace ugo
class ContextMenuCreator;

class ShapeListSetup : public QObject {
    Q_OBJECT
public:
    ShapeListSetup(MainWidget* mainWidget, TerrainEngineWidget* engineWidget);
    ~ShapeListSetup() override;

    shp::SHPWidget* shapeWidget() const { return m_shapeWidget; }
    shp::SHPListView* listView() const { return m_listView; }
    // Opens a vector file into the list; false (logged) when it does not open.
    bool openShapefile(const std::string& path);
    // An entry for a file opened into the shape renderer elsewhere.
    void showShapefile(shp::SHPShapefile* shapefile, const QString& label);

private Q_SLOTS:
    void addMenuEntries(shp::SHPListItem* item, ContextMenuCreator* creator);
    void flyToCurrent();

private:
    // The engine widget may go before the main window.
    QPointer<TerrainEngineWidget> m_engineWidget;
    shp::SHPWidget* m_shapeWidget = nullptr;
    shp::SHPListView* m_listView = nullptr;
    std::unique_ptr<ugo::UserGeoObjectManager> m_userObjects;
    std::unique_ptr<ugo::UserGeoObjectManagerUIAdapter> m_userAdapter;
    ContextMenuEntry m_flyEntry;
};
