#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/gl/EngineKeys.h"
#include "engine/render/TerrainEngine.h"
#include "foundation/Angles.h"
#include "shapelib/ShapeKeys.h"
#include "terrain/widget/FullScreen.h"
#include "terrain/widget/HeightProfileModel.h"
#include "terrain/widget/NetworkDatasetLoader.h"
#include "terrain/widget/OverviewMap.h"
#include "terrain/widget/ViewDatasets.h"
#include "terrain/widget/ViewOverlays.h"
#include "terrain/widget/ViewShapeLayer.h"
#include "terrain/widget/ViewTools.h"
#include "terrain/widget/capture/PathVideo.h"
#include "terrain/widget/capture/ViewCapture.h"

#include "shapelib/OGR_GPX_Driver.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "terrain/widget/UserObjectsAccess.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "config/NetworkSettings.h"
#include "config/UserScopeSettings.h"
#include "config/UserSettingsStore.h"
#include "engine/gl/GridOptions.h"
#include "engine/gl/GLContextRecord.h"
#include "engine/gl/Camera.h"
#include "engine/gl/DisplayAPI.h"
#include "engine/render/BoxMapWatcher.h"
#include "engine/render/FloodingModelRenderStage.h"
#include "engine/imagery/ProjectedTextureRenderStage.h"
#include "engine/render/GLSLTerrainSurface.h"
#include "engine/render/GizmoRenderStage.h"
#include "engine/render/PlaceableMeshRenderStage.h"
#include "engine/render/GridLabelsRenderStage.h"
#include "engine/heights/HeightQuery.h"
#include "engine/gl/MaskTexture.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/StereoRenderStageList.h"
#include "engine/render/SHPIconFactory.h"
#include "shapelib/SHPWidget.h"
#include "engine/render/ShadingLanguageVersion.h"
#include "engine/render/SkyBox.h"
#include "engine/render/Terrain.h"
#include "engine/render/TextureBlendSettings.h"
#include "engine/lod/WatcherVisitor.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "foundation/Log.h"
#include "foundation/PerformanceCounter.h"
#include "overlaylib/Compass.h"
#include "overlaylib/LogoOverlay.h"
#include "overlaylib/OverlayManager.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/navigation/MouseModeManager.h"
#include "terrain/base/tools/Tool.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "terrain/widget/tools/ChainedTool.h"
#include "foundation/FolderRegistry.h"

#include <QPixmap>
#include "terrain/base/ShortcutRegistry.h"
#include "terrain/base/ThreadSafeMessages.h"
#include "engine/render/TerrainRenderingEffect.h"
#include "terrain/widget/TerrainExceptionReasons.h"
#include "terrain/widget/SettingsCallbacks.h"
#include "terrain/widget/capture/VideoRenderer.h"
#include "config/ConfigKeys.h"
#include "terrain/widget/WidgetKeys.h"

#include <QEvent>
#include <QDialog>
#include <QFrame>
#include <QGLContext>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

using ini_parameters::IniParameter;

const IniParameter<bool> floodingAvailable("AVAILABILITY/FLOODINGMODEL_DIALOG", false);
const IniParameter<bool> colorPickingKey("COLOR_PICKING_ENABLE", true);
const IniParameter<std::string> glslMinVersionKey("GLSL_MIN_VERSION", "3.30");
const IniParameter<bool> glslEnabledKey("GLSL_ENABLED", false);
// The names of the process-wide hooks whose holders come and go (one user
// settings store at a time, the GPX driver registered anew).
const char saveHookSlot = 0;
const char gpxHeightsSlot = 0;
const IniParameter<float>& defaultTimeoutKey = networkDefaultTimeoutKey;
const IniParameter<float>& resourceListTimeoutKey = networkResourceListTimeoutKey;
const IniParameter<float>& resourceTimeoutKey = networkResourceTimeoutKey;

// A time-out that is not positive is replaced by its default.
float timeout(const IniParameter<float>& parameter)
{
    const float value = parameter.get();
    if (value > 0.0f)
        return value;
    logging::warning(logging::Normal) << "Invalid timeout for " << parameter.key() << " specified: " << value;
    return parameter.defaultValue();
}

QGLFormat widgetFormat()
{
    QGLFormat format = QGLFormat::defaultFormat();
    format.setDoubleBuffer(true);
    format.setDepth(true);
    format.setAlpha(true);
    format.setStencil(true);
    return format;
}

// The numbered settings callbacks this widget fills.

} // namespace

// The engine's display: the widget's own size.
class TerrainEngineWidget::WidgetDisplay : public DisplayAPI {
public:
    explicit WidgetDisplay(const QWidget& widget)
        : m_widget(widget)
    {
    }
    bool init() override { return true; }
    int getWidth() const override { return m_widget.width(); }
    int getHeight() const override { return m_widget.height(); }

private:
    const QWidget& m_widget;
};

EngineView* createEngineView(QWidget* parent, const char* name)
{
    return new TerrainEngineWidget(parent, name);
}

TerrainEngineWidget* engineWidgetOf(EngineView* view)
{
    return static_cast<TerrainEngineWidget*>(view);
}

