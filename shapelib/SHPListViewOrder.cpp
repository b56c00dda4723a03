// How the scene wants the layer tree to look: the items switched on, open
// and hidden at start, the order of siblings, the top-level groups switched
// together, and groups that ended up empty taken away.
//
// GUI thread only.
#include "shapelib/SHPListView.h"

#include "config/INIFile.h"
#include "foundation/Log.h"
#include "shapelib/ShapeKeys.h"

namespace shp {

namespace {

QStringList listOf(const std::string& key)
{
    QStringList out;
    for (const std::string& entry : INIFile::instance().getList(key))
        out << QString::fromStdString(entry);
    return out;
}

} // namespace

// Paths that lead to no item are skipped without a log line. Check marks go only to items that
// have a check box, while opening and hiding work on whatever item the path finds.
void SHPListView::restoreItemStates()
{
    for (const QString& path : listOf("SHAPE_ITEM_CHECKED"))
        if (auto* item = dynamic_cast<SHPListItem*>(findItemByPath(path)); item && item->isCheckItem())
            item->setOn(true);
    for (const QString& path : listOf("SHAPE_ITEM_OPEN"))
        if (QTreeWidgetItem* item = findItemByPath(path))
            item->setExpanded(true);
    for (const QString& path : listOf("SHAPE_ITEM_HIDDEN"))
        if (QTreeWidgetItem* item = findItemByPath(path))
            item->setHidden(true);
    triggerUpdate();
}

// The index in the list becomes the sort position: with "A/B" as third entry, A is found at the
// top level, B below it, and B gets position 2. Going from last to first means that an entry
// listed twice ends with its lower index. An empty entry leaves no pieces, so it counts as not
// found.
void SHPListView::applyUserDefinedOrder()
{
    const QStringList entries = listOf(INIFile::localizedKey("SHAPE_TREE_ORDER"));
    for (int i = entries.size() - 1; i >= 0; --i) {
        const QString& entry = entries.at(i);
        // Every piece counts: "/A" asks for a top-level item without text
        // first; a trailing "/" adds nothing.
        QStringList pieces = entry.split(QLatin1Char('/'));
        if (!pieces.isEmpty() && pieces.back().isEmpty())
            pieces.pop_back();
        QTreeWidgetItem* found = nullptr;
        for (const QString& piece : pieces) {
            found = findChild(found, piece);
            if (!found)
                break;
        }
        auto* item = dynamic_cast<SHPListItem*>(found);
        if (!item) {
            if (logging::warningEnabled(logging::Verbose))
                logging::warning(logging::Verbose) << "Shape Tree Order entry not found: " << entry.toStdString();
            continue;
        }
        // The position has to be set before the sort, since Qt sorts through the items' own
        // comparison. Only the siblings of this item are sorted again.
        item->setSortPosition(i);
        item->setText(1, QString::number(i));
        if (QTreeWidgetItem* parent = item->parent())
            parent->sortChildren(0, Qt::AscendingOrder);
        else
            sortItems(0, Qt::AscendingOrder);
    }
}

void SHPListView::pruneEmptyGroups(bool includeGpxGroup)
{
    const QString gpx = QString::fromStdString(keys::gpxTreeEntry.get());
    for (int i = 0; i < topLevelItemCount();) {
        QTreeWidgetItem* item = topLevelItem(i);
        auto* group = item->type() == SHPListItem::GroupType ? dynamic_cast<SHPGroupItem*>(item) : nullptr;
        // Unless asked for, the GPX group is passed over whole: neither it nor the empty groups
        // inside it are removed.
        if (group && (includeGpxGroup || group->text(0) != gpx)) {
            pruneEmptyGroupsBelow(group);
            if (group->childCount() == 0 && group->objects().empty()) {
                // Deleting an item takes it out of the tree and the next one moves to index i, so
                // i must not advance here.
                delete group;
                continue;
            }
        }
        ++i;
    }
}

// Works depth first, so a group that held nothing but empty groups is itself empty when its turn
// comes. The item passed in is kept; the caller decides about it.
void SHPListView::pruneEmptyGroupsBelow(QTreeWidgetItem* item)
{
    for (int i = 0; i < item->childCount();) {
        QTreeWidgetItem* child = item->child(i);
        auto* group = child->type() == SHPListItem::GroupType ? dynamic_cast<SHPGroupItem*>(child) : nullptr;
        if (group) {
            pruneEmptyGroupsBelow(group);
            if (group->childCount() == 0 && group->objects().empty()) {
                delete group;
                continue;
            }
        }
        ++i;
    }
}

} // namespace shp
