// The item manager panel: where its buttons stand, buttons that follow the
// selection, identifiers and their objects, the notifications on adding
// and removing, and the entries left when the panel goes.
#include "terrain/widget/ItemManagerWidget.h"
#include "terrain/base/QImageButton.h"
#include "terrain/widget/tools/ToolButton.h"
#include "tests/QtTestApplication.h"
#include "tests/terrain/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Drives the item manager panel with a minimal labelled object in place of real content. Each test
// calls init with a configuration, adds shared objects through addItem, and then acts through the
// list widget, the buttons or the panel's own calls. Results are read back from the list, from the
// identifier queries and from recorded notifications. The panel announces through connectable
// members that can carry the object itself, and through Qt signals; handlers are connected only
// after the steps whose notifications should not count.
struct Thing {
    explicit Thing(std::string n)
        : label(std::move(n))
    {
    }
    // An entry added without a text of its own shows this label: IdentifiersCountUpAndAreNotReused
    // adds c that way and reads "c" from the list.
    std::string name() const { return label; }
    std::string label;
};
using ThingPointer = std::shared_ptr<Thing>;
using Manager = ItemManagerWidget<Thing>;

// Two plain buttons, the second bound to the selection, a spacing and a stretch.
ItemManagerConfig twoButtons(int placement, bool checkable = false)
{
    ItemManagerConfig config;
    config.placement = placement;
    config.checkable = checkable;
    // The flag after the caption binds the button to the selection: "Neu" is usable from the
    // start, "Weg" only while something is selected. Neither has a receiver or slot, so the tests
    // look at these buttons but do not click them.
    config.addButton(QStringLiteral("Neu"), false, nullptr, nullptr);
    config.addButton(QStringLiteral("Weg"), true, nullptr, nullptr);
    config.addSpacing(20);
    config.addStretch(1);
    return config;
}

// The tool tip is searched as well because an image button carries its caption there. The first
// match wins, so captions must differ within a panel. Returns null when nothing matches.
QPushButton* buttonNamed(QWidget& panel, const QString& text)
{
    for (QPushButton* button : panel.findChildren<QPushButton*>())
        if (button->text() == text || button->toolTip() == text)
            return button;
    return nullptr;
}

class ItemManager : public ::testing::Test {
protected:
    // Widgets need an existing QApplication, and the fixture's constructor runs before a test body
    // creates its first panel.
    ItemManager() { testsupport::qtApplication(); }
};

struct PlacementCase {
    // The text selects the expectation and also becomes the suffix of the test's name, so it must
    // be unique among the cases and hold only characters GoogleTest accepts in names.
    int placement;
    const char* where;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the one from ItemManager.
class ItemManagerPlacement : public ItemManager, public ::testing::WithParamInterface<PlacementCase> { };

TEST_P(ItemManagerPlacement, PutsTheButtonsBesideTheList)
{
    const PlacementCase& c = GetParam();
    Manager panel;
    panel.init(twoButtons(c.placement));
    panel.resize(400, 300);
    panel.show();
    // The layout gives the children their final places when the panel is shown, so the geometries
    // are read only after this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const QRect list = panel.list()->geometry();
    const QRect button = buttonNamed(panel, "Neu")->geometry();
    // As a std::string the comparisons below compare characters, not pointers.
    const std::string where = c.where;
    if (where == "left") {
        // QRect::right() is left() + width() - 1: a button at 0 that is 80 wide ends at 79, so a
        // list starting at 80 passes without any gap. bottom() counts the same way.
        EXPECT_LE(button.right(), list.left());
    } else if (where == "right") {
        EXPECT_GE(button.left(), list.right());
    } else if (where == "above") {
        EXPECT_LE(button.bottom(), list.top());
    } else {
        EXPECT_GE(button.top(), list.bottom());
    }
    // A row of buttons runs across, a column down.
    const QRect second = buttonNamed(panel, "Weg")->geometry();
    if (where == "left" || where == "right") {
        EXPECT_GT(second.top(), button.top());
    } else {
        EXPECT_GT(second.left(), button.left());
    }
}

INSTANTIATE_TEST_SUITE_P(Placements, ItemManagerPlacement,
    ::testing::Values(PlacementCase { 0, "left" }, PlacementCase { 2, "right" }, PlacementCase { 3, "above" },
        PlacementCase { 5, "below" }),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.where); });

