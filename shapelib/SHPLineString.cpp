/*
 * Turns the points of a line feature into triangle strips and draws them with OpenGL: as a volume
 * stencilled onto the terrain, a raised band with walls, a flat band, or through a special style
 * object. For the volume and the walls, points are smoothed, simplified or draped in planar
 * coordinates, then become origin-relative scene points to which buildBand gives width.
 * getStencilGeometry and getExtrudedGeometry fill the same m_sceneVertices under the same dirty
 * flags, and the matching render method uploads and draws them. A switch between these two forms
 * therefore needs m_geometryDirty set again.
 */
#include "shapelib/SHPLineString.h"

#include "engine/geo/Datum.h"
#include "engine/gl/GLColorPickBuffer.h"
#include "foundation/Log.h"
#include "shapelib/OrientedBoundingBox.h"
#include "shapelib/MultipointVolumeRendering.h"
#include "shapelib/OGR_GPX_Driver.h"
#include "shapelib/SHPFieldMapping.h"
#include "shapelib/SHPIcon.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPPolylineTools.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPVertexHandle.h"
#include "shapelib/TexturedLineRenderingStyle.h"

#include <GL/glew.h>
#include <gdal_priv.h>

#include <algorithm>
#include <cmath>

namespace shp {

namespace {

// A type code other than these two counts as having no heights, which makes prepareLinePoints
// drape the line on the terrain.
bool hasZ(unsigned type) { return type == 0x80000002u || type == 0x80000005u; }

// The lines of a GPX file lie on the terrain whatever heights their points
// have: the driver gives each point the terrain height under it, which
// between two points of a track says nothing of the ground.
bool laidOnTerrain(const SHPShapefile* file)
{
    const GDALDataset* source = file ? file->dataSource() : nullptr;
    const GDALDriver* driver = source ? const_cast<GDALDataset*>(source)->GetDriver() : nullptr;
    return driver && EQUAL(const_cast<GDALDriver*>(driver)->GetDescription(), OGR_GPX_Driver::kName);
}

// A vector of almost no length gives the zero vector instead of a division by zero. Two equal
// neighbouring vertices thus get a zero side vector, and the band has no width there.
Vector3f normalise(const Vector3f& v)
{
    const float len = v.length();
    return len > 2.220446e-16f ? v / len : Vector3f();
}

// On the globe, up is the direction from the earth's centre. Scene points are relative to the
// scene origin, so the origin is added back first, in double, before the sum is narrowed to float.
Vector3f verticalAt(const Vector3f& p, const SHPShapefileRenderer* renderer)
{
    if (!renderer || renderer->isFlat())
        return Vector3f(0, 0, 1);
    const Vector3d o = SHPShapefileRenderer::sceneOrigin();
    return normalise(Vector3f(Vector3d(p.x, p.y, p.z) + o));
}

// The terrain height range under a scene point (not origin-relative).
bool terrainRange(const Vector3d& scene, float& lo, float& hi)
{
    SHPTerrainInfo* info = SHPTerrainInfo::instance();
    // lo and hi stay untouched here, so callers set them to usable values beforehand.
    if (!info)
        return false;
    const double p[3] = { scene.x, scene.y, scene.z };
    return info->heightRange(p, lo, hi);
}

// The shared marker cylinder: 42 vertices (caps of 10 and a strip of 22).
unsigned g_markerBuffer = 0;

} // namespace

// The smoothing and simplification values are copied once, for getStencilGeometry;
// prepareLinePoints asks the settings again at each call.
SHPLineString::SHPLineString(SHPShapefile* shapefile, SHPObjectDataPort* dataPort)
    : SHPObject(shapefile, dataPort)
    , m_simplificationError(settings::simplificationError())
    , m_smoothingSupport(settings::smoothingSupport())
    , m_smoothingExponent(settings::smoothingExponent())
    , m_thinLineWidth(settings::thinLineWidth())
{
    if (shapefile)
        shapefile->setFlag(SHPShapefile::HoldsLines);
}

SHPLineString::~SHPLineString() = default;

// Uses the same hover position as renderIcon, so the test matches the pop-up as drawn. A negative
// m_hoverX means there is none. The rectangle is x, y, width, height, with its edges counted as
// inside.
bool SHPLineString::isOnIcon(const int position[2])
{
    SHPIcon* icon = this->icon();
    if (!icon || !position || m_hoverX < 0 || !icon->hasHoverImage())
        return false;
    float rect[4];
    icon->hoverRect(double(m_hoverX), double(m_hoverY), rect);
    const float x = float(position[0]), y = float(position[1]);
    return rect[0] <= x && x <= rect[0] + rect[2] && rect[1] <= y && y <= rect[1] + rect[3];
}

void SHPLineString::renderIcon()
{
    // A line has no one place of its own: its pop-up stands where the
    // pointer found it.
    SHPIcon* icon = this->icon();
    if (icon && m_hoverX >= 0)
        icon->renderHover(double(m_hoverX), double(m_hoverY));
}

// The last refused mode is remembered so that a line drawn again and again with the same bad mode
// warns once, not at each frame. The old style is dropped as well.
void SHPLineString::rejectSpecialMode(int mode)
{
    if (mode != m_rejectedMode)
        logging::warning(logging::Normal) << "Invalid special render mode passed!";
    m_rejectedMode = mode;
    m_renderingStyle.reset();
}

// Keeps the present style if it is already of this kind, so renderSpecial can call this for each
// drawing without losing what the style has built. The line owns the style: the returned pointer
// ends with the next change of mode.
ShapeRenderingStyle* SHPLineString::setSpecialRenderMode(int mode)
{
    if (mode != 1 && mode != 2) {
        rejectSpecialMode(mode);
        return nullptr;
    }
    m_rejectedMode = 0;
    if (m_renderingStyle && m_renderingStyle->kind() == mode)
        return m_renderingStyle.get();
    m_renderingStyle.reset();
    if (mode == 1)
        m_renderingStyle = std::make_unique<MultipointVolumeRendering>(m_shapefile, m_dataPort);
    else
        m_renderingStyle = std::make_unique<TexturedLineRenderingStyle>(this);
    return m_renderingStyle.get();
}

std::string SHPLineString::texturePattern() const
{
    if (!m_dataPort)
        return std::string();
    // Hovering outranks the selection: the pointer's line shows it is the
    // one a click would take.
    if (m_hovered)
        return m_dataPort->getPattern(2);
    if (m_selectionState == 1)
        return m_dataPort->getPattern(1);
    if (m_selectionState == 3)
        return m_dataPort->getPattern(2);
    return m_dataPort->getPattern(0);
}

bool SHPLineString::renderSpecial(int specialMode)
{
    SHPShapefileRenderer* renderer = renderContext();
    if (!renderer || !m_dataPort)
        return false;
    ShapeRenderingStyle* style = setSpecialRenderMode(specialMode);
    if (!style)
        return false;
    // Settings and geometry are brought up to date before drawing, each against its own change
    // counter of the data port: 1 for settings, 0 for geometry.
    style->updateSettings(m_dataPort->getChangeCounter(1));
    style->updateGeometry(m_dataPort->getChangeCounter(0), renderer);
    style->render(renderer);
    if (m_boundingBoxDirty)
        computeBoundingBox();
    return true;
}

const std::vector<Vector3f>* SHPLineString::getRenderGeometry(SHPShapefileRenderer* renderer)
{
    // A special render mode draws the style's geometry, so that is what the
    // object occupies; a style that has built nothing yet leaves the plain
    // geometry in charge.
    if (m_renderingStyle && m_dataPort && m_dataPort->getSpecialRenderMode() != 0
        && !m_renderingStyle->vertices().empty()) {
        m_boundingBoxDirty = false;
        return &m_renderingStyle->vertices();
    }
    return SHPObject::getRenderGeometry(renderer);
}

// Gives the line in planar coordinates, ready for buildWall. Lines with heights of their own are
// smoothed and keep them; the others, and those of GPX files, take the terrain's. Simplifying
// comes last, so it also thins out points that draping added. On false, out is empty.
bool SHPLineString::prepareLinePoints(
    const SHPObjectGeometryPort* port, SHPShapefileRenderer* renderer, std::vector<Vector3d>& out)
{
    out.clear();
    if (!port || port->getNumPoints() < 2 || !renderer) {
        logging::warning(logging::Verbose) << "invalid linestring";
        return false;
    }
    std::vector<Vector3d> planar;
    const double sx = renderer->scaleX(), sy = renderer->scaleY();
    for (int i = 0; i < port->getNumPoints(); ++i) {
        Vector3d g;
        port->getGeodeticPoint(g, i);
        // The axes change places: planar x is the geodetic y times scaleX, planar y the geodetic x
        // times scaleY. getStencilGeometry does the same.
        planar.push_back(Vector3d(g.y * sx, g.x * sy, g.z));
    }
    std::vector<Vector3d> shaped;
    if (hasZ(port->getGeometryType()) && !laidOnTerrain(port->getShapefile()))
        smoothPoints(planar, shaped, settings::smoothingSupport(), settings::smoothingExponent(), false, false, true);
    else
        drapeOnTerrain(planar, renderer, shaped);
    simplifyPoints(shaped, out, settings::simplificationError());
    return true;
}

void SHPLineString::drapeOnTerrain(
    const std::vector<Vector3d>& planar, const SHPShapefileRenderer* renderer, std::vector<Vector3d>& out)
{
    SHPTerrainInfo* info = SHPTerrainInfo::instance();
    drapePlanarPoints(out, planar, info ? info->heightQuery() : nullptr, renderer->scaleX(), renderer->scaleY(),
        settings::measurePrecisionHigh());
}

// Offsets the line by half the width to both sides. A side vector is the segment's direction
// crossed with the vertical, and plus lies along it. Vertex 0 gives one pair of points; a later
// vertex gives two, one for the segment before and one for the segment after, so a bend gets a
// bevel. A line of 3 vertices thus gives 5 pairs. Fewer than 2 vertices leave both lists empty.
void SHPLineString::buildBand(const std::vector<Vector3f>& line, std::vector<Vector3f>& minus,
    std::vector<Vector3f>& plus, const SHPShapefileRenderer* renderer, float width, bool mitre)
{
    minus.clear();
    plus.clear();
    const std::size_t n = line.size();
    if (n < 2)
        return;
    const float h = width / 2.0f;
    std::vector<Vector3f> side(n);
    for (std::size_t i = 0; i + 1 < n; ++i)
        side[i] = normalise((line[i + 1] - line[i]).cross(verticalAt(line[i], renderer)));
    // The last vertex starts no segment, so it takes the side of the one that ends there.
    side[n - 1] = side[n - 2];
    for (std::size_t i = 0; i < n; ++i) {
        float m = 1.0f;
        if (mitre && i > 0 && i + 1 < n) {
            const Vector3f a = normalise(line[i - 1] - line[i]);
            const Vector3f b = normalise(line[i + 1] - line[i]);
            // Rounding can push the dot product of two unit vectors just past 1 or -1, where acos
            // gives NaN.
            const float c = std::clamp(a.dot(b), -0.999999f, 0.999999f);
            // s is the sine of half the angle between the two segments: 1 on a straight run, about
            // 0.71 at a right angle, which makes 1 / s about 1.41. The lower bound of 0.1 keeps 1
            // / s at 10 or less.
            const float s = std::clamp(std::sin(std::acos(c) / 2.0f), 0.1f, 1.0f);
            m = std::min({ 1.0f / s, (line[i - 1] - line[i]).length(), (line[i + 1] - line[i]).length() });
        }
        const Vector3f& p = line[i];
        if (i == 0) {
            plus.push_back(p + side[0] * (h * m));
            minus.push_back(p - side[0] * (h * m));
        } else if (side[i].dot(side[i - 1]) > -0.9999f) {
            plus.push_back(p + side[i - 1] * (h * m));
            plus.push_back(p + side[i] * (h * m));
            minus.push_back(p - side[i - 1] * (h * m));
            minus.push_back(p - side[i] * (h * m));
        } else {
            // The line turns straight back and the two sides are opposite: the band narrows to the
            // vertex itself instead of crossing over.
            plus.push_back(p);
            minus.push_back(p);
        }
    }
}

// Builds a closed volume that stands through the terrain along the line, as one triangle strip.
// The dirty flag is cleared before the early returns, so a line that can't be built stays empty
// and isn't tried again until the flag is set.
const std::vector<Vector3f>* SHPLineString::getStencilGeometry(SHPShapefileRenderer* renderer)
{
    if (!m_geometryDirty)
        return &m_sceneVertices;
    m_sceneVertices.clear();
    m_geometryDirty = false;
    m_bufferDirty = true;
    const SHPObjectGeometryPort* port = m_dataPort ? m_dataPort->getGeometryPort() : nullptr;
    if (!port || port->getNumPoints() < 2 || !renderer || !m_shapefile)
        return &m_sceneVertices;
    const double sx = renderer->scaleX(), sy = renderer->scaleY();
    std::vector<Vector3d> planar;
    for (int i = 0; i < port->getNumPoints(); ++i) {
        Vector3f s;
        port->getScaledPoint(s, i);
        const Vector3d g = m_shapefile->toWGS84(Vector3d(s.x, s.y, 0.0));
        planar.push_back(Vector3d(g.y * sx, g.x * sy, 0.0));
    }
    std::vector<Vector3d> simplified, smoothed;
    simplifyPoints(planar, simplified, m_simplificationError, true, true, false);
    smoothPoints(simplified, smoothed, m_smoothingSupport, m_smoothingExponent, true, true, false);
    if (smoothed.size() < 2)
        return &m_sceneVertices;
    // The range starts inside out, so lowest > highest below holds only if no point got a terrain
    // range.
    float lowest = 3.4028235e38f, highest = -3.4028235e38f;
    for (const Vector3d& p : smoothed) {
        float lo = 0.0f, hi = 0.0f;
        if (terrainRange(renderer->planarToScene(p, false), lo, hi)) {
            lowest = std::min(lowest, lo);
            highest = std::max(highest, hi);
        }
    }
    if (lowest > highest) {
        // Nothing is known of the terrain: a volume that holds any relief.
        lowest = -500.0f;
        highest = 9000.0f;
    }
    std::vector<Vector3f> top, bottom;
    for (const Vector3d& p : smoothed) {
        // The margin of 100 above and below keeps the ground inside the volume: a range of 200 to
        // 350 gives a volume from 100 to 450.
        top.push_back(Vector3f(renderer->planarToScene(Vector3d(p.x, p.y, double(highest) + 100.0), true)));
        bottom.push_back(Vector3f(renderer->planarToScene(Vector3d(p.x, p.y, double(lowest) - 100.0), true)));
    }
    std::vector<Vector3f> tMinus, tPlus, bMinus, bPlus;
    buildBand(top, tMinus, tPlus, renderer, m_lineWidth, m_mitreJoins);
    buildBand(bottom, bMinus, bPlus, renderer, m_lineWidth, m_mitreJoins);
    // The turn-back test in buildBand runs for top and bottom separately and may give different
    // counts; only pairs present in all four lists are used.
    const std::size_t k = std::min({ tPlus.size(), tMinus.size(), bPlus.size(), bMinus.size() });
    if (k == 0)
        return &m_sceneVertices;
    std::vector<Vector3f>& v = m_sceneVertices;
    // The strip runs forward over the top, back along the minus wall, forward along the plus wall
    // and back under the bottom: four runs of 2k vertices. The step from the minus wall to the
    // plus wall closes the start of the volume. The 6 extra vertices close its end and repeat
    // points, which makes triangles without area that link the runs. The stencil counting in
    // renderStencil needs the volume closed.
    v.reserve(8 * k + 6);
    for (std::size_t j = 0; j < k; ++j) {
        v.push_back(tPlus[j]);
        v.push_back(tMinus[j]);
    }
    v.push_back(tMinus[k - 1]);
    v.push_back(bMinus[k - 1]);
    for (std::size_t j = k; j-- > 0;) {
        v.push_back(bMinus[j]);
        v.push_back(tMinus[j]);
    }
    for (std::size_t j = 0; j < k; ++j) {
        v.push_back(bPlus[j]);
        v.push_back(tPlus[j]);
    }
    v.push_back(bMinus[k - 1]);
    v.push_back(tMinus[k - 1]);
    v.push_back(tMinus[k - 1]);
    v.push_back(bPlus[k - 1]);
    for (std::size_t j = k; j-- > 0;) {
        v.push_back(bPlus[j]);
        v.push_back(bMinus[j]);
    }
    return &m_sceneVertices;
}

// Marks the pixels whose ground lies inside the volume by counting the faces hidden behind it.
// Ground in front of the volume hides a front and a back face, which cancel out; ground behind it
// hides neither; ground inside hides the back face alone, which leaves 1. Since hidden faces are
// counted, this also holds with the eye inside the volume.
void SHPLineString::renderStencil()
{
    SHPShapefileRenderer* renderer = renderContext();
    if (!renderer)
        return;
    getStencilGeometry(renderer);
    if (m_sceneVertices.empty())
        return;
    // The flag is cleared only after a successful upload, so a failed one is tried again at the
    // next drawing.
    if (m_bufferDirty && uploadVertexBuffer(m_vertexBuffer, m_sceneVertices.size(), m_sceneVertices.data()))
        m_bufferDirty = false;
    if (!bindVertexBuffer(m_vertexBuffer, 0, 0))
        return;
    const GLsizei count = GLsizei(m_sceneVertices.size());
    const bool colorPicking = pickIsActive();
    if (!colorPicking)
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(0xFFFFFFFFu);
    glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFFu);
    glCullFace(GL_BACK);
    // The decrement comes first and must wrap: in an 8-bit buffer 0 becomes 255 and the increment
    // brings it back to 0. A clamped decrement would stay at 0 and leave a false 1.
    glStencilOp(GL_KEEP, GL_DECR_WRAP, GL_KEEP);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, count);
    glCullFace(GL_FRONT);
    glStencilOp(GL_KEEP, GL_INCR_WRAP, GL_KEEP);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, count);
    // For picking, the stencil value under the pointer is the answer: not zero means the line
    // covers that pixel, and the file's id and the line's id are appended, in that order.
    if (SHPShapefileRenderer* picking = SHPShapefileRenderer::pickingRenderer(); picking && !colorPicking) {
        GLubyte value = 0;
        glReadPixels(picking->pickX(), picking->pickY(), 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &value);
        if (value != 0) {
            picking->appendHit(std::uint32_t(m_shapefile->fileId()));
            picking->appendHit(getId());
        }
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_DEPTH_TEST);
        if (!colorPicking)
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Colours the marked pixels. Front faces are still culled, and the far faces lie behind
        // the ground, hence no depth test. Each pixel is set to zero once coloured, so overlapping
        // parts of the volume don't blend twice, and the next line finds the pixels it covered at
        // zero.
        glStencilFunc(GL_NOTEQUAL, 0, 0xFFFFFFFFu);
        glStencilOp(GL_KEEP, GL_ZERO, GL_ZERO);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, count);
        glCullFace(GL_BACK);
        glEnable(GL_DEPTH_TEST);
    }
    unbindVertexBuffer();
}

