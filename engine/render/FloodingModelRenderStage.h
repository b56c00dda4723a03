#pragma once
// The flooding analysis in the scene: a translucent horizontal water disc
// at a position, height and radius, drawn with the scene's depth test so
// that terrain above the water level pierces it and terrain below shows
// through the water colour. One process-wide stage, set by the flooding
// dialog and added by the engine widget (scene priority 95) when
// AVAILABILITY/FLOODINGMODEL_DIALOG is on.
//
// GUI/GL thread only.

#include "engine/render/RenderStage.h"
#include "foundation/GeodCoord.h"
#include "foundation/Vector.h"

#include <memory>
#include <vector>

class RelativeMatrixTransform;

struct FloodingSettings {
    bool enabled = false;
    GeodCoordd position;
    // Water level above the datum's surface.
    double height = 0.0;
    float radius = 25.0f;
    float colour[4] = { 0.2f, 0.25f, 0.9f, 0.4f };
};

class FloodingModelRenderStage : public RenderStage {
public:
    // What is drawn for one settings entry: a triangle fan in the disc's
    // local frame (x east, y north, z up) placed by the transform.
    struct FloodMesh {
        float colour[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
        std::vector<Vector3f> vertices;
        std::shared_ptr<RelativeMatrixTransform> transform;
    };

    static FloodingModelRenderStage& instance();

    FloodingModelRenderStage();
    ~FloodingModelRenderStage() override;

    // The one disc; its mesh is rebuilt in the next update pass.
    void setFlooding(const FloodingSettings& settings);

    // Rebuilds the mesh of every enabled entry that has none.
    void onUpdate(const Camera& camera, const RenderOptions& options) override;
    void onRender(const Camera& camera, int pass) override;

    const std::vector<FloodingSettings>& settings() const { return m_settings; }
    const std::vector<FloodMesh>& meshes() const { return m_meshes; }

private:
    void rebuild(std::size_t index);

    std::vector<FloodingSettings> m_settings;
    std::vector<FloodMesh> m_meshes;
};
