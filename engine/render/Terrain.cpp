/*
 * Holds a terrain dataset with its quadtree, surfaces and static meshes, and draws them for a
 * camera. Loading drops the old dataset, then setupChannels chooses a surface, activates it, makes
 * the two visitors and sets m_ready last. In a frame onUpdate comes first and refines the tree
 * under m_root, then onRender completes the data requests and draws that same tree. The nodes are
 * given a raw pointer to m_nodeContext, which is made from the dataset, so the root is deleted
 * before either of them. Surfaces and meshes stay when the dataset changes.
 */
#include "engine/render/Terrain.h"
#include "engine/gl/MeshFaces.h"

#include "engine/render/ActiveQuadtreeVisitor.h"
#include "engine/dataset/BBFactory.h"
#include "engine/render/BlendedTerrainSurface.h"
#include "engine/render/BoxMapWatcher.h"
#include "engine/gl/DeferredDeleteQueue.h"
#include "engine/gl/GLSLProgramManager.h"
#include "engine/render/GLSLTerrainSurface.h"
#include "engine/dataset/GeoRefFactory.h"
#include "engine/lod/LODVisitor.h"
#include "engine/render/PlainTerrainSurface.h"
#include "engine/render/SingleTexturedTerrainSurface.h"
#include "engine/dataset/LinkedTerrainDataset.h"
#include "engine/dataset/TerrainDataset.h"
#include "engine/lod/TerrainQuadtreeNode.h"
#include "engine/render/TextureBlendSettings.h"
#include "engine/gl/Camera.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "engine/mesh/MeshInstanceList.h"
#include "engine/mesh/SimpleMesh.h"
#include "engine/mesh/SimpleMeshReader.h"
#include "foundation/Log.h"
#include "foundation/PerformanceCounter.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace {

// The first is a dataset channel, the other two are keys in m_surfaces.
const char* const kTextureMap = "texturemap";
const char* const kTextureSurface = "tmap";
const char* const kPlainSurface = "plain";

// The callers keep the result in a function static, so each of them looks its counter up only
// once.
perf::TimingPerformanceCounter* timer(const char* name)
{
    return perf::getTimingCounter(name, 0x3, perf::SubMin | perf::SubMax, PERF_LOCATION);
}

// The slot the traversals take: a QuadtreeNode pointer holding the root,
// which they never replace.
class TerrainRootSlot {
public:
    explicit TerrainRootSlot(TerrainQuadtreeNode* root)
        : m_node(root)
    {
    }
    // A pointer to a TerrainQuadtreeNode pointer does not convert to QuadtreeNode**, hence the
    // copy of base type. The address is good only while the slot lives: a temporary passed to
    // traverse lasts until that call returns.
    operator QuadtreeNode**() { return &m_node; }

private:
    QuadtreeNode* m_node;
};

TerrainRootSlot rootSlot(TerrainQuadtreeNode* root)
{
    return TerrainRootSlot(root);
}

} // namespace

Terrain::Terrain()
    : m_programs(std::make_shared<GLSLProgramManager>())
{
}

Terrain::~Terrain()
{
    // onRender normally resets the frame state after an update. When none followed, it is done
    // here while the visitor still exists.
    if (m_updatePending && m_lodVisitor)
        m_lodVisitor->resetFrameState();
    flushTextureDeletes();
    m_lodVisitor.reset();
    m_drawVisitor.reset();
    // The nodes go while their context and the dataset are still alive.
    delete m_root;
    m_root = nullptr;
    m_dataset.reset();
    // Flushed a second time for textures whose deletion the nodes or the dataset may have queued
    // on their way out.
    flushTextureDeletes();
    // The current surface is shared by all terrains. It is deactivated only if this terrain owns
    // it, because clearing the map would leave a pointer to a deleted surface behind.
    if (TerrainSurface* current = TerrainSurface::current())
        for (auto& entry : m_surfaces)
            if (entry.second.get() == current)
                current->deactivate();
    m_surfaces.clear();
    m_nodeContext.reset();
    m_meshes.clear();
}

