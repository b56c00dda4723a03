/*
 * Tests and corrects positions against an ellipsoidal boundary and draws it. Set stores the centre
 * and radii and builds the rotation between world axes and the local frame, which the other
 * geometry methods read, so it comes before them. Points pass through toLocal, where the surface
 * equation is the plain sum of squared ratios; directions are only rotated. Constrain joins the
 * parts: isAllowed decides, intersectRay finds the surface and moveOntoSurface moves the point.
 */
#include "engine/geo/Ellipsoid.h"

#include "engine/geo/Datum.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <cmath>

namespace {

// The quadric all ellipsoids draw with, and how many ellipsoids use it.
GLUquadric* g_quadric = nullptr;
// Raised by the constructor and lowered only by deleteQuadric, not by the destructor, so each
// constructed ellipsoid needs one deleteQuadric call before the quadric can go.
int g_quadricUsers = 0;

// Rodrigues' rotation formula. The axis must have length 1 and the angle is in radians; turning
// east about up by pi/2 gives north.
Vector3d rotateAbout(const Vector3d& v, const Vector3d& axis, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return v * c + axis.cross(v) * s + axis * (axis.dot(v) * (1.0 - c));
}

} // namespace

Ellipsoid::Ellipsoid(bool keepOutside, double epsilon, int slices, int stacks, unsigned drawStyle)
    : m_keepOutside(keepOutside)
    , m_epsilon(epsilon)
    , m_slices(slices)
    , m_stacks(stacks)
    , m_drawStyle(drawStyle)
{
    if (!g_quadric)
        g_quadric = gluNewQuadric();
    ++g_quadricUsers;
}

Ellipsoid::~Ellipsoid() = default;

void Ellipsoid::deleteQuadric()
{
    --g_quadricUsers;
    if (g_quadricUsers <= 0 && g_quadric) {
        gluDeleteQuadric(g_quadric);
        g_quadric = nullptr;
    }
}

bool Ellipsoid::hasQuadric()
{
    return g_quadric != nullptr;
}

void Ellipsoid::set(const Vector3d& centre, const Vector3d& radii, const Vector3d& orientation)
{
    set(centre, radii.x, radii.y, radii.z, orientation.z);
}

void Ellipsoid::set(const Vector3d& centre, double a, double b, double c, double heading)
{
    m_centre = centre;
    m_radii = { a, b, c };
    // East, north and up of the render sphere at the centre, turned about up
    // by the heading: the rows of worldToLocal.
    const Datum& sphere = Datum::defaultDatum();
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    sphere.cartesianToGeodetic(centre, latitude, longitude, height);
    const Vector3d up = sphere.upVector(latitude, longitude);
    const Vector3d axes[3] = { rotateAbout(sphere.eastVector(latitude, longitude), up, heading),
        rotateAbout(sphere.northVector(latitude, longitude), up, heading), up };
    m_worldToLocal = Matrix4x4T<float>::identity();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            m_worldToLocal(row, column) = static_cast<float>(axes[row][column]);
    // The matrices hold the rotation alone; toLocal subtracts the centre itself.
    m_localToWorld = m_worldToLocal.inverse();
}

Vector3d Ellipsoid::rotateToLocal(const Vector3d& v) const
{
    const Matrix4x4T<float>& m = m_worldToLocal;
    Vector3d out;
    for (int row = 0; row < 3; ++row)
        out[row] = double(m(row, 0)) * v.x + double(m(row, 1)) * v.y + double(m(row, 2)) * v.z;
    return out;
}

Vector3d Ellipsoid::toLocal(const Vector3d& point) const
{
    // Subtracting first, in double, keeps the large earth-centred coordinates away from the float
    // matrix, whose rounding would otherwise shift the result by a noticeable distance.
    Vector3d local = rotateToLocal(point - m_centre);
    if (!(local.z >= 0.0))
        local.z = 0.0;
    return local;
}

double Ellipsoid::normalizedDistance(const Vector3d& point) const
{
    const Vector3d p = toLocal(point);
    const double x = p.x / m_radii.x, y = p.y / m_radii.y, z = p.z / m_radii.z;
    // Below 1 is inside, above 1 outside. With radii (100, 100, 50) the local point (60, 0, 40)
    // gives 0.36 + 0 + 0.64 = 1, on the surface. The radii must not be 0.
    return x * x + y * y + z * z;
}

