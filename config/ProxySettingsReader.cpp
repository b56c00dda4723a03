#include "config/ProxySettingsReader.h"

#include <QString>
#include <QUrl>

#include <cstdlib>

ProxySetting ProxySettingsReader::parse(const std::string& value, const std::string& source)
{
    ProxySetting setting;
    setting.source = source;
    QString text = QString::fromUtf8(value.c_str()).trimmed();
    if (text.isEmpty())
        return setting;
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("http://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return setting;
    const int port = url.port(80);
    if (port <= 0 || port > 65535)
        return setting;
    setting.useProxy = true;
    setting.host = url.host().toStdString();
    setting.port = static_cast<unsigned>(port);
    if (!url.userName().isEmpty()) {
        setting.useAuthentication = true;
        setting.userName = url.userName(QUrl::FullyDecoded).toStdString();
        setting.password = url.password(QUrl::FullyDecoded).toStdString();
    }
    return setting;
}

std::vector<ProxySetting> ProxySettingsReader::createAll()
{
    std::vector<ProxySetting> result;
    for (const char* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY" }) {
        const char* value = std::getenv(name);
        if (!value)
            continue;
        ProxySetting setting = parse(value, name);
        if (!setting.useProxy)
            continue;
        bool seen = false;
        for (const ProxySetting& other : result)
            seen = seen
                || (other.host == setting.host && other.port == setting.port && other.userName == setting.userName
                    && other.password == setting.password);
        if (!seen)
            result.push_back(std::move(setting));
    }
    return result;
}
