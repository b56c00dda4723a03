/*
 * Answers language queries from the lists in language_settings, fetched again at each call.
 */
#include "config/INIBasedLanguageProvider.h"

#include "config/LanguageSettings.h"

#include <algorithm>

// The numeric id is ignored; the code must match a listed one exactly, including case.
bool INIBasedLanguageProvider::isAvailable(LanguageManagement::LanguageId, const std::string& code)
{
    const std::vector<std::string> codes = language_settings::languageIds();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

LanguageChoice INIBasedLanguageProvider::defaultLanguage()
{
    const std::vector<std::string> codes = language_settings::languageIds();
    LanguageChoice choice;
    // With no codes listed the choice is made by id, as NONE, because there is no first code to
    // name.
    if (codes.empty()) {
        choice.byId = true;
        choice.id = LanguageManagement::NONE;
    } else {
        choice.byId = false;
        choice.code = codes.front();
    }
    return choice;
}

std::vector<std::string> INIBasedLanguageProvider::languageOrder()
{
    return language_settings::languageOrder();
}
