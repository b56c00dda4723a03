/*
 * Drives a PropertyWidget with synthetic mouse and key events and checks three places against each
 * other: the tree, the props::PropertySet behind it and the info or INI files on disk. Most tests
 * build a ShownProperties, which fills the process-wide set, writes an optional info file, creates
 * the widget and, in show(), loads the infos and adds the set. Items are addressed by paths such
 * as "GLOBAL/DEMO/LIST/[1]", which the fixture turns into cell positions to click. Menus and modal
 * dialogs block the call that opens them, so their answers are arranged before the triggering
 * event. The last test repeats the main steps on the properties tab of a whole MainWidget.
 */
#include "terrain/ui/PropertyWidget.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/ui/TextEditorDialog.h"

#include "UiTestSupport.h"

#include "config/PropertySet.h"
#include "config/PropertySetReader.h"
#include "config/QtPropertyAdapter.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QSplitter>
#include <QContextMenuEvent>
#include <QFile>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace {

using uitest::retryUntil;

// What the window system delivers for a double click: press, release,
// double click, release.
void doubleClickAt(QWidget* widget, QPoint position)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, position);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, position);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, position);
}

// The process-wide set "GLOBAL", empty before and after each test.
struct GlobalSetGuard {
    props::PropertySet& set = props::globalPropertySet();
    GlobalSetGuard() { set.clear(); }
    ~GlobalSetGuard() { set.clear(); }
};

// Fixture for one widget over the global set. Construction and show() are separate steps so that a
// test can register editor types or bind Qt properties before the infos are read and the tree is
// built.
struct ShownProperties {
    // Declared first and therefore destroyed last: the widget and the temporary directory are gone
    // before the set is cleared for the next test.
    GlobalSetGuard global;
    QTemporaryDir dir;
    QString infoFile;
    std::unique_ptr<PropertyWidget> widget;

    // The set is filled before the widget exists, so these values are present when the tree is
    // built, not reported as later changes. With empty infos no file is written, and infoFile
    // names a path that does not exist yet.
    explicit ShownProperties(const std::function<void(props::PropertySet&)>& fill = {},
        const QByteArray& infos = QByteArray())
    {
        uitest::freshConfiguration();
        props::registerPropertySetFileHandlers();
        infoFile = dir.filePath("property_infos.ini");
        if (!infos.isEmpty()) {
            // The file object lives in this block only; leaving it flushes and closes the file
            // before show() reads it.
            QFile file(infoFile);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(infos);
        }
        if (fill)
            fill(global.set);
        widget = std::make_unique<PropertyWidget>(nullptr, QStringLiteral("properties"));
    }
    // Must run before the click helpers, which need a visible, active window. The ASSERT at its
    // end leaves only this method when it fails, not the calling test.
    void show(bool addGlobal = true)
    {
        widget->loadPropertyInfos(infoFile);
        if (addGlobal)
            widget->addPropertySet(&global.set);
        widget->resize(520, 640);
        widget->show();
        widget->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(widget.get(), uitest::kActivationTimeout));
    }
    QTreeWidget* tree() const { return widget->tree(); }
    QTreeWidgetItem* at(const char* path) const { return widget->item(QString::fromUtf8(path)); }
    // Returns a point in viewport coordinates, the system the mouse helpers expect. Scrolling
    // comes first because the row rectangle depends on the scroll position. Column 0 is hit 8
    // pixels inside the item's own rectangle, which starts right of the indentation and so misses
    // the expand arrow. Other columns are treated as the value column: with its section starting
    // at 260, x is 268.
    QPoint cell(QTreeWidgetItem* item, int column) const
    {
        tree()->scrollToItem(item);
        const QRect row = tree()->visualItemRect(item);
        const int x = column == 0 ? row.left() + 8 : tree()->header()->sectionViewportPosition(1) + 8;
        return QPoint(x, row.center().y());
    }
    void click(QTreeWidgetItem* item, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, modifiers, cell(item, 0));
    }
    void doubleClick(QTreeWidgetItem* item, int column) { doubleClickAt(tree()->viewport(), cell(item, column)); }
    // Double-clicks the value cell, types the text over it and presses Return.
    void editValue(QTreeWidgetItem* item, const QString& text)
    {
        // Dialogs closed before may have left the window inactive.
        widget->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(widget.get(), uitest::kActivationTimeout));
        doubleClick(item, 1);
        // The editor takes the focus inside the window.
        QWidget* editor = widget->focusWidget();
        // If no editor opened, the focus is missing or still on the tree; stopping here keeps the
        // text from being typed into the tree as a keyboard search.
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(editor, tree());
        // A line editor starts with the whole value selected, so typing replaces it.
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            EXPECT_EQ(line->selectedText(), line->text());
        }
        QApplication::processEvents();
        QTest::keyClicks(editor, text);
        // Return commits the edit. Qt's item delegates queue that commit so that the editor can
        // handle the key first, hence the event processing that follows; without it a caller could
        // still read the old value.
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    }
    // Opens the context menu on the item as a right click does, notes its
    // entries and clicks the one with the text (none: closes it).
    QStringList menu(QTreeWidgetItem* item, const QString& choice)
    {
        QStringList entries;
        bool opened = false;
        // Arranged before the event is sent, because the menu runs inside sendEvent. That is also
        // why opened can be checked right after it and why handing out references to locals works.
        uitest::answerPopup(choice, entries, opened);
        const QPoint position = cell(item, 0);
        // The position is given twice: in viewport coordinates for finding the item and in screen
        // coordinates for placing the menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, position, tree()->viewport()->mapToGlobal(position));
        QApplication::sendEvent(tree()->viewport(), &event);
        EXPECT_TRUE(opened);
        return entries;
    }
    // A missing file yields one marker line instead of an empty list, so a failed comparison shows
    // the difference between no file and a file without entries. Skipping empty parts drops the
    // piece after the last line end.
    QStringList infoLines() const
    {
        QFile file(infoFile);
        if (!file.open(QIODevice::ReadOnly))
            return { "(no file)" };
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

// Names of the direct children in tree order, which lets a test check content and sorting in one
// comparison.
QStringList childNames(const QTreeWidgetItem* item)
{
    QStringList names;
    for (int i = 0; i < item->childCount(); ++i)
        names << item->child(i)->text(0);
    return names;
}

// Counterpart of childNames for the value column, again for direct children only.
QStringList childValues(const QTreeWidgetItem* item)
{
    QStringList values;
    for (int i = 0; i < item->childCount(); ++i)
        values << item->child(i)->text(1);
    return values;
}

// Acts on the modal dialog of the given class once its run has begun.
template <typename Dialog> void whenModalOpens(std::function<void(Dialog*)> act)
{
    // Call this before the action that opens the dialog, since a modal run does not return until
    // the dialog is closed. A modal widget of another class gives a null cast and the polling goes
    // on. The action is copied into the lambda because polling outlasts this call; it has to close
    // the dialog itself, or the caller stays blocked.
    retryUntil([act] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog)
            act(dialog);
        return dialog != nullptr;
    });
}

