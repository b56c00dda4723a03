/*
 * Swaps an item of the layer tree for the item configured to act in its place. load() pairs two
 * path lists from the INI file by index; map() looks the item's path up among the pairs and
 * resolves the partner by path at the time of the call. Paths are kept rather than pointers, so
 * entries made anew need no reload.
 */
#include "shapelib/SHPListItemMapping.h"

#include "config/INIFile.h"
#include "shapelib/SHPListView.h"

#include <algorithm>
#include <string>

namespace shp {

namespace {

// The list under the key for the current language, else under the key.
std::vector<std::string> localizedList(const std::string& key)
{
    const INIFile& ini = INIFile::instance();
    const std::string code = INIFile::languageCode();
    if (!code.empty()) {
        const std::string localized = key + "_" + code;
        std::vector<std::string> list = ini.getList(localized);
        // An empty localized list counts as missing, so the plain key still applies.
        if (!list.empty())
            return list;
    }
    return ini.getList(key);
}

} // namespace

SHPListItemMapping::SHPListItemMapping(SHPListView* view)
    : m_view(view)
{
}

void SHPListItemMapping::load()
{
    m_map.clear();
    const std::vector<std::string> targets = localizedList("SHAPE_ITEM_CONTEXT_MENU_ACTION_TARGET");
    const std::vector<std::string> sources = localizedList("SHAPE_ITEM_CONTEXT_MENU_ACTION_SOURCE");
    // Surplus entries of the longer list have no partner and are dropped.
    const std::size_t n = std::min(targets.size(), sources.size());
    for (std::size_t i = 0; i < n; ++i)
        m_map[QString::fromStdString(targets[i])] = QString::fromStdString(sources[i]);
}

SHPListItem* SHPListItemMapping::map(SHPListItem* item) const
{
    if (!item || !m_view || m_map.isEmpty())
        return item;
    const auto found = m_map.constFind(m_view->itemPath(item));
    if (found == m_map.constEnd())
        return item;
    return dynamic_cast<SHPListItem*>(m_view->findItemByPath(found.value()));
}

void SHPListItemMapping::mapAll(std::vector<SHPListItem*>& items) const
{
    for (SHPListItem*& item : items)
        item = map(item);
}

} // namespace shp
