// The layer tree's design as scene entries: the groups switched on, open
// and in order, in pre-order; shapefile and object items neither listed nor
// looked into; the sections chosen and their first numbers; the entries put
// into an INI store with stale higher ones taken out; and the tree that
// reads them back (restoreItemStates, applyUserDefinedOrder) looks the same.

#include "shapelib/ShapeListViewDesignWriter.h"

#include "config/FormatedIniWriter.h"
#include "config/INIFile.h"
#include "shapelib/SHPListView.h"
#include "tests/QtTestApplication.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shp::SHPGroupItem;
using shp::SHPListItem;
using Strings = std::vector<std::string>;

// The language code for one test, the old one back afterwards.
class LanguageScope {
public:
    explicit LanguageScope(const std::string& code)
        : m_saved(INIFile::languageCode())
    {
        INIFile::setLanguageCode(code);
    }
    ~LanguageScope() { INIFile::setLanguageCode(m_saved); }

private:
    std::string m_saved;
};

SHPGroupItem* group(QTreeWidget* tree, QTreeWidgetItem* parent, const char* name, bool on, bool open)
{
    auto* item
        = parent ? new SHPGroupItem(parent, QString::fromUtf8(name)) : new SHPGroupItem(tree, QString::fromUtf8(name));
    item->setCheckItem(true, on);
    item->setState(on ? SHPListItem::On : SHPListItem::Off);
    item->setExpanded(open);
    return item;
}

std::string textOf(const ShapeListViewDesignWriter& design)
{
    FormatedIniWriter writer(1);
    design.appendRules(writer);
    INIFile entries;
    design.write(INIFile::instance(), entries);
    std::string text;
    writer.writeToString(entries, text);
    return text;
}

// The application before the tree.
struct ApplicationFirst {
    ApplicationFirst() { testsupport::qtApplication(); }
};

// The tree keeps its entries as made (as after the user moved them).
class DesignWriter : public testing::Test, private ApplicationFirst {
protected:
    DesignWriter() { tree.setSortingEnabled(false); }
    shp::SHPListView tree;
};

TEST_F(DesignWriter, TheTreeOfTwoGroupsGivesTheThreeSectionsLineForLine)
{
    LanguageScope language("de");
    SHPGroupItem* a = group(&tree, nullptr, "A", true, true);
    group(&tree, a, "B", true, false);
    ASSERT_EQ(a->state(), SHPListItem::On);

    ShapeListViewDesignWriter design(&tree);
    EXPECT_EQ(textOf(design),
        "# Selected items:\n\n"
        "SHAPE_ITEM_CHECKED_0 = /A\nSHAPE_ITEM_CHECKED_1 = /A/B\n\n"
        "# Open items:\n\n"
        "SHAPE_ITEM_OPEN_0 = /A\n\n"
        "# Item order:\n\n"
        "SHAPE_TREE_ORDER_de_0 = A\nSHAPE_TREE_ORDER_de_1 = A/B\n\n");

    // First numbers per section; a section left out writes nothing.
    design.setIndexBase(ShapeListViewDesignWriter::CheckedItems, 5);
    design.setIndexBase(ShapeListViewDesignWriter::ItemOrder, 40);
    design.setSections(ShapeListViewDesignWriter::CheckedItems | ShapeListViewDesignWriter::ItemOrder);
    EXPECT_EQ(textOf(design),
        "# Selected items:\n\n"
        "SHAPE_ITEM_CHECKED_5 = /A\nSHAPE_ITEM_CHECKED_6 = /A/B\n\n"
        "# Item order:\n\n"
        "SHAPE_TREE_ORDER_de_40 = A\nSHAPE_TREE_ORDER_de_41 = A/B\n\n");
    design.setSections(0);
    EXPECT_EQ(textOf(design), "");
}

