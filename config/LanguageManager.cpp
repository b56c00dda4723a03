/*
 * Keeps two maps between language ids and codes, filled by setup from what the provider reports as
 * available, plus a default, a current language and a menu order. Call setup first: until then the
 * maps are empty. It leaves no language current, so a setLanguage call has to follow. That call
 * also passes the code to INIFile, so language-specific configuration keys change together with
 * the current language.
 */
#include "config/LanguageManager.h"

#include "config/INIFile.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <stdexcept>

namespace LanguageManagement {

namespace {

struct Language {
    LanguageId id;
    const char* code;
    const char* name; // German source text of the language's name
};

// In the order of their codes.
const Language kLanguages[] = {
    { DE, "DE", QT_TRANSLATE_NOOP("LanguageManagement", "Deutsch") },
    { EN, "EN", QT_TRANSLATE_NOOP("LanguageManagement", "Englisch") },
    { FR, "FR", QT_TRANSLATE_NOOP("LanguageManagement", "Französisch") },
    { IN, "IN", QT_TRANSLATE_NOOP("LanguageManagement", "Indonesisch") },
    { IT, "IT", QT_TRANSLATE_NOOP("LanguageManagement", "Italienisch") },
    { LA, "LA", QT_TRANSLATE_NOOP("LanguageManagement", "Ladinisch") },
};

// Compares case-sensitively over the whole table, available or not; an unknown code gives DE.
LanguageId idOfCode(const std::string& code)
{
    for (const Language& language : kLanguages)
        if (code == language.code)
            return language.id;
    return DE;
}

} // namespace

std::string languageName(LanguageId id)
{
    for (const Language& language : kLanguages)
        if (language.id == id)
            return QCoreApplication::translate("LanguageManagement", language.name).toUtf8().toStdString();
    return std::string();
}

LanguageManager& LanguageManager::instance()
{
    // Never destroyed: listeners may still hold on to it at exit.
    static LanguageManager* manager = new LanguageManager;
    return *manager;
}

void LanguageManager::setup(LanguageProvider& provider)
{
    m_idToCode.clear();
    m_codeToId.clear();
    m_order.clear();
    m_defaultLanguage = NONE;

    for (const Language& language : kLanguages) {
        if (provider.isAvailable(language.id, language.code)) {
            m_idToCode[language.id] = language.code;
            m_codeToId[language.code] = language.id;
        }
    }
    // Added after the real languages, so a map of size 1 means that none is available; setLanguage
    // relies on this.
    m_idToCode[NONE] = "";
    m_codeToId[""] = NONE;

    if (availableCount() > 0) {
        switch (QLocale().language()) {
        case QLocale::English:
            m_defaultLanguage = EN;
            break;
        case QLocale::French:
            m_defaultLanguage = FR;
            break;
        case QLocale::German:
            m_defaultLanguage = DE;
            break;
        case QLocale::Italian:
            m_defaultLanguage = IT;
            break;
        default:
            break;
        }
        // The system's language counts only if it is available: with just DE and EN on offer, an
        // Italian system gets the provider's choice instead. That choice is taken without a check
        // of availability.
        if (m_defaultLanguage == NONE || !m_idToCode.count(m_defaultLanguage)) {
            LanguageChoice choice = provider.defaultLanguage();
            m_defaultLanguage = choice.byId ? choice.id : idOfCode(choice.code);
        }
    }
    m_currentLanguage = NONE;
    INIFile::setLanguageCode(std::string());

    for (const std::string& code : provider.languageOrder()) {
        auto it = m_codeToId.find(code);
        if (it != m_codeToId.end() && it->second != NONE)
            m_order.push_back(it->second);
    }
    // Appends what the provider left out, in id order and even if unavailable: "IT", "EN" gives
    // IT, EN, DE, FR, LA, IN.
    for (int id = DE; id <= IN; ++id)
        if (std::find(m_order.begin(), m_order.end(), LanguageId(id)) == m_order.end())
            m_order.push_back(LanguageId(id));
}

void LanguageManager::setLanguage(LanguageId id)
{
    // Replaced before the comparison below; otherwise NONE right after setup would equal the
    // current language and select nothing.
    if (m_idToCode.size() > 1 && id == NONE)
        id = DEFAULT;
    if (id == m_currentLanguage)
        return;
    if (id == DEFAULT)
        id = m_defaultLanguage;
    // Listeners of this signal still find the old language in currentLanguage() and in the
    // configuration; listeners of languageChanged find the new one in both.
    languageAboutToChange.emit(id);
    m_currentLanguage = id;
    // Language-specific configuration keys follow the current language.
    INIFile::setLanguageCode(codeOf(id));
    languageChanged.emit(id);
}

std::string LanguageManager::codeOf(LanguageId id) const
{
    auto it = m_idToCode.find(id);
    return it == m_idToCode.end() ? std::string() : it->second;
}

std::string LanguageManager::serviceCode() const
{
    const std::string code = codeOf(m_currentLanguage);
    return code.empty() ? std::string("DE") : code;
}

bool LanguageManager::hasLanguage(LanguageId id) const
{
    return m_idToCode.count(id) != 0;
}

LanguageId LanguageManager::idOf(const std::string& code, LanguageId fallback) const
{
    // After setup an empty code is a known one and gives NONE, not the fallback.
    auto it = m_codeToId.find(code);
    return it == m_codeToId.end() ? fallback : it->second;
}

int LanguageManager::availableCount() const
{
    // NONE is subtracted only if present, so the count before setup is 0 and not -1.
    return int(m_idToCode.size()) - (m_idToCode.count(NONE) ? 1 : 0);
}

LanguageId LanguageManager::languageAt(int index) const
{
    if (index < 0)
        throw std::out_of_range("LanguageManager::languageAt: negative index");
    return m_order.at(std::size_t(index));
}

} // namespace LanguageManagement