// Appends a strip of two points for each line point, first against the side vector, then along it.
// out is not cleared, so earlier content stays in front. Unlike buildBand, a bend has one shared
// pair.
void SHPLineString::buildRibbon(const std::vector<Vector3d>& planar, float width, float height,
    const SHPShapefileRenderer* renderer, std::vector<Vector3f>& out)
{
    std::vector<Vector3f> line;
    line.reserve(planar.size());
    for (const Vector3d& p : planar)
        line.push_back(Vector3f(renderer->planarToScene(Vector3d(p.x, p.y, p.z + height), true)));
    const std::size_t n = line.size();
    if (n < 2)
        return;
    std::vector<Vector3f> side(n);
    for (std::size_t i = 0; i + 1 < n; ++i)
        side[i] = normalise((line[i + 1] - line[i]).cross(verticalAt(line[i], renderer)));
    side[n - 1] = side[n - 2];
    const float h = width / 2.0f;
    out.reserve(out.size() + 2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        Vector3f offset = side[i] * h;
        if (i > 0) {
            // The mitre of the two sides keeps the width on both; a sharp
            // turn (almost back) gets the plain side offset.
            const Vector3f joined = normalise(side[i - 1] + side[i]);
            const float cosine = joined.dot(side[i]);
            // At a right angle the cosine is about 0.71 and the offset about 1.41 h; the limit of
            // 0.1 keeps it under 10 h.
            if (cosine > 0.1f)
                offset = joined * (h / cosine);
        }
        out.push_back(line[i] - offset);
        out.push_back(line[i] + offset);
    }
}

