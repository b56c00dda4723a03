/*
 * Assembles the 3-D scene and runs its frames. The methods that add content create or adopt a
 * stage, keep its owner in a member and register a plain pointer with m_sceneList, so drawing
 * reaches content through m_masterList while ownership stays here. renderScene works in a fixed
 * order: the update lets the stages choose what to draw, their reported depth range then sets the
 * clip planes, the render phase uses those planes, and the statistics are gathered last. The
 * camera and m_options are shared state, passed to the stages in each frame, so a changed option
 * takes effect with the next renderScene.
 */
#include "engine/render/TerrainEngine.h"

#include "engine/gl/GLContextRecord.h"
#include "foundation/Angles.h"

#include "config/IniParameter.h"
#include "engine/render/CADMeshRenderer.h"
#include "engine/gl/Camera.h"
#include "engine/render/ComplexMeshRenderStage.h"
#include "engine/mesh/InstanceableMeshPool.h"
#include "engine/mesh/MeshInstanceList.h"
#include "engine/render/InstancedMeshRenderer.h"
#include "engine/geo/Datum.h"
#include "engine/gl/DisplayAPI.h"
#include "engine/render/LODMeshRenderer.h"
#include "engine/render/LensFlareRenderStage.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/RenderStageList.h"
#include "engine/render/StereoRenderStageList.h"
#include "engine/render/Terrain.h"
#include "engine/dataset/TerrainDatasetInterface.h"
#include "engine/geo/UTMGeoRefTransform.h"
#include "engine/render/FogSettings.h"
#include "foundation/Log.h"
#include "foundation/PerformanceCounter.h"
#include "foundation/Timer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace {

using ini_parameters::IniParameter;

// Each key pairs a configuration name with the default that readSetting falls back on.
const IniParameter<float> minNearPlaneKey("MIN_NEAR_PLANE", 25.0f);
const IniParameter<bool> lensFlaresKey("SKYBOX_LENSFLARES", true);
const IniParameter<Vector3<float>> sunPositionKey("SKYBOX_SUN_POSITION", Vector3<float>(0.0f, 0.0f, 0.0f));
const IniParameter<float> fullIntensityRadiusKey("SKYBOX_LENSFLARES_FULLINTENSITY_RADIUS", 320.0f);
const IniParameter<float> intensityFalloffKey("SKYBOX_LENSFLARES_INTENSITY_FALLOFF", 0.005f);
const IniParameter<int> complexMeshResidentKey("COMPLEX_MESH/MAXNUMRESIDENT", 0);

// A setting whose value cannot be read is logged and its default taken, so
// that one bad line in the configuration does not stop the engine.
template <typename T> T readSetting(const IniParameter<T>& key)
{
    // This covers exceptions derived from std::exception; anything else passes through to the
    // caller.
    try {
        return key.get();
    } catch (const std::exception& e) {
        logging::error() << "TerrainEngine: " << e.what() << "; using the default";
        return key.defaultValue();
    }
}

// Counters of the frame's two phases, created once per process.
std::string renderSceneLocation(int line)
{
    return std::string(__FILE__) + "(" + std::to_string(line) + "): TerrainEngine::renderScene";
}

perf::TimingPerformanceCounter* updateCounter()
{
    // The static local is initialised on the first call, so the lookup by name runs once and later
    // frames reuse the pointer.
    static perf::TimingPerformanceCounter* counter = perf::getTimingCounter(
        "Rendering/Update Master Stages", 0x3, perf::SubMin | perf::SubMax, renderSceneLocation(__LINE__));
    return counter;
}

perf::TimingPerformanceCounter* renderCounter()
{
    static perf::TimingPerformanceCounter* counter = perf::getTimingCounter(
        "Rendering/Render Master Stages", 0x3, perf::SubMin | perf::SubMax, renderSceneLocation(__LINE__));
    return counter;
}