TEST_F(DesignWriter, OnlyGroupsAreListedAndNothingBelowAnotherKindIsVisited)
{
    LanguageScope language("");
    // x (on, open) holds an object item (on) and y (on, open); a shapefile
    // item (on, open) holds a group that is on and open; the group z
    // (closed) stands for a main object.
    SHPGroupItem* x = group(&tree, nullptr, "x", true, true);
    auto* object = new shp::SHPObjectItem(x, "object", nullptr);
    object->setCheckItem(true, true);
    object->setExpanded(true);
    group(&tree, x, "y", true, true);
    auto* file = new shp::SHPShapefileItem(&tree, "file", nullptr);
    file->setCheckItem(true, true);
    file->setExpanded(true);
    group(&tree, file, "inFile", true, true);
    auto* z = new SHPGroupItem(&tree, QString::fromUtf8("Hütten z"), SHPListItem::CheckBox, true);
    z->setState(SHPListItem::On);

    const ShapeListViewDesignWriter::Design design = ShapeListViewDesignWriter(&tree).collect();
    const struct {
        const char* what;
        Strings got;
        Strings expected;
    } cases[] = {
        { "checked", design.checked, { "/x", "/x/y", "/Hütten z" } },
        { "open", design.open, { "/x", "/x/y" } },
        { "order", design.order, { "x", "x/y", "Hütten z" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    // Without a language the order key is the key alone.
    EXPECT_EQ(ShapeListViewDesignWriter::sectionKey(ShapeListViewDesignWriter::ItemOrder), "SHAPE_TREE_ORDER");
    EXPECT_TRUE(ShapeListViewDesignWriter(nullptr).collect().order.empty());
}

TEST_F(DesignWriter, WritingIntoAStoreNumbersFromZeroAndTakesStaleEntriesOut)
{
    LanguageScope language("en");
    SHPGroupItem* a = group(&tree, nullptr, "A", false, true);
    group(&tree, nullptr, "B", false, false);
    group(&tree, a, "C", false, false);

    INIFile target;
    // An earlier, longer design; a gap ends what counts as its list.
    for (int i = 0; i < 5; ++i) {
        target.setString("SHAPE_ITEM_OPEN_" + std::to_string(i), "old");
        target.setString("SHAPE_TREE_ORDER_en_" + std::to_string(i), "old");
    }
    target.setString("SHAPE_ITEM_OPEN_7", "beyond the gap");
    target.setString("SHAPE_ITEM_CHECKED_0", "/old");
    target.setString("OTHER", "kept");

    ShapeListViewDesignWriter design(&tree);
    design.setIndexBase(ShapeListViewDesignWriter::OpenItems, 100); // the text's numbers only
    design.write(INIFile(), target);
    EXPECT_EQ(target.getList("SHAPE_ITEM_OPEN"), Strings { "/A" });
    EXPECT_FALSE(target.hasKey("SHAPE_ITEM_OPEN_1"));
    EXPECT_EQ(target.getString("SHAPE_ITEM_OPEN_7"), "beyond the gap");
    EXPECT_EQ(target.getList("SHAPE_TREE_ORDER_en"), (Strings { "A", "A/C", "B" }));
    EXPECT_FALSE(target.hasKey("SHAPE_TREE_ORDER_en_3"));
    EXPECT_TRUE(target.getList("SHAPE_ITEM_CHECKED").empty());
    EXPECT_EQ(target.getString("OTHER"), "kept");

    // A section not chosen is left alone.
    target.setString("SHAPE_ITEM_CHECKED_0", "/kept");
    design.setSections(ShapeListViewDesignWriter::OpenItems);
    design.write(INIFile(), target);
    EXPECT_EQ(target.getString("SHAPE_ITEM_CHECKED_0"), "/kept");
}

TEST_F(DesignWriter, ATreeThatReadsTheEntriesLooksTheSame)
{
    LanguageScope language("de");
    // Written from a tree whose groups stand in a moved order.
    SHPGroupItem* seen = group(&tree, nullptr, "Seen", false, false);
    SHPGroupItem* huts = group(&tree, nullptr, "Hütten", true, true);
    SHPGroupItem* tours = group(&tree, nullptr, "Touren", false, true);
    group(&tree, tours, "Winter", false, false);
    group(&tree, tours, "Sommer", true, false);
    group(&tree, seen, "Alm", false, false);
    (void)huts;
    INIFile entries;
    ShapeListViewDesignWriter(&tree).write(INIFile(), entries);

    // The same groups made in another order, read from the entries.
    INIFile saved = INIFile::instance();
    for (const auto& [key, value] : entries.entries())
        INIFile::instance().setString(key, value);
    shp::SHPListView other;
    SHPGroupItem* otherTours = group(&other, nullptr, "Touren", false, false);
    group(&other, otherTours, "Sommer", false, false);
    group(&other, otherTours, "Winter", false, false);
    SHPGroupItem* otherSeen = group(&other, nullptr, "Seen", false, false);
    group(&other, otherSeen, "Alm", false, false);
    group(&other, nullptr, "Hütten", false, false);
    other.restoreItemStates();
    other.applyUserDefinedOrder();
    INIFile::instance() = saved;

    const ShapeListViewDesignWriter::Design expected = ShapeListViewDesignWriter(&tree).collect();
    const ShapeListViewDesignWriter::Design got = ShapeListViewDesignWriter(&other).collect();
    EXPECT_EQ(got.order, expected.order);
    EXPECT_EQ(got.open, expected.open);
    EXPECT_EQ(got.checked, expected.checked);
    EXPECT_EQ(expected.order, (Strings { "Seen", "Seen/Alm", "Hütten", "Touren", "Touren/Winter", "Touren/Sommer" }));
    EXPECT_EQ(expected.checked, (Strings { "/Hütten", "/Touren/Sommer" }));
}

} // namespace
