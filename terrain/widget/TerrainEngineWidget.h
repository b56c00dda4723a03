#pragma once
// The one OpenGL widget of the program, named "MainTerrainEngine": the Qt
// widget the terrain engine draws into, the engine's display and input, and
// the hub through which panels, tools and the camera controller reach the
// engine. The widget owns its engine (engine(), same name as the widget).
//
//   TerrainEngineWidget widget(container, "MainTerrainEngine");
//   widget.checkOpenGL();                      // GL start-up (context current)
//   QtCamController controller(&widget, "camcontroller", &widget);
//   widget.setCamController(&controller);      // pushes the default effect
//   widget.addTerrainDataset(path, false);
//   ... register modes; controller.reset();   // start mode, start camera
//
// Construction reads the scene configuration: EYE_SEPARATION (100),
// FOCAL_LENGTH (1000), COLOR_PICKING_ENABLE, TMAP_BLEND_ENABLE, SHOW_COMPASS,
// SHOW_LOGO, SHOW_POIMARKER, SHOW_OSD and the OSD layout, AVAILABILITY/GRID,
// and the three network time-outs NETWORK/DEFAULT_TIMEOUT (30),
// NETWORK/PERSISTENT_RESOURCE_LIST_TIMEOUT (30) and
// NETWORK/PERSISTENT_RESOURCE_TIMEOUT (300); a time-out that is not positive
// is replaced by its default after a warning.
//
// paintGL runs the rendering effect on top of the widget's effect stack,
// once the widget is polished, a terrain is added and the scene is ready.
// Without a controller nothing asks for frames but the toolkit.
//
// GUI thread only (it is the GL thread). Other threads reach the widget
// through queued Qt connections or the controller's redraw timer.

#include "engine/gl/InputAPI.h"
#include "foundation/GeodCoord.h"
#include "shapelib/ContextMenuCreator.h"
#include "shapelib/SHPWidgetHost.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/EngineView.h"
#include "terrain/widget/OwnedHook.h"
#include "terrain/widget/SightAnalysisModel.h"

#include <QCursor>
#include <QPoint>
#include <QPointer>
#include <QList>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class Camera;
class Compass;
class Terrain;
class TerrainEngine;
class TextureMapImage;
class FollowPathControlMode;
class HeightProfileModel;
class QAction;
class MapDisplayWidget;
class OverviewMap;
class ViewDatasets;
class PathVideo;
class ViewCapture;
class FullScreen;
class ViewOverlays;
class ViewTools;
class ViewShapeLayer;
class QFrame;
class QImage;
class QDialog;
class DefaultTerrainRenderingEffect;
struct MouseMode;
class MouseModeManager;
namespace ugo {
class UserGeoObjectManager;
} // namespace ugo
class UserObjectsAccess;
class UserObjectsPart;
class LogoOverlay;
class QSettings;
class QTimer;
namespace tools {
class Tool;
class ToolRegistry;
} // namespace tools
class HeightQuery;
class MaskTexture;
class RenderingEffectWidget;
class BoxMapWatcher;
class SkyBox;
class TerrainRenderingEffect;
namespace perf {
class PerformanceCounter;
}
namespace shp {
class SHPListItem;
class SHPListView;
class SHPObject;
class SHPObjectDataPort;
class SHPObjectGeometryPort;
class SHPSearchWidget;
class SHPShapefile;
class SHPShapefileRenderer;
class SHPWidget;
} // namespace shp

