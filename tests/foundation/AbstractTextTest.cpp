/*
 * Exercises a text value type that hides either a narrow or a wide string behind one interface.
 * The tests run both kinds through splitting, comparing, slicing, joining and assigning, then
 * judge the result with equals or by its concrete implementation. The helpers reach that
 * implementation with dynamic_cast, so a test can tell which kind a result has as well as what it
 * holds.
 */
#include "foundation/AbstractText.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A part that is not narrow becomes "<wide>" instead of stopping the test, so a wrong kind shows
// up in the vector comparison beside the parts that are right.
std::vector<std::string> narrowParts(const std::vector<AbstractText>& parts)
{
    std::vector<std::string> out;
    for (const AbstractText& p : parts) {
        const auto* impl = dynamic_cast<const StdStringTextImpl*>(&p.impl());
        out.push_back(impl ? impl->text() : "<wide>");
    }
    return out;
}

bool isWide(const AbstractText& t)
{
    return dynamic_cast<const StdWStringTextImpl*>(&t.impl()) != nullptr;
}

TEST(AbstractTextTest, SplitIntoWordsAndLines)
{
    using V = std::vector<std::string>;
    // Runs of separators, and separators at either end, yield no empty parts.
    EXPECT_EQ(narrowParts(StdStringText("  a\tbc  d ").split(AbstractText::Words)), (V { "a", "bc", "d" }));
    EXPECT_EQ(narrowParts(StdStringText("x\n\ny\n").split(AbstractText::Lines)), (V { "x", "y" }));
    EXPECT_EQ(narrowParts(StdStringText("a b\nc d").split(AbstractText::Lines)), (V { "a b", "c d" }));
    EXPECT_EQ(narrowParts(StdStringText("one").split(7)), (V { "one" }));
    EXPECT_TRUE(StdStringText("").split(0).empty());
    EXPECT_TRUE(StdStringText(" \t ").split(0).empty());

    const auto wideParts = StdWStringText(L"  \x00e4\tbc  d ").split(0);
    ASSERT_EQ(wideParts.size(), 3u);
    EXPECT_TRUE(isWide(wideParts[0]));
    EXPECT_TRUE(wideParts[0].equals(StdWStringText(L"\x00e4")));
    EXPECT_TRUE(wideParts[1].equals(StdWStringText(L"bc")));
}

TEST(AbstractTextTest, KindIsKeptAndComparedStrictly)
{
    const StdStringText narrow("abcd");
    const StdWStringText wide(L"abcd");
    EXPECT_FALSE(narrow.equals(wide));
    EXPECT_FALSE(wide.equals(narrow));
    EXPECT_TRUE(narrow.equals(StdStringText("abcd")));
    EXPECT_FALSE(narrow.equals(StdStringText("abce")));

    EXPECT_TRUE(narrow.substr(1, 2).equals(StdStringText("bc")));
    EXPECT_TRUE(wide.space().equals(StdWStringText(L" ")));
    EXPECT_TRUE(isWide(wide.space()));
    EXPECT_TRUE(narrow.empty().equals(StdStringText("")));
    EXPECT_TRUE(wide.concat(StdWStringText(L"ef")).equals(StdWStringText(L"abcdef")));
    // Joining across kinds throws instead of converting, in line with equals, which holds "abcd"
    // and L"abcd" to be different.
    EXPECT_THROW(narrow.concat(wide), std::invalid_argument);
    EXPECT_TRUE(AbstractText().equals(StdStringText("")));
}

TEST(AbstractTextTest, CharactersAreZeroExtendedCodeUnits)
{
    // The hex escape ends at z, so the text holds two bytes. Where char is signed, a plain
    // widening of 0xE4 would give a huge value, not 0xE4.
    const StdStringText narrow("\xE4z");
    EXPECT_EQ(narrow.length(), 2u);
    EXPECT_EQ(narrow.charAt(0), 0xE4u);
    EXPECT_EQ(narrow.charAt(2), 0u);
    const StdWStringText wide(L"\x20AC\U0001D11E");
    // U+1D11E counts as one character only where wchar_t has 32 bits, as on Linux; with 16 bits it
    // would take two units.
    EXPECT_EQ(wide.length(), 2u);
    EXPECT_EQ(wide.charAt(0), 0x20ACu);
    EXPECT_EQ(wide.charAt(1), 0x1D11Eu);
    EXPECT_EQ(wide.charAt(99), 0u);
}

TEST(AbstractTextTest, CopiesAreIndependent)
{
    StdStringText source("keep");
    AbstractText copy(source);
    copy.assign(StdWStringText(L"changed"));
    EXPECT_TRUE(source.equals(StdStringText("keep")));
    EXPECT_TRUE(isWide(copy));

    AbstractText assigned;
    assigned = source;
    source.assign(StdStringText("other"));
    EXPECT_TRUE(assigned.equals(StdStringText("keep")));
    // Self-assignment must not drop the old content before it has been copied.
    assigned.assign(assigned);
    EXPECT_TRUE(assigned.equals(StdStringText("keep")));

    AbstractText moved;
    moved = AbstractText(StdWStringText(L"w"));
    EXPECT_TRUE(moved.equals(StdWStringText(L"w")));
}

} // namespace
