/*
 * Holds the two walks over the quadtree of mesh cells. The culling visitor decides how deep the
 * tree goes and requests meshes, with a priority, for nodes it keeps and some it leaves out. The
 * drawing visitor follows the leaf and inner marks on the nodes and draws a leaf's mesh at once or
 * queues it, so that end can draw the queue by texture page. Both split levels below minimumLevel
 * without asking for their meshes. Drawing has to fall between begin and end, which set and
 * restore GL state.
 */
#include "engine/render/LODMeshVisitor.h"
#include "engine/gl/MeshFaces.h"

#include "config/IniParameter.h"
#include "engine/render/CADMeshRenderer.h"
#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/LODMesh.h"
#include "engine/dataset/LODMeshAtlas.h"
#include "engine/lod/LODMeshNode.h"
#include "engine/geo/Transform.h"
#include "foundation/Log.h"
#include "foundation/PerformanceCounter.h"
#include "engine/render/LodMeshKeys.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

namespace {


int configuredMinimumLevel()
{
    try {
        return keys::lodMeshMinLevel.get();
    } catch (const std::exception& e) {
        logging::error() << "LOD meshes: " << e.what() << "; using the default";
        return keys::lodMeshMinLevel.defaultValue();
    }
}

perf::TypedPerformanceCounter<unsigned int>* leafCounter()
{
    static auto* counter = perf::getTypedCounter("LODMesh/leaf count", 0u, 0x17, "nodes", 0,
        "LODMeshVisitor.cpp(" + std::to_string(__LINE__) + "): LODMeshRenderVisitor::visitLeafNode");
    return counter;
}

// The largest window-space length of the box's vertical edges.
float projectedBoxHeight(QuadtreeNode* node, const Camera& camera)
{
    if (!node || !node->hasBoundingBox())
        return 0.0f;
    const Vector3f* box = node->getBoundingBox();
    if (!box)
        return 0.0f;
    double largest = 0.0;
    // Corners i and i + 4 are the two ends of a vertical edge. Squared lengths are compared and
    // one root is taken at the end: (100, 200) to (103, 204) gives 9 + 16 = 25, so 5 pixels.
    for (int i = 0; i < 4; ++i) {
        const Vector3d a = camera.projectToWindow(Vector3d(box[i]));
        const Vector3d b = camera.projectToWindow(Vector3d(box[i + 4]));
        const double dx = a.x - b.x, dy = a.y - b.y;
        largest = std::max(largest, dx * dx + dy * dy);
    }
    return float(std::sqrt(largest));
}

// A minimum of 0 or less switches the rule off, and testing that first keeps a negative value from
// turning into a huge unsigned one. With 3, levels 0 to 2 are below.
bool belowMinimum(std::uint32_t level, int minimum)
{
    return minimum > 0 && level < std::uint32_t(minimum);
}

} // namespace

// ---- LODMeshVisitor ----

LODMeshVisitor::LODMeshVisitor()
    : FrustumQuadtreeVisitor(32)
    , minimumLevel(configuredMinimumLevel())
{
}

float LODMeshVisitor::projectedHeight(QuadtreeNode* node)
{
    return projectedBoxHeight(node, camera);
}

// Rises from 1 towards 2 with the projected sample spacing measured in units of pixelError, so
// coarse and near cells come out higher. Spacing 8, 1000 pixels per unit, distance 100 and
// pixelError 2 give 80 / 2 = 40, then 2 - 1/41, about 1.98.
float LODMeshVisitor::requestPriority(std::uint32_t x, std::uint32_t y, std::uint32_t level, const QuadtreeNode* node) const
{
    if (!m_domain || pixelError <= 0.0f)
        return 1.0f;
    const float ppu = pixelsPerUnit();
    const std::uint32_t deepest = std::max<std::uint32_t>(m_domain->levels + m_domain->extraLevels, 1) - 1;
    // The distance at which the deepest level's spacing projects to exactly pixelError. Nearer
    // nodes are treated as if they stood there, so the priority stops growing close to the camera.
    const float finest = std::fabs(m_domain->worldSampleSpacing(x, y, deepest).x) * ppu / pixelError;
    const float g = std::max(node->distance, finest);
    if (!(g > 0.0f))
        return 1.0f;
    const float projected = (std::fabs(m_domain->worldSampleSpacing(x, y, level).x) * ppu / g) / pixelError;
    return 2.0f - 1.0f / (projected + 1.0f);
}

