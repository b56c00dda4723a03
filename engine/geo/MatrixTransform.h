#pragma once
// MatrixTransform: a placement by a 4x4 float matrix (OpenGL column order,
// the identity at construction). RelativeMatrixTransform adds the origin in
// render space that the matrix is relative to, and builds such a placement
// for a point given in any projection.

#include "engine/geo/Transform.h"
#include "foundation/GeodCoord.h"
#include "foundation/Matrix.h"

#include <memory>
#include <string>

class MatrixTransform : public Transform {
public:
    MatrixTransform() = default;
    explicit MatrixTransform(const Matrix4f& matrix);

    // glMultMatrixf with the matrix; the matrix mode is left as it is.
    void apply() override;
    void push() override;
    void pop() override;
    // Rotation times the point plus translation, in single precision.
    Vector3f transformPoint(const Vector3f& local) const override;

    const Matrix4f& matrix() const { return m_matrix; }
    void setMatrix(const Matrix4f& matrix) { m_matrix = matrix; }

protected:
    Matrix4f m_matrix;
};

class RelativeMatrixTransform : public MatrixTransform {
public:
    RelativeMatrixTransform() = default;
    RelativeMatrixTransform(const Matrix4f& matrix, const Vector3f& origin);

    bool hasOrigin() const override { return true; }
    Vector3f origin() const override { return m_origin; }
    void setOriginPoint(const Vector3f& origin) { m_origin = origin; }

    struct Placement {
        std::shared_ptr<RelativeMatrixTransform> transform;
        GeodCoordd geodeticOrigin;
        // The render-space point of the origin at its height.
        Vector3d cartesianOrigin;
    };

    // A transform whose local x and y follow the projection's grid (east and
    // north), z up, in metres, anchored at the height-0 point of (x, y) with
    // the height in its translation. Built on the default datum. Throws
    // std::runtime_error when the origin cannot be converted.
    static Placement setOrigin(double x, double y, double height, const std::string& proj4);

private:
    Vector3f m_origin;
};

// A rotation whose columns are the given local axes (east, north, up), to
// place geometry modelled in a local frame at a point on the earth.
Matrix4f localAxesFrame(const Vector3f& east, const Vector3f& north, const Vector3f& up);
