/*
 * Builds a list panel from a configuration and turns the list's Qt events into signals that carry
 * identifiers. The configuration's add methods only append descriptors; init creates the list,
 * picks the grid cell for the button area and has addButtons fill it through createButton. From
 * then on a selection change runs through handleSelectionChange to itemSelected, which switches
 * the selection-bound buttons. The lookups scan for the identifier stored in the entries and,
 * before init, while m_list is null, find nothing.
 */
#include "terrain/widget/AbstractItemManagerWidget.h"

#include "terrain/base/QImageButton.h"
#include "terrain/widget/tools/ToolButton.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QListWidget>
#include <QPushButton>

#include <stdexcept>
#include <utility>

void ItemManagerConfig::addButton(
    const QString& text, bool needsSelection, QObject* receiver, std::function<void()> slot)
{
    ItemManagerButton button;
    button.text = text;
    button.kind = needsSelection ? ItemManagerButton::SelectionButton : ItemManagerButton::Button;
    button.receiver = receiver;
    button.slot = std::move(slot);
    // The order of the add calls becomes the order of the buttons in the row or column.
    buttons.push_back(button);
}

// Receiver and slot stay empty, so createButton makes no click connection and leaves the click to
// the ToolButton.
void ItemManagerConfig::addToolButton(const QString& text, bool needsSelection, tools::Tool* tool)
{
    ItemManagerButton button;
    button.text = text;
    button.kind = needsSelection ? ItemManagerButton::SelectionButton : ItemManagerButton::Button;
    button.tool = tool;
    buttons.push_back(button);
}

void ItemManagerConfig::addSpacing(int pixels)
{
    ItemManagerButton spacing;
    spacing.kind = ItemManagerButton::Spacing;
    spacing.amount = pixels;
    buttons.push_back(spacing);
}

void ItemManagerConfig::addStretch(int factor)
{
    ItemManagerButton stretch;
    stretch.kind = ItemManagerButton::Stretch;
    stretch.amount = factor;
    buttons.push_back(stretch);
}

AbstractItemManagerWidget::AbstractItemManagerWidget(QWidget* parent)
    : QWidget(parent)
{
}

AbstractItemManagerWidget::~AbstractItemManagerWidget() = default;

// Meant to be called once: each call creates another list, and Qt refuses a second layout on a
// widget that has one. The list takes cell (1, 1), so a placement only has to name one of the
// neighbouring cells.
void AbstractItemManagerWidget::init(const ItemManagerConfig& config)
{
    auto* grid = new QGridLayout;
    setLayout(grid);
    m_checkable = config.checkable;
    m_list = new QListWidget(this);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &AbstractItemManagerWidget::handleSelectionChange);
    grid->addWidget(m_list, 1, 1);

    QBoxLayout* box = nullptr;
    switch (config.placement) {
    case 0:
        box = new QVBoxLayout;
        grid->addLayout(box, 1, 0);
        break;
    case 2:
        box = new QVBoxLayout;
        grid->addLayout(box, 1, 2);
        break;
    case 3:
        box = new QHBoxLayout;
        grid->addLayout(box, 0, 1);
        break;
    case 5:
        box = new QHBoxLayout;
        grid->addLayout(box, 2, 1);
        break;
    default:
        // Thrown with the list already in the grid, so the widget then has a list but no buttons
        // and none of the connections below.
        throw std::runtime_error("AbstractItemManagerWidget::init: unknown button placement");
    }
    // The box already belongs to this widget's layout here, so adding a button to it also makes
    // the button this widget's child.
    addButtons(box, config);

    connect(m_list, &QListWidget::itemClicked, this, &AbstractItemManagerWidget::handleClick);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &AbstractItemManagerWidget::handleDoubleClick);
    // Connected after addButtons: Qt calls slots in the order of connection, so the
    // selection-bound buttons have their new state by the time handleItemSelected runs.
    connect(this, &AbstractItemManagerWidget::itemSelected, this, &AbstractItemManagerWidget::handleItemSelected);
    connect(m_list, &QListWidget::itemChanged, this, &AbstractItemManagerWidget::handleItemChanged);
    connect(m_list, &QListWidget::currentItemChanged, this, &AbstractItemManagerWidget::handleCurrentItemChange);
    connect(this, &AbstractItemManagerWidget::orderChanged, this, &AbstractItemManagerWidget::handleOrderChanged);
    // Selection-bound buttons start disabled.
    Q_EMIT itemSelected(false);
}

void AbstractItemManagerWidget::addButtons(QBoxLayout* box, const ItemManagerConfig& config)
{
    for (const ItemManagerButton& descriptor : config.buttons) {
        switch (descriptor.kind) {
        case ItemManagerButton::Button:
        case ItemManagerButton::SelectionButton:
            box->addWidget(createButton(descriptor), 0);
            break;
        case ItemManagerButton::Spacing:
            box->addSpacing(descriptor.amount);
            break;
        case ItemManagerButton::Stretch:
            box->addStretch(descriptor.amount);
            break;
        // An unknown kind is skipped without an error.
        default:
            break;
        }
    }
}