void LODMeshVisitor::request(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node)
{
    if (auto* meshNode = dynamic_cast<LODMeshNode*>(node))
        meshNode->requestData(requestPriority(x, y, level, node), true);
}

// Levels below the minimum pass without a frustum or size test, so the tree reaches the minimum
// level outside the view too.
bool LODMeshVisitor::consider(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node)
{
    if (belowMinimum(level, minimumLevel))
        return true;
    if (!FrustumQuadtreeVisitor::consider(x, y, level, node))
        return false;
    if (viewDependent && meshPixelError > 0.0f && projectedHeight(node) < meshPixelError)
        return false;
    return true;
}

// With a minimum of 3, levels 0 to 2 split regardless of error, and level 3 is the first one
// judged by the base visitor.
bool LODMeshVisitor::needsRefinement(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node)
{
    if (belowMinimum(level, minimumLevel))
        return true;
    return FrustumQuadtreeVisitor::needsRefinement(x, y, level, node);
}

bool LODMeshVisitor::visitLeafNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node)
{
    FrustumQuadtreeVisitor::visitLeafNode(x, y, level, node);
    if (!belowMinimum(level, minimumLevel))
        request(x, y, level, node);
    return true;
}

void LODMeshVisitor::visitInnerNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node)
{
    // Inner cells are requested too, because the drawing visitor can fall back to a parent's mesh
    // while a child's is missing.
    if (!belowMinimum(level, minimumLevel))
        request(x, y, level, node);
    FrustumQuadtreeVisitor::visitInnerNode(x, y, level, node);
}

void LODMeshVisitor::visitUnconsideredNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node)
{
    FrustumQuadtreeVisitor::visitUnconsideredNode(x, y, level, node);
    // Cells left out of the cut are asked for ahead of need, except those
    // dropped for projecting too small: they would never be drawn.
    if (belowMinimum(level, minimumLevel))
        return;
    // Has to match the size test in consider, as it tells nodes dropped for their size from those
    // the base visitor refused.
    if (viewDependent && meshPixelError > 0.0f && projectedHeight(node) < meshPixelError)
        return;
    request(x, y, level, node);
}

// ---- LODMeshRenderVisitor ----

LODMeshRenderVisitor::LODMeshRenderVisitor()
    : QuadtreeVisitor(32)
    , minimumLevel(configuredMinimumLevel())
{
}

// Linear and unclamped: with pixelError 10 and ramp 0.5, height 10 gives 0, 12.5 gives 0.5, 15
// gives 1 and 20 gives 2. Neither pixelError nor ramp may be 0.
float LODMeshRenderVisitor::fade(float projectedHeight, float pixelError, float ramp)
{
    return (projectedHeight - pixelError) / (pixelError * ramp);
}

float LODMeshRenderVisitor::projectedHeight(QuadtreeNode* node)
{
    return projectedBoxHeight(node, frameCamera);
}

bool LODMeshRenderVisitor::begin()
{
    CADMeshRenderer::setUpDrawingState((options.flags & RenderOptions::LODMESH_TEXTURE_MAPPING) != 0);
    cutComplete = true;
    drawnLeaves = 0;
    m_originActive = false;
    m_lastOrigin = Vector3f(0, 0, 0);
    if (options.flags & RenderOptions::LODMESH_WIREFRAME) {
        glGetIntegerv(GL_POLYGON_MODE, m_polygonModes);
        glPolygonMode(GL_FRONT, GL_LINE);
        glColor3f(1, 1, 1);
    }
    // The push saves the blend function. end pops it under the same condition, so options must not
    // change in between or the attribute stack loses its balance.
    if ((options.flags & RenderOptions::VIEW_DEPENDENT_LODMESHES) && options.lodMeshPixelError > 0.0f) {
        glPushAttrib(GL_COLOR_BUFFER_BIT);
        glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_DST_COLOR);
    }
    m_camera = frameCamera;
    m_camera.apply();
    if (!m_atlas)
        m_atlas = std::make_shared<LODMeshAtlas>();
    m_queue.clear();
    return true;
}