// Appends three strips of equal size: the top, then one wall for each edge. renderExtruded relies
// on this order and on the equal thirds. The top lies at height above the line and the walls reach
// down twice that: with height 10, from 10 above the line to 10 below it.
void SHPLineString::buildWall(const std::vector<Vector3d>& planar, float width, float height,
    const SHPShapefileRenderer* renderer, std::vector<Vector3f>& out, bool withSides)
{
    std::vector<Vector3f> line;
    for (const Vector3d& p : planar)
        line.push_back(Vector3f(renderer->planarToScene(Vector3d(p.x, p.y, p.z + height), true)));
    std::vector<Vector3f> right, left;
    buildBand(line, right, left, renderer, width, false);
    const std::size_t k = left.size();
    for (std::size_t j = 0; j < k; ++j) {
        out.push_back(left[j]);
        out.push_back(right[j]);
    }
    if (!withSides)
        return;
    auto vertical = [&](std::size_t j) {
        // Finds the line vertex of band point j. buildBand gives one point for vertex 0 and as a
        // rule two for each later one, so j = 1 and 2 go to vertex 1, j = 3 and 4 to vertex 2.
        const std::size_t i = std::min((j + 1) / 2, line.size() - 1);
        return verticalAt(line[i], renderer);
    };
    for (std::size_t j = 0; j < k; ++j) {
        out.push_back(left[j] - vertical(j) * (2.0f * height));
        out.push_back(left[j]);
    }
    for (std::size_t j = 0; j < k; ++j) {
        out.push_back(right[j]);
        out.push_back(right[j] - vertical(j) * (2.0f * height));
    }
}