// ---- static meshes ----

bool Terrain::loadMeshInstances(const std::string& listFile, const std::string& directory)
{
    // The result tells whether the list could be read: true is returned even if none of its meshes
    // loaded. New meshes are added to those already held.
    if (listFile.empty())
        return false;
    std::unique_ptr<MeshInstanceList> list(MeshInstanceList::load(listFile));
    if (!list)
        return false;
    constexpr std::size_t kMaxMeshes = 8;
    constexpr float kDegreesPerRadian = float(180.0 / M_PI);
    // The limit counts list entries, not loaded meshes: in a list of ten with one failure among
    // the first eight, seven meshes are added.
    for (std::size_t i = 0; i < list->instances.size() && i < kMaxMeshes; ++i) {
        const MeshInstance& instance = list->instances[i];
        const std::string path = directory + "/" + instance.name;
        std::unique_ptr<SimpleMesh> mesh = SimpleMesh::load(path);
        if (!mesh) {
            if (logging::warningEnabled(logging::Normal))
                logging::warning(logging::Normal)
                    << "Mesh \"" << path << "\" could not be loaded..."
                    << (SimpleMeshReader::lastFailure().empty() ? "" : " ") << SimpleMeshReader::lastFailure();
            continue;
        }
        // The position is given together with the zone and hemisphere of the list, which hold for
        // all its instances.
        mesh->setGeoReference(instance.position(), list->utmZone, list->utmSouth);
        // Instances turn in radians, meshes in degrees.
        const Vector3f& r = instance.rotation();
        mesh->setRotation(Vector3f(r.x * kDegreesPerRadian, r.y * kDegreesPerRadian, r.z * kDegreesPerRadian));
        m_meshes.push_back(std::move(mesh));
    }
    return true;
}

// Returns to the state without a dataset, root first because its nodes use the context and the
// dataset. m_surfaces, m_activeSurface and the meshes are kept, so the next setupChannels can use
// the same surface again.
void Terrain::dropDataset()
{
    m_ready = false;
    m_refined = false;
    m_lodVisitor.reset();
    m_drawVisitor.reset();
    delete m_root;
    m_root = nullptr;
    m_nodeContext.reset();
    m_dataset.reset();
    m_progress = Progress();
    m_lastTriangles = 0;
}

bool Terrain::load(const std::string& path, bool encrypted)
{
    // The old dataset goes before the new one is tried, so after a failed load the terrain is
    // empty.
    dropDataset();
    auto linked = std::make_unique<LinkedTerrainDataset>();
    linked->setEncrypted(encrypted);
    if (linked->open(path)) {
        m_dataset = std::move(linked);
        return setupChannels();
    }
    // The linked attempt is destroyed before the same path is opened again as a plain dataset.
    linked.reset();
    auto dataset = std::make_unique<TerrainDataset>();
    dataset->setEncrypted(encrypted);
    if (!dataset->open(path))
        return false;
    m_dataset = std::move(dataset);
    return setupChannels();
}

// Adds links to a loaded dataset. One that is linked already just loads the link file; a plain one
// is handed to a new linked dataset that takes its place, and the quadtree is built again by the
// next onUpdate.
bool Terrain::wrapDataset(const std::string& linkFile, bool encrypted, const std::string& key)
{
    if (!m_ready || !m_dataset)
        return false;
    if (auto* linked = dynamic_cast<LinkedTerrainDataset*>(m_dataset.get()))
        return linked->loadLinks(linkFile, encrypted, key);
    // Tested before anything is torn down, so a dataset of another kind, as setDataset may bring,
    // stays in use untouched.
    if (!dynamic_cast<TerrainDataset*>(m_dataset.get()))
        return false;
    // The quadtree holds cells of the plain dataset: it goes first, while
    // the dataset is still the one it asked.
    delete m_root;
    m_root = nullptr;
    m_nodeContext.reset();
    std::unique_ptr<TerrainDataset> plain(static_cast<TerrainDataset*>(m_dataset.release()));
    auto linked = std::make_unique<LinkedTerrainDataset>();
    if (!linked->initLinkResolver(std::move(plain), linkFile, encrypted, key)) {
        m_dataset = std::move(plain);
        return false;
    }
    m_dataset = std::move(linked);
    // The visitor keeps the dataset it was given by setupChannels and must be told of the new one
    // before the next traversal.
    m_lodVisitor->setDataset(m_dataset.get());
    return true;
}

