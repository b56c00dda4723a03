/*
 * Shows the entries of property sets as a tree of names and values and stores edited values back
 * into the sets. Rows are made from entry paths and found again through an index keyed by path. An
 * edit runs from the delegate through the tree's itemChanged signal to the entry, and the sets'
 * own signals add, update or remove rows. Descriptions and editor choices are kept apart, in an
 * info set keyed by item path and written to the info file. Paths rather than item pointers link
 * these parts, so they survive a rebuild of the tree.
 */
#include "terrain/ui/PropertyWidget.h"

#include "config/HexNumber.h"
#include "config/PropertySet.h"
#include "config/PropertySetReader.h"
#include "foundation/Log.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/ui/TextEditorDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace {

// Rows are not editable by default, so the view opens no editor by itself.
// propertyTreeViewItemActivated adds the editable flag just for its own call.
const Qt::ItemFlags propertyItemFlags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;

const char propertyInfoSetName[] = "PROPERTY_INFO";
// Each of these prefixes is followed by an item path: the description of "Terrain/lod" is stored
// under "DESCRIPTION/Terrain/lod".
const char descriptionPrefix[] = "DESCRIPTION/";
const char editorTypePrefix[] = "EDITOR_TYPE/";
const char editorInitPrefix[] = "EDITOR_INIT/";
// The menu action with this data opens the configuration. Other actions carry the name of an
// editor type, or an empty string for the default editor.
const char configureData[] = "CONFIGURE";

bool isPathSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// The parts of a path, split at "/" and "\", empty parts left out.
QStringList pathParts(const QString& path)
{
    QStringList parts;
    int begin = 0;
    // The loop runs one step past the last character so that the final part is closed too. "/A//b"
    // gives "A" and "b".
    for (int i = 0; i <= path.size(); ++i) {
        if (i == path.size() || isPathSeparator(path[i])) {
            if (i > begin)
                parts << path.mid(begin, i - begin);
            begin = i + 1;
        }
    }
    return parts;
}

// The key of the item index: every part preceded by "/".
QString indexKey(const QString& path)
{
    // Paths come both with and without a leading separator; "A/b", "/A/b" and "A\b" all end up as
    // "/A/b" and find the same item.
    QString key;
    for (const QString& part : pathParts(path))
        key += QLatin1Char('/') + part;
    return key;
}

// A name no other property set carries, starting with the wanted one.
std::string freeSetName(const std::string& wanted)
{
    std::string name = wanted;
    // byName throwing means that the name is free, which ends the search. If "A" and "A#2" are
    // taken, the result is "A#3".
    for (int n = 2;; ++n) {
        try {
            props::PropertySet::byName(name);
        } catch (const std::runtime_error&) {
            return name;
        }
        name = wanted + "#" + std::to_string(n);
    }
}

} // namespace

// ---- PropertyEditor ----------------------------------------------------------------

PropertyEditor::PropertyEditor(QWidget* parent)
    : QWidget(parent)
{
}

PropertyEditor::~PropertyEditor() = default;

void PropertyEditor::updateData(QString text)
{
    setValue(text);
}

void PropertyEditor::buttonClicked() { }

// ---- PropertyEditorPrototype -------------------------------------------------------

PropertyEditorPrototype::PropertyEditorPrototype(const QString& configuration)
    : m_configuration(configuration)
{
}

PropertyEditorPrototype::~PropertyEditorPrototype() = default;

// ---- PropertyItemDelegate ----------------------------------------------------------

PropertyItemDelegate::PropertyItemDelegate(PropertyWidget* widget)
    : QItemDelegate(widget)
    , m_widget(widget)
{
}

PropertyItemDelegate::~PropertyItemDelegate() = default;

// Starts from column 0 of the row, because the index given is usually that of the value cell,
// whose text is no part of the path. The result has no leading "/" and equals what
// PropertyWidget::itemPath gives for the same row, so both can be used as keys of m_editors.
QString PropertyItemDelegate::pathOf(const QModelIndex& index)
{
    QStringList parts;
    for (QModelIndex at = index.sibling(index.row(), 0); at.isValid(); at = at.parent())
        parts.prepend(at.data(Qt::DisplayRole).toString());
    return parts.join(QLatin1Char('/'));
}

// Takes ownership of the prototype and deletes the one installed before at this path. A null
// prototype brings back the default editor.
void PropertyItemDelegate::install(const QString& path, PropertyEditorPrototype* prototype)
{
    if (prototype)
        m_editors[path].reset(prototype);
    else
        m_editors.erase(path);
}

