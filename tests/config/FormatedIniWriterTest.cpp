/*
 * Checks the rules that turn an INIFile into lines of text and the writer that joins their output.
 * A rule holds only keys or a comment and looks the values up in the store when asked for lines.
 * The writer goes through its rules in the order they were added, puts blank lines after each, and
 * sends the result to a string or a file.
 */
#include "config/FormatedIniWriter.h"

#include "config/INIFile.h"
#include "tests/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

INIFile storeWith(const std::vector<std::pair<std::string, std::string>>& entries)
{
    INIFile store;
    for (const auto& e : entries)
        store.setString(e.first, e.second);
    return store;
}

TEST(FormatedIniRules, CommentAndSingleEntry)
{
    const INIFile store = storeWith({ { "A", "b" }, { "KEY", "${A}/x" } });
    // Values are written expanded: "${A}/x" becomes "b/x". A missing key still gets its line, with
    // an empty value.
    EXPECT_EQ(CommentIniRule("Icon scale factor:").lines(store), Lines { "# Icon scale factor:" });
    EXPECT_EQ(SingleEntryIniRule("KEY").lines(store), Lines { "KEY = b/x" });
    EXPECT_EQ(SingleEntryIniRule("MISSING").lines(store), Lines { "MISSING = " });
}

TEST(FormatedIniRules, GroupedEntriesFormNumberedGroups)
{
    const INIFile store = storeWith({ { "A_0", "a0" }, { "A_1", "a1" }, { "B", "b0" }, { "C_0", "${B}!" } });
    // Group n takes the n-th value of each key. The plain B counts as its first value, so B is
    // absent from the second group. The second argument is the number of blank lines between
    // groups. The third only shifts the written numbers: with 5, the value of A_0 comes out as
    // A_5.
    EXPECT_EQ(
        GroupedEntriesIniRule({ "A", "B" }, 1, 0).lines(store), (Lines { "A_0 = a0", "B_0 = b0", "", "A_1 = a1" }));
    EXPECT_EQ(
        GroupedEntriesIniRule({ "A", "B" }, 1, 5).lines(store), (Lines { "A_5 = a0", "B_5 = b0", "", "A_6 = a1" }));
    EXPECT_EQ(
        GroupedEntriesIniRule({ "B", "A" }, 2, 0).lines(store), (Lines { "B_0 = b0", "A_0 = a0", "", "", "A_1 = a1" }));
    EXPECT_EQ(GroupedEntriesIniRule({ "A" }, 0, 0).lines(store), (Lines { "A_0 = a0", "A_1 = a1" }));
    EXPECT_EQ(GroupedEntriesIniRule({ "C" }, 1, 0).lines(store), Lines { "C_0 = b0!" });
    // Without values there are no lines at all, not even blank ones.
    EXPECT_TRUE(GroupedEntriesIniRule({ "X", "Y" }, 1, 0).lines(store).empty());
    EXPECT_TRUE(GroupedEntriesIniRule({}, 1, 0).lines(store).empty());
}

TEST(FormatedIniWriter, BlankLinesFollowEveryRule)
{
    INIFile store;
    FormatedIniWriter writer(2);
    writer.addRule(new CommentIniRule("one"));
    writer.addRule(new CommentIniRule("two"));
    std::string text = "old";
    EXPECT_TRUE(writer.writeToString(store, text));
    // Two blank lines follow the last rule as well, and the earlier content "old" is replaced.
    EXPECT_EQ(text, "# one\n\n\n# two\n\n\n");
}

TEST(FormatedIniWriter, RulesReadTheStoreWhenWritten)
{
    INIFile store;
    FormatedIniWriter writer(1);
    writer.addRule(new CommentIniRule("Layers:"));
    writer.addRule(new GroupedEntriesIniRule({ "LAYER_NAME", "LAYER_FILE" }, 1, 0));
    writer.addRule(new SingleEntryIniRule("SHAPES/ICON_SCALE"));
    // A null rule is accepted and adds nothing, not even its blank line.
    writer.addRule(nullptr);
    // The store is filled only after the rules were added, so the text below proves that nothing
    // was read early.
    store.setString("LAYER_NAME_0", "Huts");
    store.setString("LAYER_FILE_0", "huts.shp");
    store.setString("LAYER_NAME_1", "Lifts");
    store.setString("SHAPES/ICON_SCALE", "1.5");
    std::string text;
    writer.writeToString(store, text);
    EXPECT_EQ(text,
        "# Layers:\n\n"
        "LAYER_NAME_0 = Huts\nLAYER_FILE_0 = huts.shp\n\nLAYER_NAME_1 = Lifts\n\n"
        "SHAPES/ICON_SCALE = 1.5\n\n");
}

TEST(FormatedIniWriter, FileHoldsTheSameTextAsTheString)
{
    configtest::ScratchDir dir;
    const INIFile store = storeWith({ { "A_0", "a0" }, { "A_1", "a1" } });
    FormatedIniWriter writer(1);
    writer.addRule(new CommentIniRule("list"));
    writer.addRule(new GroupedEntriesIniRule({ "A" }, 1, 1));
    std::string text;
    writer.writeToString(store, text);
    const std::string file = dir.path("out.ini");
    // The old content is longer than the new, so a file that was not truncated would keep a tail
    // and fail the comparison.
    dir.write("out.ini", "previous content that is longer than the new one ......................");
    EXPECT_TRUE(writer.writeFile(store, file));
    EXPECT_EQ(configtest::ScratchDir::read(file), text);
    EXPECT_EQ(text, "# list\n\nA_1 = a0\n\nA_2 = a1\n\n");
}

TEST(FormatedIniWriter, UnopenableFileIsReported)
{
    configtest::ScratchDir dir;
    INIFile store;
    FormatedIniWriter writer(0);
    writer.addRule(new CommentIniRule("x"));
    // The parent folders do not exist and are not created, so opening fails.
    const std::string path = dir.path("no/such/dir/out.ini");
    configtest::CapturedLog log(100);
    EXPECT_FALSE(writer.writeFile(store, path));
    EXPECT_NE(log.err().find("[e] Cannot open file " + path + " to create formated ini file"), std::string::npos);
}

} // namespace