// Starts a timing counter and stops it when the phase ends, also by an
// exception.
class PhaseTimer {
public:
    // A null counter is accepted and turns the timer into a no-op; the phase then runs untimed.
    explicit PhaseTimer(perf::TimingPerformanceCounter* counter)
        : m_counter(counter)
    {
        if (m_counter)
            m_counter->start();
    }
    ~PhaseTimer()
    {
        if (m_counter)
            m_counter->stop();
    }
    // A copy would stop the same counter a second time when it is destroyed, so copying is ruled
    // out.
    PhaseTimer(const PhaseTimer&) = delete;
    PhaseTimer& operator=(const PhaseTimer&) = delete;

private:
    perf::TimingPerformanceCounter* m_counter;
};

using angles::kPi;

// Without a timer the result is 0, so the frame times read 0 and the frame itself still runs.
double timerSeconds()
{
    TimerAPI* timer = Engine::timer();
    return timer ? timer->getTime() : 0.0;
}

} // namespace

TerrainEngine::TerrainEngine(DisplayAPI* display, InputAPI* input, const std::string& name)
    : Engine(display, input, name)
    , m_camera(std::make_unique<Camera>())
    , m_viewportCamera(std::make_unique<Camera>())
    , m_options(std::make_unique<RenderOptions>())
    , m_preSceneList(std::make_unique<RenderStageList>())
    , m_sceneList(std::make_unique<StereoRenderStageList>())
    , m_postSceneList(std::make_unique<RenderStageList>())
    , m_masterList(std::make_unique<RenderStageList>())
{
    // The lists are passed as plain pointers and stay owned by their members. m_masterList is
    // declared after the three lists it refers to, so it is destroyed before them; keep that order
    // in the header.
    m_masterList->addStage(10, m_preSceneList.get(), 0);
    m_masterList->addStage(50, m_sceneList.get(), 0);
    m_masterList->addStage(90, m_postSceneList.get(), 0);
    // Read once here: a later change of the setting does not reach an existing engine.
    m_minNearPlane = readSetting(minNearPlaneKey);
}

TerrainEngine::~TerrainEngine()
{
    // What the content lets go belongs to the engine's context.
    GLContextRecord::Scope scope(contextRecord().get());
    // Both vectors hold plain pointers that the engine owns, so each stage must be in them once; a
    // stage added twice would be deleted twice.
    for (LODMeshRenderer* renderer : m_ownedRenderers)
        delete renderer;
    m_ownedRenderers.clear();
    for (Terrain* terrain : m_terrains)
        delete terrain;
    m_terrains.clear();
    m_complexMeshes.reset();
    m_cadMeshes.reset();
    m_instancedMeshes.reset();
    m_instanceLists.clear();
    m_instanceablePool.reset();
    m_lensFlare.reset();
    // The lists, the options and the cameras go with the members.
}

bool TerrainEngine::initialize()
{
    // On failure nothing below has run: the GL state, the camera and the scene are as before.
    if (!Engine::init())
        return false;
    initGLState();

    // One by one pixel stands in when there is no display, which keeps the viewport from being
    // empty.
    int width = 1;
    int height = 1;
    if (DisplayAPI* display = this->display()) {
        width = display->getWidth();
        height = display->getHeight();
    }
    m_camera->setViewport(width, height, 0, 0, 1.0);
    m_camera->setFieldOfView(configuredFieldOfView());

    // The flare is optional, so leaving it out still counts as success. A flare made by an earlier
    // call stays in the scene even if the setting now reads false.
    if (!readSetting(lensFlaresKey))
        return true;
    // The stage joins the scene when it is made: a second initialize (the
    // widget re-initialising its GL state) must not draw the flare twice.
    if (!m_lensFlare) {
        // The flare settings are read when the stage is made; a repeated initialize does not apply
        // changed values.
        m_lensFlare = std::make_unique<LensFlareRenderStage>();
        m_lensFlare->setSunPosition(readSetting(sunPositionKey));
        m_lensFlare->setFullIntensityRadius(readSetting(fullIntensityRadiusKey));
        m_lensFlare->setIntensityFalloff(readSetting(intensityFalloffKey));
        m_sceneList->addStage(LensFlarePriority, m_lensFlare.get(), 0);
    }
    return true;
}

