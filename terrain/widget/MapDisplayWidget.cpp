/*
 * Draws a terrain from straight above in an orthographic view and marks the 3-D camera and a point
 * of interest on it. A paint settles the centre first, then the resolution, then clamps the centre
 * to the dataset, and only then places the camera, draws terrain, overlay and markers, and swaps
 * the buffers itself. The mouse handlers share m_center, m_resolution and m_screenUp with it: they
 * work with the axes of the last painted frame and leave the clamping to the next one. GL set-up
 * waits for the Polish event, and until it is done a paint merely swaps. The map's own camera is
 * separate from the engine's, which is just read for position and heading.
 */
#include <GL/glew.h>

#include "config/ConfigKeys.h"
#include "terrain/widget/MapDisplayWidget.h"
#include "terrain/widget/WidgetKeys.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/LinkFile.h"
#include "engine/dataset/LinkedTerrainDataset.h"
#include "engine/dataset/TerrainDatasetInterface.h"
#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "engine/heights/HeightQuery.h"
#include "engine/render/SingleTexturedTerrainSurface.h"
#include "engine/render/Terrain.h"
#include "engine/render/TerrainEngine.h"
#include "foundation/Log.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain/widget/AbstractTerrainEngineWidget.h"
#include "terrain/widget/EngineView.h"
#include "shapelib/ShapeKeys.h"

#include <QCloseEvent>
#include <QImage>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

using ini_parameters::IniParameter;

const IniParameter<std::string> mapMarkerKey("MAP_MARKER", "pfeil.png");
// The two ends of the automatic zoom in scene units per pixel, so the smaller value is the closer
// view.
const IniParameter<float> mapMinResolutionKey("MAP_MIN_RESOLUTION", 1.0f);
const IniParameter<float> mapMaxResolutionKey("MAP_MAX_RESOLUTION", 128.0f);
// Used as the length of the height band above MAP_AUTOZOOM_MAX_DETAIL_HEIGHT, not as a height of
// its own: with the defaults the coarsest resolution is reached 6500 above the ground.
const IniParameter<float> mapMinDetailHeightKey("MAP_AUTOZOOM_MIN_DETAIL_HEIGHT", 6000.0f);
const IniParameter<float> mapMaxDetailHeightKey("MAP_AUTOZOOM_MAX_DETAIL_HEIGHT", 500.0f);
// Margins in scene units by which clampCenter narrows the dataset's limits; zero leaves the full
// extent.
const IniParameter<float> mapClipEastKey("MAP_CLIP_EAST", 0.0f);
const IniParameter<float> mapClipWestKey("MAP_CLIP_WEST", 0.0f);
const IniParameter<float> mapClipNorthKey("MAP_CLIP_NORTH", 0.0f);
const IniParameter<float> mapClipSouthKey("MAP_CLIP_SOUTH", 0.0f);

// Heights of the map's eye, the observer arrow and the POI marker: the
// arrow lies in front of the POI marker, both in front of the terrain.
constexpr double kMapEyeHeight = 15000.0;
constexpr double kObserverMarkerHeight = 14000.0;
constexpr double kPoiMarkerHeight = 13500.0;
// Stands in for the camera's height when no engine is connected. paintGL takes latitude and
// longitude back from the centre and sets its own eye height, so the value doesn't change the
// scale.
constexpr double kMapNoEngineHeight = 10000.0;

Vector3d mapToDouble(const Vector3f& v)
{
    return Vector3d(v.x, v.y, v.z);
}

// Earth-centred coordinates lie near 6.4 million, where neighbouring floats are 0.5 apart, so a
// position that passes through here is good to about half a unit. Longer calculations stay in
// double for that reason.
Vector3f mapToFloat(const Vector3d& v)
{
    return Vector3f(float(v.x), float(v.y), float(v.z));
}

