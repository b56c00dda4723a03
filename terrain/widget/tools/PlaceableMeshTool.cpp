/*
 * Lets the mouse move, turn and scale one placed model, held jointly with its owner through a
 * shared pointer. Control moves, turning and scaling measure the mouse against the model's
 * projected position, while a plain move picks the terrain. Changes go straight into the mesh and
 * are followed by the change callback, so there is no pending state to commit or undo. The mouse
 * handlers do nothing without a mesh. The tool registry knows which tool is active, and a right
 * release ends any of the three.
 */
#include "terrain/widget/tools/PlaceableMeshTool.h"

#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"
#include "engine/mesh/PlaceableMesh.h"
#include "terrain/base/tools/ToolRegistry.h"

#include <GL/glew.h>

#include <cmath>
#include <limits>

namespace tools {

namespace {

// The screen vector from one window point to another, unit length; false
// (and nothing written) when the points coincide.
bool unitScreenDirection(float fromX, float fromY, float toX, float toY, float& dx, float& dy)
{
    const float x = toX - fromX;
    const float y = toY - fromY;
    const float length = std::sqrt(x * x + y * y);
    // The negated test also rejects a length that is no number, so the divisions below cannot
    // spread one.
    if (!(length > std::numeric_limits<float>::epsilon()))
        return false;
    dx = x / length;
    dy = y / length;
    return true;
}

// Metres of the model's vertical whose screen image the Control move measures.
constexpr double kVerticalSpan = 20.0;

Vector3f worldPoint(const Vector3d& point)
{
    return Vector3f(float(point.x), float(point.y), float(point.z));
}

} // namespace

PlaceableMeshTool::PlaceableMeshTool(ChangeFunction onChanged)
    : m_onChanged(std::move(onChanged))
{
}

PlaceableMeshTool::~PlaceableMeshTool() = default;

void PlaceableMeshTool::setMesh(const std::shared_ptr<PlaceableMesh>& mesh)
{
    m_mesh = mesh;
    // An exclusive tool that loses its mesh while active gives up its place in the registry, since
    // it has nothing left to work on. Other tools stay active without a mesh.
    if (isExclusive() && !m_mesh && isActiveTool())
        ToolRegistry::instance().deactivate();
}

void PlaceableMeshTool::applyPosition(const GeodCoordd&, double) { }

bool PlaceableMeshTool::isActiveTool() const
{
    return ToolRegistry::instance().activeTool == this;
}

void PlaceableMeshTool::activateSelf()
{
    if (!isActiveTool())
        ToolRegistry::instance().activate(this);
}

void PlaceableMeshTool::deactivateSelf()
{
    if (isActiveTool())
        ToolRegistry::instance().deactivate();
}

void PlaceableMeshTool::notifyChanged()
{
    if (m_onChanged)
        m_onChanged();
}

// ---- moving ----

const std::string& MovePlaceableMeshTool::name() const
{
    return translatedToolText("Modell bewegen");
}

const std::string& MovePlaceableMeshTool::description() const
{
    return translatedToolText("<Modell bewegen Beschreibung>");
}

void MovePlaceableMeshTool::applyPosition(const GeodCoordd& position, double height)
{
    // Both kinds of mouse move end here, so a tool that is not active leaves the model alone and
    // reports no change.
    if (!isActiveTool() || !m_mesh)
        return;
    m_mesh->setPosition(position, height);
    notifyChanged();
}

void MovePlaceableMeshTool::handleMouseEvent(
    int type, int button, int x, int y, int state, const PickFunction& pick, const ProjectFunction& project)
{
    if (!m_mesh)
        return;
    if (type == MouseEvent::Release) {
        // Moving needs no button held: the model follows the mouse, and the release of a left or
        // right click leaves it where it is and ends the tool.
        if (button == MouseEvent::Left || button == MouseEvent::Right)
            deactivateSelf();
        return;
    }
    if (type != MouseEvent::Move)
        return;

    if (state & MouseEvent::Control) {
        if (!project)
            return;
        // Up and down along the model's vertical: the mouse's offset from
        // the model on screen, measured along the screen image of its
        // vertical, in metres. The vertical is taken kVerticalSpan metres
        // long: world points go to the projection in single precision,
        // half a metre apart at the earth's radius, which would swamp the
        // image of a single metre.
        const Vector3d position = m_mesh->cartesianPosition();
        const Vector3f s0 = project(worldPoint(position));
        const Vector3f s1 = project(worldPoint(position + m_mesh->upVector() * kVerticalSpan));
        const float dx = s1.x - s0.x;
        const float dy = s1.y - s0.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        // Looking straight along the vertical: no direction to follow.
        if (!(length > std::numeric_limits<float>::epsilon()))
            return;
        const float mx = float(x) - s0.x;
        const float my = float(y) - s0.y;
        // Dividing by length once makes the direction a unit vector, the second time it turns
        // pixels into metres. If the 20 m span appears 40 pixels long and the mouse is 10 pixels
        // along it, t is 20 * 10 / 40 = 5 m, added to the present height.
        const double t = kVerticalSpan * double((dx / length) * mx + (dy / length) * my) / double(length);
        applyPosition(m_mesh->getPosition(), m_mesh->getHeight() + t);
        return;
    }

    if (!pick)
        return;
    bool hit = false;
    const Vector3f picked = pick(x, y, hit);
    if (!hit)
        return;
    double latitude = 0, longitude = 0, height = 0;
    if (!Datum::defaultDatum().cartesianToGeodetic(Vector3d(picked.x, picked.y, picked.z), latitude, longitude, height))
        return;
    applyPosition(GeodCoordd(latitude, longitude), height);
}

void MovePlaceableMeshTool::render(const Camera& camera)
{
    if (!m_mesh)
        return;
    // This camera is relative to the model, so the line can start at the origin and its vertices
    // stay small enough for single precision. The camera passed in is applied again at the end.
    m_mesh->getRelativeCamera(camera).apply();
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    // From the model's origin straight down to the datum's surface.
    const Vector3f down = Vector3f(m_mesh->upVector()) * float(-m_mesh->getHeight());
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_LINES);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(down.x, down.y, down.z);
    glEnd();
    glPopAttrib();
    camera.apply();
}