TEST_F(ItemManager, UnknownPlacementsAreRefused)
{
    // 1 and 4 are the gaps between the accepted values 0, 2, 3 and 5; 6 and -1 lie just outside
    // them.
    for (int placement : { 1, 4, 6, -1 }) {
        Manager panel;
        try {
            panel.init(twoButtons(placement));
            ADD_FAILURE() << "placement " << placement << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "AbstractItemManagerWidget::init: unknown button placement") << placement;
        }
        // The list is there already, no button is.
        EXPECT_NE(panel.list(), nullptr);
        EXPECT_EQ(buttonNamed(panel, "Neu"), nullptr);
    }
}

TEST_F(ItemManager, SelectionBoundButtonsWaitForASelection)
{
    Manager panel;
    panel.init(twoButtons(2));
    QPushButton* always = buttonNamed(panel, "Neu");
    QPushButton* bound = buttonNamed(panel, "Weg");
    ASSERT_TRUE(always && bound);
    EXPECT_TRUE(always->isEnabled());
    EXPECT_FALSE(bound->isEnabled());

    std::vector<bool> selected;
    panel.onItemSelected.connect([&](bool any) { selected.push_back(any); });
    const int id = panel.addItem(std::make_shared<Thing>("a"), "a");
    EXPECT_FALSE(bound->isEnabled()) << "adding selects nothing";
    // In the list's single selection mode, making an entry current also selects it.
    panel.list()->setCurrentItem(panel.itemById(id));
    EXPECT_TRUE(bound->isEnabled());
    panel.list()->clearSelection();
    EXPECT_FALSE(bound->isEnabled());
    EXPECT_TRUE(always->isEnabled());
    // Exactly two calls: adding the entry reported nothing, and each change of the selection
    // reported once.
    EXPECT_EQ(selected, (std::vector<bool> { true, false }));
}

TEST_F(ItemManager, ClickingAButtonCallsItsSlot)
{
    Manager panel;
    ItemManagerConfig config;
    config.placement = 5;
    // close() hides the panel without destroying it, so its visibility shows afterwards whether
    // the slot ran.
    config.addButton(QStringLiteral("Leeren"), false, &panel, &QWidget::close);
    panel.init(config);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QTest::mouseClick(buttonNamed(panel, "Leeren"), Qt::LeftButton);
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(ItemManager, IdentifiersCountUpAndAreNotReused)
{
    Manager panel;
    panel.init(twoButtons(2));
    const auto a = std::make_shared<Thing>("a"), b = std::make_shared<Thing>("b"), c = std::make_shared<Thing>("c");
    EXPECT_EQ(panel.addItem(a), 0);
    EXPECT_EQ(panel.addItem(b), 1);
    EXPECT_EQ(panel.getId(b), 1);
    EXPECT_EQ(panel.getItem(1), b);
    // Taking the entry off the list and erasing the identifier are separate steps. eraseId returns
    // how many identifiers it removed, hence 1 and then 0.
    panel.removeItemById(1);
    EXPECT_EQ(panel.eraseId(1), 1);
    EXPECT_EQ(panel.eraseId(1), 0);
    // The next identifier is 2 although 1 is free again, so an old identifier cannot come to mean
    // another object.
    EXPECT_EQ(panel.addItem(c), 2);
    EXPECT_EQ(panel.allItems(), (std::vector<ThingPointer> { a, c }));
    ASSERT_EQ(panel.list()->count(), 2);
    EXPECT_EQ(panel.list()->item(1)->text(), "c");
    // Row and identifier part ways after a removal: c stands in row 1 but has identifier 2.
    EXPECT_EQ(Manager::itemId(panel.list()->item(1)), 2);
    EXPECT_EQ(panel.itemFor(panel.list()->item(1)), c);

    // Adding a listed object again gives its identifier and no second entry.
    EXPECT_EQ(panel.addItem(a), 0);
    EXPECT_EQ(panel.list()->count(), 2);

    try {
        panel.getId(b);
        ADD_FAILURE() << "an erased object has an identifier";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ItemManagerWidget::getId: item does not have an identifier");
    }
    try {
        panel.getItem(1);
        ADD_FAILURE() << "an erased identifier has an object";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ItemManagerWidget::getItem: identifier not associated with an item");
    }
}

TEST_F(ItemManager, SelectionQueries)
{
    Manager panel;
    panel.init(twoButtons(2));
    const auto a = std::make_shared<Thing>("a");
    panel.addItem(a);
    panel.addItem(std::make_shared<Thing>("b"));
    // Without a selection this query returns null, while getSelectedItemId and selectedItem throw.
    EXPECT_EQ(panel.getSelectedItem(), nullptr);
    EXPECT_FALSE(panel.hasSelection());
    try {
        panel.getSelectedItemId();
        ADD_FAILURE() << "an identifier without a selection";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "AbstractItemManagerWidget::getSelectedItemId: no item selected");
    }
    EXPECT_THROW(panel.selectedItem(), std::runtime_error);

    panel.list()->setCurrentRow(0);
    EXPECT_EQ(panel.getSelectedItemId(), 0);
    EXPECT_EQ(panel.selectedItem(), a);

    panel.list()->setSelectionMode(QAbstractItemView::MultiSelection);
    // In this mode the entry joins the one in row 0 instead of replacing it, which makes two
    // selected entries.
    panel.list()->item(1)->setSelected(true);
    try {
        panel.getSelectedItem();
        ADD_FAILURE() << "one of several selected entries";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "AbstractItemManagerWidget::getSelectedItem: multiple items selected");
    }

    EXPECT_EQ(panel.itemAbove(panel.list()->item(1)), panel.list()->item(0));
    EXPECT_EQ(panel.itemAbove(panel.list()->item(0)), nullptr);
    EXPECT_EQ(panel.itemBelow(panel.list()->item(0)), panel.list()->item(1));
    EXPECT_EQ(panel.itemBelow(panel.list()->item(1)), nullptr);
    EXPECT_EQ(panel.itemBelow(nullptr), nullptr);
    EXPECT_EQ(panel.itemById(7), nullptr);
}