TerrainEngineWidget::TerrainEngineWidget(QWidget* parent, const char* name)
    : EngineView(new QGLContext(widgetFormat()), parent, name)
    , m_engine(std::make_unique<TerrainEngine>(nullptr, this, name))
    , m_datasets(std::make_unique<ViewDatasets>())
{
    // The effects swap the buffers themselves, after the scene and before
    // the frame's closing work.
    setAutoBufferSwap(false);

    if (keys::gridAvailable.get())
        m_engine->getSceneList().addStage(TerrainEngine::GridLabelsPriority, &GridLabelsRenderStage::instance(), 0);
    // The coordinate grid over the shaded terrain is the user's choice
    // ("Optionen", "Gitternetz"), kept with the user's settings: a user who
    // has not chosen yet, or a scene without the grid, starts without it.
    if (!keys::gridAvailable.get() || !UserSettingsStore::exists()
        || !UserSettingsStore::instance().settings().contains(QStringLiteral("Grid/GridEnabled")))
        GridOptions::instance().enabled = false;

    m_engine->getSceneList().addStage(TerrainEngine::GizmoPriority, &GizmoRenderStage::instance(), 0);
    // The view cones of the projected photographs.
    m_engine->getSceneList().addStage(TerrainEngine::ProjectedTexturePriority, &ProjectedTextureRenderStage::instance(), 0);
    if (floodingAvailable.get())
        m_engine->getSceneList().addStage(TerrainEngine::FloodingModelPriority, &FloodingModelRenderStage::instance(), 0);

    registerSettingsCallbacks();
    // An icon image that arrives later (a download) is drawn at the next frame.
    m_iconRepaintHook.set(
        &shp::SHPIconFactory::instance(),
        [this] { shp::SHPIconFactory::instance().setRepaint([this] { update(); }); },
        [] { shp::SHPIconFactory::instance().setRepaint(nullptr); });

    const INIFile& ini = INIFile::instance();
    m_colorPickingEnabled = colorPickingKey.get();
    m_textureBlendingEnabled = ini.getBoolOr(keys::textureBlendEnable);
    m_blendValue = -1;
    m_engine->setEyeSeparation(keys::eyeSeparation.get(ini));
    m_engine->setFocalLength(keys::focalLength.get(ini));

    m_camController = nullptr;
    m_pathRunning = false;
    setMouseTracking(true);
    createOverlays();
    createShapeLayer();
    Q_EMIT flags_changed();
    Q_EMIT poi_marker_active_changed(false);
    setFocusPolicy(Qt::StrongFocus);

    m_sceneReady = false;
    perf::PerformanceCounter::counterDisplayChanged().connect(this, &TerrainEngineWidget::requestRedrawCallback);
    createTools();

    readNetworkTimeouts();
    if (m_textureBlendingEnabled)
        setTextureBlending(ini.getIntClamped(keys::textureBlendValue, 0, 100));

    // The height datum the user chose in an earlier run (the store keeps
    // it with the other user settings); codes outside 1-4 leave the scene's.
    setOSDHeightDatum(UserSettingsStore::instance().osdHeightDatum());
    // The store calls the hook at the start of every save.
    m_saveHook.set(
        &saveHookSlot,
        [this] {
            if (UserSettingsStore::exists())
                UserSettingsStore::instance().setSaveHook(
                    [this](UserScopeSettings& settings) { saveViewSettings(settings); });
        },
        [] {
            if (UserSettingsStore::exists())
                UserSettingsStore::instance().setSaveHook(nullptr);
        });
    createCameraResetTimer();
    createMouseModes();
    m_overviewMap = std::make_unique<OverviewMap>(*this, *m_engine, [this] { Q_EMIT flags_changed(); });
    createCaptureParts();
    connect(this, &TerrainEngineWidget::menuFunctionActivated, this, &TerrainEngineWidget::processMenuFunctions);
}

void TerrainEngineWidget::createMouseModes()
{
    m_mouseModes = std::make_unique<MouseModeManager>(this);
    // The tool's cursor unless Shift alone hands the mouse back to the
    // camera; the blend cursor with Alt.
    m_toolMouseMode = m_mouseModes->addMode(
        1, Qt::KeyboardModifiers(QFlag(int(0xFDFFFFFFu))), true, QCursor(Qt::ArrowCursor));
    m_toolMouseMode->enabled = false;
    bool found = false;
    const std::string blendImage = FolderRegistry::resolve(0, "blend.png", &found);
    QPixmap blendPixmap;
    const QCursor blendCursor = found && blendPixmap.load(QString::fromStdString(blendImage))
        ? QCursor(blendPixmap)
        : QCursor(Qt::SizeHorCursor);
    m_blendMouseMode = m_mouseModes->addMode(2, Qt::AltModifier, false, blendCursor);
    m_blendMouseMode->enabled = m_textureBlendingEnabled;
    m_mouseModes->applyCurrentMode();
}

