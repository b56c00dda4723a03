/*
 * Keeps the set of placed models of one GL context and draws them each frame. Removal is split in
 * two: remove only queues the model, and the next onRender, with the context current, releases its
 * GL objects.
 */
#include "engine/render/PlaceableMeshRenderStage.h"
#include "engine/gl/MeshFaces.h"

#include "engine/gl/GLContextRecord.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "engine/mesh/PlaceableMesh.h"

#include <GL/glew.h>

namespace {

// A context's stage; its models' GL objects go with the context's record.
struct ContextStage : GLContextRecord::Attachment {
    // The destructor body runs before the member is destroyed, so the stage still holds its models
    // when their GL objects are released.
    ~ContextStage() override { stage.releaseGL(); }
    PlaceableMeshRenderStage stage;
};

} // namespace

PlaceableMeshRenderStage& PlaceableMeshRenderStage::instance()
{
    return GLContextRecord::current().attachment<ContextStage>().stage;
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
    // The queue's shared pointer keeps the model alive until its GL objects have been released.
    if (m_meshes.erase(mesh) != 0)
        m_removed.push_back(mesh);
}

void PlaceableMeshRenderStage::onUpdate(const Camera&, const RenderOptions&) { }

void PlaceableMeshRenderStage::onRender(const Camera& camera, int)
{
    // Done before the empty test, or the last model removed would keep its GL objects.
    releaseRemoved();
    if (m_meshes.empty())
        return;
    // The terrain's vertex programs would move the models' vertices.
    VertexProgramRegistry::disableAll();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    meshfaces::cullBackFaces();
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
    // Models queued but placed again are skipped here and released by the loop below. Held models
    // stay in the set.
    releaseRemoved();
    for (const std::shared_ptr<PlaceableMesh>& mesh : m_meshes)
        mesh->releaseGL();
}