TEST_F(ItemManager, AddingAndRemovingAreAnnounced)
{
    Manager panel;
    panel.init(twoButtons(2));
    std::vector<std::string> heard;
    panel.onOrderChanged.connect([&] { heard.push_back("onOrderChanged"); });
    panel.onItemRemoved.connect([&](const ThingPointer& t) { heard.push_back("removed " + t->label); });
    QObject::connect(&panel, &AbstractItemManagerWidget::orderChanged, [&] { heard.push_back("orderChanged"); });

    const int a = panel.addItem(std::make_shared<Thing>("a"));
    EXPECT_EQ(heard, (std::vector<std::string> { "onOrderChanged" })) << "no orderChanged on adding";

    heard.clear();
    panel.removeItemById(a);
    // The object is announced before the two order notifications.
    EXPECT_EQ(heard, (std::vector<std::string> { "removed a", "onOrderChanged", "orderChanged" }));
    EXPECT_EQ(panel.list()->count(), 0);
    // Code that drops an object for good must therefore call eraseId as well as removeItemById.
    EXPECT_EQ(panel.getItem(a)->label, "a") << "the identifier stays until it is erased";

    // No entry with that identifier: nothing happens.
    heard.clear();
    // The identifier a is still known but has no entry any more, while 42 was not given out; both
    // are ignored silently.
    panel.removeItemById(a);
    panel.removeItemById(42);
    EXPECT_TRUE(heard.empty());
}

