#include "shapelib/SHPListView.h"

#include "shapelib/ContextMenuCreator.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPSelectionEventListener.h"
#include "shapelib/SHPShapefile.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QRegExp>
#include <QTreeWidgetItemIterator>

#include <algorithm>

#include <ogr_feature.h>

namespace shp {

// ---- items ----

SHPListItem::SHPListItem(int type)
    : QTreeWidgetItem(type)
{
}

SHPListItem::SHPListItem(QTreeWidget* view, const QString& label, int type)
    : QTreeWidgetItem(view, QStringList(label), type)
{
}

SHPListItem::SHPListItem(QTreeWidgetItem* parent, const QString& label, int type)
    : QTreeWidgetItem(parent, QStringList(label), type)
{
}

void SHPListItem::setCheckItem(bool checkable, bool on)
{
    if (checkable) {
        setFlags(flags() | Qt::ItemIsUserCheckable);
        setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    } else {
        setFlags(flags() & ~Qt::ItemIsUserCheckable);
        setData(0, Qt::CheckStateRole, QVariant());
    }
}

bool SHPListItem::isCheckItem() const
{
    return (flags() & Qt::ItemIsUserCheckable) && data(0, Qt::CheckStateRole).isValid();
}

bool SHPListItem::isOn() const
{
    return isCheckItem() && checkState(0) == Qt::Checked;
}

void SHPListItem::setOn(bool on)
{
    if (isCheckItem())
        setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}

SHPObjectItem::SHPObjectItem(QTreeWidget* view, const QString& label, SHPObject* object)
    : SHPListItem(view, label, ObjectType)
    , m_object(object)
{
}

SHPObjectItem::SHPObjectItem(QTreeWidgetItem* parent, const QString& label, SHPObject* object)
    : SHPListItem(parent, label, ObjectType)
    , m_object(object)
{
}

SHPGroupItem::SHPGroupItem(QTreeWidget* view, const QString& label)
    : SHPListItem(view, label, GroupType)
{
}

SHPGroupItem::SHPGroupItem(QTreeWidgetItem* parent, const QString& label)
    : SHPListItem(parent, label, GroupType)
{
}

namespace {

SHPObject* firstActiveBelow(const QTreeWidgetItem* item)
{
    for (int i = 0; i < item->childCount(); ++i) {
        const QTreeWidgetItem* child = item->child(i);
        if (auto* objectItem = dynamic_cast<const SHPObjectItem*>(child)) {
            SHPObject* object = objectItem->object();
            if (object && object->dataPort() && object->dataPort()->isActive())
                return object;
        }
        if (SHPObject* below = firstActiveBelow(child))
            return below;
    }
    return nullptr;
}

} // namespace

SHPObject* SHPGroupItem::firstActiveObject() const
{
    return firstActiveBelow(this);
}

SHPShapefileItem::SHPShapefileItem(QTreeWidget* view, const QString& label, SHPShapefile* shapefile, bool owned)
    : SHPListItem(view, label, ShapefileType)
    , m_shapefile(shapefile)
    , m_owned(owned ? shapefile : nullptr)
{
}

SHPShapefileItem::~SHPShapefileItem()
{
    // The object entries point into the shapefile: they go first.
    qDeleteAll(takeChildren());
}

// ---- the list ----

SHPListView::SHPListView(QWidget* parent)
    : QTreeWidget(parent)
    , m_shapefile(std::make_unique<SHPShapefile>())
    , m_menuCreator(new ContextMenuCreator(this))
{
    setColumnCount(1);
    header()->hide();
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A double click, or Return on the current entry.
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) {
        if (auto* listItem = dynamic_cast<SHPListItem*>(item))
            Q_EMIT execItemDefaultAction(listItem);
    });
    // The list's selection and its object checks are announced to the
    // selection listeners (the pop-up page among them).
    connect(this, &QTreeWidget::currentItemChanged, this, [](QTreeWidgetItem* current, QTreeWidgetItem*) {
        auto* item = dynamic_cast<SHPObjectItem*>(current);
        SHPSelectionEventDispatcher::instance().dispatch(item ? item->object() : nullptr, nullptr, false);
    });
    connect(this, &QTreeWidget::itemChanged, this, [](QTreeWidgetItem* changed, int column) {
        auto* item = dynamic_cast<SHPObjectItem*>(changed);
        if (column == 0 && item && item->object() && item->isCheckItem())
            SHPSelectionEventDispatcher::instance().dispatch(item->object(), nullptr, true);
    });
}

