/*
 * Small-vector arithmetic kept wholly in the header, so that most of it can also run at compile
 * time. The binary operators return new values, while the compound ones change the vector in place
 * and return it for chaining. Lengths are built in layers: dot gives lengthSquared, its root gives
 * length, and normalized divides by that. Indexing, data() and the text operators treat the
 * members as one contiguous array starting at x, so their order and packing must not change.
 */
#pragma once
// Vector2, Vector3, Vector4: small value types of the engine over int, float
// or double. Components x, y, z, w in this order and nothing else, so an
// array of vectors is an array of components.
//
// Text form (stream operators, defined in Vector.cpp for int, float and double):
//   written  "(1.0000000, 2.5000000, -3.0000000)"  - fixed notation, 7 decimals
//            for float, 15 for double, plain for int;
//   read     any one non-blank character in the places of the parentheses and
//            commas ("[1;2;3]" reads like "(1, 2, 3)"). A text that does not
//            hold a full vector sets failbit and leaves the vector unchanged.

#include <cmath>
#include <cstddef>
#include <iosfwd>

template <typename T> struct Vector2 {
    // The empty braces zero the components, so a default-constructed vector is (0, 0) and not
    // indeterminate.
    T x {}, y {};

    constexpr Vector2() = default;
    constexpr Vector2(T x_, T y_)
        : x(x_)
        , y(y_)
    {
    }
    // Changes the component type by static_cast, so double to int drops the fraction: (2.7, -2.7)
    // becomes (2, -2). It is explicit because such a conversion can lose data and should be
    // visible at the call.
    template <typename U>
    constexpr explicit Vector2(const Vector2<U>& v)
        : x(static_cast<T>(v.x))
        , y(static_cast<T>(v.y))
    {
    }

    // The index is not checked: 0 is x, 1 is y, and the caller must stay below the number of
    // components.
    T& operator[](std::size_t i) { return (&x)[i]; }
    const T& operator[](std::size_t i) const { return (&x)[i]; }
    T* data() { return &x; }
    const T* data() const { return &x; }

    constexpr Vector2 operator-() const { return { -x, -y }; }
    constexpr Vector2 operator+(const Vector2& o) const { return { x + o.x, y + o.y }; }
    constexpr Vector2 operator-(const Vector2& o) const { return { x - o.x, y - o.y }; }
    constexpr Vector2 operator*(T s) const { return { x * s, y * s }; }
    // Division follows T. For int it truncates toward zero, (7, -7) / 2 giving (3, -3), and s must
    // not be 0; for float and double a zero divisor gives infinities or NaN.
    constexpr Vector2 operator/(T s) const { return { x / s, y / s }; }
    Vector2& operator+=(const Vector2& o)
    {
        x += o.x;
        y += o.y;
        return *this;
    }
    Vector2& operator-=(const Vector2& o)
    {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    // The factor is taken by value, so v *= v.x scales both components by the old x even though x
    // is overwritten first.
    Vector2& operator*=(T s)
    {
        x *= s;
        y *= s;
        return *this;
    }
    Vector2& operator/=(T s)
    {
        x /= s;
        y /= s;
        return *this;
    }
    // Exact comparison without a tolerance: results that differ by rounding are unequal, and a
    // vector holding a NaN is unequal even to itself.
    constexpr bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const Vector2& o) const { return !(*this == o); }

    constexpr T dot(const Vector2& o) const { return x * o.x + y * o.y; }
    constexpr T lengthSquared() const { return dot(*this); }
    // The squares are summed in T before the root is taken, so for int they must fit: a component
    // of 50000 already squares to 2.5e9, beyond a 32-bit int. The root is cast back to T, so an
    // int (1, 1) has length 1.
    T length() const { return static_cast<T>(std::sqrt(lengthSquared())); }
};