// m_partSizes holds the vertex count of each wall within m_sceneVertices, in drawing order. Like
// the stencil form, a failed build leaves an empty list and a cleared dirty flag.
const std::vector<Vector3f>* SHPLineString::getExtrudedGeometry(SHPShapefileRenderer* renderer)
{
    if (!m_geometryDirty)
        return &m_sceneVertices;
    m_sceneVertices.clear();
    m_partSizes.clear();
    m_geometryDirty = false;
    m_bufferDirty = true;
    if (!renderer)
        return &m_sceneVertices;
    const float H = m_dataPort ? m_dataPort->getExtrusion() : settings::extrusionHeight();
    const SHPObjectGeometryPort* port = m_dataPort ? m_dataPort->getGeometryPort() : nullptr;
    std::vector<Vector3d> prepared;
    if (!prepareLinePoints(port, renderer, prepared))
        return &m_sceneVertices;
    buildWall(prepared, m_lineWidth, H, renderer, m_sceneVertices);
    m_partSizes.push_back(unsigned(m_sceneVertices.size()));
    // In this mode a second wall, half as wide and half as high, follows the same line on the
    // ground.
    if (renderer->renderMode() == Full3D) {
        std::vector<Vector3d> draped;
        drapeOnTerrain(prepared, renderer, draped);
        const std::size_t before = m_sceneVertices.size();
        buildWall(draped, m_lineWidth / 2.0f, H / 2.0f, renderer, m_sceneVertices);
        m_partSizes.push_back(unsigned(m_sceneVertices.size() - before));
    }
    return &m_sceneVertices;
}

