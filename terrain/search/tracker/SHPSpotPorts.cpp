/*
 * Answers the renderer's attribute and geometry queries for tracker positions and day lines. A
 * position's data port keeps colour, size, icon and page itself, takes other values from the
 * settings, and has its geometry port read the coordinates through a raw pointer into the caller's
 * floats. A line's geometry port stores no coordinates: it forwards a vertex query to the position
 * port listed at that index, so it sees the floats as they are at that moment. Colour, size and
 * icon changes are reported through notifyChanged, changes of the vertex list through notify.
 */
#include "terrain/search/tracker/SHPSpotPorts.h"

#include "terrain/search/MapItem.h"
#include "terrain/search/tracker/SHPSpotFile.h"
#include "terrain/search/tracker/SpotFinderKeys.h"

#include <QString>

// Positions ------------------------------------------------------------------

SHPObjectSpotDataPort::SHPObjectSpotDataPort(
    SHPSpotFile* layer, GeoDataImport::MapItem* item, float* position, std::int32_t number)
    : m_geometry(std::make_unique<SHPPointSpotGeometryPort>(layer, this, position))
    , m_layer(layer)
    , m_number(number)
    , m_item(item)
    , m_size(shp::SHPObjectDefaultDataPort::getSize())
    , m_color(shp::SHPObjectDefaultDataPort::getColor(0))
{
}

// Defined out of line because the unique_ptr member needs the complete SHPPointSpotGeometryPort to
// delete it.
SHPObjectSpotDataPort::~SHPObjectSpotDataPort() = default;

void SHPObjectSpotDataPort::setColor(const shp::RGBA& color, int state)
{
    // Other states are dropped without a notification; getColor keeps answering them from the base
    // class defaults.
    if (state != 0)
        return;
    m_color = color;
    notifyChanged(1);
}

void SHPObjectSpotDataPort::setSize(float size)
{
    m_size = size;
    notifyChanged(1);
}

void SHPObjectSpotDataPort::setIcon(const std::string& icon)
{
    m_icon = icon;
    notifyChanged(1);
}

void SHPObjectSpotDataPort::setIconLabel(const std::string& label)
{
    m_iconLabel = label;
    notifyChanged(1);
}

void SHPObjectSpotDataPort::setHtml(const std::string& page)
{
    // Unlike the other setters this one sends no change notification; the new page is returned by
    // the next getHtml call.
    m_page = page;
}

shp::RGBA SHPObjectSpotDataPort::getColor(int state) const
{
    return state == 0 ? m_color : shp::SHPObjectDefaultDataPort::getColor(state);
}

std::string SHPObjectSpotDataPort::getHtml(int page, bool* isDefault) const
{
    // An empty page counts as not set, so setHtml("") brings the default page back, and the base
    // class then also decides the flag.
    if (m_page.empty())
        return shp::SHPObjectDefaultDataPort::getHtml(page, isDefault);
    if (isDefault)
        *isDefault = false;
    return m_page;
}

std::wstring SHPObjectSpotDataPort::getName() const
{
    if (!m_item)
        return std::wstring();
    // The byte length is passed along, so a title containing a zero byte is not cut short there.
    return QString::fromUtf8(m_item->title.data(), int(m_item->title.size())).toStdWString();
}

double SHPObjectSpotDataPort::getIconHeight() const
{
    return spotfinder::POSITION_ICON_HEIGHT.get();
}

float SHPObjectSpotDataPort::getSelectionScaleFactor() const
{
    return float(spotfinder::POSITION_ICON_SELECTION_SCALE.get());
}

float SHPObjectSpotDataPort::getFontSize() const
{
    return spotfinder::FONT_SIZE.get();
}

int SHPObjectSpotDataPort::getTooltipSize() const
{
    return int(spotfinder::TOOLTIP_FONTSIZE.get());
}

float SHPObjectSpotDataPort::getFlyToDistance() const
{
    return spotfinder::FLYTO_DISTANCE.get();
}

shp::SHPObjectGeometryPort* SHPObjectSpotDataPort::getGeometryPort() const
{
    return m_geometry.get();
}

