// The user objects in the layer tree: attaching to a panel's tree, the
// tree's items kept in step with the object tree, icons, descriptions,
// moves, keys, menus and the editing commands of the user objects.
//
// GUI thread only.
#include "terrain/userobjects/UserGeoObjectManager.h"

#include "config/UserSettingsStore.h"
#include "engine/gl/Camera.h"
#include "foundation/Log.h"
#include "shapelib/ContextMenuCreator.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPSearchWidget.h"
#include "shapelib/SHPSelectionEventListener.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileOperations.h"
#include "shapelib/SHPWidget.h"
#include "shapelib/ShapeKeys.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "terrain/userobjects/ShapefileObjectImport.h"
#include "terrain/userobjects/UserGeoShapeObject.h"
#include "terrain/userobjects/UserImagePOI.h"
#include "terrain/userobjects/UserObjectDefaults.h"
#include "terrain/userobjects/UserObjectDialogs.h"
#include "terrain/userobjects/UserPath.h"
#include "terrain/widget/EngineView.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>

namespace ugo {

namespace {

QString adapterTr(const char* source)
{
    // The context is spelled out because a free function has no tr() of its own; translations have
    // to be filed under exactly this class name. Without a matching translation Qt hands back the
    // German source text.
    return QCoreApplication::translate("ugo::UserGeoObjectManagerUIAdapter", source);
}

QString wideText(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

// The actions the user objects register in the tree's menus, in this order:
// number, slot (behind the slot code "1"), offered for several entries,
// default action.
struct AdapterActionRow {
    int id;
    const char* member;
    bool severalItems;
    bool isDefault;
};

// A string such as "1renameUserObject()" is what Qt's SLOT() macro makes of renameUserObject().
// The compiler does not check these names, so renaming a slot means changing its row too. A new
// row also needs a label in text() and, to be offered in these menus, its number in
// userItemActionIds(). Numbers 27 and 30 share one slot and differ in their label.
const AdapterActionRow kAdapterActionRows[] = {
    { 11, "1renameUserObject()", false, false },
    { 12, "1deleteUserObjects()", true, false },
    { 14, "1addUserGroup()", false, false },
    { 15, "1addUserGPSRecord()", false, false },
    { 16, "1addUserTour()", false, false },
    { 19, "1addUserPOI()", false, false },
    { 18, "1addUserImage()", false, false },
    { 20, "1addUserCameraPos()", false, false },
    { 17, "1addUserArea()", false, false },
    { 29, "1importFromGPX()", false, false },
    { 37, "1exportShapeData()", true, false },
    { 21, "1editDescription()", false, false },
    { 22, "1splitUserTour()", false, false },
    { 26, "1editUserTour()", false, false },
    { 27, "1setCameraPos()", false, false },
    { 23, "1moveUserPOI()", false, false },
    { 28, "1changeUserImage()", false, false },
    { 5, "1copyFromShapeObject()", false, false },
    { 30, "1setCameraPos()", false, false },
    { 25, "1removeRecordingPos()", false, false },
    { 31, "1saveShapeFileOfCurrentItem()", false, false },
    { 2, "1restoreCameraPos()", false, true },
    { 32, "1showProperties()", true, false },
    { 33, "1moveCurrentItemUp()", false, false },
    { 34, "1moveCurrentItemDown()", false, false },
    { 38, "1connectGPS()", false, false },
    { 39, "1stopGPS()", false, false },
    { 40, "1propertiesGPS()", false, false },
};

constexpr int kAdapterSeparator = ContextMenuCreator::Separator;

// The base path of a shapefile path (without ".shp").
QString savedShapefileBase(const QString& path)
{
    // The 4 is the length of ".shp", whatever its case: "maps/Roads.SHP" gives "maps/Roads". A
    // path with another ending comes back unchanged, so calling this on a base path does no harm.
    return path.endsWith(QLatin1String(".shp"), Qt::CaseInsensitive) ? path.left(path.size() - 4) : path;
}

// Takes the base path without a suffix and removes the shapefile together with its side files.
// QFile::remove() merely returns false for a file that is not there, and that result is ignored,
// so this can run before a copy is written as well as after a half-written one.
void removeSavedShapefileCopy(const QString& base)
{
    for (const char* extension : { ".shp", ".shx", ".dbf", ".prj", ".cpg" })
        QFile::remove(base + QLatin1String(extension));
}

} // namespace

UserGeoObjectManagerUIAdapter::UserGeoObjectManagerUIAdapter(UserGeoObjectManager* manager)
    : m_manager(manager)
{
    // New objects take their defaults from the settings from now on.
    UserObjectDefaults::read();
    connectModel(true);
}

// The camera commands depend on the engine widget given here: setCameraPos() and
// restoreCameraPos() do nothing unless it is an EngineView. The group named by gpxGroupName()
// becomes the fallback that selectedUserGroup() returns while no user entry is selected. A null
// manager is allowed; the group is then not looked up.
UserGeoObjectManagerUIAdapter::UserGeoObjectManagerUIAdapter(
    UserGeoObjectManager* manager, HeightQuery* heights, QObject* engineWidget)
    : m_manager(manager)
    , m_heights(heights)
    , m_engineWidget(engineWidget)
{
    UserObjectDefaults::read();
    if (manager)
        m_selectedGroup = manager->findGroup("/" + manager->gpxGroupName());
    connectModel(true);
}

UserGeoObjectManagerUIAdapter::~UserGeoObjectManagerUIAdapter()
{
    // The tools and objects followed while placing or drawing hear of this
    // adapter no more (tools already removed from the registry are gone).
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    const auto registered = [&registry](tools::Tool* tool) { return tool && registry.indexOf(tool) >= 0; };
    if (registered(m_placingTool))
        m_placingTool->changed.disconnect(this, &UserGeoObjectManagerUIAdapter::onPlacingToolChanged);
    if (m_placing)
        m_placing->removed.disconnect(this, &UserGeoObjectManagerUIAdapter::onTrackedRemoved);
    if (registered(m_pathTool)) {
        m_pathTool->finished.disconnect(this, &UserGeoObjectManagerUIAdapter::onPathToolFinished);
        disconnectPathDrawn();
    }
    if (m_editedPath)
        m_editedPath->removed.disconnect(this, &UserGeoObjectManagerUIAdapter::onTrackedRemoved);
    // Passing nullptr undoes the attachment. The list was handed this adapter as event filter,
    // icon provider and receiver of the menu entries, and it can outlive the adapter, so these
    // have to be withdrawn here. This still needs the manager for its user files and root name.
    attachToListView(nullptr);
    connectModel(false);
}

// Connects or disconnects two sources together: the root group, which reports changes of the
// object tree, and the tool registry. The constructors switch it on once and the destructor
// switches it off; a second call with true would have to be preceded by one with false, or the
// slots would be connected twice.
void UserGeoObjectManagerUIAdapter::connectModel(bool on)
{
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    if (on) {
        m_connectedRoot = m_manager ? m_manager->root() : nullptr;
        if (m_connectedRoot) {
            m_connectedRoot->structureChanged.connect(this, &UserGeoObjectManagerUIAdapter::onStructureChanged);
            m_connectedRoot->renameRequested.connect(this, &UserGeoObjectManagerUIAdapter::onRenamed);
        }
        registry.toolActivated.connect(this, &UserGeoObjectManagerUIAdapter::onToolActivated);
        registry.toolDeactivated.connect(this, &UserGeoObjectManagerUIAdapter::onToolDeactivated);
    } else {
        // The remembered root is compared with the manager's present root before it is used. If
        // the manager has another root by now, the old pointer may refer to a deleted group, so it
        // is dropped without being dereferenced.
        if (m_connectedRoot && m_manager && m_manager->root() == m_connectedRoot) {
            m_connectedRoot->structureChanged.disconnect(this, &UserGeoObjectManagerUIAdapter::onStructureChanged);
            m_connectedRoot->renameRequested.disconnect(this, &UserGeoObjectManagerUIAdapter::onRenamed);
        }
        m_connectedRoot = nullptr;
        registry.toolActivated.disconnect(this, &UserGeoObjectManagerUIAdapter::onToolActivated);
        registry.toolDeactivated.disconnect(this, &UserGeoObjectManagerUIAdapter::onToolDeactivated);
    }
}

// ---- attaching ----

void UserGeoObjectManagerUIAdapter::attachToListView(shp::SHPWidget* widget)
{
    shp::SHPListView* list = widget ? widget->listView() : nullptr;
    // Both pointers are compared, so the same panel with a different list view is attached afresh,
    // while a repeated call with an unchanged pair does nothing and cannot double the connections
    // below.
    if (widget == m_attached.data() && list == m_listView.data())
        return;
    if (shp::SHPListView* old = m_listView.data()) {
        old->removeEventFilter(this);
        disconnect(
            old, &shp::SHPListView::initItemPopupMenu, this, &UserGeoObjectManagerUIAdapter::provideUserItemActions);
        disconnect(
            old, &shp::SHPListView::itemInfoRequested, this, &UserGeoObjectManagerUIAdapter::provideUserItemInfo);
        disconnect(old, &QTreeWidget::itemChanged, this, &UserGeoObjectManagerUIAdapter::itemChecked);
        disconnect(old, &shp::SHPListView::moveItems, this, &UserGeoObjectManagerUIAdapter::moveUserObjects);
        old->removeItemIconProvider(this);
        // Has to run before m_listView is replaced further down, because registerActions() takes
        // the menu creator from that member.
        registerActions(false);
        if (m_manager) {
            for (int slot : { 1, 0, 2 })
                old->removeShapefileObjects(m_manager->userShapefile(slot));
            // The group entries go with the objects; entries of others
            // under them (GPX files) stay.
            if (UserGroup* root = m_manager->root(); root && !root->name().empty())
                pruneGroupItems(old->findGroupChild(nullptr, wideText(root->name())));
        }
    }
    m_attached = widget;
    m_listView = list;
    if (!list)
        return;
    list->installEventFilter(this);
    connect(list, &shp::SHPListView::initItemPopupMenu, this, &UserGeoObjectManagerUIAdapter::provideUserItemActions);
    connect(list, &shp::SHPListView::itemInfoRequested, this, &UserGeoObjectManagerUIAdapter::provideUserItemInfo);
    connect(list, &QTreeWidget::itemChanged, this, &UserGeoObjectManagerUIAdapter::itemChecked);
    // The tree's drops move the user's objects and groups.
    connect(list, &shp::SHPListView::moveItems, this, &UserGeoObjectManagerUIAdapter::moveUserObjects,
        Qt::UniqueConnection);
    list->addItemIconProvider(this);
    if (m_manager && m_manager->root() && !m_manager->root()->name().empty()) {
        // The group entries are built from the object tree and not from the files, so a group
        // without objects gets its entry as well.
        rebuildGroupItems();
        for (int slot : { 1, 0, 2 })
            if (shp::SHPShapefile* file = m_manager->userShapefile(slot)) {
                list->addShapefileItem(file);
                // The objects stand under their groups, without an entry
                // of their file (which a scene grouping by files makes).
                delete list->findShapefileItem(file->fileId());
            }
        // No user object is drawn until the user switches it on.
        if (auto* root = dynamic_cast<shp::SHPListItem*>(findListItem(list, wideText(m_manager->root()->namePath()))))
            root->setOn(false);
    }
    registerActions(true);
}

shp::SHPWidget* UserGeoObjectManagerUIAdapter::attachedWidget() const
{
    return qobject_cast<shp::SHPWidget*>(m_attached.data());
}

shp::SHPListView* UserGeoObjectManagerUIAdapter::listView() const
{
    return m_listView.data();
}

// Switching on makes one menu entry per table row and hands it to the list's menu creator;
// switching off withdraws and frees them. m_entries and m_entryIds run in parallel: index i in
// both belongs to the same registration, so they have to be filled and cleared together.
void UserGeoObjectManagerUIAdapter::registerActions(bool on)
{
    shp::SHPListView* list = m_listView.data();
    ContextMenuCreator* creator = list ? list->contextMenuCreator() : nullptr;
    if (!on) {
        // The creator was given raw pointers to the entries, so it has to let go of them before
        // they are freed. If the list or its creator no longer exists, this step is skipped and
        // the entries are still freed below.
        if (creator)
            for (std::size_t i = 0; i < m_entries.size(); ++i)
                creator->unregisterAction(m_entryIds[i], m_entries[i].get());
        for (const auto& entry : m_entries)
            delete entry->action;
        m_entries.clear();
        m_entryIds.clear();
        return;
    }
    if (!creator)
        return;
    for (const AdapterActionRow& row : kAdapterActionRows) {
        auto entry = std::make_unique<ContextMenuEntry>();
        entry->action = new QAction(this);
        entry->action->setObjectName(QStringLiteral("userObjectAction%1").arg(row.id));
        entry->receiver = this;
        entry->member = row.member;
        entry->isDefault = row.isDefault;
        entry->severalItems = row.severalItems;
        // The creator gets the bare pointer while the entry stays owned by m_entries. Holding it
        // in a unique_ptr keeps its address valid when the vector grows and moves its elements.
        creator->registerAction(row.id, entry.get(), this);
        m_entryIds.push_back(row.id);
        m_entries.push_back(std::move(entry));
    }
}

void UserGeoObjectManagerUIAdapter::rebuildGroupItems()
{
    // A manager without a root name (no user folder) shows nothing.
    if (m_manager && m_manager->root() && !m_manager->root()->name().empty())
        addGroupItems(m_manager->root(), m_listView.data(), nullptr);
}

// Walks the group tree from the top down and makes an entry where none exists yet. An entry found
// by name under the same parent is reused, so the walk can be repeated after every added group
// without producing duplicates or disturbing the check state of entries already there. A null
// parent means the top level of the list.
void UserGeoObjectManagerUIAdapter::addGroupItems(UserGroup* group, shp::SHPListView* list, QTreeWidgetItem* parent)
{
    if (!group || !list)
        return;
    const QString name = wideText(group->name());
    QTreeWidgetItem* item = list->findGroupChild(parent, name);
    if (!item) {
        shp::SHPGroupItem* made = parent ? new shp::SHPGroupItem(parent, name, shp::SHPListItem::CheckBox)
                                         : new shp::SHPGroupItem(list, name, shp::SHPListItem::CheckBox);
        made->setCheckItem(true, false);
        // Behind the last of its siblings.
        QTreeWidgetItem* holder = parent ? parent : list->invisibleRootItem();
        holder->addChild(holder->takeChild(holder->indexOfChild(made)));
        list->applyItemIcon(made);
        item = made;
    }
    for (UserGroup* sub : group->groups())
        addGroupItems(sub, list, item);
}

// ---- the tree in step with the objects ----

QTreeWidgetItem* UserGeoObjectManagerUIAdapter::createObjectItem(UserGeoObject* object, QTreeWidgetItem* parent)
{
    // Returns the new entry, or null when the object has nothing to show: no track for a
    // recording, no shape for the other kinds, or no parent entry. The caller has to have the
    // parent group's entry in the tree first. Recordings and shapes take different routes because
    // only shapes belong to a file that the tree knows.
    shp::SHPListView* list = m_listView.data();
    if (!object || !parent || !list)
        return nullptr;
    const int kind = object->type();
    if (kind == UserObject::GpsRecordKind) {
        // A recording's track lives in the GPS layer, outside the tree's
        // files: its entry goes straight under its group.
        shp::SHPObject* track = object->layerObject();
        if (!track)
            return nullptr;
        auto* item = new shp::SHPObjectItem(parent, wideText(object->name()), track, shp::SHPListItem::CheckBox);
        item->setOn(track->isActive());
        // Drawing follows the check box: the entry takes its state from the track, and the track's
        // visibility is then set from the entry, so both start out equal.
        track->setVisible(item->isOn());
        return item;
    }
    auto* shape = dynamic_cast<UserGeoShapeObject*>(object);
    // A range test on the kind numbers: it relies on the shape kinds lying without a gap between
    // POIKind and CameraPosKind. A new shape kind numbered outside these bounds would silently get
    // no entry.
    if (kind < UserObject::POIKind || kind > UserObject::CameraPosKind || !shape || !shape->shapeObject())
        return nullptr;
    // Placed by the tree itself, under the group its group fields name, as
    // the objects of the user files are placed when attaching.
    shp::SHPObject* shapeObject = shape->shapeObject();
    shp::SHPObjectDataPort* port = shapeObject->dataPort();
    shp::SHPObjectItem* item = list->addObjectItem(shapeObject, port ? port->getGroups() : std::vector<std::wstring>());
    // The entry has to hang under the given parent, because later lookups build the path from the
    // parents' names. If the group fields led the tree elsewhere, that entry is withdrawn through
    // the tree and one is made by hand in the right place, with the same coupling of check state
    // and visibility.
    if (item && item->parent() != parent) {
        // Group fields that do not match the object's place in the tree.
        list->removeObjectItem(shapeObject);
        item = new shp::SHPObjectItem(parent, wideText(object->name()), shapeObject, shp::SHPListItem::CheckBox);
        item->setOn(shapeObject->isActive());
        shapeObject->setVisible(item->isOn());
    }
    return item;
}

// Takes the entry out of the tree, the object entries below it through the
// tree, which forgets them (highlight, selection) as it does its own.
void UserGeoObjectManagerUIAdapter::removeItem(QTreeWidgetItem* item)
{
    // Works in two passes. The objects are collected first and removed afterwards, since removing
    // an entry while the iterator stands on it would invalidate the iterator. The iterator visits
    // an entry before its children, so the first entry that is not below the given one ends the
    // subtree.
    shp::SHPListView* list = m_listView.data();
    if (!item || !list)
        return;
    std::vector<shp::SHPObject*> objects;
    for (QTreeWidgetItemIterator it(item); *it; ++it) {
        if (*it != item && !isBelow(*it, item))
            break;
        if (auto* entry = dynamic_cast<shp::SHPObjectItem*>(*it))
            if (entry->object())
                objects.push_back(entry->object());
    }
    // Taken before the removals, because one of them may delete the very entry passed in. From
    // here on the pointer is no longer used; the entry is looked up again by this path.
    const QString path = itemPath(item);
    for (shp::SHPObject* object : objects)
        list->removeObjectItem(object);
    // What the tree did not find by the group fields goes here.
    if (QTreeWidgetItem* left = findListItem(list, path)) {
        // The remaining entries are cut loose from their objects before they are deleted, so that
        // no entry still refers to an object while the branch is taken down.
        for (QTreeWidgetItemIterator it(left); *it && (*it == left || isBelow(*it, left)); ++it)
            if (auto* entry = dynamic_cast<shp::SHPObjectItem*>(*it))
                entry->setObject(nullptr);
        delete left;
    }
}

// Works from the leaves upwards, so a group holding nothing but empty groups disappears too.
// Entries of another type are left alone and keep their groups: with A/B/file, B has a child and
// stays, and therefore A stays as well.
void UserGeoObjectManagerUIAdapter::pruneGroupItems(QTreeWidgetItem* item)
{
    if (!item || item->type() != shp::SHPListItem::GroupType)
        return;
    // Counts down because a recursive call may delete child i; the indexes below it are not
    // shifted by that.
    for (int i = item->childCount() - 1; i >= 0; --i)
        pruneGroupItems(item->child(i));
    if (item->childCount() == 0)
        delete item;
}

// Strictly below: an entry does not count as below itself, and a null entry is below nothing.
// Callers that mean the whole branch have to test the top entry separately.
bool UserGeoObjectManagerUIAdapter::isBelow(const QTreeWidgetItem* item, const QTreeWidgetItem* ancestor)
{
    for (const QTreeWidgetItem* up = item ? item->parent() : nullptr; up; up = up->parent())
        if (up == ancestor)
            return true;
    return false;
}

void UserGeoObjectManagerUIAdapter::onStructureChanged(UserObject* object, UserGroup::StructureChangeActions action)
{
    // Keeps the tree in step with one change of the object tree. Entries are found by the object's
    // name path, so for a removal the signal has to arrive while the object still reports its old
    // place; otherwise the entry is not found and stays. Without an attached list there is nothing
    // to do, as attaching builds the entries anew.
    shp::SHPListView* list = m_listView.data();
    if (!object || !list)
        return;
    const QString path = wideText(object->namePath());
    if (action == UserGroup::ChildAdded) {
        if (object->type() == UserObject::GroupKind) {
            // The walk covers the whole group tree but makes just the missing entries, so the new
            // group appears under the right parent without a special case for its position.
            rebuildGroupItems();
            list->triggerUpdate();
            if (QTreeWidgetItem* item = findListItem(list, path)) {
                for (QTreeWidgetItem* up = item->parent(); up; up = up->parent())
                    up->setExpanded(true);
                list->scrollToItem(item);
            }
            return;
        }
        auto* geo = dynamic_cast<UserGeoObject*>(object);
        UserGroup* group = geo ? geo->group() : nullptr;
        // The parent entry is found through the object's group. If the object has no group or the
        // group has no entry, parent is null, createObjectItem() returns null and the tree stays
        // as it was.
        QTreeWidgetItem* parent = group ? findListItem(list, wideText(group->namePath())) : nullptr;
        auto* item = dynamic_cast<shp::SHPObjectItem*>(createObjectItem(geo, parent));
        if (!item)
            return;
        list->applyItemIcon(item);
        item->setCheckItem(geo->isActive(), item->isOn());
        refreshSearch();
        list->setCurrentItem(item);
        for (QTreeWidgetItem* up = item->parent(); up; up = up->parent())
            up->setExpanded(true);
        list->scrollToItem(item);
        list->triggerUpdate();
        return;
    }
    QTreeWidgetItem* item = findListItem(list, path);
    if (!item)
        return;
    removeItem(item);
    refreshSearch();
    list->triggerUpdate();
}

// Answers a request to rename, before the new name is in force: namePath() still gives the old
// path, and that finds the entry. If another receiver has already refused the name, the text
// stays.
void UserGeoObjectManagerUIAdapter::onRenamed(
    UserObject* object, const std::wstring&, const std::wstring& proposed, bool& allow)
{
    if (!allow || !object || !m_listView)
        return;
    if (QTreeWidgetItem* item = findListItem(m_listView.data(), wideText(object->namePath())))
        item->setText(0, wideText(proposed));
}

// The search is rebuilt after object entries were added or removed, so that it does not go on
// working with the former set. A panel without a search widget is simply passed over.
void UserGeoObjectManagerUIAdapter::refreshSearch()
{
    if (shp::SHPWidget* panel = attachedWidget())
        if (shp::SHPSearchWidget* search = panel->searchWidget())
            search->rebuild();
}

// Moving a group takes its whole branch out of the tree, and the signal for the arriving group
// brings back group entries alone. This walk announces the objects that have no entry yet, so that
// onStructureChanged() makes them. Objects that already have one are skipped, which makes it
// harmless to run over the complete destination.
void UserGeoObjectManagerUIAdapter::completeGroupItems(UserGroup* group)
{
    if (!group || !m_listView)
        return;
    for (UserGeoObject* object : group->objects())
        if (!findListItem(m_listView.data(), wideText(object->namePath())))
            group->structureChanged.emit(object, UserGroup::ChildAdded);
    for (UserGroup* sub : group->groups())
        completeGroupItems(sub);
}

// ---- paths, items and icons ----

QTreeWidgetItem* UserGeoObjectManagerUIAdapter::findListItem(const QTreeWidget* view, const QString& path)
{
    return shp::findListItem(view, path);
}

QString UserGeoObjectManagerUIAdapter::itemPath(const QTreeWidgetItem* item)
{
    // The recursion ends in "/" above the top level, so a top entry "A" gives "//A" and its child
    // "B" gives "//A/B". The doubled slash at the front is expected: code that compares paths
    // either writes it out or splits the path and drops empty parts.
    return item ? itemPath(item->parent()) + QLatin1Char('/') + item->text(0) : QStringLiteral("/");
}

// True for the entry of the root group and for whatever hangs below it. The test goes by type and
// name, not by a stored pointer, so it also includes entries of others that stand under the user's
// groups. A true result implies a manager with a named root, which callers rely on.
bool UserGeoObjectManagerUIAdapter::isUserItem(const QTreeWidgetItem* item) const
{
    if (!m_manager || !m_manager->root() || m_manager->root()->name().empty())
        return false;
    const QString root = wideText(m_manager->root()->name());
    for (; item; item = item->parent())
        if (item->type() == shp::SHPListItem::GroupType && item->text(0) == root)
            return true;
    return false;
}

shp::SHPListItem* UserGeoObjectManagerUIAdapter::firstSelectedItem() const
{
    shp::SHPListView* list = m_listView.data();
    if (!list || !m_manager)
        return nullptr;
    const std::vector<shp::SHPListItem*> selected = list->selectedListItems();
    return selected.empty() ? nullptr : selected.front();
}

// The selection decides first. For a selected object the path ends in a name that is no group, and
// findGroup() then answers with the group its walk reached. With nothing selected, or an entry
// outside the user's branch in front, the remembered group is returned, which may be null.
UserGroup* UserGeoObjectManagerUIAdapter::selectedUserGroup() const
{
    if (shp::SHPListView* list = m_listView.data()) {
        const std::vector<shp::SHPListItem*> selected = list->selectedListItems();
        if (!selected.empty() && isUserItem(selected.front()))
            return m_manager->findGroup(itemPath(selected.front()).toStdString());
    }
    return m_selectedGroup;
}

UserGeoObject* UserGeoObjectManagerUIAdapter::selectedObject() const
{
    shp::SHPListView* list = m_listView.data();
    if (!list || !m_manager)
        return nullptr;
    // Goes by the list's current entry and not by the selection. An entry that is no user object
    // gives null, so the commands built on this need no further test of what was clicked.
    const QString path = list->currentItemName();
    return path.isEmpty() ? nullptr : m_manager->findShapeObject(path.toStdString());
}

// Priority 0 with an empty pixmap means that this provider has nothing to offer. The priority is
// raised to 20 only when an icon was really found, so a missing picture in the cache does not
// claim the entry.
QPixmap UserGeoObjectManagerUIAdapter::provideIcon(
    const shp::SHPListView*, const QTreeWidgetItem* item, const shp::SHPItemIconCache& icons, int& priority)
{
    priority = 0;
    if (!m_manager || !isUserItem(item))
        return QPixmap();
    UserGeoObject* object = m_manager->findShapeObject(itemPath(item).toStdString());
    if (!object)
        return QPixmap();
    const char* name = nullptr;
    switch (object->type()) {
    case UserObject::ImagePOIKind:
        name = "USER_IMAGE";
        break;
    case UserObject::LabelPOIKind:
        name = "USER_POI";
        break;
    case UserObject::PathKind:
        name = "USER_PATH";
        break;
    default:
        return QPixmap();
    }
    const QPixmap& icon = icons.icon(name);
    if (icon.isNull())
        return QPixmap();
    priority = 20;
    return icon;
}

QString UserGeoObjectManagerUIAdapter::embedImage(const QString& description, const QString& link, const QString& image)
{
    const QString tag = QStringLiteral("<img src=\"file:///") + image + QStringLiteral("\">");
    const QString block = QStringLiteral("<!--VOSKLET_VIS_IMPORTED_IMAGE--><center><a href=\"file:///") + link
        + QStringLiteral("\">") + tag + QStringLiteral("</a></center>");
    if (description.isEmpty())
        return QStringLiteral("<HTML><body>") + block + QStringLiteral("</body></HTML>");
    QString result = description;
    // Replaces the first local image from its "<" up to and including its ">", hence the + 1: a
    // tag starting at 10 and closing at 40 has 31 characters. An unclosed tag is not touched, and
    // the search goes on with the body.
    const int image_at = result.indexOf(QStringLiteral("<img src=\"file:///"));
    if (image_at >= 0) {
        const int close = result.indexOf(QLatin1Char('>'), image_at);
        if (close >= 0)
            return result.replace(image_at, close - image_at + 1, block);
    }
    const int body = result.indexOf(QStringLiteral("<body"));
    if (body >= 0) {
        // Looks for the end of the opening tag instead of a literal "<body>", so a tag with
        // attributes is handled too and the block lands behind it.
        const int close = result.indexOf(QLatin1Char('>'), body);
        if (close >= 0)
            return result.insert(close + 1, block);
    }
    return result;
}

// Fills the text shown for a user object. For other entries itemInfo is left as it came, so that
// what another receiver has written survives; for a user entry it is overwritten, even with an
// empty text when the object is not found.
void UserGeoObjectManagerUIAdapter::provideUserItemInfo(QTreeWidgetItem* item, QString& itemInfo)
{
    if (!item || !m_manager || item->type() != shp::SHPListItem::ObjectType || !isUserItem(item))
        return;
    UserGeoObject* object = m_manager->findShapeObject(itemPath(item).toStdString());
    QString description = object ? QString::fromUtf8(object->readDescription().c_str()) : QString();
    if (auto* picture = dynamic_cast<UserImagePOI*>(object)) {
        // The paths as encoded file addresses (a quote or a blank in a
        // folder name cannot end the attribute), behind "file:///".
        const auto address = [](const std::string& path) {
            const QString url = QString::fromUtf8(QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded());
            return url.startsWith(QLatin1String("file:///")) ? url.mid(8) : url;
        };
        description = embedImage(description, address(picture->picture()),
            address(m_manager->sideFileDirectory() + "/" + picture->thumbnailFileName()));
    }
    itemInfo = description;
}

// Carries the check box over to the object's alternateHtmlEnabled flag. Qt sends itemChanged for a
// new text or icon as well, so the flag is compared first and written only when the box really
// differs from it.
void UserGeoObjectManagerUIAdapter::itemChecked(QTreeWidgetItem* item, int column)
{
    if (column != 0 || !m_manager || !item || item->type() != shp::SHPListItem::ObjectType || !isUserItem(item))
        return;
    auto* entry = dynamic_cast<shp::SHPListItem*>(item);
    if (UserGeoObject* object = m_manager->findShapeObject(itemPath(item).toStdString()))
        if (entry && object->alternateHtmlEnabled() != entry->isOn())
            object->setAlternateHtmlEnabled(entry->isOn());
}

// ---- moves ----

void UserGeoObjectManagerUIAdapter::moveUserObjects(QStringList itemPaths, QString targetPath)
{
    // Recorded before any test, so m_moves also holds requests that turn out to have no
    // destination.
    m_moves.emplace_back(itemPaths, targetPath);
    if (!m_manager)
        return;
    // Suppose the target is "//A/B/C" and C is no group: findGroup() stops at B, whose parts A, B
    // differ from A, B, C, and the result is dropped. If C is an object, its own group then
    // becomes the destination, so dropping onto an object means dropping beside it. Splitting
    // without empty parts makes leading slashes irrelevant.
    UserGroup* destination = m_manager->findGroup(targetPath.toStdString());
    // A path that names no group at all: findGroup's walk stops early.
    if (destination
        && wideText(destination->namePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts)
            != targetPath.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts))
        destination = nullptr;
    if (!destination)
        if (UserGeoObject* object = m_manager->findShapeObject(targetPath.toStdString()))
            destination = object->group();
    if (!destination)
        return;
    for (const QString& source : itemPaths) {
        const std::string path = source.toStdString();
        // Objects are looked up before groups, since findGroup() would answer an object's path
        // with the group around it and that group would be moved instead.
        if (UserGeoObject* object = m_manager->findShapeObject(path)) {
            object->moveToGroup(destination);
            continue;
        }
        UserGroup* group = m_manager->findGroup(path);
        if (!group || group == m_manager->root() || group == destination || group->isInSubtree(destination))
            continue;
        // Only a path that names the group itself.
        if (wideText(group->namePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts)
            != source.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts))
            continue;
        group->moveToGroup(destination);
        completeGroupItems(destination);
    }
}

