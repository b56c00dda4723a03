/*
 * Checks properties, the providers that group them and the sets that hold values under path-like
 * keys. An entry passes its value changes on to the properties bound to it, and registering a
 * property with a provider under a key and a set's name links it to that set. Helper types count
 * writes and record signals, so a test can tell a skipped write from one that stored the same
 * value. The GLOBAL set is shared by the process, so the set tests' fixture clears it before and
 * after each test.
 */
#include "config/PropertySet.h"
#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "config/Property.h"
#include "config/PropertyProvider.h"
#include "config/TrimWhitespace.h"

#include "ConfigTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using props::PropertySet;
using props::PropertySetEntry;

// A read-write int property that counts the writes it receives.
struct CountingProperty : props::TypedReadWriteProperty<int> {
    explicit CountingProperty(int v = 0)
        : value(v)
    {
    }
    const char* name() const override { return "Counting"; }
    void setValue(const int& v) override
    {
        value = v;
        // Counts a write even when the value is the same, so an unchanged count proves that no
        // write was made at all.
        ++writes;
    }
    void getValue(int& v) const override { v = value; }
    int value;
    int writes = 0;
};

// An indexed property over a list of texts.
struct ListProperty : props::IndexedReadProperty, props::IndexedWriteProperty {
    const char* name() const override { return "List"; }
    const std::type_info& typeInfo() const override { return typeid(std::vector<std::string>); }
    const char* typeName() const override { return "list"; }
    unsigned size() const override { return unsigned(items.size()); }
    // Throws std::out_of_range for an index past the end, whereas set() grows the list instead.
    std::string get(unsigned i) const override { return items.at(i); }
    void set(unsigned i, const std::string& text) override
    {
        // Indexes may arrive in any order. With an empty list, set(1, "B") first makes two texts,
        // "" and "B", and a later set(0, "A") fills the gap to give "A", "B".
        if (i >= items.size())
            items.resize(i + 1);
        items[i] = text;
        writes.push_back(i);
    }
    std::vector<std::string> items;
    std::vector<unsigned> writes;
};

// The values stand before the properties that refer to them, so they are initialised first. The
// order in which the properties are declared is also the order in which they register with the
// provider, and a test below depends on it.
struct Provider : props::PropertyProvider {
    Provider()
        : props::PropertyProvider("test")
    {
    }
    int a = 0;
    double b = 0.0;
    std::string c;
    props::MemberProperty<int> aProperty { this, "a", a };
    props::MemberProperty<double> bProperty { this, "b", b };
    props::MemberProperty<std::string> cProperty { this, "c", c };
};

// Records the signals of a set and of its entries.
struct SignalLog {
    std::vector<std::pair<std::string, std::string>> events; // (signal, key or index)
    void added(PropertySet*, const std::string& key) { events.emplace_back("added", key); }
    void changed(PropertySet*, const std::string& key) { events.emplace_back("changed", key); }
    void removed(PropertySet* set, const std::string& key)
    {
        // The entry still exists while entryRemoved runs.
        events.emplace_back(set->hasEntry(key) ? "removing" : "removed-too-early", key);
    }
    void valueAdded(const PropertySetEntry*, unsigned i) { events.emplace_back("valueAdded", std::to_string(i)); }
    void valueChanged(const PropertySetEntry*, unsigned i) { events.emplace_back("valueChanged", std::to_string(i)); }

    // Watched sets must outlive the log; the log disconnects itself.
    ~SignalLog()
    {
        // Only watched sets are disconnected. A watched entry keeps its connection to the log, so
        // it must send no signal once the log is gone.
        for (PropertySet* set : sets) {
            set->entryAdded.disconnect(this, &SignalLog::added);
            set->entryChanged.disconnect(this, &SignalLog::changed);
            set->entryRemoved.disconnect(this, &SignalLog::removed);
        }
    }
    std::vector<PropertySet*> sets;

