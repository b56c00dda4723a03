/*
 * Checks the INI store from parsing to saving. Text comes in from a stream or a file and is kept
 * unexpanded under flat keys such as "S/K"; variables are resolved each time a value is read, and
 * the typed reads, lists and localized reads build on that. Tests that look at messages create a
 * CapturedLog before the call they watch, since it sees only what is written during its life. The
 * language code and the installed store are process-wide, so the tests that change them put a
 * neutral value back at the end.
 */
#include "config/INIFile.h"
#include "config/INIFileWin32.h"
#include "config/Tokenize.h"

#include "ConfigTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using configtest::CapturedLog;
using configtest::ScratchDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Loads from memory, so most tests need no file. Include lines in such text still work when they
// name a full path.
INIFile parse(const std::string& text)
{
    INIFile ini;
    std::istringstream in(text);
    ini.loadFromStream(in);
    return ini;
}

// Shows the stored values with their references unexpanded, one "KEY = value" line each in key
// order, which makes a whole store comparable as one string.
std::string dump(const INIFile& ini)
{
    std::ostringstream out;
    ini.toText(out);
    return out.str();
}

// Moves on by one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t countOf(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    for (size_t pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos + 1))
        ++n;
    return n;
}

} // namespace

// ---------------------------------------------------------------- syntax

