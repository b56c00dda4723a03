/*
 * Places objects by a 4x4 matrix, on the OpenGL stack for drawing and on the processor for single
 * points. push and pop go through the counted stack helpers of the base class, which call back
 * into apply. setOrigin derives the matrix from a projection by measuring where small steps in x
 * and y lead in cartesian space.
 */
#include "engine/geo/MatrixTransform.h"

#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/CoordinateTransformFactory.h"
#include "engine/geo/trProjection.h"

#include <GL/glew.h>

#include <stdexcept>

MatrixTransform::MatrixTransform(const Matrix4f& matrix)
    : m_matrix(matrix)
{
}

void MatrixTransform::apply()
{
    glMultMatrixf(m_matrix.data());
}

void MatrixTransform::push()
{
    pushMatrixAndApply();
}

void MatrixTransform::pop()
{
    popMatrix();
}

Vector3f MatrixTransform::transformPoint(const Vector3f& local) const
{
    return m_matrix.transformPoint(local);
}

RelativeMatrixTransform::RelativeMatrixTransform(const Matrix4f& matrix, const Vector3f& origin)
    : MatrixTransform(matrix)
    , m_origin(origin)
{
}

RelativeMatrixTransform::Placement RelativeMatrixTransform::setOrigin(
    double x, double y, double height, const std::string& proj4)
{
    trProjection projection;
    projection.fromProj4(proj4);
    projection.datum = Datum::defaultDatum();

    const CoordinateTransformFactory factory;
    const std::unique_ptr<CoordinateTransform> transform = factory.create(projection);

    Placement placement;
    if (!transform->projectedToCartesian(Vector2d(x, y), height, false, placement.cartesianOrigin))
        throw std::runtime_error("error transforming origin into cartesian space");
    if (!transform->projectedToGeodetic(Vector2d(x, y), placement.geodeticOrigin))
        throw std::runtime_error("error transforming origin into geodetic coordinates");

    // The grid directions are found by differences between the point and its neighbours 10 units
    // along x and y, all at height 0, so the axes follow the projection's grid, which may be
    // turned against true north.
    Vector3d base, northPoint, eastPoint;
    transform->projectedToCartesian(Vector2d(x, y), 0.0, false, base);
    transform->projectedToCartesian(Vector2d(x, y + 10.0), 0.0, false, northPoint);
    transform->projectedToCartesian(Vector2d(x + 10.0, y), 0.0, false, eastPoint);

    const Vector3d east = (eastPoint - base).normalized();
    const Vector3d north = (northPoint - base).normalized();
    // East cross north points away from the earth. It is normalised again because the two measured
    // axes need not be exactly perpendicular.
    const Vector3d up = east.cross(north).normalized();
    // The subtraction is done in double, so the float matrix carries only the short step from the
    // height-0 point, not an earth-sized coordinate.
    const Vector3d offset = placement.cartesianOrigin - base;

    const Matrix4f matrix(static_cast<float>(east.x), static_cast<float>(east.y), static_cast<float>(east.z), 0.0f,
        static_cast<float>(north.x), static_cast<float>(north.y), static_cast<float>(north.z), 0.0f,
        static_cast<float>(up.x), static_cast<float>(up.y), static_cast<float>(up.z), 0.0f,
        static_cast<float>(offset.x), static_cast<float>(offset.y), static_cast<float>(offset.z), 1.0f);
    placement.transform = std::make_shared<RelativeMatrixTransform>(matrix, Vector3f(base));
    return placement;
}

// The axes are copied as they are: the result is a pure rotation only when they have unit length
// and are perpendicular.
Matrix4f localAxesFrame(const Vector3f& east, const Vector3f& north, const Vector3f& up)
{
    Matrix4f frame;
    const Vector3f* axes[3] = { &east, &north, &up };
    for (int column = 0; column < 3; ++column) {
        frame(0, column) = axes[column]->x;
        frame(1, column) = axes[column]->y;
        frame(2, column) = axes[column]->z;
        frame(3, column) = 0.0f;
    }
    frame(0, 3) = frame(1, 3) = frame(2, 3) = 0.0f;
    frame(3, 3) = 1.0f;
    return frame;
}
