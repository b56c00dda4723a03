#pragma once
// Installs the translation catalogues that the program carries as resources
// and offers the languages whose catalogues exist.
//
// A language's catalogues are named after the toolkit's locale numbers:
// "<language>_<country>" for the program's texts and the same followed by
// "_QT" for the toolkit's own texts ("31_225" and "31_225_QT" for English).
// At construction the start-up locale of the configuration (LOCALE_LANGUAGE,
// LOCALE_COUNTRY) becomes the default locale and its catalogues are loaded;
// TRANSLATION_FILE or TRANSLATION_RESOURCE_ID can fix the program catalogue
// for the whole run. Otherwise every language switch of the language manager
// loads the new language's catalogues before the change is announced.
//
// GUI thread only.

#include "config/LanguageManager.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

class QCoreApplication;
class QTranslator;

class TranslatorInstaller : public LanguageProvider {
public:
    explicit TranslatorInstaller(QCoreApplication* application);
    ~TranslatorInstaller() override;
    TranslatorInstaller(const TranslatorInstaller&) = delete;
    TranslatorInstaller& operator=(const TranslatorInstaller&) = delete;

    // Whether both catalogues of the language load; a missing one is no
    // error line.
    bool isAvailable(LanguageManagement::LanguageId id, const std::string& code) override;
    // English.
    LanguageChoice defaultLanguage() override;
    // None of its own.
    std::vector<std::string> languageOrder() override;

    // Connected to the language manager's languageAboutToChange.
    void onLanguageAboutToChange(LanguageManagement::LanguageId id);

    bool fixedTranslation() const { return m_fixedTranslation; }
    QTranslator& appTranslator() { return *m_appTranslator; }
    QTranslator& qtTranslator() { return *m_qtTranslator; }
    // The toolkit's own catalogue of the language (file dialogs, standard
    // buttons), below ours: our few toolkit texts win.
    QTranslator& toolkitCatalogue() { return *m_toolkitCatalogue; }

private:
    bool loadStartupCatalogues();

    QCoreApplication* m_application;
    std::unique_ptr<QTranslator> m_appTranslator;
    std::unique_ptr<QTranslator> m_qtTranslator;
    std::unique_ptr<QTranslator> m_toolkitCatalogue;
    std::map<LanguageManagement::LanguageId, std::pair<int, int>> m_locales;
    bool m_fixedTranslation = false;
};

// Loads the catalogue resource of that name into the translator, else a
// catalogue file of that name (relative to the working directory). Writes
// "Could not open translation resource <name>" when neither loads, unless
// quiet (a probe whether a language exists).
bool openTranslationResource(QTranslator& translator, const std::string& name, bool quiet = false);
// Loads the toolkit's installed catalogue ("qtbase_de") of the language;
// false (and an empty translator) when the system has none.
bool loadToolkitCatalogue(QTranslator& translator, int language);
// Loads "<language>_<country>_QT" into qtTranslator and, only when that
// worked, "<language>_<country>" into appTranslator; true when both loaded.
bool loadTranslationPair(
    int language, int country, QTranslator& appTranslator, QTranslator& qtTranslator, bool quiet = false);
