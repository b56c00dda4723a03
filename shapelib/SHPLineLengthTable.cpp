/*
 * Turns running vertex distances into points: pointAt finds the segment whose length range holds
 * the wanted length, then blends that segment's two vertices, which it reads from the port at each
 * call.
 */
#include "shapelib/SHPLineLengthTable.h"

#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPPolylineTools.h"

namespace shp {

SHPLineLengthTable::SHPLineLengthTable(const SHPObjectGeometryPort& port)
    : m_port(port)
    , m_lengths(cumulativeLengths(port))
{
}

float SHPLineLengthTable::totalLength() const { return m_lengths.empty() ? 0.0f : m_lengths.back(); }

Vector3f SHPLineLengthTable::pointAt(float fraction) const
{
    if (m_lengths.empty())
        return Vector3f();
    const float f = m_lengths.back() * fraction;
    for (std::size_t i = 1; i < m_lengths.size(); ++i) {
        // With lengths 0, 10, 30 a fraction of 0.5 gives f = 15: segment 1 to 2, k = 0.25.
        if (!(m_lengths[i - 1] <= f && f <= m_lengths[i]))
            continue;
        Vector3f a, b;
        m_port.getScaledPoint(a, int(i - 1));
        m_port.getScaledPoint(b, int(i));
        const float span = m_lengths[i] - m_lengths[i - 1];
        const float k = span > 0.0f ? (f - m_lengths[i - 1]) / span : 0.0f;
        return a * (1.0f - k) + b * k;
    }
    return Vector3f();
}

} // namespace shp
