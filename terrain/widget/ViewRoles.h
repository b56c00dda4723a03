#pragma once
// The engine view's roles: what each kind of user asks of the 3-D view, one
// small interface each. EngineView is all of them at once (and the view's
// signals); a user that needs one role holds that role.
//
//   ViewStartup& startup = *view;          // the application shell
//   startup.checkOpenGL();
//   ShapeLayerView& layer = *view;         // a panel of the vector layer
//   layer.flyTo(position, height, distance);
//
// The roles are not owners: nothing is deleted through them. GUI thread
// only (it is the GL thread).

#include "foundation/GeodCoord.h"
#include "foundation/Vector.h"

#include <string>
#include <vector>

class BoxMapWatcher;
class HeightProfileModel;
class MapDisplayWidget;
class QFrame;
class QImage;
class QObject;
class QString;
class QtCamController;
class QWidget;
class TerrainRenderingEffect;
namespace shp {
class SHPListView;
class SHPObject;
class SHPObjectDataPort;
class SHPObjectGeometryPort;
class SHPShapefileRenderer;
class SHPWidget;
} // namespace shp

// The start-up steps, in the order the program runs them, and their end.
class ViewStartup {
public:
    // The GL start-up (context current, extensions, default state); throws
    // TerrainException when OpenGL cannot be used.
    virtual bool checkOpenGL() = 0;
    virtual void setCamController(QtCamController* controller) = 0;
    // The main window's container of the view and the frame around it, and
    // the explorer panel that full screen hides (not owned).
    virtual void setFullScreenContainers(QWidget* container, QFrame* frame) = 0;
    virtual void setExplorerPanelWidget(QWidget* panel) = 0;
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
    // The user objects written back and let go (before the shape renderer
    // that draws them goes).
    virtual void releaseUserGeoObjects() = 0;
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

protected:
    ~ViewStartup() = default;
};

// What a panel asks of the view: a new frame and the flights. The panels
// are wired to it with member pointers (their signals to these calls), so
// a stand-in of the view in a test implements the same role.
class ViewRequests {
public:
    // A frame is drawn soon (the widget's update()).
    virtual void redraw() = 0;
    // Marks the coordinate with a waypoint and flies to it from
    // FLYTO_DISTANCE at half that height.
    virtual void flyToCoordinates(const GeodCoordd& coordinates) = 0;
    // Flies to the position from the height and distance given.
    virtual void flyTo(const GeodCoordd& position, double height, double distance) = 0;

protected:
    ~ViewRequests() = default;
};

// The vector layer, its panels and the flights to its objects.
class ShapeLayerView : public ViewRequests {
public:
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
    // The camera stored with a vector object.
    virtual void restoreCameraPos(shp::SHPObjectDataPort* dataPort) = 0;
    // The measuring panel (not owned; null unbinds).
    virtual void setMeasureWidget(QWidget* widget) = 0;
    virtual QWidget* measureWidget() const = 0;

protected:
    ~ShapeLayerView() = default;
};

// Pictures of the view, the decorations over it and the links to pictures.
class ViewPictures {
public:
    // A frame rendered now off screen at the view's size, without the
    // input devices, overview map, position line and full-screen bar; a
    // null image when the GL cannot render off screen.
    virtual QImage grabFrame() = 0;
    // The compass and the position line (OSD) over the 3-D view.
    virtual bool compassShown() const = 0;
    virtual void setCompassVisible(bool visible) = 0;
    virtual bool osdVisible() const = 0;
    virtual void setOSDVisible(bool visible) = 0;
    // A link to a local picture opens in an image viewer and sets handled;
    // other links are left to the caller.
    virtual void handleURL(QString& url, bool& handled) = 0;

protected:
    ~ViewPictures() = default;
};

// What the analyses ask of the view.
class ViewAnalysis {
public:
    // The visibility analysis' watcher; null without GLSL.
    virtual BoxMapWatcher* boxMapWatcher() const = 0;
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

protected:
    ~ViewAnalysis() = default;
};
