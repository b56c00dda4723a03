#pragma once
// Matrix3x3T and Matrix4x4T: square matrices stored column by column, as
// OpenGL takes them: the element in row r and column c is m[c * n + r].
// In a 4x4 transform the upper-left 3x3 block is the rotation, m[12], m[13],
// m[14] the translation and m[15] is 1.
//
// Inverses detect singular matrices: a matrix whose determinant is below
// singularDeterminant() in magnitude (or not finite) gives the all-zero
// matrix, and the optional flag says whether the result is a real inverse.

#include "foundation/Vector.h"

#include <cmath>
#include <iosfwd>

namespace matrix_detail {
// pi as the element type holds it, in double: rotations of float matrices
// turn by the float value of pi, those of double matrices by the double one.
template <typename T> constexpr double pi()
{
    return static_cast<double>(static_cast<T>(3.14159265358979323846));
}
template <typename T> constexpr double radians(T degrees)
{
    return static_cast<double>(degrees) / 180.0 * pi<T>();
}
template <typename T> constexpr T det3(T a, T b, T c, T d, T e, T f, T g, T h, T i)
{
    // | a b c |
    // | d e f |  expanded along the first row
    // | g h i |
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}
} // namespace matrix_detail

// Determinants smaller than this in magnitude count as singular.
constexpr double singularDeterminant()
{
    return 1e-10;
}

template <typename T> class Matrix3x3T {
public:
    T m[9];

    // The identity.
    constexpr Matrix3x3T()
        : m { 1, 0, 0, 0, 1, 0, 0, 0, 1 }
    {
    }
    // Nine elements in storage order (column by column).
    constexpr Matrix3x3T(T a0, T a1, T a2, T a3, T a4, T a5, T a6, T a7, T a8)
        : m { a0, a1, a2, a3, a4, a5, a6, a7, a8 }
    {
    }

    static constexpr Matrix3x3T identity() { return Matrix3x3T(); }
    static constexpr Matrix3x3T zero() { return Matrix3x3T(0, 0, 0, 0, 0, 0, 0, 0, 0); }
    // The matrix whose columns are a, b and c.
    static constexpr Matrix3x3T fromColumns(const Vector3<T>& a, const Vector3<T>& b, const Vector3<T>& c)
    {
        return Matrix3x3T(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z);
    }
    // Rotation about the x, y or z axis by an angle in degrees.
    static Matrix3x3T rotationX(T degrees)
    {
        const double a = matrix_detail::radians(degrees);
        const T c = static_cast<T>(std::cos(a)), s = static_cast<T>(std::sin(a));
        return Matrix3x3T(1, 0, 0, 0, c, s, 0, -s, c);
    }
    static Matrix3x3T rotationY(T degrees)
    {
        const double a = matrix_detail::radians(degrees);
        const T c = static_cast<T>(std::cos(a)), s = static_cast<T>(std::sin(a));
        return Matrix3x3T(c, 0, -s, 0, 1, 0, s, 0, c);
    }
    static Matrix3x3T rotationZ(T degrees)
    {
        const double a = matrix_detail::radians(degrees);
        const T c = static_cast<T>(std::cos(a)), s = static_cast<T>(std::sin(a));
        return Matrix3x3T(c, s, 0, -s, c, 0, 0, 0, 1);
    }

    // The rotation of the Euler angles a, b and c (radians) as the model
    // formats store it: with ca = cos a, sa = sin a and so on, in storage order
    // cc·ca − sa·sc·sb, ca·sc + sa·cc·sb, −sa·cb, −cb·sc, cc·cb, sb,
    // cc·sa + ca·sc·sb, sc·sa − ca·cc·sb, cb·ca.
    static Matrix3x3T fromEuler(double a, double b, double c)
    {
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        const double cc = std::cos(c), sc = std::sin(c);
        return Matrix3x3T(T(cc * ca - sa * sc * sb), T(ca * sc + sa * cc * sb), T(-sa * cb), T(-cb * sc), T(cc * cb),
            T(sb), T(cc * sa + ca * sc * sb), T(sc * sa - ca * cc * sb), T(cb * ca));
    }

    T& operator()(int row, int column) { return m[column * 3 + row]; }
    constexpr const T& operator()(int row, int column) const { return m[column * 3 + row]; }
    T& operator[](int index) { return m[index]; }
    constexpr const T& operator[](int index) const { return m[index]; }
    T* data() { return m; }
    const T* data() const { return m; }
    Vector3<T> column(int c) const { return { m[c * 3], m[c * 3 + 1], m[c * 3 + 2] }; }
    Vector3<T> row(int r) const { return { m[r], m[r + 3], m[r + 6] }; }

    bool operator==(const Matrix3x3T& o) const
    {
        for (int i = 0; i < 9; ++i)
            if (m[i] != o.m[i])
                return false;
        return true;
    }
    bool operator!=(const Matrix3x3T& o) const { return !(*this == o); }

    // The ordinary product this * o.
    Matrix3x3T operator*(const Matrix3x3T& o) const
    {
        Matrix3x3T r = zero();
        for (int c = 0; c < 3; ++c)
            for (int row = 0; row < 3; ++row)
                r.m[c * 3 + row] = m[row] * o.m[c * 3] + m[3 + row] * o.m[c * 3 + 1] + m[6 + row] * o.m[c * 3 + 2];
        return r;
    }
    Vector3<T> operator*(const Vector3<T>& v) const
    {
        return { m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
            m[2] * v.x + m[5] * v.y + m[8] * v.z };
    }

    Matrix3x3T transposed() const { return Matrix3x3T(m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]); }

    Matrix3x3T scaled(T factor) const
    {
        Matrix3x3T r = *this;
        for (T& e : r.m)
            e *= factor;
        return r;
    }

    // Expanded along the first row.
    T determinant() const
    {
        const Matrix3x3T& a = *this;
        return matrix_detail::det3(a(0, 0), a(0, 1), a(0, 2), a(1, 0), a(1, 1), a(1, 2), a(2, 0), a(2, 1), a(2, 2));
    }

    // The transposed cofactor matrix (determinant times the inverse).
    Matrix3x3T adjugate() const
    {
        const Matrix3x3T& a = *this;
        Matrix3x3T r;
        r(0, 0) = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
        r(0, 1) = a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2);
        r(0, 2) = a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1);
        r(1, 0) = a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2);
        r(1, 1) = a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0);
        r(1, 2) = a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2);
        r(2, 0) = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
        r(2, 1) = a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1);
        r(2, 2) = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
        return r;
    }

    // The inverse; the zero matrix (and *invertible false) when singular.
    Matrix3x3T inverse(bool* invertible = nullptr) const
    {
        const T det = determinant();
        const bool ok = std::isfinite(det) && std::fabs(static_cast<double>(det)) >= singularDeterminant();
        if (invertible)
            *invertible = ok;
        if (!ok)
            return zero();
        return adjugate().scaled(T(1) / det);
    }
};