bool Terrain::setDataset(TerrainDatasetInterface* dataset)
{
    // Owned from the first line on, so the caller gives the dataset up even when false is
    // returned.
    std::unique_ptr<TerrainDatasetInterface> owned(dataset);
    dropDataset();
    m_dataset = std::move(owned);
    if (setupChannels())
        return true;
    m_dataset.reset();
    return false;
}

// Makes m_dataset drawable. Each failure drops the dataset and leaves m_ready false, as
// dropDataset set it, so the frame methods never meet a half-prepared terrain.
bool Terrain::setupChannels()
{
    if (!m_dataset)
        return false;
    if (!m_dataset->hasChannel(TerrainDataset::kGeometryChannel)) {
        logging::error() << "Dataset had no geometry channel!";
        m_dataset.reset();
        return false;
    }
    // With textures the surface "tmap" draws them; a dataset of geometry
    // alone is drawn in a plain colour rather than with no surface at all.
    const bool textured = m_dataset->hasChannel(kTextureMap);
    const char* name = textured ? kTextureSurface : kPlainSurface;
    // A surface made for an earlier dataset, or added by the caller under this name, is used
    // again. The choice between GLSL and fixed function is therefore made only when the name is
    // still free.
    if (!getSurface(name)) {
        std::unique_ptr<TerrainSurface> surface;
        if (!textured)
            surface = std::make_unique<PlainTerrainSurface>();
        else if (isGLSLSupported())
            surface = std::make_unique<GLSLDefaultTerrainSurface>(m_programs);
        else
            surface = std::make_unique<SingleTexturedTerrainSurface>(kTextureMap);
        if (!addSurface(name, std::move(surface))) {
            m_dataset.reset();
            return false;
        }
    }
    // The context was dropped with the old dataset, so this activation creates it from the new
    // one. It fails when the context cannot be made.
    if (!activateSurface(name)) {
        m_dataset.reset();
        return false;
    }
    m_lodVisitor = std::make_unique<LODVisitor>();
    m_lodVisitor->setDataset(m_dataset.get());
    m_drawVisitor = std::make_unique<ActiveQuadtreeVisitor>();
    m_ready = true;
    return true;
}

// ---- surfaces ----

TerrainSurface* Terrain::getSurface(const std::string& name) const
{
    const auto it = m_surfaces.find(name);
    return it == m_surfaces.end() ? nullptr : it->second.get();
}

// The map owns the surface from here on. The returned pointer holds until the terrain is
// destroyed, since entries are never replaced or removed; a refused surface is destroyed on
// return.
TerrainSurface* Terrain::addSurface(const std::string& name, std::unique_ptr<TerrainSurface> surface)
{
    if (!surface || m_surfaces.count(name))
        return nullptr;
    TerrainSurface* added = surface.get();
    m_surfaces.emplace(name, std::move(surface));
    return added;
}

MaskedTexturedTerrainSurface* Terrain::addMaskedTextureSurface(const std::string& name)
{
    // Checked here as well as in addSurface, so that no surface and shader are built for a name
    // already taken.
    if (m_surfaces.count(name))
        return nullptr;
    // The mask is still null, and the shader refuses to apply until the caller sets one through
    // maskedShader(). The cast fits because addSurface returns the very object passed in.
    return static_cast<MaskedTexturedTerrainSurface*>(
        addSurface(name, std::make_unique<MaskedTexturedTerrainSurface>(kTextureMap, nullptr)));
}

BlendedTerrainSurface* Terrain::addBlendedSurface(const std::string& name)
{
    if (m_surfaces.count(name))
        return nullptr;
    return static_cast<BlendedTerrainSurface*>(
        addSurface(name, std::make_unique<BlendedTerrainSurface>(kTextureMap, "texturemap2", 0.5f)));
}