TEST(INIFileSyntax, LinesMakeTheExpectedEntries)
{
    struct Case {
        const char* text;
        const char* entries; // toText of the result
    };
    // The first equals sign splits a line, so "K = V = W" has the value "V = W". A section becomes
    // the prefix of its keys. GLOBAL in capitals or an empty name removes the prefix, while
    // "global" is an ordinary section. A # starts a comment only at the beginning of a line, so "a
    // # b" is kept whole. Lines under USER_SETTINGS make no entries, even with an equals sign.
    const Case cases[] = {
        { "K=V", "K = V\n" },
        { "[S]\nK=V", "S/K = V\n" },
        { "[S]\nK = V = W", "S/K = V = W\n" },
        { "[S]\n= V", "S/ = V\n" },
        { "[S]\nno equals sign here", "" },
        { "K =", "K = \n" },
        { "  [ GLOBAL ]\nK=V", "K = V\n" },
        { "[S]\n[GLOBAL]\nK=V", "K = V\n" },
        { "[global]\nK=V", "global/K = V\n" },
        { "[S]\n[]\nK=V", "K = V\n" },
        { "[S] trailing text\nK=V", "S/K = V\n" },
        { "[ Open section\nK=V", "Open section/K = V\n" },
        { "# comment = x\n  # indented = y\nK = a # b", "K = a # b\n" },
        { "\t K \t=\t V \t\r\n", "K = V\n" },
        { "K = \rV", "K = \rV\n" },
        { "   \n\t\nK=V\n\n", "K = V\n" },
        { "A = 1\n[USER_SETTINGS]\nX = 2\nname\n[T]\nB = 3", "A = 1\nT/B = 3\n" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(dump(parse(c.text)), c.entries) << "text: " << c.text;
}

TEST(INIFileSyntax, UserSettingsCollectsTrimmedLines)
{
    // Lines of this section are kept whole, so "A = 1" is one name and not a key with a value.
    // Blank lines and comments are left out, and the next section header ends the collection.
    INIFile ini = parse("[USER_SETTINGS]\n  A = 1 \nplain name\n\n# comment\n[S]\nK=V\n");
    EXPECT_THAT(ini.userSettings(), ElementsAre("A = 1", "plain name"));
    EXPECT_THAT(ini.keys(), ElementsAre("S/K"));

    // A load replaces entries but keeps the names; clear() drops both.
    std::istringstream in("X=1");
    ini.loadFromStream(in);
    EXPECT_THAT(ini.keys(), ElementsAre("X"));
    EXPECT_EQ(ini.userSettings().size(), 2u);
    ini.clear();
    EXPECT_THAT(ini.keys(), IsEmpty());
    EXPECT_THAT(ini.userSettings(), IsEmpty());
}

TEST(INIFileSyntax, TrimKeepsALeadingCarriageReturn)
{
    // A carriage return is removed at the end of the text, where CRLF files leave it, but not at
    // the start. "\r a" therefore stays as it is: the blank behind the return is no longer
    // leading.
    EXPECT_EQ(INIFile::trim(" \t a b \t\r "), "a b");
    EXPECT_EQ(INIFile::trim("\r a"), "\r a");
    EXPECT_EQ(INIFile::trim(" \t\r"), "");
    EXPECT_EQ(INIFile::trim(""), "");
}

TEST(INIFileSyntax, KeysAreOrderedByUnsignedBytes)
{
    // The order is B (0x42), a (0x61), b (0x62), then 0xC3. Compared as signed characters, 0xC3
    // would be negative and come first.
    INIFile ini = parse("b=1\n\xC3\xA4=2\nB=3\na=4");
    EXPECT_THAT(ini.keys(), ElementsAre("B", "a", "b", "\xC3\xA4"));
}

TEST(INIFileSyntax, ParseLineKeepsTheCallersSection)
{
    INIFile ini;
    // The current section lives in the caller's string and not in the store. The same string has
    // to be passed for each line, or later keys lose their prefix.
    std::string section;
    ini.parseLine("[NET]", section);
    EXPECT_EQ(section, "NET");
    ini.parseLine("PORT = 80", section);
    EXPECT_EQ(ini.getString("NET/PORT"), "80");
}

// ---------------------------------------------------------------- duplicates

TEST(INIFileDuplicates, DifferentValueWarnsAtLevel50WithBothValues)
{
    // Level 50 is just enough for this warning. Repeating the same value is silent, so the three
    // lines produce one message, for the change from "old" to "new".
    CapturedLog log(50);
    INIFile ini = parse("[S]\nK = old\nK = old\nK = new\n");
    EXPECT_EQ(ini.getString("S/K"), "new");
    EXPECT_EQ(countOf(log.err(), "conflicting"), 1u) << log.err();
    EXPECT_THAT(log.err(),
        HasSubstr("[w 50] INIFile: conflicting entries, overwriting key S/K with value new, old setting was old\n"));
}

TEST(INIFileDuplicates, NoWarningBelowThreshold50)
{
    // The threshold affects the message only; the later value still wins.
    CapturedLog log(49);
    INIFile ini = parse("K = a\nK = b\n");
    EXPECT_EQ(ini.getString("K"), "b");
    EXPECT_EQ(log.err(), "");
}

TEST(INIFileDuplicates, SecretValuesAreNotLogged)
{
    // The message still names the key, so the conflict can be found, but leaves out both the old
    // and the new value.
    CapturedLog log(100);
    parse("[NETWORK]\nPROXY_PASSWORD = hunter2\nPROXY_PASSWORD = swordfish\n");
    EXPECT_THAT(log.err(), HasSubstr("overwriting key NETWORK/PROXY_PASSWORD"));
    EXPECT_THAT(log.err(), Not(HasSubstr("hunter2")));
    EXPECT_THAT(log.err(), Not(HasSubstr("swordfish")));
}

// ---------------------------------------------------------------- includes

TEST(INIFileInclude, IncludedFileHasItsOwnSections)
{
    ScratchDir dir;
    // The included file starts without a section, so TOP gets no prefix, and its INNER does not
    // leak out: B still belongs to OUTER. Including the same file a second time is allowed,
    // because the first include has ended by then. The indented marker works as well.
    std::string inc = dir.write("inc.ini", "TOP = 1\n[INNER]\nX = 2\n");
    std::string main = dir.write("main.ini", "[OUTER]\nA = 1\n#!include " + inc + "\nB = 2\n  #!include " + inc + "\n");
    INIFile ini;
    ASSERT_TRUE(ini.load(main));
    EXPECT_EQ(dump(ini), "INNER/X = 2\nOUTER/A = 1\nOUTER/B = 2\nTOP = 1\n");
}

TEST(INIFileInclude, OnlyTheExactMarkerIncludes)
{
    ScratchDir dir;
    std::string inc = dir.write("inc.ini", "X = 1\n");
    // The marker must be "#!include" followed by a space. With a tab, with no gap, or with a blank
    // after the #, the line is an ordinary comment.
    for (const std::string& line : { "#!include\t" + inc, "#!include" + inc, "# !include " + inc }) {
        INIFile ini = parse(line + "\n");
        EXPECT_THAT(ini.keys(), IsEmpty()) << line;
    }
}

TEST(INIFileInclude, MissingIncludeChangesNothingAndWritesNothing)
{
    CapturedLog log(100);
    // The include is passed over without a message even at threshold 100, and reading goes on with
    // the next line.
    INIFile ini = parse("A = 1\n#!include /nonexistent/folder/missing.ini\nB = 2\n");
    EXPECT_THAT(ini.keys(), ElementsAre("A", "B"));
    EXPECT_EQ(log.err(), "");
}

TEST(INIFileInclude, OnlyRegularFilesAreRead)
{
    // A device that never ends, a folder and a device without data: each
    // include is skipped, and a plain load of them fails at once.
    for (const char* name : { "/dev/zero", "/dev/null", "/" }) {
        INIFile ini = parse(std::string("A = 1\n#!include ") + name + "\nB = 2\n");
        EXPECT_THAT(ini.keys(), ElementsAre("A", "B")) << name;
        // Only the direct load reports failure through its result; an include of the same path has
        // no way to tell the caller.
        INIFile direct;
        EXPECT_FALSE(direct.load(name)) << name;
    }
}

TEST(INIFileInclude, WindowsSeparatorsAndTrailingBlanksAreAccepted)
{
    ScratchDir dir;
    dir.write("inc.ini", "X = 1\n");
    std::string name = dir.path("inc.ini");
    std::string windows = name;
    // Backslashes are turned back into slashes before the file is opened, and the blanks and
    // carriage return after the name are cut off.
    std::replace(windows.begin(), windows.end(), '/', '\\');
    INIFile ini = parse("#!include " + windows + "  \r\n");
    EXPECT_EQ(ini.getString("X"), "1");
}

TEST(INIFileInclude, FileIncludingItselfIsReadOnceWithAnError)
{
    ScratchDir dir;
    std::string self = dir.path("self.ini");
    // The file being loaded counts as open, so its own include is refused at the first attempt.
    // Only that line is skipped; B after it is still read.
    dir.write("self.ini", "A = 1\n#!include " + self + "\nB = 2\n");
    CapturedLog log(100);
    INIFile ini;
    ASSERT_TRUE(ini.load(self));
    EXPECT_THAT(ini.keys(), ElementsAre("A", "B"));
    EXPECT_EQ(countOf(log.err(), "[e] INIFile: include of " + self + " skipped"), 1u) << log.err();
}

TEST(INIFileInclude, IncludeCycleStopsWithAnError)
{
    ScratchDir dir;
    std::string a = dir.path("a.ini"), b = dir.path("b.ini"), c = dir.path("c.ini");
    dir.write("a.ini", "A = 1\n#!include " + b + "\n");
    dir.write("b.ini", "B = 1\n#!include " + c + "\n");
    // The detour through "/./" spells the path of b.ini differently. Comparing the names as plain
    // text would miss the cycle, so both spellings must be recognised as one file.
    dir.write("c.ini", "C = 1\n#!include " + dir.root() + "/./b.ini\n");
    CapturedLog log(100);
    // Read from a stream, so the outermost text is no file: the cycle is b, c, b.
    std::istringstream in("#!include " + a + "\n");
    INIFile ini;
    ini.loadFromStream(in);
    EXPECT_THAT(ini.keys(), ElementsAre("A", "B", "C"));
    EXPECT_THAT(log.err(), HasSubstr("includes itself, directly or through other files"));
    // A single error: the chain stops at the first repeated file, after all three keys have been
    // read.
    EXPECT_EQ(countOf(log.err(), "[e]"), 1u) << log.err();
}

TEST(INIFileInclude, ChainsDeeperThanTheLimitStop)
{
    ScratchDir dir;
    // Five files more than the limit, each with one key and an include of the next; the last one
    // ends the chain.
    const int files = static_cast<int>(INIFile::kMaxIncludeDepth) + 5;
    for (int i = 0; i < files; ++i) {
        std::string next = i + 1 < files ? "#!include " + dir.path("f" + std::to_string(i + 1) + ".ini") + "\n" : "";
        dir.write("f" + std::to_string(i) + ".ini", "K" + std::to_string(i) + " = 1\n" + next);
    }
    CapturedLog log(100);
    INIFile ini;
    ASSERT_TRUE(ini.load(dir.path("f0.ini")));
    // One key per file that was read, so the number of keys is the depth reached. The file passed
    // to load() counts as the first level.
    EXPECT_EQ(ini.keys().size(), INIFile::kMaxIncludeDepth);
    EXPECT_THAT(log.err(), HasSubstr("includes nested deeper than"));
}

// ---------------------------------------------------------------- expansion

TEST(INIFileExpansion, ReferencesResolveAtReadTime)
{
    struct Case {
        const char* raw;
        const char* expanded;
    };
    // Inner references are resolved first: "${A_${B}}" becomes "${A_1}" and then "nested". A name
    // ends at the first closing brace, so "${{A}}" looks up the unknown name "{A", which gives
    // nothing, and the last brace remains. Unknown names give empty text, while a reference that
    // is never closed stays as written.
    const Case cases[] = {
        { "${A}/y", "x/y" },
        { "${ A }", "x" },
        { "${UNKNOWN}", "" },
        { "a}b", "a}b" },
        { "${A", "${A" },
        { "$A", "$A" },
        { "tail $", "tail $" },
        { "${A_${B}}", "nested" },
        { "${A}${A}", "xx" },
        { "${DOLLAR}{A}", "x" }, // the inserted value is scanned again
        { "${{A}}", "}" },
        { "{${A}}", "{x}" },
    };
    INIFile ini = parse("A = x\nB = 1\nA_1 = nested\nDOLLAR = $\n");
    for (const Case& c : cases) {
        // V is overwritten for each case, while the four entries it refers to stay the same.
        ini.setString("V", c.raw);
        EXPECT_EQ(ini.getString("V"), c.expanded) << "raw: " << c.raw;
    }
}

TEST(INIFileExpansion, LaterSetStringShowsInLaterReads)
{
    INIFile ini = parse("A = x\nB = ${A}/y\n");
    EXPECT_EQ(ini.getString("B"), "x/y");
    // Expansion results are not kept anywhere: changing A is enough to change what B reads as.
    ini.setString("A", "z");
    EXPECT_EQ(ini.getString("B"), "z/y");
    EXPECT_EQ(ini.entries().at("B"), "${A}/y"); // never rewritten
    std::ostringstream text;
    ini.toText(text);
    EXPECT_THAT(text.str(), HasSubstr("B = ${A}/y\n"));
}

TEST(INIFileExpansion, CyclesStopWithAnErrorAndLeaveTheReferenceUnexpanded)
{
    struct Case {
        const char* text;
        const char* key;
        const char* value;
        const char* chain;
    };
    // A reference to a key that is still being expanded stays as text, and what was gathered
    // before it is kept. For "1${B}", "2${C}" and "3${A}", reading A gives 1, 2, 3 and then the
    // unresolved "${A}". The chain in the message begins with the key that was asked for, even if,
    // like X, it is not part of the cycle itself.
    const Case cases[] = {
        { "A = ${A}", "A", "${A}", "A -> A" },
        { "A = pre ${ A } post", "A", "pre ${ A } post", "A -> A" },
        { "A = ${B}\nB = ${A}", "A", "${A}", "A -> B -> A" },
        { "A = 1${B}\nB = 2${C}\nC = 3${A}", "A", "123${A}", "A -> B -> C -> A" },
        { "X = ${A}\nA = ${B}\nB = ${A}", "X", "${A}", "X -> A -> B -> A" },
        { "N = ${A_${N}}", "N", "${A_${N}}", "N -> N" },
    };
    for (const Case& c : cases) {
        // Each case captures its own log, so a message from an earlier case cannot satisfy the
        // check.
        CapturedLog log(100);
        INIFile ini = parse(c.text);
        EXPECT_EQ(ini.getString(c.key), c.value) << c.text;
        EXPECT_THAT(log.err(), HasSubstr(std::string("[e] INIFile: variable reference cycle ") + c.chain)) << c.text;
    }
}

TEST(INIFileExpansion, CycleErrorIsNotWrittenAtErrorThresholdZero)
{
    // The threshold silences the message only. The cycle is still stopped and gives the same text.
    CapturedLog log(0);
    INIFile ini = parse("A = ${A}");
    EXPECT_EQ(ini.getString("A"), "${A}");
    EXPECT_EQ(log.err(), "");
}

TEST(INIFileExpansion, TooManyOpenReferencesStop)
{
    CapturedLog log(100);
    INIFile ini;
    std::string raw;
    // 300 openings are more than the 256 allowed. The text comes back untouched, so the one
    // reference that could be resolved is not replaced either.
    for (int i = 0; i < 300; ++i)
        raw += "${";
    raw += "A}";
    ini.setString("A", "x");
    ini.setString("V", raw);
    EXPECT_EQ(ini.getString("V"), raw); // stopped before any "}" was seen
    EXPECT_THAT(log.err(), HasSubstr("[e] Maximum recursion depth reached...\n"));

    // 256 open references are still fine.
    std::string ok;
    for (int i = 0; i < 256; ++i)
        ok += "${";
    ini.setString("W", ok + "A}");
    // The innermost "${A}" becomes "x". The other 255 openings have no closing brace and remain,
    // which is the text without its first two characters.
    EXPECT_EQ(ini.getString("W"), ok.substr(2) + "x");
}

TEST(INIFileExpansion, LongChainsStopAtTheDepthLimit)
{
    INIFile ini;
    // Builds a chain from K0 to K400 in which each key refers to the next. Setting K300 to a plain
    // value cuts it, so reading K100 needs only 200 steps.
    for (int i = 0; i < 400; ++i)
        ini.setString("K" + std::to_string(i), "${K" + std::to_string(i + 1) + "}");
    ini.setString("K400", "end");
    ini.setString("K300", "end");
    EXPECT_EQ(ini.getString("K100"), "end"); // 200 levels

    CapturedLog log(100);
    // Restores the link, so K0 now needs 400 levels. The read stops on the way and leaves a
    // reference in the result.
    ini.setString("K300", "${K301}");
    EXPECT_THAT(ini.getString("K0"), HasSubstr("${K"));
    EXPECT_THAT(log.err(), HasSubstr("Maximum recursion depth reached..."));
}

TEST(INIFileExpansion, ExponentialGrowthIsBounded)
{
    // Each level doubles the text of the one below: 2^56 bytes if unbounded.
    INIFile ini;
    // 65536 is 2^16, so level 4 already makes 2^20 = 1048576 bytes, the limit named in the
    // message. Reading level 40 has to stop long before its full size is built.
    ini.setString("L0", std::string(65536, 'x'));
    for (int i = 1; i <= 40; ++i) {
        std::string below = "${L" + std::to_string(i - 1) + "}";
        ini.setString("L" + std::to_string(i), below + below);
    }
    CapturedLog log(100);
    std::string value = ini.getString("L40");
    EXPECT_LE(value.size(), INIFile::kMaxExpandedBytes);
    EXPECT_THAT(log.err(), HasSubstr("[e] INIFile: variable expansion stopped: the text would exceed 1048576 bytes"));

    // Many references to empty values stop on the count instead.
    ini.setString("E0", "");
    for (int i = 1; i <= 40; ++i) {
        std::string below = "${E" + std::to_string(i - 1) + "}";
        ini.setString("E" + std::to_string(i), below + below);
    }
    EXPECT_THAT(ini.getString("E40"), HasSubstr("${E39}")); // the rest stays unexpanded
    EXPECT_THAT(log.err(), HasSubstr("stopped after 4096 references"));
}

TEST(INIFileExpansion, ExpandVariablesOnAnyText)
{
    INIFile ini = parse("BASE_DIR = /opt/v\n");
    // Expands text that is not an entry of the store, using the store's values.
    EXPECT_EQ(ini.expandVariables("${BASE_DIR}/data"), "/opt/v/data");
}

// ---------------------------------------------------------------- typed reads

TEST(INIFileReads, ConversionsFollowTheCLibrary)
{
    // Numbers are read up to the first character that does not fit: "12abc" gives 12 and "2.5e1x"
    // gives 25. References are expanded before the conversion, so "${TWO}0" is read as "20".
    // Missing keys read as zero, false or empty text.
    INIFile ini = parse("T = true\nTWO = 2\nMIX = 12abc\nNEG = -7\nR = 2.5e1x\nREF = ${TWO}0\n");
    EXPECT_TRUE(ini.getBool("T"));
    EXPECT_TRUE(ini.getBool("TWO"));
    EXPECT_EQ(ini.getInt("MIX"), 12);
    EXPECT_EQ(ini.getInt("NEG"), -7);
    EXPECT_EQ(ini.getInt("REF"), 20);
    EXPECT_FLOAT_EQ(ini.getReal("R"), 25.0f);
    EXPECT_DOUBLE_EQ(ini.getDouble("R"), 25.0);
    EXPECT_EQ(ini.getInt("MISSING"), 0);
    EXPECT_FALSE(ini.getBool("MISSING"));
    EXPECT_EQ(ini.getString("MISSING"), "");
    EXPECT_EQ(ini.getReal("MISSING"), 0.0f);
}

TEST(INIFileReads, YesNoWordsAndWholeNumbersReadAsBooleansOtherTextsWarnAndGiveTheDefault)
{
    INIFile ini = parse("A = true\nB = FALSE\nC = Yes\nD = no\nE = 1\nF = 0\nG = -1\nH = maybe\nI = 12abc\n"
                        "J =\n");
    struct Case {
        const char* key;
        int expected; // -1: not a yes/no value, the default
    };
    // Whole numbers count as true unless zero, so -1 is true. "12abc" is refused here although
    // getInt() would read 12 from it. J exists with an empty value, which is no yes/no word either
    // and so gives the default together with a warning.
    for (const Case& c : { Case { "A", 1 }, Case { "B", 0 }, Case { "C", 1 }, Case { "D", 0 }, Case { "E", 1 },
             Case { "F", 0 }, Case { "G", 1 }, Case { "H", -1 }, Case { "I", -1 }, Case { "J", -1 } }) {
        // Trying both defaults shows that a bad value gives the default passed in and not a fixed
        // answer, and that a good value ignores it.
        for (bool fallback : { false, true }) {
            CapturedLog log(1);
            const bool value = ini.getBoolOr(c.key, fallback);
            EXPECT_EQ(value, c.expected < 0 ? fallback : c.expected == 1) << c.key;
            if (c.expected < 0)
                EXPECT_THAT(log.err(), HasSubstr(std::string("'") + c.key + " = ")) << c.key;
            else
                EXPECT_EQ(log.err(), "") << c.key;
        }
    }
    CapturedLog log(1);
    // The read without a default behaves as if false had been given, and it warns in the same way.
    EXPECT_FALSE(ini.getBool("H"));
    EXPECT_THAT(log.err(), HasSubstr("'H = maybe' is not a yes/no value (true/false, yes/no, 1/0): using false"));
}

TEST(INIFileReads, DefaultsOnlyForMissingKeys)
{
    INIFile ini = parse("EMPTY =\nB = 0\nF = 1.5\n");
    // A key with an empty value is present, so its empty text is returned and not the default.
    EXPECT_EQ(ini.getStringOr("EMPTY", "d"), "");
    EXPECT_EQ(ini.getStringOr("NONE", "d"), "d");
    EXPECT_FALSE(ini.getBoolOr("B", true));
    EXPECT_TRUE(ini.getBoolOr("NONE", true));
    EXPECT_FLOAT_EQ(ini.getFloatOr("F", 9.0f), 1.5f);
    EXPECT_FLOAT_EQ(ini.getFloatOr("NONE", 9.0f), 9.0f);
    EXPECT_DOUBLE_EQ(ini.getDoubleOr("F", 9.0), 1.5);
    EXPECT_DOUBLE_EQ(ini.getDoubleOr("NONE", 9.0), 9.0);
}

TEST(INIFileReads, IntClampedOnlyWhenTheDefaultLiesInTheRange)
{
    struct Case {
        const char* value; // nullptr: key missing
        int def, min, max, expected;
    };
    // The limits apply only if the default lies within them. With default 5, the value 15 is cut
    // to 10; with default 50 it stays 15. A missing key gives the default unchanged, even outside
    // the range. "abc" reads as 0 and is then raised to the minimum of 1.
    const Case cases[] = {
        { "15", 5, 0, 10, 10 },
        { "-3", 5, 0, 10, 0 },
        { "7", 5, 0, 10, 7 },
        { "15", 50, 0, 10, 15 },
        { "-3", -1, 0, 10, -3 },
        { nullptr, 50, 0, 10, 50 },
        { nullptr, 5, 0, 10, 5 },
        { "abc", 5, 1, 10, 1 },
    };
    for (const Case& c : cases) {
        INIFile ini;
        if (c.value)
            ini.setString("K", c.value);
        EXPECT_EQ(ini.getIntClamped("K", c.def, c.min, c.max), c.expected)
            << (c.value ? c.value : "(missing)") << " default " << c.def;
    }
}

TEST(INIFileReads, SetIntEraseAndHasKey)
{
    INIFile ini;
    EXPECT_TRUE(ini.setInt("N", -42));
    // Numbers are stored as decimal text like other values.
    EXPECT_EQ(ini.entries().at("N"), "-42");
    EXPECT_TRUE(ini.hasKey("N"));
    EXPECT_TRUE(ini.erase("N"));
    // The result tells whether there was something to erase, so the second call returns false.
    EXPECT_FALSE(ini.erase("N"));
    EXPECT_FALSE(ini.hasKey("N"));
    // Written as a subtraction because 2147483648 does not fit an int, and the minus sign is
    // applied only after the number is read.
    EXPECT_EQ(int_to_string(-2147483647 - 1), "-2147483648");
}

// ---------------------------------------------------------------- lists

TEST(INIFileLists, IndexedKeysThenPlainKey)
{
    struct Case {
        const char* text;
        std::vector<std::string> list;
    };
    // Numbered keys count from 0 and stop at the first gap, so L_3 is not reached when L_2 is
    // missing. The plain key is used only if there is no L_0. Without either of them the list is
    // empty, even if L_1 exists. The elements are expanded like single values.
    const Case cases[] = {
        { "L_0 = a\nL_1 = b\nL = c", { "a", "b" } },
        { "L = c", { "c" } },
        { "L_0 = a\nL_1 = b\nL_3 = d", { "a", "b" } },
        { "L_1 = b", {} },
        { "L_1 = b\nL = c", { "c" } },
        { "X = 1\nL_0 = ${X}", { "1" } },
        { "", {} },
    };
    for (const Case& c : cases) {
        INIFile ini = parse(c.text);
        EXPECT_EQ(ini.getList("L"), c.list) << c.text;
        // The version that fills a vector replaces its content, so "old" must be gone even when
        // the list is empty.
        std::vector<std::string> filled = { "old" };
        ini.getList("L", filled);
        EXPECT_EQ(filled, c.list) << c.text;
    }
}

TEST(INIFileLists, HasIndexedKeyAndBaseKeys)
{
    INIFile ini = parse("L_0 = a\nL_1 = b\nM_2 = c\nN = d\nO_ = e\nP_x1 = f\nQ_0_0 = g\n");
    EXPECT_TRUE(ini.hasIndexedKey("L"));
    EXPECT_FALSE(ini.hasIndexedKey("M"));
    // L_0 and L_1 are reported once, as L. M_2 stays whole because M has no element 0. Only the
    // last number is removed, so Q_0_0 gives Q_0, and endings that are not numbers, as in O_ and
    // P_x1, are left alone.
    EXPECT_THAT(ini.baseKeys(), ElementsAre("L", "M_2", "N", "O_", "P_x1", "Q_0"));
}

// ---------------------------------------------------------------- language

TEST(INIFileLanguage, LocalizedKeysFollowTheLanguageCode)
{
    INIFile ini = parse("HELP_PAGE = de.html\nHELP_PAGE_EN = en.html\nTITLE = Titel\n");
    // The language code is static and holds for all stores. It is set at the start so the test
    // does not depend on earlier ones, and cleared at the end so later tests do not read the _EN
    // keys.
    INIFile::setLanguageCode("");
    EXPECT_EQ(INIFile::localizedKey("HELP_PAGE"), "HELP_PAGE");
    EXPECT_EQ(ini.getLocalizedString("HELP_PAGE"), "de.html");

    INIFile::setLanguageCode("EN");
    EXPECT_EQ(INIFile::languageCode(), "EN");
    EXPECT_EQ(INIFile::localizedKey("HELP_PAGE"), "HELP_PAGE_EN");
    EXPECT_EQ(ini.getLocalizedString("HELP_PAGE"), "en.html");
    EXPECT_EQ(ini.getLocalizedString("TITLE"), "Titel"); // falls back to the plain key
    EXPECT_EQ(ini.getLocalizedString("NONE"), "");
    INIFile::setLanguageCode("");
}

// ---------------------------------------------------------------- files

TEST(INIFileFiles, SaveWritesNoSectionsAndLoadsBackTheSameEntries)
{
    ScratchDir dir;
    INIFile ini = parse("ROOT = r\n[S]\nK = ${ROOT}/v\nPADDED =   x  \n[T]\nL_0 = a = b\n");
    std::string path = dir.path("saved.ini");
    ASSERT_TRUE(ini.save(path));
    // The section is written as part of the key, and references are saved unexpanded, so they
    // still follow later changes of ROOT after loading. The blanks around "x" were already lost
    // when the text was parsed.
    EXPECT_EQ(ScratchDir::read(path), "ROOT = r\nS/K = ${ROOT}/v\nS/PADDED = x\nT/L_0 = a = b\n");

    INIFile back;
    // A successful load replaces what was there. If this entry survived, the comparison of the two
    // stores would fail.
    back.setString("STALE", "1");
    ASSERT_TRUE(back.load(path));
    EXPECT_EQ(back.entries(), ini.entries());
    EXPECT_EQ(back.getString("S/K"), "r/v");
}

TEST(INIFileFiles, ValuesLoseSurroundingBlanksOnRead)
{
    INIFile ini;
    // setString() does not trim, and the blanks are lost only when the saved line is parsed again.
    // Values that need blanks at either end do not survive a save and a load.
    ini.setString("K", "  v  ");
    ScratchDir dir;
    ASSERT_TRUE(ini.save(dir.path("f.ini")));
    INIFile back;
    ASSERT_TRUE(back.load(dir.path("f.ini")));
    EXPECT_EQ(back.getString("K"), "v");
}

TEST(INIFileFiles, CrLfFilesLoadLikeLfFiles)
{
    ScratchDir dir;
    INIFile ini;
    // The last line has no line end and must still be read.
    ASSERT_TRUE(ini.load(dir.write("crlf.ini", "[S]\r\nK = v\r\nL = w")));
    EXPECT_EQ(dump(ini), "S/K = v\nS/L = w\n");
}

TEST(INIFileFiles, UnreadablePathsFailAndKeepTheStore)
{
    ScratchDir dir;
    INIFile ini = parse("KEEP = 1\n");
    CapturedLog log(100);
    // A load that fails must leave the old entries alone, so the store may be cleared only once
    // the file is known to be readable. Failures are told by the result alone; the log stays empty
    // even at threshold 100.
    EXPECT_FALSE(ini.load(dir.path("missing.ini")));
    EXPECT_FALSE(ini.load(dir.root())); // a folder
    EXPECT_EQ(ini.getString("KEEP"), "1");
    EXPECT_EQ(log.err(), "");
    EXPECT_FALSE(ini.save(dir.path("no/such/folder/x.ini")));
    EXPECT_FALSE(ini.save(dir.root()));
}

TEST(INIFileFiles, WindowsSeparatorsInLoadPaths)
{
    ScratchDir dir;
    dir.write("w.ini", "K = 1\n");
    std::string windows = dir.path("w.ini");
    std::replace(windows.begin(), windows.end(), '/', '\\');
    INIFile ini;
    ASSERT_TRUE(ini.load(windows));
    EXPECT_EQ(ini.getString("K"), "1");
}

namespace {

// Makes two otherwise hidden events visible: it counts the calls of the load hook, and its
// destructor raises a counter owned by the caller. The counter must outlive the object.
class CountingINIFile : public INIFile {
public:
    explicit CountingINIFile(int* destroyed = nullptr)
        : m_destroyed(destroyed)
    {
    }
    ~CountingINIFile() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    int loads = 0;

protected:
    void afterLoad() override { ++loads; }

private:
    int* m_destroyed;
};

} // namespace

TEST(INIFileFiles, AfterLoadRunsAfterEveryCompletedLoad)
{
    ScratchDir dir;
    CountingINIFile ini;
    std::istringstream in("A = 1");
    ini.loadFromStream(in);
    EXPECT_TRUE(ini.load(dir.write("a.ini", "B = 2")));
    EXPECT_FALSE(ini.load(dir.path("missing.ini")));
    // The stream and the existing file count once each. The failed load does not reach the hook,
    // so derived classes see it only with new content in place.
    EXPECT_EQ(ini.loads, 2);
}

TEST(INIFileFiles, CopiesTakeEntriesAndUserSettings)
{
    // The entries and the names under USER_SETTINGS are held separately, so a copy has to carry
    // both.
    INIFile ini = parse("[USER_SETTINGS]\nu\n[S]\nK = v\n");
    INIFile copy(ini);
    EXPECT_EQ(copy.entries(), ini.entries());
    EXPECT_EQ(copy.userSettings(), ini.userSettings());
    INIFile assigned;
    assigned = ini;
    EXPECT_EQ(assigned.entries(), ini.entries());
}

// ---------------------------------------------------------------- process-wide store

TEST(INIFileInstance, SetInstanceDestroysThePreviousStoreThroughItsOwnDestructor)
{
    // The installed store keeps a pointer to this local variable. It has to be replaced before the
    // test ends, or its destructor would later write to a variable that is gone.
    int destroyed = 0;
    INIFile::setInstance(std::make_unique<CountingINIFile>(&destroyed));
    INIFile& first = INIFile::instance();
    first.setString("K", "v");
    EXPECT_EQ(INIFile::instance().getString("K"), "v");

    // Installing the store that is already installed keeps it.
    INIFile::setInstance(std::unique_ptr<INIFile>(&first));
    // For a moment the new unique_ptr named the object that was already installed. Deleting the
    // old store without comparing the two would have destroyed the one to be kept.
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(INIFile::instance().getString("K"), "v");

    INIFile::setInstance(std::make_unique<INIFile>());
    // The store is deleted through a pointer to the base class, so the counter rises only because
    // the destructor is virtual. From here on, the reference "first" must not be used.
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(INIFile::instance().hasKey("K"));
}

// ---------------------------------------------------------------- whole-file reads

TEST(INIFileWholeFile, ReadsAllBytes)
{
    ScratchDir dir;
    // The length is given because the text contains a zero byte, at which a plain literal would
    // end. The bytes must come back unchanged, with the carriage return still in place.
    std::string bytes("a\0b\r\nc", 6);
    std::string path = dir.write("bin", bytes);
    INIFile plain;
    INIFileWin32 system;
    EXPECT_EQ(plain.readWholeFile(path), bytes);
    EXPECT_EQ(system.readWholeFile(path), bytes);
    // An empty file is a successful read of no bytes. The result keeps this apart from a failure,
    // which tests as false.
    EXPECT_EQ(system.readWholeFile(dir.write("empty", "")), std::string());
}

TEST(INIFileWholeFile, FailuresAreLoggedWithTheSystemErrorText)
{
    ScratchDir dir;
    INIFileWin32 system;
    INIFile plain;
    {
        CapturedLog log(100);
        std::string missing = dir.path("missing.cfg");
        // A failure writes two messages, one with the path and one with the system's error number
        // and text. A folder is reported in the same form, with its own number.
        EXPECT_FALSE(system.readWholeFile(missing));
        EXPECT_THAT(log.err(), HasSubstr("[e] Cannot read file: " + missing + "\n"));
        EXPECT_THAT(log.err(), HasSubstr("[e] open failed with error 2: No such file or directory\n"));
    }
    {
        CapturedLog log(100);
        EXPECT_FALSE(system.readWholeFile(dir.root()));
        EXPECT_THAT(log.err(), HasSubstr("[e] Cannot read file: " + dir.root() + "\n"));
        EXPECT_THAT(log.err(), HasSubstr("[e] open failed with error 21: Is a directory\n"));
    }
    {
        CapturedLog log(100);
        EXPECT_FALSE(plain.readWholeFile(dir.path("missing.cfg")));
        EXPECT_EQ(log.err(), ""); // the base class reads silently
    }
    {
        // At threshold 0 the messages disappear, but the result still tells of the failure.
        CapturedLog log(0);
        EXPECT_FALSE(system.readWholeFile(dir.path("missing.cfg")));
        EXPECT_EQ(log.err(), "");
    }
}

// ---------------------------------------------------------------- tokenize

TEST(Tokenize, AppendsNonEmptyPieces)
{
    struct Case {
        const char* text;
        const char* separators;
        std::vector<std::string> pieces;
    };
    // Each character of the separator text separates on its own, so " ," splits at blanks and at
    // commas. Runs of separators and those at either end give no empty pieces. Without separators
    // the whole text is one piece.
    const Case cases[] = {
        { ";;a;b;;", ";", { "a", "b" } },
        { "a b,c", " ,", { "a", "b", "c" } },
        { "", ";", {} },
        { ";;;", ";", {} },
        { "abc", "", { "abc" } },
        { "abc", ";", { "abc" } },
    };
    for (const Case& c : cases) {
        // The list starts with an element to show that new pieces are added behind it and nothing
        // is cleared.
        std::vector<std::string> list = { "kept" };
        tokenize(c.text, c.separators, list);
        std::vector<std::string> expected = { "kept" };
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(list, expected) << c.text;
    }
}

TEST(Tokenize, WideTextAppendsNonEmptyPieces)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* separators;
        std::vector<std::wstring> pieces;
    };
    // The wide version follows the same rules, and it also accepts a null pointer for the
    // separators, which leaves "a/b" in one piece.
    const Case cases[] = {
        { L"//a/b//", L"/", { L"a", L"b" } },
        { L"H\u00f6he 1\\Tal", L" \\", { L"H\u00f6he", L"1", L"Tal" } },
        { L"", L"/", {} },
        { L"///", L"/", {} },
        { L"abc", L"", { L"abc" } },
        { L"a/b", nullptr, { L"a/b" } },
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> list = { L"kept" };
        tokenize(std::wstring(c.text), c.separators, list);
        std::vector<std::wstring> expected = { L"kept" };
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(list, expected);
    }
}