PropertyEditorPrototype* PropertyItemDelegate::installed(const QString& path) const
{
    const auto it = m_editors.find(path);
    return it == m_editors.end() ? nullptr : it->second.get();
}

void PropertyItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The test for an empty map comes first because painting runs for every visible cell, and
    // building a path walks up all parents.
    if (index.column() == 1 && !m_editors.empty())
        if (PropertyEditorPrototype* prototype = installed(pathOf(index)))
            if (QAbstractItemDelegate* painting = prototype->paintDelegate()) {
                painting->paint(painter, option, index);
                return;
            }
    QItemDelegate::paint(painter, option, index);
}

// Falls back to the standard editor when no prototype is installed for the path or when the
// prototype returns no editor.
QWidget* PropertyItemDelegate::createEditor(
    QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.column() == 1)
        if (PropertyEditorPrototype* prototype = installed(pathOf(index)))
            if (PropertyEditor* editor = prototype->createEditor(parent)) {
                editor->setPropertyWidget(m_widget);
                // The delegate's keys: Return and Tab commit, Escape closes.
                editor->installEventFilter(const_cast<PropertyItemDelegate*>(this));
                return editor;
            }
    return QItemDelegate::createEditor(parent, option, index);
}

void PropertyItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The cast tells the program's own editors from the standard ones, since createEditor may have
    // produced either kind for this column.
    if (index.column() == 1)
        if (auto* own = qobject_cast<PropertyEditor*>(editor)) {
            own->setValue(index.data(Qt::DisplayRole).toString());
            return;
        }
    QItemDelegate::setEditorData(editor, index);
}

void PropertyItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (index.column() == 1)
        if (auto* own = qobject_cast<PropertyEditor*>(editor)) {
            // Writing to the model makes the tree emit itemChanged, and
            // propertyTreeViewItemChanged then stores the text in the property set.
            model->setData(index, own->value(), Qt::EditRole);
            return;
        }
    QItemDelegate::setModelData(editor, model, index);
}

void PropertyItemDelegate::updateEditorGeometry(
    QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.column() == 1) {
        // An editor in the value column fills the whole cell, whatever its own size hint says.
        editor->setGeometry(option.rect);
        return;
    }
    QItemDelegate::updateEditorGeometry(editor, option, index);
}

// ---- PropertyWidget ----------------------------------------------------------------

PropertyWidget::PropertyWidget(QWidget* parent, const QString& name)
    : QWidget(parent)
    , m_infos(std::make_unique<props::PropertySet>(freeSetName(propertyInfoSetName), false))
    , m_infoFile(QStringLiteral("property_infos.ini"))
{
    setObjectName(name);

    m_boundOnly = new QCheckBox(tr("Show bound properties only"), this);
    m_boundOnly->setCheckState(Qt::Unchecked);
    auto* topLine = new QFrame(this);
    topLine->setFrameShape(QFrame::HLine);
    topLine->setFrameShadow(QFrame::Sunken);

    m_tree = new QTreeWidget(this);
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({ tr("Property"), tr("Value") });
    m_tree->setAlternatingRowColors(true);
    m_tree->setLineWidth(1);
    m_tree->header()->setVisible(true);
    m_tree->header()->setStretchLastSection(true);
    const int width = m_tree->sizeHint().width();
    m_tree->header()->resizeSection(0, int(width * 0.75));
    m_tree->header()->resizeSection(1, int(width * 0.25));
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows are sorted by name; buildSet turns sorting off while it inserts and restores it
    // afterwards.
    m_tree->sortByColumn(0, Qt::AscendingOrder);
    m_tree->setSortingEnabled(true);
    m_delegate = new PropertyItemDelegate(this);
    m_tree->setItemDelegate(m_delegate);

    m_description = new QLabel(tr("No description available..."), this);
    m_description->setWordWrap(true);
    auto* bottomLine = new QFrame(this);
    bottomLine->setFrameShape(QFrame::HLine);
    bottomLine->setFrameShadow(QFrame::Sunken);
    m_saveButton = new QPushButton(tr("&Save..."), this);
    m_menu = new QMenu(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_boundOnly);
    layout->addWidget(topLine);
    layout->addWidget(m_tree);
    layout->addWidget(m_description);
    layout->addWidget(bottomLine);
    layout->addWidget(m_saveButton);

    connect(m_tree, &QTreeWidget::itemActivated, this, &PropertyWidget::propertyTreeViewItemActivated);
    connect(m_tree, &QTreeWidget::itemChanged, this, &PropertyWidget::propertyTreeViewItemChanged);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &PropertyWidget::propertyTreeViewCurrentItemChanged);
    connect(m_tree, &QWidget::customContextMenuRequested, this, &PropertyWidget::showContextMenu);
    connect(m_menu, &QMenu::triggered, this, &PropertyWidget::triggerContextMenuAction);
    connect(m_saveButton, &QAbstractButton::clicked, this, &PropertyWidget::propertySaveButtonClicked);
    // The signal passes the check state, which updateProperties compares with Qt::Checked.
    connect(m_boundOnly, &QCheckBox::stateChanged, this, &PropertyWidget::updateProperties);
    // QLabel has no signal for a double click, so eventFilter watches for it.
    m_description->installEventFilter(this);
}

