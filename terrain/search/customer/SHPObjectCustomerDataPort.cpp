/*
 * Answers a shape object's attribute queries from the item, from the strings kept here or from the
 * persistent base port. The setters for icon and hover image also report a change, while the
 * getters just read the current state.
 */
#include "terrain/search/customer/SHPObjectCustomerDataPort.h"

#include "terrain/search/MapItem.h"
#include "terrain/search/customer/CustomerKeys.h"
#include "terrain/search/customer/SHPCustomerFile.h"

#include <QString>

#include <ogr_core.h>

namespace customerpoi {

// A null item is replaced by an empty one, so m_item is never null and the getters use it
// unchecked.
SHPObjectCustomerDataPort::SHPObjectCustomerDataPort(
    SHPCustomerFile* layer, std::unique_ptr<GeoDataImport::MapItem> item, std::int32_t id, OGRFeature* feature)
    : shp::SHPObjectPersistentDataPort(layer, feature)
    , m_layer(layer)
    , m_id(id)
    , m_item(item ? std::move(item) : std::make_unique<GeoDataImport::MapItem>())
{
}

SHPObjectCustomerDataPort::~SHPObjectCustomerDataPort() = default;

std::string SHPObjectCustomerDataPort::idText() const
{
    return std::to_string(m_id);
}

void SHPObjectCustomerDataPort::setIcon(const std::string& icon)
{
    m_icon = icon;
    // Sent after the value is stored, so whoever reads the icon in reply gets the new one.
    notifyChanged(1);
}

void SHPObjectCustomerDataPort::setHoverImage(const std::string& image)
{
    m_hoverImage = image;
    notifyChanged(1);
}

std::vector<std::wstring> SHPObjectCustomerDataPort::getGroups() const
{
    return m_item->group;
}

std::wstring SHPObjectCustomerDataPort::getName() const
{
    // The title is read as UTF-8; widening it byte by byte would break umlauts.
    return QString::fromStdString(m_item->title).toStdWString();
}

std::string SHPObjectCustomerDataPort::getHtml(int page, bool* isDefault) const
{
    if (page == 1 && !m_popup.empty()) {
        // Callers may pass null when they do not need the flag.
        if (isDefault)
            *isDefault = false;
        return m_popup;
    }
    return shp::SHPObjectPersistentDataPort::getHtml(page, isDefault);
}

std::string SHPObjectCustomerDataPort::getLink() const
{
    return m_item->link;
}

float SHPObjectCustomerDataPort::getFontSize() const
{
    return fontSizeKey.get();
}

bool SHPObjectCustomerDataPort::hasTooltip() const
{
    // wkbFlatten strips the height marker from the type, so a line string with heights meets the
    // same case as a flat one.
    switch (wkbFlatten(OGRwkbGeometryType(shp::geometryTypeOf(*this)))) {
    case wkbLineString:
    case wkbMultiLineString:
        return m_hoverImage.empty();
    default:
        return m_hoverImage.empty() && !m_icon.empty();
    }
}

shp::SHPShapefile* SHPObjectCustomerDataPort::getShapefile() const
{
    return m_layer;
}

} // namespace customerpoi
