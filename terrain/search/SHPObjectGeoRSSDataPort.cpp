/*
 * Answers the shape library's questions about one search result from its imported item, and writes
 * most changes back into that item. The constructor picks the geometry port by item type and fills
 * in a missing selected colour; after that the getters read the item or the port's few own fields
 * and leave what neither holds to the default port. Setters that alter the appearance end in
 * notifyChanged(1), which is how users of the port learn of the change.
 */
#include "terrain/search/SHPObjectGeoRSSDataPort.h"

#include "shapelib/SHPColor.h"
#include "terrain/search/MapItem.h"
#include "terrain/search/SHPGeoRssFile.h"
#include "terrain/search/SHPLineStringGeoRSSGeometryPort.h"
#include "terrain/search/SHPPointGeoRSSGeometryPort.h"

#include <QString>

#include <atomic>
#include <cmath>

namespace GeoDataImport {

namespace {

// Counts up across all layers, so each port made in this process gets its own id, starting at 0;
// the atomic increment keeps that true across threads.
std::atomic<long> g_nextFeatureId { 0 };

shp::RGBA toRgba(const ItemColor& c)
{
    return shp::RGBA(c[0], c[1], c[2], c[3]);
}
ItemColor toItemColor(const shp::RGBA& c)
{
    return ItemColor { c.x, c.y, c.z, c.w };
}

} // namespace

SHPObjectGeoRSSDataPort::SHPObjectGeoRSSDataPort(SHPGeoRssFile* layer, MapItem* item)
    : m_item(item)
    , m_layer(layer)
    , m_featureId(g_nextFeatureId++)
{
    // The static casts rest on the type field alone: an item marked Point must really be a
    // PointOfInterest and one marked Line a LineString.
    if (item->type == Point)
        m_geometry = std::make_unique<SHPPointGeoRSSGeometryPort>(this, static_cast<PointOfInterest*>(item), layer);
    else if (item->type == Line)
        m_geometry = std::make_unique<SHPLineStringGeoRSSGeometryPort>(this, static_cast<LineString*>(item), layer);
    // A feed leaves the selected colour at zero: the layer's default then.
    const ItemColor& s = item->selectedColor;
    // The sum of squares is near zero only when all four components are. Opaque black (0, 0, 0, 1)
    // gives 1 and is kept, while (0, 0, 0, 0) is replaced in the item itself, so a later port over
    // the same item finds the colour set.
    const double sum = double(s[0]) * s[0] + double(s[1]) * s[1] + double(s[2]) * s[2] + double(s[3]) * s[3];
    if (shp::nearlyEqual(sum, 0.0))
        item->selectedColor = toItemColor(shp::SHPObjectDefaultDataPort::getColor(1));
    m_iconHeight = float(shp::SHPObjectDefaultDataPort::getIconHeight());
}

SHPObjectGeoRSSDataPort::~SHPObjectGeoRSSDataPort() = default;

const std::string& SHPObjectGeoRSSDataPort::getLocalId() const
{
    return m_item->localId;
}

void SHPObjectGeoRSSDataPort::setColor(const shp::RGBA& color, int state)
{
    if (state == 0)
        m_item->color = toItemColor(color);
    else if (state == 1)
        m_item->selectedColor = toItemColor(color);
    notifyChanged(1);
}

void SHPObjectGeoRSSDataPort::setShowIcon(bool show)
{
    m_showIcon = show ? 1 : 0;
    notifyChanged(1);
}

bool SHPObjectGeoRSSDataPort::isIconShown() const
{
    return m_showIcon < 0 ? shp::SHPObjectDefaultDataPort::isIconShown() : m_showIcon == 1;
}

void SHPObjectGeoRSSDataPort::setFadeOutDistance(float distance)
{
    m_fadeOutDistance = distance;
    notifyChanged(1);
}

void SHPObjectGeoRSSDataPort::setSize(float size)
{
    // Sizes beyond the integer range are clamped rather than overflowing.
    const float bounded = size > 2.0e9f ? 2.0e9f : (size < -2.0e9f ? -2.0e9f : size);
    // NaN passes both comparisons above unchanged, and converting it to an integer is undefined,
    // hence the separate test. A size of 3.0e9 is stored as 2000000000, which still fits 32 bits.
    m_item->size = std::isnan(size) ? 0 : std::int32_t(bounded);
    notifyChanged(1);
}

void SHPObjectGeoRSSDataPort::setIcon(const std::string& icon)
{
    m_item->icon = icon;
}

void SHPObjectGeoRSSDataPort::setItemIcon(const std::string& icon)
{
    // Holds the picture's web address at first; SHPObjectIconDownloader replaces it with the path
    // of the cached file once the picture is there.
    m_item->enclosureUrl = icon;
    notifyChanged(1);
}

void SHPObjectGeoRSSDataPort::setTextScale(double scale)
{
    m_textScale = scale;
    notifyChanged(1);
}

void SHPObjectGeoRSSDataPort::setIconHeight(float height)
{
    m_iconHeight = height;
    notifyChanged(1);
}

shp::RGBA SHPObjectGeoRSSDataPort::getColor(int state) const
{
    if (state == 0)
        return toRgba(m_item->color);
    if (state == 1)
        return toRgba(m_item->selectedColor);
    return shp::SHPObjectDefaultDataPort::getColor(state);
}

std::vector<std::wstring> SHPObjectGeoRSSDataPort::getGroups() const
{
    return m_item->group;
}

std::wstring SHPObjectGeoRSSDataPort::getName() const
{
    const std::string& title = m_item->title;
    std::size_t start = 0;
    // Skips empty pieces: ",,Castle,Park" gives "Castle". Blanks are not trimmed, so a piece of
    // one blank counts as a name. Searching bytes is fine for UTF-8, where a comma byte cannot be
    // part of a longer character.
    while (start <= title.size()) {
        const std::size_t comma = title.find(',', start);
        const std::size_t end = comma == std::string::npos ? title.size() : comma;
        if (end > start)
            return QString::fromUtf8(title.data() + start, int(end - start)).toStdWString();
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return std::wstring(); // a title of commas only has no name
}

float SHPObjectGeoRSSDataPort::getSize() const
{
    return float(m_item->size);
}

std::string SHPObjectGeoRSSDataPort::getHtml(int page, bool* isDefault) const
{
    if (page == 0) {
        if (isDefault)
            *isDefault = false;
        return m_item->descriptionPage;
    }
    return shp::SHPObjectDefaultDataPort::getHtml(page, isDefault);
}

std::string SHPObjectGeoRSSDataPort::getIcon() const
{
    return m_item->icon;
}
std::string SHPObjectGeoRSSDataPort::getItemIcon() const
{
    return m_item->enclosureUrl;
}

bool SHPObjectGeoRSSDataPort::hasTooltip() const
{
    // 0x80000001 is wkbPoint25D, the point counterpart of the line type. An item of another type
    // has no geometry port, which the first test covers.
    return m_geometry && m_geometry->getGeometryType() == 0x80000001u && !m_item->icon.empty();
}

shp::SHPShapefile* SHPObjectGeoRSSDataPort::getShapefile() const
{
    return m_layer;
}

} // namespace GeoDataImport
