#pragma once
// The user-interface languages: which exist, which is the default, the order
// of the language menu, and the current one. Every switch is announced on two
// signals: languageAboutToChange (the translator installer puts the new
// catalogues in place) and then languageChanged (views retranslate).
//
// One process-wide manager, GUI thread only (the signals are not thread-safe).

#include "foundation/Callback.h"

#include <map>
#include <string>
#include <vector>

namespace LanguageManagement {

enum LanguageId {
    DE = 0,
    EN = 1,
    IT = 2,
    FR = 3,
    LA = 4,
    IN = 5,
    DEFAULT = 7, // a request for the default language; never current
    NONE = 8 // no language, code ""
};

// The language's name in German, translated into the current language
// (translation context "LanguageManagement"); UTF-8. "" for 7 and 8.
std::string languageName(LanguageId id);

} // namespace LanguageManagement

// What a language provider names as the default: the id when byId is set,
// else the language with that code.
struct LanguageChoice {
    bool byId = true;
    LanguageManagement::LanguageId id = LanguageManagement::NONE;
    std::string code;
};

// Decides which languages exist.
class LanguageProvider {
public:
    virtual ~LanguageProvider() = default;
    virtual bool isAvailable(LanguageManagement::LanguageId id, const std::string& code) = 0;
    virtual LanguageChoice defaultLanguage() = 0;
    virtual std::vector<std::string> languageOrder() = 0;
};

namespace LanguageManagement {

class LanguageManager {
public:
    static LanguageManager& instance();

    // Rebuilds the available languages, the default and the menu order from
    // the provider; the current language becomes NONE without a signal.
    void setup(LanguageProvider& provider);
    // Switches the language. NONE while languages exist, and DEFAULT, select
    // the default language. The id is not checked against the available ones.
    void setLanguage(LanguageId id);

    LanguageId currentLanguage() const { return m_currentLanguage; }
    LanguageId defaultLanguage() const { return m_defaultLanguage; }
    // The code of an available language, "" otherwise.
    std::string codeOf(LanguageId id) const;
    // The language code that requests to outside services carry: the
    // current language's; while the configuration offers no language, the
    // program shows its texts as written, in German, and asks for "DE".
    std::string serviceCode() const;
    // Whether the language is available (NONE always is).
    bool hasLanguage(LanguageId id) const;
    // The id of an available code, else the fallback.
    LanguageId idOf(const std::string& code, LanguageId fallback) const;
    int availableCount() const;
    // The menu order: all six languages after setup. Throws std::out_of_range
    // for an index past its end.
    LanguageId languageAt(int index) const;
    const std::vector<LanguageId>& order() const { return m_order; }

    Callback1<LanguageId>::Signal languageAboutToChange;
    Callback1<LanguageId>::Signal languageChanged;

    LanguageManager(const LanguageManager&) = delete;
    LanguageManager& operator=(const LanguageManager&) = delete;

private:
    LanguageManager() = default;

    std::map<LanguageId, std::string> m_idToCode;
    std::map<std::string, LanguageId> m_codeToId;
    std::vector<LanguageId> m_order;
    LanguageId m_defaultLanguage = NONE;
    LanguageId m_currentLanguage = NONE;
};

} // namespace LanguageManagement
