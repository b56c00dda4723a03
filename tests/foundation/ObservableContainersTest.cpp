/*
 * Checks which items the observable containers accept, whom they delete, and when they announce
 * changes. Items write their deletion into a journal, a vector of strings, and observers write
 * each signal into the same journal together with the state of the list at that moment. Comparing
 * the journal with an expected sequence thus fixes the order of signals and deletions. The last
 * test covers a set in which objects register themselves and which deletes those still left when
 * it is destroyed.
 */
#include "foundation/InstanceSet.h"
#include "foundation/NamedObjectList.h"
#include "foundation/ObjectList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Items log their own deletion into a shared journal.
struct Item {
    // Keeps a reference to the journal, which must outlive the item. The tests declare the journal
    // first for that reason.
    Item(std::vector<std::string>& journal, std::string name)
        : journal(journal)
        , name(std::move(name))
    {
    }
    ~Item() { journal.push_back("delete " + name); }
    std::vector<std::string>& journal;
    std::string name;
};

using Named = NamedObjectList<std::string, Item>;

// Records every signal with what the list looks like at that moment.
struct NamedObserver {
    // Connects itself to the three signals of the list, so creating it before the first add() is
    // enough to record everything.
    explicit NamedObserver(Named& list, std::vector<std::string>& journal)
        : journal(journal)
    {
        list.added.connect(this, &NamedObserver::onAdded);
        list.removing.connect(this, &NamedObserver::onRemoving);
        list.clearing.connect(this, &NamedObserver::onClearing);
    }
    void onAdded(Named* list, Item* item)
    {
        // The comparison is written as 1 or 0. An entry "found=1" means that the item could be
        // looked up by name while the signal was being sent.
        journal.push_back("added " + item->name + " found=" + std::to_string(list->find(item->name) == item)
            + " count=" + std::to_string(list->count()));
    }
    void onRemoving(Named* list, Item* item)
    {
        journal.push_back("removing " + item->name + " found=" + std::to_string(list->find(item->name) == item)
            + " count=" + std::to_string(list->count()));
    }
    void onClearing(Named* list) { journal.push_back("clearing count=" + std::to_string(list->count())); }
    std::vector<std::string>& journal;
};

using Journal = std::vector<std::string>;

TEST(ObjectListTest, AddsDistinctItemsAndAnnouncesThem)
{
    Journal journal;
    Item a(journal, "a"), b(journal, "b");
    ObjectList<Item> list(false);
    struct Observer {
        Journal* journal;
        void onAdded(ObjectList<Item>* l, Item* item)
        {
            // The index is looked up during the signal, which shows that the item is already in
            // the list when it is announced.
            journal->push_back("added " + item->name + " at " + std::to_string(l->indexOf(item)));
        }
        void onClearing(ObjectList<Item>* l) { journal->push_back("clearing " + std::to_string(l->count())); }
    } observer { &journal };
    list.added.connect(&observer, &Observer::onAdded);
    list.clearing.connect(&observer, &Observer::onClearing);

    EXPECT_TRUE(list.add(&a));
    // A duplicate and a null pointer are refused without a signal; the journal below has no entry
    // for either.
    EXPECT_FALSE(list.add(&a));
    EXPECT_FALSE(list.add(nullptr));
    EXPECT_TRUE(list.add(&b));
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.indexOf(&b), 1);
    EXPECT_EQ(list.indexOf(nullptr), -1);
    EXPECT_EQ(list.at(2), nullptr);
    list.clear();
    // Clearing an empty list still sends the signal, hence the entry "clearing 0".
    list.clear();
    // "clearing 2" shows that the signal is sent while the items are still in the list.
    EXPECT_EQ(journal, (Journal { "added a at 0", "added b at 1", "clearing 2", "clearing 0" }));
}

TEST(ObjectListTest, OwningListDeletesAfterClearingNonOwningNever)
{
    Journal journal;
    {
        ObjectList<Item> owning(true);
        owning.add(new Item(journal, "x"));
        owning.add(new Item(journal, "y"));
        struct Observer {
            Journal* journal;
            void onClearing(ObjectList<Item>*) { journal->push_back("clearing"); }
        } observer { &journal };
        owning.clearing.connect(&observer, &Observer::onClearing);
        owning.clear();
        // Observers hear of the clearing before the first item is deleted, so they can still use
        // the items. Deletion follows the order of adding.
        EXPECT_EQ(journal, (Journal { "clearing", "delete x", "delete y" }));
        // The observer is declared after the list and so destroyed before it; after this, the
        // list's destruction cannot reach it.
        owning.clearing.disconnectAll();
        owning.add(new Item(journal, "z"));
    }
    EXPECT_EQ(journal.back(), "delete z"); // destruction deletes the rest

    journal.clear();
    // Lives outside the block, so the list ends first. Its own deletion entry is written only
    // after the check below.
    Item kept(journal, "kept");
    {
        ObjectList<Item> borrowing(false);
        borrowing.add(&kept);
    }
    EXPECT_TRUE(journal.empty());
}

