#pragma once
// Simplifies the line strings of an OGR geometry to a tolerance in metres
// (simplifyPolyline over full three-dimensional distances), the vertices
// taken as (x, y, z * height scale) in the geometry's spatial reference.
// Line strings and multi-line strings are simplified; other types are left
// as they are with a note on standard output.
//
//   shp::SHPGeometrySimplifier simplifier(geometry, 0.1);
//   simplifier.simplify(5.0);
//   OGRGeometry* simplified = simplifier.geometry(); // the caller's
//
// The simplifier deletes no geometry: the given one stays its owner's, and
// a simplified one made by simplify becomes the caller's too.

class OGRCoordinateTransformation;
class OGRGeometry;
class OGRLineString;

namespace shp {

class SHPGeometrySimplifier {
public:
    SHPGeometrySimplifier(OGRGeometry* geometry, double heightScale);
    virtual ~SHPGeometrySimplifier();
    SHPGeometrySimplifier(const SHPGeometrySimplifier&) = delete;
    SHPGeometrySimplifier& operator=(const SHPGeometrySimplifier&) = delete;

    // False, with a warning and the geometry unchanged, when the geometry
    // has no spatial reference that can be taken to WGS 84 or its type is
    // not simplified.
    bool simplify(double tolerance);
    // The geometry: the given one, or after a simplification the new one.
    OGRGeometry* geometry() const { return m_geometry; }

private:
    OGRLineString* simplifyLine(const OGRLineString& line, float tolerance) const;

    OGRGeometry* m_geometry;
    double m_heightScale;
    OGRCoordinateTransformation* m_toWgs84 = nullptr;
    OGRCoordinateTransformation* m_fromWgs84 = nullptr;
};

} // namespace shp
