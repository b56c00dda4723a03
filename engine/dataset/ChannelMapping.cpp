/*
 * Hands out consecutive handles for channel names and resolves them both ways. Registration
 * extends the map and the name list together, so a handle is also its name's index in the list.
 */
#include "engine/dataset/ChannelMapping.h"

#include <stdexcept>

ChannelMapping::ChannelMapping(unsigned limit)
    : m_limit(limit == 0 ? 0xFFFFFFFFu : limit)
{
}

unsigned ChannelMapping::getChannelHandle(const std::string& name, bool mayRegister)
{
    const auto it = m_handles.find(name);
    if (it != m_handles.end())
        return it->second;
    // The name is known to be missing here, so the const overload throws.
    if (!mayRegister)
        return getChannelHandle(name);
    // The check precedes both insertions, so a refused name leaves the mapping unchanged.
    if (m_nextHandle == m_limit)
        throw std::runtime_error("cannot register channel '" + name + "': maximum number of channels reached");
    m_handles.emplace(name, m_nextHandle);
    m_names.push_back(name);
    return m_nextHandle++;
}

unsigned ChannelMapping::getChannelHandle(const std::string& name) const
{
    const auto it = m_handles.find(name);
    if (it == m_handles.end())
        throw std::runtime_error("channel '" + name + "' not registered and not allowed to register");
    return it->second;
}

const std::string& ChannelMapping::getChannelName(unsigned handle) const
{
    if (handle < m_names.size())
        return m_names[handle];
    throw std::runtime_error("invalid channelHandle in ChannelMapping::getChannelName");
}
