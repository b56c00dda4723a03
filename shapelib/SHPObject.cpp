/*
 * Holds what shape objects share: values copied from a data port, dirty flags, a bounding box,
 * pick names and vertex buffer helpers. Refreshing compares the port's change counters with the
 * last ones seen and marks geometry, box and buffer as stale; the box is then recomputed when
 * someone asks for it. The render method sets up name, sizes and colour, and leaves the shape
 * itself to virtual methods chosen by the render mode. Drawing and buffer calls need a current
 * OpenGL context.
 */
#include "shapelib/SHPObject.h"
#include "shapelib/SHPSelectionEventViewUpdater.h"

#include "engine/gl/GLColorPickBuffer.h"
#include "foundation/Log.h"
#include "shapelib/OrientedBoundingBox.h"
#include "shapelib/SHPIcon.h"
#include "shapelib/SHPFieldMapping.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"

#include <GL/glew.h>

#include <cmath>
#include <limits>

namespace shp {

namespace {

// Ids start at 0 and are handed out by post-increment without a lock, so nextObjectId tells which
// id the next constructed object will get.
std::uint32_t g_nextObjectId = 0;
bool g_greyDrawing = false;

} // namespace

std::uint32_t nextObjectId() { return g_nextObjectId; }

void SHPObject::setGreyDrawing(bool grey) { g_greyDrawing = grey; }
bool SHPObject::greyDrawing() { return g_greyDrawing; }

SHPObject::SHPObject(SHPShapefile* shapefile, SHPObjectDataPort* dataPort)
    : m_dataPort(dataPort)
    , m_shapefile(shapefile)
    , m_id(g_nextObjectId++)
    , m_icon(std::make_unique<SHPIcon>(this))
{
    // The refresh comes first because the current colour is taken from the normal colour it loads.
    // The icon exists by then and is updated too.
    refreshFromDataPort();
    m_currentColor = m_normalColor;
    m_geometryDirty = true;
    m_boundingBoxDirty = true;
    m_bufferDirty = false;
    m_wallAlpha = 0.2f;
    m_hoverX = -1;
    m_hoverY = -1;
}

SHPObject::~SHPObject()
{
    // The updater is told first, while the object's members are still intact.
    SHPSelectionEventViewUpdater::objectDestroyed(this);
    releaseBuffer();
}

void SHPObject::takePort(std::unique_ptr<SHPObjectDefaultDataPort> port) { m_ownedPort = std::move(port); }

void SHPObject::releaseBuffer()
{
    // Zero means that no buffer was created. The name is set back to zero below, so a second call
    // does nothing.
    if (m_vertexBuffer == 0)
        return;
    glDeleteBuffers(1, &m_vertexBuffer);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        logging::warning(logging::Normal) << "OpenGL error " << error;
    m_vertexBuffer = 0;
}

// Counter 1 covers appearance and counter 0 geometry. Each group is handled only when its counter
// has risen above the last value seen, so several changes cost one refresh: a counter going from 3
// to 5 is copied once and remembered as 5. The comparison relies on counters that only go up.
void SHPObject::refreshFromDataPort()
{
    if (!m_dataPort)
        return;
    const std::uint32_t a = m_dataPort->getChangeCounter(1);
    const std::uint32_t g = m_dataPort->getChangeCounter(0);
    if (a > m_seenAppearanceChange) {
        m_normalColor = m_dataPort->getColor(0);
        m_selectedColor = m_dataPort->getColor(1);
        m_highlightColor = m_dataPort->getColor(2);
        m_currentColor = m_normalColor;
        m_viewDistance = m_dataPort->getViewDistance();
        m_fadeDistance = m_dataPort->getFadeOutDistance();
        m_pointSize = m_dataPort->getPointSize();
        m_lineWidth = m_dataPort->getLineWidth();
        m_showIcon = m_dataPort->isIconShown();
        m_seenAppearanceChange = a;
    }
    if (g > m_seenGeometryChange) {
        m_bufferDirty = true;
        m_geometryDirty = true;
        m_boundingBoxDirty = true;
        m_seenGeometryChange = g;
    }
    if (m_icon)
        m_icon->updateFromDataPort();
}

void SHPObject::getHtml(std::string& out, int page, bool* flag)
{
    // For page 1 a hidden object gives empty text and sets the flag, without asking the port.
    if (page == 1 && !m_visible) {
        out.clear();
        if (flag)
            *flag = true;
        return;
    }
    out = m_dataPort ? m_dataPort->getHtml(page, flag) : std::string();
}

// States 0 and 2 share the normal colour; state 2 differs in render, which adds vertex markers in
// the stencil mode. An unknown state is stored but leaves the colour as it was.
void SHPObject::setSelectionState(std::uint32_t state)
{
    m_selectionState = state;
    switch (state) {
    case 0:
    case 2:
        m_currentColor = m_normalColor;
        break;
    case 1:
        m_currentColor = m_selectedColor;
        break;
    case 3:
        m_currentColor = m_highlightColor;
        break;
    default:
        break;
    }
}

void SHPObject::getLink(std::string& out) { out = m_dataPort ? m_dataPort->getLink() : std::string(); }

void SHPObject::update()
{
    if (!m_active)
        return;
    refreshFromDataPort();
    if (m_boundingBoxDirty)
        computeBoundingBox();
}

void SHPObject::setActive(bool active)
{
    const bool changed = active != m_active;
    m_active = active;
    // The layer is told only when the object turns from inactive to active, and after the member
    // has changed, so it already sees the new state.
    if (changed && active && m_shapefile)
        m_shapefile->objectsChanged();
}

void SHPObject::setPointSize(float size)
{
    // The size lasts until the port's appearance counter rises; refreshFromDataPort then
    // overwrites it with the port's value.
    m_pointSize = size;
    m_geometryDirty = true;
    m_boundingBoxDirty = true;
}

void SHPObject::invalidate()
{
    m_geometryDirty = true;
    m_boundingBoxDirty = true;
}

void SHPObject::renderFresh(int renderMode)
{
    m_geometryDirty = true;
    m_boundingBoxDirty = true;
    render(renderMode);
    m_geometryDirty = false;
}

// Returns null for an inactive object, and also when there are no vertices to enclose. The box
// stays owned by the object.
const OrientedBoundingBox* SHPObject::getBoundingBox()
{
    if (!m_active)
        return nullptr;
    refreshFromDataPort();
    if (m_boundingBoxDirty)
        computeBoundingBox();
    return m_boundingBox.get();
}

Vector3d SHPObject::markerWorldPosition() const
{
    const SHPObjectGeometryPort* port = m_dataPort ? m_dataPort->getGeometryPort() : nullptr;
    if (!port || !m_shapefile)
        return Vector3d();
    Vector3f p;
    port->getRepresentativePosition(p);
    return m_shapefile->toCartesian(Vector3d(p.x, p.y, p.z), defaultShapeDatum());
}

unsigned SHPObject::getShapefileGeometryType() const { return m_shapefile ? m_shapefile->getGeometryType() : 0u; }

SHPTerrainInfo* SHPObject::terrainInfo() { return SHPTerrainInfo::instance(); }

SHPShapefileRenderer* SHPObject::renderContext(bool logMissing) const
{
    SHPShapefileRenderer* renderer = m_shapefile ? m_shapefile->getRenderer() : nullptr;
    if (!renderer && logMissing)
        logging::error() << "skipped - shapefile not renderable";
    return renderer;
}

void SHPObject::getColor(RGBA& out) const
{
    // Hovering takes precedence over the selection colour, and grey drawing is applied last to
    // whichever was chosen.
    const RGBA& c = m_hovered ? m_highlightColor : m_currentColor;
    out = g_greyDrawing ? toGrey(c, 0.0f, 1.0f) : c;
}

const std::vector<Vector3f>* SHPObject::getExtrudedGeometry(SHPShapefileRenderer* renderer)
{
    return getStencilGeometry(renderer);
}

const std::vector<Vector3f>* SHPObject::getRenderGeometry(SHPShapefileRenderer* renderer)
{
    const int mode = renderer ? renderer->renderMode() : 0;
    if (mode == Extruded || mode == Full3D)
        return getExtrudedGeometry(renderer);
    if (mode == Stencil)
        return getStencilGeometry(renderer);
    // A mode without geometry counts as computed: the null result makes boxFromVertices drop the
    // box.
    m_boundingBoxDirty = false;
    return nullptr;
}

void SHPObject::boxFromVertices(const std::vector<Vector3f>* vertices)
{
    if (!vertices || vertices->empty()) {
        m_boundingBox.reset();
        return;
    }
    // The limits start at the far ends of the double range, so the first vertex replaces them all.
    double lo[3] = { 1.7976931348623157e308, 1.7976931348623157e308, 1.7976931348623157e308 };
    double hi[3] = { -1.7976931348623157e308, -1.7976931348623157e308, -1.7976931348623157e308 };
    for (const Vector3f& v : *vertices) {
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], double(v[i]));
            hi[i] = std::max(hi[i], double(v[i]));
        }
    }
    // An existing box is overwritten in place, so a pointer from getBoundingBox survives a
    // recomputation unless the vertex list becomes empty.
    if (!m_boundingBox)
        m_boundingBox = std::make_unique<OrientedBoundingBox>();
    OrientedBoundingBox& box = *m_boundingBox;
    box = OrientedBoundingBox();
    // The box is aligned to the scene axes and its extents are full lengths: x values from 10 to
    // 30 give a centre of 20 and an extent of 20.
    box.centre = Vector3f(float((lo[0] + hi[0]) / 2), float((lo[1] + hi[1]) / 2), float((lo[2] + hi[2]) / 2));
    box.setExtents(Vector3f(float(hi[0] - lo[0]), float(hi[1] - lo[1]), float(hi[2] - lo[2])));
}