// Sorting the pages and dropping duplicates gives one texture bind per page: meshes on pages {2,
// 0} and {0} gather 2, 0, 0 and need two binds, 0 and 2.
void LODMeshRenderVisitor::drawQueue()
{
    if (m_queue.empty())
        return;
    std::vector<int> pages;
    for (const Queued& q : m_queue)
        for (const LODMesh::BatchRange& range : q.mesh->batchRanges())
            pages.push_back(range.page);
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    glMatrixMode(GL_MODELVIEW);
    glAlphaFunc(GL_GREATER, 0.24f);
    glEnable(GL_ALPHA_TEST);
    // Queued opacities are above 0, so -1 makes the first one take effect.
    float opacity = -1.0f;
    auto setOpacity = [&](float value) {
        if (value != opacity)
            LODMesh::setTextureOpacity(value);
        opacity = value;
    };
    for (int page : pages) {
        glBindTexture(GL_TEXTURE_2D, m_atlas->pageTexture(page));
        for (const Queued& q : m_queue)
            for (const LODMesh::BatchRange& range : q.mesh->batchRanges()) {
                if (range.page != page)
                    continue;
                shiftCamera(q.transform);
                setOpacity(q.opacity);
                q.transform->push();
                q.mesh->drawBatchRange(range);
                q.transform->pop();
            }
    }
    for (const Queued& q : m_queue) {
        if (!q.mesh->hasUnbatchedMeshes())
            continue;
        shiftCamera(q.transform);
        setOpacity(q.opacity);
        q.transform->push();
        q.mesh->renderUnbatched();
        q.transform->pop();
    }
    glDisable(GL_ALPHA_TEST);
    m_queue.clear();
}

void LODMeshRenderVisitor::end()
{
    // Comes first, while the blending and polygon mode set by begin still hold.
    drawQueue();
    if ((options.flags & RenderOptions::VIEW_DEPENDENT_LODMESHES) && options.lodMeshPixelError > 0.0f)
        glPopAttrib();
    if (options.flags & RenderOptions::LODMESH_WIREFRAME) {
        glPolygonMode(GL_FRONT, GLenum(m_polygonModes[0]));
        glPolygonMode(GL_BACK, GLenum(m_polygonModes[1]));
    }
    // A shifted camera left here would displace what is drawn next.
    if (m_originActive)
        frameCamera.apply();
    meshfaces::restoreEngineFaces();
}

// Nodes marked neither inner nor leaf are skipped, so drawing needs no frustum test of its own.
bool LODMeshRenderVisitor::consider(std::uint32_t, std::uint32_t, std::uint32_t, QuadtreeNode* node)
{
    return node && (node->isInner || node->isLeaf);
}

bool LODMeshRenderVisitor::needsRefinement(std::uint32_t, std::uint32_t, std::uint32_t level, QuadtreeNode* node)
{
    if (node->isLeaf)
        return false;
    // One child of the cut without a mesh is enough to stop here, and this node's mesh then stands
    // in for the whole group. Children outside the cut do not count. Below the minimum no meshes
    // were requested that could stand in, so the walk goes on.
    if ((options.flags & RenderOptions::PROGRESSIVE_RENDERING) && !belowMinimum(level, minimumLevel)) {
        for (QuadtreeNode* child : node->children) {
            if (!child || !(child->isLeaf || child->isInner))
                continue;
            auto* meshChild = dynamic_cast<LODMeshNode*>(child);
            if (meshChild && !meshChild->mesh())
                return false;
        }
    }
    return true;
}

