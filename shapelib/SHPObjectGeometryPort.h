#pragma once
// The one door through which the vector layer reads and edits an object's
// coordinates. SHPObjectGeometryPort is the interface; the persistent ports
// implement it over the geometry of an OGR feature of a shapefile, one class
// per geometry type. Every coordinate change ends with notifyChanged(0) on
// the port's data port.
//
// Spaces: layer coordinates (the feature's own), scaled (z times the
// shapefile's height scale), geodetic (latitude, longitude, height through
// the shapefile's transformation to WGS 84), cartesian (earth-centred on a
// datum), scene (cartesian minus the renderer's origin, floats) and planar
// (longitude * sx, latitude * sy, height).
//
// GUI thread only.

#include "foundation/Vector.h"

#include <functional>
#include <memory>
#include <vector>

class OGRFeature;
class OGRGeometry;
class OGRLineString;
class OGRPolygon;
struct Datum;

namespace shp {

class SHPObjectDefaultDataPort;
class SHPShapefile;
class SHPShapefileRenderer;

// A planar point to the same point at the terrain height.
using HeightFunction = std::function<Vector3d(const Vector3d&)>;

class SHPObjectGeometryPort {
public:
    explicit SHPObjectGeometryPort(SHPObjectDefaultDataPort* dataPort = nullptr)
        : m_dataPort(dataPort)
    {
    }
    virtual ~SHPObjectGeometryPort();
    SHPObjectGeometryPort(const SHPObjectGeometryPort&) = delete;
    SHPObjectGeometryPort& operator=(const SHPObjectGeometryPort&) = delete;

    virtual void setDataPort(SHPObjectDefaultDataPort* port) { m_dataPort = port; }
    virtual SHPObjectDefaultDataPort* getDataPort() const { return m_dataPort; }
    virtual void insertPointNearest(const Vector3f&) { }
    virtual void insertPoint(int, const Vector3f&) { }
    virtual void removePoint(int) { }
    virtual void setPoint(int, const Vector3f&) { }
    // Leaves out unchanged for an index outside 0 .. getNumPoints() - 1.
    virtual void getPoint(Vector3f& out, int index) const = 0;
    // The same point in full precision where the port keeps it so (a
    // feature's line); otherwise the single-precision point. Lengths summed
    // over many short segments need it: a layer's metre coordinates in
    // single precision are good to half a metre.
    virtual void getPrecisePoint(Vector3d& out, int index) const;
    virtual void getCartesianPoint(Vector3d& out, int index, const Datum& datum) const;
    // (latitude, longitude, height).
    virtual void getGeodeticPoint(Vector3d& out, int index) const;
    virtual void getScaledPoint(Vector3f& out, int index) const;
    virtual void addPoint(const Vector3f&) { }
    virtual void getRepresentativePosition(Vector3f& out) const = 0;
    virtual int getNumPoints() const = 0;
    virtual int getPointTag(int) const { return getTag(); }
    virtual int getTag() const { return -1; }
    virtual void simplifyToCount(int, bool) { }
    virtual void simplify(float, bool) { }
    // The terrain height under planar points; owned by the caller.
    virtual std::unique_ptr<HeightFunction> createHeightFunction(SHPShapefileRenderer* renderer) const;
    // The OGR geometry type (wkbPoint25D etc. as an unsigned number).
    virtual unsigned getGeometryType() const = 0;
    virtual SHPShapefile* getShapefile() const;

protected:
    void notify();

private:
    SHPObjectDefaultDataPort* m_dataPort;
};

class SHPObjectPersistentGeometryPort : public SHPObjectGeometryPort {
public:
    SHPObjectPersistentGeometryPort(SHPShapefile* shapefile, OGRFeature* feature, SHPObjectDefaultDataPort* dataPort);

    SHPShapefile* getShapefile() const override { return m_shapefile; }
    unsigned getGeometryType() const override;
    void getRepresentativePosition(Vector3f& out) const override;
    void simplify(float tolerance, bool cartesian) override;
    void simplifyToCount(int maxPoints, bool cartesian) override;

    // With ownership the feature takes the geometry itself, else a copy; notifies.
    void setGeometry(OGRGeometry* geometry, bool transferOwnership);
    OGRFeature* feature() const { return m_feature; }

protected:
    // The vertices a simplification works on, as scene points; false for
    // geometry types that are not simplified.
    bool simplificationInput(std::vector<Vector3f>& scene, Vector3d& origin) const;
    void writeSimplified(const std::vector<Vector3f>& kept, const Vector3d& origin, bool cartesian);
    // The points of the representative position of a line with z.
    virtual bool lineIconPosition(Vector3f& out) const;