// Reorders entries in the tree alone; the object tree is not told and keeps its order. Sorting is
// switched off first and stays off, because a sorted list would put the entry straight back in its
// sorted place.
void UserGeoObjectManagerUIAdapter::moveCurrentItem(bool up)
{
    shp::SHPListView* list = m_listView.data();
    QTreeWidgetItem* current = list ? list->currentItem() : nullptr;
    if (!current)
        return;
    list->setSortingEnabled(false);
    QTreeWidgetItem* holder = current->parent() ? current->parent() : list->invisibleRootItem();
    const int index = holder->indexOfChild(current);
    if (up) {
        // Moves up only if the previous sibling is the row directly above. A hidden sibling, or an
        // expanded one whose children are shown in between, leaves the order alone.
        if (index <= 0 || list->itemAbove(current) != holder->child(index - 1))
            return;
        // The neighbour is moved instead of the current entry, which therefore never leaves the
        // tree and stays current. With A, B, C and C current at index 2, B is taken out, leaving
        // A, C, and put in at 2: A, C, B.
        QTreeWidgetItem* before = holder->takeChild(index - 1);
        holder->insertChild(index, before);
        return;
    }
    for (int next = index + 1; next < holder->childCount(); ++next) {
        if (holder->child(next)->isHidden())
            continue;
        // Hidden siblings are jumped over. With A, hidden, B and A current, next is 2: taking A
        // out leaves hidden, B, and inserting at 2 gives hidden, B, A. Taking the entry out costs
        // it the current mark, so that is set again.
        holder->takeChild(index);
        holder->insertChild(next, current);
        list->setCurrentItem(current);
        return;
    }
}

