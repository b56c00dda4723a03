#pragma once
// Makers of stream instantiators, one kind per channel name, and the map from
// channel name to maker that every dataset keeps.
//
//   StreamInstantiatorRegistry factories;
//   factories.registerFactory("texturemap",
//       std::make_shared<TemplatedStreamInstantiatorFactory<TextureMapInstantiator>>());
//   std::unique_ptr<StreamInstantiator> made = factories.create("texturemap");
//
// Threads: a dataset fills and reads its registry on the thread that loads
// it; the instantiators made here then belong to a tile cache.

#include "quadstore/StreamInstantiator.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class StreamInstantiatorFactory {
public:
    virtual ~StreamInstantiatorFactory();
    // A new instantiator, owned by the caller.
    virtual std::unique_ptr<StreamInstantiator> create() = 0;
};

// Makes default-constructed instantiators of kind T; holds no state.
template <typename T> class TemplatedStreamInstantiatorFactory : public StreamInstantiatorFactory {
public:
    std::unique_ptr<StreamInstantiator> create() override { return std::make_unique<T>(); }
};

class StreamInstantiatorRegistry {
public:
    // Registers the factory under the channel name; a name already present
    // gets the new factory.
    void registerFactory(const std::string& name, std::shared_ptr<StreamInstantiatorFactory> factory);
    bool hasFactory(const std::string& name) const;
    // The factory of the name; throws std::runtime_error "no
    // StreamInstantiatorFactories registered for name '<name>'" without one.
    StreamInstantiatorFactory& factory(const std::string& name) const;
    // A new instantiator from the factory of the name; null when no factory
    // is registered under it.
    std::unique_ptr<StreamInstantiator> create(const std::string& name) const;
    // Registered names in byte-wise order.
    std::vector<std::string> names() const;
    std::size_t size() const { return m_factories.size(); }
    void clear() { m_factories.clear(); }

private:
    std::map<std::string, std::shared_ptr<StreamInstantiatorFactory>> m_factories;
};
