#pragma once
// Languages as the configuration lists them: TRANSLATION_LANGUAGE_ID (codes,
// the first one the default) and TRANSLATION_LANGUAGE_ORDER (menu order).

#include "config/LanguageManager.h"

class INIBasedLanguageProvider : public LanguageProvider {
public:
    bool isAvailable(LanguageManagement::LanguageId id, const std::string& code) override;
    LanguageChoice defaultLanguage() override;
    std::vector<std::string> languageOrder() override;
};