shp::SHPShapefile* SHPObjectSpotDataPort::getShapefile() const
{
    return m_layer;
}

SHPPointSpotGeometryPort::SHPPointSpotGeometryPort(
    SHPSpotFile* layer, shp::SHPObjectDefaultDataPort* dataPort, float* position)
    : shp::SHPObjectGeometryPort(dataPort)
    , m_position(position)
    , m_layer(layer)
{
}

void SHPPointSpotGeometryPort::getPoint(Vector3f& out, int) const
{
    // The caller's order is longitude first, the layer's latitude first, so the first two values
    // swap: (86.9, 27.9, 5300) is handed out as (27.9, 86.9, 5300). With a null position out keeps
    // what the caller put in.
    if (m_position)
        out = Vector3f(m_position[1], m_position[0], m_position[2]);
}

void SHPPointSpotGeometryPort::getRepresentativePosition(Vector3f& out) const
{
    Vector3f p;
    getPoint(p, 0);
    // The layer's conversion passes the point on unchanged, so a port without a layer gives the
    // same result.
    out = m_layer ? m_layer->scalePoint(p) : p;
}

shp::SHPShapefile* SHPPointSpotGeometryPort::getShapefile() const
{
    return m_layer;
}

// Day lines ------------------------------------------------------------------

SHPLineSpotDataPort::SHPLineSpotDataPort(SHPSpotFile* layer, TerrainEngine* engine)
    : m_layer(layer)
    , m_geometry(std::make_unique<SHPLineSpotGeometryPort>(layer, this, engine, 0.0))
    , m_color(shp::SHPObjectDefaultDataPort::getColor(0))
{
}

SHPLineSpotDataPort::~SHPLineSpotDataPort() = default;

void SHPLineSpotDataPort::setColor(const shp::RGBA& color, int state)
{
    if (state != 0)
        return;
    m_color = color;
    notifyChanged(1);
}

shp::RGBA SHPLineSpotDataPort::getColor(int state) const
{
    return state == 0 ? m_color : shp::SHPObjectDefaultDataPort::getColor(state);
}

float SHPLineSpotDataPort::getLineWidth() const
{
    return float(spotfinder::POSITION_LINE_WIDTH.get());
}

shp::SHPObjectGeometryPort* SHPLineSpotDataPort::getGeometryPort() const
{
    return m_geometry.get();
}

shp::SHPShapefile* SHPLineSpotDataPort::getShapefile() const
{
    return m_layer;
}

SHPLineSpotGeometryPort::SHPLineSpotGeometryPort(
    SHPSpotFile* layer, shp::SHPObjectDefaultDataPort* dataPort, TerrainEngine* engine, double offset)
    : shp::SHPObjectGeometryPort(dataPort)
    , m_layer(layer)
    , m_offset(offset)
    , m_engine(engine)
{
}

void SHPLineSpotGeometryPort::getPoint(Vector3f& out, int index) const
{
    // With three vertices, index 3 or -1 writes nothing, and neither does a null entry; a caller
    // that needs a defined value must initialise out first.
    if (index >= 0 && std::size_t(index) < m_vertices.size() && m_vertices[std::size_t(index)])
        m_vertices[std::size_t(index)]->getPoint(out, 0);
}

void SHPLineSpotGeometryPort::getRepresentativePosition(Vector3f& out) const
{
    // A null first entry is treated like an empty line; later entries are not tried in its place.
    if (m_vertices.empty() || !m_vertices.front()) {
        out = Vector3f(0.0f, 0.0f, 0.0f);
        return;
    }
    m_vertices.front()->getRepresentativePosition(out);
}

shp::SHPShapefile* SHPLineSpotGeometryPort::getShapefile() const
{
    return m_layer;
}

void SHPLineSpotGeometryPort::append(SHPPointSpotGeometryPort* position)
{
    // The pointer is stored unchecked: a null still counts in getNumPoints, though getPoint skips
    // it. Appending a position twice gives two vertices.
    m_vertices.push_back(position);
    notify();
}

void SHPLineSpotGeometryPort::clear()
{
    // Drops the pointers only; the position ports themselves live on with their owner.
    m_vertices.clear();
    notify();
}
