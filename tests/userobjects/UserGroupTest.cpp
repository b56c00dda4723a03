// The tree of the user's objects: name checks and unique names, the depth
// limit, removal with its announcements, moves and the relays that carry a
// child's events to the root, and the save asked for on every change.

#include "terrain/userobjects/UserGeoObject.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/userobjects/UserGroup.h"

#include "tests/QtTestApplication.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using ugo::UserGroup;
using ugo::UserObject;

// An object that keeps its name in memory and removes itself as the shape
// objects do; refuse makes its removal fail.
class MemoryObject : public ugo::UserGeoObject {
public:
    // The constructor hands the group to the base class but does not file the object there. That
    // takes addObject(), which also gives it its name.
    explicit MemoryObject(UserGroup* group, bool refuse = false)
        : UserGeoObject(group)
        , m_refuse(refuse)
    {
    }
    std::wstring name() const override { return m_name; }
    // Stores what it is given without checking it. The tests of refused names therefore exercise
    // the checks of the classes above and not of this object.
    void setName(const std::wstring& name) override { m_name = name; }
    bool remove() override
    {
        // The flag starts with the object's own answer and is passed by reference, so those
        // connected to the signal can change it before it is looked at.
        bool allow = !m_refuse;
        removeRequested.emit(this, allow);
        if (!allow)
            return false;
        // Announced while the object is still whole, since receivers get its pointer. After the
        // delete no member may be touched, and an object on which remove() is called must have
        // been created with new.
        removed.emit(this);
        delete this;
        return true;
    }

private:
    std::wstring m_name;
    bool m_refuse;
};

// Creates the object on the heap, as its remove() deletes it, and files it in the group. The
// returned pointer is valid only until the object is removed.
MemoryObject* addMemoryObject(UserGroup* group, const std::wstring& name, bool refuse = false)
{
    auto* object = new MemoryObject(group, refuse);
    EXPECT_TRUE(group->addObject(object, name, true));
    return object;
}

// What arrives at a group's signals.
struct Listener {
    explicit Listener(UserGroup& group)
    {
        group.structureChanged.connect(this, &Listener::onStructure);
        group.nameChanged.connect(this, &Listener::onName);
        group.renameRequested.connect(this, &Listener::onRenameRequested);
    }
    void onStructure(UserObject* object, UserGroup::StructureChangeActions action)
    {
        structure.emplace_back(object, action);
    }
    void onName(UserObject* object) { names.push_back(object); }
    // Counts the requests and leaves the flag alone, so listening does not influence whether a
    // rename is allowed.
    void onRenameRequested(UserObject*, const std::wstring&, const std::wstring&, bool&) { ++requests; }

    // The events in the order of their arrival. The pointers serve for comparison only; after a
    // removal they refer to deleted objects and must not be followed.
    std::vector<std::pair<UserObject*, UserGroup::StructureChangeActions>> structure;
    std::vector<UserObject*> names;
    int requests = 0;
};

TEST(UserGroupNames, RenameChecksAndUniqueNames)
{
    UserGroup root(L"Eigene Touren", nullptr, nullptr);
    Listener listener(root);
    UserGroup* a = root.createGroup(L"A");
    UserGroup* b = root.createGroup(L"B");
    ASSERT_TRUE(a && b);
    addMemoryObject(&root, L"Gipfel");
    UserGroup* a1 = a->createGroup(L"A1");
    UserGroup* a2 = a1->createGroup(L"A2");
    ASSERT_TRUE(a2);
    // Forgets what building the tree may have announced, so that only the renames below are
    // counted.
    listener.names.clear();

    struct Case {
        const char* what;
        UserGroup* group;
        std::wstring name;
        bool accepted;
        std::wstring after;
    };
    // The cases run in order on the same tree. The accepted rename of "B" has to come last,
    // because earlier rows need a group of that name to clash with.
    const std::vector<Case> cases = {
        { "the same name: accepted, nothing announced", a, L"A", true, L"A" },
        { "a slash", a, L"A/B", false, L"A" },
        { "a control character", a, L"A\tB", false, L"A" },
        { "a line end", a, L"A\nB", false, L"A" },
        { "a full stop", a, L"A.B", false, L"A" },
        { "a sibling group's name", a, L"B", false, L"A" },
        { "a sibling object's name", a, L"Gipfel", false, L"A" },
        { "a grandparent's child's name, three levels down", a2, L"B", false, L"A2" },
        { "a grandparent's object's name, three levels down", a2, L"Gipfel", false, L"A2" },
        { "a free name", b, L"Sommer", true, L"Sommer" },
    };
    for (const Case& c : cases) {
        const std::size_t before = listener.names.size();
        EXPECT_EQ(c.group->rename(c.name), c.accepted) << c.what;
        EXPECT_EQ(c.group->name(), c.after) << c.what;
        const bool announced = listener.names.size() > before;
        // An announcement is expected for accepted names other than "A". That leaves out the first
        // row, which is accepted but changes nothing.
        EXPECT_EQ(announced, c.accepted && c.name != L"A") << c.what;
    }
    // The renamed child moved to the end of its group's order.
    EXPECT_EQ(root.groups().at(root.groups().count() - 1), b);
    EXPECT_EQ(root.groups().find(L"Sommer"), b);
    EXPECT_EQ(root.groups().find(L"B"), nullptr);

    // A name with an asterisk is not taken over: the group is constructed all the same but its
    // name stays empty.
    UserGroup starred(L"Tou*ren", nullptr, nullptr);
    EXPECT_EQ(starred.name(), L"");
}

