// What a service panel says when its service fails, in the program's
// language: German, and English once the user chose English (the English
// catalogue holds the panels' failure texts).
#include "terrain/base/ServiceFailureText.h"

#include "config/LanguageManager.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

TEST(ServiceFailureText, SaysEachFailureInTheChosenLanguageWithTheAddress)
{
    uitest::application();
    LanguageManagement::LanguageManager& languages = LanguageManagement::LanguageManager::instance();
    const std::string url = "http://user:secret@127.0.0.1:4243/skiroutes/routingtable.xml?idLanguage=EN";
    struct Case {
        ServiceFailure kind;
        const char* german;
        const char* english;
    };
    const Case cases[] = {
        { ServiceFailure::Unreachable, "ist nicht erreichbar oder meldet einen Fehler",
            "cannot be reached or reports an error" },
        { ServiceFailure::BadAnswer, "hat fehlerhaft geantwortet", "gave a faulty answer" },
        { ServiceFailure::TimedOut, "hat nicht innerhalb von 7 s geantwortet", "did not answer within 7 s" },
    };
    for (const LanguageManagement::LanguageId language : { LanguageManagement::DE, LanguageManagement::EN }) {
        languages.setLanguage(language);
        ASSERT_EQ(languages.currentLanguage(), language);
        for (const Case& c : cases) {
            const QString text = serviceFailureText(c.kind, url, 7);
            const char* expected = language == LanguageManagement::EN ? c.english : c.german;
            EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("http://127.0.0.1:4243/skiroutes/routingtable.xml")))
                << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("secret")) || text.contains(QStringLiteral("idLanguage")))
                << text.toStdString();
        }
    }
    languages.setLanguage(LanguageManagement::DE);
}

} // namespace
