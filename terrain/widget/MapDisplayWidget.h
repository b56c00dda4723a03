#pragma once
// The overview map: a small GL widget of its own (sharing the 3-D view's
// context) that draws a separate terrain dataset straight from above with an
// orthographic camera, centred on the observer of the 3-D view, north or
// the observer's heading up. An arrow image marks the observer and, while
// the point-of-interest mode is current, a second image the point of
// interest. A double-click asks the 3-D view to fly to the place clicked.
//
//   auto* map = new MapDisplayWidget(frame, "map_display", engineWidget);
//   map->connectEngineWidget(engine, engineWidget);  // flyTo, POI marker
//   map->setResolution(16.0f);                        // metres per pixel
//   map->setAutoZoom(true);
//   map->loadMap("/data/overview", false, "texturemap");
//
// Configuration: MAP_MARKER ("pfeil.png"), MAP_POI_MARKER ("poimarker.png")
// below BASE_DIR/IMAGE_DIR; MAP_MIN_RESOLUTION (1), MAP_MAX_RESOLUTION
// (128), MAP_AUTOZOOM_MIN_DETAIL_HEIGHT (6000, the width of the zoom's
// height range) and MAP_AUTOZOOM_MAX_DETAIL_HEIGHT (500, the height up to
// which the finest resolution holds); MAP_CLIP_EAST/WEST/NORTH/SOUTH (0):
// margins that narrow the area the centre may show (EAST narrows the
// western side and WEST the eastern one); FLYTO_DISTANCE (500).
//
// GUI thread only (it is the GL thread). The map makes its own context
// current before it initialises, paints or is destroyed, and selects its own
// slots in the engine's vertex-program registries before it draws.

#include "foundation/GeodCoord.h"
#include "foundation/Vector.h"

#include <QGLWidget>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class Camera;
struct Datum;
class RenderOptions;
class Terrain;
class TerrainEngine;
class TextureMapImage;

class MapDisplayWidget : public QGLWidget {
    Q_OBJECT
public:
    MapDisplayWidget(QWidget* parent, const char* name, const QGLWidget* shareWidget);
    ~MapDisplayWidget() override;

    // The 3-D view's engine (observer position and heading) and, when
    // given, its widget: flyToNeeded goes to the view's flight (its
    // ViewRequests role, where it has it), and an EngineView's
    // poi_marker_active_changed(bool) comes here; closing the map hides it
    // in the view (ViewStartup). The widget's height query drives the auto
    // zoom.
    void connectEngineWidget(TerrainEngine* engine, QObject* engineWidget);
    // Switching on reads the auto zoom's two heights.
    void setAutoZoom(bool on);
    bool autoZoom() const { return m_autoZoom; }
    // Opens the dataset as the map's terrain, wrapped with the link files
    // registered for its file name (one that does not apply is logged and
    // skipped), shown through the texture channel. False, and the map left
    // without terrain, when the dataset does not open.
    bool loadMap(const char* datasetPath, bool encrypted, const char* channelName);
    // Replaces the terrain (owned) and resets the render options; gives the
    // surface "tmap" the channel. False when there is no single-textured
    // "tmap" (the terrain still draws).
    bool setTerrain(Terrain* terrain, const char* channelName);
    Terrain* terrain() const { return m_terrain.get(); }

    float resolution() const { return m_resolution; }
    void setResolution(float metresPerPixel) { m_resolution = metresPerPixel; }
    const Vector3f& center() const { return m_center; }
    void setCenter(const Vector3f& center) { m_center = center; }
    bool followMode() const { return m_followMode; }
    bool northUp() const { return m_northUp; }
    bool poiMarkerActive() const { return m_poiMarkerActive; }
    bool observerMarkerActive() const { return m_observerMarkerActive; }
    bool initialised() const { return m_initialised; }
    const RenderOptions& renderOptions() const { return *m_renderOptions; }
    const Camera& mapCamera() const { return *m_camera; }
    const Vector3f& screenUp() const { return m_screenUp; }
    // The marker textures; null when their image does not load.
    TextureMapImage* observerMarker() const { return m_observerMarker.get(); }
    TextureMapImage* poiMarker() const { return m_poiMarker.get(); }
    // Buffer swaps done by paintGL (a test's count of the frames shown).
    unsigned swapCount() const { return m_swapCount; }
    // Called with the context current after a frame is drawn and before its
    // buffers are swapped (tests read the picture there).
    std::function<void()> frameHook;

    // The resolution of the auto zoom at a height above the ground.
    static float autoZoomResolution(float heightAboveGround, float maxDetailHeight, float heightRange,
        float minResolution, float maxResolution);
    // Keeps the centre half a view (the larger side) inside the dataset's
    // area narrowed by the margins; nothing without a terrain or below 2
    // pixels.
    void clampCenter();
    // An image file as a marker texture: RGBA, top row first; null when the
    // image does not load.
    static std::unique_ptr<TextureMapImage> markerTexture(const QString& path);

    QSize sizeHint() const override { return QSize(256, 256); }

Q_SIGNALS:
    void flyToNeeded(GeodCoordd pos, double height, double distance);

public Q_SLOTS:
    // The flags take effect at the next paint; the marker slots ask for a
    // repaint (from the event loop) only when something changed.
    void setFollowMode(bool follow) { m_followMode = follow; }
    void setNorthUp(bool northUp) { m_northUp = northUp; }
    void updatePoiPosition(GeodCoordd poiPosition);
    void updatePoiMarkerActive(bool active);
    void updateObserverMarkerActive(bool active);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // Swallowed: a wheel turn over the map goes no further.
    void wheelEvent(QWheelEvent* event) override;
    // Swallowed.
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    // Drawn between the terrain and the markers; nothing here.
    virtual void paintOverlay(Camera& camera);

private:
    void initialiseOnPolish();
    void updateAutoZoom();
    void drawMarkers(const Vector3d& up, const Vector3d& heading);
    // The datum of the map's terrain (the engine's sphere without one).
    Datum datum() const;

    bool m_initialised = false;
    unsigned m_programSlotA = 0;
    unsigned m_programSlotB = 0;
    unsigned m_programSlotC = 0;
    std::unique_ptr<RenderOptions> m_renderOptions;
    std::unique_ptr<TextureMapImage> m_observerMarker;
    int m_lastMouseX = 0;
    int m_lastMouseY = 0;
    bool m_followMode = true;
    bool m_northUp = true;
    bool m_dragging = false;
    bool m_poiMarkerActive = false;
    bool m_observerMarkerActive = true;
    bool m_autoZoom = false;
    float m_autoZoomMinDetailHeight = 6000.0f;
    float m_autoZoomMaxDetailHeight = 500.0f;
    float m_clipEast = 0.0f;
    float m_clipWest = 0.0f;
    float m_clipNorth = 0.0f;
    float m_clipSouth = 0.0f;
    float m_resolution = 100.0f;
    Vector3f m_center;
    Vector3f m_downAxis;
    Vector3f m_rightAxis;
    Vector3f m_screenUp;
    std::unique_ptr<Terrain> m_terrain;
    // A frame once the terrain's source (a map server) is back.
    void redrawWhenSourceBack();
    bool m_waitingForSource = false;
    TerrainEngine* m_engine = nullptr;
    QPointer<QObject> m_engineWidget;
    std::unique_ptr<Camera> m_camera;
    Vector3d m_poiPosition;
    std::unique_ptr<TextureMapImage> m_poiMarker;
    unsigned m_swapCount = 0;
    // The size at the last binding of the buffers to the window's size.
    QSize m_frameBufferSize;
};
