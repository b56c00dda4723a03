/*
 * Draws the current cut through a terrain quadtree. traverse() brackets a depth-first walk() with
 * begin() and end(); consider() drops nodes, needsRefinement() chooses between a node and its
 * children, and visitLeafNode() draws what was chosen. Tiles may have an origin of their own, so
 * shiftCamera() moves a working copy of the frame camera and remembers the last origin to save
 * repeated changes. The GL calls sit in small hooks at the end. ActiveSubsetVisitor brings its own
 * node test and a plainer way of drawing, with the same camera shift and patch hook.
 */
#include "engine/render/ActiveQuadtreeVisitor.h"

#include "engine/dataset/TerrainPatch.h"
#include "engine/geo/Transform.h"
#include "engine/gl/GLSLProgramManager.h"
#include "engine/gl/TextureMap.h"
#include "engine/lod/QuadtreeNode.h"
#include "engine/lod/TerrainQuadtreeNode.h"
#include "engine/lod/TerrainSurface.h"
#include "engine/render/GLSLTerrainSurface.h"

#include <GL/glew.h>

namespace {

const float kPalette[8][3] = {
    { 0.6f, 0.0f, 1.0f },
    { 0.8f, 0.5f, 0.8f },
    { 1.0f, 0.0f, 0.0f },
    { 1.0f, 0.7f, 0.2f },
    { 0.9f, 0.95f, 0.0f },
    { 0.0f, 1.0f, 0.0f },
    { 0.0f, 0.8f, 0.8f },
    { 0.0f, 0.0f, 1.0f },
};

TerrainQuadtreeNode* terrain(QuadtreeNode* node)
{
    // Unchecked: the trees given to these visitors must consist of TerrainQuadtreeNode objects.
    return static_cast<TerrainQuadtreeNode*>(node);
}

} // namespace

ActiveQuadtreeVisitor::ActiveQuadtreeVisitor()
    : QuadtreeVisitor(32)
{
}

ActiveQuadtreeVisitor::~ActiveQuadtreeVisitor() = default;

const float* ActiveQuadtreeVisitor::paletteColour(unsigned entry)
{
    // Wraps around after eight entries, so 9 gives the colour of 1 and any level is a valid
    // argument.
    return kPalette[entry & 7];
}

bool ActiveQuadtreeVisitor::traverse(QuadtreeNode** root)
{
    // When begin() refuses, end() is not run either. The root pointer itself must be valid, but
    // the node it points to may be null.
    if (!begin())
        return false;
    walk(*root, 0, 0, 0);
    end();
    return true;
}

void ActiveQuadtreeVisitor::walk(QuadtreeNode* node, std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    if (!node || !consider(x, y, level, node))
        return;
    // A node that has children but is not to be refined falls through to visitLeafNode(), so that
    // method also receives inner nodes.
    if (node->hasAnyChild() && needsRefinement(x, y, level, node)) {
        visitInnerNode(x, y, level, node);
        for (unsigned idx : childOrder(node->nearestCorner)) {
            if (!node->children[idx])
                continue;
            preChild(x, y, level, node, idx);
            // Bit 0 of the child index is the x half and bit 1 the y half: child 2 of the node at
            // (3, 1) lies at (6, 3) one level down.
            walk(node->children[idx], 2 * x + (idx & 1), 2 * y + idx / 2, level + 1);
            postChild(x, y, level, node, idx);
        }
        return;
    }
    visitLeafNode(x, y, level, node);
}

void ActiveQuadtreeVisitor::setSurface(TerrainSurface* surface)
{
    m_surface = surface;
    // visitLeafNode() relies on this flag for its static_cast of the surface, so the two members
    // must change together.
    isGLSL = dynamic_cast<GLSLTerrainSurface*>(surface) != nullptr;
}

