// GLEW before anything that may bring gl.h.
#include <GL/glew.h>

#include "terrain/widget/tools/PathEditingTool.h"

#include "config/IniParameter.h"
#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"
#include "shapelib/ShapeKeys.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tools {

const std::string PathEditingTool::className = "Pfad bearbeiten";

namespace {

const std::string editingDescription = "Tool zum Bearbeiten eines Pfades.";

// Without a loaded terrain the tools convert on the default datum.
const Datum& defaultDatum()
{
    // Built once, on first use. Heights in this file are measured from this sphere, and terrain
    // heights from the hook are placed on the same one, so the two can be compared directly.
    static const Datum datum = Datum::sphere(6378137.0);
    return datum;
}

Vector3d toDouble(const Vector3f& p)
{
    return Vector3d(p.x, p.y, p.z);
}

Vector3f toFloat(const Vector3d& p)
{
    return Vector3f(float(p.x), float(p.y), float(p.z));
}

// The display point of a control point: the point on the terrain below or
// above it, or the point itself where it lies above the terrain.
Vector3f surfacePoint(const Vector3f& point)
{
    if (!PathTool::terrainHeightHook.isBound())
        return point;
    // On a sphere the longer vector is the higher point, so the squared lengths at the end compare
    // heights without a root. With terrain at 100 m, a point at 80 m is shown at 100 m, while one
    // at 120 m is returned unchanged.
    double latitude = 0, longitude = 0, height = 0;
    const Vector3d p = toDouble(point);
    defaultDatum().cartesianToGeodetic(p, latitude, longitude, height);
    const float terrain = PathTool::terrainHeightHook.call(float(latitude), float(longitude));
    Vector3d onTerrain;
    defaultDatum().geodeticToCartesian(latitude, longitude, double(terrain), onTerrain);
    return onTerrain.lengthSquared() < p.lengthSquared() ? point : toFloat(onTerrain);
}

// The direction of the vertical on screen is taken from the projection of
// a step along it: the first of 10, 100 and 1000 m that shows at least a
// pixel (shorter steps drown in the rounding of float positions near the
// earth's surface). None does where the eye looks along the vertical.
constexpr double verticalSteps[] = { 10.0, 100.0, 1000.0 };
constexpr double minimumStepPixels = 1.0;

} // namespace

PathEditingTool::PathEditingTool(bool freehand)
    : PathTool(className, editingDescription, helpLines())
    , freehandInsert(freehand)
{
}

const std::vector<HelpLine>& PathEditingTool::helpLines()
{
    static const std::vector<HelpLine> lines {
        { "Linke Maustaste:",
            "Klicken Sie auf die linke Maustaste, um einen Punkt zu selektieren oder einen neuen Punkt zu setzen." },
        { "Rechte Maustaste:", "Klicken Sie auf die rechte Maustaste, um einen Punkt zu löschen." },
        { "Doppelklick:", "Klicken Sie doppelt auf die linke Maustaste, um den Pfadbearbeitungsmodus zu beenden." },
    };
    return lines;
}

// Setting pointsChanged forces the display points to be rebuilt even when the path kept its
// length, since the terrain under it may give other heights now. The hook is called directly
// instead of through notify(), so followers see the path but changed is not emitted.
void PathEditingTool::activate()
{
    mode = Idle;
    selected = -1;
    pointsChanged = true;
    surface();
    if (pathChangedHook.isBound())
        pathChangedHook.call(points, false);
    showHelpAndCursor();
}

void PathEditingTool::deactivate()
{
    mode = Idle;
    selected = -1;
    removeHelpOverlay(className);
}

