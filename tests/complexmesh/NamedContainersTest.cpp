// The named containers a complex mesh keeps its resources, groups and nodes
// in: one entry per item, unique names, renumbering, clearing lists whose
// items take themselves out while they are deleted, nodes that move between
// parents with their names, and the id index of the resource list.
#include "complexmesh/MaterialGroup.h"
#include "complexmesh/MeshNode.h"
#include "complexmesh/NamedInstanceList.h"
#include "complexmesh/ResourceList.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace namedcontainerstest {

namespace {

struct Item {
    virtual ~Item() = default;
};
using List = mesh::NamedInstanceList<std::string, Item>;

// What the signals of a list or a node said, in order.
struct Journal {
    // One vector takes the lines from whatever the journal listens to, so a test can compare the
    // order of signals across two nodes as well as within one list.
    std::vector<std::string> lines;
    void onAdded(List*, Item*) { lines.push_back("added"); }
    void onRemoved(List*, Item*) { lines.push_back("removed"); }
    void onChanged(List*) { lines.push_back("changed"); }
    void onCleared(List*) { lines.push_back("cleared"); }
    void listen(List& list)
    {
        list.added.connect(this, &Journal::onAdded);
        list.removed.connect(this, &Journal::onRemoved);
        list.changed.connect(this, &Journal::onChanged);
        list.cleared.connect(this, &Journal::onCleared);
    }
    // The first argument is the parent whose children changed, not the child. Its name goes in
    // front because one journal may listen to several nodes.
    void onChildAdded(mesh::MeshNode* node, mesh::MeshNode*) { lines.push_back(node->name() + " childAdded"); }
    void onChildRemoved(mesh::MeshNode* node, mesh::MeshNode*) { lines.push_back(node->name() + " childRemoved"); }
    void onNodeChanged(mesh::MeshNode* node) { lines.push_back(node->name() + " changed"); }
    // Connects by address, so the journal must be declared before the nodes it listens to and thus
    // be destroyed after them.
    void listen(mesh::MeshNode& node)
    {
        node.childAdded.connect(this, &Journal::onChildAdded);
        node.childRemoved.connect(this, &Journal::onChildRemoved);
        node.changed.connect(this, &Journal::onNodeChanged);
    }
};

// A material group that counts how often it is destroyed.
struct CountedGroup : mesh::MaterialGroup {
    CountedGroup(mesh::MeshNode* node, const std::string& name, int* deaths)
        : mesh::MaterialGroup(node, name)
        , m_deaths(deaths)
    {
    }
    ~CountedGroup() override { ++*m_deaths; }
    // Written by the destructor, so the counter must outlive the group.
    int* m_deaths;
};

} // namespace

TEST(NamedInstanceList, AnItemIsListedOnceAndANameNamesOneItem)
{
    Journal journal; // outlives the list, which signals while it is destroyed
    List list;
    journal.listen(list);
    Item a, b, c, d;
    // Passing false leaves ownership with the caller. These items are on the stack, so the list
    // must not delete them.
    list.add(&a, "first", false);
    // An item already listed is skipped silently: the first name stays, nothing is thrown and no
    // signal is sent, so the journal below still holds just the two lines of the first add.
    list.add(&a, "second", false);
    EXPECT_EQ(list.count(), 1u);
    EXPECT_EQ(list.nameOf(&a), "first");
    EXPECT_EQ(list.find("second"), nullptr);
    EXPECT_EQ(journal.lines, std::vector<std::string>({ "added", "changed" }));

    try {
        list.add(&b, "first", false);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        // rfind with position 0 can match only at the start, so a result of 0 means that the text
        // begins with this prefix. What stands between the prefix and the message is left
        // unchecked.
        EXPECT_EQ(text.rfind("ERROR in NamedInstanceList(", 0), 0u) << text;
        EXPECT_NE(text.find(" : Name \"first\" already in use!"), std::string::npos) << text;
    }
    EXPECT_EQ(list.count(), 1u);
    EXPECT_EQ(list.find("first"), &a);

    // Unnamed entries coexist and are never found by the empty name.
    list.add(&c, "", false);
    list.add(&d, "", false);
    // The three are a, c and d; the refused b left no entry behind.
    EXPECT_EQ(list.count(), 3u);
    EXPECT_EQ(list.find(""), nullptr);
}

