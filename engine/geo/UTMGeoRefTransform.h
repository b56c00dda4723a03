#pragma once
// UTMGeoRefTransform: puts an object given in a UTM zone (a complex mesh, a
// placed mesh list) into the render space with local axes x east, y north,
// z up, in metres, relative to a render origin rounded to multiples of
// 10,000 m. Immutable after construction; apply/push/pop on the GL thread.

#include "engine/geo/Transform.h"
#include "foundation/Matrix.h"

class UTMGeoRefTransform : public Transform {
public:
    // Note the order: northing before easting. When the UTM position cannot
    // be converted the error is logged, isValid() is false and the transform
    // is the identity at the render origin (0, 0, 0).
    UTMGeoRefTransform(int zone, bool southern, double northing, double easting, double height);

    bool isValid() const { return m_valid; }

    // Selects the model-view matrix and multiplies it by the matrix.
    void apply() override;
    void push() override;
    void pop() override;
    // Matrix times point plus the render origin, in single precision.
    Vector3f transformPoint(const Vector3f& local) const override;
    // Matrix times point in single precision plus the render origin in double.
    Vector3d transformPointDouble(const Vector3f& local) const;
    bool hasOrigin() const override { return true; }
    // The render origin (multiples of 10,000 m are exact in single precision).
    Vector3f origin() const override { return Vector3f(m_renderOrigin); }

    const Vector3d& renderOrigin() const { return m_renderOrigin; }
    // The exact cartesian position of the object's local origin.
    const Vector3d& position() const { return m_position; }
    const Matrix4f& matrix() const { return m_matrix; }

private:
    Vector3d m_renderOrigin;
    Vector3d m_position;
    Matrix4f m_matrix;
    bool m_valid = false;
};
