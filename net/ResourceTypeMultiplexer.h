#pragma once
// The receivers of one resource type: named ones serve exactly one
// identifier (a later one of the same name replaces the earlier), unnamed
// ones decide per identifier, in registration order.
//
// Not locked: the protocol guards its multiplexers with its own mutex.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace voskletNet {

template <typename T> class ResourceTypeMultiplexer {
public:
    virtual ~ResourceTypeMultiplexer() = default;

    void add(const std::shared_ptr<T>& receiver)
    {
        if (receiver->hasName())
            named[receiver->getName()] = receiver;
        else
            unnamed.push_back(receiver);
    }

    // The named receiver of exactly this identifier, else the first unnamed
    // one that accepts it, else null.
    std::shared_ptr<T> find(const std::string& identifier) const
    {
        auto it = named.find(identifier);
        if (it != named.end())
            return it->second;
        for (const std::shared_ptr<T>& receiver : unnamed)
            if (receiver->accepts(identifier))
                return receiver;
        return nullptr;
    }

    // Named ones in name order, then unnamed ones in registration order.
    std::vector<std::shared_ptr<T>> all() const
    {
        std::vector<std::shared_ptr<T>> receivers;
        for (const auto& entry : named)
            receivers.push_back(entry.second);
        receivers.insert(receivers.end(), unnamed.begin(), unnamed.end());
        return receivers;
    }

    std::map<std::string, std::shared_ptr<T>> named;
    std::vector<std::shared_ptr<T>> unnamed;
};

} // namespace voskletNet