PropertyWidget::~PropertyWidget()
{
    // The sets are not owned and may outlive the widget, so their signals must no longer lead
    // here. Sets destroyed earlier have already been taken off the list by onSetDestroying, which
    // keeps these pointers valid.
    for (props::PropertySet* set : m_sets) {
        set->entryAdded.disconnect(this, &PropertyWidget::onEntryAdded);
        set->entryChanged.disconnect(this, &PropertyWidget::onEntryChanged);
        set->entryRemoved.disconnect(this, &PropertyWidget::onEntryRemoved);
        set->destroying.disconnect(this, &PropertyWidget::onSetDestroying);
    }
    // The tree's items go before the index that points at them.
    QSignalBlocker blocker(m_tree);
    m_tree->clear();
    m_items.clear();
}

// A set without a name gets "PropertySet" and its address, so that two unnamed sets do not share
// one branch.
QString PropertyWidget::setName(const props::PropertySet* set)
{
    if (!set)
        return QString();
    if (!set->name().empty())
        return QString::fromStdString(set->name());
    std::ostringstream address;
    address << static_cast<const void*>(set);
    return QStringLiteral("PropertySet") + QString::fromStdString(address.str());
}

// Joins the names from the top level down, without a leading "/". The info keys and the delegate
// use this form, while the item index goes through indexKey.
QString PropertyWidget::itemPath(const QTreeWidgetItem* item)
{
    QStringList parts;
    for (const QTreeWidgetItem* at = item; at; at = at->parent())
        parts.prepend(at->text(0));
    return parts.join(QLatin1Char('/'));
}

QTreeWidgetItem* PropertyWidget::item(const QString& path) const
{
    const auto it = m_items.find(indexKey(path));
    return it == m_items.end() ? nullptr : it->second;
}

// Ignores null and a set already shown; connecting one twice would run each notification twice.
// The widget keeps a plain pointer and drops it when the set announces its destruction.
void PropertyWidget::addPropertySet(props::PropertySet* set)
{
    if (!set)
        return;
    for (props::PropertySet* shown : m_sets)
        if (shown == set)
            return;
    m_sets.push_back(set);
    buildSet(set, m_boundOnly->isChecked());
    // The editors chosen in an earlier session: the info file is normally
    // read before the first set comes.
    if (QTreeWidgetItem* top = item(setName(set)))
        applyEditors(top);
    set->entryAdded.connect(this, &PropertyWidget::onEntryAdded);
    set->entryRemoved.connect(this, &PropertyWidget::onEntryRemoved);
    set->entryChanged.connect(this, &PropertyWidget::onEntryChanged);
    set->destroying.connect(this, &PropertyWidget::onSetDestroying);
}

void PropertyWidget::buildSet(props::PropertySet* set, bool boundOnly)
{
    // The values written here are the entries' own: nothing to store back.
    const QSignalBlocker blocker(m_tree);
    const bool sorting = m_tree->isSortingEnabled();
    // With sorting on, the tree would have to keep the rows in order after each insertion. The
    // earlier setting is restored at the end, which sorts once.
    m_tree->setSortingEnabled(false);
    const QString name = setName(set);
    for (const props::PropertySetEntry* entry : set->entries())
        buildEntry(name, *entry, boundOnly);
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        m_tree->topLevelItem(i)->setExpanded(true);
    m_tree->setSortingEnabled(sorting);
}

