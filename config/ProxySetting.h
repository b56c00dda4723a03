#pragma once
// One way to reach the map server: directly, or through a proxy with or
// without credentials. The password is a secret: never log or show it.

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
};
