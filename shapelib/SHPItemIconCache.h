#pragma once
// The small pictures of the layer tree's items. The cache holds the icons
// the configuration names (SHAPE_ITEM_ICON_NAME with its FILE, HEIGHT and
// IS_IN_IMAGE_DIR lists); icon providers choose one per item, and the tree
// takes the picture of the provider claiming the highest priority (the
// first one on a tie, never a priority of 0).
//
//   shp::SHPItemIconCache icons;
//   icons.loadFromIni();                     // e.g. "PATH" -> path.png, 16 px high
//   QPixmap p = icons.icon("PATH");          // empty when there is none
//
// The default provider gives a group its own icon (by its tree path), else
// the "GROUP" icon, else (with SHAPE_ITEM_ICON_INHITERANCE) its parent's;
// an object the icon its ITEM_ICON attribute names, else the one of its
// geometry ("POINT", "PATH", "POLYGON"), else "OBJECT".
//
// GUI thread only.

#include <QPixmap>

#include <map>
#include <memory>
#include <string>

class QTreeWidgetItem;

namespace shp {

class SHPListView;

class SHPItemIconCache {
public:
    SHPItemIconCache() = default;
    SHPItemIconCache(const SHPItemIconCache&) = delete;
    SHPItemIconCache& operator=(const SHPItemIconCache&) = delete;

    // The picture stored under the name, else an empty pixmap.
    const QPixmap& icon(const std::string& name) const;
    // Stores the picture of the image file under the name (replacing an
    // earlier one of that name), scaled to the height with its proportions
    // kept when height > 0. An image that does not load is stored empty.
    void addIcon(const std::string& name, const std::string& file, bool inImageFolder, int height);
    // Reads the icon lists of the configuration and adds every icon that
    // has both a name and a file; a warning names the first entry ignored
    // when the lists differ in length.
    void loadFromIni();
    void clear() { m_icons.clear(); }
    std::size_t size() const { return m_icons.size(); }

private:
    std::map<std::string, std::unique_ptr<QPixmap>> m_icons;
    QPixmap m_empty;
};

class SHPListViewItemIconProvider {
public:
    virtual ~SHPListViewItemIconProvider() = default;
    // The picture for the item, with the priority claimed for it in
    // priority (preset to 0 by the caller; 0 means no picture).
    virtual QPixmap provideIcon(
        const SHPListView* view, const QTreeWidgetItem* item, const SHPItemIconCache& icons, int& priority) = 0;
};

class SHPDefaultListViewItemIconProvider : public SHPListViewItemIconProvider {
public:
    // Reads SHAPE_ITEM_ICON_INHITERANCE.
    SHPDefaultListViewItemIconProvider();
    explicit SHPDefaultListViewItemIconProvider(bool inheritParentIcon)
        : m_inheritParentIcon(inheritParentIcon)
    {
    }
    QPixmap provideIcon(
        const SHPListView* view, const QTreeWidgetItem* item, const SHPItemIconCache& icons, int& priority) override;
    bool inheritsParentIcon() const { return m_inheritParentIcon; }

private:
    bool m_inheritParentIcon;
};

} // namespace shp