TerrainEngineWidget::~TerrainEngineWidget()
{
    // What the widget lets go below belongs to its own context's record.
    GLContextRecord::Scope recordScope(m_engine->contextRecord().get());
    // A running height-profile worker is stopped and joined while the
    // widget it asks is still whole.
    if (m_heightProfile)
        m_heightProfile->setPath(nullptr);
    // A video of this view ends with it: the flight clock is let go.
    if (VideoRenderer::instance().engineWidget() == this)
        VideoRenderer::instance().setEngineWidget(nullptr);
    // The panel's list must not keep the widget's menu actions.
    if (shapeWidget())
        setShapeWidget(nullptr);
    releaseUserGeoObjects();
    deleteFlyToWaypoint();
    // GPX files opened later find no heights of this view.
    m_gpxHeightsHook.release();
    // The cursor manager filters the application's events: it goes first.
    m_toolMouseMode = nullptr;
    m_blendMouseMode = nullptr;
    m_mouseModes.reset();
    m_shapeLayer->releaseTerrainInfo();
    // A shape panel held in the full-screen bar goes back to its own
    // window first; the bar is a window of its own.
    m_fullScreen.reset();
    // The map's terrain and textures go while the shared contexts are there.
    m_overviewMap.reset();
    m_overlays->releaseGL();
    m_tools->viewClosing();
    // Each process-wide hook this view set is let go; one that another
    // view set since stays with that view.
    m_settingsHook.release();
    perf::PerformanceCounter::counterDisplayChanged().disconnect(this, &TerrainEngineWidget::requestRedrawCallback);
    m_saveHook.release();
    // The map server's shape data must not reach a widget that is gone.
    m_shapeLayer->releaseTocHook();
    makeCurrent();
    if (m_glStarted) {
        for (const std::unique_ptr<MaskTexture>& mask : m_masks)
            mask->deleteTexture();
        // The shared terrain shader was compiled in this widget's context.
        GLSLDefaultTerrainSurface::releaseFragmentShader();
        WatcherVisitor::releaseDepthShader();
        VertexProgramRegistry::first().releaseWidgetSlot(m_firstProgramSlot);
        VertexProgramRegistry::second().releaseWidgetSlot(m_secondProgramSlot);
        VertexProgramRegistry::biquadratic().releaseWidgetSlot(m_biquadraticProgramSlot);
        // The placed models were drawn in this context.
        PlaceableMeshRenderStage::instance().releaseGL();
    }
    // The textures of the sky, the compass and the logo belong to this
    // widget's context.
    m_iconRepaintHook.release();
    if (m_glStarted) {
        shp::SHPIconFactory::instance(false).clear();
        shp::SHPIconFactory::instance(true).clear();
    }
    if (m_camController)
        m_camController->setCamera(nullptr);
}

// The settings dialog reaches the view's settings through its entries: the
// pixel error, progressive rendering, eye separation and focal length, and
// the position display's format, info type and height datum codes.
void TerrainEngineWidget::registerSettingsCallbacks()
{
    ViewSettingsEntries entries;
    entries.owner = this;
    entries.pixelError = [this] { return m_engine->getRenderOptions().pixelError; };
    entries.progressiveRendering = [this] { return m_engine->isProgressiveRendering(); };
    entries.eyeSeparation = [this] { return m_engine->getEyeSeparation(); };
    entries.focalLength = [this] { return m_engine->getFocalLength(); };
    // The LOD pass reads the pixel error at the next frame: draw one, so
    // that the new detail shows without waiting for a camera move.
    entries.setPixelError = [this](float value) {
        if (m_engine->getRenderOptions().pixelError == value)
            return;
        m_engine->getRenderOptions().pixelError = value;
        update();
    };
    entries.setProgressiveRendering = [this](bool on) {
        m_engine->getRenderOptions().setFlag(RenderOptions::PROGRESSIVE_RENDERING, on);
        Q_EMIT flags_changed();
    };
    entries.setEyeSeparation = [this](float value) {
        m_engine->setEyeSeparation(value);
        stereoSettingChanged();
    };
    entries.setFocalLength = [this](float value) {
        m_engine->setFocalLength(value);
        stereoSettingChanged();
    };
    // An OSD_FORMAT the display does not know reads as degrees, minutes and
    // seconds, which is what it shows then.
    entries.osdFormat = [this] {
        const int format = osdFormat();
        return format == 0 ? 1 : format;
    };
    entries.osdInfoType = [this] { return osdInfoType(); };
    entries.osdHeightDatum = [this] { return m_overlays->osdHeightDatum(); };
    entries.setOsdFormat = [this](int code) { setOSDFormat(code); };
    entries.setOsdInfoType = [this](int code) { setOSDInfoType(code); };
    entries.setOsdHeightDatum = [this](int code) { setOSDHeightDatum(code); };
    m_settingsHook.set(
        &SettingsCallbacks::instance().view,
        [entries = std::move(entries)] { SettingsCallbacks::instance().view = entries; },
        [] { SettingsCallbacks::instance().view = ViewSettingsEntries(); });
}

void TerrainEngineWidget::stereoSettingChanged()
{
    Q_EMIT flags_changed();
    if (m_engine->getRenderOptions().hasFlag(RenderOptions::STEREO_RENDERING) && m_camController)
        m_camController->requestRedraw();
}

