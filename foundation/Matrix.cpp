/*
 * Reads and writes matrices as text, row by row, although they are stored by column. The stream
 * operators pass the element array and side length to readRows or writeRows, which do the
 * reordering. The number of decimals is one atomic value shared by all writers.
 */
#include "foundation/Matrix.h"

#include <atomic>
#include <istream>
#include <ostream>

namespace {

std::atomic<int> g_matrixTextPrecision { 4 };

// On a failed read the stream reports it and the matrix stays as it was.
template <typename T, int N> std::istream& readRows(std::istream& in, T* elements)
{
    T values[N * N];
    // For N = 3 the second number read belongs to row 0, column 1 and lands in values[3].
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c)
            if (!(in >> values[c * N + r]))
                return in;
    for (int i = 0; i < N * N; ++i)
        elements[i] = values[i];
    return in;
}

template <typename T, int N> std::ostream& writeRows(std::ostream& out, const T* elements)
{
    // Loaded once, so all rows agree even if another thread changes the setting.
    const int precision = g_matrixTextPrecision.load(std::memory_order_relaxed);
    const std::streamsize oldWidth = out.width();
    for (int r = 0; r < N; ++r) {
        out.setf(std::ios_base::fixed, std::ios_base::floatfield);
        out.precision(precision);
        for (int c = 0; c < N; ++c) {
            // The stream resets its width after each number, so it is set per element. With 4
            // decimals the field is 15 wide and 1.5 appears as nine spaces and "1.5000".
            out.width(precision + 11);
            out << elements[c * N + r];
        }
        out << '\n';
        out.flush();
    }
    out.unsetf(std::ios_base::fixed);
    out.width(oldWidth);
    return out;
}

} // namespace

int matrixTextPrecision()
{
    return g_matrixTextPrecision.load(std::memory_order_relaxed);
}
void setMatrixTextPrecision(int decimals)
{
    g_matrixTextPrecision.store(decimals, std::memory_order_relaxed);
}

template <typename T> std::istream& operator>>(std::istream& in, Matrix3x3T<T>& matrix)
{
    return readRows<T, 3>(in, matrix.m);
}
template <typename T> std::istream& operator>>(std::istream& in, Matrix4x4T<T>& matrix)
{
    return readRows<T, 4>(in, matrix.m);
}
template <typename T> std::ostream& operator<<(std::ostream& out, const Matrix3x3T<T>& matrix)
{
    return writeRows<T, 3>(out, matrix.m);
}
template <typename T> std::ostream& operator<<(std::ostream& out, const Matrix4x4T<T>& matrix)
{
    return writeRows<T, 4>(out, matrix.m);
}

#define VELMAROK_MATRIX_TEXT(T)                                                                                        \
    template std::istream& operator>>(std::istream&, Matrix3x3T<T>&);                                                  \
    template std::istream& operator>>(std::istream&, Matrix4x4T<T>&);                                                  \
    template std::ostream& operator<<(std::ostream&, const Matrix3x3T<T>&);                                            \
    template std::ostream& operator<<(std::ostream&, const Matrix4x4T<T>&);

// The header only declares the operators, so a further element type needs its own line here to
// link.
VELMAROK_MATRIX_TEXT(float)
VELMAROK_MATRIX_TEXT(double)
#undef VELMAROK_MATRIX_TEXT
