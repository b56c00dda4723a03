/*
 * Measures the parts of a multi-line port by selecting each in turn, then points a second port at
 * the longest; a port of another kind is passed through unowned.
 */
#include "shapelib/SHPLineProfile.h"

#include "shapelib/SHPLineLengthTable.h"
#include "shapelib/SHPObjectGeometryPort.h"

#include <vector>

namespace shp {

SHPLineProfile::SHPLineProfile(SHPObjectGeometryPort* port)
    : m_port(port)
{
    auto* multi = dynamic_cast<SHPMultiLinePersistentGeometryPort*>(port);
    if (!multi)
        return;
    const int parts = multi->getNumParts();
    double longest = -1.0;
    int chosen = 0;
    for (int i = 0; i < parts; ++i) {
        multi->selectPart(i);
        const double length = SHPLineLengthTable(*multi).totalLength();
        if (length > longest) {
            longest = length;
            chosen = i;
        }
    }
    multi->selectPart(0);
    // A separate port, because selectPart changes the port it is called on: the caller may select
    // other parts without moving the profile's line.
    auto* own = new SHPMultiLinePersistentGeometryPort(multi->getShapefile(), multi->feature(), multi->getDataPort());
    own->selectPart(chosen);
    m_port = own;
    m_ownsPort = true;
}

SHPLineProfile::~SHPLineProfile() { release(); }

void SHPLineProfile::release()
{
    if (m_ownsPort)
        delete m_port;
    if (m_ownsPort)
        m_port = nullptr;
    m_ownsPort = false;
}

} // namespace shp