template <typename T> struct Vector3 {
    T x {}, y {}, z {};

    constexpr Vector3() = default;
    constexpr Vector3(T x_, T y_, T z_)
        : x(x_)
        , y(y_)
        , z(z_)
    {
    }
    template <typename U>
    constexpr explicit Vector3(const Vector3<U>& v)
        : x(static_cast<T>(v.x))
        , y(static_cast<T>(v.y))
        , z(static_cast<T>(v.z))
    {
    }

    T& operator[](std::size_t i) { return (&x)[i]; }
    const T& operator[](std::size_t i) const { return (&x)[i]; }
    T* data() { return &x; }
    const T* data() const { return &x; }

    constexpr Vector3 operator-() const { return { -x, -y, -z }; }
    constexpr Vector3 operator+(const Vector3& o) const { return { x + o.x, y + o.y, z + o.z }; }
    constexpr Vector3 operator-(const Vector3& o) const { return { x - o.x, y - o.y, z - o.z }; }
    constexpr Vector3 operator*(T s) const { return { x * s, y * s, z * s }; }
    constexpr Vector3 operator/(T s) const { return { x / s, y / s, z / s }; }
    Vector3& operator+=(const Vector3& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Vector3& operator-=(const Vector3& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    Vector3& operator*=(T s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // As with the factor of *=, the by-value divisor keeps v /= v.x correct for y and z after x
    // has become 1.
    Vector3& operator/=(T s)
    {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }
    constexpr bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
    constexpr bool operator!=(const Vector3& o) const { return !(*this == o); }

    constexpr T dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    // Perpendicular to both operands, and the order matters, since swapping them flips the sign:
    // (1, 0, 0) cross (0, 1, 0) is (0, 0, 1). Parallel vectors give zero.
    constexpr Vector3 cross(const Vector3& o) const
    {
        return { y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x };
    }
    constexpr T lengthSquared() const { return dot(*this); }
    T length() const { return static_cast<T>(std::sqrt(lengthSquared())); }
    // The unit vector in this direction; the zero vector stays zero.
    Vector3 normalized() const
    {
        const T len = length();
        // Without the test a zero vector would be divided by zero and come out as NaN in floating
        // point.
        return len != T(0) ? *this / len : *this;
    }

    // The larger of x and the smaller of y and z.
    constexpr T maxOfXAndMinYZ() const
    {
        // For (2, 5, 3) minYZ is 3 and the result 3; for (4, 5, 3) x wins with 4.
        const T minYZ = y < z ? y : z;
        return x > minYZ ? x : minYZ;
    }
};

template <typename T> struct Vector4 {
    T x {}, y {}, z {}, w {};

    constexpr Vector4() = default;
    constexpr Vector4(T x_, T y_, T z_, T w_)
        : x(x_)
        , y(y_)
        , z(z_)
        , w(w_)
    {
    }
    constexpr Vector4(const Vector3<T>& v, T w_)
        : x(v.x)
        , y(v.y)
        , z(v.z)
        , w(w_)
    {
    }
    template <typename U>
    constexpr explicit Vector4(const Vector4<U>& v)
        : x(static_cast<T>(v.x))
        , y(static_cast<T>(v.y))
        , z(static_cast<T>(v.z))
        , w(static_cast<T>(v.w))
    {
    }

    T& operator[](std::size_t i) { return (&x)[i]; }
    const T& operator[](std::size_t i) const { return (&x)[i]; }
    T* data() { return &x; }
    const T* data() const { return &x; }
    // Drops w without dividing by it: (2, 4, 6, 2) gives (2, 4, 6).
    constexpr Vector3<T> xyz() const { return { x, y, z }; }

    constexpr Vector4 operator-() const { return { -x, -y, -z, -w }; }
    constexpr Vector4 operator+(const Vector4& o) const { return { x + o.x, y + o.y, z + o.z, w + o.w }; }
    constexpr Vector4 operator-(const Vector4& o) const { return { x - o.x, y - o.y, z - o.z, w - o.w }; }
    constexpr Vector4 operator*(T s) const { return { x * s, y * s, z * s, w * s }; }
    constexpr Vector4 operator/(T s) const { return { x / s, y / s, z / s, w / s }; }
    constexpr bool operator==(const Vector4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    constexpr bool operator!=(const Vector4& o) const { return !(*this == o); }

    constexpr T dot(const Vector4& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
};

// T is deduced from both arguments, so the scalar must have exactly the component type: 2.0f * v
// compiles for a Vector2f, 2 * v does not, though v * 2 does.
template <typename T> constexpr Vector2<T> operator*(T s, const Vector2<T>& v)
{
    return v * s;
}
template <typename T> constexpr Vector3<T> operator*(T s, const Vector3<T>& v)
{
    return v * s;
}
template <typename T> constexpr Vector4<T> operator*(T s, const Vector4<T>& v)
{
    return v * s;
}

using Vector2i = Vector2<int>;
using Vector2f = Vector2<float>;
using Vector2d = Vector2<double>;
using Vector3i = Vector3<int>;
using Vector3f = Vector3<float>;
using Vector3d = Vector3<double>;
using Vector4i = Vector4<int>;
using Vector4f = Vector4<float>;
using Vector4d = Vector4<double>;

// Padding would break data() and arrays of vectors handed on as plain components.
static_assert(sizeof(Vector3f) == 3 * sizeof(float), "vectors are packed components");
static_assert(sizeof(Vector4d) == 4 * sizeof(double), "vectors are packed components");

// Text form; T is int, float or double.
template <typename T> std::ostream& operator<<(std::ostream& out, const Vector2<T>& v);
template <typename T> std::ostream& operator<<(std::ostream& out, const Vector3<T>& v);
template <typename T> std::ostream& operator<<(std::ostream& out, const Vector4<T>& v);
// Reading needs the closing separator too, and it leaves skipws set on the stream.
template <typename T> std::istream& operator>>(std::istream& in, Vector2<T>& v);
template <typename T> std::istream& operator>>(std::istream& in, Vector3<T>& v);
template <typename T> std::istream& operator>>(std::istream& in, Vector4<T>& v);