template <typename T> class Matrix4x4T {
public:
    T m[16];

    // The identity.
    constexpr Matrix4x4T()
        : m { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }
    {
    }
    // Sixteen elements in storage order (column by column).
    constexpr Matrix4x4T(
        T a0, T a1, T a2, T a3, T a4, T a5, T a6, T a7, T a8, T a9, T a10, T a11, T a12, T a13, T a14, T a15)
        : m { a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15 }
    {
    }

    static constexpr Matrix4x4T identity() { return Matrix4x4T(); }
    static constexpr Matrix4x4T zero() { return Matrix4x4T(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }

    // Rotation block from rotation, translation from translation, bottom row 0 0 0 1.
    static Matrix4x4T fromRotationTranslation(const Matrix3x3T<T>& rotation, const Vector3<T>& translation)
    {
        Matrix4x4T r;
        r.setRotation(rotation);
        r.setTranslation(translation);
        r.m[3] = r.m[7] = r.m[11] = 0;
        r.m[15] = 1;
        return r;
    }
    static Matrix4x4T translation(const Vector3<T>& t)
    {
        Matrix4x4T r;
        r.setTranslation(t);
        return r;
    }
    static Matrix4x4T scaling(const Vector3<T>& s)
    {
        Matrix4x4T r;
        r.m[0] = s.x;
        r.m[5] = s.y;
        r.m[10] = s.z;
        return r;
    }
    // Rotations about an axis by an angle in degrees.
    static Matrix4x4T rotationX(T degrees) { return fromRotationTranslation(Matrix3x3T<T>::rotationX(degrees), {}); }
    static Matrix4x4T rotationY(T degrees) { return fromRotationTranslation(Matrix3x3T<T>::rotationY(degrees), {}); }
    static Matrix4x4T rotationZ(T degrees) { return fromRotationTranslation(Matrix3x3T<T>::rotationZ(degrees), {}); }
    // The perspective projection glFrustum builds from the same values.
    static Matrix4x4T frustum(T left, T right, T bottom, T top, T nearPlane, T farPlane)
    {
        Matrix4x4T r = zero();
        r.m[0] = 2 * nearPlane / (right - left);
        r.m[5] = 2 * nearPlane / (top - bottom);
        r.m[8] = (right + left) / (right - left);
        r.m[9] = (top + bottom) / (top - bottom);
        r.m[10] = -(farPlane + nearPlane) / (farPlane - nearPlane);
        r.m[11] = -1;
        r.m[14] = -2 * farPlane * nearPlane / (farPlane - nearPlane);
        return r;
    }

    T& operator()(int row, int column) { return m[column * 4 + row]; }
    constexpr const T& operator()(int row, int column) const { return m[column * 4 + row]; }
    T& operator[](int index) { return m[index]; }
    constexpr const T& operator[](int index) const { return m[index]; }
    T* data() { return m; }
    const T* data() const { return m; }

    Matrix3x3T<T> rotation() const { return Matrix3x3T<T>(m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]); }
    void setRotation(const Matrix3x3T<T>& r)
    {
        for (int c = 0; c < 3; ++c)
            for (int row = 0; row < 3; ++row)
                m[c * 4 + row] = r.m[c * 3 + row];
    }
    Vector3<T> translationPart() const { return { m[12], m[13], m[14] }; }
    void setTranslation(const Vector3<T>& t)
    {
        m[12] = t.x;
        m[13] = t.y;
        m[14] = t.z;
    }

    bool operator==(const Matrix4x4T& o) const
    {
        for (int i = 0; i < 16; ++i)
            if (m[i] != o.m[i])
                return false;
        return true;
    }
    bool operator!=(const Matrix4x4T& o) const { return !(*this == o); }

    // The ordinary product this * o.
    Matrix4x4T operator*(const Matrix4x4T& o) const
    {
        Matrix4x4T r;
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row)
                r.m[c * 4 + row] = m[row] * o.m[c * 4] + m[4 + row] * o.m[c * 4 + 1] + m[8 + row] * o.m[c * 4 + 2]
                    + m[12 + row] * o.m[c * 4 + 3];
        return r;
    }
    // result = other * this (result may be this or other).
    void multiply(Matrix4x4T& result, const Matrix4x4T& other) const { result = other * *this; }

    Vector4<T> operator*(const Vector4<T>& v) const
    {
        return { m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w, m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
            m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w, m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w };
    }
    // A point (w = 1) through an affine transform.
    Vector3<T> transformPoint(const Vector3<T>& p) const
    {
        return { m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14] };
    }
    // A direction (w = 0): rotation block only.
    Vector3<T> transformVector(const Vector3<T>& v) const
    {
        return { m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
            m[2] * v.x + m[6] * v.y + m[10] * v.z };
    }

    Matrix4x4T transposed() const
    {
        Matrix4x4T r;
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row)
                r.m[row * 4 + c] = m[c * 4 + row];
        return r;
    }

    // Every element multiplied by factor.
    Matrix4x4T scaled(T factor) const
    {
        Matrix4x4T r = *this;
        for (T& e : r.m)
            e *= factor;
        return r;
    }

    T determinant() const
    {
        const Minors k(*this);
        return k.determinant();
    }

    // The general inverse; the zero matrix (and *invertible false) when singular.
    Matrix4x4T inverse(bool* invertible = nullptr) const
    {
        const Matrix4x4T& a = *this;
        const Minors k(a);
        const T det = k.determinant();
        const bool ok = std::isfinite(det) && std::fabs(static_cast<double>(det)) >= singularDeterminant();
        if (invertible)
            *invertible = ok;
        if (!ok)
            return zero();
        // The transposed cofactor matrix, each cofactor built from the 2x2 minors.
        Matrix4x4T r;
        r(0, 0) = a(1, 1) * k.c5 - a(1, 2) * k.c4 + a(1, 3) * k.c3;
        r(0, 1) = -a(0, 1) * k.c5 + a(0, 2) * k.c4 - a(0, 3) * k.c3;
        r(0, 2) = a(3, 1) * k.s5 - a(3, 2) * k.s4 + a(3, 3) * k.s3;
        r(0, 3) = -a(2, 1) * k.s5 + a(2, 2) * k.s4 - a(2, 3) * k.s3;
        r(1, 0) = -a(1, 0) * k.c5 + a(1, 2) * k.c2 - a(1, 3) * k.c1;
        r(1, 1) = a(0, 0) * k.c5 - a(0, 2) * k.c2 + a(0, 3) * k.c1;
        r(1, 2) = -a(3, 0) * k.s5 + a(3, 2) * k.s2 - a(3, 3) * k.s1;
        r(1, 3) = a(2, 0) * k.s5 - a(2, 2) * k.s2 + a(2, 3) * k.s1;
        r(2, 0) = a(1, 0) * k.c4 - a(1, 1) * k.c2 + a(1, 3) * k.c0;
        r(2, 1) = -a(0, 0) * k.c4 + a(0, 1) * k.c2 - a(0, 3) * k.c0;
        r(2, 2) = a(3, 0) * k.s4 - a(3, 1) * k.s2 + a(3, 3) * k.s0;
        r(2, 3) = -a(2, 0) * k.s4 + a(2, 1) * k.s2 - a(2, 3) * k.s0;
        r(3, 0) = -a(1, 0) * k.c3 + a(1, 1) * k.c1 - a(1, 2) * k.c0;
        r(3, 1) = a(0, 0) * k.c3 - a(0, 1) * k.c1 + a(0, 2) * k.c0;
        r(3, 2) = -a(3, 0) * k.s3 + a(3, 1) * k.s1 - a(3, 2) * k.s0;
        r(3, 3) = a(2, 0) * k.s3 - a(2, 1) * k.s1 + a(2, 2) * k.s0;
        return r.scaled(T(1) / det);
    }

    // Inverse of an affine transform (a rotation, possibly mirrored or scaled,
    // plus a translation): the block is inverted, the translation mapped back,
    // the bottom row set to 0 0 0 1. A singular block gives the zero matrix
    // (and *invertible false).
    Matrix4x4T rigidInverse(bool* invertible = nullptr) const
    {
        bool ok = false;
        const Matrix3x3T<T> block = rotation().inverse(&ok);
        if (invertible)
            *invertible = ok;
        if (!ok)
            return zero();
        return fromRotationTranslation(block, -(block * translationPart()));
    }

