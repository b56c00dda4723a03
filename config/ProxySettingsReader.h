#pragma once
// The proxies the system names for web access. On this platform they are
// the environment's http_proxy and https_proxy (either case), read as
// "[scheme://][user[:password]@]host[:port][/]".

#include "config/ProxySetting.h"

#include <vector>

class ProxySettingsReader {
public:
    // One entry per variable that names a usable proxy, in the order
    // http_proxy, HTTP_PROXY, https_proxy, HTTPS_PROXY; duplicates (same
    // host, port and credentials) appear once. Malformed values are skipped.
    static std::vector<ProxySetting> createAll();

    // A proxy from one variable's value; useProxy false when the value names
    // no host or a bad port. The port defaults to 80.
    static ProxySetting parse(const std::string& value, const std::string& source);
};