// The size test catches a list of another length even if nobody set the flag; a replacement of
// equal length is noticed only through pointsChanged. Code that writes to surfacePoints by index
// calls this first, so that both lists have the same length.
const PointList& PathEditingTool::surface()
{
    if (pointsChanged || surfacePoints.size() != points.size()) {
        surfacePoints.resize(points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            surfacePoints[i] = surfacePoint(points[i]);
        pointsChanged = false;
    }
    return surfacePoints;
}

Vector3f PathEditingTool::clampToTerrain(const Vector3f& point)
{
    // Without a height there is nothing to clamp to.
    if (!terrainHeightHook.isBound())
        return point;
    double latitude = 0, longitude = 0, height = 0;
    defaultDatum().cartesianToGeodetic(toDouble(point), latitude, longitude, height);
    const double terrain = terrainHeightHook.call(float(latitude), float(longitude));
    // Written as a negation so that a terrain height that is no number also leaves the point
    // alone. A point at 50 m over terrain at 80 m is lifted to 80 m; one at 90 m stays.
    if (!(terrain > height))
        return point;
    Vector3d clamped;
    defaultDatum().geodeticToCartesian(latitude, longitude, terrain, clamped);
    return toFloat(clamped);
}

// Drops a perpendicular from the query onto each segment and keeps the shortest. For the segment
// (0,0,0) to (10,0,0) and the query (4,3,0), unflattened, t is 40 / 100 = 0.4, the foot is (4,0,0)
// and the distance 3. The query (12,3,0) gives t = 1.2, so the segment is skipped although its end
// is close by.
int PathEditingTool::closestSegment(const PointList& points, const Vector3f& query, bool flatten, double& distance)
{
    distance = -1.0;
    if (points.size() < 2)
        return -1;
    const Vector3d q = toDouble(query);
    const Vector3d up = q.normalized();
    // When flattening, the query is moved to the origin and the part along up is removed, which is
    // why origin below is the zero vector in that case. A height difference between path and query
    // then adds nothing to the distance.
    auto place = [&](const Vector3f& point) {
        Vector3d p = toDouble(point);
        if (!flatten)
            return p;
        p -= q;
        return p - up * p.dot(up);
    };
    const Vector3d origin = flatten ? Vector3d() : q;
    int best = -1;
    double bestSquared = 0.0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Vector3d a = place(points[i]);
        const Vector3d ab = place(points[i + 1]) - a;
        const double t = ab.dot(origin - a) / ab.dot(ab);
        // Also skips a segment of no length (t is no number).
        if (!(t >= 0.0 && t <= 1.0))
            continue;
        const double squared = (a + ab * t - origin).lengthSquared();
        // The first candidate is taken whatever its distance; after that only a strictly shorter
        // one replaces it, so the earlier of two equally near segments wins.
        if (best < 0 || squared < bestSquared) {
            best = int(i);
            bestSquared = squared;
        }
    }
    if (best >= 0)
        distance = std::sqrt(bestSquared);
    return best;
}

// Measures to the display points, because those are what the user sees and aims at. An empty path
// yields index 0 with the largest float as distance, so a caller has to pass the distance test
// before using the index.
int PathEditingTool::nearestPoint(int x, int y, const ProjectFunction& project, float& distanceSquared)
{
    int index = 0;
    distanceSquared = std::numeric_limits<float>::max();
    const PointList& display = surface();
    for (std::size_t i = 0; i < display.size(); ++i) {
        const Vector3f w = project(display[i]);
        const float dx = w.x - float(x);
        const float dy = w.y - float(y);
        const float squared = dx * dx + dy * dy;
        if (squared < distanceSquared) {
            distanceSquared = squared;
            index = int(i);
        }
    }
    return index;
}

// Two tests must agree. On screen the press is compared with the draped line, whose points need
// not match the control points, so only the distance is kept from it. The segment index comes from
// the control points themselves, and the hit must also lie within the world threshold of that
// segment.
int PathEditingTool::segmentForInsertion(const Vector3f& point, const ProjectFunction& project, double& screenDistance)
{
    screenDistance = -1.0;
    if (!drapeHook.isBound())
        return -1;
    PointList draped;
    drapeHook.call(points, draped, false);
    PointList onScreen;
    onScreen.reserve(draped.size());
    for (const Vector3f& p : draped)
        onScreen.push_back(project(p));
    double distance = -1.0;
    if (closestSegment(onScreen, project(point), false, distance) < 0)
        return -1;
    screenDistance = distance;
    double worldDistance = -1.0;
    const int segment = closestSegment(points, point, true, worldDistance);
    if (segment < 0 || worldDistance > double(pathToolSettings().pointCreationThresholdWorld))
        return -1;
    return segment;
}

