#pragma once
// Draws a path on the terrain: a left press sets a point, the last point
// follows the mouse, a right release removes the last point set, a left
// double click ends the path (finished, and the path hook with finished
// true). In freehand mode a drag with the left button adds a point every
// few pixels (MEASURE_TOOL_FREEHAND_THRESHOLD, squared).

#include "terrain/widget/tools/PathTool.h"

namespace tools {

class PathCreationTool : public PathTool {
public:
    static const std::string className; // "Pfad erstellen"

    explicit PathCreationTool(bool freehand);

    void activate() override;
    void deactivate() override;
    void render(const Camera&) override { }
    void handleMouseEvent(int type, int button, int x, int y, int state, const PickFunction& pick,
        const ProjectFunction& project) override;

    static const std::vector<HelpLine>& helpLines();

    // A path is being drawn: its last point follows the mouse.
    bool creating = false;
    int lastSampleX = 0;
    int lastSampleY = 0;
    bool freehand;
};

} // namespace tools