bool Terrain::activateSurface(const std::string& name)
{
    TerrainSurface* surface = getSurface(name);
    return surface && setActiveSurface(surface);
}

// Changes the surface and rebinds the nodes' textures only when needed. Going from one surface to
// another that shows the same channels and is not marked changed keeps the existing context as it
// is; a changed mark, other channels, or a null on either side leads to setSurface.
bool Terrain::setActiveSurface(TerrainSurface* surface)
{
    if (!m_activeSurface && !surface)
        return true;
    bool rebind = true;
    if (m_activeSurface && surface) {
        if (!surface->isChanged() && surface->sameChannels(*m_activeSurface))
            rebind = false;
        // Cleared only after isChanged has been read above, so that one change causes one rebind.
        surface->clearChanged();
    }
    m_activeSurface = surface;
    // A new context is created with the surface already in it, so no rebind follows.
    if (!m_nodeContext) {
        m_nodeContext = TerrainNodeContext::create(m_dataset.get(), surface, TerrainDataset::kGeometryChannel);
        return m_nodeContext != nullptr;
    }
    if (rebind)
        m_nodeContext->setSurface(surface);
    return true;
}

void Terrain::refreshSurface()
{
    if (!m_activeSurface)
        return;
    // Without the mark, activating the same surface again would find equal channels and do
    // nothing.
    m_activeSurface->markChanged();
    setActiveSurface(m_activeSurface);
}

void Terrain::setBoxMapWatcher(BoxMapWatcher* watcher)
{
    // Needs the GLSL surface that setupChannels makes for a textured dataset. Before such a load,
    // or on the fixed-function path, the watcher is turned down with an error.
    auto* surface = dynamic_cast<GLSLDefaultTerrainSurface*>(getSurface(kTextureSurface));
    if (!surface) {
        logging::error() << "BoxMapWatcher not supported.";
        return;
    }
    surface->setBoxMapWatcher(watcher);
}

// ---- the frame ----

void Terrain::onUpdate(const Camera& camera, const RenderOptions& options)
{
    // Takes away an error left by earlier GL calls, so that it is not blamed on this frame.
    glGetError();
    m_options = options;
    // Stays set until onRender, which may come after several updates.
    if (!m_updatePending) {
        m_updatePending = true;
        // Static, so the shared queue is emptied once in the whole process and not once per
        // terrain.
        static bool queuesEmptied = false;
        if (!queuesEmptied) {
            LODVisitor::impostorQueue().clear();
            queuesEmptied = true;
        }
    }
    if (!m_ready)
        return;
    // Indices of the meshes to draw, made anew for each update and used by onRender.
    m_visibleMeshes.clear();
    for (unsigned i = 0; i < m_meshes.size(); ++i) {
        unsigned mask = 0x1F;
        const SimpleMesh& mesh = *m_meshes[i];
        // A mesh without world corners cannot be tested against the frustum and counts as visible.
        if (!mesh.hasWorldCorners() || boxInFrustum(mesh.worldCorners(), camera, mask))
            m_visibleMeshes.push_back(i);
    }
    // The context is missing here after wrapDataset dropped it together with the root.
    if (!m_nodeContext)
        m_nodeContext = TerrainNodeContext::create(m_dataset.get(), m_activeSurface, TerrainDataset::kGeometryChannel);
    m_dataset->nextRequestFrame();

    static perf::TimingPerformanceCounter* counter = timer("Rendering/LOD traversal");
    perf::TimingScope scope(counter);
    if (!m_nodeContext)
        return;
    // Built on the first update after a load or a wrap; its nodes are refined from this one
    // downwards in the traversal below.
    if (!m_root)
        m_root = new TerrainQuadtreeNode(0, 0, 0, m_nodeContext.get());
    LODVisitor& lod = *m_lodVisitor;
    // traverse takes only the root, so everything it needs for this view is set on the visitor
    // beforehand.
    lod.camera = camera;
    lod.pixelError = options.pixelError;
    lod.minSampleSpacing = options.lodValue;
    lod.stereo = options.hasFlag(RenderOptions::STEREO_RENDERING);
    lod.eyeSeparation = options.eyeSeparation;
    lod.focalLength = options.focalLength;
    lod.options = options;
    lod.traverse(rootSlot(m_root));
    m_refined = true;
    // The total comes from refining and the done count from drawing, so the two agree only after
    // both halves of the frame have run.
    m_progress.total = lod.leafCount;
}