    void watch(PropertySet& set)
    {
        // Remembered so that the destructor can disconnect the same three slots; without that, a
        // set outliving the log would call into a dead object.
        sets.push_back(&set);
        set.entryAdded.connect(this, &SignalLog::added);
        set.entryChanged.connect(this, &SignalLog::changed);
        set.entryRemoved.connect(this, &SignalLog::removed);
    }
    // The entry is not remembered, unlike a set, so the caller has to see to it that the log lives
    // as long as the entry still sends signals.
    void watch(PropertySetEntry& e)
    {
        e.valueAdded.connect(this, &SignalLog::valueAdded);
        e.valueChanged.connect(this, &SignalLog::valueChanged);
    }
};

class PropertySetTest : public ::testing::Test {
protected:
    void SetUp() override { props::globalPropertySet().clear(); }
    void TearDown() override { props::globalPropertySet().clear(); }
};

// ---- properties ----------------------------------------------------------------

TEST(Property, TypedConversions)
{
    CountingProperty p(7);
    EXPECT_EQ(p.get(), "7");
    p.set("42");
    EXPECT_EQ(p.value, 42);
    EXPECT_STREQ(p.typeName(), "int");
    EXPECT_EQ(p.typeInfo(), typeid(int));
    try {
        p.set("x1");
        // Reached only if set() does not throw. It fails the test, which would otherwise pass
        // without having checked the message.
        FAIL() << "no exception";
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "String conversion \"x1\" to a value of type \"int\" failed!");
    }
    // The conversion fails before setValue() is called, so the 42 stored earlier stays.
    EXPECT_EQ(p.value, 42);
}

TEST(Property, DoubleTextHasTwelveDigits)
{
    Provider provider;
    // Written straight to the member: the property holds no copy, and get() reads the member at
    // the time of the call.
    provider.b = 1.0 / 3.0;
    EXPECT_EQ(provider.bProperty.get(), "0.333333333333");
}

TEST(TrimWhitespace, Cases)
{
    // Only the ends are trimmed; the blank between a and b stays.
    EXPECT_EQ(trimWhitespace(" \t a b \r\n"), "a b");
    EXPECT_EQ(trimWhitespace(" \t\r\n"), "");
    EXPECT_EQ(trimWhitespace(""), "");
    EXPECT_EQ(trimWhitespace("x"), "x");
}

// ---- providers -----------------------------------------------------------------------

TEST(PropertyProvider, RegistersItsMembersInOrder)
{
    Provider provider;
    ASSERT_EQ(provider.properties().size(), 3u);
    EXPECT_EQ(provider.properties()[0], &provider.aProperty);
    EXPECT_EQ(provider.property("c"), &provider.cProperty);
    EXPECT_EQ(provider.property("d"), nullptr);
    provider.setDescription("a", "the a");
    // A second description for the same name replaces the first, and a property that never got one
    // gives an empty text.
    provider.setDescription("a", "the real a");
    EXPECT_EQ(provider.description("a"), "the real a");
    EXPECT_EQ(provider.description("b"), "");
}

