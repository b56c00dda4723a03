/*
 * Draws the terrain's depth as seen from one camera. begin() fixes the camera and empties the leaf
 * list; the traversal then drops cells outside the domain or beyond the far distance, collects the
 * leaves and requests their geometry. renderDepth() comes afterwards, draws those leaves and
 * releases their geometry, so another drawing needs a new traversal. The leaf list holds plain
 * pointers, so the nodes must outlive the drawing.
 */
#include "engine/lod/WatcherVisitor.h"

#include "engine/gl/GLContextRecord.h"
#include "engine/gl/GLSLProgramManager.h"
#include "engine/gl/GLSLShader.h"
#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/GeoReferencedDatasetInterface.h"
#include "engine/dataset/TerrainPatch.h"
#include "engine/lod/TerrainQuadtreeNode.h"
#include "engine/geo/Transform.h"
#include "foundation/Log.h"

#include <GL/glew.h>

namespace {

const char depthFragmentText[] = R"(#version 330

out vec4 fragmentColor;

void main()
{
    fragmentColor = vec4(1.0, 1.0, 1.0, 1.0);
}
)";

struct DepthShader : GLContextRecord::Attachment {
    std::shared_ptr<GLSLFragmentShader> shader;
};

// The current context's.
std::shared_ptr<GLSLFragmentShader>& keptDepthShader()
{
    return GLContextRecord::current().attachment<DepthShader>().shader;
}

} // namespace

WatcherVisitor::WatcherVisitor(const Camera& faceCamera, float farDistance)
    : FrustumQuadtreeVisitor(32)
    , m_farDistance(farDistance)
{
    camera = faceCamera;
    pixelError = 1.0f;
}

WatcherVisitor::~WatcherVisitor() = default;

bool WatcherVisitor::begin()
{
    if (!m_dataset)
        return false;
    m_dataset->completeRequests(0.0f);
    m_dataset->pendingRequestCount();
    m_dataset->nextRequestFrame();
    camera.setNearFar(1.0, m_farDistance);
    // The cut is drawn with this copy, so changing camera after begin() does not part the drawing
    // from the cells chosen for it.
    m_renderCamera = camera;
    m_originActive = false;
    m_lastOrigin = Vector3f(0.0f, 0.0f, 0.0f);
    FrustumQuadtreeVisitor::begin();
    m_planeMasks[0] = 63;
    m_leaves.clear();
    return true;
}

void WatcherVisitor::end()
{
    FrustumQuadtreeVisitor::end();
}

void WatcherVisitor::postChild(std::uint32_t, std::uint32_t, std::uint32_t, QuadtreeNode*, unsigned) { }

bool WatcherVisitor::needsRefinement(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node)
{
    // Cells coarser than the first level with data have nothing to draw.
    if (!m_domain || std::int64_t(level) < std::int64_t(m_domain->firstDataLevel()))
        return true;
    // With a first data level of 3, levels 0 to 2 are split unconditionally and level 3 is the
    // first to face the base test.
    return FrustumQuadtreeVisitor::needsRefinement(x, y, level, node);
}

bool WatcherVisitor::consider(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node)
{
    if (!m_domain || !m_domain->contains(x, y, level, true))
        return false;
    if (!FrustumQuadtreeVisitor::consider(x, y, level, node))
        return false;
    // The far plane: the observer sees nothing of a cell wholly beyond it.
    return node->distance <= m_farDistance;
}

void WatcherVisitor::visitInnerNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node)
{
    FrustumQuadtreeVisitor::visitInnerNode(x, y, level, node);
}

bool WatcherVisitor::visitLeafNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node)
{
    FrustumQuadtreeVisitor::visitLeafNode(x, y, level, node);
    auto* terrainNode = static_cast<TerrainQuadtreeNode*>(node);
    m_leaves.push_back(terrainNode);
    // Depth needs no textures, so only geometry is requested, at most one sub-level per visit and
    // with equal priority for the leaves.
    terrainNode->updateGeometryRequests(1.0f, true);
    return true;
}