private:
    // The 2x2 minors of the upper two rows (s) and the lower two rows (c).
    struct Minors {
        T s0, s1, s2, s3, s4, s5, c0, c1, c2, c3, c4, c5;
        explicit Minors(const Matrix4x4T& a)
            : s0(a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1))
            , s1(a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2))
            , s2(a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3))
            , s3(a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2))
            , s4(a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3))
            , s5(a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3))
            , c0(a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1))
            , c1(a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2))
            , c2(a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3))
            , c3(a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2))
            , c4(a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3))
            , c5(a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3))
        {
        }
        T determinant() const { return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0; }
    };
};

using Matrix3f = Matrix3x3T<float>;
using Matrix3d = Matrix3x3T<double>;
using Matrix4f = Matrix4x4T<float>;
using Matrix4d = Matrix4x4T<double>;

// The number of decimals the 4x4 matrix writer uses (initially 4). Process-wide.
int matrixTextPrecision();
void setMatrixTextPrecision(int decimals);

// Text form; T is float or double.
// Reading: the elements row after row (9 or 16 numbers); a failed read sets
// failbit and leaves the matrix unchanged.
// Writing a 4x4 matrix: one line per row, each element in fixed notation with
// matrixTextPrecision() decimals in a field of that many plus 11 characters.
// Writing a 3x3 matrix: the same layout with three lines.
template <typename T> std::istream& operator>>(std::istream& in, Matrix3x3T<T>& matrix);
template <typename T> std::istream& operator>>(std::istream& in, Matrix4x4T<T>& matrix);
template <typename T> std::ostream& operator<<(std::ostream& out, const Matrix3x3T<T>& matrix);
template <typename T> std::ostream& operator<<(std::ostream& out, const Matrix4x4T<T>& matrix);
