#pragma once
// Texture channel names of a terrain mapped to small handles, handed out in
// order of registration up to a limit (0 at construction: no limit). Misuse
// (a full mapping, an unknown name that may not register, an unknown
// handle) throws std::runtime_error.
//
// GL thread only, like the terrain that owns it.

#include <map>
#include <string>
#include <vector>

class ChannelMapping {
public:
    explicit ChannelMapping(unsigned limit = 0);

    // The handle of a known name; a new name is registered when allowed.
    unsigned getChannelHandle(const std::string& name, bool mayRegister);
    // The handle of a known name; never registers.
    unsigned getChannelHandle(const std::string& name) const;
    const std::string& getChannelName(unsigned handle) const;

    unsigned limit() const { return m_limit; }
    unsigned size() const { return m_nextHandle; }

private:
    unsigned m_nextHandle = 0;
    unsigned m_limit;
    std::map<std::string, unsigned> m_handles;
    std::vector<std::string> m_names; // by handle
};