void PropertyWidget::buildEntry(const QString& name, const props::PropertySetEntry& entry, bool boundOnly)
{
    if (boundOnly && entry.bindings.empty())
        return;
    const QString path = QLatin1Char('/') + name + QLatin1Char('/') + QString::fromStdString(entry.fullKey());
    const std::vector<std::string>& values = entry.values;
    // An entry whose first value is empty gets one empty row, even if more values follow.
    // propertyTreeViewItemChanged makes the same test and stores nothing into such an entry.
    if (values.empty() || values.front().empty()) {
        ensureItem(path, PropertyItem)->setText(1, QString());
    } else if (values.size() == 1) {
        ensureItem(path, PropertyItem)->setText(1, QString::fromStdString(values.front()));
    } else {
        // The values {"4", "7"} of "Terrain/lod" become a list row with the children "[0]" showing
        // 4 and "[1]" showing 7. propertyTreeViewItemChanged reads the index back out of these
        // brackets.
        ensureItem(path, ListItem);
        for (std::size_t i = 0; i < values.size(); ++i)
            ensureItem(path + QStringLiteral("/[") + QString::number(i) + QLatin1Char(']'), PropertyItem)
                ->setText(1, QString::fromStdString(values[i]));
    }
}

// Walks down the path and creates what is missing: for "/S/a/b" the rows S and a become groups and
// b gets the given type. A row that exists already keeps its type. An empty path returns null.
QTreeWidgetItem* PropertyWidget::ensureItem(const QString& path, int type)
{
    const QStringList parts = pathParts(path);
    QString key;
    QTreeWidgetItem* parent = nullptr;
    for (int i = 0; i < parts.size(); ++i) {
        key += QLatin1Char('/') + parts[i];
        // The slot is a reference into the index, so a new item is registered by the assignment
        // itself. Looking up a missing key creates a null slot, which is filled at once.
        QTreeWidgetItem*& slot = m_items[key];
        if (!slot) {
            slot = new QTreeWidgetItem(i + 1 == parts.size() ? type : int(GroupItem));
            slot->setText(0, parts[i]);
            slot->setFlags(propertyItemFlags);
            if (parent)
                parent->addChild(slot);
            else
                m_tree->addTopLevelItem(slot);
        }
        parent = slot;
    }
    return parent;
}

// Removes the item and everything below it from the index but deletes nothing. It must run while
// the item still hangs in the tree, since the keys are built from the parents' names.
void PropertyWidget::forgetItem(QTreeWidgetItem* item)
{
    for (int i = 0; i < item->childCount(); ++i)
        forgetItem(item->child(i));
    m_items.erase(indexKey(itemPath(item)));
}

// ---- infos -------------------------------------------------------------------------

std::string PropertyWidget::encodeInfoValue(const QString& text)
{
    // Works on UTF-8 bytes, and decodeInfoValue reverses it. The text " a$b" is stored as
    // "\x20a\x24b".
    const QByteArray bytes = text.toUtf8();
    std::string out;
    out.reserve(std::size_t(bytes.size()) + 8);
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '$': // no "${NAME}" for the reader to expand
            out += "\\x24";
            break;
        case ' ': // the reader trims blanks at either end
            // Escaping the outermost blank is enough: two leading blanks become "\x20 ", where the
            // second no longer stands at the end and is not trimmed.
            if (i == 0 || i + 1 == bytes.size())
                out += "\\x20";
            else
                out += c;
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString PropertyWidget::decodeInfoValue(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const char next = text[i + 1];
        if (next == '\\' || next == 'n' || next == 'r' || next == 't') {
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : '\\';
            ++i;
        } else if (next == 'x' && i + 3 < text.size() && utils::hexDigit(text[i + 2]) >= 0
            && utils::hexDigit(text[i + 3]) >= 0) {
            // Two hex digits make one byte: "\x24" gives 2 * 16 + 4 = 36, the dollar sign. The
            // bound checked above makes sure that both digits lie inside the text.
            out += char(utils::hexDigit(text[i + 2]) * 16 + utils::hexDigit(text[i + 3]));
            i += 3;
        } else {
            out += c; // any other backslash is the text's own
        }
    }
    // The bytes are converted together at the end, because a character may consist of several
    // bytes and a "\x" escape yields just one.
    return QString::fromUtf8(out.data(), int(out.size()));
}

bool PropertyWidget::hasInfo(const std::string& key) const
{
    return m_infos->hasEntry(key);
}

QString PropertyWidget::info(const std::string& key) const
{
    return decodeInfoValue(m_infos->firstValue(key));
}

// Changes the info set in memory only; callers follow up with writeInfos once their changes are
// complete.
void PropertyWidget::setInfo(const std::string& key, const QString& value)
{
    m_infos->setValue(key, encodeInfoValue(value));
}

