#include "engine/render/CADMeshRenderer.h"

#include "engine/gl/Camera.h"
#include "engine/lod/TerrainSurface.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "foundation/Log.h"

#include <GL/glew.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

std::mutex& factoryMutex()
{
    static std::mutex m;
    return m;
}

std::function<CADMesh*()>& factory()
{
    static std::function<CADMesh*()> f;
    return f;
}

} // namespace

CADMesh::~CADMesh() = default;

void CADMeshRenderer::setMeshFactory(std::function<CADMesh*()> f)
{
    std::lock_guard<std::mutex> lock(factoryMutex());
    factory() = std::move(f);
}

CADMeshRenderer::CADMeshRenderer()
{
    setEnabled(true);
}

CADMeshRenderer::~CADMeshRenderer() = default;

bool CADMeshRenderer::addMesh(const std::string& meshFile, const std::string& secondFile, CoordinateTransform* transform)
{
    std::function<CADMesh*()> make;
    {
        std::lock_guard<std::mutex> lock(factoryMutex());
        make = factory();
    }
    std::unique_ptr<CADMesh> mesh(make ? make() : nullptr);
    if (!mesh) {
        logging::error() << "No reader for CAD mesh file " << meshFile;
        return false;
    }
    if (!mesh->load(meshFile, secondFile, transform, kOriginX, kOriginY))
        return false;
    m_meshes.push_back(std::move(mesh));
    return true;
}

void CADMeshRenderer::onUpdate(const Camera& camera, const RenderOptions& options)
{
    m_options = options;
    m_near = 3.4028235e38f;
    m_far = -3.4028235e38f;
    for (const auto& mesh : m_meshes) {
        float boxNear = 0.0f, boxFar = 0.0f;
        if (!boxDepthRange(mesh->corners(), camera, boxNear, boxFar))
            continue;
        m_near = std::min(m_near, boxNear);
        m_far = std::max(m_far, boxFar);
    }
}

bool CADMeshRenderer::getDepthRange(float& nearDistance, float& farDistance)
{
    nearDistance = m_near;
    farDistance = m_far;
    return true;
}

void CADMeshRenderer::setUpDrawingState(bool texturing)
{
    glMatrixMode(GL_MODELVIEW);
    deactivateCurrentSurface();
    VertexProgramRegistry::biquadratic().disableVertexProgram();
    VertexProgramRegistry::first().disableVertexProgram();
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    if (texturing)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
}

void CADMeshRenderer::onRender(const Camera& camera, int)
{
    if (m_meshes.empty())
        return;
    setUpDrawingState(true);
    for (const auto& mesh : m_meshes) {
        unsigned mask = 15;
        if (boxInFrustum(mesh->corners(), camera, mask))
            mesh->render();
    }
    glFrontFace(GL_CW);
}