// The surface() call comes first because the same index is used in both lists, and a stale
// surfacePoints could be too short for it. The index may equal the size, which appends.
// pointsChanged stays false, so the display point passed in is kept and not recomputed.
void PathEditingTool::insertPoint(int index, const Vector3f& point, const Vector3f& display)
{
    surface();
    points.insert(points.begin() + index, point);
    surfacePoints.insert(surfacePoints.begin() + index, display);
}

// Both lists lose the same entry, after surface() has brought them to equal length. The index must
// name an existing point; the selection is left to the caller.
void PathEditingTool::erasePoint(int index)
{
    surface();
    points.erase(points.begin() + index);
    surfacePoints.erase(surfacePoints.begin() + index);
}

// Called only in Idle mode. A press that misses the terrain is ignored, even on top of a control
// point. Otherwise a control point within reach comes first, then freehand insertion, then a
// nearby segment, and last the selected end of the path.
void PathEditingTool::press(int button, int x, int y, const PickFunction& pick, const ProjectFunction& project)
{
    bool hit = false;
    const Vector3f world = pick(x, y, hit);
    if (!hit)
        return;
    const PathToolSettings& settings = pathToolSettings();
    float squared = 0.0f;
    const int nearest = nearestPoint(x, y, project, squared);
    const int count = int(points.size());
    const int last = count - 1;

    // Both sides are squared pixels: with a threshold of 100, a press 6 pixels beside and 7 above
    // a point gives 36 + 49 = 85 and picks it. On an empty path the distance is the largest float,
    // so the index is not used.
    if (squared < float(settings.pointPickThreshold)) {
        if (button == MouseEvent::Left) {
            selected = nearest;
            const Vector3f s = project(surface()[std::size_t(nearest)]);
            // Keeps the point from jumping under the mouse when the drag starts. With the point at
            // (200, 150) and the press at (204, 147) the offset is (4, -3), and the drag later
            // picks at x - 4, y + 3.
            dragOffsetX = int(float(x) - s.x);
            dragOffsetY = int(float(y) - s.y);
            lastX = x;
            lastY = y;
            mode = Dragging;
            setCursorShape(4, false);
            changed.emit(this);
        } else if (button == MouseEvent::Right && count >= 3) {
            // Needs three points, so a right press on a point leaves at least two and the path
            // keeps a segment.
            erasePoint(nearest);
            // Keeps the selection on the same point when an earlier one goes: with 2 selected,
            // deleting 1 makes it 1. Deleting the selected point selects the one before it, and
            // deleting a selected point 0 gives -1, no selection.
            if (nearest <= selected)
                --selected;
            notify();
        }
        return;
    }

    if (freehandInsert) {
        if (selected < 0 || selected > count || button != MouseEvent::Left)
            return;
        // The new point takes the selected index and pushes the selected point up by one, so the
        // increment keeps the same point selected. With 2 selected, the first insertion lands at 2
        // and the next at 3, behind it, which keeps the points in the order they were drawn.
        insertPoint(selected, world, world);
        ++selected;
        lastX = x;
        lastY = y;
        mode = FreehandInsertion;
        notify();
        return;
    }

    if (button == MouseEvent::Left) {
        double screenDistance = -1.0;
        const int segment = segmentForInsertion(world, project, screenDistance);
        // The segment has to be tested as well, because the -1 that stands for no distance would
        // pass the threshold. Segment i joins points i and i + 1, so the new point goes to i + 1.
        if (segment >= 0 && screenDistance < double(settings.pointCreationThreshold)) {
            insertPoint(segment + 1, world, world);
            selected = segment + 1;
            mode = Dragging;
            notify();
        } else if (selected == 0) {
            // The selection stays 0 and thereby moves to the new first point, so further presses
            // go on extending the front. A path of a single point also grows here, not at its end.
            insertPoint(0, world, world);
            lastX = x;
            lastY = y;
            mode = Dragging;
            notify();
        } else if (selected == last) {
            // An empty path without a selection arrives here too, since selected and last are both
            // -1; the press then sets its first point.
            insertPoint(count, world, world);
            selected = int(points.size()) - 1;
            lastX = x;
            lastY = y;
            mode = Dragging;
            notify();
        }
        // A middle point selected: the path grows only at its ends.
    } else if (button == MouseEvent::Right && count >= 2) {
        // At least one point remains, as two are required. Erasing the front leaves 0 selected,
        // now the next point; erasing the end steps the selection back to the new last point.
        // Repeated right presses thus shorten the path from that end.
        if (selected == 0) {
            erasePoint(0);
            notify();
        } else if (selected == last) {
            erasePoint(last);
            --selected;
            notify();
        }
    }
}