void SHPObject::computeBoundingBox()
{
    SHPShapefileRenderer* renderer = renderContext();
    // Without a renderer the dirty flag stays set, so the box is tried again on the next request.
    if (!renderer)
        return;
    boxFromVertices(getRenderGeometry(renderer));
    m_boundingBoxDirty = false;
}

bool SHPObject::isWithinViewDistance(const float m[16])
{
    // A negative view distance means no limit.
    if (!m_active || m_viewDistance < 0.0f)
        return true;
    refreshFromDataPort();
    if (m_boundingBoxDirty)
        computeBoundingBox();
    // With no box there is nothing to measure, so the object counts as near enough.
    if (!m_boundingBox)
        return true;
    float smallest = 3.4028235e38f;
    for (int k = 0; k <= 8; ++k) {
        const Vector3f p = m_boundingBox->corner(k);
        // The matrix is column-major. A w close to zero cannot be divided by, and the object is
        // then reported as out of range.
        const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
        if (std::fabs(w) <= 1e-10f)
            return false;
        const Vector3f q((m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]) / w,
            (m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]) / w, (m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]) / w);
        smallest = std::min(smallest, q.lengthSquared());
    }
    // Squares are compared to save the root: with a view distance of 100, a nearest point at 80
    // gives 6400 against 10000 and is within range.
    return smallest < m_viewDistance * m_viewDistance;
}

