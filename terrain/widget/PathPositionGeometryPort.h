#pragma once
// A one-point geometry whose point can be put at any distance along another
// line: the marker of the current position on a height profile. The point
// lives in the raw stored coordinates of the source line; moving it tells
// the data port it is attached to, so that the layer redraws the marker.
//
//   PathPositionGeometryPort marker(PathPositionGeometryPort::GroundDistance);
//   marker.setDataPort(object->dataPort() ...);
//   marker.setSource(line);
//   marker.setPosition(1250.0); // metres from the line's start
//
// GUI thread only.

#include "shapelib/SHPObjectGeometryPort.h"

#include <vector>

class PathPositionGeometryPort : public shp::SHPObjectGeometryPort {
public:
    // How the distances along the source are measured: through the vertices
    // with their heights, or on the vertices put down to height 0.
    enum Mode { SurfaceDistance = 0, GroundDistance = 1 };

    explicit PathPositionGeometryPort(int mode);
    ~PathPositionGeometryPort() override;

    // The line the position moves on (not owned); rebuilds the distance
    // table. Null: no source, an empty table.
    void setSource(shp::SHPObjectGeometryPort* source);
    // Puts the point at the distance along the source (before the start and
    // past the end along the first and last segment) and notifies.
    void setPosition(double distance);
    // The scene point of a raw source vertex by the mode (see Mode).
    Vector3d toScenePoint(double x, double y, double z, const shp::SHPObjectGeometryPort& source) const;

    void getPoint(Vector3f& out, int index) const override;
    void getRepresentativePosition(Vector3f& out) const override;
    int getNumPoints() const override { return 1; }
    unsigned getGeometryType() const override { return 0x80000001u; }
    shp::SHPShapefile* getShapefile() const override;

    int mode() const { return m_mode; }
    shp::SHPObjectGeometryPort* source() const { return m_sourcePort; }
    const std::vector<float>& cumulativeDistance() const { return m_cumulativeDistance; }
    const Vector3f& position() const { return m_position; }

private:
    int m_mode;
    shp::SHPObjectGeometryPort* m_sourcePort = nullptr;
    std::vector<float> m_cumulativeDistance;
    Vector3f m_position;
};
