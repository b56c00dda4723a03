/*
 * Turns a failure of the network client into a translated sentence for the user. The overload for
 * the error object looks first for details in the message text: an HTTP status or the size of an
 * oversized packet. Where it finds none that it can use, it hands the bare code to the other
 * overload, which picks the sentence from a switch. The details therefore depend on the wording of
 * the client's messages, and a changed wording leads back to the general sentence.
 */
#include "terrain/base/ConnectionErrorText.h"

#include "net/ConnectionError.h"

#include <QCoreApplication>
#include <QString>

#include <cstdlib>
#include <string>

namespace {

// Looks the sentence up under one fixed context; translate returns the source text itself when
// there is no translation, so the German sentence is the fallback.
QString text(const char* source)
{
    return QCoreApplication::translate("ConnectionErrorText", source);
}

} // namespace

QString connectionErrorText(int code, bool throughProxy)
{
    using voskletNet::ConnectionError;
    // Each case returns, so nothing falls through except where labels are stacked on purpose. A
    // new code without a case of its own gets the default sentence.
    switch (code) {
    case ConnectionError::RemoteConfigurationFailed:
        return text("Die Konfiguration konnte nicht vom Server geladen werden.");
    case ConnectionError::ServerNotReachable:
        return text("Es konnte keine Verbindung mit dem Server hergestellt werden. Falls ihre Internetverbindung "
                    "problemlos funktioniert ist dieser u.U. temporär nicht erreichbar.");
    // The client may report a proxy code for a direct attempt too; the user then reads about the
    // server, as there is no proxy setting to correct.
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
        return text("Unter der Adresse des Servers antwortet ein anderer Dienst: seine Antwort ist keine "
                    "Web-Antwort. Bitte pr\u00fcfen Sie Adresse und Port des Servers.");
    // These three codes share one sentence. For UnexpectedHttpResponse and MalformedData it is the
    // fallback when the other overload found no detail in the message.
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
    // Also takes codes unknown to this switch, so the caller gets a sentence for whatever number
    // it passes.
    default:
        return text("Die Verbindung zum Server ist fehlgeschlagen.");
    }
}

QString connectionErrorText(const voskletNet::ConnectionError& error, bool throughProxy)
{
    using voskletNet::ConnectionError;
    // Status 0 stands for "not found" and lies outside both ranges below, so the general sentence
    // follows.
    if (error.code() == ConnectionError::UnexpectedHttpResponse) {
        // "... status NNN" from the client's answer check.
        const std::string what = error.what();
        // The last occurrence counts, in case the word appears earlier in the message as well.
        const std::size_t at = what.rfind("status ");
        int status = 0;
        // "status " has 7 characters and the number 3, hence at + 10: the check keeps the loop
        // inside the string. For "status 503" the value grows 5, 50, 503. A character that is no
        // digit ends the loop early, and the short number that is left, such as 50, matches
        // neither range.
        if (at != std::string::npos && at + 10 <= what.size()) {
            for (std::size_t i = at + 7; i < at + 10 && what[i] >= '0' && what[i] <= '9'; ++i)
                status = status * 10 + (what[i] - '0');
        }
        if (status >= 500 && status <= 599)
            return text("Der Server meldet einen internen Fehler (HTTP-Status %1). Er ist u.U. \u00fcberlastet "
                        "oder falsch eingerichtet. Bitte versuchen Sie es sp\u00e4ter erneut.")
                .arg(status);
        // Takes what the 5xx branch left over, 404 for instance. A 2xx status is kept out, since
        // naming a success as the cause would mislead; it gets the general sentence.
        if (status >= 100 && status <= 999 && (status < 200 || status > 299))
            return text("Der Server hat mit dem HTTP-Status %1 geantwortet, den dieses Programm nicht erwartet. "
                        "Er ist u.U. falsch eingerichtet.")
                .arg(status);
    }
    if (error.code() == ConnectionError::MalformedData) {
        const std::string what = error.what();
        const std::string start = voskletNet::kPacketTooLarge;
        // compare copes with a message shorter than the prefix: it is then simply unequal.
        if (what.compare(0, start.size(), start) == 0) {
            // The byte count is read directly behind the prefix; if no number stands there, strtod
            // gives 0. The text shows it in units of 1024 * 1024 bytes without decimals, so
            // 157286400 becomes 150 MB.
            const double bytes = std::strtod(what.c_str() + start.size(), nullptr);
            return text("Der Server hat ein Datenpaket angek\u00fcndigt, das zu gro\u00df ist (%1 MB). Er ist u.U. "
                        "falsch eingerichtet, oder die Verbindung ver\u00e4ndert die Daten unterwegs.")
                .arg(bytes / (1024.0 * 1024.0), 0, 'f', 0);
        }
    }
    return connectionErrorText(error.code(), throughProxy);
}