void UserGeoObjectManagerUIAdapter::moveCurrentItemUp()
{
    moveCurrentItem(true);
}

void UserGeoObjectManagerUIAdapter::moveCurrentItemDown()
{
    moveCurrentItem(false);
}

// ---- keys and tools ----

bool UserGeoObjectManagerUIAdapter::eventFilter(QObject* watched, QEvent* event)
{
    // The keys work only while no tool is active. Returning true keeps the list from handling the
    // key as well, and that holds even when the command found nothing to do or the user cancelled.
    if (event->type() == QEvent::KeyPress && watched == m_listView.data()
        && !tools::ToolRegistry::instance().activeTool) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete) {
            deleteUserObjects();
            return true;
        }
        if (key == Qt::Key_F2) {
            renameUserObject();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// While a tool is active the tree's context menus are off, except for the tool named by the
// translated text "Messen". The condition has to match the one in onToolDeactivated(); otherwise
// the menus could stay switched off after the tool ends.
void UserGeoObjectManagerUIAdapter::onToolActivated(tools::ToolRegistry*, tools::Tool* tool)
{
    if (tool && m_listView && tool->name() != tools::translatedToolText("Messen"))
        m_listView->setContextMenusEnabled(false);
}

void UserGeoObjectManagerUIAdapter::onToolDeactivated(tools::ToolRegistry*, tools::Tool* tool)
{
    // Runs first and without a condition, so placing is told of the end of a tool even if no list
    // is attached.
    placementToolDeactivated(tool);
    if (tool && m_listView && tool->name() != tools::translatedToolText("Messen"))
        m_listView->setContextMenusEnabled(true);
}

// ---- menus ----

QString UserGeoObjectManagerUIAdapter::text(int actionId, shp::SHPListItem*)
{
    // The label depends on the number alone. Number 5 also contains the name of the GPX entry,
    // read from the settings at each call, so a changed setting shows without registering the
    // actions again. An unknown number gives an empty text.
    switch (actionId) {
    case 2:
        return adapterTr("Hinstellen");
    case 5:
        return adapterTr("Nach \"%1\" kopieren").arg(QString::fromStdString(keys::gpxTreeEntry.get()));
    case 11:
        return adapterTr("Umbenennen");
    case 12:
        return adapterTr("Löschen");
    case 14:
        return adapterTr("Gruppe hinzufügen");
    case 15:
        return adapterTr("GPS aufzeichnen");
    case 16:
        return adapterTr("Tour hinzufügen");
    case 17:
        return adapterTr("Fläche hinzufügen");
    case 18:
        return adapterTr("Bild hinzufügen");
    case 19:
        return adapterTr("POI hinzufügen");
    case 20:
        return adapterTr("Kamera hinzufügen");
    case 21:
        return adapterTr("Beschreibung bearbeiten");
    case 22:
        return adapterTr("Tour splitten");
    case 23:
        return adapterTr("Position ändern");
    case 25:
        return adapterTr("Aufnahmeposition löschen");
    case 26:
        return adapterTr("Tour bearbeiten");
    case 27:
        return adapterTr("Aufnahmeposition festlegen");
    case 28:
        return adapterTr("Bild ändern");
    case 29:
        return adapterTr("Von GPX importieren");
    case 30:
        return adapterTr("Kameraposition festlegen");
    case 31:
        return adapterTr("Zugehöriges Shapefile speichern");
    case 32:
        return adapterTr("Eigenschaften");
    case 33:
        return adapterTr("Nach oben");
    case 34:
        return adapterTr("Nach unten");
    case 37:
        return adapterTr("Exportieren ...");
    case 38:
        return adapterTr("Aufnahme starten");
    case 39:
        return adapterTr("Aufnahme anhalten");
    case 40:
        return adapterTr("Eigenschaften");
    default:
        return QString();
    }
}

// Lists the action numbers for one entry in the order in which provideUserItemActions() adds them.
// Outside the user's branch, objects can be copied and reordered and groups just reordered;
// recording positions and saving the shapefile are offered only if the setting for shape editing
// is on.
std::vector<int> UserGeoObjectManagerUIAdapter::userItemActionIds(shp::SHPListItem* item) const
{
    std::vector<int> ids;
    if (!item)
        return ids;
    const int type = item->type();
    if (!isUserItem(item)) {
        if (type == shp::SHPListItem::ObjectType) {
            ids.insert(ids.end(), { kAdapterSeparator, 5 });
            if (keys::shapeEditingFunction.get())
                ids.insert(ids.end(), { kAdapterSeparator, 27, 25, kAdapterSeparator, 31 });
            ids.insert(ids.end(), { 33, 34 });
        } else if (type == shp::SHPListItem::GroupType) {
            ids.insert(ids.end(), { 33, 34 });
        }
        return ids;
    }
    // A group entry carrying the root's name gets no rename and no delete. m_manager->root() needs
    // no extra test here, as isUserItem() has already required a named root.
    const bool rootNamed
        = type == shp::SHPListItem::GroupType && m_manager && item->text(0) == wideText(m_manager->root()->name());
    if (!rootNamed)
        ids.insert(ids.end(), { kAdapterSeparator, 11, 12, kAdapterSeparator });
    if (type == shp::SHPListItem::GroupType) {
        ids.insert(ids.end(), { 19, 16, 17, 18, 20, 14, kAdapterSeparator, 36, 29, kAdapterSeparator, 15 });
        return ids;
    }
    if (type != shp::SHPListItem::ObjectType)
        return ids;
    UserGeoObject* object = m_manager ? m_manager->findShapeObject(itemPath(item).toStdString()) : nullptr;
    ids.push_back(kAdapterSeparator);
    // If the path leads to no object, no kind-specific entries are meant to be added and the list
    // closes with the general ones for description and properties.
    const int kind = object ? object->type() : 0;
    switch (kind) {
    case UserObject::ImagePOIKind:
        ids.insert(ids.end(), { 28, 27, 25, 23, 37 });
        break;
    case UserObject::POIKind:
    case UserObject::LabelPOIKind:
        ids.insert(ids.end(), { 23, 37 });
        break;
    case UserObject::PathKind:
        ids.push_back(37);
        // Editing and splitting are offered only for a path that has its control points on file; a
        // path without them can still be exported.
        if (auto* path = dynamic_cast<UserPath*>(object); path && path->hasControlPointFile())
            ids.insert(ids.end(), { 26, 22 });
        break;
    case UserObject::CameraPosKind:
        ids.push_back(30);
        break;
    case UserObject::GpsRecordKind:
        // Returns early because recordings have a properties command of their own, number 40, and
        // would otherwise get the general entries 21 and 32 as well.
        ids.insert(ids.end(), { 38, 39, 40 });
        return ids;
    default:
        break;
    }
    ids.insert(ids.end(), { 21, 32 });
    return ids;
}

void UserGeoObjectManagerUIAdapter::provideUserItemActions(shp::SHPListItem* item, ContextMenuCreator* creator)
{
    if (!item || !creator)
        return;
    for (int id : userItemActionIds(item))
        creator->addMenuEntry(id);
}

// ---- names ----

QString UserGeoObjectManagerUIAdapter::forbiddenCharacters()
{
    // Names are joined with "/" into the paths by which entries, groups and objects are found, and
    // moveUserObjects() splits at the backslash too. A name containing either would be read as two
    // levels.
    return QStringLiteral("./\\+*?");
}

// An empty result means that the name is valid. The tests run from the simplest to the most
// specific, so a name with several faults gets one message at a time, beginning with a blank name.
QString UserGeoObjectManagerUIAdapter::invalidNameMessage(const QString& name)
{
    if (name.trimmed().isEmpty())
        return adapterTr("Bitte geben Sie einen Namen ein. Ein Name darf nicht leer sein.");
    for (QChar c : forbiddenCharacters())
        if (name.contains(c))
            return adapterTr("Der von Ihnen eingegebene Name \"%1\" enthält ungültige Zeichen!\nDie Zeichen %2 dürfen "
                             "in einem Namen nicht verwendet werden.")
                .arg(name, forbiddenCharacters());
    // The user's files keep names in Latin-1: another character would come
    // back as "?".
    QString beyond;
    // Collects each offending character once for the message. In "Łódź" the Ł (0x141) and the ź
    // (0x17A) lie above 0xFF and are listed, while ó (0xF3) passes; "Höhe" has nothing to list.
    for (QChar c : name)
        if (c.unicode() > 0xFF && !beyond.contains(c))
            beyond += c;
    // Both values go into a single arg() call on purpose. A percent sign is allowed in names, and
    // with two calls in a row a name containing "%2" would itself be filled in by the second one.
    if (!beyond.isEmpty())
        return adapterTr("Der von Ihnen eingegebene Name \"%1\" enthält Zeichen, die in den Benutzerdateien nicht "
                         "gespeichert werden können: %2\nBitte verwenden Sie Buchstaben des westeuropäischen "
                         "Zeichensatzes.")
            .arg(name, beyond);
    return QString();
}

QString UserGeoObjectManagerUIAdapter::takenNameMessage(const QString& name)
{
    return adapterTr("Das Benutzerobjekt \"%1\" konnte nicht umbenannt werden, da ein Benutzerobjekt oder eine Gruppe "
                     "unter dem angegebenen Namen bereits existiert!")
        .arg(name);
}

// Returns a null string when the user cancels, and a valid or a blank name otherwise. Blank names
// are passed through because what they mean is left to the caller: the callers here use isNull()
// to tell cancelling from a blank entry and ask again for the latter.
QString UserGeoObjectManagerUIAdapter::askObjectName(
    const QString& caption, const QString& label, const QStringList& proposals, bool* createGroup)
{
    QString name;
    if (!UserGeoObjectNameInputDialog::ask(nullptr, caption, label, proposals, name, createGroup))
        return QString();
    // The corrections use a plain input box that starts with the refused name, so the user can
    // mend it instead of typing it again. createGroup is filled by the first dialog only and keeps
    // that answer.
    while (!name.trimmed().isEmpty() && !invalidNameMessage(name).isEmpty()) {
        QMessageBox box(QMessageBox::Critical, caption, invalidNameMessage(name), QMessageBox::Ok);
        box.setObjectName(QStringLiteral("invalidNameBox"));
        runDialog(box);
        QInputDialog input;
        input.setObjectName(QStringLiteral("nameInput"));
        input.setWindowTitle(caption);
        input.setLabelText(label);
        input.setTextEchoMode(QLineEdit::Normal);
        input.setTextValue(name);
        if (runDialog(input) != QDialog::Accepted)
            return QString();
        name = input.textValue();
    }
    return name;
}

void UserGeoObjectManagerUIAdapter::informRefusal(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("refusedNameBox"));
    runDialog(box);
}

