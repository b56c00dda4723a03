#pragma once
// The engine widget as the program's other libraries see it: the panels,
// analyses, user objects, searches and the start-up reach the 3-D view
// through this class and never include the widget's own header. It adds to
// the navigation's view (AbstractTerrainEngineWidget) the terrain engine,
// the start-up steps, the vector layer and its panels, and the view's
// signals. TerrainEngineWidget is its one implementation.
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

#include <QByteArray>

#include <string>
#include <vector>

class BoxMapWatcher;
class HeightProfileModel;
class QImage;
class MapDisplayWidget;
class QFrame;
class QtCamController;
class TerrainEngine;
class TerrainRenderingEffect;
class TerrainEngineWidget;
namespace shp {
class SHPListView;
class SHPObject;
class SHPObjectDataPort;
class SHPObjectGeometryPort;
class SHPShapefile;
class SHPShapefileRenderer;
class SHPWidget;
} // namespace shp

class EngineView : public AbstractTerrainEngineWidget {
    Q_OBJECT
public:
    using AbstractTerrainEngineWidget::AbstractTerrainEngineWidget;

    // The terrain engine that draws into the view: its terrains, render
    // options, meshes and camera.
    virtual TerrainEngine& engine() = 0;

    // ---- start-up, in the order the program runs it ----
    // The GL start-up (context current, extensions, default state); throws
    // TerrainException when OpenGL cannot be used.
    virtual bool checkOpenGL() = 0;
    virtual void setCamController(QtCamController* controller) = 0;
    // The main window's container of the view and the frame around it, and
    // the explorer panel that full screen hides (not owned).
    virtual void setFullScreenContainers(QWidget* container, QFrame* frame) = 0;
    virtual void setExplorerPanelWidget(QWidget* panel) = 0;
    // The measuring panel (not owned; null unbinds).
    virtual void setMeasureWidget(QWidget* widget) = 0;
    virtual QWidget* measureWidget() const = 0;
    // The map server at start-up; false when the user gave up.
    virtual bool connectToMapServer() = 0;
    virtual void createKeepAliveTimer() = 0;
    virtual void createStatisticsTimer() = 0;
    // Datasets: a terrain (OUT.wb), an iso surface of the heights, the
    // overview map's terrain. False when the file does not open.
    virtual bool addTerrainDataset(const std::string& path, bool enciphered) = 0;
    virtual bool addIsoSurface(const std::string& path, float level, bool enciphered) = 0;
    virtual bool loadOverviewMap(const std::string& path, bool encrypted, const std::string& channel) = 0;
    // The overview map (null before it is made).
    virtual MapDisplayWidget* overviewMap() const = 0;
    virtual void setMapVisible(bool visible) = 0;
    // The compass's and logo's images decoded on a thread of their own
    // until the first frame draws them; once the image folders are set.
    virtual void prefetchDecorationImages() const = 0;
    virtual void initFonts() = 0;
    virtual void initShapeToc() = 0;
    virtual void initTools() = 0;
    virtual void initUserGeoObjects(QObject* owner) = 0;
    virtual void rebuildSearchIndexes() = 0;
    virtual void setControlPanelVisible(bool visible) = 0;
    virtual void restoreViewSettings() = 0;
    virtual void setFullScreen(bool on) = 0;
    // Painting waits for it, or for setTerrainReady.
    virtual void setSceneReady(bool ready) = 0;
    // The terrain is set up: frames are drawn from now on, while the rest of
    // the scene still arrives (the input waits for setSceneReady).
    virtual void setTerrainReady(bool ready) = 0;
    // Whether the whole scene is there (setSceneReady(true) came).
    virtual bool isSceneReady() const = 0;
    // The stack of rendering effects, the one drawing the frame last.
    virtual const std::vector<TerrainRenderingEffect*>& renderingEffects() const = 0;

    // ---- the vector layer and its panels ----
    // The main window's shape renderer (not owned) joins the scene once.
    virtual void setShapeRenderer(shp::SHPShapefileRenderer* renderer) = 0;
    virtual shp::SHPShapefileRenderer* shapeRenderer() const = 0;
    // The vector-layer panel (not owned; null detaches it).
    virtual void setShapeWidget(shp::SHPWidget* widget) = 0;
    virtual shp::SHPWidget* shapeWidget() const = 0;
    virtual shp::SHPListView* shapeListView() const = 0;
    // The layer's reference frame at the centre of the first terrain.
    virtual void updateShapeReferenceFrame() = 0;
    // The height profile the list's selection and clicks start.
    virtual HeightProfileModel& heightProfileModel() = 0;
    // A flight along the line; false when nothing flies.
    virtual bool followPath(
        shp::SHPObjectGeometryPort* line, const Vector3f& boxCentre, double boxDiagonal, double startPosition)
        = 0;
    // The waypoint placed last by setPOI, or null; and its removal.
    virtual shp::SHPObject* flyToWaypoint() const = 0;
    virtual void deleteFlyToWaypoint() = 0;
    virtual void setPOI(const GeodCoordd& coordinates, bool active = true) = 0;
    // Flies to the position from the height and distance given.
    virtual void flyTo(const GeodCoordd& position, double height, double distance) = 0;
    // The camera stored with a vector object.
    virtual void restoreCameraPos(shp::SHPObjectDataPort* dataPort) = 0;
    // The height profile was shown (true) or hidden.
    virtual void heightProfileAutoHidden(bool visible) = 0;

    // ---- pictures and decorations ----
    // A frame rendered now off screen at the view's size, without the
    // input devices, overview map, position line and full-screen bar; a
    // null image when the GL cannot render off screen.
    virtual QImage grabFrame() = 0;
    // The compass and the position line (OSD) over the 3-D view.
    virtual bool compassShown() const = 0;
    virtual void setCompassVisible(bool visible) = 0;
    virtual bool osdVisible() const = 0;
    virtual void setOSDVisible(bool visible) = 0;

    // ---- analyses ----
    // The visibility analysis' watcher; null without GLSL.
    virtual BoxMapWatcher* boxMapWatcher() const = 0;
    virtual void changeSightAnalysisSettings(const SightAnalysisModel& model) = 0;
    // The ground in the middle of the view: the terrain seen at the view's
    // centre, or where the centre shows sky the ground below the camera.
    // False when the view has no camera or terrain to tell it.
    virtual bool viewCentre(GeodCoordd& out) = 0;
    // A dialog that waits for a point clicked in the view (its "Setzen"
    // pressed) says so (waiting) and when it no longer waits; a requester
    // that goes or is hidden waits no more. While one waits, a click gives
    // the point only: it picks nothing in the vector layer and leaves the
    // profile where it is.
    virtual void setPointRequest(QObject* requester, bool waiting) = 0;
    virtual bool pointRequested() const = 0;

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
