#pragma once
// Property sets: named collections of entries, each a key with a list of
// string values. Set names are unique in the process (a registry maps each
// name to its set).
//
// A connected set listens to the provider signals: a property announced for
// this set's name under an entry key gets an entry (made from the property's
// current value when the set has none) and is bound to it, so that later
// changes made through PropertySetEntry::setValue are written into the
// property. The process-wide set "GLOBAL" is the only connected one; at
// start-up it is filled with every key of the INI store (mirrorIniStore).
//
// GUI thread only; nothing here takes a lock.

#include "config/NameTrie.h"
#include "foundation/Callback.h"

#include <set>
#include <string>
#include <vector>

class INIFile;

namespace props {

struct IProperty;
class PropertyProvider;
class PropertySet;

class PropertySetEntry {
public:
    using Node = NameTrieNode<PropertySetEntry>;
    // (entry, index)
    using ValueSignal = Callback2<const PropertySetEntry*, unsigned>::Signal;

    PropertySetEntry() = default;
    PropertySetEntry(const std::string& name, std::vector<std::string> values);
    // A copy takes every field; its signals own copies of the original's
    // owned connections, never the same ones.
    PropertySetEntry(const PropertySetEntry&) = default;
    PropertySetEntry& operator=(const PropertySetEntry&) = default;
    virtual ~PropertySetEntry();

    // The key within the set: the trie path of the entry's node; the short
    // name when the entry has no node.
    std::string fullKey() const;
    // values[0], or "" for an entry without values.
    std::string firstValue() const;
    // Replaces values[index] (index below the value count) when it differs:
    // emits valueChanged, then applies the value to the bound properties.
    void setValue(unsigned index, const std::string& value);
    void setValue(const std::string& value) { setValue(0, value); }
    // Writes values[index] into every bound property that can take it
    // (index 0 to WriteProperty, any index to IndexedWriteProperty).
    // Exceptions of a property pass to the caller.
    void applyValue(unsigned index);
    // Binds a property (null is ignored); with applyNow, writes values[0]
    // into it unless it already reads the same text.
    void bind(IProperty* property, bool applyNow);
    void unbind(IProperty* property) { bindings.erase(property); }

    std::string name; // the part of the full key after its last "/" or "\"
    std::vector<std::string> values;
    Node* node = nullptr;
    std::set<IProperty*> bindings; // not owned
    ValueSignal valueChanged;
    ValueSignal valueAdded;
};

class PropertySet {
public:
    // (set, full key)
    using EntrySignal = Callback2<PropertySet*, const std::string&>::Signal;

    // Throws std::runtime_error "PropertySet names must be unique; duplicate
    // name: '<name>'" when the name is taken.
    PropertySet(const std::string& name, bool connected);
    PropertySet(const PropertySet&) = delete;
    PropertySet& operator=(const PropertySet&) = delete;
    virtual ~PropertySet();

    // The registered set; throws std::runtime_error "there is no named
    // property set '<name>'".
    static PropertySet& byName(const std::string& name);

    const std::string& name() const { return m_name; }
    bool connected() const { return m_connected; }

    PropertySetEntry* entry(const std::string& key) const;
    bool hasEntry(const std::string& key) const { return entry(key) != nullptr; }
    // The entry's first value; "" when there is no such entry.
    std::string firstValue(const std::string& key) const;

    // A typed INI parameter's value from this set: the parameter's parse of
    // the entry's first value, or its default when the set lacks the key
    // (which throws for a parameter without default).
    template <typename Parameter> auto get(const Parameter& parameter) const -> decltype(parameter.parse(std::string()))
    {
        if (const PropertySetEntry* e = entry(parameter.name()))
            return parameter.parse(e->firstValue());
        return parameter.defaultValue();
    }

    // The entry, created when missing; null for an empty key. An existing
    // entry takes the value through PropertySetEntry::setValue (bound
    // properties are written); a new one emits entryAdded.
    PropertySetEntry* setValue(const std::string& key, const std::string& value);
    // Replaces all values (valueAdded per value; bound properties are not
    // written). A new entry emits entryAdded after its values.
    PropertySetEntry* setValues(const std::string& key, const std::vector<std::string>& values);
    // Emits entryRemoved, then deletes the entry.
    void removeEntry(const std::string& key);
    // Deletes all entries; emits nothing.
    void clear();

    // Every base key of the INI store as an entry with the key's list of
    // values ("L_0", "L_1" become the entry "L" with two values), in the
    // store's key order. Entries the store lacks stay.
    void setFromIni(const INIFile& ini);

    // Files through the registered readers and writers (PropertySetReader.h);
    // load empties the set first unless keep is set. False when no reader or
    // writer takes the path, or it fails.
    bool load(const std::string& path, bool keep = false);
    bool save(const std::string& path) const;

    // Creation order: the order of enumeration and of written files.
    const std::vector<PropertySetEntry*>& entries() const { return m_entries; }

    EntrySignal entryAdded;
    // Emitted after setValue changed an existing entry's value or setValues
    // replaced an existing entry's values.
    EntrySignal entryChanged;
    EntrySignal entryRemoved;
    // Emitted first thing in the destructor (the entries are still there),
    // so that a view showing the set forgets it.
    Callback1<PropertySet*>::Signal destroying;

private:
    void onPropertyRegistered(
        PropertyProvider* provider, IProperty* property, const std::string& entryKey, const std::string& setName);
    void onPropertyUnregistered(
        PropertyProvider* provider, IProperty* property, const std::string& entryKey, const std::string& setName);
    PropertySetEntry* createEntry(const std::string& key, std::vector<std::string> values);

    bool m_connected;
    std::string m_name;
    NameTrie<PropertySetEntry> m_trie;
    std::vector<PropertySetEntry*> m_entries;
    std::vector<PropertySetEntry::Node*> m_nodes;
};

// The process-wide connected set "GLOBAL", made on first call.
PropertySet& globalPropertySet();

// Start-up: empties the set and copies every key of the INI store into it.
void mirrorIniStore(PropertySet& set, const INIFile& ini);

} // namespace props