void TerrainEngineWidget::readNetworkTimeouts()
{
    const float defaultTimeout = timeout(defaultTimeoutKey);
    const float listTimeout = timeout(resourceListTimeoutKey);
    const float fileTimeout = timeout(resourceTimeoutKey);
    logging::message() << "Setting Timeouts:\n"
                        << "Default timeout: " << defaultTimeout << "\n"
                        << "Persistent resource list timeout:" << listTimeout << "\n"
                        << "Persistent resource file timeout:" << fileTimeout;
    m_datasets->setTimeouts(defaultTimeout, listTimeout, fileTimeout);
}

bool TerrainEngineWidget::checkOpenGL()
{
    if (m_glStarted)
        return true;
    makeCurrent();
    installDisplay();
    // The engine's start-up: the widget as display and input, the timer,
    // the GL extensions, the default GL state and the camera's viewport.
    if (!m_engine->initialize()) {
        logging::error() << "GLEW initialisation failed!";
        throw TerrainExceptionReasons::exception(TerrainExceptionReasons::OpenGLInitFailed, false);
    }
    // The view's programs, shaders, overlays, placed models and delete
    // queue hang on its context's record from here on.
    m_engine->openContextRecord();
    checkGLSLSupport(glslMinVersionKey.get(), glslEnabledKey.get());
    checkRequirements();
    m_colorPickingOffscreen = initColorPicking();
    // ARB vertex programs belong to one context: the widget draws with its
    // own slot in each registry.
    m_firstProgramSlot = VertexProgramRegistry::first().allocateWidgetSlot();
    m_secondProgramSlot = VertexProgramRegistry::second().allocateWidgetSlot();
    m_biquadraticProgramSlot = VertexProgramRegistry::biquadratic().allocateWidgetSlot();
    // The placed models of this view (the stage of its context's record),
    // only where the scene offers placing them.
    if (keys::placeableMeshes.get())
        m_engine->getSceneList().addStage(TerrainEngine::PlaceableMeshPriority, &PlaceableMeshRenderStage::instance(), 0);
    m_overlays->createDecorations();
    // The watcher of the visibility analysis, before every other stage;
    // it renders nothing until it is enabled.
    if (isGLSLSupported()) {
        m_boxMapWatcher = std::make_unique<BoxMapWatcher>();
        m_engine->getSceneList().addStage(TerrainEngine::BoxMapWatcherPriority, m_boxMapWatcher.get(), 0);
        attachBoxMapWatcher();
    }
    // The sky behind everything, when the configuration names its six images.
    auto skyBox = std::make_unique<SkyBox>();
    if (skyBox->loadImages()) {
        m_skyBox = std::move(skyBox);
        m_engine->getSceneList().addStage(TerrainEngine::SkyBoxPriority, m_skyBox.get(), 0);
    }
    m_glStarted = true;
    return true;
}

void TerrainEngineWidget::attachBoxMapWatcher()
{
    if (!m_boxMapWatcher || m_engine->getTerrains().empty())
        return;
    Terrain* first = m_engine->getTerrains().front();
    m_boxMapWatcher->setDataset(first->dataset());
    m_boxMapWatcher->setProgramManager(first->getProgramManager());
    first->setBoxMapWatcher(m_boxMapWatcher.get());
}

void TerrainEngineWidget::installDisplay()
{
    if (!m_display)
        m_display = std::make_unique<WidgetDisplay>(*this);
    m_engine->setDisplay(m_display.get());
}

void TerrainEngineWidget::setCamController(QtCamController* controller)
{
    m_camController = controller;
    if (controller) {
        controller->setCamera(&m_engine->getCamera());
        connect(controller, &QtCamController::navigationModeChanged, this,
            &TerrainEngineWidget::navigation_mode_changed);
        connect(controller, &QtCamController::saveScreenshotTriggered, this, &TerrainEngineWidget::saveScreenshot);
        connect(controller, &QtCamController::measureTriggered, this, &TerrainEngineWidget::measure);
        connect(controller, &QtCamController::gpxImportTriggered, this, &TerrainEngineWidget::gpxImport);
        connect(controller, &QtCamController::shapesToggled, this, &TerrainEngineWidget::toggleShapes);
        connect(controller, &QtCamController::flyToTriggered, this, qOverload<std::string>(&TerrainEngineWidget::flyTo));
        connect(controller, &QtCamController::pathPositionChanged, this, &TerrainEngineWidget::updatePathPosition);
        connect(
            controller, &QtCamController::controllerEventTriggered, this, &TerrainEngineWidget::controllerEvent);
    }
    m_defaultEffect = std::make_unique<DefaultTerrainRenderingEffect>(effectSide(), controller);
    pushRenderingEffect(m_defaultEffect.get());
}

void TerrainEngineWidget::pushRenderingEffect(TerrainRenderingEffect* effect)
{
    effect->bindMakeCurrent([this] { makeCurrentForFrame(); });
    effect->bindPop([this] { popRenderingEffect(); });
    m_renderingEffects.push_back(effect);
}

void TerrainEngineWidget::popRenderingEffect()
{
    if (m_renderingEffects.empty()) {
        logging::error() << "Pop rendering effect called although no rendering effect is in use!";
        return;
    }
    m_renderingEffects.pop_back();
}

