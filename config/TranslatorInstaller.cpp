/*
 * Keeps three translators installed in the application and refills them in place when the language
 * changes. The constructor fills the locale table, installs the translators, loads the start-up
 * catalogues and then connects to the language manager. From then on a language signal looks up
 * the locale pair of the new id and reloads the catalogues, unless a configured program catalogue
 * was loaded at start. Availability probes load into temporary translators, so they do not disturb
 * the installed ones.
 */
#include "config/TranslatorInstaller.h"

#include "config/LanguageSettings.h"
#include "foundation/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QString>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <mutex>

// The catalogues are compiled into this static library; make sure their
// resource data is registered before the first lookup.
static void registerTranslationResources()
{
    // The macro declares the resource's initialiser where it is expanded, so it has to stand in a
    // function outside any namespace, not in the anonymous one below.
    Q_INIT_RESOURCE(translations);
}

namespace {

void ensureResources()
{
    static std::once_flag once;
    std::call_once(once, registerTranslationResources);
}

QString qt(const std::string& text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

// Only values the toolkit knows make a locale (others would read past its
// locale tables).
bool setDefaultLocale(int language, int country)
{
    if (language < 0 || language > QLocale::LastLanguage || country < 0 || country > QLocale::LastCountry) {
        logging::error() << "TranslatorInstaller: unknown locale " << language << "_" << country;
        return false;
    }
    // Only QLocale objects constructed after this call take the new default. After a rejected pair
    // the previous default stays in force.
    QLocale::setDefault(QLocale(QLocale::Language(language), QLocale::Country(country)));
    return true;
}

std::string catalogueName(int language, int country)
{
    return std::to_string(language) + "_" + std::to_string(country);
}

} // namespace

bool openTranslationResource(QTranslator& translator, const std::string& name, bool quiet)
{
    ensureResources();
    const QString resource = QStringLiteral(":/translations/") + qt(name) + QStringLiteral(".qm");
    // The existence test keeps the resource lookup to the exact name: load() alone would also try
    // names shortened at "_" or ".".
    if (!name.empty() && QFile::exists(resource) && translator.load(resource))
        return true;
    // Loading empties the translator first, also when nothing loads.
    if (translator.load(qt(name)))
        return true;
    if (!quiet)
        logging::error() << "Could not open translation resource " << name;
    return false;
}

bool loadToolkitCatalogue(QTranslator& translator, int language)
{
    // The locale name of German is "de_DE"; the part before the underscore gives "qtbase_de".
    const QString name = QStringLiteral("qtbase_") + QLocale(QLocale::Language(language)).name().section(QLatin1Char('_'), 0, 0);
    if (translator.load(name, QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        return true;
    logging::message(logging::Important) << "no toolkit catalogue " << name.toStdString() << " on this system";
    return false;
}

bool loadTranslationPair(
    int language, int country, QTranslator& appTranslator, QTranslator& qtTranslator, bool quiet)
{
    const std::string name = catalogueName(language, country);
    // The order matters to callers: when the toolkit texts fail to load, appTranslator is not
    // touched at all.
    if (!openTranslationResource(qtTranslator, name + "_QT", quiet))
        return false;
    return openTranslationResource(appTranslator, name, quiet);
}

TranslatorInstaller::TranslatorInstaller(QCoreApplication* application)
    : m_application(application)
    , m_appTranslator(new QTranslator)
    , m_qtTranslator(new QTranslator)
    , m_toolkitCatalogue(new QTranslator)
{
    using namespace LanguageManagement;
    // Language ids without an entry here count as unavailable, and a switch to one of them changes
    // nothing. LA carries the Italian pair and so shares its catalogues with IT.
    m_locales[DE] = { QLocale::German, QLocale::Germany };
    m_locales[EN] = { QLocale::English, QLocale::UnitedStates };
    m_locales[IT] = { QLocale::Italian, QLocale::Italy };
    m_locales[FR] = { QLocale::French, QLocale::France };
    m_locales[LA] = { QLocale::Italian, QLocale::Italy };
    m_locales[IN] = { QLocale::Indonesian, QLocale::Indonesia };
    // The last installed is asked first.
    QCoreApplication::installTranslator(m_toolkitCatalogue.get());
    QCoreApplication::installTranslator(m_appTranslator.get());
    // Lookup therefore goes from m_qtTranslator to m_appTranslator and last to m_toolkitCatalogue,
    // so the system's wording shows only where neither of ours has the text.
    QCoreApplication::installTranslator(m_qtTranslator.get());

    m_fixedTranslation = loadStartupCatalogues();
    // Only once nothing can throw any more: a constructor that throws runs no
    // destructor, which would leave the manager calling a destroyed object.
    LanguageManager::instance().languageAboutToChange.connect(this, &TranslatorInstaller::onLanguageAboutToChange);
}

TranslatorInstaller::~TranslatorInstaller()
{
    LanguageManagement::LanguageManager::instance().languageAboutToChange.disconnect(
        this, &TranslatorInstaller::onLanguageAboutToChange);
    // The application keeps plain pointers to the translators, so they are taken out before the
    // unique_ptr members delete them.
    QCoreApplication::removeTranslator(m_appTranslator.get());
    QCoreApplication::removeTranslator(m_qtTranslator.get());
    QCoreApplication::removeTranslator(m_toolkitCatalogue.get());
}

bool TranslatorInstaller::loadStartupCatalogues()
{
    const int language = language_settings::localeLanguage();
    const int country = language_settings::localeCountry();
    setDefaultLocale(language, country);

    loadToolkitCatalogue(*m_toolkitCatalogue, language);
    openTranslationResource(*m_qtTranslator, catalogueName(language, country) + "_QT");

    // The result becomes m_fixedTranslation: true only when an explicitly configured program
    // catalogue really loaded. A translation file takes precedence, and the resource id is then
    // not consulted; if the file fails to load, language switches stay active.
    if (language_settings::hasTranslationFile())
        return m_appTranslator->load(qt(language_settings::translationFile()));
    const std::string resourceId = language_settings::translationResourceId();
    // With neither setting given, the program translator stays empty until a language switch fills
    // it.
    if (resourceId.empty())
        return false;
    return openTranslationResource(*m_appTranslator, resourceId);
}

bool TranslatorInstaller::isAvailable(LanguageManagement::LanguageId id, const std::string&)
{
    auto it = m_locales.find(id);
    if (it == m_locales.end())
        return false;
    QTranslator app;
    QTranslator toolkit;
    // Asking whether a language is there: a missing catalogue is the answer,
    // not an error.
    return loadTranslationPair(it->second.first, it->second.second, app, toolkit, true);
}

LanguageChoice TranslatorInstaller::defaultLanguage()
{
    LanguageChoice choice;
    choice.byId = true;
    choice.id = LanguageManagement::EN;
    return choice;
}

std::vector<std::string> TranslatorInstaller::languageOrder()
{
    return {};
}

void TranslatorInstaller::onLanguageAboutToChange(LanguageManagement::LanguageId id)
{
    // A fixed program catalogue also freezes the default locale and both toolkit translators, so
    // the languages do not mix.
    if (m_fixedTranslation)
        return;
    auto it = m_locales.find(id);
    if (it == m_locales.end())
        return;
    const int language = it->second.first;
    const int country = it->second.second;
    setDefaultLocale(language, country);
    // The toolkit's catalogue follows ours: without our catalogues for the
    // language the toolkit speaks its own English too.
    if (loadTranslationPair(language, country, *m_appTranslator, *m_qtTranslator))
        loadToolkitCatalogue(*m_toolkitCatalogue, language);
    else
        m_toolkitCatalogue->load(QString());
}