// ---- commands ----

void UserGeoObjectManagerUIAdapter::addUserGroup()
{
    UserGroup* group = selectedUserGroup();
    shp::SHPListView* list = m_listView.data();
    if (!group || !list)
        return;
    QString name = askObjectName(adapterTr("Neue Gruppe hinzufügen..."),
        adapterTr("Bitte geben Sie den Namen der neuen Gruppe ein:"), { adapterTr("Neue Gruppe") }, nullptr);
    // An empty name is no group: asked again until one is given or cancelled.
    while (!name.isNull() && name.trimmed().isEmpty())
        name = askObjectName(adapterTr("Neue Gruppe hinzufügen..."),
            adapterTr("Bitte geben Sie den Namen der neuen Gruppe ein:"), { adapterTr("Neue Gruppe") }, nullptr);
    if (name.isEmpty())
        return;
    // A null result means that the name is taken in this group. On success the new entry is
    // already in the tree by the time it is looked up below, because onStructureChanged() makes it
    // when the group is announced.
    UserGroup* made = group->createGroup(name.toStdWString());
    if (!made) {
        informRefusal(adapterTr("Neue Gruppe hinzufügen..."),
            adapterTr("Die Gruppe \"%1\" konnte nicht hinzugefügt werden, da sie bereits existiert!").arg(name));
        return;
    }
    if (QTreeWidgetItem* item = findListItem(list, wideText(made->namePath()))) {
        // The order matters: making an entry current can change the selection, so the selection is
        // cleared afterwards and then holds the new group alone. selectedUserGroup() reads the
        // selection, so the next thing added goes into the new group.
        list->setCurrentItem(item);
        list->clearSelection();
        item->setSelected(true);
    }
}