// Uses no engine member, so it acts on whichever GL context is current when it is called.
void TerrainEngine::setBaseGLState()
{
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    // Less-or-equal lets a later pass draw over fragments of exactly the same depth, which GL's
    // default comparison (less) would reject.
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_STENCIL_TEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glShadeModel(GL_FLAT);
    glDisable(GL_LIGHTING);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // This is the opposite of GL's default winding: with back faces culled, triangles wound
    // counter-clockwise on the screen disappear.
    glFrontFace(GL_CW);
}

// Sets only the fog's parameters and leaves GL_FOG itself as it is. When fog is enabled,
// renderScene replaces the colour, mode and density with those of FogSettings.
bool TerrainEngine::initGLState()
{
    setBaseGLState();
    glHint(GL_FOG_HINT, GL_NICEST);
    const GLfloat white[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
    glFogfv(GL_FOG_COLOR, white);
    glFogi(GL_FOG_MODE, GL_EXP2);
    glFogf(GL_FOG_DENSITY, 0.0001f);
    return true;
}

void TerrainEngine::beginFrame()
{
    m_frameTime = timerSeconds();
}

void TerrainEngine::endFrame()
{
    timerSeconds();
    // The counter is unsigned and wraps to 0 after its largest value, so compare frames by
    // difference rather than by order.
    ++m_frameCounter;
    // GL objects let go during the frame (or since the last one, on other
    // threads) are deleted now, whether or not a dataset asked for data.
    flushDeferredDeletes();
}

// renderScene reports a stage's exception through its result instead of throwing it on, so
// endFrame and its deferred deletions also run after such a frame.
bool TerrainEngine::renderFrame()
{
    beginFrame();
    const bool more = renderScene();
    endFrame();
    return more;
}

// One waiting stage is enough. A terrain's needsRedraw is false while it waits, so the result of
// renderScene alone cannot tell a finished scene from a stalled one; this query can.
bool TerrainEngine::waitsForSource() const
{
    for (const Terrain* terrain : m_terrains)
        if (terrain && terrain->waitsForSource())
            return true;
    for (const LODMeshRenderer* renderer : m_ownedRenderers)
        if (renderer && renderer->waitsForSource())
            return true;
    return false;
}

// The engine deletes the stage in its destructor, so the caller must give it up. It must not be
// null, because renderScene calls needsRedraw on each entry without a check.
bool TerrainEngine::addMeshStage(LODMeshRenderer* stage)
{
    m_ownedRenderers.push_back(stage);
    m_sceneList->addStage(MeshStagePriority, stage, 0);
    return true;
}

bool TerrainEngine::addLODMeshRenderer(const std::string& path, const Vector3d& offset)
{
    // The unique_ptr deletes the stage if the dataset does not open; release hands it to the
    // engine only after that succeeded.
    auto stage = std::make_unique<LODMeshRenderer>();
    if (!stage->open(path, false))
        return false;
    // Set before the stage joins the scene, so that its first frame is already drawn in the
    // shifted place.
    stage->offset = offset;
    return addMeshStage(stage.release());
}

bool TerrainEngine::createTerrain(const std::string& path)
{
    auto terrain = std::make_unique<Terrain>();
    // The terrain joins the scene only once loaded; on failure it is deleted here and the indices
    // of the other terrains do not change.
    if (!terrain->load(path))
        return false;
    addTerrain(terrain.release());
    return true;
}

// Turns the UTM placement into an oriented box, registers the model with that box under the next
// number, and loads it right away if the resident limit leaves room.
bool TerrainEngine::addComplexMesh(const std::string& path, const Vector3d& position, const Vector3d& extents,
    int zone, bool southernHemisphere, float visibilityDistance, const Vector3d& rotation, const Vector3d& scale,
    bool degrees)
{
    if (!m_complexMeshes) {
        // The resident limit is read when the stage is made, so later calls keep the first value.
        m_complexMeshes = std::make_unique<ComplexMeshRenderStage>(readSetting(complexMeshResidentKey));
        // Meshes evicted or not loaded at start come back when they are
        // seen again.
        m_complexMeshes->loadRequest.connect(m_complexMeshes.get(), &ComplexMeshRenderStage::loadNow);
        m_sceneList->addStage(ComplexMeshPriority, m_complexMeshes.get(), 0);
    }
    // The factor is pi / 180: 90 degrees become about 1.5708 radians, while radians pass through
    // unchanged.
    const double factor = degrees ? 0.017453292519943295 : 1.0;
    ComplexMeshUserData data;
    data.path = path;
    data.rotation[0] = rotation.x * factor;
    data.rotation[1] = rotation.y * factor;
    data.rotation[2] = rotation.z * factor;
    data.scale[0] = scale.x;
    data.scale[1] = scale.y;
    data.scale[2] = scale.z;

    // The transform takes northing before easting, hence position.y ahead of position.x.
    const UTMGeoRefTransform placement(zone, southernHemisphere, position.y, position.x, position.z);
    const Vector3d origin = placement.position();
    const Matrix4f& m = placement.matrix();
    OrientedBox box;
    // These indices pick the upper-left 3x3 block of the 4x4 matrix in groups of three; elements
    // 3, 7 and 11 to 15 are left out.
    const int columns[9] = { 0, 1, 2, 4, 5, 6, 8, 9, 10 };
    for (int i = 0; i < 9; ++i)
        box.orientation[i] = m.m[columns[i]];
    // Centre = R^T * origin, so that R * centre is the mesh origin.
    const float* r = box.orientation;
    // The centre is expressed along the box's own axes: each component is the dot product of the
    // origin with one group of three orientation values. With groups (0,1,0), (-1,0,0), (0,0,1)
    // and origin (10,20,5) the centre is (20,-10,5), and 20*(0,1,0) - 10*(-1,0,0) + 5*(0,0,1)
    // gives the origin back. This needs axes of unit length at right angles.
    box.centre = Vector3d(r[0] * origin.x + r[1] * origin.y + r[2] * origin.z,
        r[3] * origin.x + r[4] * origin.y + r[5] * origin.z, r[6] * origin.x + r[7] * origin.y + r[8] * origin.z);
    box.halfExtents = extents * 0.5;
    // Half the box diagonal, so the sphere encloses the box: extents (6,8,24) give half extents
    // (3,4,12) and radius 13.
    box.radius = std::sqrt(box.halfExtents.dot(box.halfExtents));

    // Taken before the add, so the first mesh gets 0. The numbers stay unique only as long as no
    // entry is removed from the stage.
    const unsigned key = unsigned(m_complexMeshes->entryCount());
    m_complexMeshes->add(key, box, data, visibilityDistance);
    const int limit = m_complexMeshes->residentLimit();
    // With a limit of 2 and successful loads, the first two calls load at once; the third only
    // registers its mesh, which is then loaded through loadRequest.
    if (limit <= 0 || m_complexMeshes->residentCount() < limit)
        m_complexMeshes->setMesh(key, ComplexMeshRenderStage::loadMesh(data));
    return true;
}

bool TerrainEngine::addCADMeshes(const std::string& meshFile, const std::string& secondFile)
{
    // The mesh is placed with the coordinate transform of one dataset, so with several terrains
    // the choice would be ambiguous.
    if (m_terrains.size() != 1 || !m_terrains[0]->dataset()) {
        logging::error()
            << "HACK: LOD mesh rendering only supported for single dataset. Make sure dataset has been loaded.";
        return false;
    }
    if (!m_cadMeshes) {
        // The stage stays in the scene even if the mesh then fails to load, and the next call
        // reuses it.
        m_cadMeshes = std::make_unique<CADMeshRenderer>();
        m_sceneList->addStage(CADMeshPriority, m_cadMeshes.get(), 0);
    }
    return m_cadMeshes->addMesh(meshFile, secondFile, m_terrains[0]->dataset()->coordinateTransform());
}

bool TerrainEngine::addInstancedMeshRenderer(const std::string& listPath, const std::string& meshDirectory)
{
    // Pool and stage are made once, so meshDirectory counts only in the first call. An empty
    // listPath can be used to set both up early, although the result is then false.
    if (!m_instancedMeshes) {
        m_instanceablePool = std::make_unique<InstanceableMeshPool>();
        m_instanceablePool->setDirectory(meshDirectory);
        m_instancedMeshes = std::make_unique<InstancedMeshRenderer>();
        m_instancedMeshes->setMeshPool(m_instanceablePool.get());
        m_sceneList->addStage(InstancedMeshPriority, m_instancedMeshes.get(), 0);
    }
    if (listPath.empty())
        return false;
    std::unique_ptr<MeshInstanceList> list(MeshInstanceList::load(listPath));
    if (!list)
        return false;
    // The stage gets a plain pointer. Moving the unique_ptr into m_instanceLists does not move the
    // list itself, so the pointer stays valid as long as that vector keeps it.
    m_instancedMeshes->addInstanceList(list.get());
    m_instanceLists.push_back(std::move(list));
    return true;
}

// The position in m_terrains is the index that showTerrain, hideTerrain and getBBoxMinMaxHeight
// take, and the first terrain supplies the datum for the compass. Mesh stages at priority 30 come
// between pass 0 and the two later passes. The pointer must not be null, as renderScene uses it
// unchecked.
void TerrainEngine::addTerrain(Terrain* terrain)
{
    m_terrains.push_back(terrain);
    m_sceneList->addStage(TerrainPriority, terrain, 0);
    m_sceneList->addStage(TerrainPass1Priority, terrain, 1);
    m_sceneList->addStage(TerrainPass2Priority, terrain, 2);
}

bool TerrainEngine::renderScene()
{
    m_camera->setFocalLength(m_options->focalLength);

    timerSeconds();
    m_renderStartTime = timerSeconds();
    const Vector3d& eye = m_camera->getPosition();
    // Narrowed to float for the statistics only: at about 6.4 million metres from the earth's
    // centre a float moves in steps of half a metre, too coarse for placing anything.
    m_cameraPosition[0] = static_cast<float>(eye.x);
    m_cameraPosition[1] = static_cast<float>(eye.y);
    m_cameraPosition[2] = static_cast<float>(eye.z);

    // Cleared before the update so that no value of the previous frame carries over.
    m_options->lodValue = 0.0f;

    // Update phase: a standard exception ends the frame (nothing is drawn
    // with a half-updated scene) but asks for the next one; anything else
    // is logged and the frame goes on.
    try {
        // The timer lives inside the try block, so unwinding stops the counter before a handler
        // runs.
        PhaseTimer timing(updateCounter());
        if (m_masterList->isEnabled())
            m_masterList->onUpdate(*m_camera, *m_options);
    } catch (const std::exception& e) {
        logging::error() << "TerrainEngine::renderScene caught std::exception \"" << e.what() << " \" during update!";
        // Returning here also skips the statistics, so the triangle count and loading progress
        // keep the values of an earlier frame.
        return true;
    } catch (...) {
        logging::error() << "TerrainEngine::renderScene caught exception during update!";
    }

    // Near and far planes around what the stages report, with a little slack
    // and a floor against losing depth precision.
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
    if (m_masterList->getDepthRange(nearDistance, farDistance)) {
        // One metre of slack wins at short range and one per cent at long range: near 50 becomes
        // 49, near 1000 about 990.1, and far 5000 becomes 5050.
        nearDistance = std::min(nearDistance - 1.0f, nearDistance / 1.01f);
        farDistance = std::max(farDistance + 1.0f, farDistance * 1.01f);
    } else {
        // Used when the stages report no range; the floor below may still raise this near
        // distance.
        nearDistance = 1.0f;
        farDistance = 10000.0f;
    }
    // With a floor of 25, a reported range of 10 to 20 is first widened to 9 to 21; near then
    // rises to 25, and since far would lie in front of it, far becomes 50.
    nearDistance = std::max(nearDistance, m_minNearPlane);
    // Everything reported may lie nearer than the floor: the far plane still
    // stays beyond the near one, so that the projection remains valid.
    if (farDistance <= nearDistance)
        farDistance = nearDistance * 2.0f;
    // Must stand between the two phases: the range is known only after the update, and the render
    // phase draws with these planes.
    m_camera->setNearFar(nearDistance, farDistance);

    // Fog only when it is on; the rendering effect switches it off after
    // every frame.
    const FogSettings& fog = FogSettings::instance();
    if (fog.enabled) {
        const GLfloat colour[4] = { fog.colour[0], fog.colour[1], fog.colour[2], 1.0f };
        glFogfv(GL_FOG_COLOR, colour);
        glFogi(GL_FOG_MODE, GL_EXP);
        glFogf(GL_FOG_DENSITY, fog.density);
        glEnable(GL_FOG);
    }

    try {
        PhaseTimer timing(renderCounter());
        if (m_masterList->isEnabled())
            m_masterList->onRender(*m_camera, 0);
    } catch (const std::exception& e) {
        logging::error() << "TerrainEngine::renderScene caught std::exception \"" << e.what() << " \" during render!";
        // Unlike a standard exception in the update, a failed render asks for no further frame.
        return false;
    } catch (...) {
        logging::error() << "TerrainEngine::renderScene caught exception during render!";
        return false;
    }

    m_triangleCount = 0;
    // For example, 30 done of a total of 40 gives 75 per cent.
    RenderStage::Progress progress;
    // A total of 0 has nothing to load; it leaves the percentage as it was
    // rather than making it a division by zero.
    if (m_masterList->isEnabled() && m_masterList->getProgress(progress) && progress.total > 0.0f)
        m_loadingProgress = progress.done * 100.0f / progress.total;

    // The |= operator does not short-circuit, so each terrain and LOD-mesh stage is asked even
    // after one has already wanted a redraw.
    bool redraw = false;
    for (Terrain* terrain : m_terrains) {
        m_triangleCount += terrain->getTriangleCount();
        redraw |= terrain->needsRedraw();
    }
    for (LODMeshRenderer* renderer : m_ownedRenderers)
        redraw |= renderer->needsRedraw();
    return redraw;
}

void TerrainEngine::setCameraTo(const Camera& camera)
{
    *m_camera = camera;
}

bool TerrainEngine::getBBoxMinMaxHeight(const Vector3f& position, unsigned index, float& minHeight, float& maxHeight)
{
    if (index >= m_terrains.size() || !m_terrains[index])
        return false;
    return m_terrains[index]->getBBoxMinMaxHeight(position, minHeight, maxHeight);
}

void TerrainEngine::showTerrain(unsigned index)
{
    if (index < m_terrains.size() && m_terrains[index])
        m_terrains[index]->setEnabled(true);
}

// Hiding only disables the stage: the terrain stays in m_terrains, and the other terrains keep
// their indices.
void TerrainEngine::hideTerrain(unsigned index)
{
    if (index < m_terrains.size() && m_terrains[index])
        m_terrains[index]->setEnabled(false);
}

// Only terrains are drawn here, with the cells chosen by the last refinement, so the level of
// detail does not adapt to the smaller window. The corners are passed by reference and may come
// back changed.
void TerrainEngine::renderTerrainsInWindow(unsigned& x0, unsigned& y0, unsigned& x1, unsigned& y1)
{
    const Camera subCamera = m_camera->createSubCamera(x0, y0, x1, y1);
    for (Terrain* terrain : m_terrains)
        terrain->renderSubWindow(subCamera);
}

void TerrainEngine::getCameraGeodetic(float latLon[2], float& height) const
{
    double latitude = 0.0, longitude = 0.0, h = 0.0;
    // A fixed sphere is used instead of a terrain's datum, so this also works without a terrain,
    // but its latitude and height can differ from those on an ellipsoid.
    Datum::sphere(6378137.0).cartesianToGeodetic(m_camera->getPosition(), latitude, longitude, h);
    latLon[0] = float(latitude);
    latLon[1] = float(longitude);
    height = float(h);
}

void TerrainEngine::getCompassHeading(Vector3d& forward, double& heading) const
{
    if (m_terrains.empty() || !m_terrains.front()) {
        forward = Vector3d(0.0, 0.0, 1.0);
        heading = 0.0;
        return;
    }
    const Datum datum = m_terrains.front()->getDatum();
    double latitude = 0.0;
    double longitude = 0.0;
    double height = 0.0;
    datum.cartesianToGeodetic(m_camera->getPosition(), latitude, longitude, height);
    const Vector3d north = datum.northVector(latitude, longitude);
    const Vector3d up = datum.upVector(latitude, longitude);

    // The horizontal direction of the view: the camera's up axis laid down
    // (U x R), unless the camera is rolled so far that its right axis is
    // nearly vertical; then the view direction with its vertical part removed.
    const Vector3d right = m_camera->getRightVector();
    // U x R also works when the camera looks straight down, where the view direction has no
    // horizontal part. It fails as R nears the vertical: at 0.99, about 8 degrees away, the
    // product's length is down to about 0.14, too close to zero to normalise reliably much
    // further.
    if (std::abs(right.dot(up)) >= 0.99) {
        const Vector3d view = m_camera->getViewDirection();
        forward = (view - up * view.dot(up)).normalized();
    } else {
        forward = up.cross(right).normalized();
    }

    const double c = forward.dot(north);
    // Rounding can push the dot product of two unit vectors just past 1 or -1, where acos returns
    // NaN. Due south also needs its own case, because side is 0 there and the sign factor below
    // would turn pi into 0.
    if (c >= 1.0) {
        heading = 0.0;
    } else if (c <= -1.0) {
        heading = kPi;
    } else {
        // acos gives the size of the angle and side its sign. Facing east, c is 0 and up x forward
        // is north, so side is 1 and the heading pi/2; facing west, side is -1 and the heading
        // -pi/2.
        const double side = north.dot(up.cross(forward));
        heading = std::acos(c) * static_cast<double>((side > 0.0) - (side < 0.0));
    }
}

bool TerrainEngine::isProgressiveRendering() const
{
    return m_options->hasFlag(RenderOptions::PROGRESSIVE_RENDERING);
}

void TerrainEngine::setProgressiveRendering(bool on)
{
    m_options->setFlag(RenderOptions::PROGRESSIVE_RENDERING, on);
}

float TerrainEngine::getEyeSeparation() const { return m_options->eyeSeparation; }
void TerrainEngine::setEyeSeparation(float separation) { m_options->eyeSeparation = separation; }
float TerrainEngine::getFocalLength() const { return m_options->focalLength; }
// Stored in the options only; the main camera takes it over at the start of the next renderScene.
void TerrainEngine::setFocalLength(float length) { m_options->focalLength = length; }
float TerrainEngine::getViewportFieldOfView() const { return float(m_viewportCamera->getFieldOfView()); }
void TerrainEngine::setViewportFieldOfView(float degrees) { m_viewportCamera->setFieldOfView(degrees); }