    OGRFeature* m_feature;
    SHPShapefile* m_shapefile;
};

class SHPLinePersistentGeometryPort : public SHPObjectPersistentGeometryPort {
public:
    using SHPObjectPersistentGeometryPort::SHPObjectPersistentGeometryPort;

    void insertPointNearest(const Vector3f& p) override;
    void insertPoint(int index, const Vector3f& p) override;
    void removePoint(int index) override;
    void setPoint(int index, const Vector3f& p) override;
    void getPoint(Vector3f& out, int index) const override;
    void getPrecisePoint(Vector3d& out, int index) const override;
    void addPoint(const Vector3f& p) override;
    int getNumPoints() const override;
    // The feature's line (a multi-line port: its selected part); null when
    // the feature has none.
    virtual OGRLineString* getLineString() const;
};

// A line string of a multi-line feature, chosen by selectPart (the first
// part at the start, which the height profile, the path video, the GPX
// export and the height-profile flag rely on). For a negative index or one
// past the last part there is no line: every count is 0 and edits do
// nothing. Edits change the selected part in place and keep the others.
class SHPMultiLinePersistentGeometryPort : public SHPLinePersistentGeometryPort {
public:
    using SHPLinePersistentGeometryPort::SHPLinePersistentGeometryPort;

    int getNumParts() const;
    void selectPart(int part) { m_part = part; }
    int selectedPart() const { return m_part; }
    OGRLineString* getLineString() const override;

protected:
    bool lineIconPosition(Vector3f& out) const override;

private:
    int m_part = 0;
};

class SHPPointPersistentGeometryPort : public SHPObjectPersistentGeometryPort {
public:
    using SHPObjectPersistentGeometryPort::SHPObjectPersistentGeometryPort;

    void insertPointNearest(const Vector3f& p) override { setPoint(0, p); }
    void insertPoint(int, const Vector3f& p) override { setPoint(0, p); }
    void setPoint(int index, const Vector3f& p) override;
    void getPoint(Vector3f& out, int index) const override;
    void addPoint(const Vector3f& p) override { setPoint(0, p); }
    int getNumPoints() const override { return 1; }
};

class SHPPolygonGeometryPort {
public:
    virtual ~SHPPolygonGeometryPort() = default;
    virtual void getExteriorRing(std::vector<Vector3f>& out) const;
    virtual void getInteriorRing(std::vector<Vector3f>& out, int ring) const;
    virtual int getNumInteriorRings() const;
    virtual OGRPolygon* getPolygon() const = 0;
};

class SHPPolygonPersistentGeometryPort : public SHPPolygonGeometryPort, public SHPObjectPersistentGeometryPort {
public:
    using SHPObjectPersistentGeometryPort::SHPObjectPersistentGeometryPort;

    void getPoint(Vector3f&, int) const override { }
    void getRepresentativePosition(Vector3f&) const override { }
    int getNumPoints() const override { return 0; }
    OGRPolygon* getPolygon() const override;
};

class SHPMultiPolygonPolygonPersistentGeometryPort : public SHPPolygonPersistentGeometryPort {
public:
    SHPMultiPolygonPolygonPersistentGeometryPort(
        SHPShapefile* shapefile, OGRFeature* feature, SHPObjectDefaultDataPort* dataPort, int partIndex);
    OGRPolygon* getPolygon() const override;
    int partIndex() const { return m_partIndex; }

private:
    int m_partIndex;
};

class SHPMultiPolygonGeometryPort {
public:
    virtual ~SHPMultiPolygonGeometryPort() = default;
    virtual int getNumPolygons() const = 0;
    // A port of polygon i, owned by the caller.
    virtual SHPMultiPolygonPolygonPersistentGeometryPort* createPolygonPort(int i) const = 0;
};

class SHPMultiPolygonPersistentGeometryPort : public SHPMultiPolygonGeometryPort, public SHPObjectPersistentGeometryPort {
public:
    using SHPObjectPersistentGeometryPort::SHPObjectPersistentGeometryPort;

    void getPoint(Vector3f&, int) const override { }
    void getRepresentativePosition(Vector3f&) const override { }
    int getNumPoints() const override { return 0; }
    int getNumPolygons() const override;
    SHPMultiPolygonPolygonPersistentGeometryPort* createPolygonPort(int i) const override;
};

// The points of a multi-point geometry, one port each (SHPMultiPoint draws
// them).
class SHPMultiPointGeometryPort {
public:
    virtual ~SHPMultiPointGeometryPort() = default;
    virtual int getNumParts() const = 0;
    // A port of point i (its vertex 0), owned by the caller.
    virtual SHPObjectGeometryPort* createPart(int i) const = 0;
};

} // namespace shp
