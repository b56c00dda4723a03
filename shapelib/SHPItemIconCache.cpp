/*
 * Keeps named item pictures loaded from the INI settings and picks one for each row of the shape
 * list. loadFromIni pairs the configured names with files and stores them through addIcon;
 * provideIcon later tries names from the most specific to the most general, and a null pixmap from
 * the cache means "try the next one". Rows only find pictures that were added before they ask.
 */
#include "shapelib/SHPItemIconCache.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "foundation/ImageLoader.h"
#include "foundation/Log.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/ShapeKeys.h"

#include <QString>
#include <QTreeWidgetItem>

#include <algorithm>

#include <ogr_core.h>

namespace shp {

const QPixmap& SHPItemIconCache::icon(const std::string& name) const
{
    const auto found = m_icons.find(name);
    // An unknown name yields the shared empty pixmap, so callers test isNull() rather than catch
    // an error.
    return found == m_icons.end() ? m_empty : *found->second;
}

void SHPItemIconCache::addIcon(const std::string& name, const std::string& file, bool inImageFolder, int height)
{
    // The loader looks beside the name and in the image folders alike.
    (void)inImageFolder;
    // Adding a name again overwrites the pixmap in its existing slot, so the last entry for a
    // duplicate name wins.
    auto& slot = m_icons[name];
    if (!slot)
        slot = std::make_unique<QPixmap>();
    QPixmap picture = ImageLoader::loadPixmap(file);
    // A height of 0 or less keeps the picture's own size; otherwise the width follows in
    // proportion, e.g. 64x32 at height 16 becomes 32x16.
    if (height > 0 && !picture.isNull() && picture.height() != height)
        picture = picture.scaledToHeight(height, Qt::SmoothTransformation);
    *slot = picture;
}

void SHPItemIconCache::loadFromIni()
{
    const INIFile& ini = INIFile::instance();
    const std::vector<std::string> names = ini.getList(keys::shapeItemIconName);
    const std::vector<std::string> files = ini.getList(keys::shapeItemIconFile);
    const int defaultHeight = keys::shapeItemIconDefaultHeight.get();
    const std::vector<std::string> heightTexts = ini.getList(keys::shapeItemIconHeight);
    const std::vector<std::string> flagTexts = ini.getList(keys::shapeItemIconIsInImageDir);
    // The lists are matched by index, so only the common length is usable: 3 names and 2 files
    // give k = 2 and the third name is dropped.
    const std::size_t k = std::min(names.size(), files.size());
    if (names.size() != files.size())
        logging::warning(logging::Verbose) << "Found " << names.size() << "SHAPE_ITEM_ICON_NAME entries and "
                                           << files.size() << " SHAPE_ITEM_ICON_FILE entries."
                                           << "I will ignore the entries from index: " << k;
    for (std::size_t i = 0; i < k; ++i) {
        int height = defaultHeight;
        if (i < heightTexts.size()) {
            bool ok = false;
            const int value = QString::fromStdString(heightTexts[i]).trimmed().toInt(&ok);
            // A missing or unparsable height falls back to the default, while an explicit "0"
            // parses and so turns scaling off for this entry.
            height = ok ? value : defaultHeight;
        }
        bool inImageFolder = true;
        if (i < flagTexts.size()) {
            const QString flag = QString::fromStdString(flagTexts[i]).trimmed().toLower();
            inImageFolder = !(flag == "0" || flag == "false" || flag == "no");
        }
        addIcon(names[i], files[i], inImageFolder, height);
    }
}

// The inheritance setting is read once here; a later change does not reach an existing provider.
SHPDefaultListViewItemIconProvider::SHPDefaultListViewItemIconProvider()
    : m_inheritParentIcon(keys::shapeItemIconInheritance.get())
{
}

namespace {

const char* geometryIconName(unsigned type)
{
    // Flattening drops the Z and M variants, so a 3D point also gives "POINT".
    switch (wkbFlatten(OGRwkbGeometryType(type))) {
    case wkbPoint:
    case wkbMultiPoint:
        return "POINT";
    case wkbLineString:
    case wkbMultiLineString:
        return "PATH";
    case wkbPolygon:
    case wkbMultiPolygon:
        return "POLYGON";
    default:
        return nullptr;
    }
}

} // namespace

QPixmap SHPDefaultListViewItemIconProvider::provideIcon(
    const SHPListView* view, const QTreeWidgetItem* item, const SHPItemIconCache& icons, int& priority)
{
    (void)view;
    if (!item)
        return QPixmap();
    if (item->type() == SHPListItem::GroupType) {
        const std::string path = listItemPath(item).toStdString();
        QPixmap picture = icons.icon(path);
        if (picture.isNull())
            picture = icons.icon("GROUP");
        // This copies what the parent row shows at this moment, so the parent must have its icon
        // before its children ask.
        if (picture.isNull() && m_inheritParentIcon && item->parent()) {
            const QVariant shown = item->parent()->data(0, Qt::DecorationRole);
            if (shown.canConvert<QPixmap>())
                picture = shown.value<QPixmap>();
        }
        // priority is written only when a picture was found; otherwise the caller's value stays.
        if (!picture.isNull())
            priority = 10;
        return picture;
    }
    if (item->type() == SHPListItem::ObjectType) {
        const auto* objectItem = dynamic_cast<const SHPObjectItem*>(item);
        SHPObject* object = objectItem ? objectItem->object() : nullptr;
        if (!object)
            return QPixmap();
        QPixmap picture;
        const std::string name = objectItem->iconName();
        if (!name.empty())
            picture = icons.icon(name);
        // Without a name of its own, or when that name has no picture, the object falls back to
        // its geometry type and then to "OBJECT".
        if (picture.isNull() && object->dataPort()) {
            if (SHPObjectGeometryPort* geometry = object->dataPort()->getGeometryPort())
                if (const char* geometryName = geometryIconName(geometry->getGeometryType()))
                    picture = icons.icon(geometryName);
        }
        if (picture.isNull())
            picture = icons.icon("OBJECT");
        if (!picture.isNull())
            priority = 10;
        return picture;
    }
    return QPixmap();
}

} // namespace shp
