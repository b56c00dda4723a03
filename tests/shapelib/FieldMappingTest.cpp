// The field mapping of multilingual shapefiles: built-in entries, the
// language code, entries added at run time.

#include "shapelib/SHPFieldMapping.h"

#include <gtest/gtest.h>

TEST(FieldMapping, LogicalNamesToTheFieldsOfALanguage)
{
    shp::SHPFieldMapping& mapping = shp::SHPFieldMapping::instance();
    mapping.reset();
    struct Case {
        const char* what;
        const char* language;
        const char* logical;
        const char* field;
    } cases[] = {
        { "built-in suffix", "DE", "HTML_IMG", "DE_HTML" },
        { "built-in empty suffix", "DE", "TIP_TXT", "DE_TIP_TXT" },
        { "another language", "EN", "GROUP", "EN_GR" },
        { "no entry", "DE", "COLOR", "COLOR" },
        { "case-sensitive", "DE", "name", "name" },
        { "empty code maps nothing", "", "NAME", "NAME" },
        { "empty code, built-in suffix", "", "HOVER_IMG", "HOVER_IMG" },
    };
    for (const Case& c : cases) {
        mapping.setLanguage(c.language);
        EXPECT_EQ(mapping.fieldName(c.logical), c.field) << c.what;
    }
    // Entries at run time: an empty suffix gives the logical name, a second
    // registration replaces the first.
    mapping.setLanguage("IT");
    mapping.setMapping("LIFT_TYPE", "");
    EXPECT_EQ(mapping.fieldName("LIFT_TYPE"), "IT_LIFT_TYPE");
    mapping.setMapping("LIFT_TYPE", "LT");
    EXPECT_EQ(mapping.fieldName("LIFT_TYPE"), "IT_LT");
    mapping.reset();
    EXPECT_EQ(mapping.language(), "DE");
    EXPECT_EQ(mapping.fieldName("LIFT_TYPE"), "LIFT_TYPE");
}
