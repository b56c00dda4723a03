/*
 * Renders the terrain's depth as seen from one position into the six faces of a floating-point
 * cube map. The setters mark faces dirty, and onRender works through the dirty ones in order, each
 * with its own quadtree and node context. A face that cannot be finished keeps its tree, and the
 * next render resumes there, so one round may span several frames. Users of the result bind the
 * cube map and take the matching eye position and local axes from here.
 */
#include "engine/render/BoxMapWatcher.h"

#include "engine/gl/Camera.h"
#include "engine/geo/Datum.h"
#include "engine/gl/GLSLProgramManager.h"
#include "engine/dataset/TerrainDatasetInterface.h"
#include "engine/lod/TerrainQuadtreeNode.h"
#include "engine/lod/WatcherVisitor.h"
#include "foundation/Log.h"

#include <GL/glew.h>

namespace {

// The slot the traversal takes: a QuadtreeNode pointer holding a face's
// root. The traversal never replaces the root it is given.
class FaceRootSlot {
public:
    explicit FaceRootSlot(TerrainQuadtreeNode* root)
        : m_node(root)
    {
    }
    // A TerrainQuadtreeNode** does not convert to QuadtreeNode**, so the traversal gets the
    // address of this base-class copy. A root written through it would not reach m_faceRoots.
    operator QuadtreeNode**() { return &m_node; }

private:
    QuadtreeNode* m_node;
};

// Restores the frame buffers, viewport and the depth and culling state that
// the cube-map faces change.
class SavedState {
public:
    SavedState()
    {
        // glPushAttrib does not cover the frame buffer bindings, so they are queried and rebound
        // separately.
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_read);
        glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_DEPTH_BUFFER_BIT | GL_VIEWPORT_BIT | GL_TRANSFORM_BIT);
    }
    ~SavedState()
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(m_draw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(m_read));
        glPopAttrib();
    }
    // A copy would pop the attribute stack a second time.
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

private:
    GLint m_draw = 0;
    GLint m_read = 0;
};

} // namespace

BoxMapWatcher::BoxMapWatcher() = default;

BoxMapWatcher::~BoxMapWatcher()
{
    for (int face = 0; face < 6; ++face)
        deleteFaceRoot(face);
    // The six names are generated in one call, so the first stands for them all. GLEW leaves the
    // function pointer null where frame buffer objects are unsupported.
    if (m_framebuffers[0] && glDeleteFramebuffers)
        glDeleteFramebuffers(6, m_framebuffers);
    if (m_cubeTexture)
        glDeleteTextures(1, &m_cubeTexture);
}

void BoxMapWatcher::deleteFaceRoot(int face)
{
    // The node was built with a bare pointer to its context, so it must go before the context
    // does.
    delete m_faceRoots[face];
    m_faceRoots[face] = nullptr;
    m_faceContexts[face].reset();
}

void BoxMapWatcher::setDataset(TerrainDatasetInterface* dataset)
{
    if (dataset == m_dataset)
        return;
    // Faces half rendered hold pieces of the old dataset: give them back
    // while it still exists, and start the faces anew.
    for (int face = 0; face < 6; ++face) {
        deleteFaceRoot(face);
        m_faceDirty[face] = true;
    }
    m_dirty = true;
    m_dataset = dataset;
}

void BoxMapWatcher::setProgramManager(std::shared_ptr<GLSLProgramManager> programs)
{
    m_programs = std::move(programs);
}

bool BoxMapWatcher::setPosition(double x, double y, double z)
{
    // The faces share one eye point, so a move outdates all six, including those already finished
    // in the current round.
    for (bool& dirty : m_faceDirty)
        dirty = true;
    return Watcher::setPosition(x, y, z);
}

void BoxMapWatcher::setFarDistance(float distance)
{
    for (bool& dirty : m_faceDirty)
        dirty = true;
    Watcher::setFarDistance(distance);
}

bool BoxMapWatcher::needsRedraw() const
{
    // onRender relies on this test for the dataset and program manager it then uses without
    // checking.
    return m_dirty && isEnabled() && m_dataset && m_programs && m_farDistance > 1.0f;
}

void BoxMapWatcher::onUpdate(const Camera&, const RenderOptions&) { }

bool BoxMapWatcher::getProgress(Progress&)
{
    return false;
}

bool BoxMapWatcher::getDepthRange(float&, float&)
{
    return false;
}

void BoxMapWatcher::bindCubeMap(int unit) const
{
    // Leaves the given unit active. While m_cubeTexture is still 0, this binds no cube map.
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_CUBE_MAP, m_cubeTexture);
}

void BoxMapWatcher::unbindCubeMap(int unit) const
{
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
}

Matrix3f BoxMapWatcher::localFrame() const
{
    const Datum datum = m_dataset ? m_dataset->mainChannelHeader() : Datum::defaultDatum();
    const Vector3f position(float(m_position.x), float(m_position.y), float(m_position.z));
    float latitude = 0.0f, longitude = 0.0f, height = 0.0f;
    datum.cartesianToGeodetic(position, latitude, longitude, height);
    const Vector3f east = datum.eastVector(latitude, longitude);
    const Vector3d northD = datum.northVector(double(latitude), double(longitude));
    const Vector3f north(float(northD.x), float(northD.y), float(northD.z));
    const Vector3f up = datum.upVector(latitude, longitude);
    // Column by column: GL's rows are east, north and up.
    return Matrix3f(east.x, north.x, up.x, east.y, north.y, up.y, east.z, north.z, up.z);
}