// With a view distance of 1000 and a fade distance of 600, a line at 700 gets 300 / 400 = 0.75. A
// negative fade distance, or one not below the view distance, means full strength right up to the
// view distance.
float SHPLineString::fadeFactor(float distance, float viewDistance, float fadeDistance)
{
    if (distance >= viewDistance)
        return 0.0f;
    if (fadeDistance < 0.0f || viewDistance <= fadeDistance)
        return 1.0f;
    return std::clamp((viewDistance - distance) / (viewDistance - fadeDistance), 0.0f, 1.0f);
}

// On false there is nothing to draw and the polygon offset is already off again. On true the
// caller must turn it off for a selected or hovered line. Without a box, or with a negative view
// distance, the line isn't faded.
bool SHPLineString::beginRibbon(const OrientedBoundingBox* box, float& fade)
{
    const bool offset = m_selectionState != 0 || m_hovered;
    if (offset) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Negative offsets pull the surface towards the eye: a selected line wins over a hovered
        // one, and both over plain lines at the same depth.
        const float amount = m_selectionState != 0 ? -2.0f : -1.0f;
        glPolygonOffset(amount, amount);
    }
    fade = 1.0f;
    if (box && m_viewDistance >= 0.0f && settings::lineBlending()) {
        float modelView[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
        Vector3f eye;
        const bool finite = transformPointProjective(modelView, box->worldCentre(), eye);
        // In eye space the viewer stands at the origin, so the length of the centre is its
        // distance.
        const float d2 = eye.lengthSquared();
        if (!finite || d2 >= m_viewDistance * m_viewDistance) {
            // Beyond the view distance: nothing.
            m_lastFade = 0.0f;
            if (offset)
                glDisable(GL_POLYGON_OFFSET_FILL);
            return false;
        }
        fade = fadeFactor(std::sqrt(d2), m_viewDistance, m_fadeDistance);
    }
    m_lastFade = fade;
    return true;
}

