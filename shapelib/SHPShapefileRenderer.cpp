/*
 * Draws registered shapefiles and their labels, and finds which object lies under a window
 * position. onUpdate stores the options and camera, and onRender then draws geometry and labels
 * according to those options, so onUpdate has to come first. Both passes, and both kinds of
 * picking, select files through filePasses and use a camera moved to be relative to the shared
 * scene origin. Selection picking reads OpenGL name records; colour picking draws identifiers into
 * an image that it keeps until the view changes. Only one renderer in the process can pick at a
 * time, and its claim has to be released.
 */
#include "shapelib/SHPShapefileRenderer.h"

#include "engine/geo/Datum.h"
#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/RenderSpace.h"
#include "engine/geo/trProjection.h"
#include "engine/gl/Engine.h"
#include "engine/gl/GLColorPickBuffer.h"
#include "foundation/Timer.h"
#include "engine/heights/HeightQuery.h"
#include "foundation/Log.h"
#include "shapelib/OrientedBoundingBox.h"
#include "shapelib/SHPFieldMapping.h"
#include "shapelib/SHPIcon.h"
#include "foundation/PerformanceCounter.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPShapefile.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <stdexcept>

namespace shp {

namespace {

// The one renderer that is picking now, or null. acquirePicking and releasePicking guard it,
// because the select mode and the colour-ID state belong to the process and not to one renderer.
SHPShapefileRenderer* g_pickingRenderer = nullptr;
// Shared by all renderers in the process: applyReferenceFrame sets it, and cameras and relative
// scene points are measured from it.
Vector3d g_sceneOrigin;
float g_sceneOrientation[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
bool g_treeDebug = false;

// Bits tested in the flags of the options given to onUpdate. They combine: flags of 0x820 hold
// both kShapeMappingFlag and kLabelsFlag, so onRender draws the geometry and then the labels.
constexpr std::uint32_t kStereoFlag = 0x1000;
constexpr std::uint32_t kQuadStereoFlag = 0x800000;
constexpr std::uint32_t kTreeDebugFlag = 0x400000;
constexpr std::uint32_t kShapeMappingFlag = 0x800;
constexpr std::uint32_t kLabelsFlag = 0x20;

perf::TimingPerformanceCounter* iconsTimer()
{
    static perf::TimingPerformanceCounter* counter
        = perf::getTimingCounter("Shapefile/render icons time", 0x3, perf::SubMin | perf::SubMax, PERF_LOCATION);
    return counter;
}

// The pass's timers and the number of files drawn in the last frame, in
// the process-wide counter registry (the performance display shows them).
struct RenderCounters {
    RenderCounters()
    {
        render = perf::getTimingCounter("Shapefile/render time", 0x3, perf::SubMin | perf::SubMax, PERF_LOCATION);
        geometry = perf::getTimingCounter(
            "Shapefile/render geometry time", 0x3, perf::SubMin | perf::SubMax, PERF_LOCATION);
        labels = perf::getTimingCounter("Shapefile/render label time", 0x3, perf::SubMin | perf::SubMax, PERF_LOCATION);
        filesRendered = perf::getTypedCounter("Shapelib/Shapefiles rendered", 0u, 0x3, "files", 0, PERF_LOCATION);
        // Shapes and labels of the last pass; they start without a value
        // and fall back to 0 after every snapshot.
        shapesRendered = perf::getTypedCounterNoLocation(
            "Shapelib/Shapes rendered", 0x13, "shapes", perf::SubMin | perf::SubMax, PERF_LOCATION);
        labelsRendered
            = perf::getTypedCounterNoLocation("Shapelib/Labels rendered", 0x13, "labels", perf::SubMax, PERF_LOCATION);
    }
    perf::TimingPerformanceCounter* render;
    perf::TimingPerformanceCounter* geometry;
    perf::TimingPerformanceCounter* labels;
    perf::TypedPerformanceCounter<unsigned int>* filesRendered;
    perf::TypedPerformanceCounter<unsigned int>* shapesRendered;
    perf::TypedPerformanceCounter<unsigned int>* labelsRendered;
};

RenderCounters& counters()
{
    // Built on first use, so the counters are registered once, when the first pass asks for them.
    static RenderCounters instance;
    return instance;
}

// Seconds on the engine's frame timer (paused and set with it in replays
// and tests); the steady clock when no engine runs.
double labelClock()
{
    if (TimerAPI* timer = Engine::timer())
        return timer->getTime();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

SHPShapefileRenderer::SHPShapefileRenderer()
    : m_icons(std::make_unique<SHPIconRenderList>())
    , m_pickBuffer(std::make_unique<vosklet::GLColorPickBuffer>())
    , m_selectBuffer(1024, 0u)
{
}

// The renderer owns the files registered with it and deletes them here. The pick target is made of
// OpenGL objects, so a renderer that has made one must be destroyed while its context is current.
SHPShapefileRenderer::~SHPShapefileRenderer()
{
    // The map is emptied before the deletions, so a file that unregisters itself while it is being
    // deleted finds nothing to erase and cannot upset this loop.
    std::map<std::int32_t, SHPRenderableShapefile*> files;
    files.swap(m_files);
    for (auto& entry : files)
        delete entry.second;
    deletePickTarget();
    if (g_pickingRenderer == this) {
        // Throwing from a destructor would end the program: give the slot
        // back and report the fault instead.
        g_pickingRenderer = nullptr;
        pickSetActive(false);
        logging::error() << "invalid state: shp::SHPShapefileRenderer did not call endGeneralPicking before destructor";
    }
}

// ---- files ----

void SHPShapefileRenderer::registerShapefile(SHPRenderableShapefile* file)
{
    if (!file)
        return;
    // The file id is the key. A second file with an id already present is not taken in: the first
    // stays, and the newcomer is neither drawn nor deleted by this renderer.
    if (m_files.emplace(file->fileId(), file).second)
        file->setCullingEnabled(m_culling);
}

// Takes the file out without deleting it, so ownership goes back to the caller. False for null or
// when no file with that id is registered.
bool SHPShapefileRenderer::unregisterShapefile(SHPRenderableShapefile* file)
{
    return file && m_files.erase(file->fileId()) > 0;
}

SHPRenderableShapefile* SHPShapefileRenderer::findShapefile(std::int32_t fileId) const
{
    const auto it = m_files.find(fileId);
    return it == m_files.end() ? nullptr : it->second;
}

// Files count in ascending order of file id, not in order of registration, so n can mean another
// file after one is added or removed. The walk is linear in n.
SHPRenderableShapefile* SHPShapefileRenderer::shapefileAt(std::size_t n) const
{
    if (n >= m_files.size())
        return nullptr;
    auto it = m_files.begin();
    std::advance(it, std::ptrdiff_t(n));
    return it->second;
}

// Looks the object up by the two remembered ids on each call, so an object or file that has since
// been removed gives null and not a dangling pointer.
SHPObject* SHPShapefileRenderer::hoveredObject() const
{
    const auto file = m_files.find(m_hoveredFile);
    if (file == m_files.end())
        return nullptr;
    const auto object = file->second->objects().find(m_hoveredObject);
    return object == file->second->objects().end() ? nullptr : object->second;
}

SHPObject* SHPShapefileRenderer::findActiveObject() const
{
    for (auto& entry : m_files)
        if (SHPObject* object = entry.second->findActiveObject())
            return object;
    return nullptr;
}

void SHPShapefileRenderer::setCullingEnabled(bool enabled)
{
    m_culling = enabled;
    for (auto& entry : m_files)
        entry.second->setCullingEnabled(enabled);
}

void SHPShapefileRenderer::setForceRender(bool force)
{
    m_forceRender = force;
    for (auto& entry : m_files)
        entry.second->setForceRender(force);
}

void SHPShapefileRenderer::setLabelAlphaTest(bool on, float reference)
{
    m_labelAlphaTest = on;
    m_labelAlphaReference = reference;
}

// ---- reference frame ----

Vector3d SHPShapefileRenderer::sceneOrigin() { return g_sceneOrigin; }

// The position holds latitude and longitude in degrees, then height. The frame is made once, with
// the latitude of the first call; later calls only move the origin within it, so the metres per
// degree used for planar coordinates do not change under existing shapes.
void SHPShapefileRenderer::setReferenceFrame(const float position[3], const float orientation[9], bool rebuild)
{
    if (!m_sceneFrame) {
        trProjection projection;
        projection.kind = trProjection::Geographic;
        projection.geographic = 1;
        projection.datum = defaultShapeDatum();
        m_sceneFrame = std::make_unique<RenderSpace>(projection, double(position[0]));
    }
    for (int i = 0; i < 3; ++i)
        m_referencePosition[i] = position[i];
    for (int i = 0; i < 9; ++i)
        m_referenceOrientation[i] = orientation[i];
    applyReferenceFrame(rebuild);
}

void SHPShapefileRenderer::applyReferenceFrame(bool rebuild)
{
    // Without a frame there is no origin to compute, so nothing changes until setReferenceFrame
    // has been called.
    if (!m_sceneFrame)
        return;
    g_sceneOrigin = m_sceneFrame->fromGeodetic(m_referencePosition[0], m_referencePosition[1], m_referencePosition[2]);
    // The scene frame is earth-centred: the shapes keep the world's axes.
    for (int i = 0; i < 9; ++i)
        g_sceneOrientation[i] = (i % 4 == 0) ? 1.0f : 0.0f;
    // Shapes built relative to the old origin no longer fit. They are either built again at once
    // or only marked invalid, which spreads the cost.
    for (auto& entry : m_files) {
        if (rebuild)
            entry.second->rerenderObjects(m_renderMode);
        else
            entry.second->invalidateObjects();
    }
}

// Flat mode scales degrees to metres, with x from the longitude and y from the latitude. Otherwise
// the result is an earth-centred point. A relative flat point has the reference position taken off
// in x and y only, so its height stays absolute; a relative earth-centred point loses the whole
// scene origin.
Vector3d SHPShapefileRenderer::geodeticToScene(double latitude, double longitude, double height, bool relative) const
{
    if (m_flat) {
        const Vector3d p(longitude * scaleX(), latitude * scaleY(), height);
        return relative ? p
                - Vector3d(double(m_referencePosition[1]) * scaleX(), double(m_referencePosition[0]) * scaleY(), 0.0)
                        : p;
    }
    const Vector3d p = m_sceneFrame ? m_sceneFrame->fromGeodetic(latitude, longitude, height)
                                    : defaultShapeDatum().toCartesian(GeodCoordd(latitude, longitude), height);
    return relative ? p - g_sceneOrigin : p;
}

// Turns planar metres back into degrees with the same scales that made them, then converts as
// geodeticToScene does. Without a frame, x = 1113194.9 divided by about 111319.49 gives longitude
// 10.
Vector3d SHPShapefileRenderer::planarToScene(const Vector3d& planar, bool relative) const
{
    if (m_flat)
        return geodeticToScene(planar.y / scaleY(), planar.x / scaleX(), planar.z, relative);
    const Vector3d p = geodeticToScene(planar.y / scaleY(), planar.x / scaleX(), planar.z, false);
    return relative ? p - g_sceneOrigin : p;
}

double SHPShapefileRenderer::scaleY() const
{
    // Without a frame this is the length of one degree on a sphere of radius 6378137 m, about
    // 111319.49 m. scaleX falls back to the same value, which is right for longitude at the
    // equator.
    return m_sceneFrame ? m_sceneFrame->metresPerDegreeLatitude() : 6378137.0 * std::acos(-1.0) / 180.0;
}

double SHPShapefileRenderer::scaleX() const
{
    return m_sceneFrame ? m_sceneFrame->metresPerDegreeLongitude() : 6378137.0 * std::acos(-1.0) / 180.0;
}

// Replaces z with the terrain height at the point. The z passed in is ignored, and the height is 0
// when there is no terrain, no height query or no finite answer.
Vector3d SHPShapefileRenderer::heightAt(const Vector3d& planar) const
{
    double h = 0.0;
    if (SHPTerrainInfo* info = SHPTerrainInfo::instance()) {
        if (HeightQuery* query = info->heightQuery()) {
            const float value = query->getHeight(float(planar.y / scaleY()), float(planar.x / scaleX()));
            if (std::isfinite(value))
                h = value;
        }
    }
    return Vector3d(planar.x, planar.y, h);
}

const Datum& SHPShapefileRenderer::getDatum() const
{
    return m_sceneFrame ? m_sceneFrame->transform().datum() : defaultShapeDatum();
}

// ---- cameras ----

const Camera& SHPShapefileRenderer::updateOwnCamera()
{
    // Moves the camera by the scene origin, to match shapes stored relative to it. The subtraction
    // is done in double precision, so the large earth-centred coordinates cancel before
    // modelViewMatrix narrows the matrix to float.
    m_ownCamera = m_passCamera;
    m_ownCamera.setPosition(m_passCamera.getPosition() - g_sceneOrigin);
    m_ownCamera.update();
    return m_ownCamera;
}

// Reads the camera as updateOwnCamera last left it, so that has to run first whenever the pass
// camera or the origin has changed.
void SHPShapefileRenderer::modelViewMatrix(float out[16]) const
{
    const Matrix4d& m = m_ownCamera.getViewMatrix();
    for (int i = 0; i < 16; ++i)
        out[i] = float(m.m[i]);
}

void SHPShapefileRenderer::applyCamera()
{
    updateOwnCamera().apply();
}

// ---- the stage ----

void SHPShapefileRenderer::onUpdate(const Camera& camera, const RenderOptions& options)
{
    m_options = options;
    // A colour-ID image shows the frame it was drawn for: a frame whose
    // camera moved draws it anew at the next lookup.
    if (!m_pickBufferStale && !(camera.getViewMatrix() == m_passCamera.getViewMatrix()))
        releasePickBuffer();
    // Replaced only after the comparison above, which needs the camera of the previous frame.
    m_passCamera = camera;
    if (!m_updatePassLabels)
        return;
    // Collects the icons ahead of the render pass only to learn their depth range, which
    // getDepthRange then hands out. filePasses culls with the own camera, so the camera is applied
    // first.
    applyCamera();
    float modelView[16];
    modelViewMatrix(modelView);
    m_icons->reset();
    for (auto& entry : m_files) {
        SHPRenderableShapefile* file = entry.second;
        // The frame time is 0 here because renderIcons passes the real elapsed time; counting it
        // in both would advance the labels twice.
        if (filePasses(file, modelView))
            m_labelsAnimating |= file->prepareRenderText(modelView, *m_icons, 0.0f);
    }
    keepIconDepths();
}

void SHPShapefileRenderer::keepIconDepths()
{
    // Only the numbers outlive the pass: the list points at icons of
    // objects that may be deleted before the next frame (a search's results
    // replaced, a layer closed).
    m_hasIconDepths = m_icons->depthRange(m_iconNear, m_iconFar);
    m_icons->reset();
}

void SHPShapefileRenderer::onRender(const Camera& camera, int)
{
    // Cleared once per frame here and then gathered with |= over the files, so a single file with
    // moving labels is enough to keep it set.
    m_labelsAnimating = false;
    m_passCamera = camera;
    // Grey drawing applies to stereo without the quad-stereo bit: flags 0x1000 turn it on, flags
    // 0x801000 leave it off.
    SHPObject::setGreyDrawing((m_options.flags & kStereoFlag) && !(m_options.flags & kQuadStereoFlag));
    g_treeDebug = (m_options.flags & kTreeDebugFlag) != 0;
    RenderCounters& timers = counters();
    perf::TimingScope whole(timers.render);
    if (m_options.flags & kShapeMappingFlag) {
        perf::TimingScope timing(timers.geometry);
        renderGeometry();
    }
    if (m_options.flags & kLabelsFlag) {
        perf::TimingScope timing(timers.labels);
        renderTextLabels();
    }
}

// Gives the icon depths kept from the last label preparation. The two distances mean something
// only when the result is true.
bool SHPShapefileRenderer::getDepthRange(float& nearDistance, float& farDistance)
{
    nearDistance = m_iconNear;
    farDistance = m_iconFar;
    return m_hasIconDepths;
}

// The attribute stack does not hold the matrices, so both matrix stacks are pushed and popped
// separately. Each pop needs its matrix mode selected first.
void SHPShapefileRenderer::renderTextLabels()
{
    perf::TimingScope timing(iconsTimer());
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    applyCamera();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE0);
    // In a colour pick the fragment colour is the identifier, and a texture would multiply into
    // it, so texturing is not switched on then.
    if (!pickIsActive())
        glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    renderIcons();
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// Collects the labels of all passing files, draws them sorted, then draws the overlays. The
// selection and colour-pick passes call it too, so whatever it draws must respect pickIsActive.
void SHPShapefileRenderer::renderIcons()
{
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, m_labelAlphaTest ? m_labelAlphaReference : 0.1f);
    // Marks label pixels in the stencil buffer: it is cleared to 1, and a fragment that passes the
    // alpha and depth tests writes 255. The function is GL_ALWAYS, so the stencil itself rejects
    // nothing.
    if (m_labelAlphaTest) {
        glClearStencil(1);
        glClear(GL_STENCIL_BUFFER_BIT);
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_ALWAYS, 255, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
    updateOwnCamera();
    float modelView[16];
    modelViewMatrix(modelView);
    m_icons->reset();
    const double now = labelClock();
    // A negative time means no labels have been drawn yet. Starting from now makes the first step
    // 0 and not the whole clock value.
    if (m_lastLabelTime < 0.0)
        m_lastLabelTime = now;
    const float frameTime = float(now - m_lastLabelTime);
    m_lastLabelTime = now;
    SHPObject* active = nullptr;
    m_labelsRendered = 0;
    for (auto& entry : m_files) {
        SHPRenderableShapefile* file = entry.second;
        // Searched before filePasses, so the active object is found even when its file is culled.
        // If several files have one, the file with the highest id wins.
        if (file->isVisible() && !(pickIsActive() && !file->isPickable())) {
            if (SHPObject* found = file->findActiveObject())
                active = found;
        }
        if (!filePasses(file, modelView))
            continue;
        m_labelsAnimating |= file->prepareRenderText(modelView, *m_icons, frameTime);
    }
    if (counters().labelsRendered)
        counters().labelsRendered->setValue(m_labelsRendered);
    m_icons->sortedEntries();
    // Icons face the eye whichever way their corners turn.
    const bool culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    int viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    m_ownCamera.getViewport(viewX, viewY, viewWidth, viewHeight);
    // A tile of a larger picture (a part of the frustum) keeps its labels
    // inside the whole picture, in this tile's window coordinates.
    double subLeft = 0.0, subRight = 1.0, subTop = 1.0, subBottom = 0.0;
    m_ownCamera.getSubFrustum(subLeft, subRight, subTop, subBottom);
    int picture[4] = { viewX, viewY, viewWidth, viewHeight };
    // Works out the whole picture from this tile's share of it. A tile 800 wide covering 0.5 to
    // 1.0 belongs to a picture 1600 wide whose left edge lies 800 pixels left of the tile. Empty
    // or inverted shares are left out, as they would divide by zero or turn the sizes negative.
    if (m_pictureTiles && subRight > subLeft && subTop > subBottom
        && (subRight - subLeft < 1.0 || subTop - subBottom < 1.0)) {
        const double pictureWidth = viewWidth / (subRight - subLeft);
        const double pictureHeight = viewHeight / (subTop - subBottom);
        picture[0] = viewX - int(std::lround(subLeft * pictureWidth));
        picture[1] = viewY - int(std::lround(subBottom * pictureHeight));
        picture[2] = int(std::lround(pictureWidth));
        picture[3] = int(std::lround(pictureHeight));
    }
    SHPIcon::setLabelView(m_ownCamera.getProjectionMatrix().m, viewX, viewY, viewWidth, viewHeight, picture);
    SHPIcon::beginLabels();
    m_icons->render(modelView);
    // Comes after the drawing, because it empties the list once the depths are read.
    keepIconDepths();
    SHPIcon::endLabels();
    SHPIcon::clearLabelView();
    if (culling)
        glEnable(GL_CULL_FACE);
    if (m_labelAlphaTest)
        glDisable(GL_STENCIL_TEST);
    // The objects' own overlays: the active object's, and the pop-up of the
    // object under the pointer (a line's stands where the pointer is).
    // Picking leaves them out: a pop-up is no part of any object's shape.
    if (!pickIsActive()) {
        if (active)
            active->renderIcon();
        // The active object has just drawn its overlay, so it is skipped here to avoid drawing it
        // twice.
        SHPObject* hovered = hoveredObject();
        if (hovered && hovered != active && hovered->isVisible())
            hovered->renderIcon();
    }
    glDisable(GL_ALPHA_TEST);
}

void SHPShapefileRenderer::renderGeometry()
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    applyCamera();
    // The stencil starts at 0 for the shapes. The label pass clears it to its own value, so
    // neither pass may count on what the other left there.
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // Blending would mix the identifier colours of overlapping shapes into identifiers that belong
    // to neither, so it is not enabled during a colour pick.
    if (!pickIsActive())
        glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Shapes are tested against the depth already drawn but do not write their own, so a
    // translucent shape does not hide one drawn after it.
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glUseProgram(0);
    renderShapefiles();
    glDepthMask(GL_TRUE);
    glDisable(GL_STENCIL_TEST);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// Decides whether a file takes part in the current pass, and hands it the culling and force
// settings on the way. Needs an up-to-date own camera and its matrix. A hidden file never passes,
// even when forced.
bool SHPShapefileRenderer::filePasses(SHPRenderableShapefile* file, const float modelView[16])
{
    if (!file->isVisible())
        return false;
    file->setCullingEnabled(m_culling);
    file->setForceRender(m_forceRender);
    if (pickIsActive() && !file->isPickable())
        return false;
    unsigned mask = 15;
    const OrientedBoundingBox* box = file->getBoundingBox();
    // A file without a box counts as inside the frustum. Forcing overrides both this test and the
    // distance test below, while switching culling off lifts only the distance limit.
    if (!(box == nullptr || box->cullAgainstFrustum(m_ownCamera, mask) || m_forceRender))
        return false;
    return file->isWithinViewDistance(modelView) || !m_culling || m_forceRender;
}

void SHPShapefileRenderer::renderShapefiles()
{
    updateOwnCamera();
    float modelView[16];
    modelViewMatrix(modelView);
    // Both counts start again for each pass, picking passes included, and are published after the
    // loop.
    m_filesRendered = 0;
    m_shapesRendered = 0;
    for (auto& entry : m_files) {
        SHPRenderableShapefile* file = entry.second;
        if (!filePasses(file, modelView))
            continue;
        ++m_filesRendered;
        file->render(m_renderMode);
    }
    counters().filesRendered->setValue(m_filesRendered);
    if (counters().shapesRendered)
        counters().shapesRendered->setValue(m_shapesRendered);
}

// ---- picking ----

SHPShapefileRenderer* SHPShapefileRenderer::pickingRenderer() { return g_pickingRenderer; }
bool SHPShapefileRenderer::treeDebugEnabled() { return g_treeDebug; }

bool SHPShapefileRenderer::colorPickingActive() { return pickIsActive(); }

// Claims the process-wide picking slot and throws if it is taken, even by this same renderer, so
// picks cannot be nested.
void SHPShapefileRenderer::acquirePicking()
{
    if (g_pickingRenderer)
        throw std::runtime_error("invalid call: only one shp::SHPShapefileRender can pick at a time");
    g_pickingRenderer = this;
}

void SHPShapefileRenderer::releasePicking()
{
    if (g_pickingRenderer != this)
        throw std::runtime_error("invalid state: non-matching call of shp::SHPShapefileRenderer::endGeneralPicking");
    g_pickingRenderer = nullptr;
}

// Turns the hit path (file, object, part) round into result order (part, object, file): hits 7,
// 42, 3 give result 3, 42, 7. Entries without a hit are left alone, so callers set them to -1
// beforehand.
void SHPShapefileRenderer::fillResult(std::int32_t result[3]) const
{
    if (m_hits.size() >= 2) {
        result[2] = std::int32_t(m_hits[0]);
        result[1] = std::int32_t(m_hits[1]);
    }
    if (m_hits.size() >= 3)
        result[0] = std::int32_t(m_hits[2]);
}

void SHPShapefileRenderer::beginGeneralPicking(int x, int y)
{
    acquirePicking();
    m_pickX = x;
    m_pickY = y;
    // OpenGL requires the select buffer to be set before select mode is entered.
    glSelectBuffer(GLsizei(m_selectBuffer.size()), m_selectBuffer.data());
    // The drawing code asks pickIsActive to choose its state, so colour picking must be off during
    // a selection pass.
    if (pickIsActive())
        pickSetActive(false);
    glRenderMode(GL_SELECT);
    glInitNames();
    applyCamera();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    // Replaces the projection set by applyCamera: the pick matrix has to come before the camera's
    // projection to narrow the view to 5 by 5 pixels around the point. gluPickMatrix counts y from
    // the bottom of the window.
    glLoadIdentity();
    gluPickMatrix(x, y, 5, 5, viewport);
    glMultMatrixd(m_ownCamera.getProjectionMatrix().m);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(m_ownCamera.getViewMatrix().m);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
}

void SHPShapefileRenderer::endGeneralPicking()
{
    // Leaving select mode returns the number of hit records, or a negative number when the buffer
    // overflowed; then no names are read.
    const GLint count = glRenderMode(GL_RENDER);
    if (count > 0) {
        const GLuint names = m_selectBuffer[0];
        // A record is the name count, the least and greatest depth, then the names, so these start
        // at index 3. A record of 2, zmin, zmax, 7, 42 adds 7 and 42. Only the first record is
        // read, and the bound keeps the loop inside the buffer.
        for (GLuint i = 0; i < names && 3 + i < m_selectBuffer.size(); ++i)
            m_hits.push_back(m_selectBuffer[3 + i]);
    }
    releasePicking();
}

// Picks by OpenGL selection, over all files or one object. The result is part, object id and file
// id, each -1 when unknown.
void SHPShapefileRenderer::pick(int x, int y, std::int32_t result[3], SHPObject* object)
{
    m_hits.clear();
    result[0] = result[1] = result[2] = -1;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    beginGeneralPicking(x, y);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_TEXTURE_2D);
    glUseProgram(0);
    renderIcons();
    if (object) {
        // The ids of a given object go in ahead of the names from the select buffer, so they are
        // reported whether or not it was hit. A file id of -1 survives the trip through unsigned
        // and back.
        m_hits.push_back(std::uint32_t(object->shapefile() ? object->shapefile()->fileId() : -1));
        m_hits.push_back(object->getId());
        object->render(m_renderMode);
    } else {
        renderShapefiles();
    }
    endGeneralPicking();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    fillResult(result);
}

// The largest power of two that does not exceed the viewport size, and at least 1: 1000 gives 512,
// 1024 gives 1024.
int SHPShapefileRenderer::pickTargetSize(int viewportSize)
{
    if (viewportSize < 1)
        return 1;
    int size = 1;
    while (size <= viewportSize / 2)
        size *= 2;
    return size;
}

void SHPShapefileRenderer::deletePickTarget()
{
    if (m_pickFramebuffer)
        glDeleteFramebuffers(1, &m_pickFramebuffer);
    if (m_pickColour)
        glDeleteRenderbuffers(1, &m_pickColour);
    if (m_pickDepth)
        glDeleteRenderbuffers(1, &m_pickDepth);
    m_pickFramebuffer = m_pickColour = m_pickDepth = 0;
}

// Marks the image stale, so the next colorPick draws it again, and frees its pixels. They are
// released with free, so they must come from malloc. A second call does nothing.
void SHPShapefileRenderer::releasePickBuffer()
{
    if (m_pickBufferStale)
        return;
    m_pickBufferStale = true;
    std::free(m_pickBuffer->pixels);
    m_pickBuffer->pixels = nullptr;
    m_pickBuffer->width = m_pickBuffer->height = m_pickBuffer->stride = 0;
}

void SHPShapefileRenderer::useFramebufferPicking()
{
    m_framebufferPicking = true;
    m_prepare = nullptr;
    pickSetDrawBuffer(0);
}

// Switches colour picking to the window's back buffer, with prepare run before each pass. The
// off-screen target is dropped, and its size is zeroed to match.
void SHPShapefileRenderer::useWindowPicking(std::function<void()> prepare)
{
    m_framebufferPicking = false;
    m_prepare = std::move(prepare);
    deletePickTarget();
    m_pickWidth = m_pickHeight = 0;
    pickSetDrawBuffer(GL_BACK);
}

// Draws the identifiers and leaves the pick state active, so that the caller can read the pixels.
// endColorPicking must follow, to restore the state and free the picking slot.
void SHPShapefileRenderer::renderColorPickPass(int width, int height, SHPObject* object)
{
    acquirePicking();
    ++m_colorPickPasses;
    if (!m_framebufferPicking && m_prepare)
        m_prepare();
    if (m_framebufferPicking) {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_previousFramebuffer);
        const int w = pickTargetSize(width), h = pickTargetSize(height);
        // The target is kept between passes and made again only when its rounded size changes:
        // going from 1000 to 900 pixels wide keeps the same 512.
        if (w != m_pickWidth || h != m_pickHeight) {
            m_pickWidth = w;
            m_pickHeight = h;
            deletePickTarget();
        }
        if (!m_pickFramebuffer) {
            glGenFramebuffers(1, &m_pickFramebuffer);
            glGenRenderbuffers(1, &m_pickColour);
            glBindRenderbuffer(GL_RENDERBUFFER, m_pickColour);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
            glGenRenderbuffers(1, &m_pickDepth);
            glBindRenderbuffer(GL_RENDERBUFFER, m_pickDepth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
            glBindRenderbuffer(GL_RENDERBUFFER, 0);
            glBindFramebuffer(GL_FRAMEBUFFER, m_pickFramebuffer);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_pickColour);
            // One renderbuffer holds both depth and stencil, so it is attached at both points.
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_pickDepth);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_pickDepth);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, m_pickFramebuffer);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        pickSetDrawBuffer(0);
    }
    pickSetActive(true);
    pickBegin();
    applyCamera();
    glClearStencil(0);
    glClearColor(0, 0, 0, 1);
    if (m_framebufferPicking) {
        glViewport(0, 0, m_pickWidth, m_pickHeight);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    } else {
        // Only the stencil is cleared here, so the colour and depth of the window stay as the
        // prepare function left them.
        glClear(GL_STENCIL_BUFFER_BIT);
    }
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Set after the clear, because glClear leaves the depth buffer alone while depth writing is
    // off.
    glDepthMask(GL_FALSE);
    glDisable(GL_TEXTURE_2D);
    glUseProgram(0);
    pickInit();
    renderIcons();
    if (object) {
        m_hits.push_back(std::uint32_t(object->shapefile() ? object->shapefile()->fileId() : -1));
        m_hits.push_back(object->getId());
        object->render(m_renderMode);
    } else {
        renderShapefiles();
    }
    glFlush();
}

