/*
 * Collects proxy settings from Firefox profiles, Opera's preferences and the environment
 * variables. Each reader's read() returns what its source offers, and a source that is absent or
 * unreadable simply adds nothing. The browser readers load a whole file of limited size and pick
 * out a host and a port with their parsePrefs(); the environment reader hands URL text to parse(),
 * the one place that fills in credentials. createAll() runs the readers in a fixed order and
 * merges the results by host and port.
 */
#include "config/ProxySettingsReader.h"

#include "config/INIFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QUrl>

#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>

namespace {

// The number at the start of text as atoi reads it (blanks, a sign, digits),
// held at 4294967295 instead of overflowing; negative numbers give 0.
unsigned leadingNumber(const std::string& text, std::size_t at = 0)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    // The sign is consumed either way, but only "-" marks the number as negative, and that turns
    // the result into 0.
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    unsigned long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + static_cast<unsigned>(text[at] - '0');
        // Capping at each digit keeps value below 2^32 before the next multiplication by ten, so
        // the 64-bit sum cannot overflow: "4294967296" ends as 4294967295.
        if (value > 0xFFFFFFFFull)
            value = 0xFFFFFFFFull;
    }
    return negative ? 0u : static_cast<unsigned>(value);
}

// The whole file, or false when it cannot be read or is too large.
bool readWholeFile(const QString& path, std::string& content)
{
    QFile file(path);
    // The size test rejects a large file before it is opened.
    if (file.size() > ProxySettingsReader::maximumFileSize || !file.open(QIODevice::ReadOnly))
        return false;
    // Asking for one byte more than the limit shows whether the file is longer than its reported
    // size said; without it, such a file would be cut off unnoticed.
    const QByteArray bytes = file.read(ProxySettingsReader::maximumFileSize + 1);
    if (bytes.size() > ProxySettingsReader::maximumFileSize)
        return false;
    content.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

QString homeOr(const std::string& home)
{
    // An empty folder selects the current user's home.
    return home.empty() ? QDir::homePath() : QString::fromLocal8Bit(home.c_str());
}

ProxySetting browserSetting(const std::string& host, unsigned port, const std::string& source)
{
    // Browser settings carry no credentials; useAuthentication keeps its default of false.
    ProxySetting setting;
    setting.useProxy = true;
    setting.host = host;
    setting.port = port;
    setting.source = source;
    return setting;
}

} // namespace

// ---- environment ----

ProxySetting ProxySettingsReader::parse(const std::string& value, const std::string& source)
{
    ProxySetting setting;
    // The source is filled in even when parsing fails; useProxy staying false is what tells the
    // caller there is no proxy.
    setting.source = source;
    QString text = QString::fromUtf8(value.c_str()).trimmed();
    if (text.isEmpty())
        return setting;
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("http://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return setting;
    // 80 is used when the text names no port, whatever its scheme. An explicit port 0 is refused
    // below.
    const int port = url.port(80);
    if (port <= 0 || port > 65535)
        return setting;
    setting.useProxy = true;
    setting.host = url.host().toStdString();
    setting.port = static_cast<unsigned>(port);
    // A password without a user name is ignored. Both are percent-decoded, so the user "a%40b"
    // becomes "a@b".
    if (!url.userName().isEmpty()) {
        setting.useAuthentication = true;
        setting.userName = url.userName(QUrl::FullyDecoded).toStdString();
        setting.password = url.password(QUrl::FullyDecoded).toStdString();
    }
    return setting;
}

std::vector<ProxySetting> ProxySettingsReaderEnv::read() const
{
    std::vector<ProxySetting> result;
    for (const char* variable : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY" }) {
        const char* value = std::getenv(variable);
        // An unset variable gives null, which must not reach the std::string parameter of parse().
        // A variable that is set but empty passes here and is dropped below, as its useProxy stays
        // false.
        if (!value)
            continue;
        ProxySetting setting = parse(value, variable);
        // Several variables naming the same proxy give several results here; createAll() reduces
        // them to one.
        if (setting.useProxy)
            result.push_back(std::move(setting));
    }
    return result;
}

// ---- Firefox ----

ProxySettingsReaderFF::ProxySettingsReaderFF(std::string homeFolder)
    : m_home(std::move(homeFolder))
{
}

bool ProxySettingsReaderFF::parsePrefs(const std::string& text, std::string& host, unsigned& port)
{
    // "network.proxy.http", "HOST" -- the host runs to the next double quote.
    static const std::string hostEntry = "\"network.proxy.http\", \"";
    const std::size_t hostAt = text.find(hostEntry);
    if (hostAt == std::string::npos)
        return false;
    const std::size_t hostBegin = hostAt + hostEntry.size();
    const std::size_t hostEnd = text.find('"', hostBegin);
    if (hostEnd == std::string::npos)
        return false;
    // "network.proxy.http_port", DIGITS -- no digits read as 0.
    static const std::string portEntry = "\"network.proxy.http_port\", ";
    const std::size_t portAt = text.find(portEntry);
    if (portAt == std::string::npos)
        return false;
    std::size_t digits = portAt + portEntry.size();
    std::string number;
    // Only digits are collected, so a sign or a quote in this place leaves the number empty and
    // the port 0.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        number += text[digits++];
    // The outputs are written only once both entries were found; on false the caller's variables
    // are unchanged.
    host = text.substr(hostBegin, hostEnd - hostBegin);
    port = leadingNumber(number);
    return true;
}

std::vector<ProxySetting> ProxySettingsReaderFF::read() const
{
    std::vector<ProxySetting> result;
    const QDir profiles(homeOr(m_home) + QStringLiteral("/.mozilla/firefox"));
    if (!profiles.exists())
        return result;
    // Sorting by name fixes the order of the results, which matters because createAll() keeps the
    // first of equal settings.
    const QFileInfoList entries = profiles.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& profile : entries) {
        for (const char* fileName : { "prefs.js", "user.js" }) {
            const QString path = QDir(profile.absoluteFilePath()).filePath(QLatin1String(fileName));
            std::string content;
            // isFile() leaves out directories and pipes, and a file that cannot be read skips only
            // itself, not the rest of the profile.
            if (!QFileInfo(path).isFile() || !readWholeFile(path, content))
                continue;
            std::string host;
            unsigned port = 0;
            if (parsePrefs(content, host, port))
                result.push_back(browserSetting(host, port, name()));
        }
    }
    return result;
}

