/*
 * Wraps each configuration key in a parameter object and reads it through the process-wide store.
 * The objects are function-local statics, built on first use, so the readers do not depend on the
 * initialisation order of globals in other source files. The values themselves are not kept, so a
 * changed setting shows at the next call.
 */
#include "config/LanguageSettings.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"

namespace language_settings {

namespace {

const ini_parameters::IniParameter<int>& localeLanguageParameter()
{
    static const ini_parameters::IniParameter<int> parameter("LOCALE_LANGUAGE", 42);
    return parameter;
}

const ini_parameters::IniParameter<int>& localeCountryParameter()
{
    static const ini_parameters::IniParameter<int> parameter("LOCALE_COUNTRY", 82);
    return parameter;
}

// Has no default, so translationFile() throws std::runtime_error when the key is missing; ask
// hasTranslationFile() first where the file is optional.
const ini_parameters::IniParameter<std::string>& translationFileParameter()
{
    static const ini_parameters::IniParameter<std::string> parameter("TRANSLATION_FILE");
    return parameter;
}

const ini_parameters::IniParameter<std::string>& translationResourceIdParameter()
{
    static const ini_parameters::IniParameter<std::string> parameter("TRANSLATION_RESOURCE_ID", "");
    return parameter;
}

const ini_parameters::IniParameter<std::string>& languageIdParameter()
{
    static const ini_parameters::IniParameter<std::string> parameter("TRANSLATION_LANGUAGE_ID", "");
    return parameter;
}

const ini_parameters::IniParameter<std::string>& languageOrderParameter()
{
    static const ini_parameters::IniParameter<std::string> parameter("TRANSLATION_LANGUAGE_ORDER");
    return parameter;
}

} // namespace

int localeLanguage()
{
    return localeLanguageParameter().get();
}
int localeCountry()
{
    return localeCountryParameter().get();
}
bool hasTranslationFile()
{
    return ini_parameters::has(INIFile::instance(), translationFileParameter());
}
std::string translationFile()
{
    return translationFileParameter().get();
}
std::string translationResourceId()
{
    return translationResourceIdParameter().get();
}

// A minimum count of 0 means no filling up, so a missing list comes back empty.
std::vector<std::string> languageIds()
{
    return ini_parameters::getParameterList(INIFile::instance(), languageIdParameter(), std::size_t(0));
}

// The parameter has no default and needs none here: with a minimum of 0 no fill value is ever
// asked for.
std::vector<std::string> languageOrder()
{
    return ini_parameters::getParameterList(INIFile::instance(), languageOrderParameter(), std::size_t(0));
}

} // namespace language_settings
