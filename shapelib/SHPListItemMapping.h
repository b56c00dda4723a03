#pragma once
// Lets one item of the layer tree stand in for another in its menus,
// double clicks and drags: SHAPE_ITEM_CONTEXT_MENU_ACTION_TARGET lists the
// paths of the items that are mapped, SHAPE_ITEM_CONTEXT_MENU_ACTION_SOURCE
// the paths of the items acting for them (both read for the current
// language first, entry i of one list belonging to entry i of the other).
//
//   shp::SHPListItemMapping mapping(&tree);
//   mapping.load();                        // "/Touren/Karte" -> "/Karten/Touren"
//   SHPListItem* acting = mapping.map(item); // null when the path names nothing
//
// GUI thread only.

#include <QMap>
#include <QString>

#include <vector>

namespace shp {

class SHPListItem;
class SHPListView;

class SHPListItemMapping {
public:
    explicit SHPListItemMapping(SHPListView* view);

    // Reads both lists again (also after a language switch).
    void load();
    // The item acting for the item: the one named by its mapping (null when
    // that path names no item), else the item itself.
    SHPListItem* map(SHPListItem* item) const;
    void mapAll(std::vector<SHPListItem*>& items) const;
    const QMap<QString, QString>& entries() const { return m_map; }

private:
    SHPListView* m_view;
    QMap<QString, QString> m_map;
};

} // namespace shp