// ---- Opera ----

ProxySettingsReaderOP::ProxySettingsReaderOP(std::string homeFolder)
    : m_home(std::move(homeFolder))
{
}

bool ProxySettingsReaderOP::parsePrefs(const std::string& text, std::string& host, unsigned& port)
{
    // A private store of the INI syntax; "#!include" lines would open files
    // named by the browser's file and become plain comments, and the value
    // is taken raw, without variable expansion.
    std::string content = text;
    // "#!include x" becomes "#?include x". The length does not change, so positions stay valid and
    // the search can go on just past the pair.
    for (std::size_t at = content.find("#!"); at != std::string::npos; at = content.find("#!", at + 2))
        content[at + 1] = '?';
    std::istringstream in(content);
    INIFile store;
    store.loadFromStream(in);
    // Keys carry their section as a prefix: this is "HTTP server" in section "Proxy".
    const auto entry = store.entries().find("Proxy/HTTP server");
    if (entry == store.entries().end())
        return false;
    const std::string& value = entry->second;
    const std::size_t colon = value.find(':');
    // Exactly one colon is required: "proxy:8080" gives host "proxy" and port 8080, while "proxy"
    // and "a:b:80" are refused.
    if (colon == std::string::npos || value.find(':', colon + 1) != std::string::npos)
        return false;
    host = value.substr(0, colon);
    // Reading stops at the first character that is not a digit, and nothing after the colon gives
    // port 0.
    port = leadingNumber(value, colon + 1);
    return true;
}

std::vector<ProxySetting> ProxySettingsReaderOP::read() const
{
    std::vector<ProxySetting> result;
    const QString path = homeOr(m_home) + QStringLiteral("/.opera/operaprefs.ini");
    std::string content;
    if (!QFileInfo(path).isFile() || !readWholeFile(path, content))
        return result;
    std::string host;
    unsigned port = 0;
    if (parsePrefs(content, host, port))
        result.push_back(browserSetting(host, port, name()));
    return result;
}

// ---- all of them ----

std::vector<ProxySetting> ProxySettingsReader::createAll()
{
    const ProxySettingsReaderFF firefox;
    const ProxySettingsReaderOP opera;
    const ProxySettingsReaderEnv environment;
    std::set<ProxySetting> found; // by host and port; the first one stays
    // The order decides which duplicate survives: if Firefox and http_proxy both name proxy:3128,
    // insert() ignores the later one and the setting with Firefox as its source stays.
    for (const ProxySettingsReader* reader : { static_cast<const ProxySettingsReader*>(&firefox),
             static_cast<const ProxySettingsReader*>(&opera), static_cast<const ProxySettingsReader*>(&environment) })
        for (ProxySetting& setting : reader->read())
            found.insert(std::move(setting));
    // The set hands its elements out sorted, so the result is ordered by host and then port, not
    // by reader.
    return std::vector<ProxySetting>(found.begin(), found.end());
}