void SHPLineString::renderExtruded()
{
    SHPShapefileRenderer* renderer = renderContext();
    if (!renderer)
        return;
    getExtrudedGeometry(renderer);
    if (m_sceneVertices.empty())
        return;
    if (m_bufferDirty && uploadVertexBuffer(m_vertexBuffer, m_sceneVertices.size(), m_sceneVertices.data()))
        m_bufferDirty = false;
    const bool offset = m_selectionState != 0 || m_hovered;
    float f = 1.0f;
    // An outdated box would fade the line by its former place, so none is passed until it is
    // computed again.
    if (!beginRibbon(m_boundingBoxDirty ? nullptr : m_boundingBox.get(), f))
        return;
    const bool colorPicking = pickIsActive();
    GLfloat saved[4];
    glGetFloatv(GL_CURRENT_COLOR, saved);
    const float alpha = saved[3];
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glStencilMask(0);
    // While colour picking, the current colour stays as the caller set it, since fading would turn
    // it into another one.
    if (!colorPicking) {
        glEnable(GL_BLEND);
        glColor4f(saved[0], saved[1], saved[2], alpha * f);
    }
    if (bindVertexBuffer(m_vertexBuffer, 0, 0)) {
        glDisable(GL_CULL_FACE);
        GLint s = 0;
        float partFade = f;
        for (unsigned v : m_partSizes) {
            // A wall of v = 30 vertices is drawn as three strips of 10: the top, seen from both
            // sides, then the two side walls with their back faces culled and m_wallAlpha applied.
            const GLsizei third = GLsizei(v / 3);
            glDrawArrays(GL_TRIANGLE_STRIP, s, third);
            if (alpha * partFade >= 0.99f) {
                glDepthMask(GL_FALSE);
                if (!colorPicking)
                    glEnable(GL_BLEND);
            }
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            if (!colorPicking)
                glColor4f(saved[0], saved[1], saved[2], alpha * partFade * m_wallAlpha);
            glDrawArrays(GL_TRIANGLE_STRIP, s + third, third);
            glDrawArrays(GL_TRIANGLE_STRIP, s + 2 * third, third);
            if (!colorPicking)
                glColor4f(saved[0], saved[1], saved[2], alpha * partFade);
            glDisable(GL_CULL_FACE);
            // The wall on the ground is drawn at a quarter of the strength: 0.8 becomes 0.2.
            partFade *= 0.25f;
            s += GLint(v);
        }
        unbindVertexBuffer();
    }
    if (!colorPicking)
        glEnable(GL_LINE_SMOOTH);
    glLineWidth(m_thinLineWidth);
    for (std::size_t side = 0; side < 2; ++side) {
        // Draws the two upper edges from the same buffer. The top strip alternates between the
        // edges, so a stride of two 12-byte points picks one edge, and an offset of 0 or 12 says
        // which.
        if (!bindVertexBuffer(m_vertexBuffer, 24, side * 12))
            break;
        GLint s = 0;
        float partFade = f;
        for (unsigned v : m_partSizes) {
            if (!colorPicking)
                glColor4f(saved[0], saved[1], saved[2], alpha * partFade);
            // With the doubled stride, indices count pairs: a part of 30 vertices has 5 edge
            // points, and the next part starts at 30 / 2 = 15.
            glDrawArrays(GL_LINE_STRIP, s / 2, GLsizei(v / 6));
            partFade *= 0.25f;
            s += GLint(v);
        }
        unbindVertexBuffer();
    }
    glDisable(GL_LINE_SMOOTH);
    glEnable(GL_CULL_FACE);
    if (!colorPicking)
        glColor4f(saved[0], saved[1], saved[2], saved[3]);
    if (offset)
        glDisable(GL_POLYGON_OFFSET_FILL);
}

