/*
 * Keeps a provider's properties in registration order and by name, and announces each arrival and
 * departure. Registration stores the property before it emits, so a listener can already look it
 * up through the provider; unregistration takes it out of the list before it emits. configure()
 * works through the same name lookup, turning assignment text into writes on the properties. The
 * provider holds plain pointers, so a property has to be unregistered before it is destroyed, as
 * MemberProperty does in its destructor.
 */
#include "config/PropertyProvider.h"

#include "config/Tokenize.h"
#include "config/TrimWhitespace.h"
#include "foundation/Log.h"

#include <algorithm>

namespace props {

// Both signals live until the process ends, never destroyed: providers
// kept in other function-local statics (the plug-in registries) unregister
// their properties from their destructors at exit, which may run after a
// static signal made on first use would already be gone.
PropertySignal& propertyRegistered()
{
    static PropertySignal* const signal = new PropertySignal;
    return *signal;
}

PropertySignal& propertyUnregistered()
{
    static PropertySignal* const signal = new PropertySignal;
    return *signal;
}

PropertyProvider::PropertyProvider(const std::string& name)
    : m_name(name)
{
}

PropertyProvider::~PropertyProvider() = default;

void PropertyProvider::registerProperty(
    const std::string& name, IProperty* property, const std::string& entryKey, const std::string& setName)
{
    m_properties.push_back(property);
    m_byName.insert(name, property);
    propertyRegistered().emit(this, property, entryKey, setName);
}

void PropertyProvider::unregisterProperty(
    const std::string& name, IProperty* property, const std::string& entryKey, const std::string& setName)
{
    // A property missing from the list is tolerated; the signal goes out either way.
    const auto it = std::find(m_properties.begin(), m_properties.end(), property);
    if (it != m_properties.end())
        m_properties.erase(it);
    if (!name.empty())
        NameTrie<IProperty*>::clearValue(m_byName.findNode(name));
    propertyUnregistered().emit(this, property, entryKey, setName);
}

void PropertyProvider::setDescription(const std::string& propertyName, const std::string& text)
{
    m_descriptions.insert(propertyName, text);
}

std::string PropertyProvider::description(const std::string& propertyName) const
{
    const std::string* text = m_descriptions.find(propertyName);
    return text ? *text : std::string();
}

IProperty* PropertyProvider::property(const std::string& name) const
{
    IProperty* const* found = m_byName.find(name);
    return found ? *found : nullptr;
}

bool PropertyProvider::configure(PropertyProvider* provider, const std::string& text, int mode)
{
    if (mode == 1) {
        logging::error() << "Configuring provider from configuratio file not yet supported!";
        return false;
    }
    if (mode != 0 || !provider)
        return false;
    std::vector<std::string> pieces;
    tokenize(text, ";", pieces);
    for (const std::string& piece : pieces) {
        std::vector<std::string> parts;
        // With "a=1;b", a is set to 1 before the piece "b", which has only one part, ends the call
        // with false.
        tokenize(piece, "=", parts);
        if (parts.size() != 2)
            return false;
        IProperty* property = provider->property(trimWhitespace(parts[0]));
        // dynamic_cast of null gives null, so the test below covers an unknown name as well as a
        // read-only property.
        auto* writable = dynamic_cast<WriteProperty*>(property);
        if (!writable)
            return false;
        try {
            writable->set(trimWhitespace(parts[1]));
        } catch (...) {
            // Whatever the property throws ends here, so callers see only the false result.
            return false;
        }
    }
    return true;
}

} // namespace props