bool ActiveQuadtreeVisitor::begin()
{
    beginDrawing();
    if (m_surface) {
        if (auto* glsl = dynamic_cast<GLSLTerrainSurface*>(m_surface))
            glsl->setCamera(frameCamera);
        activateSurface();
    } else {
        deactivateSurface();
    }
    // Starts true and is cleared as soon as an inner node is drawn in place of its descendants.
    cutComplete = true;
    drawnLeaves = 0.0f;
    m_originActive = false;
    m_lastOrigin = Vector3f(0.0f, 0.0f, 0.0f);
    // shiftCamera() changes just the position of this copy, so the other camera values must be
    // taken over afresh for each traversal.
    m_workingCamera = frameCamera;
    applyCamera(frameCamera);
    return true;
}

void ActiveQuadtreeVisitor::end()
{
    endDrawing();
    if (m_surface)
        deactivateSurface();
    if (isGLSL && programManager)
        deactivateProgram();
}

bool ActiveQuadtreeVisitor::consider(std::uint32_t, std::uint32_t, std::uint32_t, QuadtreeNode* node)
{
    // A node that is neither inner nor leaf is dropped together with everything below it.
    return node->isInner || node->isLeaf;
}

bool ActiveQuadtreeVisitor::needsRefinement(std::uint32_t, std::uint32_t, std::uint32_t level, QuadtreeNode* node)
{
    if (node->isLeaf)
        return false;
    // A node coarser than the first data level has nothing to draw in its
    // children's place.
    if (std::int64_t(level) < std::int64_t(firstDataLevel))
        return true;
    // Without progressive rendering the walk goes down whether or not the children have their
    // data.
    if (!options.hasFlag(RenderOptions::PROGRESSIVE_RENDERING))
        return true;
    const bool cells = (options.flags & (RenderOptions::PREPARE_ONLY | RenderOptions::CELL_RENDERING)) != 0;
    const bool textures = options.hasFlag(RenderOptions::TEXTURE_MAPPING);
    // One child that is not ready keeps the parent in place of all of them, since drawing only the
    // ready ones would leave a hole. Children outside the active tree do not count.
    for (QuadtreeNode* child : node->children) {
        if (!child || !(child->isLeaf || child->isInner))
            continue;
        // Children coarser than the first data level never get data; their
        // own children decide when they are drawn.
        if (std::int64_t(child->level) < std::int64_t(firstDataLevel))
            continue;
        TerrainQuadtreeNode* c = terrain(child);
        if ((cells && !c->hasGeometry()) || (textures && !c->texturesReady()))
            return false;
    }
    return true;
}

void ActiveQuadtreeVisitor::visitInnerNode(std::uint32_t, std::uint32_t, std::uint32_t, QuadtreeNode*) { }

void ActiveQuadtreeVisitor::visitUnconsideredNode(std::uint32_t, std::uint32_t, std::uint32_t, QuadtreeNode*) { }

void ActiveQuadtreeVisitor::setCameraUniforms(const Camera& camera)
{
    if (!programManager)
        return;
    programManager->setUniformMatrix4("modelView", camera.getViewMatrix());
    // The view matrix is applied to a vertex first, then the projection.
    programManager->setUniformMatrix4("modelViewProjection", camera.getProjectionMatrix() * camera.getViewMatrix());
}

void ActiveQuadtreeVisitor::shiftCamera(const Transform* transform, bool uniforms)
{
    if (transform && transform->hasOrigin()) {
        const Vector3f origin = transform->origin();
        // Tiles that share an origin share the camera (squared distance of
        // a few millimetres at most).
        if (m_originActive && (origin - m_lastOrigin).lengthSquared() <= 1e-5f)
            return;
        // Starts from the frame camera each time, as shifts taken from the working camera would
        // add up. An eye at (1000, 0, 50) and an origin of (990, 0, 0) give (10, 0, 50), small
        // numbers that single precision holds well.
        const Vector3d eye = frameCamera.getPosition();
        m_workingCamera.setPosition(eye - Vector3d(origin.x, origin.y, origin.z));
        applyCamera(m_workingCamera);
        if (uniforms && isGLSL)
            setCameraUniforms(m_workingCamera);
        m_originActive = true;
        m_lastOrigin = origin;
        return;
    }
    // A tile without an origin needs the unshifted matrices; the fixed-function camera is put back
    // just when a shift is active.
    if (uniforms && isGLSL)
        setCameraUniforms(frameCamera);
    if (m_originActive) {
        m_workingCamera = frameCamera;
        applyCamera(frameCamera);
        m_originActive = false;
    }
}