bool TerrainEngineWidget::addIsoSurface(const std::string& path, float level, bool enciphered)
{
    if (enciphered) {
        logging::error() << "enciphered iso surfaces cannot be read: " << path;
        return false;
    }
    if (!m_heightQuery) {
        m_heightQuery = std::make_unique<HeightQuery>(
            getDatum(), INIFile::instance().getDoubleOr(keys::groundPosSmoothingHeight));
        // GPX files opened from now on are placed on these heights.
        m_gpxHeightsHook.set(
            &gpxHeightsSlot,
            [this] {
                if (OGR_GPX_Driver* gpx = shp::gpxDriver())
                    gpx->setHeights(m_heightQuery.get());
            },
            [heights = m_heightQuery.get()] { shp::gpxDriverHeightsGone(heights); });
    }
    // The configuration does not say which kind a file is: an Isofield
    // file is tried first, then the GDAL raster readers.
    bool placed = false;
    const bool loaded
        = m_heightQuery->addSurface(path, level, true, &placed) || m_heightQuery->addSurface(path, level, false, &placed);
    // Without its heights every height reads as unknown: the user is told
    // which file it is and why (the log has the reader's details).
    if (!loaded || !placed) {
        const QString reason = !loaded
            ? tr("sie ist weder eine Isofield-Höhendatei noch ein Höhenraster, das GDAL lesen kann")
            : tr("ihr Koordinatensystem ist unbekannt, keine Position findet ihre Höhen");
        ThreadSafeMessages::postInformation(tr("Höhendatei"),
            tr("Die Höhendatei %1 (ISO_SURFACE_FILE) kann nicht gelesen werden: %2. Ohne sie sind die angezeigten "
               "Höhen nicht die des Geländes; err.log nennt Einzelheiten.")
                .arg(QString::fromStdString(path).toHtmlEscaped(), reason));
    }
    return loaded;
}

void TerrainEngineWidget::setSceneReady(bool ready)
{
    m_sceneReady = ready;
    if (ready && m_camController)
        m_camController->requestRedraw();
}

void TerrainEngineWidget::setTerrainReady(bool ready)
{
    m_terrainReady = ready;
    if (ready && m_camController)
        m_camController->requestRedraw();
}

void TerrainEngineWidget::overviewCameraPose(Vector3d& position, Vector3d& target, Vector3d& up)
{
    // Above the centre of the first terrain's box, looking straight down,
    // north up: at twice the centre's height, or higher where the box's
    // diagonal would not fit into the 40 degrees of the view from there (a
    // dataset of many kilometres seen from a few hundred metres shows one
    // colour). Without a terrain: the earth from two radii out over
    // latitude 0, longitude 0.
    const Datum datum = getDatum();
    Vector3d centre(datum.a, 0.0, 0.0);
    double diagonal = 0.0;
    if (!m_engine->getTerrains().empty()) {
        Vector3d minimum, maximum;
        m_engine->getTerrains().front()->getBounds(minimum, maximum);
        centre = (minimum + maximum) * 0.5;
        diagonal = (maximum - minimum).length();
    }
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    datum.cartesianToGeodetic(centre, latitude, longitude, height);
    if (m_engine->getTerrains().empty())
        height = datum.a;
    const double fitting = std::isfinite(diagonal) ? diagonal / (2.0 * std::tan(20.0 * angles::degToRad)) : 0.0;
    datum.geodeticToCartesian(latitude, longitude, std::max(2.0 * height, height + fitting), position);
    target = centre;
    up = datum.northVector(latitude, longitude);
}

Camera* TerrainEngineWidget::getCamera() { return &m_engine->getCamera(); }

Datum TerrainEngineWidget::getDatum() const
{
    return Datum::sphere(6378137.0);
}

Datum TerrainEngineWidget::pickedPointDatum() const
{
    if (!m_engine->getTerrains().empty())
        if (const Terrain* first = m_engine->getTerrains().front()) {
            const Datum datum = first->getDatum();
            if (datum.semiMajorAxis() > 0.0)
                return datum;
        }
    return getDatum();
}

bool TerrainEngineWidget::getBBoxMinMaxHeight(
    const Vector3f& position, unsigned terrainIndex, float& minHeight, float& maxHeight)
{
    return m_engine->getBBoxMinMaxHeight(position, terrainIndex, minHeight, maxHeight);
}

Vector3f TerrainEngineWidget::projectPoint(const Vector3f& point)
{
    const Vector3d window = m_engine->getCamera().projectToWindow(Vector3d(point.x, point.y, point.z));
    return Vector3f(float(window.x), float(window.y), float(window.z));
}

void TerrainEngineWidget::requestRedrawCallback(const perf::PerformanceCounter* const)
{
    if (m_camController)
        m_camController->requestRedraw();
}

// ---- Qt events ----

bool TerrainEngineWidget::event(QEvent* event)
{
    // The view's handlers reach their context's overlays, stages and
    // programs whichever GL context was current last.
    GLContextRecord::Scope recordScope(m_engine->contextRecord().get());
    if (event->type() == QEvent::Polish && !m_initialised)
        initialiseOnPolish();
    else if (event->type() == QEvent::Show && m_overviewMap)
        m_overviewMap->viewShown();
    else if (event->type() == QEvent::Move && m_overviewMap)
        m_overviewMap->place();
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && m_fullScreen)
        m_fullScreen->place();
    return EngineView::event(event);
}

