#pragma once
// The engine widget as the program's other libraries see it: the panels,
// analyses, user objects, searches and the start-up reach the 3-D view
// through this class, or through the one role of it they need
// (ViewRoles.h), and never include the widget's own header. It adds to the
// navigation's view (AbstractTerrainEngineWidget) the terrain engine, the
// roles (start-up, vector layer, pictures, analyses), the slots connected
// by member pointer and the view's signals. TerrainEngineWidget is its one
// implementation.
//
//   EngineView* view = createEngineView(container, "MainTerrainEngine");
//   view->checkOpenGL();
//   view->addTerrainDataset(path, false);
//   connect(view, &EngineView::coordinateClicked, dialog, &Dialog::clicked);
//
// GUI thread only (it is the GL thread).

#include "foundation/GeodCoord.h"
#include "foundation/Vector.h"
#include "terrain/widget/AbstractTerrainEngineWidget.h"
#include "terrain/widget/SightAnalysisModel.h"
#include "terrain/widget/ViewRoles.h"

#include <QByteArray>

#include <string>

class TerrainEngine;
class TerrainEngineWidget;
namespace shp {
class SHPObjectGeometryPort;
class SHPShapefile;
} // namespace shp

class EngineView : public AbstractTerrainEngineWidget,
                   public ViewStartup,
                   public ShapeLayerView,
                   public ViewPictures,
                   public ViewAnalysis {
    Q_OBJECT
public:
    using AbstractTerrainEngineWidget::AbstractTerrainEngineWidget;

    // The terrain engine that draws into the view: its terrains, render
    // options, meshes and camera.
    virtual TerrainEngine& engine() = 0;

    // The slots that panels connect by member pointer (a Qt connection
    // needs them on the view's own class).
    virtual void setPOI(const GeodCoordd& coordinates, bool active = true) = 0;
    // The height profile was shown (true) or hidden.
    virtual void heightProfileAutoHidden(bool visible) = 0;
    virtual void changeSightAnalysisSettings(const SightAnalysisModel& model) = 0;

Q_SIGNALS:
    void flags_changed();
    void blending_changed(int value);
    void poi_marker_active_changed(bool active);
    void handleShapeTocData(uint shapeId, QByteArray shapeData);
    void followPathDistanceChanged(float distance);
    void keyboardLocked(bool locked);
    void coordinateClicked(GeodCoordd coordinate, double height);
    void coordinateCursorMove(GeodCoordd coordinate, double height);
    void closing();
    void menuFunctionActivated(int menuFunction);
    // The layer tree has taken the shape table of contents (the map
    // server's or the scene's own file).
    void openToc();
    // The height-profile model's adopted profile, passed on.
    void pathUpdate(
        shp::SHPObjectGeometryPort* geometry, shp::SHPShapefile* shapefile, std::wstring name, double length);
};

// The program's engine view: a TerrainEngineWidget, a child of the parent.
EngineView* createEngineView(QWidget* parent, const char* name);
// The widget behind a view made by createEngineView (null for null).
TerrainEngineWidget* engineWidgetOf(EngineView* view);
