/*
 * Turns a failed request to a web service into the sentence a user reads, and supplies the locale
 * for numbers shown with it. serviceFailureText shortens the URL with serviceAddress, picks a
 * German source sentence by the kind of failure and has it translated before the values are filled
 * in. programLocale works on its own and maps the program's language to a Qt locale.
 */
#include "terrain/base/ServiceFailureText.h"

#include "config/LanguageManager.h"

#include <QCoreApplication>
#include <QLocale>
#include <QString>
#include <QUrl>

namespace {

QString text(const char* source)
{
    // Qt returns the German source text itself when it finds no translation in this context.
    return QCoreApplication::translate("ServiceFailureText", source);
}

} // namespace

QString serviceAddress(const std::string& url)
{
    return QUrl(QString::fromStdString(url)).adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment)
        .toString();
}

QString serviceFailureText(ServiceFailure kind, const std::string& url, int timeoutSeconds)
{
    const QString address = serviceAddress(url);
    switch (kind) {
    case ServiceFailure::TimedOut:
        return text("Der Dienst %1 hat nicht innerhalb von %2 s geantwortet. Die bisherigen Ergebnisse bleiben.")
            .arg(address)
            .arg(timeoutSeconds);
    case ServiceFailure::BadAnswer:
        return text("Der Dienst %1 hat fehlerhaft geantwortet. Die bisherigen Ergebnisse bleiben.").arg(address);
    // Leaves the switch for the general sentence below, which a value outside the enumeration
    // would get as well.
    case ServiceFailure::Unreachable:
        break;
    }
    return text("Der Dienst %1 ist nicht erreichbar oder meldet einen Fehler. Die bisherigen Ergebnisse bleiben.")
        .arg(address);
}

QLocale programLocale()
{
    using namespace LanguageManagement;
    // Stays in force for each language without a case of its own; one and a half then reads "1,5".
    QLocale locale(QLocale::German, QLocale::Germany);
    switch (LanguageManager::instance().currentLanguage()) {
    case EN:
        locale = QLocale(QLocale::English, QLocale::UnitedKingdom);
        break;
    case IT:
    case LA:
        locale = QLocale(QLocale::Italian, QLocale::Italy);
        break;
    case FR:
        locale = QLocale(QLocale::French, QLocale::France);
        break;
    case IN:
        locale = QLocale(QLocale::Indonesian, QLocale::Indonesia);
        break;
    default:
        break;
    }
    // "1.700" would read as a thousand and more in German: no group signs.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}