TEST(PropertyProvider, ConfigureAssignments)
{
    Provider provider;
    // The text is split at semicolons and each piece at its equals sign. Blanks around keys and
    // values are dropped but those inside stay, so "c= x y " stores "x y".
    EXPECT_TRUE(props::PropertyProvider::configure(&provider, "a=1; b = 2.5 ;c= x y ", 0));
    EXPECT_EQ(provider.a, 1);
    EXPECT_DOUBLE_EQ(provider.b, 2.5);
    EXPECT_EQ(provider.c, "x y");

    // Pieces are applied from left to right and not undone when a later one fails. The rows share
    // one provider and build on each other: "a=4=5" is refused as a whole, so a keeps the 3 from
    // the row before. Reordering the rows changes the expected values.
    const std::pair<const char*, int> failing[] = {
        { "a=3;c", 3 }, // a piece without "="; a is already set
        { "a=4=5", 3 }, // three pieces
        { "a=5;zz=1", 5 }, // unknown key
        { "a=6;b=oops", 6 } // conversion throws
    };
    for (const auto& [text, aAfter] : failing) {
        EXPECT_FALSE(props::PropertyProvider::configure(&provider, text, 0)) << text;
        EXPECT_EQ(provider.a, aAfter) << text;
    }
    // An empty text holds no assignments and counts as success.
    EXPECT_TRUE(props::PropertyProvider::configure(&provider, "", 0));
    // The last argument selects the kind of source: 0 is the text itself, 1 a configuration file,
    // which is refused with a message, and other values such as 2 are refused as well.
    EXPECT_FALSE(props::PropertyProvider::configure(&provider, "a=1", 2));

    configtest::CapturedLog log;
    EXPECT_FALSE(props::PropertyProvider::configure(&provider, "a=9", 1));
    // Still the 6 left by the last failing row, so "a=9" was not applied as text either.
    EXPECT_EQ(provider.a, 6);
    EXPECT_NE(log.err().find("Configuring provider from configuratio file not yet supported!"), std::string::npos);
}

TEST(PropertyProvider, ConfigureRefusesReadOnlyProperties)
{
    // Implements the reading side only, so configure() finds the property by name but has nothing
    // to write through.
    struct ReadOnly : props::ReadProperty {
        const char* name() const override { return "ro"; }
        const std::type_info& typeInfo() const override { return typeid(int); }
        const char* typeName() const override { return "int"; }
        std::string get() const override { return "1"; }
    } readOnly;
    props::PropertyProvider provider("p");
    // The empty key and set name keep the property out of the property sets; it is known to the
    // provider alone.
    provider.registerProperty("ro", &readOnly, "", "");
    EXPECT_FALSE(props::PropertyProvider::configure(&provider, "ro=2", 0));
    provider.unregisterProperty("ro", &readOnly, "", "");
    EXPECT_TRUE(provider.properties().empty());
    EXPECT_EQ(provider.property("ro"), nullptr);
}

// ---- sets --------------------------------------------------------------------------

TEST_F(PropertySetTest, NamesAreUnique)
{
    PropertySet& global = props::globalPropertySet();
    EXPECT_EQ(&PropertySet::byName("GLOBAL"), &global);
    try {
        // The constructor throws, so no object comes to life and its destructor does not run.
        PropertySet second("GLOBAL", false);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "PropertySet names must be unique; duplicate name: 'GLOBAL'");
    }
    // The failed construction must not have taken GLOBAL out of the table of names or replaced it
    // there.
    EXPECT_EQ(&PropertySet::byName("GLOBAL"), &global);
    global.setValue("K", "v");
    EXPECT_EQ(global.firstValue("K"), "v");

    {
        // Leaving the block destroys the set and frees its name, so the lookup below has to throw.
        PropertySet temporary("TEMP", false);
        EXPECT_EQ(&PropertySet::byName("TEMP"), &temporary);
    }
    try {
        PropertySet::byName("TEMP");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "there is no named property set 'TEMP'");
    }
    PropertySet again("TEMP", false); // the name is free again
}