// The part of a path behind its last "/" or "\".
std::string mapFileNameOf(const std::string& path)
{
    // Both separators count, whichever comes last: "maps\alps/area.x" gives "area.x". A path
    // ending in a separator gives an empty name.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Sets up what needs no GL context; markers, program slots and clip margins follow in
// initialiseOnPolish.
MapDisplayWidget::MapDisplayWidget(QWidget* parent, const char* name, const QGLWidget* shareWidget)
    : QGLWidget(new QGLContext(QGLFormat::defaultFormat()), parent, shareWidget)
    , m_renderOptions(std::make_unique<RenderOptions>())
    , m_camera(std::make_unique<Camera>())
{
    setObjectName(QString::fromLatin1(name));
    m_renderOptions->restoreDefaults();
    setWindowTitle(tr("Übersichtskarte"));
}

// Textures are deleted in whichever context is current, so this widget's context is made current
// before terrain and markers go. The program slots are given back only if initialiseOnPolish took
// them; a widget that was never polished holds none.
MapDisplayWidget::~MapDisplayWidget()
{
    makeCurrent();
    m_terrain.reset();
    if (m_observerMarker)
        m_observerMarker->deleteTexture();
    if (m_poiMarker)
        m_poiMarker->deleteTexture();
    m_observerMarker.reset();
    m_poiMarker.reset();
    if (m_initialised) {
        VertexProgramRegistry::first().releaseWidgetSlot(m_programSlotA);
        VertexProgramRegistry::second().releaseWidgetSlot(m_programSlotB);
        VertexProgramRegistry::biquadratic().releaseWidgetSlot(m_programSlotC);
    }
}

// The engine is borrowed, not owned. A null widget still leaves the engine set: the map then
// follows its camera, but automatic zoom and fly-to have nothing to work with.
void MapDisplayWidget::connectEngineWidget(TerrainEngine* engine, QObject* engineWidget)
{
    m_engine = engine;
    m_engineWidget = engineWidget;
    if (!engineWidget)
        return;
    // The 3-D view flies where the map is double-clicked, when it can fly.
    if (auto* requests = dynamic_cast<ViewRequests*>(engineWidget))
        connect(this, &MapDisplayWidget::flyToNeeded, engineWidget,
            [requests](const GeodCoordd& position, double height, double distance) {
                // The captured pointer is the same object as the connection's context, so Qt drops
                // the connection when that object is destroyed and the pointer isn't used
                // afterwards.
                requests->flyTo(position, height, distance);
            });
    if (auto* view = qobject_cast<EngineView*>(engineWidget))
        connect(view, &EngineView::poi_marker_active_changed, this, &MapDisplayWidget::updatePoiMarkerActive);
}

// The height band is read here, at switching on, while updateAutoZoom reads the two resolutions
// afresh. Switching off keeps the resolution reached and leaves m_followMode as it is.
void MapDisplayWidget::setAutoZoom(bool on)
{
    m_autoZoom = on;
    if (on) {
        m_autoZoomMinDetailHeight = mapMinDetailHeightKey.get();
        m_autoZoomMaxDetailHeight = mapMaxDetailHeightKey.get();
    }
}

// On a failed load the previous terrain goes too, so the map turns empty instead of showing the
// old area. A link file that cannot be opened is logged and the rest still load. The result speaks
// for the dataset's loading alone.
bool MapDisplayWidget::loadMap(const char* datasetPath, bool encrypted, const char* channelName)
{
    const std::string path = datasetPath ? datasetPath : "";
    auto terrain = std::make_unique<Terrain>();
    if (!terrain->load(path, encrypted)) {
        m_terrain.reset();
        return false;
    }
    // The link files registered for the dataset, unless the stage opened it
    // with them already.
    if (!dynamic_cast<LinkedTerrainDataset*>(terrain->dataset()))
        for (const vosklet::LinkFile* link : vosklet::LinkFile::linksOfSource(mapFileNameOf(path)))
            if (!terrain->wrapDataset(link->path(), link->enciphered(), ""))
                logging::error() << "Error opening link file " << link->path();
    // Ownership passes to m_terrain inside setTerrain.
    setTerrain(terrain.release(), channelName);
    return true;
}

// Takes ownership of the terrain and drops the previous one; null just clears the map and gives
// false. The options start from their defaults, so nothing set for an earlier terrain carries
// over.
bool MapDisplayWidget::setTerrain(Terrain* terrain, const char* channelName)
{
    m_terrain.reset(terrain);
    RenderOptions& options = *m_renderOptions;
    options.restoreDefaults();
    // Cells and their texture only: the map is small and drawn at every
    // tick of the 3-D view.
    options.setFlag(RenderOptions::PREPARE_ONLY | RenderOptions::IMPOSTORS | RenderOptions::OCCLUSION_CULLING
            | RenderOptions::PREFETCHING | RenderOptions::RECORD_INITIALISED_NODES | RenderOptions::BOUNDING_BOXES
            | RenderOptions::NORMAL_MAPPING | RenderOptions::PROGRESSIVE_RENDERING | RenderOptions::SHAPE_MAPPING
            | RenderOptions::WIREFRAME,
        false);
    options.setFlag(RenderOptions::CELL_RENDERING | RenderOptions::TEXTURE_MAPPING, true);
    options.pixelError = 1.0f;
    options.maxCellInits = 10000;
    if (!m_terrain)
        return false;
    // The map draws its texture without shaders: with the terrain shader
    // switched on the terrain's own surface is a shader surface, whose
    // program belongs to the 3-D view's frame (its settings, draped images
    // and grid), so the map gets a plain textured surface of its own.
    const char* surfaceName = "tmap";
    // Three cases: "tmap" is a plain textured surface and is used; "tmap" is of another kind, and
    // "overview-map" is looked up or added beside it; or there is no "tmap" at all, and the call
    // gives false.
    auto* surface = dynamic_cast<SingleTexturedTerrainSurface*>(m_terrain->getSurface(surfaceName));
    if (!surface && m_terrain->getSurface(surfaceName)) {
        surfaceName = "overview-map";
        surface = dynamic_cast<SingleTexturedTerrainSurface*>(m_terrain->getSurface(surfaceName));
        if (!surface)
            surface = static_cast<SingleTexturedTerrainSurface*>(m_terrain->addSurface(
                surfaceName, std::make_unique<SingleTexturedTerrainSurface>("texturemap")));
    }
    if (!surface)
        return false;
    surface->setChannelName(channelName ? channelName : "texturemap");
    return m_terrain->activateSurface(surfaceName);
}

// Blends linearly from the fine to the coarse resolution as the camera climbs. With the default
// settings a height of 2000 gives t = (2000 - 500) / 6000 = 0.25 and a resolution of 128 * 0.25 +
// 1 * 0.75 = 32.75. Below 500 it stays 1, above 6500 it stays 128.
float MapDisplayWidget::autoZoomResolution(
    float heightAboveGround, float maxDetailHeight, float heightRange, float minResolution, float maxResolution)
{
    // Written as a negation so that NaN lands here as well as zero and negative ranges; the
    // division below then has a positive divisor.
    if (!(heightRange > 0.0f))
        return heightAboveGround > maxDetailHeight ? maxResolution : minResolution;
    const float t = std::min(std::max(heightAboveGround - maxDetailHeight, 0.0f), heightRange) / heightRange;
    return maxResolution * t + minResolution * (1.0f - t);
}

// Without an engine, a suitable widget or its height query, resolution and follow mode stay as
// they were. Otherwise following is switched on, so a centre moved by dragging is replaced by the
// camera's position at the next paint.
void MapDisplayWidget::updateAutoZoom()
{
    auto* view = dynamic_cast<AbstractTerrainEngineWidget*>(m_engineWidget.data());
    if (!m_engine || !view || !view->heightQuery())
        return;
    float latLon[2] = { 0.0f, 0.0f };
    float height = 0.0f;
    m_engine->getCameraGeodetic(latLon, height);
    const float above = view->heightQuery()->levelAtHeight(GeodCoordf(latLon[0], latLon[1]), height, 1.0f);
    // Where no finite height comes back, the last resolution is kept, since a NaN would spread
    // into the camera and the centre.
    if (std::isfinite(above))
        m_resolution = autoZoomResolution(above, m_autoZoomMaxDetailHeight, m_autoZoomMinDetailHeight,
            mapMinResolutionKey.get(), mapMaxResolutionKey.get());
    m_followMode = true;
}

// Tests the datum by converting latitude 0, longitude 0: a usable one gives a point about an earth
// radius from the origin, an unset one the origin itself. The sphere then takes its place, so that
// callers get usable axes and positions.
Datum MapDisplayWidget::datum() const
{
    Datum d = m_terrain ? m_terrain->getDatum() : Datum();
    Vector3d probe;
    d.geodeticToCartesian(0.0, 0.0, 0.0, probe);
    return probe.lengthSquared() > 0.0 ? d : Datum::sphere(6378137.0);
}

// Moves the centre so that the view stays within the dataset. East and south are taken once, at
// the dataset's root origin, and serve the whole area as if it were flat. Does nothing without
// georeferencing or with a widget under two pixels.
void MapDisplayWidget::clampCenter()
{
    if (!m_terrain || !m_terrain->dataset() || !m_terrain->dataset()->geoRefFactory() || width() < 2
        || height() < 2)
        return;
    const GeoRefFactory& factory = *m_terrain->dataset()->geoRefFactory();
    const Datum d = datum();
    const GeodCoordd origin = factory.rootToGeodetic(0.0f, 0.0f);
    const Vector2d extent = factory.extent();
    Vector3d p;
    d.geodeticToCartesian(origin.lat, origin.lon, 0.0, p);
    const Vector3d east = d.eastVector(origin.lat, origin.lon);
    const Vector3d south = d.southVector(origin.lat, origin.lon);
    Vector3d c = mapToDouble(m_center);
    // Signed distances from the four limits, each narrowed by its margin.
    const auto distance = [&c](const Vector3d& n, const Vector3d& q) { return n.dot(c) - n.dot(q); };
    // Half the view in scene units, with the two border pixels of paintGL's viewport taken off.
    // The longer side counts in both directions, since the map can be turned to the heading: 402
    // by 302 pixels at resolution 10 give 10 * 0.5 * 400 = 2000.
    const double half = double(m_resolution) * 0.5 * (std::max(width(), height()) - 2);
    // The eastern and southern limits first, then the western and northern
    // ones: where the narrowed area is smaller than the view, the western
    // and northern edges stay in view from whichever side the centre came.
    const double dB = distance(east * -1.0, p + east * extent.x) - m_clipWest;
    // With half = 2000 and 1500 left to the limit, the centre moves 500 back inside. A negative
    // distance, with the centre already outside, is made good by the same formula.
    if (dB < half)
        c -= east * (half - dB);
    const double dA = distance(east, p) - m_clipEast;
    if (dA < half)
        c += east * (half - dA);
    // The limit lies at p - south * extent.y, which is south of the origin when extent.y is
    // negative.
    const double dD = distance(south * -1.0, p - south * extent.y) - m_clipSouth;
    if (dD < half)
        c -= south * (half - dD);
    const double dC = distance(south, p) - m_clipNorth;
    if (dC < half)
        c += south * (half - dC);
    m_center = mapToFloat(c);
}

// Gives null for an image that cannot be read or a buffer without memory; paintGL and drawMarkers
// test for that and leave the marker out.
std::unique_ptr<TextureMapImage> MapDisplayWidget::markerTexture(const QString& path)
{
    QImage image(path);
    if (image.isNull())
        return nullptr;
    // Four bytes a pixel, blue, green, red, alpha in memory, whatever the
    // file held (palette, grey, RGB, premultiplied).
    if (image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    // Owned here until TextureMapImage takes it over with OwnsData, hence the explicit delete on
    // the early way out.
    auto* buffer = new ImageBuffer(uint32_t(image.width()), uint32_t(image.height()), PIXEL_I8888);
    if (!buffer->data()) {
        delete buffer;
        return nullptr;
    }
    // The channels are taken by value with qRed and its kin and written as red, green, blue,
    // alpha, so the result doesn't depend on the machine's byte order. Row 0 is the image's top
    // edge, which drawMarkers puts at texture coordinate 0.
    for (int y = 0; y < image.height(); ++y) {
        const uchar* source = image.constScanLine(y);
        const QRgb* pixels = reinterpret_cast<const QRgb*>(source);
        std::uint8_t* target = buffer->row(uint32_t(y));
        for (int x = 0; x < image.width(); ++x) {
            target[4 * x + 0] = std::uint8_t(qRed(pixels[x]));
            target[4 * x + 1] = std::uint8_t(qGreen(pixels[x]));
            target[4 * x + 2] = std::uint8_t(qBlue(pixels[x]));
            target[4 * x + 3] = std::uint8_t(qAlpha(pixels[x]));
        }
    }
    return std::make_unique<TextureMapImage>(buffer, TextureMap::OwnsData);
}

// ---- Qt events ----

bool MapDisplayWidget::event(QEvent* event)
{
    const bool result = QGLWidget::event(event);
    // The flag keeps a repeated Polish event from taking a second set of program slots, of which
    // the destructor would give back just one.
    if (event->type() == QEvent::Polish && !m_initialised)
        initialiseOnPolish();
    return result;
}

void MapDisplayWidget::initialiseOnPolish()
{
    makeCurrent();
    m_programSlotA = VertexProgramRegistry::first().allocateWidgetSlot();
    m_programSlotB = VertexProgramRegistry::second().allocateWidgetSlot();
    m_programSlotC = VertexProgramRegistry::biquadratic().allocateWidgetSlot();
    // Provisional values to give the camera a valid state; paintGL sets viewport, direction and
    // height anew before drawing.
    m_camera->setViewport(width(), height(), 0, 0, 1.0);
    m_camera->setOrthoHeight(1.0);
    m_camera->setLookAt(Vector3d(0, 0, 0), Vector3d(1, 1, 1), Vector3d(1, 0, 0));
    // Read once here, so later changes to these settings don't reach a map already set up.
    m_clipEast = mapClipEastKey.get();
    m_clipWest = mapClipWestKey.get();
    m_clipNorth = mapClipNorthKey.get();
    m_clipSouth = mapClipSouthKey.get();
    setWindowTitle(tr("Übersichtskarte"));
    const INIFile& ini = INIFile::instance();
    const QString folder
        = QString::fromStdString(ini.getStringOr(keys::baseDir) + "/" + ini.getStringOr(keys::imageDir) + "/");
    m_observerMarker = markerTexture(folder + QString::fromStdString(mapMarkerKey.get()));
    m_poiMarker = markerTexture(folder + QString::fromStdString(keys::mapPoiMarker.get()));
    // paintGL swaps by itself, after the frame hook; with Qt's automatic swap left on, a second
    // swap would follow.
    setAutoBufferSwap(false);
    m_initialised = true;
}

void MapDisplayWidget::initializeGL()
{
    TerrainEngine::setBaseGLState();
}

void MapDisplayWidget::resizeGL(int width, int height)
{
    m_camera->setViewport(width, height, 0, 0, 1.0);
}

// A hidden map returns without a swap. A map without terrain or set-up skips the drawing and still
// swaps and counts.
void MapDisplayWidget::paintGL()
{
    if (!isVisible())
        return;
    if (m_terrain && m_initialised) {
        makeCurrent();
        if (size() != m_frameBufferSize) {
            // The window's GL buffers may keep the size the window had when
            // the context was first bound to it; the software drivers take
            // its present size at a swap. A cleared picture is swapped once
            // after every change of size, and the frame fills the map.
            m_frameBufferSize = size();
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            swapBuffers();
        }
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The registries are shared between widgets, so this widget's slots are selected before
        // anything is drawn.
        VertexProgramRegistry::first().setCurrentSlot(m_programSlotA);
        VertexProgramRegistry::second().setCurrentSlot(m_programSlotB);
        VertexProgramRegistry::biquadratic().setCurrentSlot(m_programSlotC);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);

        const Datum d = datum();
        // While following, the centre is the engine camera's position or, without an engine, the
        // middle of the dataset. Otherwise the centre left by dragging stands.
        if (m_followMode) {
            if (m_engine) {
                m_center = mapToFloat(m_engine->getCamera().getPosition());
            } else if (m_terrain->dataset() && m_terrain->dataset()->geoRefFactory()) {
                const GeodCoordd middle = m_terrain->dataset()->geoRefFactory()->rootToGeodetic(0.5f, 0.5f);
                m_center = mapToFloat(d.toCartesian(middle, kMapNoEngineHeight));
            }
        }
        // Comes before the clamping, because clampCenter works out half the view from
        // m_resolution.
        if (m_autoZoom)
            updateAutoZoom();
        clampCenter();
        double latitude = 0.0, longitude = 0.0, h = 0.0;
        d.cartesianToGeodetic(mapToDouble(m_center), latitude, longitude, h);
        Vector3d eye, target;
        d.geodeticToCartesian(latitude, longitude, kMapEyeHeight, eye);
        d.geodeticToCartesian(latitude, longitude, 0.0, target);
        // The viewport loses a pixel on each side, so a smaller widget would leave it no area.
        if (width() < 3 || height() < 3)
            return;

        const Vector3d up = d.upVector(latitude, longitude);
        // North is the fallback; with an engine, getCompassHeading supplies the direction. The
        // markers use the heading even when the map itself is kept north up.
        Vector3d heading = d.northVector(latitude, longitude);
        if (m_engine) {
            double angle = 0.0;
            m_engine->getCompassHeading(heading, angle);
        }
        // Kept as a member because dragging and double-clicking translate pixels by the direction
        // this frame was drawn in.
        m_screenUp = mapToFloat(m_northUp ? d.northVector(latitude, longitude) : heading);

        m_camera->setViewport(width() - 2, height() - 2, 1, 1, 1.0);
        m_camera->setLookAt(eye, target, mapToDouble(m_screenUp));
        // Makes m_resolution the scene units per pixel: 300 pixels at resolution 10 show 3000
        // units.
        m_camera->setOrthoHeight(double(height()) * double(m_resolution));
        if (m_terrain->isEnabled())
            m_terrain->onUpdate(*m_camera, *m_renderOptions);
        float nearDistance = 0.0f, farDistance = 0.0f;
        // A usable depth range gets a tenth in reserve, so 16000 becomes 17600. Without one, or
        // with a far distance not beyond the near plane at 5, twice the eye height is taken,
        // 30000.
        const double far = m_terrain->getDepthRange(nearDistance, farDistance) && farDistance > 5.0f
            ? 1.1 * double(farDistance)
            : 2.0 * kMapEyeHeight;
        m_camera->setNearFar(5.0, far);
        m_camera->apply();
        if (m_terrain->isEnabled())
            m_terrain->onRender(*m_camera, 0);
        paintOverlay(*m_camera);
        // Both markers hang on this test: without the observer's image or an engine the POI marker
        // isn't drawn either.
        if (m_engine && m_observerMarker) {
            drawMarkers(up, heading);
            glDisable(GL_BLEND);
            glDisable(GL_ALPHA_TEST);
        }
        if (frameHook)
            frameHook();
        // Cells still on their way: another frame soon, even while the 3-D
        // view rests.
        if (m_terrain->needsRedraw())
            QTimer::singleShot(20, this, [this] {
                // The map may have been hidden during the 20 milliseconds. If the widget is
                // destroyed first, Qt drops the call, because the widget is the timer's context.
                if (isVisible())
                    updateGL();
            });
        else if (m_terrain->waitsForSource())
            redrawWhenSourceBack();
    }
    swapBuffers();
    ++m_swapCount;
}

void MapDisplayWidget::paintOverlay(Camera&)
{
}

// Needs a connected engine and a loaded observer image, which paintGL checks before calling. The
// heading must have length one, since the marker's length is scaled from it directly.
void MapDisplayWidget::drawMarkers(const Vector3d& up, const Vector3d& heading)
{
    const Datum d = datum();
    float latLon[2] = { 0.0f, 0.0f };
    float observerHeight = 0.0f;
    m_engine->getCameraGeodetic(latLon, observerHeight);
    Vector3d observer;
    d.geodeticToCartesian(double(latLon[0]), double(latLon[1]), kObserverMarkerHeight, observer);
    // Sixteen pixels in scene units, so the markers keep their size on the screen at any zoom.
    const double size = 16.0 * double(m_resolution);
    const Vector3d back = heading * -size;
    // Up crossed with the reversed heading points to the right of the heading; for a northward
    // heading that is east.
    const Vector3d side = up.cross(heading * -1.0).normalized() * size;

    // Undoes state the terrain may leave behind: programs, a second texture unit, lighting, fog
    // and generated coordinates would each distort a plain textured quad.
    VertexProgramRegistry::disableAll();
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Discards nearly transparent pixels before they write depth. Blended alone, the empty corners
    // of the arrow, drawn first and nearer to the eye, would cut holes into the POI marker.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.1f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Applied again because the overlay painted in between may have changed the matrices.
    m_camera->apply();
    // The image's top edge centred on the anchor, the image reaching 16
    // pixels against the heading: an arrow pointing up points along it.
    const auto quad = [&](TextureMapImage& texture, const Vector3d& anchor) {
        texture.bind();
        const Vector3d corners[4] = { anchor - side * 0.5, anchor + side * 0.5, anchor + back - side * 0.5,
            anchor + back + side * 0.5 };
        const float coordinates[4][2] = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } };
        // Two triangles, 0-1-2 and 3-2-1, joined along the diagonal 1-2. Seen from above both run
        // clockwise, which GL by default counts as back faces, so culling is off while they are
        // drawn.
        const int order[6] = { 0, 1, 2, 3, 2, 1 };
        glDisable(GL_CULL_FACE);
        glBegin(GL_TRIANGLES);
        for (int i : order) {
            glTexCoord2f(coordinates[i][0], coordinates[i][1]);
            glVertex3d(corners[i].x, corners[i].y, corners[i].z);
        }
        glEnd();
        glEnable(GL_CULL_FACE);
    };
    if (m_observerMarkerActive)
        quad(*m_observerMarker, observer);
    if (m_poiMarkerActive && m_poiMarker)
        quad(*m_poiMarker, m_poiPosition);
    glDisable(GL_TEXTURE_2D);
}

