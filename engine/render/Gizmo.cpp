/*
 * Draws point and line-of-sight markers with immediate-mode OpenGL in a local east, north, up
 * frame. Position changes end in setPosition(), which recomputes the cartesian anchor, the axes
 * and the transform together. Each marker's onRender() calls beginDraw() to load a camera shifted
 * to the anchor and push the frame, draws in local coordinates, and calls endDraw() to pop it. The
 * two calls must stay paired.
 */
#include "engine/render/Gizmo.h"

#include "engine/gl/Camera.h"
#include "engine/geo/Datum.h"

#include <GL/glew.h>

#include <algorithm>

// ---- Gizmo ----

Gizmo::~Gizmo() = default;

// Leaves both arguments untouched, so a caller may read them only after true.
bool Gizmo::getDepthRange(float&, float&)
{
    return false;
}

void Gizmo::onUpdate(const Camera&, const RenderOptions&)
{
}

void Gizmo::onRender(const Camera&, int)
{
}

// ---- GeoreferencedGizmo ----

GeoreferencedGizmo::GeoreferencedGizmo()
{
    setPosition(GeodCoordd(0.0, 0.0), 0.0);
}

void GeoreferencedGizmo::setValues(const GeodCoordd& geodetic, double height)
{
    m_geodetic = geodetic;
    m_height = height;
    setPosition(geodetic, height);
}

void GeoreferencedGizmo::setPosition(const GeodCoordd& geodetic, double height)
{
    m_geodetic = geodetic;
    m_height = height;
    const Datum& datum = Datum::defaultDatum();
    datum.geodeticToCartesian(geodetic.lat, geodetic.lon, height, m_position);
    m_east = Vector3f(datum.eastVector(geodetic.lat, geodetic.lon));
    m_north = Vector3f(datum.northVector(geodetic.lat, geodetic.lon));
    m_up = Vector3f(datum.upVector(geodetic.lat, geodetic.lon));
    const Matrix4f frame = localAxesFrame(m_east, m_north, m_up);
    m_transform = RelativeMatrixTransform(frame, Vector3f(m_position));
}

void GeoreferencedGizmo::setPositionCartesian(const Vector3d& point)
{
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    Datum::defaultDatum().cartesianToGeodetic(point, latitude, longitude, height);
    setPosition(GeodCoordd(latitude, longitude), height);
}

void GeoreferencedGizmo::beginDraw(const Camera& camera)
{
    Camera shifted(camera);
    // Camera and frame use the one origin the transform holds, so large earth-centred coordinates
    // cancel before drawing. push() follows apply(), which loads the matrices the frame is to act
    // on.
    const Vector3f origin = m_transform.origin();
    shifted.setPosition(camera.getPosition() - Vector3d(origin));
    shifted.apply();
    m_transform.push();
}

void GeoreferencedGizmo::endDraw()
{
    m_transform.pop();
}

void GeoreferencedGizmo::drawMarker(const MarkerStyle& style, const Vector3f& p, const Vector3f& q)
{
    glLineWidth(style.lineWidth);
    glColor4fv(style.lineColour);
    glBegin(GL_LINES);
    glVertex3f(p.x, p.y, p.z);
    glVertex3f(q.x, q.y, q.z);
    glEnd();
    glPointSize(style.pointSize);
    glColor4fv(style.pointColour);
    glBegin(GL_POINTS);
    glVertex3f(p.x, p.y, p.z);
    glEnd();
}

namespace {

void markerState()
{
    // Depth writes are off so that the blended, smoothed edges do not hide what is drawn later;
    // plainState() turns them on again.
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
    glDisable(GL_TEXTURE_2D);
}

void plainState()
{
    glPointSize(1.0f);
    glLineWidth(1.0f);
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    glDepthMask(GL_TRUE);
}

void line(const Vector3f& p, const Vector3f& q, float width, const float colour[4])
{
    glLineWidth(width);
    glColor4fv(colour);
    glBegin(GL_LINES);
    glVertex3f(p.x, p.y, p.z);
    glVertex3f(q.x, q.y, q.z);
    glEnd();
}

} // namespace

// ---- PointMarkerGizmo ----

void PointMarkerGizmo::onRender(const Camera& camera, int)
{
    beginDraw(camera);
    markerState();
    // The anchor is the local origin and z points up, so a marker at height 2500 draws its line to
    // (0, 0, -2500), the datum surface.
    drawMarker(style, Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, float(-m_height)));
    plainState();
    endDraw();
}

// ---- LineMarkerGizmo ----

void LineMarkerGizmo::setEndPoints(
    const GeodCoordd& start, double startHeight, const GeodCoordd& end, double endHeight)
{
    m_geodetic = start;
    m_height = startHeight;
    m_endGeodetic = end;
    m_endHeight = endHeight;
    const Datum& datum = Datum::defaultDatum();
    Vector3d a, b;
    datum.geodeticToCartesian(start.lat, start.lon, startHeight, a);
    datum.geodeticToCartesian(end.lat, end.lon, endHeight, b);
    // This call overwrites m_geodetic and m_height with the middle point, so the start values have
    // to be stored again after it.
    setPositionCartesian((a + b) * 0.5);
    // The frame moved to the middle; the fields keep the start point.
    m_geodetic = start;
    m_height = startHeight;
}

void LineMarkerGizmo::setVisibleFraction(float fraction)
{
    m_visibleFraction = std::clamp(fraction, 0.0f, 1.0f);
}

Vector3f LineMarkerGizmo::toLocal(const GeodCoordd& geodetic, double height) const
{
    Vector3d point;
    Datum::defaultDatum().geodeticToCartesian(geodetic.lat, geodetic.lon, height, point);
    // Subtracted in double, then narrowed: the offset from the anchor is small enough for float
    // where the two earth-centred points are not. The dot products give its share along each axis.
    const Vector3f d(point - m_position);
    return Vector3f(m_east.dot(d), m_north.dot(d), m_up.dot(d));
}

void LineMarkerGizmo::onRender(const Camera& camera, int)
{
    const Vector3f p0 = toLocal(m_geodetic, m_height);
    const Vector3f p1 = toLocal(m_endGeodetic, m_endHeight);
    beginDraw(camera);
    markerState();
    // The foot is converted on its own because the vertical at an end point differs from the
    // frame's z axis at the line's middle.
    drawMarker(startStyle, p0, toLocal(m_geodetic, 0.0));
    drawMarker(endStyle, p1, toLocal(m_endGeodetic, 0.0));
    plainState();

    // plainState() has just switched depth writes and line smoothing back, so the sight line sets
    // them again.
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glEnable(GL_LINE_SMOOTH);
    glDisable(GL_TEXTURE_2D);
    const float f = m_visibleFraction;
    if (f >= 1.0f) {
        line(p0, p1, visibleWidth, visibleColour);
    } else if (f <= 0.0f) {
        line(p0, p1, hiddenWidth, hiddenColour);
    } else {
        // For f = 0.25 the change of style lies a quarter of the way from p0 to p1.
        const Vector3f q = p0 + (p1 - p0) * f;
        line(p0, q, visibleWidth, visibleColour);
        line(q, p1, hiddenWidth, hiddenColour);
    }
    glLineWidth(1.0f);
    glDisable(GL_LINE_SMOOTH);
    glDepthMask(GL_TRUE);
    endDraw();
}