void TerrainEngineWidget::initializeGL()
{
    checkOpenGL();
}

void TerrainEngineWidget::resizeGL(int width, int height)
{
    m_engine->getCamera().setViewport(width, height, 0, 0, 1.0);
    m_engine->getViewportCamera().setViewport(width, height, 0, 0, 1.0);
    OverlayManager::instance()->resize(0, 0, width, height);
    if (m_overviewMap)
        m_overviewMap->place();
    if (m_fullScreen && m_fullScreen->bar()->isVisible())
        m_fullScreen->place();
}

void TerrainEngineWidget::makeCurrentForFrame()
{
    makeCurrent();
    if (size() == m_frameBufferSize)
        return;
    // A window's GL buffers can keep the size the window had when the
    // context was first bound to it (a widget resized before it was shown
    // is bound while its native window still has the default size); the
    // software drivers take the window's present size only at a swap. So
    // before the first frame and after each change of size a cleared
    // picture is swapped once, and the frame then fills the whole widget.
    m_frameBufferSize = size();
    glDrawBuffer(GL_BACK);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    swapBuffers();
}

void TerrainEngineWidget::paintGL()
{
    // Before all three hold nothing is drawn: the previous picture stays.
    if (!m_initialised || !m_setupComplete || !(m_sceneReady || m_terrainReady) || m_renderingEffects.empty())
        return;
    // The frame draws the whole widget, and the level of detail is chosen
    // for it: a viewport set before the widget had its size (the first
    // polish, the GL start-up) is brought to the widget's size.
    int viewportWidth = 0, viewportHeight = 0;
    m_engine->getCamera().getViewportSize(viewportWidth, viewportHeight);
    // A frame grab keeps the viewport it is given (a tile of a larger picture).
    if (!(m_capture && m_capture->grabbing()) && (viewportWidth != width() || viewportHeight != height()) && width() > 0
        && height() > 0)
        resizeGL(width(), height());
    m_renderingEffects.back()->setClear(true);
    m_renderingEffects.back()->requestRedraw(true);
}

// ---- slots ----

void TerrainEngineWidget::controllerEvent()
{
    updateGL();
    if (m_overviewMap)
        m_overviewMap->repaint();
}

void TerrainEngineWidget::navigation_mode_changed(std::string mode)
{
    // The POI marker belongs to the POI mode.
    m_overlays->navigationModeChanged(mode);
}

void TerrainEngineWidget::gpxImport()
{
    if (!m_userObjects)
        return;
    m_userObjects->importFromGPX();
    if (shp::SHPWidget* panel = shapeWidget()) {
        panel->update();
        if (shp::SHPListView* list = panel->listView())
            list->viewport()->update();
    }
}

void TerrainEngineWidget::occlusion_culling() { m_engine->getRenderOptions().toggleFlag(RenderOptions::OCCLUSION_CULLING); }
void TerrainEngineWidget::prefetching() { m_engine->getRenderOptions().toggleFlag(RenderOptions::PREFETCHING); }
void TerrainEngineWidget::impostors() { m_engine->getRenderOptions().toggleFlag(RenderOptions::IMPOSTORS); }
void TerrainEngineWidget::stereo() { m_engine->getRenderOptions().toggleFlag(RenderOptions::STEREO_RENDERING); }
void TerrainEngineWidget::texture_mapping() { m_engine->getRenderOptions().toggleFlag(RenderOptions::TEXTURE_MAPPING); }
void TerrainEngineWidget::normal_mapping() { m_engine->getRenderOptions().toggleFlag(RenderOptions::NORMAL_MAPPING); }
void TerrainEngineWidget::shape_mapping() { m_engine->getRenderOptions().toggleFlag(RenderOptions::SHAPE_MAPPING); }
void TerrainEngineWidget::cell_rendering() { m_engine->getRenderOptions().toggleFlag(RenderOptions::CELL_RENDERING); }
void TerrainEngineWidget::wireframe() { m_engine->getRenderOptions().toggleFlag(RenderOptions::WIREFRAME); }
void TerrainEngineWidget::fog() { m_engine->getRenderOptions().toggleFlag(RenderOptions::FOG); }
void TerrainEngineWidget::bb() { m_engine->getRenderOptions().toggleFlag(RenderOptions::BOUNDING_BOXES); }
void TerrainEngineWidget::shape_bb() { m_engine->getRenderOptions().toggleFlag(RenderOptions::SHAPE_BOUNDING_BOXES); }
void TerrainEngineWidget::shape_labels() { m_engine->getRenderOptions().toggleFlag(RenderOptions::LABELS); }
void TerrainEngineWidget::progressive() { m_engine->getRenderOptions().toggleFlag(RenderOptions::PROGRESSIVE_RENDERING); }
void TerrainEngineWidget::toggleLODMeshes() { m_engine->getRenderOptions().toggleFlag(RenderOptions::RENDER_LODMESHES); }
void TerrainEngineWidget::toggleLODMeshBBoxes()
{
    m_engine->getRenderOptions().toggleFlag(RenderOptions::LODMESH_BOUNDING_BOXES);
}
void TerrainEngineWidget::toggleLODMeshTextureMapping()
{
    m_engine->getRenderOptions().toggleFlag(RenderOptions::LODMESH_TEXTURE_MAPPING);
}
void TerrainEngineWidget::toggleLODMeshWireframe()
{
    m_engine->getRenderOptions().toggleFlag(RenderOptions::LODMESH_WIREFRAME);
}
void TerrainEngineWidget::toggleViewDependentLODMeshes()
{
    m_engine->getRenderOptions().toggleFlag(RenderOptions::VIEW_DEPENDENT_LODMESHES);
}

