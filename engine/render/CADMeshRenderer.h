#pragma once
// CADMeshRenderer: the render stage of CAD meshes (building and construction
// models delivered as mesh files with their textures, CADMesh) placed on a
// terrain dataset. Per frame it culls each mesh's box against the camera's
// side planes, reports the depth range of the visible boxes (the float
// limits when none is visible, which leave a merged range as it is) and
// draws the visible meshes.
//
// addMesh may run in the start-up loader while the stage is not drawn yet;
// update and render run on the GUI/GL thread, and the stage goes on the GL
// thread (its meshes free their GL objects).

#include "engine/gl/RenderOptions.h"
#include "engine/render/RenderStage.h"
#include "foundation/Vector.h"

#include <memory>
#include <string>
#include <vector>

class CADMesh;
class CoordinateTransform;

class CADMeshRenderer : public RenderStage {
public:
    // The projected origin the meshes' boxes are relative to.
    static constexpr double kOriginX = 4455599.877908;
    static constexpr double kOriginY = 5343694.200752;

    CADMeshRenderer();
    ~CADMeshRenderer() override;

    // Loads a mesh file and its texture with the dataset's georeference and
    // keeps the mesh; false (nothing kept) when it cannot be loaded.
    bool addMesh(const std::string& meshFile, const std::string& textureFile, const CoordinateTransform* transform);

    void onUpdate(const Camera& camera, const RenderOptions& options) override;
    void onRender(const Camera& camera, int pass) override;
    bool getDepthRange(float& nearDistance, float& farDistance) override;

    std::size_t meshCount() const { return m_meshes.size(); }
    const CADMesh& mesh(std::size_t i) const { return *m_meshes[i]; }
    // The meshes the last render drew.
    std::size_t drawnCount() const { return m_drawn; }

    // The GL state meshes draw in (CADMesh::beginDrawing): 2-D texturing on
    // unit 0 only when asked.
    static void setUpDrawingState(bool texturing);

private:
    std::vector<std::unique_ptr<CADMesh>> m_meshes;
    float m_near = 3.4028235e38f;
    float m_far = -3.4028235e38f;
    std::size_t m_drawn = 0;
    RenderOptions m_options;
};