// A line editor that shows its configuration as a prefix.
class PrefixEditor : public PropertyEditor {
public:
    // The prefix is kept out of the visible text and put back by value(). With prefix "7:" a
    // stored "7:9" is shown as "9" and read back as "7:9"; a stored "b" lacks the prefix, is shown
    // whole and reads back as "7:b".
    PrefixEditor(QWidget* parent, const QString& prefix)
        : PropertyEditor(parent)
        , line(new QLineEdit(this))
        , prefix(prefix)
    {
        // Focus given to the outer widget lands in the line edit. The view then selects its text
        // as it does for a plain line editor, and editValue finds a QLineEdit to type into.
        setFocusProxy(line);
    }
    QString value() const override { return prefix + line->text(); }
    void setValue(const QString& text) override { line->setText(text.mid(text.startsWith(prefix) ? prefix.size() : 0)); }
    // There is no layout, so the inner line edit is fitted to the cell by hand.
    void resizeEvent(QResizeEvent*) override { line->resize(size()); }
    QLineEdit* line;
    QString prefix;
};

// Makes PrefixEditor objects from the configuration string. The string is read when an editor is
// created, so a changed configuration applies to the next editor opened, and clone() passes the
// current string on to the copy.
class PrefixPrototype : public PropertyEditorPrototype {
public:
    explicit PrefixPrototype(const QString& configuration)
        : PropertyEditorPrototype(configuration)
    {
    }
    PropertyEditorPrototype* clone() const override { return new PrefixPrototype(configuration()); }
    PropertyEditor* createEditor(QWidget* parent) const override { return new PrefixEditor(parent, configuration()); }
};

// One entry for each shape the tree must handle: a single value, a list, a value that is an empty
// string, an entry with no values, and a key without a section.
void fillDemo(props::PropertySet& set)
{
    set.setValue("DEMO/KEY", "Gipfel");
    set.setValues("DEMO/LIST", { "a", "b", "c" });
    set.setValue("DEMO/EMPTY", "");
    set.setValues("DEMO/NONE", {});
    set.setValue("TOP", "1");
}

} // namespace

