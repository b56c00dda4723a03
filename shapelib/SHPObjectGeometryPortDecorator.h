#pragma once
// Geometry ports that stand in front of another port. The decorator passes
// every operation on to the wrapped port; it has no data port of its own
// (setDataPort reaches the wrapped port, getDataPort answers none). The
// reverse port shows the wrapped port's vertices back to front, so that a
// line can be followed from either end: index i is the wrapped port's
// n - 1 - i, with n asked anew on every call, and a point added through it
// goes before the wrapped port's first vertex.
//
// Neither owns the wrapped port, which must outlive it. GUI thread only.

#include "shapelib/SHPObjectGeometryPort.h"

namespace shp {

class SHPObjectGeometryPortDecorator : public SHPObjectGeometryPort {
public:
    explicit SHPObjectGeometryPortDecorator(SHPObjectGeometryPort* wrapped);

    SHPObjectGeometryPort* wrapped() const { return m_wrapped; }

    void setDataPort(SHPObjectDefaultDataPort* port) override;
    SHPObjectDefaultDataPort* getDataPort() const override { return nullptr; }
    void insertPointNearest(const Vector3f& p) override;
    void insertPoint(int index, const Vector3f& p) override;
    void removePoint(int index) override;
    void setPoint(int index, const Vector3f& p) override;
    void getPoint(Vector3f& out, int index) const override;
    void getPrecisePoint(Vector3d& out, int index) const override;
    void getCartesianPoint(Vector3d& out, int index, const Datum& datum) const override;
    void getGeodeticPoint(Vector3d& out, int index) const override;
    // Through the wrapped port: the decorator has no shapefile of its own
    // data port to scale with.
    void getScaledPoint(Vector3f& out, int index) const override;
    void addPoint(const Vector3f& p) override;
    void getRepresentativePosition(Vector3f& out) const override;
    int getNumPoints() const override;
    int getTag() const override;
    void simplifyToCount(int maxPoints, bool cartesian) override;
    void simplify(float tolerance, bool cartesian) override;
    std::unique_ptr<HeightFunction> createHeightFunction(SHPShapefileRenderer* renderer) const override;
    unsigned getGeometryType() const override;
    SHPShapefile* getShapefile() const override;

private:
    SHPObjectGeometryPort* m_wrapped;
};

class SHPObjectReverseGeometryPort : public SHPObjectGeometryPortDecorator {
public:
    using SHPObjectGeometryPortDecorator::SHPObjectGeometryPortDecorator;

    void insertPoint(int index, const Vector3f& p) override;
    void removePoint(int index) override;
    void setPoint(int index, const Vector3f& p) override;
    void getPoint(Vector3f& out, int index) const override;
    void getPrecisePoint(Vector3d& out, int index) const override;
    void getCartesianPoint(Vector3d& out, int index, const Datum& datum) const override;
    void getGeodeticPoint(Vector3d& out, int index) const override;
    void getScaledPoint(Vector3f& out, int index) const override;
    void addPoint(const Vector3f& p) override;

private:
    // The wrapped port's index of a reversed one.
    int mirrored(int index) const;
};

} // namespace shp
