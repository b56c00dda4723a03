/*
 * Turns the layer tree's groups into numbered scene entries. write() takes one snapshot of the
 * tree and stores the chosen lists, while appendRules() tells a FormatedIniWriter how to lay these
 * entries out. Both build their keys with sectionKey(), so the chosen sections and the language
 * must stay the same between the two calls.
 */
#include "shapelib/ShapeListViewDesignWriter.h"

#include "config/FormatedIniWriter.h"
#include "config/INIFile.h"
#include "shapelib/SHPListView.h"

namespace {

constexpr unsigned kDesignSections[] = { ShapeListViewDesignWriter::CheckedItems, ShapeListViewDesignWriter::OpenItems,
    ShapeListViewDesignWriter::ItemOrder };

// Adds the group before recursing into its children, which gives the pre-order. A group that is
// not On or not expanded is still descended into, so its subgroups can be listed without it.
void designCollectGroups(const QTreeWidgetItem* item, ShapeListViewDesignWriter::Design& design)
{
    const auto* group = dynamic_cast<const shp::SHPGroupItem*>(item);
    if (!group)
        return;
    const std::string path = shp::listItemPath(group).toStdString();
    if (group->state() == shp::SHPListItem::On)
        design.checked.push_back(path);
    if (group->isExpanded())
        design.open.push_back(path);
    // Needs a non-empty path, as substr(1) throws on an empty string; "/A/B" becomes "A/B".
    design.order.push_back(path.substr(1));
    for (int i = 0; i < group->childCount(); ++i)
        designCollectGroups(group->child(i), design);
}

const std::vector<std::string>& designListOf(const ShapeListViewDesignWriter::Design& design, unsigned section)
{
    switch (section) {
    case ShapeListViewDesignWriter::CheckedItems:
        return design.checked;
    case ShapeListViewDesignWriter::OpenItems:
        return design.open;
    default:
        return design.order;
    }
}

} // namespace

ShapeListViewDesignWriter::ShapeListViewDesignWriter(const shp::SHPListView* listView)
    : m_listView(listView)
{
}

ShapeListViewDesignWriter::~ShapeListViewDesignWriter() = default;

unsigned ShapeListViewDesignWriter::indexBase(unsigned section) const
{
    auto it = m_indexBases.find(section);
    return it == m_indexBases.end() ? 0u : it->second;
}

std::string ShapeListViewDesignWriter::sectionKey(unsigned section)
{
    switch (section) {
    case CheckedItems:
        return "SHAPE_ITEM_CHECKED";
    case OpenItems:
        return "SHAPE_ITEM_OPEN";
    case ItemOrder:
        return INIFile::localizedKey("SHAPE_TREE_ORDER");
    default:
        return std::string();
    }
}

std::string ShapeListViewDesignWriter::sectionHeading(unsigned section)
{
    switch (section) {
    case CheckedItems:
        return "Selected items:";
    case OpenItems:
        return "Open items:";
    case ItemOrder:
        return "Item order:";
    default:
        return std::string();
    }
}

void ShapeListViewDesignWriter::appendRules(FormatedIniWriter& writer) const
{
    for (unsigned section : kDesignSections) {
        if (!(m_sections & section))
            continue;
        writer.addRule(new CommentIniRule(sectionHeading(section)));
        // The index base goes only into this rule; write() numbers from 0 whatever the base is.
        writer.addRule(new GroupedEntriesIniRule({ sectionKey(section) }, 0, indexBase(section)));
    }
}

void ShapeListViewDesignWriter::write(const INIFile&, INIFile& target) const
{
    const Design design = collect();
    for (unsigned section : kDesignSections) {
        if (!(m_sections & section))
            continue;
        const std::string key = sectionKey(section);
        const std::vector<std::string>& list = designListOf(design, section);
        for (std::size_t i = 0; i < list.size(); ++i)
            target.setString(key + "_" + std::to_string(i), list[i]);
        // Clears what a longer earlier list left behind: with one group now and old entries _0 to
        // _2, _0 is overwritten and _1 and _2 are erased. The loop stops at the first missing
        // number, so an entry beyond a gap stays.
        for (std::size_t i = list.size(); target.hasKey(key + "_" + std::to_string(i)); ++i)
            target.erase(key + "_" + std::to_string(i));
    }
}

ShapeListViewDesignWriter::Design ShapeListViewDesignWriter::collect() const
{
    Design design;
    // A null tree gives empty lists, with which write() erases the chosen sections' entries from
    // _0 on.
    if (!m_listView)
        return design;
    for (int i = 0; i < m_listView->topLevelItemCount(); ++i)
        designCollectGroups(m_listView->topLevelItem(i), design);
    return design;
}
