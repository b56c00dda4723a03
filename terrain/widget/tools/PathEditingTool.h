#pragma once
// Reshapes a path: a left press within PATH_EDITING_TOOL_POINT_PICK_THRESHOLD
// (squared pixels) of a control point selects it and drags it (with Control
// along its vertical, never below the terrain); a press near a segment
// inserts a point there; a press elsewhere extends the path at a selected
// end; a right press deletes a point. With freehand insertion a drag beside
// the path inserts points before the selected one.

#include "terrain/widget/tools/PathTool.h"

namespace tools {

class PathEditingTool : public PathTool {
public:
    static const std::string className; // "Pfad bearbeiten"
    enum Mode { Idle = 0, Dragging = 1, FreehandInsertion = 2 };

    explicit PathEditingTool(bool freehandInsert);

    void activate() override;
    void deactivate() override;
    // The path as a white line through the display points, the control
    // points in their colours, moved toward the eye so that the terrain
    // does not hide them.
    void render(const Camera& camera) override;
    void handleMouseEvent(int type, int button, int x, int y, int state, const PickFunction& pick,
        const ProjectFunction& project) override;

    static const std::vector<HelpLine>& helpLines();

    // The display points, rebuilt first when the path was replaced.
    const PointList& surface();
    // The point lifted onto the terrain where it lies below it.
    static Vector3f clampToTerrain(const Vector3f& point);
    // Index of the segment (point i to i + 1) nearest to the query among
    // those onto which it projects, and the distance; -1 and -1 when none.
    // flatten: distances measured across the up direction at the query.
    static int closestSegment(const PointList& points, const Vector3f& query, bool flatten, double& distance);

    int lastX = 0;
    int lastY = 0;
    int dragOffsetX = 0;
    int dragOffsetY = 0;
    int mode = Idle;
    int selected = -1;
    bool freehandInsert;

private:
    void press(int button, int x, int y, const PickFunction& pick, const ProjectFunction& project);
    void move(int x, int y, int state, const PickFunction& pick, const ProjectFunction& project);
    void insertPoint(int index, const Vector3f& point, const Vector3f& display);
    void erasePoint(int index);
    // Index and squared window distance of the display point nearest to (x, y).
    int nearestPoint(int x, int y, const ProjectFunction& project, float& distanceSquared);
    int segmentForInsertion(const Vector3f& point, const ProjectFunction& project, double& screenDistance);
};

} // namespace tools