QString PropertyWidget::description(const QString& path) const
{
    return info(descriptionPrefix + path.toStdString());
}

// A failed write is logged and the infos stay in memory, so the session goes on with them.
void PropertyWidget::writeInfos()
{
    if (!m_infos->save(QFile::encodeName(m_infoFile).toStdString()))
        logging::error() << "PropertyWidget: the property infos could not be written to "
                         << m_infoFile.toStdString();
}

void PropertyWidget::loadPropertyInfos(const QString& path)
{
    const QString file = path.isEmpty() ? m_infoFile : path;
    m_infos->clear();
    // A load that fails may have read part of the file, so the set is emptied again and the widget
    // goes on without infos.
    if (!m_infos->load(QFile::encodeName(file).toStdString()))
        m_infos->clear();
    // Rows already shown take over the editors named in the new infos and lose those that are no
    // longer named.
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        applyEditors(m_tree->topLevelItem(i));
    // The new path is kept even when loading failed, so later changes are written there. An empty
    // path reloads the current file.
    if (!path.isEmpty())
        m_infoFile = path;
    showDescriptionOf(m_tree->currentItem());
}

void PropertyWidget::showDescriptionOf(QTreeWidgetItem* item)
{
    if (!item) {
        m_description->setText(tr("No item selected..."));
        return;
    }
    const QString text = description(itemPath(item));
    m_description->setText(text.isEmpty() ? tr("No description available...") : text);
}

void PropertyWidget::editDescription(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const QString path = itemPath(item);
    QString text = description(path);
    // The dialog runs an event loop: the item, or this widget, may go meanwhile.
    QPointer<PropertyWidget> self(this);
    if (!TextEditorDialog::edit(tr("Edit property description..."), text, true, this) || !self)
        return;
    setInfo(descriptionPrefix + path.toStdString(), text);
    writeInfos();
    // Another row may have become current while the dialog was open. The label belongs to the
    // current row, so it changes only if that is still the one edited.
    if (QTreeWidgetItem* current = m_tree->currentItem())
        if (itemPath(current) == path)
            showDescriptionOf(current);
}

// ---- editors -----------------------------------------------------------------------

void PropertyWidget::registerEditorType(const QString& name, PropertyEditorPrototype* prototype)
{
    if (!prototype)
        return;
    // Takes ownership and replaces a type registered before under the same name.
    m_editorTypes[name].reset(prototype);
}

void PropertyWidget::installEditor(const QString& path, PropertyEditorPrototype* prototype)
{
    // The prototype is owned from the start, so it is deleted if no item exists at the path. A
    // null prototype removes the installed editor.
    std::unique_ptr<PropertyEditorPrototype> owned(prototype);
    if (QTreeWidgetItem* at = item(path))
        installEditor(at, path, owned.release());
}

// A property row gets the prototype itself. A list row hands a clone to each element and keeps the
// original for its own path, where the context menu looks for an editor to configure. For a group
// nothing is installed and the prototype is deleted on return.
void PropertyWidget::installEditor(QTreeWidgetItem* at, const QString& path, PropertyEditorPrototype* prototype)
{
    std::unique_ptr<PropertyEditorPrototype> owned(prototype);
    if (at->type() == PropertyItem) {
        m_delegate->install(path, owned.release());
    } else if (at->type() == ListItem) {
        for (int i = 0; i < at->childCount(); ++i) {
            QTreeWidgetItem* child = at->child(i);
            installEditor(child, path + QLatin1Char('/') + child->text(0), owned ? owned->clone() : nullptr);
        }
        m_delegate->install(path, owned.release());
    }
}

void PropertyWidget::applyEditors(QTreeWidgetItem* at)
{
    // Nothing to install and nothing to remove: no walk over the branch.
    if (m_delegate->installedCount() == 0) {
        bool chosen = false;
        // sizeof counts the terminating zero, hence the minus one: for "EDITOR_TYPE/" 12
        // characters are compared.
        for (const props::PropertySetEntry* entry : m_infos->entries())
            if (entry->fullKey().compare(0, sizeof editorTypePrefix - 1, editorTypePrefix) == 0) {
                chosen = true;
                break;
            }
        if (!chosen)
            return;
    }
    applyEditors(at, itemPath(at));
}

