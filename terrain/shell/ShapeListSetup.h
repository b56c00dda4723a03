#pragma once
// The shape list of the main window: the window's panel with the list in
// the explorer's places tab, given to the engine widget (its object actions
// fill the list's menus, double clicks run the default one) and to the
// fly-to buttons over the view. Lives as a child of the main window.
//
//   auto* shapes = new ShapeListSetup(mainWidget, engineWidget);
//   shapes->openShapefile(path);
//
// GUI thread only.

#include <QObject>
#include <QPointer>

#include <memory>
#include <string>

class MainWidget;
class EngineView;
namespace shp {
class SHPListItem;
class SHPListView;
class SHPShapefile;
class SHPWidget;
} // namespace shp

class ShapeListSetup : public QObject {
    Q_OBJECT
public:
    ShapeListSetup(MainWidget* mainWidget, EngineView* engineWidget);
    ~ShapeListSetup() override;

    shp::SHPWidget* shapeWidget() const { return m_shapeWidget; }
    shp::SHPListView* listView() const { return m_listView; }
    // Opens a vector file into the layer tree (its groups and objects);
    // false (logged) when it does not open.
    bool openShapefile(const std::string& path);
    // An entry for a file opened into the shape renderer elsewhere.
    void showShapefile(shp::SHPShapefile* shapefile, const QString& label);

private:
    // The engine widget may go before the main window.
    QPointer<EngineView> m_engineWidget;
    shp::SHPWidget* m_shapeWidget = nullptr;
    shp::SHPListView* m_listView = nullptr;
};