// Checks the tree as first built: item types, order, texts, paths and flags, then the handling of
// sets that are unnamed, added twice or null.
TEST(PropertyWidget, SectionKeysAndListsAsATree)
{
    ShownProperties p([](props::PropertySet& set) {
        fillDemo(set);
        std::vector<std::string> eleven;
        for (int i = 0; i <= 10; ++i)
            eleven.push_back("v" + std::to_string(i));
        set.setValues("DEMO/ELEVEN", eleven);
    });
    p.show();
    QTreeWidget* tree = p.tree();
    EXPECT_EQ(tree->columnCount(), 2);
    EXPECT_EQ(tree->headerItem()->text(0), "Property");
    EXPECT_EQ(tree->headerItem()->text(1), "Value");
    EXPECT_EQ(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(p.widget->boundOnlyBox()->text(), "Show bound properties only");
    EXPECT_EQ(p.widget->saveButton()->text(), "&Save...");

    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* global = tree->topLevelItem(0);
    EXPECT_EQ(global->text(0), "GLOBAL");
    EXPECT_EQ(global->type(), PropertyWidget::GroupItem);
    EXPECT_TRUE(global->isExpanded());
    EXPECT_EQ(childNames(global), (QStringList { "DEMO", "TOP" }));
    QTreeWidgetItem* demo = global->child(0);
    EXPECT_EQ(demo->type(), PropertyWidget::GroupItem);
    // Children are sorted by name, not by insertion: ELEVEN was added last and comes first.
    EXPECT_EQ(childNames(demo), (QStringList { "ELEVEN", "EMPTY", "KEY", "LIST", "NONE" }));

    const struct {
        const char* path;
        int type;
        QString value;
    } items[] = {
        { "GLOBAL/DEMO/KEY", PropertyWidget::PropertyItem, "Gipfel" },
        { "GLOBAL/DEMO/LIST", PropertyWidget::ListItem, "" },
        { "GLOBAL/DEMO/LIST/[1]", PropertyWidget::PropertyItem, "b" },
        { "GLOBAL/DEMO/EMPTY", PropertyWidget::PropertyItem, "" },
        { "GLOBAL/DEMO/NONE", PropertyWidget::PropertyItem, "" },
        { "GLOBAL/TOP", PropertyWidget::PropertyItem, "1" },
    };
    for (const auto& expected : items) {
        QTreeWidgetItem* item = p.at(expected.path);
        ASSERT_NE(item, nullptr) << expected.path;
        EXPECT_EQ(PropertyWidget::itemPath(item), expected.path);
        EXPECT_EQ(item->type(), expected.type) << expected.path;
        EXPECT_EQ(item->text(1), expected.value) << expected.path;
        // The editable flag is absent although these values can be edited; it must not remain on
        // an item outside of an edit.
        EXPECT_EQ(item->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled) << expected.path;
    }
    EXPECT_EQ(childNames(p.at("GLOBAL/DEMO/LIST")), (QStringList { "[0]", "[1]", "[2]" }));
    EXPECT_EQ(childValues(p.at("GLOBAL/DEMO/LIST")), (QStringList { "a", "b", "c" }));
    // The order is that of the bare index read as text: 1, 10, 2. Comparing the bracketed names by
    // character code would instead put "[10]" before "[1]", since '0' comes before ']'.
    EXPECT_EQ(childNames(p.at("GLOBAL/DEMO/ELEVEN")),
        (QStringList { "[0]", "[1]", "[10]", "[2]", "[3]", "[4]", "[5]", "[6]", "[7]", "[8]", "[9]" }));
    EXPECT_EQ(p.at("GLOBAL/DEMO/ELEVEN/[10]")->text(1), "v10");
    // Both separators split a path.
    EXPECT_EQ(p.widget->item("GLOBAL\\DEMO\\KEY"), p.at("GLOBAL/DEMO/KEY"));

    // An unnamed set is shown under its address.
    props::PropertySet unnamed("", false);
    unnamed.setValue("A", "1");
    // Adding the same set again and adding null change nothing, so the count below is 2: GLOBAL
    // and this set once.
    p.widget->addPropertySet(&unnamed);
    p.widget->addPropertySet(&unnamed);
    p.widget->addPropertySet(nullptr);
    EXPECT_EQ(tree->topLevelItemCount(), 2);
    const QString name = PropertyWidget::setName(&unnamed);
    EXPECT_TRUE(name.startsWith("PropertySet0x")) << name.toStdString();
    QTreeWidgetItem* a = p.widget->item(name + "/A");
    ASSERT_NE(a, nullptr);
    // ... where an edit finds no set of that name: not stored.
    a->setText(1, "2");
    EXPECT_EQ(unnamed.firstValue("A"), "1");
}

// The set ends with the inner block while the widget still shows it. The widget has to drop the
// items, the path index entries and its own record of the set at that moment.
TEST(PropertyWidget, ASetDestroyedBeforeTheWidgetLeavesItsTree)
{
    ShownProperties p(fillDemo);
    p.show();
    {
        props::PropertySet routes("ROUTES", false);
        routes.setValue("TOUR/NAME", "Höhenweg");
        p.widget->addPropertySet(&routes);
        ASSERT_NE(p.at("ROUTES/TOUR/NAME"), nullptr);
        // Makes an item of the dying set the current one, so the removal also has to cope with
        // losing the current item.
        p.tree()->setCurrentItem(p.at("ROUTES/TOUR/NAME"));
    }
    EXPECT_EQ(p.at("ROUTES"), nullptr);
    EXPECT_EQ(p.at("ROUTES/TOUR/NAME"), nullptr);
    EXPECT_EQ(p.tree()->topLevelItemCount(), 1);
    // Rebuilding the tree reads only the sets still alive.
    QTest::mouseClick(p.widget->boundOnlyBox(), Qt::LeftButton, {}, QPoint(8, p.widget->boundOnlyBox()->height() / 2));
    // The second click switches the filter off again, so the checks below see the unfiltered tree
    // after two rebuilds. The click goes near the left edge, onto the box itself, as the widget
    // may be wider than its text.
    QTest::mouseClick(p.widget->boundOnlyBox(), Qt::LeftButton, {}, QPoint(8, p.widget->boundOnlyBox()->height() / 2));
    EXPECT_EQ(p.tree()->topLevelItemCount(), 1);
    EXPECT_NE(p.at("GLOBAL/DEMO/KEY"), nullptr);
    EXPECT_EQ(p.at("ROUTES"), nullptr);
}

// Follows an edit from the cell into the set, including the cases where the set refuses it and the
// cell must fall back to the stored value.
TEST(PropertyWidget, EditedValuesGoBackIntoTheirEntries)
{
    ShownProperties p(fillDemo);
    p.show();
    props::PropertySet& set = p.global.set;

    p.editValue(p.at("GLOBAL/DEMO/KEY"), "Tal");
    EXPECT_EQ(set.entry("DEMO/KEY")->values, (std::vector<std::string> { "Tal" }));
    EXPECT_EQ(p.at("GLOBAL/DEMO/KEY")->text(1), "Tal");
    // After the edit the item is back to its former flags, without the editable one.
    EXPECT_EQ(p.at("GLOBAL/DEMO/KEY")->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);

    p.editValue(p.at("GLOBAL/DEMO/LIST/[2]"), "z");
    // A list child writes to its own index only: "[2]" replaces "c" and leaves "a" and "b" alone.
    EXPECT_EQ(set.entry("DEMO/LIST")->values, (std::vector<std::string> { "a", "b", "z" }));

    // Entries without a first value take no edits; the cell shows what is stored.
    p.editValue(p.at("GLOBAL/DEMO/EMPTY"), "x");
    // The entry does hold one value, the empty string, yet it is treated like DEMO/NONE, which
    // holds none.
    EXPECT_EQ(set.entry("DEMO/EMPTY")->values, (std::vector<std::string> { "" }));
    EXPECT_EQ(p.at("GLOBAL/DEMO/EMPTY")->text(1), "");
    p.editValue(p.at("GLOBAL/DEMO/NONE"), "x");
    EXPECT_TRUE(set.entry("DEMO/NONE")->values.empty());
    EXPECT_EQ(p.at("GLOBAL/DEMO/NONE")->text(1), "");

    // A list that shrank after its items were built: the stale child is not stored.
    set.entry("DEMO/LIST")->values = { "a" };
    // The values were assigned directly on the entry, so the tree was not rebuilt and "[2]" still
    // exists. Its index 2 lies beyond the single value left; storing it would write past the end.
    p.at("GLOBAL/DEMO/LIST/[2]")->setText(1, "late");
    EXPECT_EQ(set.entry("DEMO/LIST")->values, (std::vector<std::string> { "a" }));

    // Group and list items open no editor.
    p.doubleClick(p.at("GLOBAL/DEMO/LIST"), 1);
    EXPECT_EQ(QApplication::focusWidget(), p.tree());
}

// Switching the filter discards and rebuilds items, while chosen editors must survive because they
// belong to paths rather than items.
TEST(PropertyWidget, BoundOnlyHidesAndRestoresEntriesEditorsStay)
{
    ShownProperties p(fillDemo);
    QLabel bound(QStringLiteral("Hallo"));
    // Binding creates the entry and fills it from the label's text, which is why the tree shows
    // "Hallo" without any value being set here.
    ASSERT_NE(bindQtProperty(&bound, "text", "DEMO/BOUND", "GLOBAL", false), nullptr);
    p.widget->registerEditorType("Zahl", new PrefixPrototype("#"));
    p.show();
    ASSERT_NE(p.at("GLOBAL/DEMO/BOUND"), nullptr);
    EXPECT_EQ(p.at("GLOBAL/DEMO/BOUND")->text(1), "Hallo");

    // The menu's choice applies to the selected items, so the item is selected before its menu is
    // opened.
    p.click(p.at("GLOBAL/DEMO/KEY"));
    p.menu(p.at("GLOBAL/DEMO/KEY"), "Editor: Zahl");
    ASSERT_NE(p.widget->itemDelegate()->installed("GLOBAL/DEMO/KEY"), nullptr);

    QTest::mouseClick(p.widget->boundOnlyBox(), Qt::LeftButton, {}, QPoint(8, p.widget->boundOnlyBox()->height() / 2));
    ASSERT_TRUE(p.widget->boundOnlyBox()->isChecked());
    EXPECT_EQ(p.at("GLOBAL/DEMO/KEY"), nullptr);
    EXPECT_EQ(p.at("GLOBAL/TOP"), nullptr);
    // The DEMO group stays because it still has a bound child; its unbound entries are gone.
    EXPECT_EQ(childNames(p.at("GLOBAL/DEMO")), (QStringList { "BOUND" }));
    // KEY was the current item and disappeared with the rebuild, so the description falls back to
    // its placeholder.
    EXPECT_EQ(p.widget->descriptionLabel()->text(), "No item selected...");
    // A bound entry edited in the tree reaches its widget.
    p.editValue(p.at("GLOBAL/DEMO/BOUND"), "Servus");
    EXPECT_EQ(bound.text(), "Servus");

    QTest::mouseClick(p.widget->boundOnlyBox(), Qt::LeftButton, {}, QPoint(8, p.widget->boundOnlyBox()->height() / 2));
    EXPECT_EQ(childNames(p.at("GLOBAL/DEMO")), (QStringList { "BOUND", "EMPTY", "KEY", "LIST", "NONE" }));
    EXPECT_EQ(p.at("GLOBAL/DEMO/KEY")->text(1), "Gipfel");
    ASSERT_NE(p.widget->itemDelegate()->installed("GLOBAL/DEMO/KEY"), nullptr);
    // ... and still edits: its value carries the configuration in front.
    p.editValue(p.at("GLOBAL/DEMO/KEY"), "12");
    // "Gipfel" lacks the prefix and is shown whole and selected; typing "12" replaces it, and
    // value() puts "#" in front.
    EXPECT_EQ(p.global.set.firstValue("DEMO/KEY"), "#12");
}

// Changes the set behind the widget's back and checks that the tree follows without writing
// anything back. The infos name an editor for LIST with its own configuration, and one for NEW, an
// entry that does not exist yet.
TEST(PropertyWidget, ChangesFromOutsideReachTheTree)
{
    ShownProperties p(fillDemo,
        "EDITOR_TYPE/GLOBAL/DEMO/LIST = Zahl\nEDITOR_INIT/GLOBAL/DEMO/LIST = +\n"
        "EDITOR_TYPE/GLOBAL/DEMO/NEW = Zahl\n");
    p.widget->registerEditorType("Zahl", new PrefixPrototype("-"));
    p.show();
    props::PropertySet& set = p.global.set;
    PropertyItemDelegate* editors = p.widget->itemDelegate();
    // The info lines name the list, but its children get the editor too. Their configuration "+"
    // comes from EDITOR_INIT and replaces the "-" of the registered prototype.
    ASSERT_NE(editors->installed("GLOBAL/DEMO/LIST/[1]"), nullptr);
    EXPECT_EQ(editors->installed("GLOBAL/DEMO/LIST/[1]")->configuration(), "+");

    set.setValue("DEMO/KEY", "Tal");
    EXPECT_EQ(p.at("GLOBAL/DEMO/KEY")->text(1), "Tal");
    // A changed list: its own cell takes the first value, its children stay.
    set.setValues("DEMO/LIST", { "x", "y", "z" });
    EXPECT_EQ(p.at("GLOBAL/DEMO/LIST")->text(1), "x");
    EXPECT_EQ(childValues(p.at("GLOBAL/DEMO/LIST")), (QStringList { "a", "b", "c" }));
    // Updating the cell from the set must not count as a user edit. The check on the stored values
    // shows that nothing flowed back from the tree.
    EXPECT_EQ(set.entry("DEMO/LIST")->values, (std::vector<std::string> { "x", "y", "z" }));

    // A removed entry takes its children out of the index.
    set.removeEntry("DEMO/LIST");
    EXPECT_EQ(p.at("GLOBAL/DEMO/LIST"), nullptr);
    EXPECT_EQ(p.at("GLOBAL/DEMO/LIST/[0]"), nullptr);
    EXPECT_EQ(childNames(p.at("GLOBAL/DEMO")), (QStringList { "EMPTY", "KEY", "NONE" }));

    // Added entries are built, with the editors the infos name.
    set.setValues("DEMO/LIST", { "p", "q" });
    EXPECT_EQ(childValues(p.at("GLOBAL/DEMO/LIST")), (QStringList { "p", "q" }));
    ASSERT_NE(editors->installed("GLOBAL/DEMO/LIST/[0]"), nullptr);
    EXPECT_EQ(editors->installed("GLOBAL/DEMO/LIST/[0]")->configuration(), "+");
    set.setValue("DEMO/NEW", "1");
    ASSERT_NE(p.at("GLOBAL/DEMO/NEW"), nullptr);
    ASSERT_NE(editors->installed("GLOBAL/DEMO/NEW"), nullptr);
    // NEW has a type line but no EDITOR_INIT, so the prototype's own "-" remains.
    EXPECT_EQ(editors->installed("GLOBAL/DEMO/NEW")->configuration(), "-");
    EXPECT_EQ(editors->installed("GLOBAL/DEMO/KEY"), nullptr);
}

// Saving merges the shown sets into one file. Keys of GLOBAL are written bare so that the file can
// serve as a configuration; keys of other sets get the set name in front.
TEST(PropertyWidget, SavesGlobalAsItIsAndOtherSetsUnderTheirNames)
{
    ShownProperties p(fillDemo);
    props::PropertySet routes("ROUTES", false);
    routes.setValue("TOUR/NAME", "Höhenweg");
    routes.setValues("TOUR/POINTS", { "1", "2" });
    p.show();
    p.widget->addPropertySet(&routes);

    QString answer;
    int asked = 0;
    // Stands in for the file dialog. It returns answer by reference, so each later assignment to
    // answer decides what the next click on Save receives.
    setFileDialogHook([&](FileDialogKind kind, QWidget*, const QString& caption, const QString& filter) {
        ++asked;
        EXPECT_EQ(kind, FileDialogKind::Save);
        EXPECT_EQ(caption, "Save properties...");
        EXPECT_TRUE(filter.isEmpty());
        return answer;
    });
    const QString saved = p.dir.filePath("scene.tq3d.ini");
    answer = saved;
    QTest::mouseClick(p.widget->saveButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(p.widget->lastSavePath(), saved);

    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Lines are sorted across sets, which puts ROUTES between DEMO and TOP. List values become
    // numbered keys, LIST_0 to LIST_2. An entry without values is written like one with an empty
    // string, so the file no longer tells them apart.
    EXPECT_EQ(QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts),
        (QStringList { "DEMO/EMPTY = ", "DEMO/KEY = Gipfel", "DEMO/LIST_0 = a", "DEMO/LIST_1 = b", "DEMO/LIST_2 = c",
            "DEMO/NONE = ", "ROUTES/TOUR/NAME = Höhenweg", "ROUTES/TOUR/POINTS_0 = 1", "ROUTES/TOUR/POINTS_1 = 2",
            "TOP = 1" }));
    // It opens as a configuration whose keys are GLOBAL's.
    INIFile scene;
    ASSERT_TRUE(scene.load(saved.toStdString()));
    EXPECT_EQ(scene.getString("DEMO/KEY"), "Gipfel");
    // The numbered keys are joined into one list again when read.
    EXPECT_EQ(scene.getList("DEMO/LIST"), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(scene.getString("TOP"), "1");

    // No writer for the name: the user is told, nothing is written, the path stays.
    const struct {
        const char* name;
        const char* message;
    } refused[] = {
        { "scene.tq3d", "no file type is known" },
        { "missing/folder/scene.ini", "could not be written" },
    };
    for (const auto& r : refused) {
        answer = p.dir.filePath(r.name);
        QString message;
        // The message box blocks inside the click below, so its text is noted and the box accepted
        // from here.
        whenModalOpens<QMessageBox>([&message](QMessageBox* box) {
            message = box->text();
            box->accept();
        });
        QTest::mouseClick(p.widget->saveButton(), Qt::LeftButton);
        EXPECT_TRUE(message.contains(r.message)) << message.toStdString();
        EXPECT_FALSE(QFile::exists(answer)) << r.name;
        EXPECT_EQ(p.widget->lastSavePath(), saved);
    }
    // A cancelled dialog changes nothing.
    answer.clear();
    // An empty path is what a cancelled dialog returns.
    QTest::mouseClick(p.widget->saveButton(), Qt::LeftButton);
    EXPECT_EQ(p.widget->lastSavePath(), saved);
    // The hook refers to local variables of this test and must be removed before they go out of
    // scope.
    setFileDialogHook({});
}

// Sends texts through encodeInfoValue, a saved file, a second set and decodeInfoValue, and expects
// each back unchanged.
TEST(PropertyWidget, InfoValuesSurviveTheOneLineFile)
{
    uitest::freshConfiguration();
    props::registerPropertySetFileHandlers();
    QTemporaryDir dir;
    const std::string file = dir.filePath("infos.ini").toStdString();
    // Texts that a one-line "key = value" entry could damage: line breaks of both kinds, blanks
    // and tabs at the ends, "${...}", non-ASCII letters, markup, and backslash sequences such as
    // "\new" and "\x41" that could be mistaken for escapes.
    const QString texts[] = {
        "",
        "Blick auf den Gletscher",
        "Erste Zeile\nzweite Zeile\n",
        "Windows\r\nZeilen",
        "C:\\Programme\\new\\x41",
        "  Blanks vorne und hinten  ",
        "\tTab\t",
        "Kosten ${PREIS} und $",
        "Ümläute ß €",
        "<p style=\"margin:0px;\">HTML</p>\n<!--StartFragment-->",
    };
    for (const QString& text : texts) {
        props::PropertySet out("INFO_OUT", false);
        out.setValue("DESCRIPTION/GLOBAL/DEMO/KEY", PropertyWidget::encodeInfoValue(text));
        ASSERT_TRUE(out.save(file)) << text.toStdString();
        QFile written(QString::fromStdString(file));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // The one line end belongs to the entry itself, so the encoded value contains none, even
        // for texts of several lines.
        EXPECT_EQ(written.readAll().count('\n'), 1) << text.toStdString();
        // A new set for each text, so a value left from an earlier round cannot hide a failed
        // load.
        props::PropertySet in("INFO_IN", false);
        ASSERT_TRUE(in.load(file));
        EXPECT_EQ(PropertyWidget::decodeInfoValue(in.firstValue("DESCRIPTION/GLOBAL/DEMO/KEY")), text);
    }
    // Values written without escapes read as they stand.
    for (const char* plain : { "C:\\Programme\\Alpen", "50 % Steigung", "Ende\\" })
        EXPECT_EQ(PropertyWidget::decodeInfoValue(plain), QString::fromUtf8(plain));
}

// Covers both ways into the description editor, the name column and the label, and both ways out,
// accepting and cancelling.
TEST(PropertyWidget, DescriptionsAreEditedAsRichTextAndKept)
{
    ShownProperties p(fillDemo, "DESCRIPTION/GLOBAL/TOP = Oberste Ebene\n");
    p.show();
    QLabel* label = p.widget->descriptionLabel();
    p.click(p.at("GLOBAL/TOP"));
    EXPECT_EQ(label->text(), "Oberste Ebene");
    p.click(p.at("GLOBAL/DEMO/KEY"));
    EXPECT_EQ(label->text(), "No description available...");

    QString title;
    whenModalOpens<TextEditorDialog>([&title](TextEditorDialog* editor) {
        title = editor->windowTitle();
        QTest::keyClicks(editor->textEditor(), QStringLiteral("Erste Zeile"));
        QTest::keyClick(editor->textEditor(), Qt::Key_Return);
        QTest::keyClicks(editor->textEditor(), QStringLiteral("Preis ${EUR} C:\\new "));
        QTest::mouseClick(editor->acceptButton(), Qt::LeftButton);
    });
    // Column 0 opens the description dialog, while column 1 opens the value editor. The call
    // returns after the dialog has closed, so title and description can be read at once.
    p.doubleClick(p.at("GLOBAL/DEMO/KEY"), 0);
    EXPECT_EQ(title, "Edit property description...");
    const QString description = p.widget->description("GLOBAL/DEMO/KEY");
    // The stored description is HTML whose exact markup depends on Qt, so the typed text is
    // compared after conversion to plain text.
    QTextDocument document;
    document.setHtml(description);
    EXPECT_EQ(document.toPlainText(), "Erste Zeile\nPreis ${EUR} C:\\new ");
    EXPECT_EQ(label->text(), description);
    // With automatic detection the label renders both the dialog's HTML and plain descriptions
    // such as "Oberste Ebene".
    EXPECT_EQ(label->textFormat(), Qt::AutoText);

    // One line per key, and a new widget reads the very same text back.
    const QStringList lines = p.infoLines();
    ASSERT_EQ(lines.size(), 2) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines[0].startsWith("DESCRIPTION/GLOBAL/DEMO/KEY = "));
    EXPECT_EQ(lines[1], "DESCRIPTION/GLOBAL/TOP = Oberste Ebene");
    PropertyWidget again;
    // No property set is added here: descriptions are looked up by path and need no item in the
    // tree.
    again.loadPropertyInfos(p.infoFile);
    EXPECT_EQ(again.infoFilePath(), p.infoFile);
    EXPECT_EQ(again.description("GLOBAL/DEMO/KEY"), description);

    // A double click on the label edits too; Cancel keeps the text.
    whenModalOpens<TextEditorDialog>([](TextEditorDialog* editor) {
        QTest::keyClicks(editor->textEditor(), QStringLiteral("verworfen"));
        QTest::mouseClick(editor->rejectButton(), Qt::LeftButton);
    });
    doubleClickAt(label, label->rect().center());
    EXPECT_EQ(p.widget->description("GLOBAL/DEMO/KEY"), description);
    EXPECT_EQ(p.infoLines(), lines);
}

// The infos name a type that was never registered. Such lines install nothing and stay in the file
// until the user chooses another editor for that item.
TEST(PropertyWidget, WithoutEditorTypesOnlyTheDefaultIsOffered)
{
    ShownProperties p(fillDemo,
        "DESCRIPTION/GLOBAL/DEMO/KEY = Text\n"
        "EDITOR_INIT/GLOBAL/DEMO/KEY = 3\nEDITOR_TYPE/GLOBAL/DEMO/KEY = Zahl\n"
        "EDITOR_INIT/GLOBAL/DEMO/LIST = 4\nEDITOR_TYPE/GLOBAL/DEMO/LIST = Zahl\n"
        "EDITOR_INIT/GLOBAL/TOP = 5\nEDITOR_TYPE/GLOBAL/TOP = Zahl\n");
    p.show();
    EXPECT_EQ(p.widget->itemDelegate()->installedCount(), 0u);
    p.click(p.at("GLOBAL/DEMO/KEY"));
    p.click(p.at("GLOBAL/DEMO/LIST"), Qt::ControlModifier);
    EXPECT_EQ(p.menu(p.at("GLOBAL/DEMO/LIST"), "Editor: Default"), (QStringList { "Editor: Default" }));
    // Choosing the default removes the editor lines of both selected items. The description of KEY
    // and the lines of TOP, which was not selected, are kept.
    EXPECT_EQ(p.infoLines(),
        (QStringList { "DESCRIPTION/GLOBAL/DEMO/KEY = Text", "EDITOR_INIT/GLOBAL/TOP = 5",
            "EDITOR_TYPE/GLOBAL/TOP = Zahl" }));
    EXPECT_TRUE(p.tree()->selectedItems().isEmpty());
}

// Goes through choosing an editor for several items, configuring it, editing with it, and finding
// it again in a second widget.
TEST(PropertyWidget, ChosenAndConfiguredEditors)
{
    ShownProperties p(fillDemo);
    p.widget->registerEditorType("Zahl", new PrefixPrototype("init"));
    p.widget->registerEditorType("Farbe", new PrefixPrototype("rgb"));
    p.show();
    PropertyItemDelegate* editors = p.widget->itemDelegate();

    p.click(p.at("GLOBAL/DEMO/KEY"));
    p.click(p.at("GLOBAL/DEMO/LIST"), Qt::ControlModifier);
    EXPECT_EQ(p.menu(p.at("GLOBAL/DEMO/LIST"), "Editor: Zahl"),
        (QStringList { "Editor: Default", "Editor: Farbe", "Editor: Zahl" }));
    for (const char* path : { "GLOBAL/DEMO/KEY", "GLOBAL/DEMO/LIST", "GLOBAL/DEMO/LIST/[0]", "GLOBAL/DEMO/LIST/[2]" })
        ASSERT_NE(editors->installed(path), nullptr) << path;
    // Each list child has a prototype of its own rather than sharing one.
    EXPECT_NE(editors->installed("GLOBAL/DEMO/LIST/[0]"), editors->installed("GLOBAL/DEMO/LIST/[1]"));
    EXPECT_EQ(editors->installed("GLOBAL/TOP"), nullptr);
    // Only the selected items are written to the file. The children of LIST have editors but no
    // lines, since they follow from the line of the list.
    EXPECT_EQ(p.infoLines(),
        (QStringList { "EDITOR_INIT/GLOBAL/DEMO/KEY = init", "EDITOR_INIT/GLOBAL/DEMO/LIST = init",
            "EDITOR_TYPE/GLOBAL/DEMO/KEY = Zahl", "EDITOR_TYPE/GLOBAL/DEMO/LIST = Zahl" }));
    EXPECT_TRUE(p.tree()->selectedItems().isEmpty());

    // Configuring three items, one of them without an editor.
    p.click(p.at("GLOBAL/TOP"));
    p.click(p.at("GLOBAL/DEMO/LIST"), Qt::ControlModifier);
    p.click(p.at("GLOBAL/DEMO/KEY"), Qt::ControlModifier);
    // The item clicked last is the current one, and the dialog starts with its configuration,
    // "init".
    ASSERT_EQ(p.tree()->currentItem(), p.at("GLOBAL/DEMO/KEY"));
    QString start;
    whenModalOpens<QInputDialog>([&start](QInputDialog* dialog) {
        start = dialog->textValue();
        EXPECT_EQ(dialog->windowTitle(), "Configure editor...");
        EXPECT_EQ(dialog->labelText(), "Property editor configuration string:");
        dialog->setTextValue("7:");
        dialog->accept();
    });
    // The configure entry is offered here because the current item has an editor; "-" stands for
    // the separator.
    EXPECT_EQ(p.menu(p.at("GLOBAL/DEMO/KEY"), "Configure editor..."),
        (QStringList { "Configure editor...", "-", "Editor: Default", "Editor: Farbe", "Editor: Zahl" }));
    EXPECT_EQ(start, "init");
    for (const char* path : { "GLOBAL/DEMO/KEY", "GLOBAL/DEMO/LIST", "GLOBAL/DEMO/LIST/[1]" })
        EXPECT_EQ(editors->installed(path)->configuration(), "7:") << path;
    EXPECT_EQ(editors->installed("GLOBAL/TOP"), nullptr);
    // TOP receives a configuration line although it has no editor type, and still gets no editor.
    EXPECT_EQ(p.infoLines(),
        (QStringList { "EDITOR_INIT/GLOBAL/DEMO/KEY = 7:", "EDITOR_INIT/GLOBAL/DEMO/LIST = 7:",
            "EDITOR_INIT/GLOBAL/TOP = 7:", "EDITOR_TYPE/GLOBAL/DEMO/KEY = Zahl",
            "EDITOR_TYPE/GLOBAL/DEMO/LIST = Zahl" }));
    EXPECT_TRUE(p.tree()->selectedItems().isEmpty());

    // The installed editor edits the value cell.
    p.editValue(p.at("GLOBAL/DEMO/LIST/[1]"), "9");
    // The editor showed "b", the typed "9" replaced it, and the prefix "7:" was put in front on
    // reading.
    EXPECT_EQ(p.global.set.entry("DEMO/LIST")->values, (std::vector<std::string> { "a", "7:9", "c" }));

    // Another widget over the same infos installs the same editors.
    PropertyWidget again;
    again.registerEditorType("Zahl", new PrefixPrototype("init"));
    // Here the set is added before the infos are loaded, the reverse of show(); the editors have
    // to be installed in either order.
    again.addPropertySet(&p.global.set);
    again.loadPropertyInfos(p.infoFile);
    ASSERT_NE(again.itemDelegate()->installed("GLOBAL/DEMO/LIST/[2]"), nullptr);
    EXPECT_EQ(again.itemDelegate()->installed("GLOBAL/DEMO/LIST/[2]")->configuration(), "7:");
    EXPECT_EQ(again.itemDelegate()->installed("GLOBAL/TOP"), nullptr);
}

namespace {

// Counts the repaints that reach a view.
class RepaintCounter : public QObject {
public:
    int requests = 0;
    // Returning false passes the event on, so the view still paints while it is being counted.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint)
            ++requests;
        return false;
    }
};

} // namespace