// Subtracts the cell's origin from the camera, so that the cell is drawn in small local
// coordinates: a camera at x = 500100 with origin 500000 is applied at 100. Starting from
// frameCamera keeps successive shifts from adding up, and an origin equal to the last one needs no
// second apply.
void LODMeshRenderVisitor::shiftCamera(const Transform* transform)
{
    if (transform && transform->hasOrigin()) {
        const Vector3f origin = transform->origin();
        if (!m_originActive || !(origin.x == m_lastOrigin.x && origin.y == m_lastOrigin.y && origin.z == m_lastOrigin.z)) {
            m_camera = frameCamera;
            m_camera.setPosition(frameCamera.getPosition() - Vector3d(origin));
            m_camera.apply();
            m_originActive = true;
            m_lastOrigin = origin;
        }
    } else if (m_originActive) {
        m_camera = frameCamera;
        m_camera.apply();
        m_originActive = false;
    }
}

bool LODMeshRenderVisitor::visitLeafNode(std::uint32_t, std::uint32_t, std::uint32_t level, QuadtreeNode* node)
{
    leafCounter()->increment();
    // Not a leaf of the cut, so a parent is standing in for children still missing.
    if (!node->isLeaf)
        cutComplete = false;
    if ((options.flags & RenderOptions::LODMESH_BOUNDING_BOXES) && node->hasBoundingBox()) {
        static const float colours[4][3] = { { 0, 1, 0 }, { 0, 0, 1 }, { 1, 0, 0 }, { 1, 1, 0 } };
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
        glActiveTexture(GL_TEXTURE0);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glDisable(GL_FOG);
        // Box corners are not relative to a cell's origin, so the unshifted camera has to be back.
        if (m_originActive) {
            m_camera = frameCamera;
            m_camera.apply();
            m_originActive = false;
        }
        const Vector3f* box = node->getBoundingBox();
        glColor3fv(colours[level & 3]);
        glBegin(GL_LINES);
        for (int i = 0; i < 8; ++i)
            for (int bit : { 1, 2, 4 }) {
                // Flipping one of the three bits of a corner number gives a neighbour along one
                // axis. Taking j > i draws each of the 12 edges once: corner 5 has neighbours 4, 7
                // and 1 and draws the edge to 7.
                const int j = i ^ bit;
                if (j > i) {
                    glVertex3f(box[i].x, box[i].y, box[i].z);
                    glVertex3f(box[j].x, box[j].y, box[j].z);
                }
            }
        glEnd();
        glPopAttrib();
    }
    auto* meshNode = dynamic_cast<LODMeshNode*>(node);
    LODMesh* mesh = meshNode ? meshNode->mesh() : nullptr;
    if (!mesh) {
        // A leaf whose cell is still on its way: the picture is not
        // complete yet, so that another frame comes when it arrives.
        if (meshNode && meshNode->awaitingMesh())
            cutComplete = false;
        return false;
    }
    // A cell that cannot be placed (no box, a point that does not convert)
    // is not drawn.
    Transform* transform = meshNode->updateTransform();
    if (!transform)
        return false;
    shiftCamera(transform);
    if (!(options.flags & RenderOptions::RENDER_LODMESHES))
        return true;
    float value = 1.0f;
    if ((options.flags & RenderOptions::VIEW_DEPENDENT_LODMESHES) && options.lodMeshPixelError > 0.0f)
        value = fade(projectedHeight(node), options.lodMeshPixelError, options.lodMeshRamp);
    // A fully faded mesh, or one that prepareBatch refuses, is drawn directly below; a queued one
    // waits for end.
    if (batching && value > 0.0f && m_atlas && mesh->prepareBatch(m_atlas)) {
        m_queue.push_back({ mesh, transform, value });
        ++drawnLeaves;
        return true;
    }
    glMatrixMode(GL_MODELVIEW);
    transform->push();
    glAlphaFunc(GL_GREATER, 0.24f);
    glEnable(GL_ALPHA_TEST);
    mesh->renderWithOpacity(value);
    glDisable(GL_ALPHA_TEST);
    ++drawnLeaves;
    transform->pop();
    return true;
}

void LODMeshRenderVisitor::visitInnerNode(std::uint32_t, std::uint32_t, std::uint32_t, QuadtreeNode*) {}
void LODMeshRenderVisitor::visitUnconsideredNode(std::uint32_t, std::uint32_t, std::uint32_t, QuadtreeNode*) {}