SHPListView::~SHPListView()
{
    // Entries of the own shapefile's objects go before the shapefile.
    clear();
}

std::vector<ContextMenuEntry> SHPListView::itemActions(SHPListItem* item)
{
    std::vector<ContextMenuEntry*> entries;
    m_menuCreator->prepareMenu(item, &entries);
    Q_EMIT initItemPopupMenu(item, m_menuCreator);
    std::vector<ContextMenuEntry> copies;
    for (const ContextMenuEntry* entry : entries)
        if (!entry->action || !entry->action->isSeparator())
            copies.push_back(*entry);
    // The separators go with the menu.
    m_menuCreator->prepareMenu(nullptr, nullptr);
    return copies;
}

SHPObject* SHPListView::currentObject()
{
    auto* item = dynamic_cast<SHPObjectItem*>(currentItem());
    return item ? item->object() : nullptr;
}

SHPObject* SHPListView::firstActiveObject()
{
    if (SHPObject* object = currentObject())
        return object;
    auto* group = dynamic_cast<SHPGroupItem*>(currentItem());
    return group ? group->firstActiveObject() : nullptr;
}

std::vector<SHPListItem*> SHPListView::selectedListItems() const
{
    std::vector<SHPListItem*> items;
    for (QTreeWidgetItemIterator it(const_cast<SHPListView*>(this), QTreeWidgetItemIterator::Selected); *it; ++it)
        if (auto* item = dynamic_cast<SHPListItem*>(*it))
            items.push_back(item);
    return items;
}

SHPObjectItem* SHPListView::findObjectItem(const SHPObject* object) const
{
    for (QTreeWidgetItemIterator it(const_cast<SHPListView*>(this)); *it; ++it)
        if (auto* item = dynamic_cast<SHPObjectItem*>(*it))
            if (item->object() == object)
                return item;
    return nullptr;
}

void SHPListView::showItemLayer(QTreeWidgetItem* item)
{
    for (QTreeWidgetItem* at = item; at; at = at->parent()) {
        auto* listItem = dynamic_cast<SHPListItem*>(at);
        if (!listItem)
            continue;
        const bool layer = listItem->type() == SHPListItem::ShapefileType
            || (listItem->type() == SHPListItem::ObjectType && listItem->isCheckItem());
        if (!layer)
            continue;
        if (listItem->isCheckItem() && !listItem->isOn())
            listItem->setOn(true);
        return;
    }
}

void SHPListView::triggerUpdate()
{
    viewport()->update();
    Q_EMIT updated();
}

SHPListItem* SHPListView::findItem(const QString& text) const
{
    if (text.isEmpty())
        return nullptr;
    // Every entry in list order, starting at the current one.
    std::vector<QTreeWidgetItem*> order;
    for (QTreeWidgetItemIterator it(const_cast<SHPListView*>(this)); *it; ++it)
        order.push_back(*it);
    std::size_t start = 0;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == currentItem())
            start = i;
    std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(start), order.end());
    for (QTreeWidgetItem* item : order)
        if (item->text(0).startsWith(text, Qt::CaseInsensitive))
            return dynamic_cast<SHPListItem*>(item);
    for (QTreeWidgetItem* item : order)
        if (item->text(0).contains(text, Qt::CaseInsensitive))
            return dynamic_cast<SHPListItem*>(item);
    return nullptr;
}