void PathEditingTool::move(int x, int y, int state, const PickFunction& pick, const ProjectFunction& project)
{
    const PathToolSettings& settings = pathToolSettings();
    switch (mode) {
    case Idle: {
        // Any button or modifier in the state stops the cursor update; it is meant for plain
        // hovering.
        if (state != 0)
            return;
        bool hit = false;
        pick(x, y, hit);
        if (!hit)
            return;
        float squared = 0.0f;
        nearestPoint(x, y, project, squared);
        if (squared < float(settings.pointPickThreshold))
            setCursorShape(4, false);
        else
            setCursor(overlayCursor, false);
        return;
    }
    case Dragging: {
        // The bounds are checked on each move because a transfer through the port can replace the
        // path with a shorter one while the selection stays as it was.
        if (!(state & MouseEvent::LeftHeld) || selected < 0 || selected >= int(points.size()))
            return;
        surface();
        const std::size_t index = std::size_t(selected);
        if (state & MouseEvent::Control) {
            // Along the point's vertical, as far as the mouse went along the
            // vertical's direction on screen.
            const Vector3d p = toDouble(points[index]);
            double latitude = 0, longitude = 0, height = 0;
            defaultDatum().cartesianToGeodetic(p, latitude, longitude, height);
            const Vector3d up = defaultDatum().upVector(latitude, longitude);
            const Vector3f s0 = project(points[index]);
            double step = 0.0, dx = 0.0, dy = 0.0, length = 0.0;
            for (double candidate : verticalSteps) {
                const Vector3f s1 = project(toFloat(p + up * candidate));
                dx = double(s1.x) - s0.x;
                dy = double(s1.y) - s0.y;
                length = std::sqrt(dx * dx + dy * dy);
                // A step that ends behind the eye has no meaningful projection.
                if (s1.z > -1.0f && s1.z < 1.0f && length >= minimumStepPixels) {
                    step = candidate;
                    break;
                }
            }
            // Looking along the vertical: no direction to follow.
            if (step == 0.0)
                return;
            const double mx = double(x) - s0.x;
            const double my = double(y) - s0.y;
            // The mouse offset from the point's present image is projected onto the image of the
            // step and scaled to metres. If 100 m appear as (0, 4) pixels and the mouse is at (3,
            // 10) from the point, t is 100 * 40 / 16 = 250 m; the 3 pixels sideways count for
            // nothing.
            const double t = step * (dx * mx + dy * my) / (length * length);
            const Vector3f moved = clampToTerrain(toFloat(p + up * t));
            points[index] = moved;
            surfacePoints[index] = moved;
            notify();
            return;
        }
        bool hit = false;
        // The point keeps its offset from the mouse: it lies where the mouse
        // is, less the offset taken at the press.
        const Vector3f point = pick(x - dragOffsetX, y - dragOffsetY, hit);
        if (!hit)
            return;
        // The control point keeps the picked position and only its display point is clamped,
        // unlike the vertical drag above, which stores the clamped point in both lists.
        points[index] = point;
        surfacePoints[index] = clampToTerrain(point);
        notify();
        return;
    }
    case FreehandInsertion: {
        bool hit = false;
        const Vector3f point = pick(x, y, hit);
        if (!hit || selected < 0 || selected > int(points.size()))
            return;
        const int dx = x - lastX;
        const int dy = y - lastY;
        // lastX and lastY advance only on an insertion, so slow movement adds up. With a threshold
        // of 100, a mouse 6 pixels away gives 36 and adds nothing; at 12 pixels it gives 144 and a
        // point is inserted.
        if (dx * dx + dy * dy <= settings.editingFreehandThreshold)
            return;
        insertPoint(selected, point, clampToTerrain(point));
        ++selected;
        notify();
        lastX = x;
        lastY = y;
        return;
    }
    default:
        return;
    }
}

