/*
 * Checks the diagnostic text that an exception builds from the values streamed into it: the type
 * name first, then lines for reason, file and function that fall back to a placeholder when no
 * value is attached. The last test throws and catches through different base types, showing that
 * the same values stay reachable for boost and std handlers.
 */
#include "foundation/Exception.h"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

namespace velmarok_test {
// Sits in a named namespace because the test below expects the qualified name
// velmarok_test::TileLoadError in the text.
class TileLoadError : public utils::Exception { };
} // namespace velmarok_test

namespace {

using utils::Exception;

TEST(ExceptionTest, WithoutValuesEveryLineHasItsFallback)
{
    EXPECT_EQ(Exception().diagnosticText(),
        "Exception Type: utils::Exception\n"
        "Reason: <undefined>\n"
        "File: <unknown>\n"
        "Function: <unknown>");
}

TEST(ExceptionTest, AllValuesAppearInOrder)
{
    const Exception e = Exception() << Exception::ReasonTag("index damaged") << Exception::FileNameTag("store.cpp")
                                    << Exception::LineNumberTag(42) << Exception::FunctionTag("Store::open");
    EXPECT_EQ(e.diagnosticText(),
        "Exception Type: utils::Exception\n"
        "Reason: index damaged\n"
        "File: store.cpp:42\n"
        "Function: Store::open");
}

TEST(ExceptionTest, FileLineCombinations)
{
    struct Case {
        const char* file;
        int line;
        // Tells an absent line number from an attached 0, which is printed as ":0"; a -1 is
        // attached too but stays out of the text.
        bool hasLine;
        const char* expected;
    };
    const Case cases[] = {
        { nullptr, 42, true, "File: <unknown>:42\n" },
        { "a.cpp", -1, true, "File: a.cpp\n" },
        { nullptr, -1, true, "File: <unknown>\n" },
        { "a.cpp", 0, false, "File: a.cpp\n" },
        { "a.cpp", 0, true, "File: a.cpp:0\n" },
    };
    for (const Case& c : cases) {
        Exception e;
        if (c.file)
            e << Exception::FileNameTag(c.file);
        if (c.hasLine)
            e << Exception::LineNumberTag(c.line);
        // The leading newline pins the match to the start of a line, and the newline ending each
        // expected text rules out an extra ":0".
        EXPECT_NE(e.diagnosticText().find(std::string("\n") + c.expected), std::string::npos) << e.diagnosticText();
    }
}

TEST(ExceptionTest, DerivedClassIsNamedAndCatchableAsBoostAndStd)
{
    try {
        throw velmarok_test::TileLoadError() << Exception::ReasonTag("no tiles");
    } catch (const Exception& e) {
        // rfind from position 0 is a prefix test.
        EXPECT_EQ(e.diagnosticText().rfind("Exception Type: velmarok_test::TileLoadError\nReason: no tiles\n", 0), 0u)
            << e.diagnosticText();
    }
    try {
        throw Exception() << Exception::ReasonTag("boom");
    } catch (const boost::exception& e) {
        const std::string* reason = boost::get_error_info<Exception::ReasonTag>(e);
        ASSERT_NE(reason, nullptr);
        EXPECT_EQ(*reason, "boom");
    }
    try {
        throw Exception() << Exception::ReasonTag("boom");
    } catch (const std::exception& e) {
        // what() gives the bare reason, without the label.
        EXPECT_STREQ(e.what(), "boom");
    }
}

} // namespace