TEST_F(PropertySetTest, SetValueCreatesEntriesWithShortNames)
{
    // The false leaves the set unconnected to the registrations that providers announce, as for
    // the other local sets in these tests.
    PropertySet set("S", false);
    SignalLog log;
    log.watch(set);
    // An empty key makes no entry and sends no signal; the count of three events below would show
    // one.
    EXPECT_EQ(set.setValue("", "x"), nullptr);
    EXPECT_TRUE(set.entries().empty());

    PropertySetEntry* e = set.setValue("A/B\\C", "x");
    ASSERT_TRUE(e);
    // The short name is what follows the last separator, and both kinds of slash separate, so
    // "A/B\\C" gives "C" while the full key keeps its spelling.
    EXPECT_EQ(e->name, "C");
    EXPECT_EQ(e->fullKey(), "A/B\\C");
    EXPECT_EQ(set.setValue("NETWORK/PROXY", "p")->name, "PROXY");
    EXPECT_EQ(set.setValue("PLAIN", "p")->name, "PLAIN");
    ASSERT_EQ(log.events.size(), 3u);
    EXPECT_EQ(log.events[0], std::make_pair(std::string("added"), std::string("A/B\\C")));

    // The same value again emits nothing.
    log.events.clear();
    EXPECT_EQ(set.setValue("A/B\\C", "x"), e);
    EXPECT_TRUE(log.events.empty());
    // Prefix keys are entries of their own.
    EXPECT_FALSE(set.hasEntry("A/B"));
    set.setValue("A/B", "prefix");
    EXPECT_EQ(set.firstValue("A/B\\C"), "x");
    // The four are A/B\C, NETWORK/PROXY, PLAIN and A/B; setting the last of them changed nothing
    // below it.
    EXPECT_EQ(set.entries().size(), 4u);
}

TEST_F(PropertySetTest, SetValuesReplacesListsWithoutWritingProperties)
{
    PropertySet set("S", false);
    CountingProperty bound(1);
    PropertySetEntry* e = set.setValues("L", { "1", "2" });
    ASSERT_TRUE(e);
    // With false the property is bound without being given the entry's present value.
    e->bind(&bound, false);
    SignalLog log;
    log.watch(*e);
    // Replacing a list announces each new value as added, not as changed, and leaves bound
    // properties alone. Code that wants a property to follow has to use setValue(). The entry
    // itself is reused, so the pointer e stays good.
    set.setValues("L", { "5", "6" });
    EXPECT_EQ(e->values, (std::vector<std::string> { "5", "6" }));
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[0], std::make_pair(std::string("valueAdded"), std::string("0")));
    EXPECT_EQ(log.events[1], std::make_pair(std::string("valueAdded"), std::string("1")));
    EXPECT_EQ(bound.writes, 0);

    // An entry may exist with no values at all. Its first value then reads as an empty text, the
    // same as for a missing key, so only hasEntry() tells the two apart.
    PropertySetEntry* empty = set.setValues("E", {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->firstValue(), "");
    EXPECT_EQ(set.firstValue("E"), "");
    EXPECT_EQ(set.firstValue("missing"), "");
}

TEST_F(PropertySetTest, BoundPropertiesTakeChanges)
{
    PropertySet set("S", false);
    CountingProperty p(3);
    PropertySetEntry* e = set.setValue("K", "3");
    e->bind(&p, true); // already reads "3": not written
    EXPECT_EQ(p.writes, 0);
    // The change from "3" to "8" is written once; setting "8" again is no change and must not
    // reach the property.
    set.setValue("K", "8");
    EXPECT_EQ(p.value, 8);
    EXPECT_EQ(p.writes, 1);
    set.setValue("K", "8");
    EXPECT_EQ(p.writes, 1);

    CountingProperty q(0);
    e->bind(&q, true); // differs: written now
    EXPECT_EQ(q.value, 8);
    e->bind(nullptr, true);
    // Only p and q are counted: binding a null pointer is ignored.
    EXPECT_EQ(e->bindings.size(), 2u);

    // A value that does not convert passes the exception on.
    EXPECT_THROW(set.setValue("K", "not a number"), std::domain_error);
}

TEST_F(PropertySetTest, IndexedPropertiesTakeEveryIndex)
{
    PropertySet set("S", false);
    ListProperty list;
    PropertySetEntry* e = set.setValues("L", { "a", "b" });
    // The list starts empty and stays so, as false holds back the entry's values; the texts
    // checked at the end come from the two setValue() calls alone.
    e->bind(&list, false);
    e->setValue(1, "B");
    e->setValue(0, "A");
    e->setValue(5, "ignored"); // beyond the values
    EXPECT_EQ(list.writes, (std::vector<unsigned> { 1, 0 }));
    EXPECT_EQ(list.items, (std::vector<std::string> { "A", "B" }));
}

