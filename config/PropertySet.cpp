/*
 * Implements named sets of string entries and ties them to live properties. A set enters the
 * process-wide registry when constructed; a connected one also listens to the provider signals,
 * creating entries from announced properties and binding them. A value set on an existing entry is
 * stored first, then announced, then written into the bound properties. The trie owns the entries,
 * while m_entries and m_nodes hold plain pointers in creation order and must stay in step, index
 * for index. Bindings are plain pointers too, so a bound property must be unbound before it goes
 * away.
 */
#include "config/PropertySet.h"

#include "config/INIFile.h"
#include "config/Property.h"
#include "config/PropertyProvider.h"

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>

namespace props {

namespace {

std::map<std::string, PropertySet*>& setRegistry()
{
    // The PropertySet constructor calls this function, so the registry is complete before the
    // static set in globalPropertySet() is, and is destroyed after it. That set's destructor can
    // therefore still erase its name.
    static std::map<std::string, PropertySet*> registry;
    return registry;
}

std::string shortName(const std::string& key)
{
    // "NETWORK/PROXY" gives "PROXY"; a key without a slash or backslash is its own short name.
    const std::size_t slash = key.find_last_of("/\\");
    return slash == std::string::npos ? key : key.substr(slash + 1);
}

} // namespace

// ---- PropertySetEntry ----------------------------------------------------------

PropertySetEntry::PropertySetEntry(const std::string& name, std::vector<std::string> values)
    : name(name)
    , values(std::move(values))
{
}

PropertySetEntry::~PropertySetEntry() = default;

std::string PropertySetEntry::fullKey() const
{
    return node ? node->key() : name;
}

std::string PropertySetEntry::firstValue() const
{
    return values.empty() ? std::string() : values.front();
}

void PropertySetEntry::setValue(unsigned index, const std::string& value)
{
    // An unchanged value returns here with no signal and no write to the properties. An index past
    // the end is ignored and never grows the list.
    if (index >= values.size() || values[index] == value)
        return;
    // The new text is stored before anything else runs, so listeners and properties already see
    // it, and it stays stored if a property throws.
    values[index] = value;
    valueChanged.emit(this, index);
    applyValue(index);
}

void PropertySetEntry::applyValue(unsigned index)
{
    if (index >= values.size())
        return;
    // A copy: a property's set may bind or unbind properties of this entry.
    const std::set<IProperty*> targets = bindings;
    for (IProperty* property : targets) {
        if (index == 0) {
            // A property that is both kinds gets index 0 through WriteProperty alone; the continue
            // keeps it from being written twice.
            if (auto* writable = dynamic_cast<WriteProperty*>(property)) {
                writable->set(values[0]);
                continue;
            }
        }
        if (auto* indexed = dynamic_cast<IndexedWriteProperty*>(property))
            indexed->set(index, values[index]);
    }
}

void PropertySetEntry::bind(IProperty* property, bool applyNow)
{
    if (!property)
        return;
    // The binding is made even when nothing is written now. Being a set, bindings keeps a property
    // bound twice only once.
    bindings.insert(property);
    if (!applyNow || values.empty())
        return;
    auto* writable = dynamic_cast<WriteProperty*>(property);
    if (!writable)
        return;
    // Only a readable property can be compared; a write-only one is written regardless.
    if (auto* readable = dynamic_cast<ReadProperty*>(property))
        if (readable->get() == values[0])
            return;
    writable->set(values[0]);
}

// ---- PropertySet -------------------------------------------------------------------

PropertySet::PropertySet(const std::string& name, bool connected)
    : m_connected(connected)
    , m_name(name)
{
    // The check comes before the map is touched: the destructor does not run for a constructor
    // that throws, so the first holder of the name keeps its registration.
    auto& registry = setRegistry();
    if (registry.count(name))
        throw std::runtime_error("PropertySet names must be unique; duplicate name: '" + name + "'");
    registry[name] = this;
    if (m_connected) {
        propertyRegistered().connect(this, &PropertySet::onPropertyRegistered);
        propertyUnregistered().connect(this, &PropertySet::onPropertyUnregistered);
    }
}

PropertySet::~PropertySet()
{
    // Listeners run while the set is still registered, connected and full. The signals are then
    // disconnected so that no later announcement calls into a dead set.
    destroying.emit(this);
    setRegistry().erase(m_name);
    if (m_connected) {
        propertyRegistered().disconnect(this, &PropertySet::onPropertyRegistered);
        propertyUnregistered().disconnect(this, &PropertySet::onPropertyUnregistered);
    }
    clear();
}

PropertySet& PropertySet::byName(const std::string& name)
{
    auto& registry = setRegistry();
    const auto it = registry.find(name);
    if (it == registry.end())
        throw std::runtime_error("there is no named property set '" + name + "'");
    return *it->second;
}

PropertySetEntry* PropertySet::entry(const std::string& key) const
{
    return m_trie.find(key);
}

std::string PropertySet::firstValue(const std::string& key) const
{
    const PropertySetEntry* e = entry(key);
    return e ? e->firstValue() : std::string();
}

PropertySetEntry* PropertySet::createEntry(const std::string& key, std::vector<std::string> values)
{
    auto owned = std::make_unique<PropertySetEntry>(shortName(key), std::move(values));
    // The raw pointer is taken before ownership moves into the trie.
    PropertySetEntry* e = owned.get();
    PropertySetEntry::Node* node = m_trie.adopt(key, std::move(owned));
    // Without the node, fullKey() would return only the short name.
    e->node = node;
    m_entries.push_back(e);
    m_nodes.push_back(node);
    return e;
}

PropertySetEntry* PropertySet::setValue(const std::string& key, const std::string& value)
{
    if (key.empty())
        return nullptr;
    if (PropertySetEntry* e = entry(key)) {
        // An entry can exist without values, for instance after setValues() with an empty list.
        // There is no old value to replace then, so the first one is announced as added rather
        // than changed.
        if (e->values.empty()) {
            e->values.push_back(value);
            e->valueAdded.emit(e, 0);
            e->applyValue(0);
            entryChanged.emit(this, key);
        } else if (e->values[0] != value) {
            e->setValue(0, value);
            entryChanged.emit(this, key);
        }
        return e;
    }
    // A new entry has no bindings yet, so there is nothing to apply.
    PropertySetEntry* e = createEntry(key, { value });
    entryAdded.emit(this, key);
    return e;
}

PropertySetEntry* PropertySet::setValues(const std::string& key, const std::vector<std::string>& values)
{
    if (key.empty())
        return nullptr;
    PropertySetEntry* e = entry(key);
    const bool existed = e != nullptr;
    // The entry object itself is kept, so its bindings, signal connections and place in the
    // creation order survive the replacement.
    if (existed)
        e->values.clear();
    else
        e = createEntry(key, {});
    for (const std::string& value : values) {
        e->values.push_back(value);
        e->valueAdded.emit(e, unsigned(e->values.size() - 1));
    }
    if (existed)
        entryChanged.emit(this, key);
    else
        entryAdded.emit(this, key);
    return e;
}

void PropertySet::removeEntry(const std::string& key)
{
    PropertySetEntry* e = entry(key);
    if (!e)
        return;
    const std::string fullKey = e->fullKey();
    entryRemoved.emit(this, fullKey);
    // The entry may have gone while the signal ran.
    e = entry(key);
    if (!e)
        return;
    const auto it = std::find(m_entries.begin(), m_entries.end(), e);
    if (it != m_entries.end()) {
        // The index is worked out from m_entries, so the node goes first; erasing from m_entries
        // would invalidate the iterator. Removing the entry at index 2 drops element 2 of both
        // vectors.
        m_nodes.erase(m_nodes.begin() + (it - m_entries.begin()));
        m_entries.erase(it);
    }
    NameTrie<PropertySetEntry>::clearValue(e->node);
}

void PropertySet::clear()
{
    // This deletes the entries, so the pointers in both vectors are dangling until they are
    // emptied too.
    m_trie.clear();
    m_entries.clear();
    m_nodes.clear();
}

void PropertySet::setFromIni(const INIFile& ini)
{
    for (const std::string& key : ini.baseKeys())
        setValues(key, ini.getList(key));
}

void PropertySet::onPropertyRegistered(
    PropertyProvider*, IProperty* property, const std::string& entryKey, const std::string& setName)
{
    // Each connected set hears every announcement; the set name picks out those meant for this
    // one, and an empty key means no binding is wanted.
    if (!property || entryKey.empty() || setName != m_name)
        return;
    auto* readable = dynamic_cast<ReadProperty*>(property);
    auto* indexed = dynamic_cast<IndexedReadProperty*>(property);
    if (!readable && !indexed)
        return;
    PropertySetEntry* e = entry(entryKey);
    if (!e) {
        if (readable) {
            // The missing entry starts from the property's own value; a property readable both
            // ways gives its single value rather than its list.
            e = setValue(entryKey, readable->get());
        } else {
            std::vector<std::string> values;
            for (unsigned i = 0; i < indexed->size(); ++i)
                values.push_back(indexed->get(i));
            e = setValues(entryKey, values);
        }
    }
    // Nothing is written at this point: an entry that was already there keeps its value, and the
    // property receives only later changes.
    if (e)
        e->bind(property, false);
}

void PropertySet::onPropertyUnregistered(
    PropertyProvider*, IProperty* property, const std::string& entryKey, const std::string& setName)
{
    if (setName != m_name)
        return;
    if (PropertySetEntry* e = entry(entryKey))
        e->unbind(property);
}

PropertySet& globalPropertySet()
{
    static PropertySet global("GLOBAL", true);
    return global;
}

void mirrorIniStore(PropertySet& set, const INIFile& ini)
{
    // Clearing also discards the bindings held by the entries, so this has to run before
    // properties bind to the set.
    set.clear();
    set.setFromIni(ini);
}

} // namespace props