void WatcherVisitor::visitUnconsideredNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node)
{
    FrustumQuadtreeVisitor::visitUnconsideredNode(x, y, level, node);
}

std::shared_ptr<GLSLFragmentShader> WatcherVisitor::depthShader()
{
    std::shared_ptr<GLSLFragmentShader>& shader = keptDepthShader();
    if (!shader) {
        shader = std::make_shared<GLSLFragmentShader>("DepthOnlyFragment", depthFragmentText);
        if (!shader->compile()) {
            logging::error() << "Could not build the depth-only fragment shader: " << shader->log();
            // The reference empties the context's kept slot, so the caller gets null and the next
            // call compiles again.
            shader.reset();
        }
    }
    return shader;
}

void WatcherVisitor::releaseDepthShader()
{
    keptDepthShader().reset();
}

void WatcherVisitor::shiftCamera(const Transform* transform, GLSLProgramManager& programs)
{
    if (transform && transform->hasOrigin()) {
        const Vector3f origin = transform->origin();
        // Leaves whose origins lie within about 0.003 units (1e-5 squared) share one working
        // camera. With the camera at x = 1000 and the origin at x = 990, the working camera stands
        // at x = 10.
        if (!m_originActive || (origin - m_lastOrigin).lengthSquared() > 1e-5f) {
            m_workingCamera = m_renderCamera;
            m_workingCamera.setPosition(m_renderCamera.getPosition() - Vector3d(origin.x, origin.y, origin.z));
            m_originActive = true;
            m_lastOrigin = origin;
        }
    } else {
        m_workingCamera = m_renderCamera;
        // Forces a rebuild at the next leaf with an origin, even if that origin equals
        // m_lastOrigin.
        m_originActive = false;
    }
    // The manager forgets its uniforms at every activation.
    programs.setUniformMatrix4("modelView", m_workingCamera.getViewMatrix());
    programs.setUniformMatrix4(
        "modelViewProjection", m_workingCamera.getProjectionMatrix() * m_workingCamera.getViewMatrix());
}

bool WatcherVisitor::renderDepth(GLSLProgramManager& programs)
{
    const std::shared_ptr<GLSLFragmentShader> shader = depthShader();
    if (!shader)
        return false;
    programs.setFragmentShader(shader);
    // Returning here comes before the viewport and the clear, so the depth buffer keeps its
    // previous content.
    if (!m_dataset || !m_dataset->completeRequests(0.15f))
        return false;

    int x = 0, y = 0, width = 0, height = 0;
    m_renderCamera.getViewport(x, y, width, height);
    glViewport(x, y, width, height);
    // glClear obeys the depth mask, so depth writes must be enabled before the clear.
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glDepthFunc(GL_LESS);

    m_originActive = false;
    m_workingCamera = m_renderCamera;
    bool complete = true;
    for (TerrainQuadtreeNode* leaf : m_leaves) {
        // currentGeometry() needs piece 0, so a leaf without it is skipped and the result reports
        // an incomplete picture.
        if (!leaf->hasGeometry()) {
            complete = false;
            continue;
        }
        Transform* transform = leaf->tileTransform();
        if (transform)
            transform->prepareShader(&programs);
        shiftCamera(transform, programs);
        // The leaf's uniforms must be set before this call. On failure the loop ends, but the
        // state reset below still runs.
        if (!programs.activate()) {
            complete = false;
            break;
        }
        TerrainPatch* patch = leaf->currentGeometry();
        glCullFace(GL_BACK);
        // The positive offset pushes the patch's front faces away from the viewer; the negative
        // one below pulls the tail's back faces nearer.
        glPolygonOffset(5.0f, 5.0f);
        patch->draw();
        glCullFace(GL_FRONT);
        glPolygonOffset(-5.0f, -5.0f);
        patch->drawTail();
        // Comes last because patch points to a piece released here.
        leaf->releaseGeometry();
    }

    glDepthFunc(GL_LEQUAL);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    programs.deactivate();
    return complete;
}
