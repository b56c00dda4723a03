#include "terrain/widget/tools/PathCreationTool.h"

namespace tools {

const std::string PathCreationTool::className = "Pfad erstellen";

namespace {

const std::string creationDescription = "Tool zum Erstellen eines Pfades.";

} // namespace

const std::vector<HelpLine>& PathCreationTool::helpLines()
{
    static const std::vector<HelpLine> lines {
        { "Linke Maustaste:", "Klicken Sie auf die linke Maustaste, um einen neuen Punkt zu setzen." },
        { "Rechte Maustaste:", "Klicken Sie auf die rechte Maustaste, um den letzten Punkt zu löschen." },
        { "Doppelklick:", "Klicken Sie doppelt auf die linke Maustaste, um den Messmodus zu beenden." },
    };
    return lines;
}

PathCreationTool::PathCreationTool(bool freehandDrawing)
    : PathTool(className, creationDescription, helpLines())
    , freehand(freehandDrawing)
{
}

void PathCreationTool::activate()
{
    creating = false;
    points.clear();
    pointsChanged = true;
    showHelpAndCursor();
}

void PathCreationTool::deactivate()
{
    creating = false;
    removeHelpOverlay(className);
}

void PathCreationTool::handleMouseEvent(
    int type, int button, int x, int y, int state, const PickFunction& pick, const ProjectFunction&)
{
    switch (type) {
    case MouseEvent::Press: {
        if (button != MouseEvent::Left)
            return;
        // A path replaced through the port while drawing starts anew.
        if (creating && !points.empty()) {
            // The moving point stays where it is; a new one starts there.
            points.push_back(points.back());
            pointsChanged = true;
            changed.emit(this);
            return;
        }
        bool hit = false;
        const Vector3f start = pick(x, y, hit);
        creating = hit;
        // A press beside the terrain leaves no point behind.
        points.clear();
        if (hit) {
            points.assign(2, start);
            changed.emit(this);
        }
        pointsChanged = true;
        lastSampleX = x;
        lastSampleY = y;
        return;
    }
    case MouseEvent::Move: {
        if (!creating || points.empty())
            return;
        bool hit = false;
        const Vector3f point = pick(x, y, hit);
        if (freehand && (state & MouseEvent::LeftHeld)) {
            // Where the pick misses the moving point stays where it was.
            if (hit) {
                points.back() = point;
                const int dx = x - lastSampleX;
                const int dy = y - lastSampleY;
                if (dx * dx + dy * dy > pathToolSettings().creationFreehandThreshold) {
                    points.push_back(points.back());
                    lastSampleX = x;
                    lastSampleY = y;
                }
            }
        } else if (hit) {
            points.back() = point;
        } else if (points.size() >= 2) {
            points.back() = points[points.size() - 2];
        }
        pointsChanged = true;
        notify();
        return;
    }
    case MouseEvent::Release:
        if (button != MouseEvent::Right || !creating || points.size() <= 2)
            return;
        points.erase(points.end() - 2);
        pointsChanged = true;
        notify();
        return;
    case MouseEvent::DoubleClick:
        if (button != MouseEvent::Left)
            return;
        if (creating && !points.empty()) {
            points.pop_back();
            pointsChanged = true;
        }
        creating = false;
        // A double click that leaves no path (one begun by its own first
        // press) is no measurement: the last path and its length stay.
        if (points.size() < 2) {
            points.clear();
            return;
        }
        finish();
        return;
    default:
        return;
    }
}

} // namespace tools