TEST_F(PropertySetTest, RegistrationsBindOnlyToTheirSet)
{
    PropertySet& global = props::globalPropertySet();
    SignalLog log;
    log.watch(global);
    props::PropertyProvider provider("p");
    CountingProperty p(5);

    // Neither registration may make an entry in GLOBAL: the first names another set and the second
    // has an empty key.
    provider.registerProperty("x", &p, "KEY", "OTHER");
    provider.registerProperty("x", &p, "", "GLOBAL");
    EXPECT_TRUE(global.entries().empty());

    // A key GLOBAL lacks: made from the property's value, not written back.
    provider.registerProperty("x", &p, "NEW/KEY", "GLOBAL");
    ASSERT_TRUE(global.hasEntry("NEW/KEY"));
    EXPECT_EQ(global.firstValue("NEW/KEY"), "5");
    EXPECT_EQ(p.writes, 0);
    // One event in total, so the two registrations before were silent and the new entry was
    // announced as added, without a change following it.
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].first, "added");

    // A key GLOBAL holds with another value: the property keeps its own
    // until the entry changes.
    global.setValue("OLD", "9");
    CountingProperty q(1);
    provider.registerProperty("y", &q, "OLD", "GLOBAL");
    EXPECT_EQ(q.value, 1);
    global.setValue("OLD", "10");
    EXPECT_EQ(q.value, 10);
    EXPECT_EQ(q.writes, 1);

    // After unregistering, changes no longer reach it; the entry stays.
    provider.unregisterProperty("y", &q, "OLD", "GLOBAL");
    // The entry now holds 11 while q keeps its 10, which shows that the binding is gone though the
    // entry is not.
    global.setValue("OLD", "11");
    EXPECT_EQ(q.writes, 1);
    EXPECT_TRUE(global.hasEntry("OLD"));

    // An unconnected set ignores announcements.
    PropertySet quiet("QUIET", false);
    // The name matches this time, so it is the false in the constructor that keeps the entry from
    // being made.
    provider.registerProperty("z", &p, "K", "QUIET");
    EXPECT_FALSE(quiet.hasEntry("K"));

    // Indexed properties make list entries.
    ListProperty list;
    list.items = { "u", "v" };
    provider.registerProperty("l", &list, "LIST", "GLOBAL");
    ASSERT_TRUE(global.hasEntry("LIST"));
    // An indexed property fills the new entry with one value for each of its items, in order.
    EXPECT_EQ(global.entry("LIST")->values, list.items);
    // GLOBAL's entries live until the teardown, longer than these local properties, so the
    // bindings are removed while the properties still exist.
    provider.unregisterProperty("l", &list, "LIST", "GLOBAL");
    provider.unregisterProperty("x", &p, "NEW/KEY", "GLOBAL");
}

TEST_F(PropertySetTest, RemoveAndClear)
{
    PropertySet set("S", false);
    SignalLog log;
    set.setValue("A", "1");
    set.setValue("B", "2");
    set.setValue("C", "3");
    // Connected after the entries are made, so that the log holds nothing but what the removals
    // send.
    log.watch(set);
    set.removeEntry("B");
    // Removing a missing key does nothing and sends no signal.
    set.removeEntry("missing");
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0], std::make_pair(std::string("removing"), std::string("B")));
    EXPECT_EQ(set.entry("B"), nullptr);
    ASSERT_EQ(set.entries().size(), 2u);
    // Entries keep the order in which they were added, and C moves up to fill the gap left by B.
    EXPECT_EQ(set.entries()[1]->fullKey(), "C");
    set.setValue("B", "again"); // a removed key can come back, at the end
    EXPECT_EQ(set.entries().back()->fullKey(), "B");

    log.events.clear();
    set.clear();
    // clear() sends no entryRemoved, unlike removeEntry(), so a listener cannot count on hearing
    // of each entry that goes.
    EXPECT_TRUE(log.events.empty());
    EXPECT_TRUE(set.entries().empty());
    EXPECT_FALSE(set.hasEntry("A"));
}