// The first match wins: an image button, then a tool, else a plain push button. Until the result
// is put into a layout, the caller owns it.
QWidget* AbstractItemManagerWidget::createButton(const ItemManagerButton& descriptor)
{
    QPushButton* button = nullptr;
    if (descriptor.isImageButton) {
        // An image button has no tool binding.
        auto* image = new QImageButton;
        image->loadImagesFromIni(descriptor.imageKey);
        image->setToolTip(descriptor.text);
        button = image;
    } else if (descriptor.tool) {
        button = new ToolButton(descriptor.text, descriptor.tool);
    } else {
        button = new QPushButton(descriptor.text);
    }
    if (descriptor.hasIcon)
        button->setIcon(descriptor.icon);
    // The receiver is the connection's context object, so Qt drops the connection when the
    // receiver is destroyed. The lambda takes no argument and thereby discards the checked flag of
    // clicked.
    if (descriptor.receiver && descriptor.slot)
        connect(button, &QPushButton::clicked, descriptor.receiver, [slot = descriptor.slot] { slot(); });
    // The signal's bool goes straight into setEnabled. A button created after init stays enabled
    // until the next itemSelected.
    if (descriptor.kind == ItemManagerButton::SelectionButton)
        connect(this, &AbstractItemManagerWidget::itemSelected, button, &QWidget::setEnabled);
    return button;
}

// A null entry gives -1. An entry whose identifier was never set reads as 0, because toInt on an
// empty variant gives 0, so itemById(0) finds such an entry too.
int AbstractItemManagerWidget::itemId(const QListWidgetItem* entry)
{
    return entry ? entry->data(Qt::UserRole).toInt() : -1;
}

void AbstractItemManagerWidget::setItemId(QListWidgetItem* entry, int id)
{
    if (entry)
        entry->setData(Qt::UserRole, id);
}

int AbstractItemManagerWidget::itemCheckState(const QListWidgetItem* entry)
{
    return entry ? entry->data(Qt::CheckStateRole).toInt() : 0;
}

void AbstractItemManagerWidget::setItemCheckState(QListWidgetItem* entry, int state)
{
    // On an entry in the list this makes QListWidget emit itemChanged, so handleItemChanged also
    // runs for states set by the program.
    if (entry)
        entry->setData(Qt::CheckStateRole, state);
}

QListWidgetItem* AbstractItemManagerWidget::itemAbove(QListWidgetItem* entry) const
{
    if (!entry || !m_list)
        return nullptr;
    const int row = m_list->row(entry);
    return row > 0 ? m_list->item(row - 1) : nullptr;
}

QListWidgetItem* AbstractItemManagerWidget::itemBelow(QListWidgetItem* entry) const
{
    if (!entry || !m_list)
        return nullptr;
    const int row = m_list->row(entry);
    // For an entry that is not in this list row() gives -1; without the test, row + 1 would be 0
    // and return the first entry. Past the last row item() returns null.
    return row >= 0 ? m_list->item(row + 1) : nullptr;
}

QListWidgetItem* AbstractItemManagerWidget::itemById(int id) const
{
    if (!m_list)
        return nullptr;
    for (int row = 0; row < m_list->count(); ++row)
        if (itemId(m_list->item(row)) == id)
            return m_list->item(row);
    return nullptr;
}

void AbstractItemManagerWidget::removeItemById(int id)
{
    QListWidgetItem* entry = itemById(id);
    if (!entry)
        return;
    // Deleting a QListWidgetItem also takes it out of its list, so handlers of orderChanged find
    // the entry gone.
    delete entry;
    Q_EMIT orderChanged();
}

bool AbstractItemManagerWidget::isChecked(int id) const
{
    const QListWidgetItem* entry = itemById(id);
    // A partially checked entry counts as not checked.
    return entry && itemCheckState(entry) == Qt::Checked;
}

void AbstractItemManagerWidget::setChecked(int id, bool checked)
{
    // An unknown identifier gives a null entry, which setItemCheckState ignores.
    setItemCheckState(itemById(id), checked ? Qt::Checked : Qt::Unchecked);
}

QList<QListWidgetItem*> AbstractItemManagerWidget::selectedItems() const
{
    return m_list ? m_list->selectedItems() : QList<QListWidgetItem*>();
}

bool AbstractItemManagerWidget::hasSelection() const
{
    return !selectedItems().isEmpty();
}

QListWidgetItem* AbstractItemManagerWidget::getSelectedItem() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    if (selected.size() > 1)
        throw std::runtime_error("AbstractItemManagerWidget::getSelectedItem: multiple items selected");
    return selected.isEmpty() ? nullptr : selected.front();
}

int AbstractItemManagerWidget::getSelectedItemId() const
{
    QListWidgetItem* entry = getSelectedItem();
    // Several selected entries have already thrown in getSelectedItem, so only the empty selection
    // is left to catch.
    if (!entry)
        throw std::runtime_error("AbstractItemManagerWidget::getSelectedItemId: no item selected");
    return itemId(entry);
}

void AbstractItemManagerWidget::handleSelectionChange()
{
    // The buttons are switched first, so listeners of itemSelectionChanged find them up to date.
    Q_EMIT itemSelected(hasSelection());
    Q_EMIT itemSelectionChanged();
}

void AbstractItemManagerWidget::handleClick(QListWidgetItem* entry)
{
    if (!entry)
        return;
    // The signal comes before the virtual hook, so directly connected slots have finished when the
    // subclass reacts.
    Q_EMIT itemClicked(itemId(entry));
    handleItemClicked(entry);
}

void AbstractItemManagerWidget::handleDoubleClick(QListWidgetItem* entry)
{
    if (!entry)
        return;
    Q_EMIT itemDoubleClicked(itemId(entry));
    handleItemDoubleClicked(entry);
}
