#pragma once
// The three mouse tools for one placed model (PlaceableMesh): the move tool
// drags it over the terrain (with Control up and down along its vertical),
// the rotate tool turns it about its vertical, the scale tool scales it by
// the mouse's distance from it on screen. The mesh placer makes one of
// each, registers them with the ToolRegistry and hands them the selected
// model.
//
//   auto* move = new tools::MovePlaceableMeshTool([this] { redraw(); });
//   tools::ToolRegistry::instance().add(move);
//   move->setMesh(model);      // an empty pointer ends the tool when active
//   move->activateSelf();
//
// Every change of the model calls the change callback at once. Without a
// model every event is ignored. GUI thread only.

#include "foundation/GeodCoord.h"
#include "terrain/base/tools/Tool.h"

#include <functional>
#include <memory>

class PlaceableMesh;

namespace tools {

class PlaceableMeshTool : public Tool {
public:
    using ChangeFunction = std::function<void()>;

    explicit PlaceableMeshTool(ChangeFunction onChanged);
    ~PlaceableMeshTool() override;

    void activate() override { }
    void deactivate() override { }
    bool wantsMouseEvents() const override { return false; }
    bool wantsKeyEvents() const override { return false; }
    void render(const Camera&) override { }
    void handleKeyEvent(int, int, int, int, int) override { }
    void handleMouseEvent(int, int, int, int, int, const PickFunction&, const ProjectFunction&) override { }

    // An exclusive tool ends when its model is taken away.
    virtual bool isExclusive() const { return true; }
    // Stores the model (empty: none). An exclusive tool that is the
    // registry's active one is deactivated when the model goes.
    virtual void setMesh(const std::shared_ptr<PlaceableMesh>& mesh);
    // Places the model; only the move tool does, the others ignore it.
    virtual void applyPosition(const GeodCoordd& position, double height);

    const std::shared_ptr<PlaceableMesh>& mesh() const { return m_mesh; }
    // This tool is the registry's active tool.
    bool isActiveTool() const;
    // Activates this tool through the registry unless it is active.
    void activateSelf();
    // Deactivates the registry when this tool is its active tool.
    void deactivateSelf();

protected:
    void notifyChanged();

    std::shared_ptr<PlaceableMesh> m_mesh;
    ChangeFunction m_onChanged;
};

class MovePlaceableMeshTool : public PlaceableMeshTool {
public:
    using PlaceableMeshTool::PlaceableMeshTool;

    const std::string& name() const override; // "Modell bewegen"
    const std::string& description() const override;
    bool wantsMouseEvents() const override { return true; }
    // A white line from the model's origin down by its height.
    void render(const Camera& camera) override;
    // Without Control the model follows the terrain under the cursor; with
    // Control it goes up and down along its vertical. A left or right
    // release ends the tool.
    void handleMouseEvent(int type, int button, int x, int y, int state, const PickFunction& pick,
        const ProjectFunction& project) override;
    // Only while this tool is active and has a model.
    void applyPosition(const GeodCoordd& position, double height) override;
};

class RotatePlaceableMeshTool : public PlaceableMeshTool {
public:
    using PlaceableMeshTool::PlaceableMeshTool;

    const std::string& name() const override; // "Modell rotieren"
    const std::string& description() const override;
    bool wantsMouseEvents() const override { return true; }
    // A left press starts turning: the yaw follows the angle that the mouse
    // sweeps around the model's screen position (counter-clockwise
    // positive), kept in [-180, 180]; the left release stops, the right
    // release ends the tool.
    void handleMouseEvent(int type, int button, int x, int y, int state, const PickFunction& pick,
        const ProjectFunction& project) override;

    bool isRotating() const { return m_rotating; }

private:
    bool m_rotating = false;
    float m_startYaw = 0.0f;
    float m_pressX = 0.0f;
    float m_pressY = 0.0f;
};

class ScalePlaceableMeshTool : public PlaceableMeshTool {
public:
    using PlaceableMeshTool::PlaceableMeshTool;

    const std::string& name() const override; // "Modell skalieren"
    const std::string& description() const override;
    bool wantsMouseEvents() const override { return true; }
    // With the left button held, half of the model's scaled box diagonal
    // becomes the mouse's distance from it in pixels, as world units (at
    // least a factor 0.01 a step); the right release ends the tool.
    void handleMouseEvent(int type, int button, int x, int y, int state, const PickFunction& pick,
        const ProjectFunction& project) override;
};

} // namespace tools
