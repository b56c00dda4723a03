#pragma once
// One way to reach the map server: directly, or through a proxy with or
// without credentials. The password is a secret: never log or show it.
//
// operator< orders settings by host (byte-wise) and then port, the order in
// which lists of proxies are sorted and freed of duplicates: two settings
// with the same host and port are equivalent under it whatever their other
// fields. operator== compares every field (a changed password is a change).

#include <string>

struct ProxySetting {
    bool useProxy = false;
    std::string host;
    unsigned port = 0;
    bool useAuthentication = false;
    std::string userName;
    std::string password;
    std::string source; // where the setting was read from

    bool operator==(const ProxySetting& other) const
    {
        return useProxy == other.useProxy && host == other.host && port == other.port
            && useAuthentication == other.useAuthentication && userName == other.userName && password == other.password
            && source == other.source;
    }
    bool operator<(const ProxySetting& other) const
    {
        const int byHost = host.compare(other.host);
        if (byHost != 0)
            return byHost < 0;
        return port < other.port;
    }
};
