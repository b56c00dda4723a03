/*
 * Keeps a list of projected textures, measures how far their bounding points lie from the eye and
 * draws their cones with one shared GL state. onUpdate must run before getDepthRange, which only
 * widens the distances found there.
 */
#include "engine/imagery/ProjectedTextureRenderStage.h"

#include "engine/gl/Camera.h"

#include <GL/glew.h>

#include <algorithm>
#include <limits>

ProjectedTextureRenderStage& ProjectedTextureRenderStage::instance()
{
    static ProjectedTextureRenderStage stage;
    return stage;
}

ProjectedTextureRenderStage::ProjectedTextureRenderStage()
    : m_nearDistance(std::numeric_limits<float>::max())
    , m_farDistance(-std::numeric_limits<float>::max())
{
}

ProjectedTextureRenderStage::~ProjectedTextureRenderStage() = default;

void ProjectedTextureRenderStage::addProjectedTexture(const ProjectedTexture::ptr& texture)
{
    if (texture)
        m_textures.push_back(texture);
}

void ProjectedTextureRenderStage::removeProjectedTexture(const ProjectedTexture::ptr& texture)
{
    const auto found = std::find(m_textures.begin(), m_textures.end(), texture);
    if (found != m_textures.end())
        m_textures.erase(found);
}

void ProjectedTextureRenderStage::onUpdate(const Camera& camera, const RenderOptions&)
{
    // Starts from an inverted range, so the first point sets both ends. Hidden cones count too,
    // since getPoints does not look at their visibility.
    m_nearDistance = std::numeric_limits<float>::max();
    m_farDistance = -std::numeric_limits<float>::max();
    const Vector3d eye = camera.getPosition();
    std::vector<Vector3d> points;
    for (const ProjectedTexture::ptr& texture : m_textures) {
        // getPoints replaces the vector's contents, so one vector serves all textures.
        texture->getPoints(points);
        for (const Vector3d& point : points) {
            const float d = static_cast<float>((point - eye).length());
            m_nearDistance = std::min(m_nearDistance, d);
            m_farDistance = std::max(m_farDistance, d);
        }
    }
}

void ProjectedTextureRenderStage::onRender(const Camera& camera, int)
{
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The cones pass client memory to the pointer calls; with a buffer bound, GL would take those
    // addresses as offsets into it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    for (const ProjectedTexture::ptr& texture : m_textures)
        texture->render(camera);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

bool ProjectedTextureRenderStage::getDepthRange(float& nearDistance, float& farDistance)
{
    if (m_textures.empty())
        return false;
    // The margins keep cone points off the planes: 100 and 2000 become 99 and 2020.
    nearDistance = m_nearDistance * 0.99f;
    farDistance = m_farDistance * 1.01f;
    return true;
}
