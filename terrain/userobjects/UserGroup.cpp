/*
 * Keeps the tree of user groups: each group owns its subgroups and objects, filed by name, and
 * deletes them with itself. A group connects to the signals of its direct children, checks their
 * new names, refiles them after a rename and passes their events on through its own signals, so a
 * listener at the root hears of changes further down. Creating, moving and removing therefore
 * depend on when a child is linked and unlinked relative to the signals. Renames and moves also
 * rewrite the group path stored by the objects below.
 */
#include "terrain/userobjects/UserGroup.h"

#include "foundation/Log.h"
#include "terrain/userobjects/UserGeoObject.h"
#include "terrain/userobjects/UserGeoObjectManager.h"

#include <algorithm>
#include <map>
#include <vector>

namespace ugo {

namespace {

std::map<int, UserGroup::ObjectMaker>& objectMakers()
{
    // Created on first use, so makers can be registered during static initialisation whatever the
    // order of the source files.
    static std::map<int, UserGroup::ObjectMaker> makers;
    return makers;
}

} // namespace

// One maker per kind: a later one replaces the earlier, and an empty function takes the kind out
// again.
void UserGroup::setObjectMaker(int kind, ObjectMaker maker)
{
    if (maker)
        objectMakers()[kind] = std::move(maker);
    else
        objectMakers().erase(kind);
}

UserGroup::UserGroup(const std::wstring& name, UserGeoObjectManager* manager, UserGroup* parent)
    : m_parent(parent)
    , m_manager(manager)
{
    // Nothing is connected yet, so no listener can refuse. An invalid name leaves the group
    // nameless, which is why createGroup checks the name beforehand.
    rename(name);
}

UserGroup::~UserGroup()
{
    // Without signals: the whole subtree goes with its root.
    std::vector<UserGeoObject*> objects = m_objects.items();
    // The children are copied out and the lists emptied first, so the lists never hold a pointer
    // to a deleted child.
    std::vector<UserGroup*> groups = m_groups.items();
    m_objects.clear();
    m_groups.clear();
    for (UserGeoObject* object : objects)
        delete object;
    for (UserGroup* group : groups)
        delete group;
}

// Saves directly through the manager; a group made without one saves nothing.
void UserGroup::childChanged(UserObject* child)
{
    if (child && m_manager)
        m_manager->saveUserShapefiles();
}

int UserGroup::depth() const { return m_parent ? m_parent->depth() + 1 : 0; }

// Levels below this group: 0 without subgroups, 2 for a group whose child has a child. moveToGroup
// uses it to find how deep the lowest group would end up.
int UserGroup::subtreeHeight() const
{
    int height = 0;
    for (const UserGroup* group : m_groups)
        height = std::max(height, group->subtreeHeight() + 1);
    return height;
}

// The group itself does not count as part of its subtree, so moveToGroup tests for that case
// separately.
bool UserGroup::isInSubtree(const UserGroup* group) const
{
    for (const UserGroup* child : m_groups)
        if (child == group || child->isInSubtree(group))
            return true;
    return false;
}

bool UserGroup::rename(const std::wstring& name)
{
    if (name == m_name)
        return true;
    if (!isValidName(name))
        return false;
    bool allow = true;
    // The parent's handlers check the name and relay the request upwards; a listener on the way
    // can clear allow, which is passed by reference throughout.
    renameRequested.emit(this, m_name, name, allow);
    if (allow) {
        // The name has to be set before nameChanged, because the parent's rekeyChild files the
        // group under what name() returns. The stored paths are rewritten before the signals too,
        // so listeners find them up to date.
        m_name = name;
        updateGroupFields();
        nameChanged.emit(this);
        notifyChanged();
    }
    return allow;
}

void UserGroup::updateGroupFields()
{
    for (UserGeoObject* object : m_objects)
        object->updateGroupFields();
    for (UserGroup* group : m_groups)
        group->updateGroupFields();
}

// Groups and objects are both searched. If "Hut" and "Hut (2)" are taken, the result is "Hut (3)".
std::wstring UserGroup::makeUniqueName(const std::wstring& name) const
{
    std::wstring candidate = name;
    for (int counter = 2; m_groups.find(candidate) || m_objects.find(candidate); ++counter)
        candidate = name + L" (" + std::to_wstring(counter) + L")";
    return candidate;
}

UserGroup* UserGroup::createGroup(const std::wstring& name)
{
    // A group at maximumDepth cannot have subgroups, as there is no GROUP_L_ field for a deeper
    // level.
    if (m_parent && depth() >= maximumDepth)
        return nullptr;
    // A group filed under a name it does not bear could never be found again.
    if (!isValidName(name) || m_groups.find(name))
        return nullptr;
    auto* group = new UserGroup(name, m_manager, this);
    linkGroup(group);
    m_groups.add(name, group);
    structureChanged.emit(group, ChildAdded);
    return group;
}

UserGeoObject* UserGroup::createObject(int kind, const std::wstring& name)
{
    // Checked before the maker runs, so that no object is made for a name that addObject would
    // refuse.
    if (m_objects.find(name))
        return nullptr;
    const auto maker = objectMakers().find(kind);
    if (kind < ImagePOIKind || kind > CameraPosKind || maker == objectMakers().end())
        return nullptr;
    UserGeoObject* object = maker->second(*this);
    if (!object)
        return nullptr;
    // Until addObject succeeds the new object belongs to nobody, so it is deleted here on failure.
    if (!addObject(object, name, true)) {
        delete object;
        return nullptr;
    }
    return object;
}

bool UserGroup::addObject(UserGeoObject* object, const std::wstring& name, bool notify)
{
    if (!object || m_objects.find(name) || m_objects.indexOf(object) >= 0)
        return false;
    // Renamed before it is filed and linked, so this group's rename checks and rekeyChild do not
    // run for it.
    object->rename(name);
    m_objects.add(name, object);
    linkObject(object);
    if (notify)
        structureChanged.emit(object, ChildAdded);
    return true;
}

bool UserGroup::remove()
{
    bool allow = true;
    removeRequested.emit(this, allow);
    if (!allow)
        return false;
    // A child that refuses stops the removal: the group stays with what is
    // left of it.
    while (!m_objects.empty()) {
        // Taken from the end. With three objects last is 2; normally the removed signal has
        // already unfiled the child, the count is 2 and removeAt is skipped. Only if the count is
        // still 3 does the entry have to be taken out here.
        const int last = m_objects.count() - 1;
        if (!m_objects.at(last)->remove())
            return false;
        // A child removed behind this group's back is gone all the same.
        if (m_objects.count() > last)
            m_objects.removeAt(last);
    }
    while (!m_groups.empty()) {
        const int last = m_groups.count() - 1;
        if (!m_groups.at(last)->remove())
            return false;
        if (m_groups.count() > last)
            m_groups.removeAt(last);
    }
    deleteSideFiles();
    // Sent while the group is still alive and filed in its parent, whose relay carries it upwards.
    // The removed signal then makes the parent drop its entry, and the delete comes last, so the
    // caller must not use the group after a true result.
    structureChanged.emit(this, ChildRemoved);
    removed.emit(this);
    delete this;
    return true;
}

void UserGroup::moveToGroup(UserGroup* target)
{
    // The root cannot move, and a group cannot go into itself or its own subtree, which would cut
    // the branch off in a ring.
    if (!target || target == m_parent || target == this || isInSubtree(target) || !m_parent)
        return;
    // A group with two levels below it, moved into a group at depth 14, would reach 14 + 1 + 2 =
    // 17, beyond the limit of 16.
    if (target->depth() + 1 + subtreeHeight() > maximumDepth) {
        logging::warning(logging::Important)
            << "user objects: a group moved there would lie deeper than " << maximumDepth;
        return;
    }
    UserGroup* old = m_parent;
    // The checking and filing handlers go first, but the relays stay, so that both structure
    // signals below still travel up through the old parent.
    old->unlinkGroupHandlers(this);
    old->m_groups.remove(this);
    structureChanged.emit(this, ChildRemoved);
    // Assigned directly instead of through rename(), so a name made unique for the target raises
    // no rename signals.
    m_name = target->makeUniqueName(m_name);
    target->m_groups.add(m_name, this);
    m_parent = target;
    // Needs the new parent to be set, since the paths are built by walking up the parents.
    target->updateGroupFields();
    structureChanged.emit(this, ChildAdded);
    // Linked after the signal above; otherwise it would go up through the old and the new parent
    // and arrive twice at a shared root.
    target->linkGroup(this);
    // The move's own notifications went up through the old parent; from
    // now on the new parent alone carries the group's events.
    old->unlinkGroupRelays(this);
    notifyChanged();
}

void UserGroup::moveObject(int index, UserGroup* target)
{
    UserGeoObject* object = m_objects.at(index);
    if (!object || !target || target == this)
        return;
    // Same order as in moveToGroup: the relays stay until the end. With its checks disconnected,
    // the old group cannot veto the new name or refile the object.
    unlinkObjectHandlers(object);
    m_objects.remove(object);
    structureChanged.emit(object, ChildRemoved);
    const std::wstring name = target->makeUniqueName(object->name());
    object->rename(name);
    target->m_objects.add(name, object);
    // The group has to be set before the path fields are written, because they are built from
    // group() upwards.
    object->setGroup(target);
    object->updateGroupFields();
    structureChanged.emit(object, ChildAdded);
    target->linkObject(object);
    unlinkObjectRelays(object);
}

// ---- links to the children ----

void UserGroup::linkGroup(UserGroup* child)
{
    // A child's signals also carry events relayed from deeper levels, so the handlers can be
    // called with objects that are not direct children.
    child->renameRequested.connect(this, &UserGroup::checkGroupRename);
    child->renameRequested.connect(this, &UserGroup::relayRenameRequested);
    child->nameChanged.connect(this, &UserGroup::rekeyChild);
    child->nameChanged.connect(this, &UserGroup::relayNameChanged);
    child->removed.connect(this, &UserGroup::groupRemoved);
    child->structureChanged.connect(this, &UserGroup::relayStructureChanged);
}

void UserGroup::unlinkGroupHandlers(UserGroup* child)
{
    child->renameRequested.disconnect(this, &UserGroup::checkGroupRename);
    child->nameChanged.disconnect(this, &UserGroup::rekeyChild);
    child->removed.disconnect(this, &UserGroup::groupRemoved);
}

void UserGroup::unlinkGroupRelays(UserGroup* child)
{
    child->renameRequested.disconnect(this, &UserGroup::relayRenameRequested);
    child->nameChanged.disconnect(this, &UserGroup::relayNameChanged);
    child->structureChanged.disconnect(this, &UserGroup::relayStructureChanged);
}

void UserGroup::linkObject(UserGeoObject* object)
{
    object->renameRequested.connect(this, &UserGroup::checkObjectRename);
    object->renameRequested.connect(this, &UserGroup::relayRenameRequested);
    object->nameChanged.connect(this, &UserGroup::rekeyChild);
    object->nameChanged.connect(this, &UserGroup::relayNameChanged);
    object->removed.connect(this, &UserGroup::objectRemoved);
}

void UserGroup::unlinkObjectHandlers(UserGeoObject* object)
{
    object->renameRequested.disconnect(this, &UserGroup::checkObjectRename);
    object->nameChanged.disconnect(this, &UserGroup::rekeyChild);
    object->removed.disconnect(this, &UserGroup::objectRemoved);
}

void UserGroup::unlinkObjectRelays(UserGeoObject* object)
{
    object->renameRequested.disconnect(this, &UserGroup::relayRenameRequested);
    object->nameChanged.disconnect(this, &UserGroup::relayNameChanged);
}

void UserGroup::checkGroupRename(UserObject* object, const std::wstring&, const std::wstring& proposed, bool& allow)
{
    // Requests for objects come through the same signal when a child group relays them; they are
    // not judged here.
    if (!object || object->type() != GroupKind)
        return;
    UserGroup* group = m_groups.find(proposed);
    // Finding the group itself under the proposed name is no clash.
    if ((group && group != object) || m_objects.find(proposed))
        allow = false;
}

void UserGroup::checkObjectRename(UserObject* object, const std::wstring&, const std::wstring& proposed, bool& allow)
{
    UserGeoObject* other = m_objects.find(proposed);
    if (m_groups.find(proposed) || (other && other != object))
        allow = false;
}

void UserGroup::rekeyChild(UserObject* object)
{
    // Events relayed from deeper levels arrive here too, but their objects are filed in another
    // group.
    if (!object || object->parent() != this)
        return;
    if (object->type() == GroupKind) {
        auto* group = static_cast<UserGroup*>(object);
        // Refiled under the new name only if it was filed here.
        if (m_groups.remove(group))
            m_groups.add(group->name(), group);
    } else {
        auto* geo = static_cast<UserGeoObject*>(object);
        if (m_objects.remove(geo))
            m_objects.add(geo->name(), geo);
    }
}

// Sends no structureChanged, because UserGroup::remove has already done so before the removed
// signal.
void UserGroup::groupRemoved(UserObject* object)
{
    if (object && object->parent() == this)
        m_groups.remove(static_cast<UserGroup*>(object));
}

void UserGroup::objectRemoved(UserObject* object)
{
    if (!object || object->parent() != this)
        return;
    m_objects.remove(static_cast<UserGeoObject*>(object));
    // An object announces just its own removal, so the group reports the change to the tree on its
    // behalf.
    structureChanged.emit(object, ChildRemoved);
}

void UserGroup::relayRenameRequested(
    UserObject* object, const std::wstring& current, const std::wstring& proposed, bool& allow)
{
    // allow is handed on by reference, so a refusal further up reaches the rename() that asked.
    renameRequested.emit(object, current, proposed, allow);
}

void UserGroup::relayNameChanged(UserObject* object) { nameChanged.emit(object); }

void UserGroup::relayStructureChanged(UserObject* object, StructureChangeActions action)
{
    structureChanged.emit(object, action);
}

} // namespace ugo