void UserGeoObjectManagerUIAdapter::splitUserTour()
{
    // Splitting a tour is not built: the entry says so instead of doing
    // nothing.
    QMessageBox box(QMessageBox::Information, adapterTr("Tour splitten"),
        adapterTr("Das Splitten von Touren ist in dieser Version nicht verfügbar."), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("splitUnavailableBox"));
    runDialog(box);
}

void UserGeoObjectManagerUIAdapter::renameUserObject()
{
    shp::SHPListItem* item = firstSelectedItem();
    if (!item || !isUserItem(item))
        return;
    shp::SHPListView* list = m_listView.data();
    // A name that is empty or holds a forbidden character is asked again.
    const auto ask = [this](const QString& caption, const QString& label, const QString& current) {
        QString name = askObjectName(caption, label, { current }, nullptr);
        while (!name.isNull() && name.trimmed().isEmpty()) {
            name = askObjectName(caption, label, { current }, nullptr);
        }
        return name;
    };
    if (item->type() == shp::SHPListItem::GroupType) {
        UserGroup* group = m_manager->findGroup(itemPath(item).toStdString());
        if (!group)
            return;
        const QString name = ask(adapterTr("Gruppe umbenennen..."),
            adapterTr("Bitte geben Sie einen neuen Namen für die Gruppe ein:"), wideText(group->name()));
        if (name.isEmpty())
            return;
        // The entry's text is not set here; onRenamed() does that while the request runs. After a
        // refusal name() still gives the old name, and this is the one shown in the message.
        if (!group->rename(name.toStdWString()))
            informRefusal(adapterTr("Gruppe umbenennen..."),
                adapterTr(
                    "Die Gruppe \"%1\" konnte nicht umbenannt werden, da eine Gruppe oder ein Benutzerobjekt unter "
                    "dem angegebenen Namen bereits existiert!")
                    .arg(wideText(group->name())));
        return;
    }
    UserGeoObject* object = m_manager->findShapeObject(list->currentItemName().toStdString());
    if (!object)
        return;
    const QString name = ask(adapterTr("Benutzerobjekt umbenennen..."),
        adapterTr("Bitte geben Sie einen neuen Namen für das Benutzerobjekt ein:"), wideText(object->name()));
    if (name.isEmpty())
        return;
    if (!object->rename(name.toStdWString()))
        informRefusal(adapterTr("Benutzerobjekt umbenennen..."), takenNameMessage(wideText(object->name())));
}

