#include "terrain/base/ConnectionErrorText.h"

#include "net/ConnectionError.h"

#include <QCoreApplication>
#include <QString>

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("ConnectionErrorText", source);
}

} // namespace

QString connectionErrorText(int code, bool throughProxy)
{
    using voskletNet::ConnectionError;
    switch (code) {
    case ConnectionError::RemoteConfigurationFailed:
        return text("Die Konfiguration konnte nicht vom Server geladen werden.");
    case ConnectionError::ServerNotReachable:
        return text("Es konnte keine Verbindung mit dem Server hergestellt werden. Falls ihre Internetverbindung "
                    "problemlos funktioniert ist dieser u.U. temporär nicht erreichbar.");
    case ConnectionError::ProxyConnectionFailed:
        return throughProxy ? text("Es konnte keine Verbindung mit dem Proxy hergestellt werden. U.u. haben Sie einen "
                                   "falschen Port angegeben oder der angegebene Server ist kein Proxy.")
                            : text("Es konnte keine Verbindung mit dem Server hergestellt werden.");
    case ConnectionError::ServerNotAvailable:
        return text("Der Server ist nicht erreichbar. Bitte überprüfen Sie ihre Internet-Verbindung.");
    case ConnectionError::ProxyNotAvailable:
        return throughProxy ? text("Der Proxy ist nicht erreichbar. Bitte prüfen Sie die IP-Adresse oder den "
                                   "Netzwerknamen des Proxies.")
                            : text("Der Server ist nicht erreichbar. Bitte überprüfen Sie ihre Internet-Verbindung.");
    case ConnectionError::HandshakeNotAnswered:
        return throughProxy ? text("Der Proxy konnte keine Verbindung mit dem Server herstellen. Der Velmarok-Server "
                                   "ist temporär nicht erreichbar.")
                            : text("Der Server hat die Anmeldung nicht beantwortet. Er ist u.U. temporär nicht "
                                   "erreichbar.");
    case ConnectionError::Incompatible:
        return text("Der Server und dieses Programm passen nicht zusammen. Bitte installieren Sie die aktuelle "
                    "Version des Programms.");
    case ConnectionError::NotHttp:
    case ConnectionError::InvalidRequest:
    case ConnectionError::UnexpectedHttpResponse:
    case ConnectionError::MalformedData:
        return text("Der Server hat eine Antwort geschickt, die nicht gelesen werden konnte. Er ist u.U. falsch "
                    "eingerichtet, oder die Verbindung verändert die Daten unterwegs.");
    case ConnectionError::ResourceNotAvailable:
        return text("Es konnte eine Server-Verbindung hergestellt werden, allerdings handelt es sich um keinen "
                    "3D Velmarok-Server.");
    case ConnectionError::BadGateway:
        return text("Ein Gateway zwischen Ihnen und dem Server hat keine Antwort vom Server erhalten. Bitte versuchen "
                    "Sie es später erneut.");
    case ConnectionError::UnstableConnection:
        return text("Das Herunterladen essenzieller Dateien war aufgrund mehrerer Verbindungsabbrüche nicht möglich.\n"
                    "Bitte stellen Sie sicher, dass Sie eine stabile Internetverbindung haben und versuchen Sie es "
                    "dann erneut.");
    case ConnectionError::ConnectionReset:
        return text("Die Verbindung zum Server wurde unterbrochen.");
    case ConnectionError::Timeout:
        return text("Der Server hat nicht rechtzeitig geantwortet.");
    default:
        return text("Die Verbindung zum Server ist fehlgeschlagen.");
    }
}