// ---- mouse and keys ----
//
// The camera's mouse device filters the widget's events and sees them
// first; the handlers below decide what goes to the active tool and
// suspend or resume that device. Positions handed to tools and picks count
// y from the bottom: y = height - Qt y.

namespace {

const ini_parameters::IniParameter<int> blendWheelSpeedKey("TMAP_BLEND_WHEEL_SPEED", 10);

int toolButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return tools::MouseEvent::Left;
    case Qt::RightButton:
        return tools::MouseEvent::Right;
    case Qt::MiddleButton:
        return tools::MouseEvent::Middle;
    default:
        return tools::MouseEvent::NoButton;
    }
}

int toolMouseState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    int state = 0;
    if (modifiers & Qt::AltModifier)
        state |= tools::MouseEvent::Alt;
    if (modifiers & Qt::ControlModifier)
        state |= tools::MouseEvent::Control;
    if (modifiers & Qt::ShiftModifier)
        state |= tools::MouseEvent::Shift;
    if (buttons & Qt::LeftButton)
        state |= tools::MouseEvent::LeftHeld;
    if (buttons & Qt::RightButton)
        state |= tools::MouseEvent::RightHeld;
    if (buttons & Qt::MiddleButton)
        state |= tools::MouseEvent::MiddleHeld;
    return state;
}

} // namespace

Vector3f TerrainEngineWidget::pickPoint(int x, int y, bool& hit)
{
    hit = false;
    if (!m_glStarted || !isValid())
        return Vector3f();
    makeCurrent();
    const Vector3d point = m_engine->getCamera().pickDepth(x, y, hit);
    return Vector3f(float(point.x), float(point.y), float(point.z));
}

bool TerrainEngineWidget::mousePrologue()
{
    if (!m_initialised || !m_sceneReady)
        return false;
    Camera& camera = m_engine->getCamera();
    if (camera.isChanged()) {
        camera.update();
        camera.setChanged(false);
    }
    return true;
}

bool TerrainEngineWidget::toolTakesMouse(Qt::KeyboardModifiers modifiers) const
{
    return m_tools->activeTool() && m_tools->activeTool()->wantsMouseEvents()
        && !(modifiers & (Qt::ShiftModifier | Qt::AltModifier));
}

void TerrainEngineWidget::sendToTool(QMouseEvent* event, int type)
{
    // The tool mouse record.
    const int button = type == tools::MouseEvent::Move ? 0 : toolButton(event->button());
    const int x = event->pos().x();
    const int y = height() - event->pos().y();
    const int state = toolMouseState(event->buttons(), event->modifiers());
    const tools::PickFunction pick = [this](int px, int py, bool& hit) { return pickPoint(px, py, hit); };
    const tools::ProjectFunction project = [this](const Vector3f& point) { return projectPoint(point); };
    if (m_glStarted && isValid())
        makeCurrent();
    m_tools->activeTool()->handleMouseEvent(type, button, x, y, state, pick, project);
}

void TerrainEngineWidget::emitTerrainPoint(int qtX, int qtY, bool clicked)
{
    bool hit = false;
    const Vector3f point = pickPoint(qtX, height() - qtY, hit);
    if (!hit)
        return;
    double latitude = 0, longitude = 0, pointHeight = 0;
    if (!pickedPointDatum().cartesianToGeodetic(Vector3d(point.x, point.y, point.z), latitude, longitude, pointHeight))
        return;
    if (clicked)
        Q_EMIT coordinateClicked(GeodCoordd(latitude, longitude), pointHeight);
    else
        Q_EMIT coordinateCursorMove(GeodCoordd(latitude, longitude), pointHeight);
}

void TerrainEngineWidget::sendToShapes(QMouseEvent* event, int type)
{
    // The vector layer picks only while no tool takes the mouse, and only
    // inside the view.
    shp::SHPWidget* panel = shapeWidget();
    if (!panel || (m_tools->activeTool() && m_tools->activeTool()->wantsMouseEvents())
        || !rect().contains(event->pos()))
        return;
    bool hit = false;
    const int x = event->pos().x();
    const int y = height() - event->pos().y();
    const Vector3f world = pickPoint(x, y, hit);
    if (type == tools::MouseEvent::DoubleClick) {
        panel->mouseDoubleClicked(event, x, y);
    } else if (type == tools::MouseEvent::Press) {
        if (hit || m_colorPickingEnabled)
            panel->mousePressed(event, x, y, world);
    } else if (type == tools::MouseEvent::Release) {
        panel->mouseReleased(event, x, y, world);
    } else {
        panel->mouseMoved(event, x, y, world);
    }
}