// A copied entry owns copies of the original's owned connections: both
// entries live and die independently (run under AddressSanitizer).
TEST_F(PropertySetTest, CopiedEntriesDoNotShareConnections)
{
    // Declared before the entries so that it outlives them, as the log does not disconnect itself
    // from entries.
    SignalLog log;
    auto original = std::make_unique<PropertySetEntry>("K", std::vector<std::string> { "a" });
    log.watch(*original);
    PropertySetEntry copy(*original);
    EXPECT_EQ(copy.valueChanged.connectionCount(), 1u);
    original.reset();
    // The original is gone by now, so the event can only come through the copy's own connection.
    copy.setValue(0, "b");
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].first, "valueChanged");

    PropertySetEntry assigned;
    assigned = copy;
    // Cuts the copy's connections only. The second event below shows that the assigned entry still
    // has its own.
    copy.valueChanged.disconnectAll();
    assigned.setValue(0, "c");
    EXPECT_EQ(log.events.size(), 2u);
}

// ---- GLOBAL and the INI store ----------------------------------------------------

TEST_F(PropertySetTest, GlobalMirrorsTheIniStore)
{
    INIFile ini;
    ini.setString("ROOT", "r");
    ini.setString("NETWORK/PROXY", "${ROOT}/p");
    ini.setString("L_0", "a");
    ini.setString("L_1", "b");
    PropertySet& global = props::globalPropertySet();
    // Put there to show that mirroring replaces the whole content of the set instead of adding to
    // it.
    global.setValue("STALE", "x");
    props::mirrorIniStore(global, ini);

    EXPECT_FALSE(global.hasEntry("STALE"));
    // Four stored keys give three entries because L_0 and L_1 fold into L. The values arrive
    // expanded: ${ROOT}/p becomes r/p.
    ASSERT_EQ(global.entries().size(), 3u);
    EXPECT_EQ(global.entries()[0]->fullKey(), "L"); // the store's key order
    EXPECT_EQ(global.entry("L")->values, (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(global.firstValue("NETWORK/PROXY"), "r/p");
    EXPECT_EQ(global.entry("NETWORK/PROXY")->name, "PROXY");
}

// Keys are paths in a byte trie: a very long key must not exhaust the stack
// when the set is cleared or destroyed.
TEST_F(PropertySetTest, VeryLongKeys)
{
    PropertySet set("S", false);
    // Each byte is one level of the trie, so freeing the path by recursion would nest 200000 calls
    // deep.
    const std::string key(200000, 'k');
    ASSERT_TRUE(set.setValue(key, "v"));
    EXPECT_EQ(set.entry(key)->fullKey().size(), key.size());
    EXPECT_EQ(set.entry(key)->name, key);
    set.clear();
    // Left in the set on purpose, so that this long path is freed by the destructor and the one
    // before it by clear().
    set.setValue(key + "/x", "w");
}

TEST_F(PropertySetTest, TypedParametersReadFromTheSet)
{
    PropertySet& global = props::globalPropertySet();
    global.setValue("LOD/ERROR", "12");
    EXPECT_EQ(global.get(ini_parameters::IniParameter<int>("LOD/ERROR", 3)), 12);
    // The second argument is the default for a key the set lacks; without one, as in the next
    // check, a missing key throws.
    EXPECT_EQ(global.get(ini_parameters::IniParameter<int>("LOD/OTHER", 3)), 3);
    EXPECT_THROW(global.get(ini_parameters::IniParameter<int>("LOD/OTHER")), std::runtime_error);
    global.setValue("LOD/ERROR", "twelve");
    // The default covers a missing key only. Text that does not convert still throws, and as
    // std::runtime_error, which does not catch the std::domain_error a property throws for the
    // same mistake.
    EXPECT_THROW(global.get(ini_parameters::IniParameter<int>("LOD/ERROR", 3)), std::runtime_error);
}

} // namespace
