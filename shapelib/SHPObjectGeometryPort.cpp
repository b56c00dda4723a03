/*
 * Reads and edits the OGR geometry of a feature for points, lines, multi-lines and polygons. A
 * point travels from file coordinates through the shapefile's scaling and toWGS84 to cartesian
 * space, each stage built on the one before, so a port that supplies getPoint has the rest. Edits
 * act on the feature's geometry and end in notify, which raises the data port's geometry counter
 * and so tells the shapefile. Line access goes through getLineString and polygon access through
 * getPolygon, which is how one part of a multi-geometry is handled like a single one.
 */
#include "shapelib/SHPObjectGeometryPort.h"

#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"
#include "foundation/Log.h"
#include "shapelib/SHPFieldMapping.h"
#include "shapelib/SHPLineLengthTable.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPPolylineTools.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <cmath>
#include <limits>

namespace shp {

namespace {

// ICON_POS kept within the line: a fraction outside 0 .. 1 would put the
// icon at the file's origin.
float iconFraction(const SHPObjectDataPort* port)
{
    // Without a port the icon sits in the middle. 1.5 becomes 1 and -0.2 becomes 0; NaN fails both
    // comparisons and also becomes 0.
    const float f = port ? port->getIconPosition() : 0.5f;
    return f >= 0.0f && f <= 1.0f ? f : (f > 1.0f ? 1.0f : 0.0f);
}

} // namespace

// ---- interface ----

SHPObjectGeometryPort::~SHPObjectGeometryPort() = default;

SHPShapefile* SHPObjectGeometryPort::getShapefile() const
{
    return m_dataPort ? m_dataPort->getShapefile() : nullptr;
}

void SHPObjectGeometryPort::notify()
{
    if (m_dataPort)
        m_dataPort->notifyChanged(0);
}

void SHPObjectGeometryPort::getScaledPoint(Vector3f& out, int index) const
{
    Vector3f p;
    getPoint(p, index);
    const SHPShapefile* file = getShapefile();
    out = file ? file->scalePoint(p) : p;
}

void SHPObjectGeometryPort::getGeodeticPoint(Vector3d& out, int index) const
{
    Vector3f scaled;
    getScaledPoint(scaled, index);
    const SHPShapefile* file = getShapefile();
    const Vector3d p(scaled.x, scaled.y, scaled.z);
    // Without a shapefile x and y are just swapped: a file point (10, 50, 3) gives (50, 10, 3),
    // with no change of reference system.
    out = file ? file->toWGS84(p) : Vector3d(p.y, p.x, p.z);
}

void SHPObjectGeometryPort::getPrecisePoint(Vector3d& out, int index) const
{
    // out is also an input: a getPoint that rejects the index leaves p alone, so the caller gets
    // its own value back, rounded to float.
    Vector3f p(float(out.x), float(out.y), float(out.z));
    getPoint(p, index);
    out = Vector3d(p.x, p.y, p.z);
}

void SHPObjectGeometryPort::getCartesianPoint(Vector3d& out, int index, const Datum& datum) const
{
    Vector3d g;
    getGeodeticPoint(g, index);
    datum.geodeticToCartesian(g.x, g.y, g.z, out);
}

std::unique_ptr<HeightFunction> SHPObjectGeometryPort::createHeightFunction(SHPShapefileRenderer* renderer) const
{
    // The function keeps the bare renderer pointer, so it must not be used after the renderer is
    // gone. Without a renderer heights are 0.
    return std::make_unique<HeightFunction>([renderer](const Vector3d& p) {
        return renderer ? renderer->heightAt(p) : Vector3d(p.x, p.y, 0.0);
    });
}

// ---- persistent ports ----

SHPObjectPersistentGeometryPort::SHPObjectPersistentGeometryPort(
    SHPShapefile* shapefile, OGRFeature* feature, SHPObjectDefaultDataPort* dataPort)
    : SHPObjectGeometryPort(dataPort)
    , m_feature(feature)
    , m_shapefile(shapefile)
{
}

unsigned SHPObjectPersistentGeometryPort::getGeometryType() const
{
    if (m_feature) {
        if (const OGRGeometry* g = m_feature->GetGeometryRef())
            return unsigned(g->getGeometryType());
        if (const OGRFeatureDefn* defn = m_feature->GetDefnRef())
            return unsigned(defn->GetGeomType());
    }
    return 0u;
}

void SHPObjectPersistentGeometryPort::setGeometry(OGRGeometry* geometry, bool transferOwnership)
{
    if (!m_feature)
        return;
    // With transferOwnership the feature keeps this very geometry and the caller must not delete
    // it; otherwise it stores a copy. Either way, pointers obtained earlier from getLineString or
    // getPolygon must not be used afterwards.
    if (transferOwnership)
        m_feature->SetGeometryDirectly(geometry);
    else
        m_feature->SetGeometry(geometry);
    notify();
}

bool SHPObjectPersistentGeometryPort::lineIconPosition(Vector3f& out) const
{
    const SHPObjectDataPort* port = getDataPort();
    out = SHPLineLengthTable(*this).pointAt(iconFraction(port));
    return true;
}

// Finds the spot that stands for the whole geometry: a point gives itself with a height, 3D lines
// and 3D multi-lines give their icon position, other geometries the centre of their envelope at
// height 0.
void SHPObjectPersistentGeometryPort::getRepresentativePosition(Vector3f& out) const
{
    const OGRGeometry* g = m_feature ? m_feature->GetGeometryRef() : nullptr;
    if (!g) {
        out = Vector3f();
        return;
    }
    OGREnvelope envelope;
    g->getEnvelope(&envelope);
    float height = 0.0f;
    const unsigned type = unsigned(g->getGeometryType());
    if (type == 1u || type == 0x80000001u) {
        const OGRPoint* point = g->toPoint();
        Vector3f p(float(point->getX()), float(point->getY()), float(point->getZ()));
        if (m_shapefile)
            p = m_shapefile->scalePoint(p);
        // A stored height wins. Exactly 0 counts as no height, and the terrain is asked at the
        // point instead.
        if (p.z != 0.0f) {
            height = p.z;
        } else if (m_shapefile) {
            const Vector3d geodetic = m_shapefile->toWGS84(Vector3d(p.x, p.y, 0.0));
            SHPTerrainInfo* info = SHPTerrainInfo::instance();
            HeightQuery* query = info ? info->heightQuery() : nullptr;
            // The coverage is asked first and the result tested, so that a height that is not
            // finite does not reach the position; height then stays 0.
            if (query && query->covers(GeodCoordf(float(geodetic.x), float(geodetic.y)))) {
                const float h = query->getHeight(float(geodetic.x), float(geodetic.y));
                if (std::isfinite(h))
                    height = h;
            }
        }
    } else if (type == 0x80000002u || type == 0x80000005u) {
        if (lineIconPosition(out))
            return;
    }
    out = Vector3f(float((envelope.MinX + envelope.MaxX) / 2), float((envelope.MinY + envelope.MaxY) / 2), height);
}

// Prepares the vertices for simplify and simplifyToCount. On false both leave the geometry
// untouched and send no notice. origin must go back to writeSimplified unchanged, which adds it
// again.
bool SHPObjectPersistentGeometryPort::simplificationInput(std::vector<Vector3f>& scene, Vector3d& origin) const
{
    const OGRGeometry* g = m_feature ? m_feature->GetGeometryRef() : nullptr;
    if (!g || !m_shapefile)
        return false;
    const unsigned type = unsigned(g->getGeometryType());
    SHPShapefileRenderer* renderer = m_shapefile->getRenderer();
    origin = renderer ? SHPShapefileRenderer::sceneOrigin() : Vector3d();
    const Datum& datum = defaultShapeDatum();
    std::vector<Vector3d> cartesian;
    if (type == 1u || type == 0x80000001u) {
        const OGRPoint* p = g->toPoint();
        cartesian.push_back(m_shapefile->toCartesian(Vector3d(p->getX(), p->getY(), p->getZ()), datum));
    } else if (type == 2u || type == 0x80000002u) {
        const OGRLineString* line = g->toLineString();
        for (int i = 0; i < line->getNumPoints(); ++i) {
            const Vector3f s = m_shapefile->scalePoint(
                Vector3f(float(line->getX(i)), float(line->getY(i)), float(line->getZ(i))));
            cartesian.push_back(m_shapefile->toCartesian(Vector3d(s.x, s.y, s.z), datum));
        }
    } else {
        return false;
    }
    scene.clear();
    // The subtraction runs in double before narrowing: at a coordinate of 6000000 a float moves in
    // steps of 0.5, while near the origin the fine detail survives.
    for (const Vector3d& c : cartesian)
        scene.push_back(Vector3f(c - origin));
    return true;
}

void SHPObjectPersistentGeometryPort::writeSimplified(
    const std::vector<Vector3f>& kept, const Vector3d& origin, bool cartesian)
{
    // m_feature is not tested here, because simplificationInput has returned true before, which
    // needs a feature. The reference is fetched and assigned to the new line before setGeometry
    // lets go of the old geometry.
    const OGRGeometry* old = m_feature->GetGeometryRef();
    OGRSpatialReference* reference = old ? old->getSpatialReference() : nullptr;
    auto* line = new OGRLineString();
    if (cartesian)
        logging::warning(logging::Normal) << "output will be in cartesian space and will thus get no spatial reference";
    for (const Vector3f& k : kept) {
        const Vector3d c = Vector3d(k.x, k.y, k.z) + origin;
        if (cartesian) {
            line->addPoint(c.x, c.y, c.z);
        } else {
            const Vector3d layer = m_shapefile->toGeodetic(c, defaultShapeDatum());
            line->addPoint(layer.x, layer.y, layer.z);
        }
    }
    if (!cartesian && reference)
        line->assignSpatialReference(reference);
    setGeometry(line, true);
}

void SHPObjectPersistentGeometryPort::simplify(float tolerance, bool cartesian)
{
    std::vector<Vector3f> scene;
    Vector3d origin;
    if (!simplificationInput(scene, origin))
        return;
    std::vector<Vector3f> kept;
    simplifyPoints(scene, kept, tolerance);
    writeSimplified(kept, origin, cartesian);
}

void SHPObjectPersistentGeometryPort::simplifyToCount(int maxPoints, bool cartesian)
{
    std::vector<Vector3f> scene;
    Vector3d origin;
    if (!simplificationInput(scene, origin))
        return;
    // A line always keeps its two end points: asking for fewer is asking
    // for those two.
    const std::size_t target = std::size_t(std::max(maxPoints, 2));
    float tolerance = 1.0f;
    std::vector<Vector3f> kept;
    // Each pass starts again from the full scene, not from the last result. If the passes run out
    // or the tolerance stops growing, more than target points may remain.
    for (int pass = 0; pass < 200; ++pass) {
        simplifyPoints(scene, kept, tolerance);
        if (kept.size() <= target)
            break;
        // Grows by the ratio of kept to wanted points: 400 kept for a target of 100 raise 1 to 4,
        // and 150 kept then raise it to 6.
        const float next = tolerance * float(kept.size()) / float(target);
        if (!(next > tolerance) || !std::isfinite(next))
            break;
        tolerance = next;
    }
    writeSimplified(kept, origin, cartesian);
}

// ---- lines ----

OGRLineString* SHPLinePersistentGeometryPort::getLineString() const
{
    OGRGeometry* g = m_feature ? m_feature->GetGeometryRef() : nullptr;
    // Flattened, so 2D and 3D lines both pass. The pointer belongs to the feature, and editing the
    // line edits the feature in place.
    if (!g || wkbFlatten(g->getGeometryType()) != wkbLineString)
        return nullptr;
    return g->toLineString();
}

int SHPLinePersistentGeometryPort::getNumPoints() const
{
    const OGRLineString* line = getLineString();
    return line ? line->getNumPoints() : 0;
}

void SHPLinePersistentGeometryPort::getPoint(Vector3f& out, int index) const
{
    const OGRLineString* line = getLineString();
    // A wrong index leaves out as it was; there is no error.
    if (!line || index < 0 || index >= line->getNumPoints())
        return;
    out = Vector3f(float(line->getX(index)), float(line->getY(index)), float(line->getZ(index)));
}

void SHPLinePersistentGeometryPort::getPrecisePoint(Vector3d& out, int index) const
{
    const OGRLineString* line = getLineString();
    if (!line || index < 0 || index >= line->getNumPoints())
        return;
    out = Vector3d(line->getX(index), line->getY(index), line->getZ(index));
}

void SHPLinePersistentGeometryPort::insertPoint(int index, const Vector3f& p)
{
    // An index of 0 or less puts p first, one past the end puts it last; A B C with index 1
    // becomes A P B C.
    OGRLineString* line = getLineString();
    if (!line)
        return;
    // In place: the line may be one part of a multi-line, whose other parts
    // stay as they are.
    std::vector<Vector3d> points;
    const int n = line->getNumPoints();
    for (int i = 0; i < n && i < index; ++i)
        points.push_back(Vector3d(line->getX(i), line->getY(i), line->getZ(i)));
    points.push_back(Vector3d(p.x, p.y, p.z));
    for (int i = std::max(index, 0); i < n; ++i)
        points.push_back(Vector3d(line->getX(i), line->getY(i), line->getZ(i)));
    // empty keeps the line object itself, so the geometry that contains it still points to it.
    line->empty();
    for (const Vector3d& q : points)
        line->addPoint(q.x, q.y, q.z);
    notify();
}

void SHPLinePersistentGeometryPort::removePoint(int index)
{
    OGRLineString* line = getLineString();
    if (!line)
        return;
    std::vector<Vector3d> points;
    for (int i = 0; i < line->getNumPoints(); ++i)
        if (i != index)
            points.push_back(Vector3d(line->getX(i), line->getY(i), line->getZ(i)));
    line->empty();
    for (const Vector3d& q : points)
        line->addPoint(q.x, q.y, q.z);
    notify();
}

void SHPLinePersistentGeometryPort::setPoint(int index, const Vector3f& p)
{
    OGRLineString* line = getLineString();
    // An index equal to the number of points is let through: OGR then extends the line by one
    // point.
    if (!line || index < 0 || index > line->getNumPoints())
        return;
    line->setPoint(index, p.x, p.y, p.z);
    notify();
}

void SHPLinePersistentGeometryPort::addPoint(const Vector3f& p)
{
    OGRLineString* line = getLineString();
    if (!line)
        return;
    line->addPoint(p.x, p.y, p.z);
    notify();
}

// Puts p into the segment it lies closest to, measured in cartesian space with heights set to 0,
// so height differences do not sway the choice. p itself is stored with its height.
void SHPLinePersistentGeometryPort::insertPointNearest(const Vector3f& p)
{
    OGRLineString* line = getLineString();
    if (!line)
        return;
    const int n = line->getNumPoints();
    if (n < 2 || !m_shapefile) {
        addPoint(p);
        return;
    }
    const Datum& datum = defaultShapeDatum();
    const Vector3d target = m_shapefile->toCartesian(Vector3d(p.x, p.y, 0.0), datum);
    auto flat = [&](int i) {
        const Vector3f s
            = m_shapefile->scalePoint(Vector3f(float(line->getX(i)), float(line->getY(i)), float(line->getZ(i))));
        return m_shapefile->toCartesian(Vector3d(s.x, s.y, 0.0), datum);
    };
    double best = 3.4028235e38;
    int bestSegment = 0;
    Vector3d a = flat(0);
    for (int i = 0; i + 1 < n; ++i) {
        const Vector3d b = flat(i + 1);
        const double d = pointSegmentDistance(target, a, b);
        // Strictly smaller, so of two equally near segments the earlier one wins, as at a shared
        // vertex.
        if (d < best) {
            best = d;
            bestSegment = i;
        }
        a = b;
    }
    // Segment 2 joins points 2 and 3, so p becomes point 3. insertPoint sends the notice.
    insertPoint(bestSegment + 1, p);
}

int SHPMultiLinePersistentGeometryPort::getNumParts() const
{
    const OGRGeometry* g = m_feature ? m_feature->GetGeometryRef() : nullptr;
    if (!g || wkbFlatten(g->getGeometryType()) != wkbMultiLineString)
        return 0;
    return g->toMultiLineString()->getNumGeometries();
}

OGRLineString* SHPMultiLinePersistentGeometryPort::getLineString() const
{
    OGRGeometry* g = m_feature ? m_feature->GetGeometryRef() : nullptr;
    if (!g)
        return nullptr;
    // A plain line is accepted whatever m_part says; the part number counts only for a multi-line.
    if (wkbFlatten(g->getGeometryType()) == wkbLineString)
        return g->toLineString();
    if (wkbFlatten(g->getGeometryType()) != wkbMultiLineString)
        return nullptr;
    OGRMultiLineString* multi = g->toMultiLineString();
    if (m_part < 0 || m_part >= multi->getNumGeometries())
        return nullptr;
    return multi->getGeometryRef(m_part);
}

bool SHPMultiLinePersistentGeometryPort::lineIconPosition(Vector3f& out) const
{
    // The part the height profile runs along: the longest one.
    const int parts = getNumParts();
    if (parts <= 1)
        return SHPObjectPersistentGeometryPort::lineIconPosition(out);
    // A separate port does the measuring, so the part selected in this one stays untouched. It has
    // no data port, so the icon fraction is asked of this port below.
    SHPMultiLinePersistentGeometryPort probe(m_shapefile, m_feature, nullptr);
    // Below a length of 0, so that parts without length still yield part 0. Lengths 40, 90 and 90
    // choose part 1.
    double longest = -1.0;
    int chosen = 0;
    for (int i = 0; i < parts; ++i) {
        probe.selectPart(i);
        const double length = SHPLineLengthTable(probe).totalLength();
        if (length > longest) {
            longest = length;
            chosen = i;
        }
    }
    probe.selectPart(chosen);
    const SHPObjectDataPort* port = getDataPort();
    out = SHPLineLengthTable(probe).pointAt(iconFraction(port));
    return true;
}

// ---- points ----

void SHPPointPersistentGeometryPort::setPoint(int, const Vector3f& p)
{
    // The index is ignored, as a point has one position. A missing geometry or one of another type
    // is replaced by a new 3D point; an existing point is changed in place.
    OGRGeometry* g = m_feature ? m_feature->GetGeometryRef() : nullptr;
    if (!g || wkbFlatten(g->getGeometryType()) != wkbPoint) {
        auto* point = new OGRPoint(p.x, p.y, p.z);
        if (m_shapefile && m_shapefile->getSpatialReference())
            point->assignSpatialReference(m_shapefile->getSpatialReference());
        if (m_feature)
            m_feature->SetGeometryDirectly(point);
        else
            delete point;
    } else {
        OGRPoint* point = g->toPoint();
        point->setX(p.x);
        point->setY(p.y);
        point->setZ(p.z);
        point->set3D(TRUE);
    }
    notify();
}

void SHPPointPersistentGeometryPort::getPoint(Vector3f& out, int) const
{
    const OGRGeometry* g = m_feature ? m_feature->GetGeometryRef() : nullptr;
    if (!g || wkbFlatten(g->getGeometryType()) != wkbPoint)
        return;
    const OGRPoint* p = g->toPoint();
    out = Vector3f(float(p->getX()), float(p->getY()), float(p->getZ()));
}

// ---- polygons ----

namespace {

void ringPoints(const OGRLinearRing* ring, std::vector<Vector3f>& out)
{
    // Cleared first, so a null ring gives an empty list and not the caller's former points. The
    // points come as stored, with the repeated closing point if the ring has one.
    out.clear();
    if (!ring)
        return;
    for (int i = 0; i < ring->getNumPoints(); ++i)
        out.push_back(Vector3f(float(ring->getX(i)), float(ring->getY(i)), float(ring->getZ(i))));
}

} // namespace

void SHPPolygonGeometryPort::getExteriorRing(std::vector<Vector3f>& out) const
{
    const OGRPolygon* polygon = getPolygon();
    ringPoints(polygon ? polygon->getExteriorRing() : nullptr, out);
}

int SHPPolygonGeometryPort::getNumInteriorRings() const
{
    const OGRPolygon* polygon = getPolygon();
    return polygon ? polygon->getNumInteriorRings() : 0;
}

void SHPPolygonGeometryPort::getInteriorRing(std::vector<Vector3f>& out, int ring) const
{
    if (ring < 0 || ring >= getNumInteriorRings()) {
        logging::warning(logging::Normal) << "A polygon ring is requested which doesn't exist. Ring number: " << ring;
        out.clear();
        return;
    }
    // getPolygon cannot be null here: without a polygon the ring count is 0 and the test above has
    // returned.
    ringPoints(getPolygon()->getInteriorRing(ring), out);
}

OGRPolygon* SHPPolygonPersistentGeometryPort::getPolygon() const
{
    OGRGeometry* g = m_feature ? m_feature->GetGeometryRef() : nullptr;
    if (!g || wkbFlatten(g->getGeometryType()) != wkbPolygon)
        return nullptr;
    return g->toPolygon();
}

SHPMultiPolygonPolygonPersistentGeometryPort::SHPMultiPolygonPolygonPersistentGeometryPort(
    SHPShapefile* shapefile, OGRFeature* feature, SHPObjectDefaultDataPort* dataPort, int partIndex)
    : SHPPolygonPersistentGeometryPort(shapefile, feature, dataPort)
    , m_partIndex(partIndex)
{
}

OGRPolygon* SHPMultiPolygonPolygonPersistentGeometryPort::getPolygon() const
{
    OGRGeometry* g = m_feature ? m_feature->GetGeometryRef() : nullptr;
    if (!g || !OGR_GT_IsSubClassOf(wkbFlatten(g->getGeometryType()), wkbGeometryCollection))
        return nullptr;
    OGRGeometryCollection* collection = g->toGeometryCollection();
    if (m_partIndex < 0 || m_partIndex >= collection->getNumGeometries())
        return nullptr;
    OGRGeometry* part = collection->getGeometryRef(m_partIndex);
    // A collection may hold other types; such a part gives null and reads as a polygon without
    // rings.
    return wkbFlatten(part->getGeometryType()) == wkbPolygon ? part->toPolygon() : nullptr;
}

int SHPMultiPolygonPersistentGeometryPort::getNumPolygons() const
{
    const OGRGeometry* g = m_feature ? m_feature->GetGeometryRef() : nullptr;
    if (!g || !OGR_GT_IsSubClassOf(wkbFlatten(g->getGeometryType()), wkbGeometryCollection))
        return 0;
    return g->toGeometryCollection()->getNumGeometries();
}

// The caller owns the new port. It shares this port's feature and data port, so edits through it
// are announced in the same place, and it must not be used after they are gone.
SHPMultiPolygonPolygonPersistentGeometryPort* SHPMultiPolygonPersistentGeometryPort::createPolygonPort(int i) const
{
    return new SHPMultiPolygonPolygonPersistentGeometryPort(m_shapefile, m_feature, getDataPort(), i);
}

} // namespace shp