void PathEditingTool::handleMouseEvent(
    int type, int button, int x, int y, int state, const PickFunction& pick, const ProjectFunction& project)
{
    switch (type) {
    case MouseEvent::Press:
        // A second button pressed during a drag is ignored, so it cannot delete or insert points
        // while selected is in use.
        if (mode == Idle)
            press(button, x, y, pick, project);
        return;
    case MouseEvent::Move:
        move(x, y, state, pick, project);
        return;
    case MouseEvent::Release:
        // The release of any button ends the drag or the insertion. The path needs no last update
        // here, since each move has already reported its change.
        if (mode == Dragging) {
            mode = Idle;
            setCursor(overlayCursor, false);
        } else if (mode == FreehandInsertion) {
            mode = Idle;
        }
        return;
    case MouseEvent::DoubleClick:
        if (button != MouseEvent::Left)
            return;
        finish();
        return;
    default:
        return;
    }
}

void PathEditingTool::render(const Camera& camera)
{
    const float offset = 5.0f * keys::shapeExtrusionHeight.get();
    const PathToolSettings& settings = pathToolSettings();
    const PointList& display = surface();

    // Works on a copy, so updating it leaves the caller's camera untouched; the caller's camera is
    // applied again at the end.
    Camera own(camera);
    own.update();
    own.apply();
    // Line and points are still tested against the depth buffer but leave no depth of their own
    // behind. The mask must be switched on again below, or later drawing would write no depth
    // either.
    glDepthMask(GL_FALSE);

    glColor3f(1.0f, 1.0f, 1.0f);
    glLineWidth(2.0f);
    glBegin(GL_LINE_STRIP);
    for (const Vector3f& s : display)
        glVertex3f(s.x, s.y, s.z);
    glEnd();
    glLineWidth(1.0f);

    glPointSize(float(unsigned(settings.controlPointSize)));
    glEnable(GL_POINT_SMOOTH);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const Vector3d eye = own.getEyePosition();
    const Vector3f& colour = settings.controlPointColor;
    const Vector3f& selectedColour = settings.selectedPointColor;
    glBegin(GL_POINTS);
    for (std::size_t i = 0; i < display.size(); ++i) {
        const bool isSelected = int(i) == selected;
        const Vector3f& c = isSelected ? selectedColour : colour;
        glColor4f(c.x, c.y, c.z, 1.0f);
        const Vector3d s = toDouble(display[i]);
        // Moves the point along the line of sight, so it keeps its place on screen while coming
        // nearer: with an offset of 10, a point 1000 from the eye is drawn 990 away.
        const Vector3d lifted = s + (eye - s).normalized() * double(offset);
        glVertex3d(lifted.x, lifted.y, lifted.z);
    }
    glEnd();
    glPointSize(1.0f);
    glDisable(GL_POINT_SMOOTH);

    glDepthMask(GL_TRUE);
    camera.apply();
}

} // namespace tools
