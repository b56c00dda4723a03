/*
 * Keeps factories under names and has them create stream instantiators on request. For an unknown
 * name, create returns null while factory throws. A name registered with a null factory counts as
 * unknown to both, though names still lists it.
 */
#include "engine/dataset/StreamInstantiatorFactory.h"

#include <stdexcept>

StreamInstantiatorFactory::~StreamInstantiatorFactory() = default;

void StreamInstantiatorRegistry::registerFactory(
    const std::string& name, std::shared_ptr<StreamInstantiatorFactory> factory)
{
    // Registering a name again replaces its earlier factory.
    m_factories[name] = std::move(factory);
}

bool StreamInstantiatorRegistry::hasFactory(const std::string& name) const
{
    const auto it = m_factories.find(name);
    return it != m_factories.end() && it->second;
}

StreamInstantiatorFactory& StreamInstantiatorRegistry::factory(const std::string& name) const
{
    const auto it = m_factories.find(name);
    if (it == m_factories.end() || !it->second)
        throw std::runtime_error("no StreamInstantiatorFactories registered for name '" + name + "'");
    return *it->second;
}

std::unique_ptr<StreamInstantiator> StreamInstantiatorRegistry::create(const std::string& name) const
{
    // Testing first keeps the exception of factory from reaching callers of create.
    if (!hasFactory(name))
        return nullptr;
    return factory(name).create();
}

std::vector<std::string> StreamInstantiatorRegistry::names() const
{
    std::vector<std::string> result;
    for (const auto& item : m_factories)
        result.push_back(item.first);
    return result;
}
