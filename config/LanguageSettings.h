#pragma once
// The configuration keys of the language selection and the translation
// catalogues, read anew at every call.

#include <string>
#include <vector>

namespace language_settings {

int localeLanguage(); // LOCALE_LANGUAGE, default 42 (German)
int localeCountry(); // LOCALE_COUNTRY, default 82 (Germany)
bool hasTranslationFile(); // whether TRANSLATION_FILE is given
std::string translationFile(); // TRANSLATION_FILE
std::string translationResourceId(); // TRANSLATION_RESOURCE_ID, default ""
std::vector<std::string> languageIds(); // list TRANSLATION_LANGUAGE_ID
std::vector<std::string> languageOrder(); // list TRANSLATION_LANGUAGE_ORDER

} // namespace language_settings