// ---- rotating ----

const std::string& RotatePlaceableMeshTool::name() const
{
    return translatedToolText("Modell rotieren");
}

const std::string& RotatePlaceableMeshTool::description() const
{
    return translatedToolText("<Modell rotieren Beschreibung>");
}

void RotatePlaceableMeshTool::handleMouseEvent(
    int type, int button, int x, int y, int, const PickFunction&, const ProjectFunction& project)
{
    if (!m_mesh)
        return;
    switch (type) {
    case MouseEvent::Press:
        if (button == MouseEvent::Left) {
            m_rotating = true;
            // The yaw and mouse position at the press stay fixed during the drag. Each move
            // computes the yaw from them anew, so rounding does not build up.
            m_startYaw = m_mesh->getRotation().z;
            m_pressX = float(x);
            m_pressY = float(y);
        }
        return;
    case MouseEvent::Release:
        if (button == MouseEvent::Left)
            m_rotating = false;
        else if (button == MouseEvent::Right)
            deactivateSelf();
        return;
    case MouseEvent::Move: {
        if (!m_rotating || !project)
            return;
        const Vector3f s = project(worldPoint(m_mesh->cartesianPosition()));
        float r0x = 0, r0y = 0, r1x = 0, r1y = 0;
        // On the model's own screen point there is no angle to measure.
        if (!unitScreenDirection(s.x, s.y, m_pressX, m_pressY, r0x, r0y)
            || !unitScreenDirection(s.x, s.y, float(x), float(y), r1x, r1y))
            return;
        // Cross and dot product of the two screen directions give the signed angle from press to
        // mouse. From (1, 0) to (0, 1) they are 1 and 0, so the angle is 90 degrees. With a start
        // yaw of 150 the sum is 240, which the loops below bring to -120.
        const double angle = std::atan2(double(r0x * r1y - r0y * r1x), double(r0x * r1x + r0y * r1y)) * 180.0 / M_PI;
        double yaw = double(m_startYaw) + angle;
        while (yaw > 180.0)
            yaw -= 360.0;
        while (yaw < -180.0)
            yaw += 360.0;
        // Only the yaw survives: rotation about the other two axes is set to zero by the first
        // drag.
        m_mesh->setRotation(0.0f, 0.0f, float(yaw));
        notifyChanged();
        return;
    }
    default:
        return;
    }
}

// ---- scaling ----

const std::string& ScalePlaceableMeshTool::name() const
{
    return translatedToolText("Modell skalieren");
}

const std::string& ScalePlaceableMeshTool::description() const
{
    return translatedToolText("<Modell skalieren Beschreibung>");
}

void ScalePlaceableMeshTool::handleMouseEvent(
    int type, int button, int x, int y, int state, const PickFunction&, const ProjectFunction& project)
{
    if (!m_mesh)
        return;
    if (type == MouseEvent::Release) {
        // Only the right button ends the tool, so the left one can be released and pressed again
        // for further scaling.
        if (button == MouseEvent::Right)
            deactivateSelf();
        return;
    }
    if ((type != MouseEvent::Press && type != MouseEvent::Move) || !(state & MouseEvent::LeftHeld) || !project)
        return;
    const Vector3f s = project(worldPoint(m_mesh->cartesianPosition()));
    const float dx = float(x) - s.x;
    const float dy = float(y) - s.y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    const float size = m_mesh->size();
    float factor = size > 0.0f ? distance / (0.5f * size) : 1.0f;
    // Keeps the scale from collapsing to zero when the mouse is on the model's screen point; a
    // factor that is no number ends up at 0.01 too. The same factor goes to all three axes, so the
    // proportions stay.
    if (!(factor >= 0.01f))
        factor = 0.01f;
    const Vector3f scale = m_mesh->getScale();
    m_mesh->setScale(scale.x * factor, scale.y * factor, scale.z * factor);
    notifyChanged();
}

} // namespace tools