TEST(UserGroupNames, MakeUniqueName)
{
    UserGroup root(L"R", nullptr, nullptr);
    UserGroup* objects = root.createGroup(L"O");
    // With "Tour" and "Tour (2)" both taken, the first free number is 3. Numbering starts at 2,
    // and a name that is free comes back unchanged, as "Weg" shows below.
    addMemoryObject(objects, L"Tour");
    addMemoryObject(objects, L"Tour (2)");
    EXPECT_EQ(objects->makeUniqueName(L"Tour"), L"Tour (3)");
    UserGroup* groups = root.createGroup(L"G");
    groups->createGroup(L"Tour");
    EXPECT_EQ(groups->makeUniqueName(L"Tour"), L"Tour (2)");
    EXPECT_EQ(groups->makeUniqueName(L"Weg"), L"Weg");
}

TEST(UserGroupNames, ObjectWithAnInvalidNameIsFiledUnderItButKeepsNone)
{
    UserGroup root(L"R", nullptr, nullptr);
    auto* object = new MemoryObject(&root);
    // Filing and naming are separate: the object is found under "a/b", but the invalid name is not
    // given to it. Its path thus ends after the slash behind the root's name.
    ASSERT_TRUE(root.addObject(object, L"a/b", true));
    EXPECT_EQ(root.objects().find(L"a/b"), object);
    EXPECT_EQ(object->name(), L"");
    EXPECT_EQ(object->namePath(), L"//R/");
    // A name already filed is refused and the object stays the caller's.
    MemoryObject other(&root);
    EXPECT_FALSE(root.addObject(&other, L"a/b", true));
    EXPECT_EQ(root.createGroup(L"x/y"), nullptr) << "a group is never filed under a name it cannot bear";
}

TEST(UserGroupDepth, SixteenLevelsAtMost)
{
    UserGroup root(L"R", nullptr, nullptr);
    UserGroup* group = &root;
    // Each round creates a group inside the one before, starting from the root at depth 0, so
    // after 15 rounds the variable holds the group at depth 15.
    for (int depth = 1; depth <= 15; ++depth) {
        group = group->createGroup(L"L" + std::to_wstring(depth));
        ASSERT_NE(group, nullptr) << depth;
    }
    EXPECT_EQ(group->depth(), 15);
    UserGroup* deepest = group->createGroup(L"L16");
    ASSERT_NE(deepest, nullptr) << "depth 15 accepts";
    EXPECT_EQ(deepest->depth(), 16);
    EXPECT_EQ(deepest->createGroup(L"L17"), nullptr) << "depth 16 refuses";
    EXPECT_NE(root.createGroup(L"more"), nullptr) << "the root never refuses";
    // A subtree moved where it would end too deep stays where it is.
    UserGroup* pair = root.createGroup(L"pair");
    pair->createGroup(L"inner");
    // The move would put "pair" at depth 16, which is allowed, but "inner" at 17, which is not.
    // The depth of the whole subtree counts, and the refused move leaves the parent unchanged.
    pair->moveToGroup(group);
    EXPECT_EQ(pair->parent(), &root);
    EXPECT_EQ(deepest->namePath().substr(0, 10), L"//R/L1/L2/");
}

TEST(UserGroupRemoval, ObjectsLastFirstThenGroupsThenTheGroup)
{
    UserGroup root(L"R", nullptr, nullptr);
    Listener listener(root);
    UserGroup* group = root.createGroup(L"G");
    MemoryObject* first = addMemoryObject(group, L"eins");
    MemoryObject* second = addMemoryObject(group, L"zwei");
    UserGroup* sub = group->createGroup(L"S");
    listener.structure.clear();

    // The objects go from the last to the first, then the subgroup, then the group itself. The
    // root hears of all four although only the last was its own child.
    ASSERT_TRUE(group->remove());
    const std::vector<std::pair<UserObject*, UserGroup::StructureChangeActions>> expected = {
        { second, UserGroup::ChildRemoved }, { first, UserGroup::ChildRemoved }, { sub, UserGroup::ChildRemoved },
        { group, UserGroup::ChildRemoved } };
    EXPECT_EQ(listener.structure, expected);
    EXPECT_EQ(root.groups().count(), 0);
}

