/*
 * Keeps the loaded meshes and draws those whose box is in view. onUpdate() collects the depth
 * range that getDepthRange() then reports, while onRender() tests each box again by itself and
 * does not rely on the update's result. The camera is shifted for the meshes and put back
 * afterwards.
 */
#include "engine/render/CADMeshRenderer.h"

#include "engine/geo/MatrixTransform.h"
#include "engine/gl/Camera.h"
#include "engine/render/CADMesh.h"

#include <algorithm>
#include <utility>

CADMeshRenderer::CADMeshRenderer()
{
    setEnabled(true);
}

CADMeshRenderer::~CADMeshRenderer() = default;

bool CADMeshRenderer::addMesh(
    const std::string& meshFile, const std::string& textureFile, const CoordinateTransform* transform)
{
    auto mesh = std::make_unique<CADMesh>();
    if (!mesh->load(meshFile, textureFile, transform, kOriginX, kOriginY))
        return false;
    m_meshes.push_back(std::move(mesh));
    return true;
}

void CADMeshRenderer::onUpdate(const Camera& camera, const RenderOptions& options)
{
    m_options = options;
    // The limits start inverted so that the first visible box replaces both. Boxes at 10 to 50 and
    // 30 to 90 give 10 to 90.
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
    CADMesh::beginDrawing(texturing);
}

void CADMeshRenderer::onRender(const Camera& camera, int)
{
    m_drawn = 0;
    // Leaves before any GL state is touched, so no endDrawing() is needed.
    if (m_meshes.empty())
        return;
    CADMesh::beginDrawing(true);
    // Each mesh is drawn relative to its transform's origin: the camera is
    // moved by minus that origin while it is drawn (once per origin).
    bool shifted = false;
    Vector3f shiftedBy(0, 0, 0);
    for (const auto& mesh : m_meshes) {
        unsigned mask = 15;
        if (!mesh->transform() || !boxInFrustum(mesh->corners(), camera, mask))
            continue;
        const Vector3f origin = mesh->transform()->origin();
        // Exact comparison is enough: meshes loaded with the same offset and georeference get the
        // same origin, so the camera is applied once for all of them.
        if (!shifted || !(origin.x == shiftedBy.x && origin.y == shiftedBy.y && origin.z == shiftedBy.z)) {
            Camera local(camera);
            local.setPosition(camera.getPosition() - Vector3d(origin));
            local.apply();
            shifted = true;
            shiftedBy = origin;
        }
        mesh->draw();
        ++m_drawn;
    }
    if (shifted)
        camera.apply();
    CADMesh::endDrawing();
}