bool Ellipsoid::isAllowed(const Vector3d& point) const
{
    const double distance = normalizedDistance(point);
    return m_keepOutside ? distance > 1.0 : distance < 1.0;
}

bool Ellipsoid::intersectRay(const Vector3d& origin, const Vector3d& direction, double& t1, double& t2) const
{
    const Vector3d o = toLocal(origin);
    const Vector3d d = rotateToLocal(direction);
    const double a2 = m_radii.x * m_radii.x, b2 = m_radii.y * m_radii.y, c2 = m_radii.z * m_radii.z;
    // The ray put into the surface equation gives A*t*t + 2*B*t + C = 0; B and C are divided by A
    // at once, which leaves t = -B -+ sqrt(B*B - C). The direction need not have length 1, as t
    // counts in multiples of it.
    const double A = d.x * d.x / a2 + d.y * d.y / b2 + d.z * d.z / c2;
    const double B = (d.x * o.x / a2 + d.y * o.y / b2 + d.z * o.z / c2) / A;
    const double C = (o.x * o.x / a2 + o.y * o.y / b2 + o.z * o.z / c2 - 1.0) / A;
    const double discriminant = B * B - C;
    // The negated test also rejects NaN, which a zero direction produces through the division by
    // A.
    if (!(discriminant >= m_epsilon))
        return false;
    const double s = std::sqrt(discriminant);
    t1 = -B - s;
    t2 = s - B;
    return true;
}

Vector3d Ellipsoid::moveOntoSurface(const Vector3d& point, const Vector3d& direction, double scale) const
{
    double t1 = 0.0, t2 = 0.0;
    if (!intersectRay(point, direction, t1, t2))
        return point;
    // From inside, t1 is negative and t2 is the exit ahead. With both behind, t2 is the nearer
    // one: on a unit sphere, a point at distance 2 pushed away from the centre has t1 = -1.5 and
    // t2 = -0.5, and lands at distance 1.
    const double t = t1 > 0.0 ? t1 : t2;
    return point + direction * (t * scale);
}

Vector3d Ellipsoid::constrain(const Vector3d& point, double scale) const
{
    if (isAllowed(point))
        return point;
    // The direction points outwards in both modes, so a scale slightly above 1 carries the point
    // just past the surface to the allowed side; with 1 it ends on the surface, which isAllowed
    // refuses.
    return moveOntoSurface(point, point - m_centre, scale);
}

Vector3d Ellipsoid::normal(const Vector3d& point) const
{
    const Vector3d p = toLocal(point);
    // The gradient of the surface equation without its factor 2. Below the centre plane z is 0, so
    // the normal is horizontal, as on the cylinder.
    const Vector3d n
        = Vector3d(p.x / (m_radii.x * m_radii.x), p.y / (m_radii.y * m_radii.y), p.z / (m_radii.z * m_radii.z))
              .normalized();
    const Matrix4x4T<float>& m = m_localToWorld;
    Vector3d out;
    for (int row = 0; row < 3; ++row)
        out[row] = double(m(row, 0)) * n.x + double(m(row, 1)) * n.y + double(m(row, 2)) * n.z;
    return out;
}

void Ellipsoid::draw() const
{
    if (!g_quadric)
        return;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // OpenGL applies the last call first: the unit sphere is scaled, then rotated, then moved to
    // the centre.
    glTranslated(m_centre.x, m_centre.y, m_centre.z);
    glMultMatrixf(m_localToWorld.data());
    glScaled(m_radii.x, m_radii.y, m_radii.z);
    // Orientation and style are set on every draw because the quadric is shared and may still
    // carry another ellipsoid's settings.
    gluQuadricOrientation(g_quadric, m_keepOutside ? GLU_INSIDE : GLU_OUTSIDE);
    gluQuadricDrawStyle(g_quadric, m_drawStyle);
    gluSphere(g_quadric, 1.0, m_slices, m_stacks);
    glPopMatrix();
}