// Call it only after the pixels are read, since it points the read buffer back at the earlier
// framebuffer.
void SHPShapefileRenderer::endColorPicking()
{
    pickRestoreGLState();
    pickSetActive(false);
    glRenderMode(GL_RENDER);
    if (m_framebufferPicking) {
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_previousFramebuffer));
        // A framebuffer object has colour attachments but no back buffer, and the window (binding
        // 0) the reverse, so the buffer to restore depends on which was bound.
        const GLenum buffer = m_previousFramebuffer ? GL_COLOR_ATTACHMENT0 : GL_BACK;
        glDrawBuffer(buffer);
        glReadBuffer(buffer);
    }
    glDepthMask(GL_TRUE);
    releasePicking();
}

// Picks by reading identifiers from the cached image, drawing it first only when stale, so
// repeated lookups in an unchanged view cost no drawing. The order of the result is the same as in
// pick.
void SHPShapefileRenderer::colorPick(
    int x, int y, int width, int height, std::int32_t result[3], int radius, SHPObject* object)
{
    result[0] = result[1] = result[2] = -1;
    m_hits.clear();
    if (width <= 0 || height <= 0)
        return;
    if (m_pickBufferStale) {
        const auto started = std::chrono::steady_clock::now();
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        renderColorPickPass(width, height, object);
        // The pass adds the ids of a given object itself. They are dropped here and put in front
        // below, so that a lookup in a cached image gets them too.
        m_hits.clear();
        pickReadBuffer(*m_pickBuffer);
        endColorPicking();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
        m_pickBufferStale = false;
        const auto ms
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        logging::warning(logging::Normal) << "Color picking duration " << ms << " ms.";
    }
    // The position is passed as a fraction of the viewport, because the image may be smaller: x =
    // 400 of 800 is 0.5, the middle of a 512-pixel image as well.
    const std::uint32_t id = pickReadIds(*m_pickBuffer, double(x) / width, double(y) / height, radius);
    for (std::int32_t name : m_pickBuffer->path(id))
        m_hits.push_back(std::uint32_t(name));
    if (object) {
        // Each insertion goes to the front, so the object id is put in first and the file id
        // second, which leaves file, object, then the names found.
        m_hits.insert(m_hits.begin(), object->getId());
        m_hits.insert(m_hits.begin(), std::uint32_t(object->shapefile() ? object->shapefile()->fileId() : -1));
    }
    fillResult(result);
}

} // namespace shp