TEST(NamedObjectListTest, NamesAndItemsAreUnique)
{
    Journal journal;
    Named list(true);
    NamedObserver observer(list, journal);
    Item* a = new Item(journal, "a");
    Item* b = new Item(journal, "b");
    EXPECT_TRUE(list.add("a", a));
    // A refused item stays with the caller even though the list is an owning one; b is handed over
    // by the later add().
    EXPECT_FALSE(list.add("a", b)); // name taken
    EXPECT_FALSE(list.add("other", a)); // item present
    EXPECT_FALSE(list.add("null", nullptr));
    EXPECT_EQ(list.count(), 1);
    // The refused add() must not leave its name behind.
    EXPECT_EQ(list.find("other"), nullptr);
    EXPECT_TRUE(list.add("b", b));
    EXPECT_EQ(list.find("b"), b);
    // Fatal on failure, because the next line dereferences the pointer.
    ASSERT_NE(list.nameOf(b), nullptr);
    EXPECT_EQ(*list.nameOf(b), "b");
    EXPECT_EQ(list.at(1), b);
    EXPECT_EQ(list.at(-1), nullptr);
    EXPECT_EQ(list.at(2), nullptr);
    EXPECT_EQ(journal, (Journal { "added a found=1 count=1", "added b found=1 count=2" }));
}

TEST(NamedObjectListTest, RemovingIsAnnouncedWhileRegisteredThenDeleted)
{
    Journal journal;
    Named list(true);
    NamedObserver observer(list, journal);
    list.add("a", new Item(journal, "a"));
    Item* b = new Item(journal, "b");
    list.add("b", b);
    list.add("c", new Item(journal, "c"));
    // Drops the "added" entries, so the comparison below starts with the removals.
    journal.clear();

    EXPECT_FALSE(list.removeAt(-1));
    EXPECT_FALSE(list.removeAt(3));
    EXPECT_TRUE(list.remove(b));
    EXPECT_FALSE(list.remove(b));
    // With b gone the list is a, c, so index 0 is a.
    EXPECT_TRUE(list.removeAt(0));
    // The count still includes the item being removed, 3 and then 2, and its deletion comes after
    // the signal.
    EXPECT_EQ(
        journal, (Journal { "removing b found=1 count=3", "delete b", "removing a found=1 count=2", "delete a" }));
    EXPECT_EQ(list.find("a"), nullptr);
    EXPECT_EQ(list.find("b"), nullptr);
    EXPECT_EQ(list.count(), 1);
    // The freed name can be used again.
    EXPECT_TRUE(list.add("b", new Item(journal, "b2")));

    journal.clear();
    list.clear();
    // The reused name went to the end of the list, so c is deleted before b2.
    EXPECT_EQ(journal, (Journal { "clearing count=2", "delete c", "delete b2" }));
    EXPECT_EQ(list.find("c"), nullptr);
    journal.clear();
    list.clear();
    EXPECT_EQ(journal, (Journal { "clearing count=0" }));
}

TEST(NamedObjectListTest, ObserverRemovingDuringRemovingIsSafe)
{
    Journal journal;
    Named list(true);
    // Changes the list from inside its own signal. The inner removal sends the same signal again,
    // and busy keeps that second call from removing yet another item.
    struct Greedy {
        void onRemoving(Named* l, Item*)
        {
            // Removes the first item while another removal is under way.
            if (!busy && l->count() > 1) {
                busy = true;
                l->removeAt(0);
                busy = false;
            }
        }
        bool busy = false;
    } greedy;
    list.add("a", new Item(journal, "a"));
    list.add("b", new Item(journal, "b"));
    list.removing.connect(&greedy, &Greedy::onRemoving);
    // While index 1 is being removed, the observer takes out a, and b moves to index 0. The outer
    // call must still remove b, not whatever index 1 means by then.
    EXPECT_TRUE(list.removeAt(1)); // b; the observer removes a first
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(journal, (Journal { "delete a", "delete b" }));
}

TEST(NamedObjectListTest, NonOwningListLeavesItemsAlive)
{
    Journal journal;
    Item a(journal, "a");
    {
        // The name type is a template parameter; this uses wide strings with a character outside
        // ASCII.
        NamedObjectList<std::wstring, Item> list(false);
        list.add(L"\x00e4", &a);
        EXPECT_EQ(list.find(L"\x00e4"), &a);
        EXPECT_TRUE(list.removeAt(0));
        // Put back so that the list is destroyed with the item still in it, which must not delete
        // it either.
        list.add(L"again", &a);
    }
    EXPECT_TRUE(journal.empty());
}

// Registers itself on construction. The unregister flag decides whether the destructor takes it
// out of the set again, so both kinds of object can be tried.
struct Instance {
    Instance(InstanceSet<Instance>& set, Journal& journal, std::string name, bool unregister)
        : set(set)
        , journal(journal)
        , name(std::move(name))
        , unregister(unregister)
    {
        set.insert(this);
    }
    virtual ~Instance()
    {
        journal.push_back("delete " + name);
        // When the set deletes its remaining instances, this erase() reaches back into the set
        // during that very deletion.
        if (unregister)
            set.erase(this);
    }
    InstanceSet<Instance>& set;
    Journal& journal;
    std::string name;
    bool unregister;
};

TEST(InstanceSetTest, DeletesRemainingInstances)
{
    Journal journal;
    {
        // Ends before the journal does, because the instances it deletes still write their
        // entries.
        InstanceSet<Instance> set;
        Instance* early = new Instance(set, journal, "early", true);
        // No pointer is kept: from here on the set alone is responsible for deleting the object.
        new Instance(set, journal, "self-erasing", true);
        new Instance(set, journal, "plain", false); // does not erase itself: still deleted once
        delete early;
        EXPECT_EQ(set.size(), 2u);
        for (const Instance* left : set)
            EXPECT_NE(left->name, "early");
    }
    // Exactly three entries mean that no instance was deleted twice or left over.
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0], "delete early");
    // The last two are counted instead of being looked up by position, which leaves the order of
    // their deletion open.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "delete self-erasing"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "delete plain"), 1);
}

} // namespace