bool ActiveQuadtreeVisitor::visitLeafNode(std::uint32_t, std::uint32_t, std::uint32_t level, QuadtreeNode* node)
{
    TerrainQuadtreeNode* t = terrain(node);
    // An inner node arrives here when its children were not ready, so the picture is not yet at
    // its final detail.
    if (!node->isLeaf)
        cutComplete = false;
    if (options.hasFlag(RenderOptions::BOUNDING_BOXES)) {
        // The box is drawn without the tile's transform, so a shift left by an earlier tile has to
        // be undone first.
        if (m_originActive) {
            m_workingCamera = frameCamera;
            applyCamera(frameCamera);
            m_originActive = false;
        }
        drawBox(t->getBoundingBox(), paletteColour(t->usedLevel() + level));
    }
    // Counts as handled without its patch being drawn.
    if (t->impostor)
        return true;
    if (!t->hasGeometry())
        return false;
    const bool wireframe = options.hasFlag(RenderOptions::WIREFRAME);
    // Pushes GL attributes that the call near the end pops; a return added in between would leave
    // the attribute stack unbalanced.
    if (wireframe)
        setWireframe(true);
    // PREPARE_ONLY goes through the same set-up and triangle count, but the patch is drawn for
    // CELL_RENDERING alone.
    if (options.flags & (RenderOptions::PREPARE_ONLY | RenderOptions::CELL_RENDERING)) {
        if (options.hasFlag(RenderOptions::TEXTURE_MAPPING)) {
            bindTextureUnits(t->currentTextures());
        } else {
            // Black terrain asks for black; otherwise the cells show their
            // kind (inner, leaf) in colour.
            const bool black = options.hasFlag(RenderOptions::TERRAIN_BLACK);
            // Inner nodes come out magenta (1, 0, 1) and leaves cyan (0, 1, 1).
            const float colour[3] = { black || !node->isInner ? 0.0f : 1.0f, black || !node->isLeaf ? 0.0f : 1.0f,
                black ? 0.0f : 1.0f };
            disableTexturing(colour);
        }
        Transform* transform = t->tileTransform();
        if (transform && isGLSL)
            transform->prepareShader(programManager);
        shiftCamera(transform, true);
        if (isGLSL && m_surface) {
            auto* glsl = static_cast<GLSLTerrainSurface*>(m_surface);
            // A tile without an origin sets zero explicitly, or the surface would keep the origin
            // of the tile before it.
            const Vector3f origin = transform && transform->hasOrigin() ? transform->origin() : Vector3f(0, 0, 0);
            glsl->setRenderOrigin(origin.x, origin.y, origin.z);
        }
        if (m_surface)
            activateSurface();
        TerrainPatch* patch = t->currentGeometry();
        if (options.hasFlag(RenderOptions::CELL_RENDERING)) {
            if (isGLSL)
                activateProgram();
            // With a GLSL surface prepareShader() has already dealt with the transform, so the
            // matrix stack is left alone.
            drawPatch(patch, isGLSL ? nullptr : transform, false);
            drawnLeaves += 1.0f;
        }
        triangles += patch->triangleCount();
    }
    if (wireframe)
        setWireframe(false);
    return true;
}

// ---- GL hooks ----

void ActiveQuadtreeVisitor::beginDrawing()
{
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glMatrixMode(GL_MODELVIEW);
}

void ActiveQuadtreeVisitor::endDrawing()
{
    // GLEW loads this function at run time, and the pointer is null where the driver does not
    // offer it.
    if (glDisableVertexAttribArray)
        glDisableVertexAttribArray(0);
}

void ActiveQuadtreeVisitor::activateProgram()
{
    if (programManager)
        programManager->activate();
}

void ActiveQuadtreeVisitor::deactivateProgram()
{
    programManager->deactivate();
}