SHPShapefileItem* SHPListView::addShapefile(const std::string& path, std::string& error)
{
    // OGR hands the texts over as UTF-8.
    auto file = std::make_unique<SHPRenderableShapefile>(m_renderer, false, false, 1u);
    // A file that does not open unregisters itself again.
    if (!file->open(path.c_str(), true, false)) {
        error = "cannot open shapefile " + path;
        return nullptr;
    }
    const QString label = QFileInfo(QString::fromStdString(path)).completeBaseName();
    const bool owned = !m_renderer;
    return addOpenedShapefile(file.release(), label, owned);
}

SHPShapefileItem* SHPListView::addOpenedShapefile(SHPShapefile* shapefile, const QString& label)
{
    return addOpenedShapefile(shapefile, label, false);
}

SHPShapefileItem* SHPListView::addOpenedShapefile(SHPShapefile* shapefile, const QString& label, bool owned)
{
    if (!shapefile)
        return nullptr;
    auto* layer = new SHPShapefileItem(this, label, shapefile, owned);
    layer->setCheckItem(true, true);
    for (SHPObject* object : shapefile->orderedObjects()) {
        SHPObjectDataPort* port = object->dataPort();
        QString label = port ? QString::fromStdWString(port->getName()) : QString();
        if (label.isEmpty())
            label = QString("#%1").arg(port ? port->getFeatureId() : long(object->getId()));
        new SHPObjectItem(layer, label, object);
    }
    return layer;
}

std::vector<QAction*> SHPListView::popupActions(SHPListItem* item)
{
    std::vector<ContextMenuEntry*> entries;
    m_menuCreator->prepareMenu(item, &entries);
    Q_EMIT initItemPopupMenu(item, m_menuCreator);
    const bool several = selectedListItems().size() > 1;
    std::vector<QAction*> actions;
    for (const ContextMenuEntry* entry : entries) {
        if (!entry->action || (several && !entry->severalItems && !entry->action->isSeparator()))
            continue;
        if (entry->action->isSeparator() && (actions.empty() || actions.back()->isSeparator()))
            continue;
        actions.push_back(entry->action);
    }
    if (!actions.empty() && actions.back()->isSeparator())
        actions.pop_back();
    return actions;
}

void SHPListView::contextMenuEvent(QContextMenuEvent* event)
{
    auto* item = dynamic_cast<SHPListItem*>(itemAt(viewport()->mapFromGlobal(event->globalPos())));
    if (!item)
        return;
    QMenu menu(this);
    for (QAction* action : popupActions(item))
        menu.addAction(action);
    if (!menu.actions().isEmpty())
        menu.exec(event->globalPos());
    m_menuCreator->prepareMenu(nullptr, nullptr);
}

void SHPListView::addTocFile(const shptoc::TocFile*) { }

void SHPListView::openTocFile(const std::string&) { }

void SHPListView::loadLocalShapeData(const std::string&, const std::string&, bool) { }

void SHPListView::requestMissingShapes(const std::string&, const std::string&, bool) { }

void SHPListView::processShapefileTocData(uint, QByteArray) { }

// ---- paths ----

QTreeWidgetItem* findListItem(const QTreeWidget* view, const QString& path)
{
    if (!view)
        return nullptr;
    const QStringList parts = path.split(QRegExp("[/\\\\]"), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return nullptr;
    QTreeWidgetItem* level = view->invisibleRootItem();
    for (const QString& part : parts) {
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < level->childCount() && !next; ++i)
            if (level->child(i)->text(0) == part)
                next = level->child(i);
        if (!next)
            return nullptr;
        level = next;
    }
    return level;
}

QString listItemPath(const QTreeWidgetItem* item)
{
    if (!item)
        return QStringLiteral("/");
    return listItemPath(item->parent()) + "/" + item->text(0);
}

} // namespace shp
