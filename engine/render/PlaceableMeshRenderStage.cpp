#include "engine/render/PlaceableMeshRenderStage.h"

#include "engine/mesh/PlaceableMesh.h"

#include <GL/glew.h>

PlaceableMeshRenderStage& PlaceableMeshRenderStage::instance()
{
    static PlaceableMeshRenderStage stage;
    return stage;
}

PlaceableMeshRenderStage::PlaceableMeshRenderStage() = default;
PlaceableMeshRenderStage::~PlaceableMeshRenderStage() = default;

void PlaceableMeshRenderStage::add(const std::shared_ptr<PlaceableMesh>& mesh)
{
    if (mesh)
        m_meshes.insert(mesh);
}

void PlaceableMeshRenderStage::remove(const std::shared_ptr<PlaceableMesh>& mesh)
{
    if (m_meshes.erase(mesh) != 0)
        m_removed.push_back(mesh);
}

void PlaceableMeshRenderStage::onUpdate(const Camera&, const RenderOptions&) { }

void PlaceableMeshRenderStage::onRender(const Camera& camera, int)
{
    releaseRemoved();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    for (const std::shared_ptr<PlaceableMesh>& mesh : m_meshes)
        mesh->render(camera);
    glPopAttrib();
}

void PlaceableMeshRenderStage::releaseRemoved()
{
    for (const std::shared_ptr<PlaceableMesh>& mesh : m_removed)
        // Still placed again by someone: its objects are in use.
        if (m_meshes.count(mesh) == 0)
            mesh->releaseGL();
    m_removed.clear();
}

void PlaceableMeshRenderStage::releaseGL()
{
    releaseRemoved();
    for (const std::shared_ptr<PlaceableMesh>& mesh : m_meshes)
        mesh->releaseGL();
}