TEST(NamedInstanceList, RemovingTheFirstEntryRenumbersTheOthers)
{
    Journal journal;
    List list;
    Item a, b, c;
    list.add(&a, "a", false);
    list.add(&b, "b", false);
    list.add(&c, "c", false);
    // Connected after the three adds, so the journal holds the signals of the removal alone.
    journal.listen(list);
    list.removeAt(0, false);
    EXPECT_EQ(journal.lines, std::vector<std::string>({ "removed", "changed" }));
    // The entries behind the removed one move down by one: b from 1 to 0, c from 2 to 1. The names
    // must move with them, or nameOf would answer with a neighbour's name.
    EXPECT_EQ(list.indexOf(&b), 0);
    EXPECT_EQ(list.indexOf(&c), 1);
    EXPECT_EQ(list.indexOf(&a), -1);
    EXPECT_EQ(list.nameOf(&b), "b");
    EXPECT_EQ(list.nameOf(&c), "c");
    EXPECT_EQ(list.nameOf(&a), "");
    list.remove(&a, false); // not listed: nothing
    list.remove(&c, false);
    EXPECT_EQ(list.count(), 1u);
    EXPECT_EQ(list.item(0), &b);
}

TEST(NamedInstanceList, ClearingDeletesEveryOwnedGroupOnceWhileEachLeavesTheList)
{
    // Both counters are declared ahead of the groups that write to them on destruction.
    int deaths = 0;
    mesh::MeshNode node(nullptr, "node");
    // The constructor enters each group in the node's list, which then owns it; that is why the
    // bare new is not a leak and why clear deletes these three.
    for (const char* name : { "a", "b", "c" })
        new CountedGroup(&node, name, &deaths);
    int loose = 0;
    CountedGroup kept(nullptr, "kept", &loose);
    // Listed without ownership, making four entries. Adding also sets the group's node, as the
    // constructor was given none.
    node.materialGroups().add(&kept, "kept", false);
    ASSERT_EQ(node.materialGroups().count(), 4u);
    EXPECT_EQ(kept.node(), &node);
    EXPECT_EQ(kept.name(), "kept");

    node.materialGroups().clear(false);
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(loose, 0);
    EXPECT_EQ(node.materialGroups().count(), 0u);
}

TEST(NamedNode, ANodeMovedToAnotherParentKeepsItsNameAndLives)
{
    Journal journal;
    mesh::MeshNode a(nullptr, "A"), b(nullptr, "B");
    auto* door = new mesh::MeshNode(nullptr, "x");
    // The name given to addChild replaces the "x" from the constructor, and true makes the parent
    // the owner.
    a.addChild(door, "door", true);
    EXPECT_EQ(door->name(), "door");
    EXPECT_EQ(door->parent(), &a);

    journal.listen(a);
    journal.listen(b);
    // The old parent finishes its removal, including its changed signal, before the new one
    // reports the addition. The node survives although its former parent owned it, and no name has
    // to be passed again.
    door->setParent(&b, true);
    EXPECT_EQ(journal.lines,
        std::vector<std::string>({ "A childRemoved", "A changed", "B childAdded", "B changed" }));
    EXPECT_EQ(a.childCount(), 0u);
    ASSERT_EQ(b.childCount(), 1u);
    EXPECT_EQ(b.childName(0), "door");
    EXPECT_EQ(door->name(), "door");
    EXPECT_EQ(door->parent(), &b);

    // Listed again under another name by an explicit add.
    door->setParent(nullptr, false);
    EXPECT_EQ(door->parent(), nullptr);
    // The door has no parent at this point, so this add also gives it an owner again, which
    // deletes it at the end of the test.
    a.addChild(door, "gate", true);
    EXPECT_EQ(door->name(), "gate");
}

// A node class that leaves its children to the base's destructor (MeshNode
// clears them in its own): the owned ones go, the kept ones become roots, and
// nobody is told about a node that is half destroyed.
struct BareNode : mesh::NamedNode<std::string, BareNode> {
    explicit BareNode(int* deaths = nullptr)
        : m_deaths(deaths)
    {
    }
    ~BareNode() override
    {
        if (m_deaths)
            ++*m_deaths;
    }
    // Virtual on purpose: a handler calling it needs a node whose BareNode part still exists.
    virtual int kind() const { return 1; }
    int* m_deaths;
};