void UserGeoObjectManagerUIAdapter::deleteUserObjects()
{
    // Asks once for the whole selection and then walks the user's branch from the top. The
    // question defaults to No, so pressing Delete and then Enter by mistake removes nothing.
    shp::SHPListView* list = m_listView.data();
    if (!list || !m_manager || !m_manager->root())
        return;
    // Only the user's own entries can go; without one nothing is asked.
    std::vector<shp::SHPListItem*> selected = list->selectedListItems();
    selected.erase(std::remove_if(selected.begin(), selected.end(),
                       [this](const shp::SHPListItem* item) { return !isUserItem(item); }),
        selected.end());
    if (selected.empty())
        return;
    const bool one = selected.size() == 1;
    QMessageBox question(QMessageBox::Question,
        one ? adapterTr("Benutzerobjekt entfernen...") : adapterTr("Benutzerobjekte entfernen..."),
        one ? adapterTr("Benutzerobjekt \"%1\" löschen?").arg(selected.front()->text(0))
            : adapterTr("Alle selektierten Objekte löschen?"),
        QMessageBox::Yes | QMessageBox::No);
    question.setDefaultButton(QMessageBox::No);
    question.setObjectName(QStringLiteral("deleteUserObjectsQuestion"));
    if (runDialog(question) != QMessageBox::Yes)
        return;
    // The set serves for comparing addresses only. Entries are deleted while the walk runs, so its
    // pointers must not be dereferenced later.
    const std::set<const QTreeWidgetItem*> chosen(selected.begin(), selected.end());
    // Written with two slashes because itemPath() gives top entries in that form, for example
    // "//A" for an entry "A".
    const QString rootPath = QStringLiteral("//") + wideText(m_manager->root()->name());
    // The items go while the deletion runs: first the tops to visit.
    std::vector<QTreeWidgetItem*> tops;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (itemPath(list->topLevelItem(i)) == rootPath)
            tops.push_back(list->topLevelItem(i));
    for (QTreeWidgetItem* top : tops)
        deleteBelow(top, chosen);
}