void SHPLineString::renderSwept()
{
    // Without a cross-section profile the swept form has no geometry of
    // its own: it is drawn as the extruded wall.
    renderExtruded();
}

// Builds the band anew at each call and sends it directly, without the shared vertices or buffer.
// Heights are ignored: the points lie at 0.
void SHPLineString::renderFlat()
{
    SHPShapefileRenderer* renderer = renderContext();
    const SHPObjectGeometryPort* port = m_dataPort ? m_dataPort->getGeometryPort() : nullptr;
    if (!renderer || !port || port->getNumPoints() < 2)
        return;
    std::vector<Vector3f> line;
    for (int i = 0; i < port->getNumPoints(); ++i) {
        Vector3f s;
        port->getScaledPoint(s, i);
        const Vector3d g = m_shapefile->toWGS84(Vector3d(s.x, s.y, 0.0));
        line.push_back(Vector3f(renderer->geodeticToScene(g.x, g.y, 0.0, true)));
    }
    const std::size_t n = line.size();
    std::vector<Vector3f> side(n);
    for (std::size_t i = 0; i + 1 < n; ++i)
        side[i] = normalise((line[i + 1] - line[i]).cross(verticalAt(line[i], renderer)));
    side[n - 1] = side[n - 2];
    const float h = m_lineWidth / 2.0f;
    glBegin(GL_TRIANGLE_STRIP);
    for (std::size_t i = 0; i < n; ++i) {
        Vector3f offset = side[0] * h;
        if (i > 0) {
            // The mitre of the two sides: on a straight stretch it is the
            // side vector itself, so the band keeps its width.
            const Vector3f joined = normalise(side[i - 1] + side[i]);
            const float cosine = joined.dot(side[i]);
            // On a turn almost straight back the band narrows to the vertex.
            offset = cosine > 0.1f ? joined * (h / cosine) : Vector3f();
        }
        const Vector3f a = line[i] + offset, b = line[i] - offset;
        glVertex3f(a.x, a.y, a.z);
        glVertex3f(b.x, b.y, b.z);
    }
    glEnd();
}

void SHPLineString::renderVertexHandles()
{
    SHPShapefileRenderer* renderer = renderContext();
    const SHPObjectGeometryPort* port = m_dataPort ? m_dataPort->getGeometryPort() : nullptr;
    if (!renderer || !port)
        return;
    const float r = 2.0f * m_pointSize;
    for (int i = 0; i < port->getNumPoints(); ++i) {
        // The vertex index is the pick name, so a hit tells which vertex was found. Each push
        // needs its pop before the next vertex.
        pushPickName(std::uint32_t(i));
        Vector3d g;
        port->getGeodeticPoint(g, i);
        drawVertexHandle(renderer->geodeticToScene(g.x, g.y, g.z, true), double(r));
        popPickName();
    }
}