void Terrain::onRender(const Camera& camera, int pass)
{
    glEnable(GL_DEPTH_TEST);
    // Stands before the test of the pass, so whichever pass comes first ends the update.
    if (m_updatePending) {
        if (m_lodVisitor)
            m_lodVisitor->resetFrameState();
        m_updatePending = false;
    }
    if (pass != 0)
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (m_ready) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glMatrixMode(GL_MODELVIEW);
        deactivateCurrentSurface();

        // The impostors the last refinement queued, oldest first.
        std::vector<TerrainQuadtreeNode::Impostor*>& impostors = LODVisitor::impostorQueue();
        // Impostors run with no surface active and before the terrain itself is drawn. The queue
        // is shared and holds plain pointers, so it is cleared at once and none of them runs twice
        // or outlives its node there.
        for (TerrainQuadtreeNode::Impostor* impostor : impostors)
            impostor->run(camera);
        impostors.clear();

        // Requests are completed before the draw traversal, so that it can use what has arrived.
        // Progressive rendering passes a time limit, which may leave some for later frames.
        if (m_options.hasFlag(RenderOptions::PROGRESSIVE_RENDERING))
            m_dataset->completeRequests(m_options.progressiveTimeout);
        else
            m_dataset->completeRequestsAll();
        m_dataset->pendingRequestCount();

        {
            static perf::TimingPerformanceCounter* counter = timer("Rendering/terrain time");
            perf::TimingScope scope(counter);
            ActiveQuadtreeVisitor& draw = *m_drawVisitor;
            draw.options = m_options;
            draw.frameCamera = camera;
            draw.setSurface(m_activeSurface);
            draw.programManager = m_programs.get();
            const GeoRefFactory* domain = m_lodVisitor->domain();
            draw.firstDataLevel = domain ? domain->firstDataLevel() : 0;
            // The visitor's count runs on from frame to frame: 5000 before and 5600 after means
            // 600 triangles for this frame. Unsigned subtraction stays right even if the count
            // wraps.
            const unsigned before = draw.triangles;
            if (m_root)
                draw.traverse(rootSlot(m_root));
            m_lastTriangles = draw.triangles - before;
            m_progress.done = draw.drawnLeaves;
        }

        if (!m_visibleMeshes.empty()) {
            // The meshes change face culling, colours and textures; the attribute and matrix
            // stacks keep that from the drawing that follows.
            glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT);
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            meshfaces::cullBackFaces();
            for (unsigned i : m_visibleMeshes)
                if (i < m_meshes.size())
                    m_meshes[i]->renderPlaced(camera, 0);
            meshfaces::restoreEngineFaces();
            // Selected again because glPopMatrix acts on the current matrix mode, which a mesh may
            // have changed.
            glMatrixMode(GL_MODELVIEW);
            glPopMatrix();
            glPopAttrib();
        }

        // Vertex programs and the surface are switched off, so that later stages start from plain
        // fixed-function state.
        VertexProgramRegistry::biquadratic().disableVertexProgram();
        VertexProgramRegistry::first().disableVertexProgram();
        deactivateCurrentSurface();
    }
    glDisable(GL_BLEND);
}

bool Terrain::getProgress(Progress& progress)
{
    // Total is as of the last update, done as of the last rendering; both are reset when the
    // dataset is dropped.
    progress = m_progress;
    return true;
}

bool Terrain::getDepthRange(float& nearDistance, float& farDistance)
{
    // The visitor exists only with a loaded dataset. The distances are those of its last
    // traversal.
    if (!m_lodVisitor)
        return false;
    nearDistance = m_lodVisitor->nearDepth;
    farDistance = m_lodVisitor->farDepth;
    return true;
}