void PropertyWidget::applyEditors(QTreeWidgetItem* at, const QString& path)
{
    // Three cases follow. A recorded type that is registered gets installed; a recorded type that
    // is not registered leaves the row alone; without a record the editor is removed.
    const std::string typeKey = editorTypePrefix + path.toStdString();
    if (hasInfo(typeKey)) {
        const auto type = m_editorTypes.find(info(typeKey));
        if (type != m_editorTypes.end()) {
            // Each path needs a prototype of its own, because its configuration can be changed
            // separately from the others.
            PropertyEditorPrototype* clone = type->second->clone();
            const std::string initKey = editorInitPrefix + path.toStdString();
            if (hasInfo(initKey))
                clone->setConfiguration(info(initKey));
            installEditor(at, path, clone);
        }
    } else if (!(at->parent() && at->parent()->type() == ListItem) && m_delegate->installedCount() > 0) {
        // Elements of a list are left out here: without a record of their own they keep the editor
        // that the list row has just passed down to them.
        installEditor(at, path, nullptr);
    }
    // Children come after their parent, so a choice recorded for a single list element replaces
    // the clone it got from the list.
    for (int i = 0; i < at->childCount(); ++i) {
        QTreeWidgetItem* child = at->child(i);
        applyEditors(child, path + QLatin1Char('/') + child->text(0));
    }
}

// ---- slots -------------------------------------------------------------------------

bool PropertyWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_description && event->type() == QEvent::MouseButtonDblClick && m_tree->currentItem())
        editDescription(m_tree->currentItem());
    // Returning false lets the label handle the event as usual, double clicks included.
    return false;
}

void PropertyWidget::propertyTreeViewItemActivated(QTreeWidgetItem* item, int column)
{
    if (!item)
        return;
    if (column == 0) {
        editDescription(item);
    } else if (column == 1 && item->type() == PropertyItem) {
        // The editable flag is needed only while editItem opens the editor. Taking it away
        // afterwards does not close the editor, but keeps the view from opening one by other
        // means.
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
        m_tree->editItem(item, 1);
        item->setFlags(propertyItemFlags);
        // The value is replaced by what the user types: the line editor starts
        // with all of it selected, also after the rest of a double click.
        QPointer<QWidget> editor = m_tree->viewport()->focusWidget();
        const auto selectAll = [editor] {
            // The widget with the focus may have passed it on to a proxy, so the chain is followed
            // to its end. The guarded pointer is null if the editor has closed before the timer
            // fires, and an editor that is no line edit is left alone.
            QWidget* focus = editor;
            while (focus && focus->focusProxy())
                focus = focus->focusProxy();
            if (auto* line = qobject_cast<QLineEdit*>(focus))
                line->selectAll();
        };
        selectAll();
        QTimer::singleShot(0, this, selectAll);
    }
}

// Turns the path of the row back into set, entry and value index. For "Terrain/lod/dist/[2]" the
// first separator is at 7 and the bracket at 17, so the set is "Terrain", the entry "lod/dist" (8
// characters from position 8) and the index 2. Group and list rows hold no value of their own and
// are ignored.
void PropertyWidget::propertyTreeViewItemChanged(QTreeWidgetItem* item, int column)
{
    if (!item || column != 1 || item->type() != PropertyItem)
        return;
    const QString path = itemPath(item);
    int separator = -1;
    for (int i = 0; i < path.size() && separator < 0; ++i)
        if (isPathSeparator(path[i]))
            separator = i;
    if (separator < 0)
        return;
    const QString name = path.left(separator);
    QString entryName;
    long long index = 0;
    if (item->parent() && item->parent()->type() == ListItem) {
        const int open = path.lastIndexOf(QLatin1Char('['));
        const int close = path.lastIndexOf(QLatin1Char(']'));
        // Rejects a path with no entry name in front of the bracket, or with the brackets in the
        // wrong order.
        if (open - 1 <= separator + 1 || close < open)
            return;
        entryName = path.mid(separator + 1, open - 1 - (separator + 1));
        bool ok = false;
        index = path.mid(open + 1, close - open - 1).toLongLong(&ok, 10);
        if (!ok || index < 0)
            return;
    } else {
        entryName = path.mid(separator + 1);
    }

    props::PropertySet* set = nullptr;
    for (props::PropertySet* shown : m_sets)
        if (QString::fromStdString(shown->name()) == name)
            set = shown;
    props::PropertySetEntry* entry = set ? set->entry(entryName.toStdString()) : nullptr;
    if (!entry)
        return;
    if (entry->values.empty() || entry->values.front().empty()) {
        // Not stored: the cell goes back to what the entry holds.
        if (!item->text(1).isEmpty()) {
            // Without the blocker, putting the text back would emit itemChanged and enter this
            // slot again.
            const QSignalBlocker blocker(m_tree);
            item->setText(1, QString());
        }
        return;
    }
    // The entry may hold fewer values than the tree shows; a row past its end has nowhere to store
    // its text.
    if (std::size_t(index) >= entry->values.size())
        return;
    entry->setValue(unsigned(index), item->text(1).toStdString());
}