// Goes down until it meets a selected entry, removes the object or group behind it and stops
// there. Entries below a removed group are not visited, even if they were selected too. The tree
// entries are not deleted here; that follows from the object's removal through
// onStructureChanged().
void UserGeoObjectManagerUIAdapter::deleteBelow(QTreeWidgetItem* item, const std::set<const QTreeWidgetItem*>& selected)
{
    if (!item)
        return;
    if (selected.count(item)) {
        const std::string path = itemPath(item).toStdString();
        if (UserGeoObject* object = m_manager->findShapeObject(path)) {
            object->remove();
            return;
        }
        UserGroup* group = m_manager->findGroup(path);
        // findGroup() can answer with a group further up when the path names none. Without this
        // comparison, deleting a foreign entry under a user group, such as a GPX file, would
        // remove the group around it.
        if (group
            && wideText(group->namePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts)
                == itemPath(item).split(QLatin1Char('/'), Qt::SkipEmptyParts))
            group->remove();
        return;
    }
    // The children by their paths: a removal takes items out of the tree.
    QStringList children;
    // Noted before the first removal, together with the paths, because afterwards the entries may
    // be gone and their addresses could belong to others.
    std::vector<bool> chosen;
    for (int i = 0; i < item->childCount(); ++i) {
        children << itemPath(item->child(i));
        chosen.push_back(selected.count(item->child(i)) != 0);
    }
    const QString own = itemPath(item);
    for (int i = 0; i < children.size(); ++i) {
        // The holder and the child are looked up again on each round, since the previous removal
        // may have deleted or rebuilt entries. If the holder itself is gone, its remaining
        // children went with it and the loop ends; a missing child is skipped.
        QTreeWidgetItem* holder = findListItem(m_listView.data(), own);
        if (!holder)
            return;
        QTreeWidgetItem* child = nullptr;
        for (int j = 0; j < holder->childCount() && !child; ++j)
            if (itemPath(holder->child(j)) == children[i])
                child = holder->child(j);
        if (!child)
            continue;
        if (chosen[i]) {
            // The child found now may be a different entry from the one the user selected, with
            // the same path. A set holding just this entry makes the recursion treat it as
            // selected.
            std::set<const QTreeWidgetItem*> self { child };
            deleteBelow(child, self);
        } else {
            deleteBelow(child, selected);
        }
    }
}

