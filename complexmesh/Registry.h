#pragma once
// Process-wide plug-in registries keyed by a code (a FourCC, or a pair of
// codes for the resource codecs): mesh::Registry keeps its instances in
// registration order, finds them by key and deletes the owned ones when it
// is cleared or destroyed. One object can be registered once only, one key
// holds one object; a refused registration throws (layout of Error.h) and
// leaves the registry as it was, the caller keeping the rejected instance.
//
//   mesh::FactoryRegistry<Shader>& shaders = mesh::shaderFactoryRegistry();
//   std::unique_ptr<Shader> s(shaders.find("SCOL")->create());
//
// GUI thread only: registration at start-up, look-ups while meshes load.

#include "complexmesh/Error.h"
#include "complexmesh/FourCCText.h"

#include <map>
#include <set>
#include <typeinfo>
#include <vector>

namespace mesh {

template <typename K, typename T> class Registry {
public:
    struct Entry {
        T* instance;
        bool owned;
    };

    Registry() = default;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;
    virtual ~Registry() { clear(); }

    void register_(const K& key, T* instance, bool owned)
    {
        if (m_instances.count(instance))
            MESH_THROW("Registry", "Instance [" + toText(static_cast<const void*>(instance)) + "] already registered!");
        if (m_byKey.count(key))
            MESH_THROW("Registry", "Key \"" + toText(key) + "\" already in use!");
        m_entries.push_back({ instance, owned });
        m_byKey.emplace(key, instance);
        m_instances.insert(instance);
    }

    // The instance under the key, or null.
    T* find(const K& key) const
    {
        const auto it = m_byKey.find(key);
        return it == m_byKey.end() ? nullptr : it->second;
    }

    // Deletes the owned instances, then forgets every registration.
    void clear()
    {
        std::vector<Entry> entries;
        entries.swap(m_entries);
        m_byKey.clear();
        m_instances.clear();
        for (const Entry& e : entries)
            if (e.owned)
                delete e.instance;
    }

    const std::vector<Entry>& entries() const { return m_entries; }
    std::size_t size() const { return m_entries.size(); }
    const std::map<K, T*>& byKey() const { return m_byKey; }

private:
    std::vector<Entry> m_entries;
    std::map<K, T*> m_byKey;
    std::set<T*> m_instances;
};

// Makes new, default-constructed products of one class behind a base T.
template <typename T> class Factory {
public:
    virtual ~Factory() = default;
    // A new product owned by the caller, or null.
    virtual T* create() const = 0;
    virtual const std::type_info& baseType() const { return typeid(T); }
};

template <typename T, typename U> class TypedFactory : public Factory<T> {
public:
    T* create() const override { return new U(); }
};

template <typename T> class FactoryRegistry : public Registry<FourCC, Factory<T>> {
public:
    // A new product of the factory under the key, or null.
    T* create(const FourCC& key) const
    {
        const Factory<T>* factory = this->find(key);
        return factory ? factory->create() : nullptr;
    }
};

} // namespace mesh
