#pragma once
// CADMeshRenderer: the render stage of CAD meshes (building and construction
// models delivered as mesh files) placed on a terrain dataset. Per frame it
// culls each mesh's box against the camera's side planes, reports the depth
// range of the visible boxes (the float limits when none is visible, which
// leave a merged range as it is) and draws the visible meshes.
//
// Reading and drawing one mesh belong to CADMesh, whose reader registers a
// factory; without one no CAD mesh loads.
//
// addMesh may run in the start-up loader while the stage is not drawn yet;
// update and render run on the GUI/GL thread.

#include "engine/gl/RenderOptions.h"
#include "engine/render/RenderStage.h"
#include "foundation/Vector.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CoordinateTransform;

class CADMesh {
public:
    virtual ~CADMesh();
    // Reads the mesh file (and its second file) and places the mesh with the
    // dataset's transform relative to the projected origin; false (with the
    // reason logged) when it cannot.
    virtual bool load(const std::string& meshFile, const std::string& secondFile, CoordinateTransform* transform,
        double originX, double originY)
        = 0;
    // The box in render space: corner index bits select the extremes.
    virtual const Vector3f* corners() const = 0;
    virtual void render() = 0;
};

class CADMeshRenderer : public RenderStage {
public:
    // The projected origin the meshes are placed relative to.
    static constexpr double kOriginX = 4455599.877908;
    static constexpr double kOriginY = 5343694.200752;

    // Makes an empty mesh for addMesh to load; replaces the previous one.
    static void setMeshFactory(std::function<CADMesh*()> factory);

    CADMeshRenderer();
    ~CADMeshRenderer() override;

    // Loads a mesh and keeps it; false (nothing kept) when it cannot be read.
    bool addMesh(const std::string& meshFile, const std::string& secondFile, CoordinateTransform* transform);

    void onUpdate(const Camera& camera, const RenderOptions& options) override;
    void onRender(const Camera& camera, int pass) override;
    bool getDepthRange(float& nearDistance, float& farDistance) override;

    std::size_t meshCount() const { return m_meshes.size(); }

    // The GL state meshes draw in: model-view matrix mode, no terrain
    // surface or vertex program, 2-D texturing on unit 0 only when asked
    // (off on unit 1), no texture-coordinate generation, replace texture
    // mode, back faces culled with counter-clockwise front faces.
    static void setUpDrawingState(bool texturing);

private:
    std::vector<std::unique_ptr<CADMesh>> m_meshes;
    float m_near = 3.4028235e38f;
    float m_far = -3.4028235e38f;
    RenderOptions m_options;
};
