#pragma once
// PropertyProvider: the base of every component that publishes properties.
// A provider keeps its properties by name and announces every registration
// and unregistration on two process-wide signals, which connected property
// sets listen to (see PropertySet.h). GUI thread only.

#include "config/NameTrie.h"
#include "config/Property.h"
#include "foundation/Callback.h"

#include <string>
#include <vector>

namespace props {

// (provider, property, entry key, set name): the key and set name say which
// set entry the property is to be bound to; both "" when no binding is
// wanted. The provider may be null.
using PropertySignal = Callback4<PropertyProvider*, IProperty*, const std::string&, const std::string&>::Signal;

PropertySignal& propertyRegistered();
PropertySignal& propertyUnregistered();

class PropertyProvider {
public:
    explicit PropertyProvider(const std::string& name);
    PropertyProvider(const PropertyProvider&) = delete;
    PropertyProvider& operator=(const PropertyProvider&) = delete;
    virtual ~PropertyProvider();

    virtual void registerProperty(
        const std::string& name, IProperty* property, const std::string& entryKey, const std::string& setName);
    virtual void unregisterProperty(
        const std::string& name, IProperty* property, const std::string& entryKey, const std::string& setName);

    void setDescription(const std::string& propertyName, const std::string& text);
    // The help text of a property, "" when none was set.
    std::string description(const std::string& propertyName) const;

    // Applies "key=value;key=value" (mode 0) to the provider's properties.
    // False for a piece that is not one key and one value, an unknown or
    // read-only key, a property that throws, or any other mode (mode 1 also
    // writes an error line); assignments made before a failure stay.
    static bool configure(PropertyProvider* provider, const std::string& text, int mode);

    const std::string& providerName() const { return m_name; }
    const std::vector<IProperty*>& properties() const { return m_properties; }
    // The property registered under name, or null.
    IProperty* property(const std::string& name) const;

private:
    std::vector<IProperty*> m_properties; // registration order, not owned
    NameTrie<IProperty*> m_byName;
    NameTrie<std::string> m_descriptions;
    std::string m_name;
};

template <typename T>
MemberProperty<T>::MemberProperty(PropertyProvider* provider, const char* name, T& member)
    : m_provider(provider)
    , m_name(name)
    , m_member(member)
{
    if (m_provider)
        m_provider->registerProperty(m_name, this, std::string(), std::string());
}

template <typename T> MemberProperty<T>::~MemberProperty()
{
    if (m_provider)
        m_provider->unregisterProperty(m_name, this, std::string(), std::string());
}

} // namespace props