// Without a terrain there is no datum to convert with and the position is dropped; it has to be
// sent again once a map is loaded. The stored point is in scene coordinates and isn't converted
// again for a later terrain.
void MapDisplayWidget::updatePoiPosition(GeodCoordd poiPosition)
{
    if (!m_terrain)
        return;
    m_poiPosition = datum().toCartesian(poiPosition, kPoiMarkerHeight);
    // A repaint from the event loop: the position changes while the 3-D
    // view draws its frame, whose context must stay current meanwhile.
    update();
}

// An unchanged state causes no repaint; a changed one is painted later from the event loop, as in
// updatePoiPosition.
void MapDisplayWidget::updatePoiMarkerActive(bool active)
{
    if (active == m_poiMarkerActive)
        return;
    m_poiMarkerActive = active;
    update();
}

void MapDisplayWidget::updateObserverMarkerActive(bool active)
{
    if (active == m_observerMarkerActive)
        return;
    m_observerMarkerActive = active;
    update();
}

void MapDisplayWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_lastMouseX = event->x();
        m_lastMouseY = event->y();
    }
}

void MapDisplayWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

// Moves the centre against the mouse, so that the ground stays under the pointer: 10 pixels to the
// right at resolution 8 shift it 80 units to the left. While the map follows the camera, the next
// paint overwrites the shift.
void MapDisplayWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging || !m_terrain)
        return;
    const int dx = event->x() - m_lastMouseX;
    const int dy = event->y() - m_lastMouseY;
    const Datum d = datum();
    double latitude = 0.0, longitude = 0.0, h = 0.0;
    d.cartesianToGeodetic(mapToDouble(m_center), latitude, longitude, h);
    m_downAxis = m_screenUp * -1.0f;
    m_rightAxis = mapToFloat(d.upVector(latitude, longitude)).cross(m_downAxis);
    m_center -= m_rightAxis * (float(dx) * m_resolution);
    m_center -= m_downAxis * (float(dy) * m_resolution);
    // Stored again after each step, so the next event adds just its own movement and not the whole
    // drag.
    m_lastMouseX = event->x();
    m_lastMouseY = event->y();
    // Paints at once, which also clamps the new centre to the dataset.
    updateGL();
}

