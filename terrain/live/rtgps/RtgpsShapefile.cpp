/*
 * Turns the tokens of a GPS store into track points and serves them to the vector layer. The
 * geometry port listens to the store's signal, reads the newest token, completes a missing height
 * from the terrain and tells the data port of the change. Queries then go through visiblePoint,
 * which applies the point limit, and a point's tag leads back to its token for the tooltip. The
 * store is held as a plain pointer and has to outlive the geometry port, whose destructor
 * disconnects from it.
 */
#include "terrain/live/rtgps/RtgpsShapefile.h"

#include "terrain/live/rtgps/GPSDataToken.h"
#include "terrain/live/rtgps/GPSTokenStore.h"

#include "engine/heights/HeightQuery.h"
#include "foundation/StringConversion.h"
#include "shapelib/SHPFieldMapping.h"

#include <ogr_core.h>
#include <ogr_spatialref.h>

#include <stdexcept>

namespace rtgps {

namespace {

// Counts up over all data ports of the process, so two tracks never share a feature id; there is
// no lock, which is enough on the one GUI thread.
long g_nextFeatureId = 0;

} // namespace

// ---- layer ----

RtgpsShapefile::RtgpsShapefile(shp::SHPShapefileRenderer* renderer, const OGRSpatialReference* reference)
    : shp::SHPRenderableShapefile(renderer)
{
    if (reference)
        m_reference.reset(reference->Clone());
}

RtgpsShapefile::~RtgpsShapefile()
{
    // The objects go with the file, before the reference.
    close();
}

OGRSpatialReference* RtgpsShapefile::getSpatialReference() const
{
    return m_reference.get();
}

// ---- data port ----

RtgpsDataPort::RtgpsDataPort(shp::SHPShapefile* layer, GPSTokenStore* store)
    : m_store(store)
    , m_layer(layer)
    , m_featureId(g_nextFeatureId++)
{
}

RtgpsDataPort::~RtgpsDataPort() = default;

std::wstring RtgpsDataPort::getTooltipText(int a) const
{
    // A negative index has to stop here: tokenAt(-1) means the newest token, as onTokenAdded uses
    // it, so the tag -1 of a point that is not visible would otherwise show the newest time.
    if (a < 0 || !m_store)
        return std::wstring();
    const GPSDataToken* token = m_store->tokenAt(a);
    return token ? widenString(token->getTimeString()) : std::wstring();
}

// ---- track ----

RtgpsGeometryPort::RtgpsGeometryPort(shp::SHPObjectDefaultDataPort* dataPort, GPSTokenStore* store)
    : shp::SHPObjectGeometryPort(dataPort)
    , m_store(store)
{
    if (m_store)
        m_store->changed.connect(this, &RtgpsGeometryPort::onTokenAdded);
}

RtgpsGeometryPort::~RtgpsGeometryPort()
{
    if (m_store)
        m_store->changed.disconnect(this, &RtgpsGeometryPort::onTokenAdded);
}

void RtgpsGeometryPort::onTokenAdded()
{
    int index = -1;
    const GPSDataToken* token = m_store ? m_store->tokenAt(-1, &index) : nullptr;
    if (!token)
        return;
    Vector3d p(0, 0, 0);
    bool hasHeight = false;
    // A token whose position is missing or makes getPosition throw adds no point and sends no
    // notification; the track stays as it was.
    try {
        if (!token->getPosition(p, hasHeight))
            return;
    } catch (const std::exception&) {
        return;
    }
    if (!hasHeight) {
        shp::SHPTerrainInfo* info = shp::SHPTerrainInfo::instance();
        HeightQuery* heights = info ? info->heightQuery() : nullptr;
        p.z = heights ? double(heights->getHeight(float(p.x), float(p.y))) : 0.0;
    }
    // The token's index is kept with the point because tokens without a position leave gaps, so
    // point number and token number can differ.
    m_points.push_back({ p.x, p.y, p.z, index });
    if (shp::SHPObjectDefaultDataPort* data = getDataPort())
        data->notifyChanged(0);
}

void RtgpsGeometryPort::setPointLimit(int limit)
{
    if (limit == m_limit)
        return;
    m_limit = limit;
    if (shp::SHPObjectDefaultDataPort* data = getDataPort())
        data->notifyChanged(0);
}

int RtgpsGeometryPort::getNumPoints() const
{
    const int n = int(m_points.size());
    return m_limit < 0 ? n : std::min(n, m_limit);
}

const RtgpsGeometryPort::TrackPoint* RtgpsGeometryPort::visiblePoint(int index) const
{
    const int v = getNumPoints();
    if (index < 0 || index >= v)
        return nullptr;
    // The visible points are the tail of the list. With 12 points and a limit of 10, v is 10 and
    // index 0 reads m_points[12 - 10 + 0], the third point stored.
    return &m_points[m_points.size() - std::size_t(v) + std::size_t(index)];
}

void RtgpsGeometryPort::getGeodeticPoint(Vector3d& out, int index) const
{
    const TrackPoint* p = visiblePoint(index);
    out = p ? Vector3d(p->latitude, p->longitude, p->height) : Vector3d(0, 0, 0);
}

void RtgpsGeometryPort::getPoint(Vector3f& out, int index) const
{
    Vector3d d;
    getGeodeticPoint(d, index);
    out = Vector3f(float(d.x), float(d.y), float(d.z));
}

int RtgpsGeometryPort::getPointTag(int index) const
{
    const TrackPoint* p = visiblePoint(index);
    return p ? p->tokenIndex : -1;
}

unsigned RtgpsGeometryPort::getGeometryType() const
{
    return unsigned(wkbMultiPoint25D);
}

unsigned RtgpsSingleGeometryPort::getGeometryType() const
{
    return unsigned(wkbPoint25D);
}

unsigned RtgpsMultiGeometryPort::getGeometryType() const
{
    return unsigned(wkbPoint25D);
}

} // namespace rtgps
