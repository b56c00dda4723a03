#pragma once
// The proxies the user's browsers and the environment are set up with, as
// further ways to reach the map server. Each reader only reads; a missing or
// unreadable file, folder or variable gives an empty list, never an error.
//
// Every setting a browser reader produces has use proxy set, no
// authentication and the reader's name as its source; host and port stand as
// found (a port may be 0 or out of range here: the list of ways to try drops
// those, see UserSettingsStore::proxyCandidates).
//
//   Firefox      every profile folder below HOME/.mozilla/firefox: prefs.js,
//                then user.js; the "network.proxy.http" host and the
//                "network.proxy.http_port" port, both needed
//   Opera        HOME/.opera/operaprefs.ini: "HTTP server" of [Proxy] as
//                host:port
//   environment  http_proxy, HTTP_PROXY, https_proxy, HTTPS_PROXY as
//                "[scheme://][user[:password]@]host[:port][/]"; the source is
//                the variable's name, credentials are kept

#include "config/ProxySetting.h"

#include <string>
#include <vector>

class ProxySettingsReader {
public:
    virtual ~ProxySettingsReader() = default;
    // The browser's name, which is also the source of its settings.
    virtual std::string name() const = 0;
    virtual std::vector<ProxySetting> read() const = 0;

    // Runs the Firefox, Opera and environment readers in this order and
    // returns what they found sorted by host (byte-wise), then port; of
    // settings with the same host and port the first one found stays.
    static std::vector<ProxySetting> createAll();

    // A proxy from one environment variable's value; useProxy false when the
    // value names no host or a bad port. The port defaults to 80.
    static ProxySetting parse(const std::string& value, const std::string& source);

    // Files larger than this are not read.
    static constexpr long long maximumFileSize = 16LL << 20;
};

class ProxySettingsReaderFF : public ProxySettingsReader {
public:
    // homeFolder empty: the user's home folder at the time of each read.
    explicit ProxySettingsReaderFF(std::string homeFolder = std::string());
    std::string name() const override { return "Mozilla Firefox"; }
    std::vector<ProxySetting> read() const override;

    // The proxy of one prefs.js or user.js text: true, with host and port
    // set, when both entries are there.
    static bool parsePrefs(const std::string& text, std::string& host, unsigned& port);

private:
    std::string m_home;
};

class ProxySettingsReaderOP : public ProxySettingsReader {
public:
    explicit ProxySettingsReaderOP(std::string homeFolder = std::string());
    std::string name() const override { return "Opera"; }
    std::vector<ProxySetting> read() const override;

    // The proxy of an operaprefs.ini text: true, with host and port set,
    // when "HTTP server" of [Proxy] has the form host:port (the port is the
    // number at the start of its part, 0 when there is none).
    static bool parsePrefs(const std::string& text, std::string& host, unsigned& port);

private:
    std::string m_home;
};

class ProxySettingsReaderEnv : public ProxySettingsReader {
public:
    std::string name() const override { return "environment"; }
    // One entry per variable that names a usable proxy, in the order
    // http_proxy, HTTP_PROXY, https_proxy, HTTPS_PROXY; malformed values are
    // skipped.
    std::vector<ProxySetting> read() const override;
};