// Starts from the eye of the last frame and goes sideways by the click's offset from the middle of
// the widget: at x = 250 in a map 400 wide and at resolution 8, that is 50 * 8 = 400 units to the
// right. The view is orthographic, so the offset at eye height is the same as on the ground.
void MapDisplayWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_terrain)
        return;
    const Datum d = datum();
    double latitude = 0.0, longitude = 0.0, h = 0.0;
    d.cartesianToGeodetic(mapToDouble(m_center), latitude, longitude, h);
    m_downAxis = m_screenUp * -m_resolution;
    // The down axis already carries the resolution, so the product is normalised first and then
    // scaled to one pixel.
    m_rightAxis = mapToFloat(d.upVector(latitude, longitude)).cross(m_downAxis).normalized() * m_resolution;
    const Vector3f point = mapToFloat(m_camera->getPosition()) + m_rightAxis * float(event->x() - width() / 2)
        + m_downAxis * float(event->y() - height() / 2);
    float pointLatitude = 0.0f, pointLongitude = 0.0f, pointHeight = 0.0f;
    d.cartesianToGeodetic(point, pointLatitude, pointLongitude, pointHeight);
    const double distance = keys::flyToDistance.get();
    // The one configured distance serves as both height and distance of the flight.
    Q_EMIT flyToNeeded(GeodCoordd(pointLatitude, pointLongitude), distance, distance);
}