// Runs the tab inside the real main window, where the page is created by the window and its info
// file is found through the working directory.
TEST(PropertyWidget, TheMainWindowsPropertiesTab)
{
    GlobalSetGuard global;
    fillDemo(global.set);
    QTemporaryDir dir;
    {
        QFile infos(dir.filePath("property_infos.ini"));
        ASSERT_TRUE(infos.open(QIODevice::WriteOnly));
        // The doubled backslashes put the escapes themselves into the file; decoding them gives
        // the two UTF-8 bytes of "ö".
        infos.write("DESCRIPTION/GLOBAL/DEMO/KEY = Der h\\xc3\\xb6chste Punkt\n");
    }
    // The window reads "property_infos.ini" from the working directory.
    struct WorkingDirectory {
        // Remembers the directory before it is changed. The object is declared after dir and so
        // destroyed before it, which means the process has left the temporary directory when that
        // is deleted.
        QString previous = QDir::currentPath();
        ~WorkingDirectory() { QDir::setCurrent(previous); }
    } restore;
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    uitest::freshConfiguration();
    props::registerPropertySetFileHandlers();
    {
        // The window lives in its own block, so it is destroyed before the working directory is
        // restored and the set cleared.
        MainWidget window(uitest::application(), QStringLiteral("1.2.3"));
        auto* container = new QWidget(window.mainSplitter());
        auto* view = new QWidget;
        view->setObjectName("MainTerrainEngine");
        window.setupEngine(view, container);
        window.setCentralWidget(window.coloredFrame());
        window.resize(1200, 800);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, uitest::kActivationTimeout));

        TabContainerWidget* tabs = window.explorerTabWidget();
        // The page is found by its object name; the cast then confirms that it is a
        // PropertyWidget.
        auto* page = qobject_cast<PropertyWidget*>(window.findChild<QWidget*>("properties"));
        ASSERT_NE(page, nullptr);
        const int index = tabs->indexOf(page);
        ASSERT_GE(index, 0);
        EXPECT_EQ(tabs->tabText(index), "Properties");
        tabs->setCurrentIndex(index);
        // A page in a tab that was just selected has to be on screen before row positions are
        // taken from it and clicked.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page->tree()->viewport()));
        EXPECT_EQ(page->infoFilePath(), "property_infos.ini");

        // The view repaints on the page's request.
        RepaintCounter repaints;
        view->installEventFilter(&repaints);
        // Invoked by name through the meta-object, so a renamed member would show up here at run
        // time, not when compiling.
        QMetaObject::invokeMethod(page, "needsUpdate");
        // Repaints are delivered by the event loop, so the test waits for the first one instead of
        // checking at once.
        QTRY_VERIFY(repaints.requests > 0);
        view->removeEventFilter(&repaints);

        // Picking an entry shows its description; a changed and saved value is in the file.
        QTreeWidgetItem* key = page->item("GLOBAL/DEMO/KEY");
        ASSERT_NE(key, nullptr);
        page->tree()->scrollToItem(key);
        const QRect row = page->tree()->visualItemRect(key);
        QTest::mouseClick(page->tree()->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 8, row.center().y()));
        EXPECT_EQ(page->descriptionLabel()->text(), QString::fromUtf8("Der höchste Punkt"));
        const QPoint value(page->tree()->header()->sectionViewportPosition(1) + 8, row.center().y());
        doubleClickAt(page->tree()->viewport(), value);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->selectedText(), "Gipfel");
        QTest::keyClicks(editor, "Zugspitze");
        QTest::keyClick(editor, Qt::Key_Return);
        // The commit after Return may arrive through the event loop, so the stored value is
        // polled.
        QTRY_COMPARE(global.set.firstValue("DEMO/KEY"), std::string("Zugspitze"));
        EXPECT_EQ(key->text(1), "Zugspitze");
        uitest::savePicture(window.grab().toImage(), "properties-tab");

        const QString saved = dir.filePath("saved.ini");
        setFileDialogHook([&saved](FileDialogKind, QWidget*, const QString&, const QString&) { return saved; });
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        setFileDialogHook({});
        INIFile scene;
        ASSERT_TRUE(scene.load(saved.toStdString()));
        EXPECT_EQ(scene.getString("DEMO/KEY"), "Zugspitze");
    }
}