unsigned Terrain::getTriangleCount() const
{
    return m_lastTriangles;
}

// Asks for frames until the picture is final. A terrain never refined needs one first, and a busy
// watcher keeps them coming; after that both the refinement and the drawn cut must be complete.
bool Terrain::needsRedraw() const
{
    if (!m_ready)
        return false;
    if (!m_refined)
        return true;
    // The watcher handed to the surface may still be rendering its view.
    if (auto* surface = dynamic_cast<GLSLDefaultTerrainSurface*>(getSurface(kTextureSurface)))
        if (surface->boxMapWatcher() && surface->boxMapWatcher()->needsRedraw())
            return true;
    if (m_lodVisitor->refinementComplete && m_drawVisitor->cutComplete)
        return false;
    // Cells that cannot come now: drawing the same picture again and again
    // until they do would only spend the processor.
    return !waitsForSource();
}

bool Terrain::waitsForSource() const
{
    // False without a dataset, so callers need not test for one.
    return m_ready && m_dataset && m_dataset->sourceAway();
}

Datum Terrain::getDatum() const
{
    return m_dataset ? m_dataset->mainChannelHeader() : Datum();
}

CoordinateTransform* Terrain::getCoordinateTransform() const
{
    return m_dataset ? m_dataset->coordinateTransform() : nullptr;
}

PixelGeoTransform* Terrain::getRasterGeoreference() const
{
    return m_dataset ? m_dataset->rasterGeoreference() : nullptr;
}

void Terrain::getRootBox(Vector3f corners[8]) const
{
    // Zeroed first, so a terrain without dataset or boxes reports a box of no size at the origin.
    for (int k = 0; k < 8; ++k)
        corners[k] = Vector3f(0.0f, 0.0f, 0.0f);
    BBFactory* boxes = m_dataset ? m_dataset->boundingBoxFactory() : nullptr;
    if (!boxes)
        return;
    float c[24];
    boxes->getCorners(0, 0, 0, 0, c, nullptr);
    // The array holds eight corners of three values each: corner 2 is c[6], c[7] and c[8].
    for (int k = 0; k < 8; ++k)
        corners[k] = Vector3f(c[3 * k], c[3 * k + 1], c[3 * k + 2]);
}

void Terrain::computeBounds(Vector3f& minimum, Vector3f& maximum) const
{
    const float big = 3.4028235e38f;
    // Starts with the limits the wrong way round, so the first corner replaces both and the others
    // can only widen the box.
    minimum = Vector3f(big, big, big);
    maximum = Vector3f(-big, -big, -big);
    Vector3f corners[8];
    getRootBox(corners);
    for (const Vector3f& c : corners) {
        minimum = Vector3f(std::min(minimum.x, c.x), std::min(minimum.y, c.y), std::min(minimum.z, c.z));
        maximum = Vector3f(std::max(maximum.x, c.x), std::max(maximum.y, c.y), std::max(maximum.z, c.z));
    }
}

void Terrain::getBounds(Vector3d& minimum, Vector3d& maximum) const
{
    // The box is computed in float and only widened to double here, so it gains no precision.
    Vector3f lo, hi;
    computeBounds(lo, hi);
    minimum = Vector3d(lo.x, lo.y, lo.z);
    maximum = Vector3d(hi.x, hi.y, hi.z);
}

// Draws the tree as the last onUpdate left it, seen by another camera, without refining it or
// completing requests. A visitor of its own keeps the triangle count and progress of the main view
// unchanged.
void Terrain::renderSubWindow(const Camera& camera)
{
    if (!m_ready || !m_root)
        return;
    ActiveSubsetVisitor subset;
    subset.options = m_options;
    subset.frameCamera = camera;
    subset.setSurface(m_activeSurface);
    subset.programManager = m_programs.get();
    subset.traverse(rootSlot(m_root));
}

bool Terrain::getBBoxMinMaxHeight(const Vector3f&, float&, float&)
{
    return true;
}