// Draws a disc on the ground at each vertex, using the stencil method of renderStencil with an
// upright cylinder as the volume. The cylinder is made once, with radius 0.5 and height -1 to 1,
// and each vertex scales and places it by a matrix.
void SHPLineString::renderVertexMarkers()
{
    SHPShapefileRenderer* renderer = renderContext();
    const SHPObjectGeometryPort* port = m_dataPort ? m_dataPort->getGeometryPort() : nullptr;
    if (!renderer || !port)
        return;
    if (g_markerBuffer == 0) {
        std::vector<Vector3f> cylinder;
        std::vector<Vector3f> circle;
        for (int i = 0; i < 10; ++i) {
            const float a = float(i) * 36.0f * float(std::acos(-1.0) / 180.0);
            circle.push_back(Vector3f(0.5f * std::cos(a), 0.5f * std::sin(a), 0.0f));
        }
        for (int i = 0; i < 10; ++i)
            cylinder.push_back(circle[std::size_t(i)] + Vector3f(0, 0, 1));
        // The lower circle runs the other way round, so that in the cylinder's own frame both caps
        // face outwards, as the wall strip does.
        for (int i = 9; i >= 0; --i)
            cylinder.push_back(circle[std::size_t(i)] + Vector3f(0, 0, -1));
        for (int i = 0; i < 10; ++i) {
            cylinder.push_back(circle[std::size_t(i)] + Vector3f(0, 0, 1));
            cylinder.push_back(circle[std::size_t(i)] + Vector3f(0, 0, -1));
        }
        cylinder.push_back(circle[0] + Vector3f(0, 0, 1));
        cylinder.push_back(circle[0] + Vector3f(0, 0, -1));
        uploadVertexBuffer(g_markerBuffer, cylinder.size(), cylinder.data());
    }
    const Datum& datum = renderer->getDatum();
    for (int i = 0; i < port->getNumPoints(); ++i) {
        pushPickName(std::uint32_t(i));
        Vector3d g;
        port->getGeodeticPoint(g, i);
        // Not origin-relative, as terrainRange expects; top and bottom below are, for drawing. The
        // preset heights stay in force when there is no terrain info.
        const Vector3d base = renderer->geodeticToScene(g.x, g.y, 0.0, false);
        float lo = -500.0f, hi = 9000.0f;
        terrainRange(base, lo, hi);
        const Vector3d top = renderer->geodeticToScene(g.x, g.y, double(hi) + 50.0, true);
        const Vector3d bottom = renderer->geodeticToScene(g.x, g.y, double(lo) - 50.0, true);
        const Vector3d centre = (top + bottom) * 0.5;
        const Vector3d east = datum.eastVector(g.x, g.y), south = datum.southVector(g.x, g.y),
                       up = datum.upVector(g.x, g.y);
        // Half the cylinder's height, with a margin of 50 at each end: terrain from 200 to 300
        // gives 100 around a centre at 250, so it reaches from 150 to 350.
        const double sz = (double(hi) - double(lo)) / 2.0 + 50.0;
        // Column by column, as OpenGL reads it: east and south scaled to a diameter of
        // m_pointSize, up scaled to the half height, then the centre.
        const double m[16] = { east.x * m_pointSize, east.y * m_pointSize, east.z * m_pointSize, 0,
            south.x * m_pointSize, south.y * m_pointSize, south.z * m_pointSize, 0, up.x * sz, up.y * sz, up.z * sz, 0,
            centre.x, centre.y, centre.z, 1 };
        glPushMatrix();
        glMultMatrixd(m);
        if (bindVertexBuffer(g_markerBuffer, 0, 0)) {
            const bool colorPicking = pickIsActive();
            if (!colorPicking)
                glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            glEnable(GL_DEPTH_TEST);
            glEnable(GL_CULL_FACE);
            glEnable(GL_STENCIL_TEST);
            glStencilMask(0xFFFFFFFFu);
            glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFFu);
            auto draw = [] {
                glDrawArrays(GL_TRIANGLE_FAN, 0, 10);
                glDrawArrays(GL_TRIANGLE_FAN, 10, 10);
                glDrawArrays(GL_TRIANGLE_STRIP, 20, 22);
            };
            glCullFace(GL_BACK);
            glStencilOp(GL_KEEP, GL_DECR_WRAP, GL_KEEP);
            draw();
            glCullFace(GL_FRONT);
            glStencilOp(GL_KEEP, GL_INCR_WRAP, GL_KEEP);
            draw();
            SHPShapefileRenderer* picking = SHPShapefileRenderer::pickingRenderer();
            if (picking && !colorPicking) {
                GLubyte value = 0;
                glReadPixels(picking->pickX(), picking->pickY(), 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &value);
                // Only the vertex index is appended here, without the file's or the line's id.
                if (value != 0)
                    picking->appendHit(std::uint32_t(i));
            } else {
                glDisable(GL_DEPTH_TEST);
                if (!colorPicking)
                    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                // Setting the covered pixels back to zero lets the next marker start its count
                // afresh.
                glStencilFunc(GL_NOTEQUAL, 0, 0xFFFFFFFFu);
                glStencilOp(GL_KEEP, GL_ZERO, GL_ZERO);
                draw();
                glEnable(GL_DEPTH_TEST);
            }
            glCullFace(GL_BACK);
            if (!colorPicking)
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            unbindVertexBuffer();
        }
        glPopMatrix();
        popPickName();
    }
}

} // namespace shp