void TerrainEngineWidget::mousePressEvent(QMouseEvent* event)
{
    if (!mousePrologue())
        return;
    if (toolTakesMouse(event->modifiers()))
        sendToTool(event, tools::MouseEvent::Press);
    else if (m_camController)
        m_camController->setMouseSuspended(false);
    // A dialog waiting for a point takes the click alone.
    m_pressGivesPoint = pointRequested();
    if (!m_pressGivesPoint)
        sendToShapes(event, tools::MouseEvent::Press);
}

void TerrainEngineWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (!mousePrologue())
        return;
    if (toolTakesMouse(event->modifiers()))
        sendToTool(event, tools::MouseEvent::Release);
    else if (m_camController)
        m_camController->setMouseSuspended(false);
    const bool givesPoint = m_pressGivesPoint || pointRequested();
    m_pressGivesPoint = false;
    if (!givesPoint)
        sendToShapes(event, tools::MouseEvent::Release);
    emitTerrainPoint(event->pos().x(), event->pos().y(), true);
    // A left click near the profiled path moves the position on it there.
    if (!givesPoint && event->button() == Qt::LeftButton && m_heightProfile && m_heightProfile->currentProfile()
        && !toolTakesMouse(event->modifiers())) {
        bool hit = false;
        const Vector3f point = pickPoint(event->pos().x(), height() - event->pos().y(), hit);
        if (hit)
            m_heightProfile->setPathPositionAtPoint(point.x, point.y, point.z);
    }
}

void TerrainEngineWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_initialised || !m_sceneReady)
        return;
    if (m_tools->activeTool() && m_tools->activeTool()->wantsMouseEvents() && event->modifiers() == Qt::NoModifier)
        sendToTool(event, tools::MouseEvent::DoubleClick);
    else if (!pointRequested())
        sendToShapes(event, tools::MouseEvent::DoubleClick);
}

void TerrainEngineWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!mousePrologue())
        return;
    if (!m_engine->getTerrains().empty()) {
        emitTerrainPoint(event->pos().x(), event->pos().y(), false);
        // The position line follows the cursor.
        if (osdVisible() && osdInfoType() == 3) {
            const QString before = m_overlays->osdText();
            m_overlays->updateCursorOSD(event->pos().x(), event->pos().y());
            if (m_overlays->osdText() != before && m_camController)
                m_camController->requestRedraw();
        }
    }
    updateCursorPositionToolTip(event->pos(), event->modifiers() & Qt::ControlModifier);
    if (toolTakesMouse(event->modifiers()))
        sendToTool(event, tools::MouseEvent::Move);
    sendToShapes(event, tools::MouseEvent::Move);
}

void TerrainEngineWidget::wheelEvent(QWheelEvent* event)
{
    if (!m_textureBlendingEnabled || !(event->modifiers() & Qt::AltModifier))
        return;
    if (m_camController)
        m_camController->setMouseSuspended(true);
    // With Alt held some platforms turn the vertical wheel into a horizontal one.
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    const int step = blendWheelSpeedKey.get();
    setTextureBlending(m_blendValue + (delta > 0 ? step : delta < 0 ? -step : 0));
}

void TerrainEngineWidget::keyPressEvent(QKeyEvent* event)
{
    // Escape ends the active tool: measuring, and placing or drawing the
    // user's objects (what it leaves unfinished is given up).
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    if (event->key() == Qt::Key_Escape && registry.activeTool) {
        registry.deactivate();
        return;
    }
    if (m_tools->activeTool() && event->key() == Qt::Key_Shift && m_camController)
        m_camController->setMouseSuspended(false);
    if (event->key() == Qt::Key_Control && m_initialised && m_sceneReady)
        updateCursorPositionToolTip(mapFromGlobal(QCursor::pos()), true);
    const int function
        = ShortcutRegistry::instance().idFor(QKeySequence(event->key() | int(event->modifiers())));
    if (function != 0)
        Q_EMIT menuFunctionActivated(function);
    if (isFullScreen() && event->key() == Qt::Key_Escape)
        setFullScreen(false);
}

void TerrainEngineWidget::keyReleaseEvent(QKeyEvent* event)
{
    if (m_tools->activeTool() && event->key() == Qt::Key_Shift && m_camController)
        m_camController->setMouseSuspended(true);
    if (event->key() == Qt::Key_Control)
        hideCursorPositionToolTipIfShown();
}

void TerrainEngineWidget::leaveEvent(QEvent*)
{
    if (shp::SHPWidget* panel = shapeWidget())
        panel->hideToolTip();
    hideCursorPositionToolTipIfShown();
}

void TerrainEngineWidget::hideCursorPositionToolTipIfShown()
{
    const Overlay* tip = OverlayManager::instance()->getOverlay("/OSDCursorPos");
    if (tip && tip->isVisible())
        hideCursorPositionToolTip();
}

void TerrainEngineWidget::updateCursorPositionToolTip(const QPoint& position, bool controlHeld)
{
    bool hit = false;
    Vector3f point;
    if (controlHeld && !m_engine->getTerrains().empty() && rect().contains(position))
        point = pickPoint(position.x(), height() - position.y(), hit);
    if (hit)
        showCursorPositionToolTip(position.x(), position.y(), point);
    else
        hideCursorPositionToolTipIfShown();
}

void TerrainEngineWidget::redraw()
{
    update();
}