void PropertyWidget::propertyTreeViewCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    showDescriptionOf(current);
}

// Builds the tree anew from the sets. Installed editors need no renewal, since the delegate finds
// them by path and not by item.
void PropertyWidget::updateProperties(int bound_properties_only)
{
    {
        const QSignalBlocker blocker(m_tree);
        m_tree->setUpdatesEnabled(false);
        m_tree->clear();
        m_items.clear();
        for (props::PropertySet* set : m_sets)
            buildSet(set, bound_properties_only == Qt::Checked);
        m_tree->setUpdatesEnabled(true);
    }
    // The blocked signals include currentItemChanged, so the description has to be brought up to
    // date by hand.
    showDescriptionOf(m_tree->currentItem());
}

void PropertyWidget::propertySaveButtonClicked()
{
    // The file dialog and the message boxes run event loops in which the widget may be deleted, so
    // it is watched from here on.
    QPointer<PropertyWidget> self(this);
    const QString file
        = chooseFile(FileDialogKind::Save, this, tr("Save properties..."), QString(), m_lastSavePath);
    if (!self || file.isEmpty())
        return;
    const std::string path = QFile::encodeName(file).toStdString();

    // Asking the writers first separates an unknown file type from a failed write, and the user
    // gets a message that fits.
    bool writable = false;
    for (props::PropertySetWriter* writer : props::propertySetWriters())
        writable = writable || writer->canHandle(path);
    if (!writable) {
        logging::error() << "PropertyWidget: no writer handles " << path;
        QMessageBox::warning(this, tr("Save properties..."),
            tr("The properties were not saved: no file type is known for \"%1\". "
               "Choose a name ending in \".ini\" (plain) or \".cfg\" (enciphered).")
                .arg(file));
        return;
    }

    // The sets are gathered in one temporary set, which needs a free name of its own like any
    // other.
    props::PropertySet out(freeSetName("PropertyWidget save"), false);
    for (const props::PropertySet* set : m_sets) {
        // Entries of "GLOBAL" are written under their bare key, those of other sets under
        // "name/key", so equal keys in two sets stay apart. The loop reads the sets and not the
        // tree, so entries hidden by the bound-only box are saved too.
        const std::string prefix = set->name() == "GLOBAL" ? std::string() : setName(set).toStdString() + "/";
        for (const props::PropertySetEntry* entry : set->entries())
            out.setValues(prefix + entry->fullKey(), entry->values);
    }
    if (!out.save(path)) {
        logging::error() << "PropertyWidget: the properties could not be written to " << path;
        if (self)
            QMessageBox::warning(
                this, tr("Save properties..."), tr("The properties could not be written to \"%1\".").arg(file));
        return;
    }
    // Remembered only after a successful write, as the starting point for the next save.
    m_lastSavePath = file;
}

void PropertyWidget::showContextMenu(QPoint position)
{
    m_menu->clear();
    QTreeWidgetItem* current = m_tree->currentItem();
    // Configuring makes sense only where the current row has an editor installed; the editor types
    // below are offered in any case.
    if (current && m_delegate->installed(itemPath(current))) {
        m_menu->addAction(tr("Configure editor..."))->setData(QString::fromLatin1(configureData));
        m_menu->addSeparator();
    }
    m_menu->addAction(tr("Editor: Default"))->setData(QString());
    for (const auto& type : m_editorTypes)
        m_menu->addAction(tr("Editor: ") + type.first)->setData(type.first);
    m_menu->exec(m_tree->viewport()->mapToGlobal(position));
}

