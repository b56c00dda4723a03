#pragma once
// Places one of the user's points on the terrain with the mouse: a press
// starts a batch of changes and puts the point under the cursor, a drag
// moves it, the left release puts it down. With POI_TOOL_HEIGHT_CHANGE the
// release leads into a height phase instead: the tool holds the mouse, moving
// up raises the icon by two units a pixel (only heights above
// POI_TOOL_MIN_HEIGHT are applied) and the next press ends it. When it ends
// the tool deactivates itself through the registry.
//
//   auto* tool = new tools::UserPOIPositionTool(heightQuery, heightChange);
//   registry.add(tool);
//   tool->setTarget(object);                      // before activation
//   registry.activate(tool);
//
// Deactivated from outside in the middle of a placement, the tool closes the
// object's batch (announcing what was moved) and lets the mouse go.
// GUI thread only.

#include "terrain/base/tools/Tool.h"

class HeightQuery;
namespace tools {
class PlacementTarget;
}

namespace tools {

class POITool : public Tool {
public:
    enum Phase { Idle = 0, Positioning = 1, Height = 2 };

    // The help overlay's owner name of every placing tool.
    static const std::string className; // "Repositionieren"

    POITool(tools::PlacementTarget* target, const HeightQuery* heightQuery, bool heightChange);
    ~POITool() override;

    void setTarget(tools::PlacementTarget* object);
    tools::PlacementTarget* target() const { return m_target; }
    int phase() const { return m_phase; }
    int iconHeight() const { return m_iconHeight; }
    // POI_TOOL_MIN_HEIGHT as read by the last constructor.
    static int minimumIconHeight();

    // The position to give the target for a world point: the point in the
    // target's coordinates, with ten times the terrain height below it as
    // the third coordinate.
    Vector3d placementPoint(const Vector3d& world) const;

    void activate() override;
    void deactivate() override;
    const std::string& name() const override;
    const std::string& description() const override;
    bool wantsMouseEvents() const override { return true; }
    bool wantsKeyEvents() const override { return false; }
    void render(const Camera&) override { }
    void handleKeyEvent(int, int, int, int, int) override { }
    void handleMouseEvent(int type, int button, int x, int y, int state, const PickFunction& pick,
        const ProjectFunction& project) override;

private:
    void placeAt(int x, int y, const PickFunction& pick);
    void endPlacement();

    int m_phase = Idle;
    tools::PlacementTarget* m_target;
    const HeightQuery* m_heightQuery;
    int m_lastY = 0;
    bool m_heightChange;
    int m_iconHeight = 0;
};

// The four placing tools of the engine widget, alike but for name and
// description (translated in the context "Tool").
class UserPOICreationTool : public POITool {
public:
    using POITool::POITool;
    const std::string& name() const override;
    const std::string& description() const override;
};

class UserPOIPositionTool : public POITool {
public:
    using POITool::POITool;
    const std::string& name() const override;
    const std::string& description() const override;
};

class UserImagePOICreationTool : public POITool {
public:
    using POITool::POITool;
    const std::string& name() const override;
    const std::string& description() const override;
};

class UserImagePOIPositionTool : public POITool {
public:
    using POITool::POITool;
    const std::string& name() const override;
    const std::string& description() const override;
};

} // namespace tools
