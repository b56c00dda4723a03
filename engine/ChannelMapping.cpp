/*
 * Gives a channel name a number on first request and the same number afterwards; the reverse
 * lookup uses the same map.
 */
#include "engine/ChannelMapping.h"

#include <stdexcept>

// A limit of 0 becomes 0xFFFFFFFF.
ChannelMapping::ChannelMapping(unsigned limit)
    : m_limit(limit == 0 ? 0xFFFFFFFFu : limit)
{
}

unsigned ChannelMapping::getChannelHandle(const std::string& name, bool mayRegister)
{
    const auto it = m_handles.find(name);
    if (it != m_handles.end())
        return it->second;
    if (!mayRegister)
        throw std::runtime_error("channel '" + name + "' not registered and not allowed to register");
    // Only new names meet the limit; known ones have already returned.
    if (m_nextHandle == m_limit)
        throw std::runtime_error("cannot register channel '" + name + "': maximum number of channels reached");
    m_handles.emplace(name, m_nextHandle);
    return m_nextHandle++;
}

const std::string& ChannelMapping::getChannelName(unsigned handle) const
{
    // The map is keyed by name, so finding a number means scanning it.
    for (const auto& entry : m_handles)
        if (entry.second == handle)
            return entry.first;
    throw std::runtime_error("invalid channelHandle in ChannelMapping::getChannelName");
}