void PropertyWidget::triggerContextMenuAction(QAction* action)
{
    QTreeWidgetItem* current = m_tree->currentItem();
    if (!action || !current)
        return;
    // By path: the configuration dialog runs an event loop, during which
    // items may be rebuilt.
    QStringList affected;
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    for (QTreeWidgetItem* at : selected)
        affected << itemPath(at);
    // The current row need not be part of the selection, but the action was offered for it, so it
    // is included exactly once.
    if (!selected.contains(current))
        affected << itemPath(current);
    const auto deselect = [this](const QString& path) {
        if (QTreeWidgetItem* at = item(path))
            at->setSelected(false);
    };

    const QString data = action->data().toString();
    if (data == QLatin1String(configureData)) {
        const PropertyEditorPrototype* editor = m_delegate->installed(itemPath(current));
        const QString start = editor ? editor->configuration() : QString();
        QPointer<PropertyWidget> self(this);
        bool ok = false;
        const QString text = QInputDialog::getText(this, tr("Configure editor..."),
            tr("Property editor configuration string:"), QLineEdit::Normal, start, &ok);
        if (!self)
            return;
        if (ok) {
            for (const QString& path : affected) {
                deselect(path);
                // Looked up again by path, because the prototype may have been replaced or removed
                // while the dialog was open.
                if (PropertyEditorPrototype* installed = m_delegate->installed(path))
                    installed->setConfiguration(text);
                // A list passes the text on to its elements, but it is recorded under the list's
                // path alone; applyEditors hands the list's editor down again after loading.
                if (QTreeWidgetItem* at = item(path); at && at->type() == ListItem)
                    for (int i = 0; i < at->childCount(); ++i)
                        if (PropertyEditorPrototype* child = m_delegate->installed(itemPath(at->child(i))))
                            child->setConfiguration(text);
                setInfo(editorInitPrefix + path.toStdString(), text);
            }
            writeInfos();
        }
        m_tree->clearSelection();
    } else if (!data.isEmpty()) {
        const auto type = m_editorTypes.find(data);
        if (type == m_editorTypes.end())
            return;
        for (const QString& path : affected) {
            deselect(path);
            installEditor(path, type->second->clone());
            setInfo(editorTypePrefix + path.toStdString(), data);
            // The configuration of the type is recorded with it, which overwrites one left from an
            // editor chosen earlier.
            setInfo(editorInitPrefix + path.toStdString(), type->second->configuration());
        }
        writeInfos();
    } else {
        for (const QString& path : affected) {
            deselect(path);
            installEditor(path, nullptr);
            // Type and configuration go together, so that a later load brings neither back. The
            // description of the row stays.
            m_infos->removeEntry(editorTypePrefix + path.toStdString());
            m_infos->removeEntry(editorInitPrefix + path.toStdString());
        }
        writeInfos();
    }
    // An installed prototype may bring its own painting, so the visible cells are drawn again.
    m_tree->viewport()->update();
}

// ---- set notifications -------------------------------------------------------------

void PropertyWidget::onEntryAdded(props::PropertySet* set, const std::string& key)
{
    {
        // Filling the new row would otherwise count as an edit by the user and be stored back into
        // the set.
        const QSignalBlocker blocker(m_tree);
        if (const props::PropertySetEntry* entry = set->entry(key))
            buildEntry(setName(set), *entry, m_boundOnly->isChecked());
    }
    // With the bound-only box checked an entry without bindings gets no row, so there may be
    // nothing to apply editors to.
    if (QTreeWidgetItem* at = item(setName(set) + QLatin1Char('/') + QString::fromStdString(key)))
        applyEditors(at);
}

void PropertyWidget::onEntryChanged(props::PropertySet* set, const std::string& key)
{
    QTreeWidgetItem* at = item(setName(set) + QLatin1Char('/') + QString::fromStdString(key));
    const props::PropertySetEntry* entry = set->entry(key);
    // An entry hidden by the bound-only box has no row to update.
    if (!at || !entry)
        return;
    at->setText(1, QString::fromStdString(entry->firstValue()));
}

// A set that goes before the widget takes its branch along: neither the
// widget nor its items keep pointing at it.
void PropertyWidget::onSetDestroying(props::PropertySet* set)
{
    const auto it = std::find(m_sets.begin(), m_sets.end(), set);
    if (it == m_sets.end())
        return;
    m_sets.erase(it);
    // Deleting the branch may change the current row. That signal is held back, and the label is
    // refreshed once at the end.
    const QSignalBlocker blocker(m_tree);
    if (QTreeWidgetItem* top = item(setName(set))) {
        // The index is cleared first, since the item's destructor also deletes its children.
        forgetItem(top);
        delete top;
    }
    showDescriptionOf(m_tree->currentItem());
}

void PropertyWidget::onEntryRemoved(props::PropertySet* set, const std::string& key)
{
    QTreeWidgetItem* at = item(setName(set) + QLatin1Char('/') + QString::fromStdString(key));
    if (!at)
        return;
    // The whole branch leaves the index, so that no key points at a deleted child.
    forgetItem(at);
    // The destructor takes the item out of its parent. Signals are not blocked here, so a change
    // of the current row updates the description by itself.
    delete at;
}