class TerrainEngineWidget : public EngineView,
                            public InputAPI,
                            public ContextMenuTranslator,
                            public shp::SHPWidgetHost {
    Q_OBJECT
    // The main window's menus connect to the private slots by member pointer.
    friend class MainWidget;

public:
    TerrainEngineWidget(QWidget* parent, const char* name);
    ~TerrainEngineWidget() override;

    // ---- the parts the widget owns, made with it ----
    // The datasets: local and network datasets, the map server's main and
    // overview collections and the network dataset source.
    ViewDatasets& datasets() { return *m_datasets; }
    const ViewDatasets& datasets() const { return *m_datasets; }
    // The position line, tooltips, compass, logo, markers and performance
    // display over the view.
    ViewOverlays& overlays() { return *m_overlays; }
    const ViewOverlays& overlays() const { return *m_overlays; }
    // Pictures of the view, image links and the screenshot dialogs.
    ViewCapture& capture() { return *m_capture; }
    // Full screen: its bar, leave button, held shape panel and explorer panel.
    FullScreen& fullScreenPart() { return *m_fullScreen; }
    // The overview map's frame, its size and place.
    OverviewMap& overviewMapPart() { return *m_overviewMap; }
    // The tools' set-up, the active tool and the measured length.
    ViewTools& tools() { return *m_tools; }
    const ViewTools& tools() const { return *m_tools; }
    // The vector layer: its panel, list commands, table of contents and
    // follow-path request.
    ViewShapeLayer& shapeLayer() { return *m_shapeLayer; }
    const ViewShapeLayer& shapeLayer() const { return *m_shapeLayer; }

    // The GL start-up: makes the context current, installs the widget as
    // the engine's display, loads the extensions and sets the default GL
    // state and the camera. Throws TerrainException when OpenGL cannot be
    // used. Runs once; later calls return true at once.
    bool checkOpenGL() override;

    // ---- GL start-up checks and fonts (TerrainEngineWidgetStartup.cpp) ----
    // The program's hardware requirements (all four tests of the
    // RequirementsWidget, whose dialog tells the user what failed); throws
    // the generic TerrainException "requirements not met". Texture blending
    // is switched off, in the widget and in TMAP_BLEND_ENABLE, when the GL
    // lacks GL_ARB_multitexture or GL_ARB_texture_env_combine.
    virtual void checkRequirements();
    // Whether colour picking must draw into an off-screen target (true) or
    // can use the window's buffer (false); false when COLOR_PICKING_ENABLE
    // is off. Throws TerrainException 6 (anti-aliasing on) or 7 (less than
    // 24 colour bits) when picking needs an off-screen target and the GL
    // has none.
    virtual bool initColorPicking();
    // The decision of initColorPicking for the window's anti-aliasing state,
    // its red + green + blue bits and whether an off-screen target exists.
    static bool colorPickingNeedsOffscreenTarget(bool antiAliasing, int colourBits, bool offscreenTarget);
    // The answer of initColorPicking during checkOpenGL.
    bool colorPickingOffscreen() const { return m_colorPickingOffscreen; }
    // Registers the font files of the FONT_DIR folders with the toolkit and
    // sets the process-wide font engine up over all font folders, with
    // ALTERNATIVE_FONT, FONTENGINE_STATIC_MAX_CHAR (255),
    // TEXT_RENDERING_RELATIVE_SHADOW_OFFSET (0.08) and
    // TEXT_RENDERING_MAX_TEXTURE_SIZE (2048). Once, during start-up.
    void initFonts() override;
    // Their images decoded ahead (ViewOverlays::prefetchDecorationImages).
    void prefetchDecorationImages() const override;
    // Drawn after the overlay tree while shown: the compass, turned to the
    // camera's heading, at COMPASS_POS_X/_Y with the size COMPASS_SIZE_X/_Y
    // once a terrain is loaded; the logo, LOGO_SIZE_X/_Y large, LOGO_DISTANCE_X
    // from the right edge and LOGO_DISTANCE_Y above the bottom
    // (ViewOverlays).
    void renderCompass();
    void renderLogo();
    // Drawn into the 3-D scene after the active tool: the outline of the
    // current navigation mode's collision boundary (a ring and two arcs over
    // its centre, laid onto the boundary) while the guide is switched on, and
    // the point-of-interest marker (MAP_POI_MARKER, 20 pixels across, lying on
    // the terrain) while it is active in the POI mode.
    void renderEllipsoidGuide();
    void renderPoiMarker();

    // Stores the controller (not owned), gives it the engine's camera,
    // connects its signals and pushes the default rendering effect.
    void setCamController(QtCamController* controller) override;
    void pushRenderingEffect(TerrainRenderingEffect* effect);
    // Removes the top effect without destroying it; on an empty stack only
    // logs an error.
    void popRenderingEffect();
    const std::vector<TerrainRenderingEffect*>& renderingEffects() const override { return m_renderingEffects; }
    // The widget as the rendering effects see it: its engine, GL resource
    // slots, camera-motion check, overlay pass, buffer swap and frame signals.
    RenderingEffectWidget& effectSide();

    // Opens the dataset at the path (OUT.wb) as a terrain of the engine;
    // false when it cannot be opened.
    bool addTerrainDataset(const std::string& path, bool enciphered) override;
    // Builds the terrain of the dataset and adds it to the engine: a local
    // dataset wrapped with the link files registered for its file name (one
    // that does not open costs an error line), or, with NETWORK/ACTIVE, the
    // server's dataset through the network source. False when the dataset
    // cannot be opened; throws TerrainException when the connection proves
    // unstable (TerrainEngineWidgetDatasets.cpp).
    bool connectDataset(const std::string& path, bool enciphered);
    // Adds an iso surface (an Isofield file, else any raster GDAL reads) as
    // the heights of the level; the height query is made on first use, over
    // the datum of the widget, with the smoothing level
    // GROUNDPOS_SMOOTHING_HEIGHT (100). False when the file does not load.
    bool addIsoSurface(const std::string& path, float level, bool enciphered) override;
    bool isSetupComplete() const { return m_setupComplete; }
    // Set once the datasets are loaded; painting waits for it.
    void setSceneReady(bool ready) override;
    void setTerrainReady(bool ready) override;
    // The application's call once the datasets are loaded: the scene is ready.
    void finishInitialisation();
    bool isSceneReady() const override { return m_sceneReady; }
    bool isInitialised() const { return m_initialised; }

    // ---- AbstractTerrainEngineWidget ----
    void overviewCameraPose(Vector3d& position, Vector3d& target, Vector3d& up) override;
    // A cursor entry of the widget's mouse-mode manager (owned by it).
    MouseMode* addMouseMode(int priority, Qt::KeyboardModifiers modifierMask, bool matchesNoModifiers,
        const QCursor& cursor) override;
    // A sphere (kind 0) of radius 6378137 m, whatever terrain is loaded.
    Datum getDatum() const override;
    // The earth model a picked point is read back with: the first
    // terrain's (its cells were placed with it), else getDatum().
    Datum pickedPointDatum() const;
    Camera* getCamera() override;
    // The widget's engine: its terrains, render options, stage lists and
    // camera; made with the widget, it goes with it.
    TerrainEngine& engine() override { return *m_engine; }
    const TerrainEngine& engine() const { return *m_engine; }
    // Null before the first iso surface.
    HeightQuery* heightQuery() override { return m_heightQuery.get(); }
    QtCamController* camController() override { return m_camController.data(); }

    // As the view of the shape widget (TerrainEngineWidgetShapes.cpp).
    QObject* shapeHostObject() override { return this; }
    HeightQuery* shapeHostHeightQuery() override { return heightQuery(); }
    bool shapeHostHeightRange(const double scenePoint[3], float& minHeight, float& maxHeight) override;
    QObject* shapeHostCameraController() override;
    void shapeHostRequestRedraw() override;
    void shapeHostViewSize(int& width, int& height) override;
    void shapeHostSuspendMouse(bool suspended) override;
    bool shapeHostNavigating() override;
    void shapeHostMakeCurrent() override;
    bool getBBoxMinMaxHeight(const Vector3f& position, unsigned terrainIndex, float& minHeight,
        float& maxHeight) override;

    // ---- the frame (the rendering effects call these in frame order) ----
    // The widget's slot in a registry of per-context GL objects: kind 1 the
    // first vertex-program registry, 2 the biquadratic one, 3 the second;
    // 0 for any other kind.
    unsigned glResourceSlot(int kind) const;
    // True when an element of the engine camera's view or projection matrix
    // moved by more than the threshold since the previous call (the first
    // call compares with zero matrices).
    bool cameraMoved(float threshold);
    // The overlay tree over the 3-D view: pixels, origin at the top left.
    void renderOverlays2D();
    // ---- performance display (ViewOverlays) ----
    // Brings the performance overlays up to date with the counters and
    // their display flags; at the start of every frame.
    void initPerformanceCounters();

    // World point -> window x, y and depth through the engine camera.
    Vector3f projectPoint(const Vector3f& point);
    // The terrain point under a window pixel (origin bottom left); false
    // hit without a GL context or on the cleared depth.
    Vector3f pickPoint(int x, int y, bool& hit);

    // ---- the tool registry's signals (ViewTools) ----
    // The registry's active tool becomes the widget's: it takes the mouse,
    // its cursor is shown, its drawing is part of the frame, and the mouse
    // is grabbed while the tool captures it.
    void handleToolActivated(tools::ToolRegistry* registry, tools::Tool* tool);
    void handleToolDeactivated(tools::ToolRegistry* registry, tools::Tool* tool);
    void handleToolChanged(tools::ToolRegistry* registry, tools::Tool* tool);
    void handleToolActiveChanged(tools::ToolRegistry* registry, tools::Tool* tool);
    void handleToolCursorChanged(tools::ToolRegistry* registry, tools::Tool* tool);
    // Creates the program's tools (measuring, user paths, user points and
    // picture points), puts them into the registry and reads the tool
    // settings; once, after the datasets are loaded. releaseTools removes
    // them again (the destructor calls it).
    void initTools() override;
    void releaseTools();
    // ---- state read by settings panels and tests ----
    bool colorPickingEnabled() const { return m_colorPickingEnabled; }
    bool textureBlendingEnabled() const { return m_textureBlendingEnabled; }
    int blendValue() const { return m_blendValue; }
    bool osdVisible() const override;
    bool compassShown() const override;
    // The sky box stage; null when SKYBOX_IMAGE does not name six images.
    SkyBox* skyBox() const { return m_skyBox.get(); }
    // The visibility analysis' watcher: made at GL set-up when GLSL draws
    // the terrain (else null), drawn for the first terrain.
    BoxMapWatcher* boxMapWatcher() const override { return m_boxMapWatcher.get(); }
    bool viewCentre(GeodCoordd& out) override;
    void setPointRequest(QObject* requester, bool waiting) override;
    bool pointRequested() const override;
    bool isFullScreen() const;
    Q_INVOKABLE bool isFullScreenMode() const;
    // A free flight for a 3-D mouse is among the navigation modes (only
    // where such a device is present).
    Q_INVOKABLE bool hasFreeFlightMode() const;

    // ---- pictures of the view and full screen (ViewCapture, FullScreen) ----
    // Renders a frame now into an off-screen framebuffer of the widget's
    // size and returns it without alpha: the controller's input devices,
    // the overview map, the position line (OSD) and the full-screen bar
    // are left out and afterwards shown again as they were. The camera's
    // viewport is used as it is (a tile of a larger picture sits in the
    // lower-left corner). A null image when the GL cannot render off screen.
    Q_INVOKABLE QImage grabFrame() override;
    // The main window's container of the view and the frame around it:
    // full screen takes away the frame's border and the container's margin
    // and gives them back when it ends.
    void setFullScreenContainers(QWidget* container, QFrame* frame) override;
    // The explorer panel that full screen hides (not owned; may be null).
    void setExplorerPanelWidget(QWidget* panel) override;
    // The measuring panel whose visibility full screen gives back (not
    // owned). When it is a MeasuringDialogLink it also gets the measuring
    // tool's path and drapes the path tools' points; "Messen" then shows
    // and hides it. Null unbinds.
    void setMeasureWidget(QWidget* widget) override;
    QWidget* measureWidget() const override { return m_measureWidget; }
    bool pathRunning() const { return m_pathRunning; }

    // ---- the map server at start-up (TerrainEngineWidgetNetwork.cpp) ----
    // Without NETWORK/ACTIVE true at once. Otherwise tries the ways of
    // reaching the map server (MapServerConnectionInitializer) and, when none
    // works, lets the user retry in the connection dialog; false when the
    // user gave up (the program then ends with exit code 1). With an overview
    // connection each connection's adaptor gets half of the progress bar.
    bool connectToMapServer() override;
    // The keep-alive timer (every 600 s to both connection adaptors), made
    // only for a stateful main connection; null otherwise.
    QTimer* keepAliveTimer() const { return m_keepAliveTimer; }
    // The usage-statistics timer, made with NETWORK/ACTIVE; null otherwise.
    QTimer* statisticsTimer() const { return m_statisticsTimer; }
    // Milliseconds of the statistics intervals started so far (counted up
    // to the first minute).
    int statisticsScheduled() const { return m_statisticsScheduled; }

    // ---- on-screen display and tooltips (ViewOverlays) ----
    // The one line of the overlay "OSD": camera or cursor position in the
    // user's coordinate format (OSD_FORMAT) and height datum (OSD_HEIGHTDATUM),
    // rebuilt each frame; the POI choice shows the point of interest while
    // its marker is active (with the view's yaw and pitch while RECORDING),
    // the camera's position otherwise.
    void renderOSD();
    void setOSDVisible(bool visible) override;
    // Codes: 1 camera ("VIEWER"), 2 POI, 3 cursor, other codes none.
    void setOSDInfoType(int code);
    // Codes as CoordinateFormating takes them; other codes change nothing.
    void setOSDFormat(int code);
    void setOSDHeightDatum(int code);
    int osdInfoType() const;
    int osdFormat() const;
    // Queries of the main window's menus.
    Q_INVOKABLE bool compassOn() const;
    bool isCompassVisible() const;
    // True without a controller, else whether its input devices are enabled.
    Q_INVOKABLE bool isControlPanelVisible() const;
    // The lens-flare stage's enabled flag; false without the stage.
    Q_INVOKABLE bool lensFlaresOn() const;
    bool lensFlaresEnabled() const { return lensFlaresOn(); }
    // Option bit 0x200.
    void setProgressiveRendering(bool on);
    void setEllipsoidVisible(bool visible);
    // The two stereo parameters stored with the stereo bit, and the two
    // stereo settings stored one at a time (eye separation, focal length).
    void setStereo(bool on, float first, float second);
    float stereoParameter(int index) const { return index == 0 ? m_stereoParameters[0] : m_stereoParameters[1]; }
    void setStereoValue1(float value);
    void setStereoValue2(float value);
    // The widget's own search widget when set, else the vector layer's, else null.
    shp::SHPSearchWidget* searchWidget() const;
    void setOwnSearchWidget(shp::SHPSearchWidget* search);
    void rebuildSearchIndexes() override;
    Q_INVOKABLE bool positionDisplayOn() const;
    Q_INVOKABLE bool ellipsoidShown() const;
    // The render options' flag word (bit 0 the lowest).
    Q_INVOKABLE uint renderOptions();
    // The timer of the camera reset, when the scene holds CAMERA_RESET_INTERVAL.
    void createCameraResetTimer();
    QTimer* cameraResetTimer() const { return m_cameraResetTimer; }
    void setPoiMarkerEnabled(bool enabled);
    void showCursorPositionToolTip(int x, int y, const Vector3f& point);
    void hideCursorPositionToolTip();

    // ---- the overview map (TerrainEngineWidgetOverviewMap.cpp) ----
    // Size and place of the map's frame from the configuration; the map is
    // shown as SHOW_MAP says once the view is on the screen. At the first
    // polish.
    void layoutOverviewMap();
    // Opens the dataset as the map's terrain (MapDisplayWidget::loadMap).
    bool loadOverviewMap(const std::string& path, bool encrypted, const std::string& channel) override;
    // The frame exists and is shown.
    Q_INVOKABLE bool isMapVisible() const;
    MapDisplayWidget* overviewMap() const override;

    // ---- view settings kept between runs (TerrainEngineWidgetViewSettings.cpp) ----
    // The user settings store's save hook: the widget's groups go into the
    // settings object, other keys in it stay.
    void saveViewSettings(QSettings& settings);
    // Once at start-up: the saved view, or the start camera when the saved
    // camera is missing, unreadable or outside the mode's permitted area.
    void restoreViewSettings() override;

    // ---- shape list and its table of contents (ViewShapeLayer) ----
    // Once at start-up: the map server's table of contents when the server
    // offers one and AVAILABILITY/TOC_SHAPEFILE (true) allows it, else the
    // local one.
    void initShapeToc() override;
    // The map server's shape data (any thread): the bytes as a QByteArray
    // with handleShapeTocData, which reaches the list view queued.
    void forwardShapeTocData(unsigned shapeId, const std::string& data);
    // The local table of contents SHAPEFILE_TOC (".toc", ".idx", ".dat"),
    // loaded at once or, with SHAPEFILE_TOC_TIMER > 0, step by step.
    void loadLocalShapeToc();
    // The vector-layer panel (not owned; null once it is gone): its list
    // view's menus, default actions, selection and fly-to requests, its
    // follow-path player, height-profile panel, clicks and tooltips come
    // here, the blend value goes there; the shape renderer joins the scene
    // (once) and the widget's object actions join the list's menus
    // (ViewShapeLayer). Null detaches the old panel.
    void setShapeWidget(shp::SHPWidget* widget) override;
    // The label of an object action of the list's menu for the item: the
    // action table's text, "Ausblenden"/"Einblenden" by the item's check
    // box for the show/hide action, empty for an id the widget does not know.
    QString text(int actionId, shp::SHPListItem* item) override;
    // The follow-path mode for a line object (null for points, areas and
    // a null port), not pushed.
    FollowPathControlMode* createFollowPathMode(shp::SHPObject* object);
    // Flies the camera along a line (a profiled path) from the current
    // mode, which waits on the stack until the flight ends: from
    // startPosition (metres along the flight, when 0 or more), ending over
    // the path's box (its centre in the vector layer's scene coordinates,
    // its diagonal). False when nothing flies: no line the flight can
    // follow, no controller.
    bool followPath(
        shp::SHPObjectGeometryPort* line, const Vector3f& boxCentre, double boxDiagonal, double startPosition) override;
    // The height profile the list's selection and clicks start (made on first use).
    HeightProfileModel& heightProfileModel() override;
    shp::SHPWidget* shapeWidget() const override;
    shp::SHPListView* shapeListView() const override;

    // The actions toggleTerrainAction looks up (not owned); nothing fills
    // the list in this program.
    std::vector<QAction*>& terrainActions() { return m_terrainActions; }

    // ---- fly-to and import commands (TerrainEngineWidgetFlyTo.cpp) ----
    // The waypoint placed last by setPOI or flyToCoordinates, or null.
    shp::SHPObject* flyToWaypoint() const override { return m_flyToWaypoint; }
    // The user objects the import fills (not owned; null: none).
    void setUserObjects(UserObjectsAccess* adapter) { m_userObjects = adapter; }
    UserObjectsAccess* userObjects() const { return m_userObjects; }
    void setPathRunning(bool running) { m_pathRunning = running; }
    // ---- the user's own objects (TerrainEngineWidgetUserObjects.cpp) ----
    // Once, when the user objects are available: the manager over the
    // per-user data folder (USER_SPATIAL_REFERENCE, GPX_TREE_ENTRY,
    // ENCRYPT_USER_SHAPEFILES), the picture points' icon builder and, when
    // the manager opened, the adapter attached to the shape panel (a
    // failure is shown in an error box and leaves no adapter), all made by
    // the user-object layer (viewExtensions().openUserObjects). Later calls
    // only rebuild the searches.
    void initUserGeoObjects(QObject* owner) override;
    // Writes the user shapefiles back and deletes adapter, manager and
    // icon builder (the destructor calls it).
    void releaseUserGeoObjects() override;
    ugo::UserGeoObjectManager* userObjectManager() const;

    // ---- mouse modes: the cursor by the modifiers held ----
    MouseModeManager* mouseModes() const { return m_mouseModes.get(); }
    // Priority 1, every modifier but Shift and also none; enabled while a
    // tool that wants the mouse is active, with the tool's cursor.
    MouseMode* toolMouseMode() const { return m_toolMouseMode; }
    // Priority 2, Alt; enabled with texture blending.
    MouseMode* blendMouseMode() const { return m_blendMouseMode; }

    // ---- the vector layer's render stage (ViewShapeLayer) ----
    // The main window's shape renderer (not owned) joins the scene at
    // priority 70, pass 0, once; the widget becomes the vector layer's
    // terrain information (heights from the height query) and sets the
    // layer's reference frame from the terrain's centre.
    void setShapeRenderer(shp::SHPShapefileRenderer* renderer) override;
    shp::SHPShapefileRenderer* shapeRenderer() const override;
    // The shape layer's reference frame at the centre of the first
    // terrain's bounds (or of the earth model's surface under the camera
    // without a terrain).
    void updateShapeReferenceFrame() override;

    // ---- texture surfaces (TerrainEngineWidgetBlending.cpp) ----
    // The mask of the last masked surface set up; null before.
    MaskTexture* mask() const { return m_masks.empty() ? nullptr : m_masks.back().get(); }

public Q_SLOTS:
    void osd();
    // Screen coordinates; the tip sits centred above the point.
    void showToolTip(int x, int y, const QString& text, const Vector4f& colour, unsigned fontSize);
    void showToolTipRelative(const QPoint& position, const QString& text, const Vector4f& colour, unsigned fontSize);
    void hideToolTip();
    // Back to the start camera, then to the administrator's reset view or the
    // saved view where the settings hold one.
    void resetCamera();
    // The camera stored with a vector object, seen from the helicopter mode;
    // the previous mode comes back unless it was the panning mode. Nothing
    // when a stored vector is (nearly) zero.
    void restoreCameraPos(shp::SHPObjectDataPort* dataPort) override;
    // Switches the controller to the mode of that name and repaints.
    void setNavigationMode(const QString& mode);
    // ---- display switches of the main window's menus (TerrainEngineWidgetDisplayOptions.cpp) ----
    // Each emits flags_changed unless said otherwise
    // (TerrainEngineWidgetDisplaySwitches.cpp).
    // The lens-flare stage's enabled flag; nothing without the stage, no signal.
    void setLensFlares(bool on);
    // All input devices of the controller on or off; nothing without a controller.
    void setControlPanelVisible(bool visible) override;
    // The sky box's enabled flag; nothing without a sky box, no signal.
    void setSkyBoxEnabled(bool on);
    // Black terrain: texture mapping off and the black bit on, or the other
    // way round; no signal.
    void setTerrainBlack(bool black);
    // The collision-ellipsoid guide flipped.
    void toggleEllipsoid();
    // Full screen flipped: entered outside it, left inside it
    // (setFullScreen with the other state).
    void fullscreen();
    // Every terrain's surface refreshed, then a repaint.
    void invalidateTerrainSurfaces();
    // The centre marker (the POI marker) shown or not.
    void setPoiMarkerVisible(bool visible);
    // The flooding, sight-analysis and view-line dialogs, given the
    // widget's heights and shown.
    void flood();
    void sightAnalysis();
    void viewLine();
    // The sight-analysis dialog's settings move the visibility watcher:
    // the observer (position at its height, on the widget's datum), range,
    // on or off, heading, and the opening angle by 180 degrees vertically;
    // then a repaint. Nothing without the watcher.
    void changeSightAnalysisSettings(const SightAnalysisModel& model) override;
    // The file menu's terrain entries: the terrain of the action's index in
    // the terrain-action list is enabled by its check state; an action not
    // in the list changes nothing.
    virtual void toggleTerrainAction(QAction* action);
    // The shape list's object commands (ViewShapeLayer).
    void activateShapeItem();
    virtual void openSelectedLink();
    void flyToRecordingPosition();
    void exportSelectedShapeItemToGPX();
    void showSelectedShapeItemHeightProfile();
    void followSelectedPath();
    void followPath(shp::SHPObject* object);
    void flyThroughSelectedPath();
    void listSelectionChanged();
    void SHPListItemClicked(shp::SHPObject* object, Qt::MouseButton button, Vector3f position);
    virtual void initDefaultShapeFileItemActions(shp::SHPListItem* item, ContextMenuCreator* creator);
    void setCompassVisible(bool visible) override;
    void setPositionDisplay(bool visible);
    // Red-cyan stereo (quad buffers where the GL format has them).
    void setStereo(bool on);
    // Shows or hides the overview map's frame beside the view.
    void setMapVisible(bool visible) override;
    // Emits closing: the main window is about to close.
    void notifyImpendingClose();
    // Called once the map-server connection works (TerrainEngineWidgetNetwork.cpp).
    void createKeepAliveTimer() override;
    void createStatisticsTimer() override;
    // The statistics timer's slot: the main connection reports its counters,
    // then the timer starts again with 15 s while the intervals so far add
    // up to less than 60 s, else with 60 s. Nothing without the main
    // connection's adaptor.
    void sendStatistics();
    // Restarts the camera-reset timer (CAMERA_RESET_INTERVAL seconds, made
    // by createCameraResetTimer when the scene holds the key); every input
    // event of the application calls it.
    void restartCameraResetTimer();
    // Asks for a file name and saves the grabbed frame there as PNG; a file
    // that cannot be written is reported in a message box.
    void saveScreenshot();
    // The high-resolution screenshot: its dialog, then the tiled build into
    // one JPG (and the camera description when asked for); a failure is
    // shown in the "Error" message box. The view is restored in any case.
    void hiResScreenshot();
    // A link to a local ".jpg" or ".png" picture (a file URL or a plain
    // path) opens it in an image viewer and sets handled; other links, and
    // pictures on servers, are left to the caller.
    void handleURL(QString& url, bool& handled) override;
    // Full screen of the whole main window with the leave bar at the
    // bottom-right corner; leaving gives back the compass, the overview map,
    // the controller's devices, the measuring panel and the explorer panel
    // as they were on entering, and switches off stereo that was switched on
    // meanwhile. Leaving outside full screen does nothing.
    void setFullScreen(bool on) override;
    void leave_fullscreen();
    // Menu function 1 (full screen) leaves full screen; nothing otherwise.
    void processMenuFunctions(int function);
    // The height profile was shown (true) or hidden: the shape panel held
    // in the full-screen bar follows it, and the bar is placed again.
    void heightProfileAutoHidden(bool visible) override;
    // The shape list's current line flown as a video: the render dialog
    // gets the flight's length; accepted, the video renderer starts and the
    // follow-path flight is pushed on the controller. The renderer stops
    // when that flight ends (TerrainEngineWidgetPathVideo.cpp).
    void renderSelectedPath();
    // The camera dialog for high-resolution screenshots; the controller is
    // switched to "NOP" while it is open and given back its mode when it is
    // closed.
    void selectYaw();
    void measure();
    // A GPX file into the user group selected in the object list (the
    // user objects' import asks for the file), then the vector-layer
    // panel and its list are brought up to date. Nothing without user
    // objects.
    void gpxImport();
    void toggleShapes(bool shapesOn);
    void flyTo(std::string shapeName);
    // The list entry found by the name search (see SHPListView::findItem);
    // only an object entry is approached.
    void flyTo(const QString& name);
    // Flies to the position from the height and distance given; nothing
    // while a tool is active.
    void flyTo(const GeodCoordd& position, double height, double distance) override;
    // The same flight under a name of its own, for connections that must
    // not pick among the overloads.
    void flyToSlot(const GeodCoordd& position, double height, double distance);
    // Flies to the object of a list entry: points from FLYTO_DISTANCE, or
    // from their own distance in the field FLYTO_DISTANCE_FIELD names, at
    // that height; lines and areas from where their envelope fills the
    // view (at least FLYTO_DISTANCE), at half that height. Other entries
    // and geometries only update the list.
    virtual void flyToShapeItem(shp::SHPListItem* item);
    void flyToSelectedShapeItem();
    // Marks the coordinate with a waypoint (none while a path runs); a
    // coordinate outside the permitted area gives a warning box instead.
    void setPOI(const GeodCoordd& coordinates, bool active = true) override;
    // The same waypoint, also while a path runs, then a flight to it from
    // FLYTO_DISTANCE at half that height.
    void flyToCoordinates(const GeodCoordd& coordinates) override;
    // update(), for the panels that hold the view by its requests role.
    void redraw() override;
    void deleteFlyToWaypoint() override;
    // The import dialog: a GPX track or a shapefile into the user group
    // selected in the user-object list.
    void importFile();
    void controllerEvent();
    void updatePathPosition(double position, int parameterType);
    // Clamped to 0-100: 0 shows the source channel, 100 the destination,
    // values between cross-fade them. Emits blending_changed on a change.
    void setTextureBlending(int value);
    // The two channels the terrains cross-fade.
    void setTextureBlendingChannels(const std::string& first, const std::string& second);
    // The item's first default action, else a flight to the item.
    virtual void execDefaultShapeFileItemAction(shp::SHPListItem* item);

private Q_SLOTS:
    // The file dialog for a dataset ("*.wb"); true when one was chosen and added.
    bool loadTerrainDataset();
    // "Lade Shapefile": asks for a shapefile and opens it into the layer tree.
    void loadShapeFile();
    void navigation_mode_changed(std::string mode);
    // Each flips one bit of the render options word, nothing else.
    void occlusion_culling();
    void prefetching();
    void impostors();
    void stereo();
    void texture_mapping();
    void normal_mapping();
    void shape_mapping();
    void cell_rendering();
    void wireframe();
    void fog();
    void bb();
    void shape_bb();
    void shape_labels();
    void progressive();
    void toggleLODMeshes();
    void toggleLODMeshBBoxes();
    void toggleLODMeshTextureMapping();
    void toggleLODMeshWireframe();
    void toggleViewDependentLODMeshes();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Hands a press, release or move (tools::MouseEvent) to the vector
    // layer's widget for picking and hovering.
    void sendToShapes(QMouseEvent* event, int type);
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // The pointer left the view: the vector layer's and the cursor
    // position's tooltips go.
    void leaveEvent(QEvent* event) override;
    // With Control held the cursor-position tooltip follows the terrain
    // point under the pointer; a miss hides it.
    void updateCursorPositionToolTip(const QPoint& position, bool controlHeld);
    void hideCursorPositionToolTipIfShown();
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    // Makes the context current for a frame; after the widget's size changed
    // the context is bound afresh so the drawable's buffers follow the size.
    void makeCurrentForFrame();
    void paintGL() override;

    // The import dialog runs modally; tests answer it.
    virtual int runImportDialog(QDialog& dialog);

private:
    class WidgetDisplay;
    // The waypoint of setPOI and flyToCoordinates; false for a coordinate
    // outside the permitted area (after the warning box).
    bool placeWaypoint(const GeodCoordd& coordinates, bool active);
    void createMouseModes();
    // Connects the POI mode's position to the map while the marker is asked for.
    void linkPoiModeToMap();
    // Makes the overlays part over the widget's controller, heights and signals.
    void createOverlays();
    // Makes the shape layer over the widget's controller, heights and slots.
    void createShapeLayer();
    // The masked or blended surface of a new terrain, as configured. With
    // an overview terrain (a network scene's wide, coarse terrain) the
    // overview gets the masked surface instead, hidden where the main
    // terrain lies.
    void setUpTextureSurface(Terrain& terrain, Terrain* overview = nullptr);
    void installDisplay();
    // The image channel of the blend pair that a terrain's dataset lacks
    // ("" when every terrain has both, or blending is not configured).
    std::string missingBlendChannel() const;
    // Hands the watcher the first terrain's dataset and program manager and
    // the terrain the watcher (once both exist).
    void attachBoxMapWatcher();
    void requestRedrawCallback(const perf::PerformanceCounter* const counter);
    // The first polish: the cameras get the view's size, the widget is initialised.
    void initialiseOnPolish();
    void readNetworkTimeouts();
    // A frame through the controller's redraw timer, else a repaint.
    void requestFrame();
    void registerSettingsCallbacks();
    void stereoSettingChanged();
    // Initialised and the scene ready; the camera's matrices brought up to date.
    bool mousePrologue();
    bool toolTakesMouse(Qt::KeyboardModifiers modifiers) const;
    void sendToTool(QMouseEvent* event, int type);
    void emitTerrainPoint(int qtX, int qtY, bool clicked);
    // Makes the tools part over the widget's controller, heights and panels.
    void createTools();

    // The engine drawing into the widget, named as the widget, with the
    // widget as its input and (from checkOpenGL on) its display. First of
    // the members: the parts below hold references to it, so it goes last.
    std::unique_ptr<TerrainEngine> m_engine;
    // Not owned; cleared when the controller goes first.
    QPointer<QtCamController> m_camController;
    // The datasets part: local and network datasets, the map server's
    // two collections.
    std::unique_ptr<ViewDatasets> m_datasets;
    QTimer* m_keepAliveTimer = nullptr;
    QTimer* m_statisticsTimer = nullptr;
    int m_statisticsScheduled = 0;
    bool m_initialised = false;
    bool m_setupComplete = false;
    // The widget's size at the last frame's binding of the context.
    QSize m_frameBufferSize;
    std::vector<TerrainRenderingEffect*> m_renderingEffects;
    // The engine camera's matrices at the previous frame.
    float m_lastViewMatrix[16] = {};
    float m_lastProjectionMatrix[16] = {};
    // The default effect that setCamController pushed, and the widget's side
    // of every effect's frame.
    std::unique_ptr<DefaultTerrainRenderingEffect> m_defaultEffect;
    std::unique_ptr<RenderingEffectWidget> m_effectSide;
    std::unique_ptr<WidgetDisplay> m_display;
    std::unique_ptr<HeightQuery> m_heightQuery;
    std::unique_ptr<SkyBox> m_skyBox;
    std::unique_ptr<BoxMapWatcher> m_boxMapWatcher;
    // Every mask made, the current one last: the masked surfaces of the
    // terrains do not own theirs.
    std::vector<std::unique_ptr<MaskTexture>> m_masks;
    // The shape layer: the panel's registration, the object actions and
    // commands of its list, the table of contents, the reference frame.
    std::unique_ptr<ViewShapeLayer> m_shapeLayer;
    shp::SHPObject* m_flyToWaypoint = nullptr;
    // The list holding the waypoint's entry and shapefile.
    QPointer<shp::SHPListView> m_waypointList;
    UserObjectsAccess* m_userObjects = nullptr;
    std::unique_ptr<MouseModeManager> m_mouseModes;
    MouseMode* m_toolMouseMode = nullptr;
    MouseMode* m_blendMouseMode = nullptr;
    std::vector<QAction*> m_terrainActions;
    HeightProfileModel* m_heightProfile = nullptr; // a child
    QPointer<shp::SHPSearchWidget> m_ownSearchWidget;
    // Made by initUserGeoObjects, deleted by releaseUserGeoObjects.
    std::unique_ptr<UserObjectsPart> m_ownUserObjects;
    float m_stereoParameters[2] = { 0.0f, 0.0f };
    QTimer* m_cameraResetTimer = nullptr;
    bool m_textureBlendingEnabled = false;
    int m_blendValue = -1;
    bool m_cameraInputWasEnabled = true;
    bool m_pathRunning = false;
    bool m_colorPickingEnabled = true;
    // The dialogs waiting for a clicked point, and whether the press of the
    // click under way came while one waited.
    QList<QPointer<QObject>> m_pointRequests;
    bool m_pressGivesPoint = false;
    bool m_sceneReady = false;
    bool m_terrainReady = false;
    bool m_glStarted = false;
    bool m_colorPickingOffscreen = false;
    // The widget's slots in the vertex-program registries.
    unsigned m_firstProgramSlot = 0;
    unsigned m_secondProgramSlot = 0;
    unsigned m_biquadraticProgramSlot = 0;
    // The overview map and its tool window (a child of the widget).
    std::unique_ptr<OverviewMap> m_overviewMap;
    QPointer<QWidget> m_measureWidget;
    // Makes the picture and full-screen parts over the widget.
    void createCaptureParts();
    // The video of renderSelectedPath and its flight.
    std::unique_ptr<PathVideo> m_pathVideo;
    // The position line, tooltips, decorations and performance display.
    std::unique_ptr<ViewOverlays> m_overlays;
    // Pictures of the view, image links and the screenshot dialogs.
    std::unique_ptr<ViewCapture> m_capture;
    // Full screen with its leave bar.
    std::unique_ptr<FullScreen> m_fullScreen;
    // The tools' set-up and the view following the active tool.
    std::unique_ptr<ViewTools> m_tools;
    // The process-wide hooks this view set: the icon factory's repaint, the
    // user settings store's save hook, the settings dialog's view entries
    // and the GPX driver's heights. Each is let go by this view alone.
    OwnedHook m_iconRepaintHook;
    OwnedHook m_saveHook;
    OwnedHook m_settingsHook;
    OwnedHook m_gpxHeightsHook;
};
