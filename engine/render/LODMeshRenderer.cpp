/*
 * Runs one dataset of streamed mesh cells through a frame as two walks over the same quadtree.
 * onUpdate hands the camera and options to the culling visitor, which refines the tree and
 * requests cells; onRender completes requests and sends the drawing visitor down that tree.
 * Drawing relies on the options and the root kept by onUpdate, so an update has to come first. The
 * root is created by the first update after a dataset arrives and is deleted before that dataset.
 */
#include "engine/render/LODMeshRenderer.h"

#include "config/IniParameter.h"
#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/LODMeshDataset.h"
#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/Datum.h"
#include "engine/lod/LODMeshNode.h"
#include "engine/render/LODMeshVisitor.h"
#include "foundation/Log.h"
#include "foundation/PerformanceCounter.h"
#include "engine/render/LodMeshKeys.h"

#include <exception>

namespace {


int minimumLevelSetting()
{
    try {
        return keys::lodMeshMinLevel.get();
    } catch (const std::exception& e) {
        logging::error() << "LOD meshes: " << e.what() << "; using the default";
        return keys::lodMeshMinLevel.defaultValue();
    }
}

} // namespace

LODMeshRenderer::LODMeshRenderer()
    : m_cull(std::make_unique<LODMeshVisitor>())
    , m_draw(std::make_unique<LODMeshRenderVisitor>())
{
}

LODMeshRenderer::~LODMeshRenderer()
{
    deleteTree();
    m_dataset.reset();
    m_draw.reset();
    m_cull.reset();
}

void LODMeshRenderer::deleteTree()
{
    // Deleting null is harmless, so this also serves before the first update; the null left behind
    // makes the next onUpdate build a new root.
    delete m_root;
    m_root = nullptr;
}

LODMeshNode* LODMeshRenderer::root() const
{
    return static_cast<LODMeshNode*>(m_root);
}

bool LODMeshRenderer::open(const std::string& path, bool encrypted)
{
    deleteTree();
    m_dataset.reset();
    m_loaded = false;
    // The new dataset stays in a local pointer until it has opened, so a refusal or an exception
    // destroys it and leaves m_dataset null.
    auto dataset = std::make_unique<LODMeshDataset>();
    dataset->setEncrypted(encrypted);
    try {
        if (!dataset->open(path))
            return false;
    } catch (const std::exception& e) {
        logging::error() << "Error opening LOD mesh dataset " << path << ": " << e.what();
        return false;
    }
    m_dataset = std::move(dataset);
    m_loaded = true;
    // Both visitors need the same minimum: the culling one requests no cells below it, and the
    // drawing one passes those levels without looking for meshes.
    m_cull->minimumLevel = m_draw->minimumLevel = minimumLevelSetting();
    return true;
}

// Null unloads: updates and draws then return early, though the result is still true.
bool LODMeshRenderer::setDataset(LODMeshDatasetInterface* dataset)
{
    deleteTree();
    m_dataset.reset(dataset);
    m_loaded = dataset != nullptr;
    m_cull->minimumLevel = m_draw->minimumLevel = minimumLevelSetting();
    return true;
}

// Moves the camera the opposite way instead of moving the meshes: with offset (0, 0, 10) it goes
// 10 m down and the dataset appears 10 m higher. Without an offset, or when the dataset's origin
// cannot be converted to latitude and longitude, the camera comes back unchanged.
Camera LODMeshRenderer::viewCamera(const Camera& camera) const
{
    Camera view(camera);
    if (!m_dataset || (offset.x == 0 && offset.y == 0 && offset.z == 0))
        return view;
    const GeoRefFactory* domain = m_dataset->geoRefFactory();
    const CoordinateTransform* transform = m_dataset->coordinateTransform();
    GeodCoordd where;
    if (!domain || !transform || !transform->projectedToGeodetic(domain->origin(), where))
        return view;
    const Datum& datum = Datum::defaultDatum();
    const double lat = where.lat, lon = where.lon;
    const Vector3d d = datum.eastVector(lat, lon) * offset.x + datum.northVector(lat, lon) * offset.y
        + datum.upVector(lat, lon) * offset.z;
    view.setPosition(camera.getPosition() - d);
    return view;
}

void LODMeshRenderer::onUpdate(const Camera& camera, const RenderOptions& options)
{
    m_options = options;
    if (!m_loaded || !m_dataset)
        return;
    m_cull->setDataset(m_dataset.get());
    m_cull->camera = viewCamera(camera);
    m_cull->pixelError = options.pixelError;
    m_cull->stereo = (options.flags & RenderOptions::STEREO_RENDERING) != 0;
    m_cull->eyeSeparation = options.eyeSeparation;
    m_cull->focalLength = options.focalLength;
    m_cull->minSampleSpacing = options.lodValue;
    m_cull->viewDependent = (options.flags & RenderOptions::VIEW_DEPENDENT_LODMESHES) != 0;
    m_cull->meshPixelError = options.lodMeshPixelError;
    // Has to precede the traversal, whose visits make this frame's requests.
    m_dataset->nextRequestFrame();
    static auto* timing = perf::getTimingCounter("Rendering/LODMesh traversal", 0x3, 0, PERF_LOCATION);
    perf::TimingScope timed(timing);
    if (!m_root) {
        // The frame starts with one reference; the nodes hold it from here.
        auto* frame = new LODMeshFrame(m_dataset.get());
        m_root = new LODMeshNode(0, 0, 0, frame);
        frame->release();
    }
    m_cull->traverse(&m_root);
}

void LODMeshRenderer::onRender(const Camera& camera, int)
{
    if (!m_loaded || !m_dataset || !m_root)
        return;
    // Requests are completed before the traversal so that cells which have arrived are drawn in
    // this frame.
    if (m_options.flags & RenderOptions::PROGRESSIVE_RENDERING)
        m_dataset->completeRequests(0.0f);
    else
        m_dataset->completeRequestsAll();
    m_draw->options = m_options;
    m_draw->frameCamera = viewCamera(camera);
    m_draw->traverse(&m_root);
}

bool LODMeshRenderer::getProgress(Progress&)
{
    return false;
}

// The negated comparison also refuses a NaN depth; both arguments are then left untouched.
bool LODMeshRenderer::getDepthRange(float& nearDistance, float& farDistance)
{
    // A pass that kept no leaf has no range to give.
    if (!(m_cull->nearDepth <= m_cull->farDepth))
        return false;
    nearDistance = m_cull->nearDepth;
    farDistance = m_cull->farDepth;
    return true;
}

bool LODMeshRenderer::needsRedraw() const
{
    if (m_cull->refinementComplete && m_draw->cutComplete)
        return false;
    // Cells that cannot come now: drawing the same picture again and again
    // until they do would only spend the processor.
    return !waitsForSource();
}

bool LODMeshRenderer::waitsForSource() const
{
    return m_loaded && m_dataset && m_dataset->sourceAway();
}