struct BareJournal {
    int told = 0;
    // Adds 1 for each signal, so a total of 0 proves that no signal arrived.
    void onNode(BareNode* node) { told += node->kind(); }
};

TEST(NamedNode, TheBaseDestructorDeletesOwnedChildrenKeepsTheOthersAndTellsNobody)
{
    int deaths = 0;
    BareJournal journal;
    // Declared outside the block so that it outlives the parent and can be asked for its parent
    // afterwards.
    BareNode kept;
    {
        BareNode parent;
        parent.cleared.connect(&journal, &BareJournal::onNode);
        parent.changed.connect(&journal, &BareJournal::onNode);
        auto* owned = new BareNode(&deaths);
        owned->addChild(new BareNode(&deaths), "grandchild", true);
        parent.addChild(owned, "owned", true);
        parent.addChild(&kept, "kept", false);
        // Drops whatever the adds above reported, leaving only signals sent during destruction to
        // be counted.
        journal.told = 0;
    }
    // The owned child and its grandchild make two. The parent and the kept node were built without
    // a counter.
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(journal.told, 0);
    EXPECT_EQ(kept.parent(), nullptr);
}

TEST(NamedNode, ANameClashIsAStandardExceptionAndChangesNothing)
{
    mesh::MeshNode root(nullptr, "root");
    auto* first = new mesh::MeshNode(&root, "door");
    auto* second = new mesh::MeshNode(&root, "window");
    EXPECT_EQ(root.findChild("door"), first);

    mesh::MeshNode stray(nullptr, "stray");
    try {
        root.addChild(&stray, "door", false);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("ERROR in Node(", 0), 0u) << text;
        EXPECT_NE(text.find(" : Name \"door\" already in use!"), std::string::npos) << text;
    }
    EXPECT_EQ(stray.parent(), nullptr);
    EXPECT_EQ(root.childCount(), 2u);

    // Renaming onto a name in use fails before the node leaves its parent.
    EXPECT_THROW(second->setName("door"), std::runtime_error);
    EXPECT_EQ(second->parent(), &root);
    EXPECT_EQ(second->name(), "window");
    EXPECT_EQ(root.findChild("window"), second);
    EXPECT_EQ(root.childCount(), 2u);

    // A successful rename changes the key under which the parent finds the child, yet keeps the
    // parent's ownership.
    second->setName("gate");
    EXPECT_EQ(root.findChild("gate"), second);
    EXPECT_EQ(root.findChild("window"), nullptr);
    EXPECT_TRUE(root.ownsChild(second));
}

TEST(NamedNode, ChangesMarkTheNodeAndItsAncestors)
{
    mesh::MeshNode root(nullptr, "root");
    auto* door = new mesh::MeshNode(&root, "door");
    EXPECT_EQ(door->name(), "door");
    // Building the tree may already have marked both nodes, so each is reset; otherwise the checks
    // below could pass without the new group.
    root.clearChanged();
    door->clearChanged();
    new mesh::MaterialGroup(door, "paint");
    EXPECT_TRUE(door->isChanged());
    EXPECT_TRUE(root.isChanged());
    EXPECT_EQ(door->materialGroups().item(0)->node(), door);
    EXPECT_EQ(door->materialGroups().item(0)->name(), "paint");
    // "other" is not in use here, so this is no name clash: a listed group refuses to be renamed
    // through its own setName.
    EXPECT_THROW(door->materialGroups().item(0)->setName("other"), std::runtime_error);
}

TEST(ResourceList, TwoResourcesWithOneIdKeepTheFirstInTheIndex)
{
    mesh::ResourceList list;
    // An id of 0 asks for a fresh one from the counter, so the two differ until setId below makes
    // them equal, before either is listed.
    auto* first = new mesh::ResourceIndexBuffer(nullptr, true, 0);
    auto* second = new mesh::ResourceIndexBuffer(nullptr, true, 0);
    second->setId(first->id());
    list.add(first, "first", true);
    list.add(second, "second", true);
    EXPECT_EQ(list.findById(first->id()), first);
    list.remove(second, false);
    // The two share one index entry, and removing the second takes it away. The first stays listed
    // and can still be found by name, so a failed id lookup does not prove that a resource is
    // absent.
    EXPECT_EQ(list.findById(first->id()), nullptr);
    EXPECT_EQ(list.find("first"), first);
}

} // namespace namedcontainerstest