void ActiveQuadtreeVisitor::applyCamera(const Camera& camera)
{
    camera.apply();
}

void ActiveQuadtreeVisitor::drawBox(const Vector3f* c, const float* colour)
{
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT | GL_FOG_BIT | GL_LIGHTING_BIT);
    // Unit 0 comes last so that it is the active unit afterwards.
    for (GLenum unit : { GL_TEXTURE1, GL_TEXTURE0 }) {
        glActiveTexture(unit);
        glDisable(GL_TEXTURE_2D);
    }
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glColor3fv(colour);
    glBegin(GL_LINE_LOOP);
    // The loop runs along eight of the twelve box edges and the four lines below add the rest.
    // Corners joined by an edge differ in one bit of their index.
    for (int k : { 0, 1, 5, 7, 3, 2, 6, 4 })
        glVertex3f(c[k].x, c[k].y, c[k].z);
    glEnd();
    glBegin(GL_LINES);
    for (int k : { 0, 2, 1, 3, 4, 5, 6, 7 })
        glVertex3f(c[k].x, c[k].y, c[k].z);
    glEnd();
    glPopAttrib();
}

void ActiveQuadtreeVisitor::setWireframe(bool on)
{
    if (on) {
        glPushAttrib(GL_POLYGON_BIT | GL_CURRENT_BIT);
        glPolygonMode(GL_FRONT, GL_LINE);
        glColor3f(1.0f, 1.0f, 1.0f);
    } else {
        glPopAttrib();
    }
}

void ActiveQuadtreeVisitor::activateSurface()
{
    // Needs a surface; both callers test m_surface first.
    m_surface->activate();
}

void ActiveQuadtreeVisitor::deactivateSurface()
{
    if (m_surface)
        m_surface->deactivate();
    else
        deactivateCurrentSurface();
}

void ActiveQuadtreeVisitor::bindTextureUnits(const std::vector<void*>& textures)
{
    std::vector<TextureMap*> maps;
    maps.reserve(textures.size());
    for (void* texture : textures)
        maps.push_back(static_cast<TextureMap*>(texture));
    ::bindTextureUnits(maps);
    glActiveTexture(GL_TEXTURE0);
}

void ActiveQuadtreeVisitor::disableTexturing(const float* colour)
{
    for (GLenum unit : { GL_TEXTURE1, GL_TEXTURE0 }) {
        glActiveTexture(unit);
        glDisable(GL_TEXTURE_2D);
    }
    glColor3fv(colour);
}

void ActiveQuadtreeVisitor::drawPatch(TerrainPatch* patch, Transform* transform, bool pushed)
{
    // pushed means that the caller has already put the transform on the stack and will take it off
    // again.
    if (transform && !pushed) {
        glPushMatrix();
        transform->apply();
    }
    patch->draw();
    if (transform && !pushed)
        glPopMatrix();
}

// ---- ActiveSubsetVisitor ----

bool ActiveSubsetVisitor::consider(std::uint32_t, std::uint32_t, std::uint32_t, QuadtreeNode* node)
{
    // The geometry test lets visitLeafNode() below use the patch without a check. A node without
    // geometry also ends the descent there.
    if (!(node->isInner || node->isLeaf) || !terrain(node)->hasGeometry())
        return false;
    unsigned mask = 15;
    return boxInFrustum(node->getBoundingBox(), frameCamera, mask);
}

bool ActiveSubsetVisitor::visitLeafNode(std::uint32_t, std::uint32_t, std::uint32_t, QuadtreeNode* node)
{
    TerrainQuadtreeNode* t = terrain(node);
    Transform* transform = t->tileTransform();
    // No uniforms are set here, just the camera itself.
    shiftCamera(transform, false);
    TerrainPatch* patch = t->currentGeometry();
    // Pushed and popped here around the draw, which is why drawPatch() is told to leave the matrix
    // alone.
    if (transform)
        transform->push();
    drawPatch(patch, transform, true);
    if (transform)
        transform->pop();
    triangles += patch->triangleCount();
    return true;
}
