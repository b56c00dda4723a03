#include "config/LanguageSettings.h"

#include "config/INIFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace language_settings {

namespace {

// Typed reads of the keys straight from the process-wide INI store.

// A whole decimal int with an optional sign, as the typed parameters accept.
int intSetting(const char* key, int defaultValue)
{
    const INIFile& store = INIFile::instance();
    if (!store.hasKey(key))
        return defaultValue;
    const std::string text = store.getString(key);
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(begin, &end, 10);
    bool digitsOnly = !text.empty() && text.find_first_not_of("+-0123456789") == std::string::npos;
    if (!digitsOnly || end == begin || *end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        throw std::runtime_error(std::string("value of '") + key +
                                 "' could not be converted to the correct type (bad lexical cast: source type "
                                 "value could not be interpreted as target)");
    return int(value);
}

} // namespace

int localeLanguage() { return intSetting("LOCALE_LANGUAGE", 42); }
int localeCountry() { return intSetting("LOCALE_COUNTRY", 82); }
bool hasTranslationFile() { return INIFile::instance().hasKey("TRANSLATION_FILE"); }
std::string translationFile() { return INIFile::instance().getString("TRANSLATION_FILE"); }
std::string translationResourceId() { return INIFile::instance().getStringOr("TRANSLATION_RESOURCE_ID", std::string()); }
std::vector<std::string> languageIds() { return INIFile::instance().getList("TRANSLATION_LANGUAGE_ID"); }
std::vector<std::string> languageOrder() { return INIFile::instance().getList("TRANSLATION_LANGUAGE_ORDER"); }

} // namespace language_settings