void UserGeoObjectManagerUIAdapter::editDescription()
{
    UserGeoObject* object = selectedObject();
    if (!object)
        return;
    QString text = QString::fromUtf8(object->readDescription().c_str());
    if (!editTextInDialog(adapterTr("Beschreibung bearbeiten..."), text, true, nullptr))
        return;
    // The description is kept as UTF-8 in both directions: toStdString() writes it and fromUtf8()
    // reads it above. A failed write is logged and the object is dispatched below all the same.
    if (!object->writeDescription(text.toStdString()))
        logging::error() << "user objects: the description of " << wideText(object->name()).toStdString()
                         << " could not be written";
    if (auto* shape = dynamic_cast<UserGeoShapeObject*>(object))
        if (shape->shapeObject())
            shp::SHPSelectionEventDispatcher::instance().dispatch(shape->shapeObject(), nullptr, false);
}

// Works for whichever shapefile the current object belongs to, not just the user's own files. A
// new target is written directly; an existing one is replaced through a copy written beside it, so
// a failure while writing the copy leaves the old file as it was.
void UserGeoObjectManagerUIAdapter::saveShapeFileOfCurrentItem()
{
    shp::SHPListView* list = m_listView.data();
    shp::SHPObject* object = list ? list->currentObject() : nullptr;
    shp::SHPShapefile* file = object ? object->shapefile() : nullptr;
    if (!file)
        return;
    const QString chosen = chooseFile(
        FileDialogKind::Save, nullptr, adapterTr("Shapefile speichern..."), adapterTr("Shapefiles (*.shp)"));
    if (chosen.isEmpty())
        return;
    const QString target = withFilterSuffix(chosen, adapterTr("Shapefiles (*.shp)"));
    const auto tellFailure = [&](const QString& why) {
        logging::error() << "saving the shapefile " << target.toStdString() << " failed: " << why.toStdString();
        QMessageBox box(QMessageBox::Warning, adapterTr("Shapefile speichern..."),
            adapterTr("Die Datei %1 konnte nicht gespeichert werden: %2. Sie bleibt unverändert.").arg(target, why),
            QMessageBox::Ok);
        box.setObjectName(QStringLiteral("saveShapefileFailedBox"));
        runDialog(box);
    };
    // A file that is there (above all the one the objects are read from)
    // is never written over directly: a complete copy replaces it.
    if (!QFileInfo::exists(target)) {
        // If writing fails, the pieces already written under the new name are removed, so that no
        // incomplete shapefile is left behind.
        if (!shp::saveShapefileAs(file, target.toLocal8Bit().constData(), false)) {
            removeSavedShapefileCopy(savedShapefileBase(target));
            tellFailure(adapterTr("sie ließ sich nicht schreiben"));
        }
        return;
    }
    // The copy lies in the target's folder: "maps/roads.shp" is first written as
    // "maps/roads~.shp". Leftovers of an earlier attempt are removed beforehand, so that old side
    // files cannot mix with the new copy.
    const QString copy = savedShapefileBase(target) + QStringLiteral("~.shp");
    removeSavedShapefileCopy(savedShapefileBase(copy));
    if (!shp::saveShapefileAs(file, copy.toLocal8Bit().constData(), false)) {
        removeSavedShapefileCopy(savedShapefileBase(copy));
        tellFailure(adapterTr("die Kopie %1 ließ sich nicht schreiben").arg(copy));
        return;
    }
    std::string error;
    const bool replaced = shp::replaceShapefileFiles(copy.toStdString(), target.toStdString(), error);
    // Done whether or not the replacing succeeded, so no copy remains in the folder. The reason
    // for a failure is already held in error and does not depend on the files.
    removeSavedShapefileCopy(savedShapefileBase(copy));
    if (!replaced)
        tellFailure(QString::fromStdString(error));
}

// Stores the present view as position, direction and up vector, the three values
// restoreCameraPos() later works from. It serves two menu entries and accepts any object with a
// data port. Only a user object is also told of the change; for others the values are set and
// nothing more happens here.
void UserGeoObjectManagerUIAdapter::setCameraPos()
{
    shp::SHPListView* list = m_listView.data();
    shp::SHPObject* object = list ? list->currentObject() : nullptr;
    auto* view = qobject_cast<EngineView*>(m_engineWidget.data());
    if (!object || !object->dataPort() || !view)
        return;
    Camera& camera = *view->getCamera();
    shp::SHPObjectDataPort* port = object->dataPort();
    port->setCameraPosition(camera.getPosition());
    port->setCameraDirection(camera.getViewDirection());
    port->setCameraUp(camera.getUpVector());
    if (UserGeoObject* user = selectedObject())
        user->notifyChanged();
}

// Overwrites with zero vectors the same three values that setCameraPos() stores. They have to be
// reset together, since a direction or up vector left over would no longer belong to any position.
void UserGeoObjectManagerUIAdapter::removeRecordingPos()
{
    shp::SHPListView* list = m_listView.data();
    if (!list)
        return;
    const std::vector<shp::SHPListItem*> selected = list->selectedListItems();
    auto* item = selected.empty() ? nullptr : dynamic_cast<shp::SHPObjectItem*>(selected.front());
    if (!item || !item->object() || !item->object()->dataPort())
        return;
    shp::SHPObjectDataPort* port = item->object()->dataPort();
    port->setCameraPosition(Vector3d(0, 0, 0));
    port->setCameraDirection(Vector3d(0, 0, 0));
    port->setCameraUp(Vector3d(0, 0, 0));
    if (UserGeoObject* user = selectedObject())
        user->notifyChanged();
}

// The default action of the menu. Unlike setCameraPos() it is limited to user objects with a
// shape; recordings and entries of other files are passed over without a message.
void UserGeoObjectManagerUIAdapter::restoreCameraPos()
{
    auto* view = qobject_cast<EngineView*>(m_engineWidget.data());
    auto* shape = dynamic_cast<UserGeoShapeObject*>(selectedObject());
    if (view && shape && shape->shapeObject())
        view->restoreCameraPos(shape->shapeObject()->dataPort());
}

// ---- imports ----

bool UserGeoObjectManagerUIAdapter::importShapefileIntoSelectedGroup(const QString& fileName)
{
    // Returns false when there is no group to import into. Otherwise two routes exist, depending
    // on whether both the point and the path file are open. On the direct route a result of 0
    // still counts as success, so only a negative number reports failure.
    UserGroup* group = selectedUserGroup();
    if (!group || !m_manager)
        return false;
    // With the user files open, the features become the user's own labels
    // and paths; before that the import is only recorded.
    if (m_manager->pointShapefile() && m_manager->pathShapefile())
        return importShapefileIntoGroup(*m_manager, *group, fileName.toLocal8Bit().toStdString()) >= 0;
    return m_manager->importShapefile(fileName.toStdString(), group);
}

} // namespace ugo
