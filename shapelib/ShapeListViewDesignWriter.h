#pragma once
// The look of the layer tree as scene entries: which groups are switched on
// (SHAPE_ITEM_CHECKED), which are open (SHAPE_ITEM_OPEN) and in which order
// the groups stand (SHAPE_TREE_ORDER of the current language), the entries
// the tree reads when a scene starts (restoreItemStates,
// applyUserDefinedOrder).
//
//   ShapeListViewDesignWriter design(&tree);
//   design.setSections(ShapeListViewDesignWriter::CheckedItems);
//   design.setIndexBase(ShapeListViewDesignWriter::CheckedItems, 20);
//   FormatedIniWriter writer(1);
//   design.appendRules(writer);
//   INIFile entries;
//   design.write(INIFile::instance(), entries);
//   writer.writeToString(entries, text);   // "# Selected items:" ... "SHAPE_ITEM_CHECKED_20 = /A"
//
// Only group items are listed, in pre-order (a group, the groups below it,
// then its next sibling); items of other kinds (shapefiles, objects) are
// neither listed nor looked into. A group's path is the tree's item path
// ("/A/B"); the order entries leave out the leading "/" ("A/B").
//
// GUI thread only.

#include <map>
#include <string>
#include <vector>

class FormatedIniWriter;
class INIFile;

namespace shp {
class SHPListView;
}

class ShapeListViewDesignWriter {
public:
    enum Section : unsigned { CheckedItems = 1, OpenItems = 2, ItemOrder = 4, AllSections = 7 };

    // All sections, every list numbered from 0. The tree is not owned.
    explicit ShapeListViewDesignWriter(const shp::SHPListView* listView);
    virtual ~ShapeListViewDesignWriter();

    void setSections(unsigned sections) { m_sections = sections; }
    unsigned sections() const { return m_sections; }
    // The first number a section's entries are written with (0 when not set).
    void setIndexBase(unsigned section, unsigned firstIndex) { m_indexBases[section] = firstIndex; }
    unsigned indexBase(unsigned section) const;

    // For each chosen section (in the order 1, 2, 4): a comment with its
    // heading and its list as numbered entries from its index base.
    virtual void appendRules(FormatedIniWriter& writer) const;
    // The chosen sections' lists into target as KEY_0 ... KEY_(n-1), and
    // KEY_n, KEY_(n+1), ... taken out as long as they exist. source is not
    // read.
    virtual void write(const INIFile& source, INIFile& target) const;

    // The key of a section: SHAPE_ITEM_CHECKED, SHAPE_ITEM_OPEN, or
    // SHAPE_TREE_ORDER with "_" and the current language code (alone when
    // the code is empty); "" for anything else.
    static std::string sectionKey(unsigned section);
    // The comment heading a section's entries ("Selected items:" ...).
    static std::string sectionHeading(unsigned section);

    // The tree's design as it is now.
    struct Design {
        std::vector<std::string> checked; // "/A", "/A/B"
        std::vector<std::string> open;
        std::vector<std::string> order; // "A", "A/B"
    };
    Design collect() const;

private:
    const shp::SHPListView* m_listView;
    unsigned m_sections = AllSections;
    std::map<unsigned, unsigned> m_indexBases;
};
