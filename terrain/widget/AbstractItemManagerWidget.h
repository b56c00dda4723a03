#pragma once
// A panel of named entries: a list with a row or column of buttons beside
// it, some of them enabled only while an entry is selected. Every entry
// carries an integer identifier under the user role; ItemManagerWidget
// (ItemManagerWidget.h) maps the identifiers to the program's objects.
//
//   ItemManagerConfig config;
//   config.placement = 2;                                  // buttons right
//   config.addButton(tr("+ Modell"), false, this, &MeshPlacerWidget::addModel);
//   config.addToolButton(tr("Bewegen"), true, moveTool);   // a ToolButton
//   config.addSpacing(20);
//   config.addStretch(1);
//   manager->init(config);
//
// Placements: 0 left of the list, 2 right, 3 above, 5 below; init throws
// std::runtime_error for any other. GUI thread only.

#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

class QBoxLayout;
class QListWidget;
class QListWidgetItem;
namespace tools {
class Tool;
}

// One thing in the button area.
struct ItemManagerButton {
    enum Kind { Button = 0, SelectionButton = 1, Spacing = 2, Stretch = 3 };

    QString text; // caption; the tool tip of an image button
    bool hasIcon = false;
    QIcon icon;
    bool isImageButton = false;
    std::string imageKey; // INI key prefix of an image button's state images
    int kind = Button;
    QObject* receiver = nullptr; // not owned; the click reaches it while it lives
    std::function<void()> slot; // the receiver's slot, called on a click
    int amount = 0; // spacing pixels or stretch factor
    tools::Tool* tool = nullptr; // not owned; makes the button a ToolButton
};

struct ItemManagerConfig {
    bool checkable = false;
    int placement = 0;
    std::vector<ItemManagerButton> buttons;

    // A button that calls the receiver's slot when clicked; with
    // needsSelection enabled only while an entry is selected. The slot is a
    // member function without arguments, so that a renamed slot fails to
    // compile; an empty receiver or slot makes a button without action.
    template <typename Receiver, typename Owner, typename Result>
    void addButton(const QString& text, bool needsSelection, Receiver* receiver, Result (Owner::*slot)())
    {
        static_assert(std::is_base_of<Owner, Receiver>::value, "the slot is not the receiver's");
        addButton(text, needsSelection, receiver, std::function<void()>([receiver, slot] { (receiver->*slot)(); }));
    }
    void addButton(const QString& text, bool needsSelection, QObject* receiver, std::function<void()> slot);
    void addToolButton(const QString& text, bool needsSelection, tools::Tool* tool);
    void addSpacing(int pixels);
    void addStretch(int factor);
};

class AbstractItemManagerWidget : public QWidget {
    Q_OBJECT
public:
    explicit AbstractItemManagerWidget(QWidget* parent = nullptr);
    ~AbstractItemManagerWidget() override;

    // Lays out the list and the button area (see the top of this file).
    virtual void init(const ItemManagerConfig& config);
    // The descriptor's button, without parent.
    virtual QWidget* createButton(const ItemManagerButton& descriptor);
    virtual void addButtons(QBoxLayout* box, const ItemManagerConfig& config);

    QListWidget* list() const { return m_list; }
    bool isCheckable() const { return m_checkable; }

    static int itemId(const QListWidgetItem* entry);
    static void setItemId(QListWidgetItem* entry, int id);
    static int itemCheckState(const QListWidgetItem* entry);
    static void setItemCheckState(QListWidgetItem* entry, int state);
    // The entry one row up or down; null for a null entry and beyond the ends.
    QListWidgetItem* itemAbove(QListWidgetItem* entry) const;
    QListWidgetItem* itemBelow(QListWidgetItem* entry) const;
    // The first entry with the identifier, or null.
    QListWidgetItem* itemById(int id) const;
    // Deletes the first entry with the identifier and emits orderChanged;
    // nothing without one.
    void removeItemById(int id);
    // The identifier's entry is checked; false when no entry has it.
    bool isChecked(int id) const;
    void setChecked(int id, bool checked);
    QList<QListWidgetItem*> selectedItems() const;
    bool hasSelection() const;
    // Null when nothing is selected; throws std::runtime_error when several are.
    QListWidgetItem* getSelectedItem() const;
    // Throws std::runtime_error when not exactly one entry is selected.
    int getSelectedItemId() const;

Q_SIGNALS:
    void itemSelected(bool any);
    void itemSelectionChanged();
    void itemClicked(int id);
    void itemDoubleClicked(int id);
    void orderChanged();

protected Q_SLOTS:
    void handleSelectionChange();
    void handleClick(QListWidgetItem* entry);
    void handleDoubleClick(QListWidgetItem* entry);
    virtual void handleItemSelected(bool) { }
    virtual void handleItemChanged(QListWidgetItem*) { }
    virtual void handleCurrentItemChange(QListWidgetItem*, QListWidgetItem*) { }
    virtual void handleItemClicked(QListWidgetItem*) { }
    virtual void handleItemDoubleClicked(QListWidgetItem*) { }
    virtual void handleOrderChanged() { }

protected:
    bool m_checkable = false;
    QListWidget* m_list = nullptr;
};