// Colour picking keeps its own name stack; otherwise the OpenGL one is used, which ignores names
// outside selection mode. Each push needs a popPickName while the same kind of picking is active.
void SHPObject::pushPickName(std::uint32_t name)
{
    if (pickIsActive())
        pickPushName(std::int32_t(name));
    else
        glPushName(name);
}

void SHPObject::popPickName()
{
    if (pickIsActive())
        pickPopName();
    else
        glPopName();
}

void SHPObject::render(int renderMode, int)
{
    refreshFromDataPort();
    pushPickName(getId());
    // OpenGL rejects a line width of zero or less, so the previous width stays in force then.
    if (m_lineWidth > 0.0f)
        glLineWidth(m_lineWidth);
    glPointSize(m_pointSize);
    if (!pickIsActive()) {
        RGBA c;
        getColor(c);
        glColor4f(c.x, c.y, c.z, c.w);
    }
    const int special = m_dataPort ? m_dataPort->getSpecialRenderMode() : 0;
    // A special mode replaces the plain drawing only if renderSpecial reports success; otherwise
    // the object is drawn by render mode as usual.
    if (!(special != 0 && renderSpecial(special))) {
        if (renderMode == Extruded || renderMode == Full3D) {
            renderExtruded();
        } else if (renderMode == Stencil) {
            const bool picking = SHPShapefileRenderer::pickingRenderer() != nullptr;
            // When picking an object in state 2 its area is left out, so that only its vertex
            // markers can be hit.
            if (!(picking && m_selectionState == 2))
                renderStencil();
            if (m_selectionState == 2) {
                // Stencil values left by the area are cleared before the markers are drawn.
                glClear(GL_STENCIL_BUFFER_BIT);
                if (!pickIsActive())
                    glColor4f(0, 1, 0, 1);
                renderVertexMarkers();
            }
        }
    }
    popPickName();
}

// Creates the buffer on first use and stores its name in the caller's variable. It stays bound
// afterwards. A vertex takes 12 bytes, three floats, so 100 vertices need 1200.
bool SHPObject::uploadVertexBuffer(unsigned& buffer, std::size_t count, const Vector3f* data)
{
    if (buffer == 0)
        glGenBuffers(1, &buffer);
    if (buffer == 0)
        return false;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count * 12), data, GL_STATIC_DRAW);
    return true;
}

// The offset counts bytes into the bound buffer, and a stride of 0 means tightly packed vertices.
// A successful call has to be followed by unbindVertexBuffer.
bool SHPObject::bindVertexBuffer(unsigned buffer, int stride, std::size_t offset)
{
    if (buffer == 0)
        return false;
    glEnableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glVertexPointer(3, GL_FLOAT, stride, reinterpret_cast<const void*>(offset));
    return true;
}

void SHPObject::unbindVertexBuffer()
{
    glDisableClientState(GL_VERTEX_ARRAY);
    // While a buffer is bound, vertex pointers are read as offsets into it, so it is released for
    // later code that passes plain memory.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

} // namespace shp