void MapDisplayWidget::wheelEvent(QWheelEvent* event)
{
    // Accepted without effect, so that Qt doesn't pass the wheel on to the parent widget.
    event->accept();
}

void MapDisplayWidget::keyPressEvent(QKeyEvent* event)
{
    // Accepted for the same reason: keys pressed over the map don't travel on to the parent.
    event->accept();
}

void MapDisplayWidget::closeEvent(QCloseEvent* event)
{
    // Reports to the engine widget that the map is no longer visible, if it takes such reports;
    // the window closes either way.
    if (auto* startup = dynamic_cast<ViewStartup*>(m_engineWidget.data()); m_engine && startup)
        startup->setMapVisible(false);
    event->accept();
}

void MapDisplayWidget::redrawWhenSourceBack()
{
    // Its server away: looked at again now and then, without drawing.
    if (m_waitingForSource)
        return;
    // One timer at a time: paints that arrive during the wait return above instead of starting
    // more.
    m_waitingForSource = true;
    QTimer::singleShot(1000, this, [this] {
        // Cleared before the source is looked at, since the repeated call below would otherwise
        // return at once and the checks would end.
        m_waitingForSource = false;
        // Ends the checks for a hidden or emptied map; a later paint starts them again if the
        // source is still away.
        if (!m_terrain || !isVisible())
            return;
        if (m_terrain->waitsForSource())
            redrawWhenSourceBack();
        else
            updateGL();
    });
}
