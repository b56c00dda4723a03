/*
 * Turns the rings of area features into scene points and draws them from a cached list. Each draw
 * asks sceneRings() for the list, which compares the recorded state of the last conversion with
 * the present one and converts again only on a difference. A conversion goes through the virtual
 * collectRings(), so single and multi-part areas share the caching and drawing and differ only in
 * which polygons they hand to appendPolygon(). There each ring is either draped over the terrain
 * or placed at its own heights, depending on whether the geometry type carries Z.
 */
#include "shapelib/SHPPolygon.h"

#include "engine/gl/GLColorPickBuffer.h"
#include "foundation/Log.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPFieldMapping.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPPolylineTools.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"

#include <GL/glew.h>
#include <ogr_core.h>

#include <memory>

namespace shp {

namespace {

// Rings longer than this are drawn without the crossing test, whose cost
// grows with the square of the ring's length.
constexpr std::size_t kMaxCheckedRing = 4096;
// The most points a ring laid on the terrain takes (a longer one takes
// longer steps).
constexpr std::size_t kMaxDrapedRing = 20000;

// Twice the signed area of the triangle a, b, c in x and y: positive when c lies left of a to b, 0
// when the three are in line. For (0,0), (2,0), (1,1) it gives 2.
double orientation(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}

// Tests only the bounding rectangle, so p must already be known to lie on the line through a and
// b.
bool onSegment(const Vector3f& a, const Vector3f& b, const Vector3f& p)
{
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y
        && p.y <= std::max(a.y, b.y);
}

// A true crossing needs the ends of each segment on opposite sides of the other; the zero cases
// then catch touching and overlapping ends. For (0,0)-(2,2) and (0,2)-(2,0) the signs are +4, -4,
// -4, +4, so they cross.
bool segmentsMeet(const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& d)
{
    const double o1 = orientation(a, b, c), o2 = orientation(a, b, d);
    const double o3 = orientation(c, d, a), o4 = orientation(c, d, b);
    if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0)))
        return true;
    return (o1 == 0 && onSegment(a, b, c)) || (o2 == 0 && onSegment(a, b, d)) || (o3 == 0 && onSegment(c, d, a))
        || (o4 == 0 && onSegment(c, d, b));
}

} // namespace

SHPPolygon::SHPPolygon(SHPShapefile* shapefile, SHPObjectDataPort* dataPort)
    : SHPObject(shapefile, dataPort)
{
    // Faces are seen through: the relief stays visible under a lake. The
    // colour in use takes the half opacity at once, not only at the next
    // change of the selection state.
    m_normalColor.w = 0.5f;
    if (m_selectionState == 0)
        m_currentColor.w = 0.5f;
    if (shapefile)
        shapefile->setFlag(SHPShapefile::HoldsPolygons);
}

SHPPolygon::~SHPPolygon() = default;

const std::vector<Vector3f>* SHPPolygon::getStencilGeometry(SHPShapefileRenderer*) { return &m_noVertices; }

bool SHPPolygon::crossesItself(const std::vector<Vector3f>& ring)
{
    std::size_t n = ring.size();
    if (n > 1 && ring.front().x == ring.back().x && ring.front().y == ring.back().y)
        --n; // the closing point repeats the first
    // A triangle has no two segments without a common corner, so it cannot fail the test. An
    // overlong ring is reported as not crossing and therefore gets drawn.
    if (n < 4 || n > kMaxCheckedRing)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const Vector3f& a = ring[i];
        const Vector3f& b = ring[(i + 1) % n];
        // Neighbouring segments share a corner; every other pair must not meet.
        for (std::size_t j = i + 2; j < n; ++j) {
            // The last segment ends at point 0, where the first begins, so these two are
            // neighbours although their indices are far apart.
            if (i == 0 && j == n - 1)
                continue;
            if (segmentsMeet(a, b, ring[j], ring[(j + 1) % n]))
                return true;
        }
    }
    return false;
}

bool SHPPolygon::ringsStale(const SHPShapefileRenderer* renderer) const
{
    if (!m_converted || m_geometryDirty || renderer != m_convertedFor)
        return true;
    if (m_dataPort
        && (m_dataPort->getChangeCounter(0) != m_convertedGeometry
            || m_dataPort->getChangeCounter(1) != m_convertedAttributes))
        return true;
    const Vector3d origin = SHPShapefileRenderer::sceneOrigin();
    // Scene points depend on the origin, so a moved origin outdates them all. Writing the test as
    // a negated equality also makes a NaN origin count as stale.
    if (!(origin.x == m_convertedOrigin.x && origin.y == m_convertedOrigin.y && origin.z == m_convertedOrigin.z))
        return true;
    return m_shapefile && m_shapefile->heightScale() != m_convertedScale;
}

