#pragma once
// The geometry of the icon that rides a lift line in the lift-watching
// animation: a single point somewhere along a path. The path is a geometry
// port in front of the lift's own line (forward or reversed); the icon port
// owns it. setFraction moves the point to that share of the path's length,
// measured in scene coordinates through the path's shapefile, so that equal
// steps of the fraction are equal distances on the ground.
//
//   auto* port = new ZVMLiftAnimationIconGeometryPort;
//   port->setPath(new shp::SHPObjectReverseGeometryPort(lift->dataPort()->getGeometryPort()));
//   port->setFraction(0.25f);   // a quarter of the way from the upper end
//
// The position is kept in the coordinates of the path's vertices (the lift
// layer's own); every vertex index answers it. Editing does nothing. A new
// path puts the point on its first vertex; a fraction outside 0 .. 1 (or
// not a number) and a path of one vertex leave the point where it is. A
// segment of zero length puts the point at its start.
//
// GUI thread only.

#include "shapelib/SHPObjectGeometryPort.h"

#include <memory>
#include <vector>

namespace zvm {

class ZVMLiftAnimationIconGeometryPort : public shp::SHPObjectGeometryPort {
public:
    ZVMLiftAnimationIconGeometryPort();
    ~ZVMLiftAnimationIconGeometryPort() override;

    // Takes the path over (null: none); the previous path is deleted.
    void setPath(shp::SHPObjectGeometryPort* path);
    shp::SHPObjectGeometryPort* path() const { return m_path.get(); }
    void setFraction(float fraction);

    const Vector3f& position() const { return m_position; }
    // Running lengths of the path in scene units, 0 first; empty without
    // vertices.
    const std::vector<float>& cumulativeLengths() const { return m_lengths; }

    void getPoint(Vector3f& out, int index) const override;
    // The point with its height scaled; where it has no height (a line
    // draped on the terrain) the terrain's height under it, so that the
    // icon stands on the ground.
    void getRepresentativePosition(Vector3f& out) const override;
    int getNumPoints() const override { return 1; }
    unsigned getGeometryType() const override;
    shp::SHPShapefile* getShapefile() const override;

private:
    std::unique_ptr<shp::SHPObjectGeometryPort> m_path;
    std::vector<float> m_lengths;
    Vector3f m_position;
};

} // namespace zvm
