/*
 * Forwards geometry calls to a wrapped port, and in the second half turns vertex indices round
 * first. The reversed overrides work out the index from the current point count, then call the
 * decorator's version by its qualified name, which does the null check and the forwarding. Calls
 * that the reverse port leaves alone, such as insertPointNearest and the simplifications, reach
 * the wrapped port as they are. With a null wrapped port edits do nothing and the count is 0.
 */
#include "shapelib/SHPObjectGeometryPortDecorator.h"

namespace shp {

// The base gets no data port because edits notify through the wrapped port's own one.
SHPObjectGeometryPortDecorator::SHPObjectGeometryPortDecorator(SHPObjectGeometryPort* wrapped)
    : SHPObjectGeometryPort(nullptr)
    , m_wrapped(wrapped)
{
}

void SHPObjectGeometryPortDecorator::setDataPort(SHPObjectDefaultDataPort* port)
{
    if (m_wrapped)
        m_wrapped->setDataPort(port);
}

void SHPObjectGeometryPortDecorator::insertPointNearest(const Vector3f& p)
{
    if (m_wrapped)
        m_wrapped->insertPointNearest(p);
}

void SHPObjectGeometryPortDecorator::insertPoint(int index, const Vector3f& p)
{
    if (m_wrapped)
        m_wrapped->insertPoint(index, p);
}

void SHPObjectGeometryPortDecorator::removePoint(int index)
{
    if (m_wrapped)
        m_wrapped->removePoint(index);
}

void SHPObjectGeometryPortDecorator::setPoint(int index, const Vector3f& p)
{
    if (m_wrapped)
        m_wrapped->setPoint(index, p);
}

// Without a wrapped port out keeps its old value, so a caller that may meet this case must
// initialise it first.
void SHPObjectGeometryPortDecorator::getPoint(Vector3f& out, int index) const
{
    if (m_wrapped)
        m_wrapped->getPoint(out, index);
}

void SHPObjectGeometryPortDecorator::getPrecisePoint(Vector3d& out, int index) const
{
    if (m_wrapped)
        m_wrapped->getPrecisePoint(out, index);
}

void SHPObjectGeometryPortDecorator::getCartesianPoint(Vector3d& out, int index, const Datum& datum) const
{
    if (m_wrapped)
        m_wrapped->getCartesianPoint(out, index, datum);
}

void SHPObjectGeometryPortDecorator::getGeodeticPoint(Vector3d& out, int index) const
{
    if (m_wrapped)
        m_wrapped->getGeodeticPoint(out, index);
}

void SHPObjectGeometryPortDecorator::getScaledPoint(Vector3f& out, int index) const
{
    if (m_wrapped)
        m_wrapped->getScaledPoint(out, index);
}

void SHPObjectGeometryPortDecorator::addPoint(const Vector3f& p)
{
    if (m_wrapped)
        m_wrapped->addPoint(p);
}

void SHPObjectGeometryPortDecorator::getRepresentativePosition(Vector3f& out) const
{
    if (m_wrapped)
        m_wrapped->getRepresentativePosition(out);
}

int SHPObjectGeometryPortDecorator::getNumPoints() const { return m_wrapped ? m_wrapped->getNumPoints() : 0; }

int SHPObjectGeometryPortDecorator::getTag() const { return m_wrapped ? m_wrapped->getTag() : -1; }

void SHPObjectGeometryPortDecorator::simplifyToCount(int maxPoints, bool cartesian)
{
    if (m_wrapped)
        m_wrapped->simplifyToCount(maxPoints, cartesian);
}

void SHPObjectGeometryPortDecorator::simplify(float tolerance, bool cartesian)
{
    if (m_wrapped)
        m_wrapped->simplify(tolerance, cartesian);
}

// The base version serves as the fallback, so a null wrapped port still gets the default answer
// for this renderer.
std::unique_ptr<HeightFunction> SHPObjectGeometryPortDecorator::createHeightFunction(
    SHPShapefileRenderer* renderer) const
{
    return m_wrapped ? m_wrapped->createHeightFunction(renderer)
                     : SHPObjectGeometryPort::createHeightFunction(renderer);
}

// 0 is OGR's wkbUnknown, the answer when nothing is wrapped.
unsigned SHPObjectGeometryPortDecorator::getGeometryType() const
{
    return m_wrapped ? m_wrapped->getGeometryType() : 0u;
}

SHPShapefile* SHPObjectGeometryPortDecorator::getShapefile() const
{
    return m_wrapped ? m_wrapped->getShapefile() : nullptr;
}

// ---- reversed ----

int SHPObjectReverseGeometryPort::mirrored(int index) const { return getNumPoints() - 1 - index; }

// With 4 points, reversed index 1 becomes wrapped index 3, between the last two vertices. Index 0
// becomes 4, the wrapped end, and index 4 becomes 0, the same place addPoint uses.
void SHPObjectReverseGeometryPort::insertPoint(int index, const Vector3f& p)
{
    // Before reversed index i is after the wrapped vertex n - 1 - i.
    SHPObjectGeometryPortDecorator::insertPoint(getNumPoints() - index, p);
}

void SHPObjectReverseGeometryPort::removePoint(int index)
{
    SHPObjectGeometryPortDecorator::removePoint(mirrored(index));
}

void SHPObjectReverseGeometryPort::setPoint(int index, const Vector3f& p)
{
    SHPObjectGeometryPortDecorator::setPoint(mirrored(index), p);
}

// An index out of range stays out of range when mirrored: with 5 points, -1 becomes 5 and 5
// becomes -1, so the wrapped port's own range rule still applies.
void SHPObjectReverseGeometryPort::getPoint(Vector3f& out, int index) const
{
    SHPObjectGeometryPortDecorator::getPoint(out, mirrored(index));
}

void SHPObjectReverseGeometryPort::getPrecisePoint(Vector3d& out, int index) const
{
    SHPObjectGeometryPortDecorator::getPrecisePoint(out, mirrored(index));
}

// The index is mirrored once, here; the wrapped port then converts the vertex in its own order.
void SHPObjectReverseGeometryPort::getCartesianPoint(Vector3d& out, int index, const Datum& datum) const
{
    SHPObjectGeometryPortDecorator::getCartesianPoint(out, mirrored(index), datum);
}

void SHPObjectReverseGeometryPort::getGeodeticPoint(Vector3d& out, int index) const
{
    SHPObjectGeometryPortDecorator::getGeodeticPoint(out, mirrored(index));
}

void SHPObjectReverseGeometryPort::getScaledPoint(Vector3f& out, int index) const
{
    SHPObjectGeometryPortDecorator::getScaledPoint(out, mirrored(index));
}

// The reversed end is the wrapped start. The qualified call matters: this class's own insertPoint
// would turn 0 into getNumPoints() and put the point at the opposite end.
void SHPObjectReverseGeometryPort::addPoint(const Vector3f& p) { SHPObjectGeometryPortDecorator::insertPoint(0, p); }

} // namespace shp
