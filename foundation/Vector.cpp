#include "foundation/Vector.h"

#include <istream>
#include <ostream>
#include <type_traits>

namespace {

template <typename T> std::ostream& writeComponents(std::ostream& out, const T* components, int count)
{
    const std::streamsize oldPrecision = out.precision();
    if (std::is_floating_point<T>::value) {
        // Enough decimals to carry the value through a write and a read; the
        // fixed flag stays on the stream, as callers writing tables expect.
        out.setf(std::ios_base::fixed, std::ios_base::floatfield);
        out.precision(std::is_same<T, float>::value ? 7 : 15);
    }
    out << '(';
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out << ", ";
        out << components[i];
    }
    out << ')';
    out.precision(oldPrecision);
    return out;
}

// Reads  <sep> c0 <sep> c1 ... <sep>  where every <sep> is one non-blank
// character. Blanks before each piece are skipped (also under noskipws, as
// in a lexical conversion, so "(1, 2, 3)" reads). On any failure the stream
// reports it and the components stay as they were.
template <typename T> std::istream& readComponents(std::istream& in, T* components, int count)
{
    in.setf(std::ios_base::skipws);
    T values[4];
    char separator = 0;
    if (!(in >> separator))
        return in;
    for (int i = 0; i < count; ++i) {
        if (!(in >> values[i] >> separator))
            return in;
    }
    for (int i = 0; i < count; ++i)
        components[i] = values[i];
    return in;
}

} // namespace

template <typename T> std::ostream& operator<<(std::ostream& out, const Vector2<T>& v)
{
    return writeComponents(out, v.data(), 2);
}
template <typename T> std::ostream& operator<<(std::ostream& out, const Vector3<T>& v)
{
    return writeComponents(out, v.data(), 3);
}
template <typename T> std::ostream& operator<<(std::ostream& out, const Vector4<T>& v)
{
    return writeComponents(out, v.data(), 4);
}
template <typename T> std::istream& operator>>(std::istream& in, Vector2<T>& v)
{
    return readComponents(in, v.data(), 2);
}
template <typename T> std::istream& operator>>(std::istream& in, Vector3<T>& v)
{
    return readComponents(in, v.data(), 3);
}
template <typename T> std::istream& operator>>(std::istream& in, Vector4<T>& v)
{
    return readComponents(in, v.data(), 4);
}

#define VELMAROK_VECTOR_TEXT(T)                                                                                        \
    template std::ostream& operator<<(std::ostream&, const Vector2<T>&);                                               \
    template std::ostream& operator<<(std::ostream&, const Vector3<T>&);                                               \
    template std::ostream& operator<<(std::ostream&, const Vector4<T>&);                                               \
    template std::istream& operator>>(std::istream&, Vector2<T>&);                                                     \
    template std::istream& operator>>(std::istream&, Vector3<T>&);                                                     \
    template std::istream& operator>>(std::istream&, Vector4<T>&);

VELMAROK_VECTOR_TEXT(int)
VELMAROK_VECTOR_TEXT(float)
VELMAROK_VECTOR_TEXT(double)
#undef VELMAROK_VECTOR_TEXT
