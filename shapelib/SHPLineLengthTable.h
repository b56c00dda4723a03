#pragma once
// Lengths along a line's vertices: entry 0 is 0, entry i the sum of the
// straight distances between consecutive vertices up to vertex i, measured
// in the earth-centred space of the shape layer's sphere (cumulativeLengths).
// It places things along the line, such as the line's icon at ICON_POS:
//
//   SHPLineLengthTable table(port);
//   Vector3f anchor = table.pointAt(0.5);   // height-scaled file point
//
// The table is made once from the port's points; it does not follow later
// edits. GUI thread only, like the port.

#include "foundation/Vector.h"

#include <vector>

namespace shp {

class SHPObjectGeometryPort;

class SHPLineLengthTable {
public:
    // Keeps the port (not owned) and computes the lengths.
    explicit SHPLineLengthTable(const SHPObjectGeometryPort& port);

    // The last length; 0 for a line without points.
    float totalLength() const;
    // The point at that fraction of the total length, between the two
    // height-scaled vertices of the first segment that holds it; (0, 0, 0)
    // for a fraction outside 0 .. 1, a single point or no points. A segment
    // of zero length gives its first vertex.
    Vector3f pointAt(float fraction) const;
    const std::vector<float>& lengths() const { return m_lengths; }

private:
    const SHPObjectGeometryPort& m_port;
    std::vector<float> m_lengths;
};

} // namespace shp