Vector3d BoxMapWatcher::eyePosition() const
{
    const double length = m_position.length();
    // Also catches a NaN length; at the origin there is no outward direction to move along.
    if (!(length > 0.0))
        return m_position;
    // Moves the eye outward by half a unit: at length 100 the factor is 1.005 and the new length
    // 100.5.
    return m_position * (1.0 + 0.5 / length);
}

void BoxMapWatcher::faceDirection(int face, Vector3d& direction, Vector3d& up)
{
    // Each row holds the view direction, then the up vector, in GL's face order from positive X.
    // The up vectors follow the cube-map image orientation, hence -y for the four side faces and
    // for both z faces alike; ordinary up vectors would store the images turned over. The face
    // index must be 0 to 5.
    static const double table[6][6] = {
        { 1, 0, 0, 0, -1, 0 },
        { -1, 0, 0, 0, -1, 0 },
        { 0, 1, 0, 0, 0, 1 },
        { 0, -1, 0, 0, 0, -1 },
        { 0, 0, 1, 0, -1, 0 },
        { 0, 0, -1, 0, -1, 0 },
    };
    const double* row = table[face];
    direction = Vector3d(row[0], row[1], row[2]);
    up = Vector3d(row[3], row[4], row[5]);
}

std::string BoxMapWatcher::framebufferStatusMessage(unsigned status)
{
    switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        return "Framebuffer incomplete.";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        return "Framebuffer incomplete, missing attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER:
        return "Framebuffer incomplete, missing draw buffer";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER:
        return "Framebuffer incomplete, missing read buffer";
    case GL_FRAMEBUFFER_UNSUPPORTED:
        return "Unsupported framebuffer format";
    default:
        return "Unknown framebuffer status " + std::to_string(status);
    }
}

bool BoxMapWatcher::prepareFramebuffer(int face)
{
    if (!glGenFramebuffers)
        return false;
    if (!m_cubeTexture || m_textureSize[0] != kFaceWidth || m_textureSize[1] != kFaceHeight) {
        if (!m_cubeTexture)
            glGenTextures(1, &m_cubeTexture);
        glBindTexture(GL_TEXTURE_CUBE_MAP, m_cubeTexture);
        // Only level 0 is allocated, so the minifying filter must not use mipmaps, or the texture
        // would be incomplete. Nearest also keeps depths of neighbouring texels from being
        // averaged.
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        for (int i = 0; i < 6; ++i)
            glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i), 0, GL_DEPTH_COMPONENT32F, kFaceWidth, kFaceHeight,
                0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        m_textureSize[0] = kFaceWidth;
        m_textureSize[1] = kFaceHeight;
    }
    if (!m_framebuffers[0])
        glGenFramebuffers(6, m_framebuffers);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffers[face]);
    // There is no colour attachment; a draw or read buffer naming one can make the frame buffer
    // incomplete.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    glFramebufferTexture2D(
        GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), m_cubeTexture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return true;
    logging::error() << framebufferStatusMessage(status);
    return false;
}

void BoxMapWatcher::onRender(const Camera&, int)
{
    // Nothing lies between the near plane and a far distance of 1 or less.
    if (!needsRedraw())
        return;

    Camera camera;
    camera.setViewport(kFaceWidth, kFaceHeight);
    // At 90 degrees a square image reaches as far sideways as forward (tan 45 = 1), so
    // neighbouring faces meet without gap or overlap.
    camera.setFieldOfView(90.0);
    camera.setNearFar(1.0, m_farDistance);
    const Vector3d eye = eyePosition();

    // Declared outside the loop, so every break below also restores the caller's state.
    SavedState saved;
    for (int face = 0; face < 6; ++face) {
        if (!m_faceDirty[face])
            continue;
        if (!prepareFramebuffer(face)) {
            logging::error() << "Could not setup FBO for face " << face;
            // The face and m_dirty stay dirty, so the next render tries again.
            break;
        }
        Vector3d direction, up;
        faceDirection(face, direction, up);
        camera.setLookAt(eye, eye + direction, up);

        // A root left from an earlier, unfinished render is used again, which keeps what its tree
        // already holds.
        if (!m_faceRoots[face]) {
            m_faceContexts[face] = TerrainNodeContext::create(m_dataset, static_cast<const TerrainSurface*>(nullptr), "geometry");
            if (!m_faceContexts[face])
                break;
            m_faceRoots[face] = new TerrainQuadtreeNode(0, 0, 0, m_faceContexts[face].get());
        }
        WatcherVisitor visitor(camera, m_farDistance);
        visitor.setDataset(m_dataset);
        visitor.traverse(FaceRootSlot(m_faceRoots[face]));
        // On false the root and context are kept and the later faces wait, so the next render
        // continues with this face.
        if (!visitor.renderDepth(*m_programs)) {
            m_dirty = true;
            break;
        }
        // The depth now lives in the cube map, so the tree can be released.
        deleteFaceRoot(face);
        m_faceDirty[face] = false;
        // Faces finish in ascending order and the setters here mark all six together, so once face
        // 5 is done none is left.
        if (face == 5)
            m_dirty = false;
    }
}