void SHPPolygon::appendPolygon(const SHPPolygonGeometryPort& polygon, SHPShapefileRenderer* renderer)
{
    std::vector<Vector3f> ring;
    polygon.getExteriorRing(ring);
    if (ring.empty())
        return; // without an outer ring the inner ones bound nothing
    const float extrusion = m_dataPort ? m_dataPort->getExtrusion() : 0.0f;
    const SHPObjectGeometryPort* port = m_dataPort ? m_dataPort->getGeometryPort() : nullptr;
    const bool onTerrain = port && !OGR_GT_HasZ(OGRwkbGeometryType(port->getGeometryType()));
    const std::size_t least = m_outline ? 2 : 3;
    const int inner = polygon.getNumInteriorRings();
    // Round -1 is the outer ring already read above. A ring that is too short or crosses itself is
    // skipped alone; the others are still added.
    for (int r = -1; r < inner; ++r) {
        if (r >= 0)
            polygon.getInteriorRing(ring, r);
        if (ring.size() < least)
            continue;
        if (!m_outline && crossesItself(ring)) {
            ++m_crossingRings;
            continue;
        }
        std::vector<Vector3f> scene;
        scene.reserve(ring.size());
        if (onTerrain) {
            // An area without heights of its own lies on the terrain, raised
            // by its extrusion as the areas with heights are: its outline
            // is laid over the ground as the lines of the layer are.
            const double sx = renderer->scaleX(), sy = renderer->scaleY();
            std::vector<Vector3d> planar, draped;
            planar.reserve(ring.size());
            for (const Vector3f& p : ring) {
                const Vector3f q = m_shapefile->scalePoint(p);
                const Vector3d g = m_shapefile->toWGS84(Vector3d(q.x, q.y, double(q.z)));
                // Planar x is longitude and y is latitude, while toWGS84 and geodeticToScene put
                // latitude first; hence the swap here and its reverse after draping.
                planar.emplace_back(g.y * sx, g.x * sy, g.z);
            }
            SHPTerrainInfo* info = SHPTerrainInfo::instance();
            // The result can be ignored: on failure draped holds the planar points unchanged, and
            // the ring is drawn at its own heights.
            drapePlanarPoints(draped, planar, info ? info->heightQuery() : nullptr, sx, sy,
                settings::measurePrecisionHigh(), kMaxDrapedRing);
            // The extrusion is added only now, because draping replaces the heights and would lose
            // an earlier addition.
            for (const Vector3d& d : draped)
                scene.push_back(Vector3f(renderer->geodeticToScene(d.y / sy, d.x / sx, d.z + double(extrusion), true)));
        } else {
            for (const Vector3f& p : ring) {
                const Vector3f q = m_shapefile->scalePoint(p);
                // Added after scalePoint, so the extrusion itself is not subject to the layer's
                // scaling.
                const Vector3d g = m_shapefile->toWGS84(Vector3d(q.x, q.y, double(q.z) + double(extrusion)));
                scene.push_back(Vector3f(renderer->geodeticToScene(g.x, g.y, g.z, true)));
            }
        }
        m_rings.push_back(std::move(scene));
    }
}

void SHPPolygon::collectRings(SHPShapefileRenderer* renderer)
{
    const auto* polygon
        = dynamic_cast<const SHPPolygonGeometryPort*>(m_dataPort ? m_dataPort->getGeometryPort() : nullptr);
    if (polygon)
        appendPolygon(*polygon, renderer);
}

void SHPPolygon::convertRings(SHPShapefileRenderer* renderer)
{
    m_rings.clear();
    m_crossingRings = 0;
    if (m_shapefile)
        collectRings(renderer);
    if (m_crossingRings > 0)
        logging::warning(logging::Normal)
            << "Polygon of object " << getId() << ": " << m_crossingRings << " ring(s) crossing themselves left out";
    ++m_conversions;
    // Set even when no ring came out, so that an object without drawable rings is not converted
    // again every frame. The values recorded below are the ones ringsStale() compares.
    m_converted = true;
    m_geometryDirty = false;
    m_convertedFor = renderer;
    m_convertedOrigin = SHPShapefileRenderer::sceneOrigin();
    m_convertedScale = m_shapefile ? m_shapefile->heightScale() : 0.0;
    m_convertedGeometry = m_dataPort ? m_dataPort->getChangeCounter(0) : 0;
    m_convertedAttributes = m_dataPort ? m_dataPort->getChangeCounter(1) : 0;
}

const std::vector<std::vector<Vector3f>>* SHPPolygon::sceneRings()
{
    SHPShapefileRenderer* renderer = renderContext(false);
    if (!renderer)
        return nullptr;
    if (ringsStale(renderer))
        convertRings(renderer);
    return &m_rings;
}

void SHPPolygon::renderFlat()
{
    if (!renderContext())
        return; // logged
    const std::vector<std::vector<Vector3f>>* rings = sceneRings();
    if (!rings || rings->empty())
        return;
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    // Blending stays off while picking, since mixing would alter the colours that picking reads
    // back.
    if (!pickIsActive())
        glEnable(GL_BLEND);
    for (const std::vector<Vector3f>& ring : *rings) {
        glBegin(m_outline ? GL_LINE_STRIP : GL_TRIANGLE_FAN);
        for (const Vector3f& p : ring)
            glVertex3f(p.x, p.y, p.z);
        glEnd();
    }
    glPopAttrib();
}

// ---- multi-polygons ----

void SHPMultiPolygon::collectRings(SHPShapefileRenderer* renderer)
{
    const auto* multi
        = dynamic_cast<const SHPMultiPolygonGeometryPort*>(m_dataPort ? m_dataPort->getGeometryPort() : nullptr);
    if (!multi)
        return;
    for (int i = 0; i < multi->getNumPolygons(); ++i) {
        // The port made for each part is owned here and freed after its rings are copied.
        // Extrusion and geometry type still come from the object's own data port, so they apply to
        // all parts alike.
        const std::unique_ptr<SHPMultiPolygonPolygonPersistentGeometryPort> polygon(multi->createPolygonPort(i));
        if (polygon)
            appendPolygon(*polygon, renderer);
    }
}

} // namespace shp