TEST_F(ItemManager, ListEventsCarryTheirObjects)
{
    Manager panel;
    panel.init(twoButtons(2, true));
    const auto a = std::make_shared<Thing>("a"), b = std::make_shared<Thing>("b");
    panel.addItem(a);
    panel.addItem(b);
    panel.resize(300, 200);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    std::vector<std::pair<ThingPointer, ThingPointer>> current;
    std::vector<ThingPointer> clicked, changed;
    QSignalSpy clickedIds(&panel, &AbstractItemManagerWidget::itemClicked);
    panel.onCurrentItemChanged.connect(
        [&](const ThingPointer& now, const ThingPointer& before) { current.emplace_back(now, before); });
    panel.onItemClicked.connect([&](const ThingPointer& t) { clicked.push_back(t); });
    panel.onItemChanged.connect([&](const ThingPointer& t) { changed.push_back(t); });

    QListWidget* list = panel.list();
    const QRect second = list->visualItemRect(list->item(1));
    // visualItemRect is in viewport coordinates, so the click goes to the viewport. The shift to
    // the right of the centre stays in the row and clear of the check box at its left.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, second.center() + QPoint(20, 0));
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0], b);
    ASSERT_EQ(clickedIds.size(), 1);
    EXPECT_EQ(clickedIds[0][0].toInt(), 1);
    ASSERT_FALSE(current.empty());
    EXPECT_EQ(current.back().first, b);
    // The previous object may be null or a; only b itself is ruled out.
    EXPECT_NE(current.back().second, b);

    panel.setChecked(0, false);
    EXPECT_FALSE(panel.isChecked(0));
    EXPECT_TRUE(panel.isChecked(1));
    // A single change, for a: the earlier click on b did not toggle its check box.
    EXPECT_EQ(changed, (std::vector<ThingPointer> { a }));
}

TEST_F(ItemManager, CheckableEntriesAndPlainOnes)
{
    Manager checkable, plain;
    checkable.init(twoButtons(2, true));
    plain.init(twoButtons(2, false));
    checkable.addItem(std::make_shared<Thing>("a"));
    plain.addItem(std::make_shared<Thing>("a"));
    const QListWidgetItem* checkedEntry = checkable.list()->item(0);
    // 0x31 is selectable (1), user checkable (16) and enabled (32), so the entry can be neither
    // edited nor dragged.
    EXPECT_EQ(int(checkedEntry->flags()), 0x31);
    EXPECT_EQ(Manager::itemCheckState(checkedEntry), int(Qt::Checked));
    const QListWidgetItem* plainEntry = plain.list()->item(0);
    EXPECT_EQ(plainEntry->flags(), QListWidgetItem().flags());
    // An unset role draws no box, whereas Qt::Unchecked would still draw an empty one.
    EXPECT_FALSE(plainEntry->data(Qt::CheckStateRole).isValid()) << "no check box";
}

TEST_F(ItemManager, EntriesLeftAtTheEndAreAnnouncedWhileThePanelStillKnowsThem)
{
    auto panel = std::make_unique<Manager>();
    panel->init(twoButtons(2));
    panel->addItem(std::make_shared<Thing>("a"));
    panel->addItem(std::make_shared<Thing>("b"));
    std::vector<std::string> removed;
    panel->onItemRemoved.connect([&](const ThingPointer& t) { removed.push_back(t->label); });
    // The panel must go here and not at the end of the scope: the vector is declared later and
    // would be destroyed first, leaving the handler to write into it.
    panel.reset();
    EXPECT_EQ(removed, (std::vector<std::string> { "a", "b" }));
}

TEST_F(ItemManager, ToolAndImageButtons)
{
    // Declared before the panel, the tool outlives the button that points to it.
    tooltest::RecordingTool tool;
    Manager panel;
    ItemManagerConfig config;
    config.placement = 0;
    config.addToolButton(QStringLiteral("Werkzeug"), false, &tool);
    config.addToolButton(QStringLiteral("Bild"), true, &tool);
    // addToolButton appends, so back() is the "Bild" entry; init reads the flag, so it is set
    // before that call.
    config.buttons.back().isImageButton = true;
    config.buttons.back().imageKey = "NO_SUCH_BUTTON";
    panel.init(config);

    auto* toolButton = qobject_cast<ToolButton*>(buttonNamed(panel, "Werkzeug"));
    ASSERT_NE(toolButton, nullptr);
    EXPECT_EQ(toolButton->tool(), &tool);
    EXPECT_TRUE(toolButton->isCheckable());
    // With the image flag: an image button, its text the tool tip, no tool.
    QPushButton* image = buttonNamed(panel, "Bild");
    ASSERT_NE(image, nullptr);
    EXPECT_NE(qobject_cast<QImageButton*>(image), nullptr);
    EXPECT_EQ(qobject_cast<ToolButton*>(image), nullptr);
    EXPECT_EQ(image->toolTip(), "Bild");
    EXPECT_FALSE(image->isEnabled()) << "bound to the selection";
}

} // namespace