TEST(UserGroupRemoval, RefusingChildStopsTheRemoval)
{
    UserGroup root(L"R", nullptr, nullptr);
    UserGroup* group = root.createGroup(L"G");
    // Objects are removed from the last to the first, so "geht" is gone before "bleibt" refuses.
    // What was removed up to then is not restored; the group stays with the remaining object.
    addMemoryObject(group, L"bleibt", true);
    addMemoryObject(group, L"geht");
    EXPECT_FALSE(group->remove());
    ASSERT_EQ(root.groups().find(L"G"), group) << "the group stays";
    ASSERT_EQ(group->objects().count(), 1);
    EXPECT_EQ(group->objects().at(0)->name(), L"bleibt");
}

TEST(UserGroupTree, IsInSubtreeThreeLevelsDown)
{
    UserGroup root(L"R", nullptr, nullptr);
    root.createGroup(L"A");
    UserGroup* b = root.createGroup(L"B");
    UserGroup* deep = b->createGroup(L"B1")->createGroup(L"B2");
    EXPECT_TRUE(root.isInSubtree(deep));
    EXPECT_TRUE(b->isInSubtree(deep));
    EXPECT_FALSE(root.groups().find(L"A")->isInSubtree(deep));
    EXPECT_FALSE(deep->isInSubtree(b));
    // Moving a group below itself changes nothing.
    b->moveToGroup(deep);
    EXPECT_EQ(b->parent(), &root);
}

TEST(UserGroupMoves, LaterEventsReachTheRootOnce)
{
    UserGroup root(L"R", nullptr, nullptr);
    Listener listener(root);
    UserGroup* from = root.createGroup(L"Von");
    UserGroup* to = root.createGroup(L"Nach");
    // The target already holds an object "Tour" and, further down, a group "Unter", so both moves
    // have to find new names and end up with "(2)".
    addMemoryObject(to, L"Tour");
    MemoryObject* object = addMemoryObject(from, L"Tour");
    UserGroup* moved = from->createGroup(L"Unter");
    to->createGroup(L"Unter");
    listener.structure.clear();

    object->moveToGroup(to);
    EXPECT_EQ(object->parent(), to);
    EXPECT_EQ(object->name(), L"Tour (2)") << "unique in the target";
    EXPECT_EQ(to->objects().find(L"Tour (2)"), object);
    moved->moveToGroup(to);
    EXPECT_EQ(moved->name(), L"Unter (2)");
    EXPECT_EQ(moved->namePath(), L"//R/Nach/Unter (2)");
    // A move is announced as a removal followed by an addition. A relay of the old group left
    // connected, or a new one connected twice, would add entries to this list.
    const std::vector<std::pair<UserObject*, UserGroup::StructureChangeActions>> moves = {
        { object, UserGroup::ChildRemoved }, { object, UserGroup::ChildAdded }, { moved, UserGroup::ChildRemoved },
        { moved, UserGroup::ChildAdded } };
    EXPECT_EQ(listener.structure, moves) << "each notification of a move once";

    listener.names.clear();
    listener.requests = 0;
    listener.structure.clear();
    EXPECT_TRUE(object->rename(L"Rundweg"));
    EXPECT_TRUE(moved->rename(L"Neu"));
    moved->createGroup(L"Kind");
    // Renaming after the move reaches the root once for each child, and so do the requests. An
    // event arriving through the old group as well would double these numbers.
    EXPECT_EQ(listener.names, (std::vector<UserObject*> { object, moved }));
    EXPECT_EQ(listener.requests, 2);
    EXPECT_EQ(listener.structure.size(), 1u);
    // The new group checks the moved children's names, the old one no more.
    EXPECT_FALSE(object->rename(L"Neu"));
    // "Alt" now exists in the group that the object has left. The rename still succeeds, as only
    // names in its present group can clash.
    addMemoryObject(from, L"Alt");
    EXPECT_TRUE(object->rename(L"Alt"));
}

TEST(UserGroupSaving, EveryChangeBelowTheRootAsksForASave)
{
    ugo::UserGeoObjectManager manager;
    UserGroup* group = manager.addGroup("/Touren/Sommer");
    ASSERT_NE(group, nullptr);
    // The empty name of the root stands between the two leading slashes and the next one, which
    // makes three in a row.
    EXPECT_EQ(group->namePath(), L"///Touren/Sommer") << "the default manager's root has no name";
    // The search accepts backslashes as separators and a path without the leading slash.
    EXPECT_EQ(manager.findGroup("Touren\\Sommer"), group);
    MemoryObject* object = addMemoryObject(group, L"Tour");
    // Building the tree may have asked for saves already, so the checks below count from here.
    const int before = manager.saveCount();
    object->rename(L"Rundweg");
    EXPECT_EQ(manager.saveCount(), before + 1);
    // While the update is open, the rename and the notification ask for no save; endUpdate(true)
    // then makes up for both with a single one.
    object->beginUpdate();
    object->rename(L"Runde");
    object->notifyChanged();
    EXPECT_EQ(manager.saveCount(), before + 1) << "not while an update is open";
    object->endUpdate(true);
    EXPECT_EQ(manager.saveCount(), before + 2) << "one save for the batch";
    // The root keeps its name and cannot be removed.
    EXPECT_FALSE(manager.root()->rename(L"Anders"));
    EXPECT_FALSE(manager.root()->remove());
}

} // namespace
