/*
 * Tests typed INI parameters: how a key's text becomes a value, and what happens when it is
 * absent, malformed or out of range. Most tests load text into the fixture's own store and read it
 * with the parameters declared below, which hold a key, an optional default and an optional
 * validator but no value. A read finds the text, expands it, converts it and then applies the
 * validator. The language code is shared by all stores, so the fixture resets it after each test.
 */
#include "config/IniParameter.h"
#include "config/INIFile.h"
#include "foundation/Vector.h"
#include "tests/CapturedLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>

namespace ip = ini_parameters;

namespace {

// Declared as the modules declare theirs: globals built before main().
const ip::IniParameter<int> tileLimit("CACHE/TILE_LIMIT", 10, ip::MinMaxValidator(1, 20));
// The default 30 lies outside the range 1 to 20 on purpose, to show that defaults bypass the
// validator.
const ip::IniParameter<int> wideDefault("CACHE/WIDE_DEFAULT", 30, ip::MinMaxValidator(1, 20));
const ip::IniParameter<int> noDefault("CACHE/NO_DEFAULT");
const ip::IniParameter<bool> netActive("NETWORK/ACTIVE", false);
const ip::IniParameter<unsigned int> mask("MASK", 0u);
const ip::IniParameter<float> fogStart("FOG/START", 1.5f);
const ip::IniParameter<std::string> title("TITLE", "Velmarok");
const ip::IniParameter<utils::HexNumber> colour("COLOUR", utils::HexNumber(0));
const ip::IniParameter<Vector3f> up("CAMERA/UP", Vector3f(0, 0, 1));
const ip::IniParameter<Vector2<int>> tileSize("TILE_SIZE", Vector2<int>(256, 256));

// Shared tail of the conversion errors; the tests put "value of '<key>' " in front of it and
// compare the whole text.
const std::string conversionFailure
    = "could not be converted to the correct type (bad lexical cast: source type value could not be "
      "interpreted as target)";

// Turns the outcome of a read into a string that can be compared. Only std::runtime_error is
// caught; an exception of an unrelated type leaves the helper and fails the test.
std::string errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

class IniParameterTest : public ::testing::Test {
protected:
    // Replaces the store's contents rather than adding to them, so load("") makes every key
    // missing.
    void load(const std::string& text)
    {
        std::istringstream in(text);
        store.loadFromStream(in);
    }
    // The code is static in INIFile, not part of the store member, so it would otherwise carry
    // over into the next test.
    void TearDown() override { INIFile::setLanguageCode(""); }

    INIFile store;
};

TEST_F(IniParameterTest, IntRangeClampsAndDefaultsStayUnclamped)
{
    struct Case {
        const char* value;
        int expected;
    };
    for (const Case& c : { Case { "25", 20 }, Case { "0", 1 }, Case { "-7", 1 }, Case { "13", 13 } }) {
        load(std::string("[CACHE]\nTILE_LIMIT = ") + c.value + "\n");
        // The validator moves a value to the nearer bound: 25 becomes 20, 0 and -7 become 1, and
        // 13 stays.
        EXPECT_EQ(ip::get(store, tileLimit), c.expected) << c.value;
    }
    load("");
    EXPECT_EQ(ip::get(store, tileLimit), 10);
    EXPECT_EQ(ip::get(store, wideDefault), 30); // the default is not passed through the range
    EXPECT_EQ(
        errorOf([&] { ip::get(store, noDefault); }), "no default value available for INI parameter 'CACHE/NO_DEFAULT'");
}

TEST_F(IniParameterTest, ConversionErrorsNameTheKey)
{
    struct Case {
        std::function<void()> read;
        const char* key;
    };
    // Keys under [GLOBAL] are addressed without a section prefix, and the section may be opened
    // more than once. That is why MASK and TILE_SIZE have bare names below.
    load("[CACHE]\nTILE_LIMIT = abc\n[NETWORK]\nACTIVE = maybe\n[GLOBAL]\nMASK =\nCOLOUR = ff\n"
         "[FOG]\nSTART = 1.5x\n[CAMERA]\nUP = (1, a, 3)\n[GLOBAL]\nTILE_SIZE = (1 2)\n");
    // Numbers and bools with a default warn instead (below).
    const ip::IniParameter<bool> activeRequired("NETWORK/ACTIVE");
    // These share their keys with the parameters at the top but have no default, which is what
    // turns the warning into an exception.
    const ip::IniParameter<int> limitRequired("CACHE/TILE_LIMIT");
    const ip::IniParameter<unsigned int> maskRequired("MASK");
    const ip::IniParameter<float> fogRequired("FOG/START");
    // The colour, up and tileSize parameters do have defaults and throw all the same: falling back
    // after a failed conversion covers numbers and bools, not hex numbers or vectors.
    const Case cases[] = {
        { [&] { ip::get(store, limitRequired); }, "CACHE/TILE_LIMIT" },
        { [&] { ip::get(store, activeRequired); }, "NETWORK/ACTIVE" },
        { [&] { ip::get(store, maskRequired); }, "MASK" },
        { [&] { ip::get(store, colour); }, "COLOUR" },
        { [&] { ip::get(store, fogRequired); }, "FOG/START" },
        { [&] { ip::get(store, up); }, "CAMERA/UP" },
        { [&] { ip::get(store, tileSize); }, "TILE_SIZE" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.read), std::string("value of '") + c.key + "' " + conversionFailure);
}

// A mistyped number in a scene costs that setting, not the program: with a
// default it is reported and the default is used; a range still holds.
TEST_F(IniParameterTest, MistypedNumbersWithADefaultWarnAndUseTheDefault)
{
    load("[CACHE]\nTILE_LIMIT = 10px\n[GLOBAL]\nMASK = -\n[FOG]\nSTART = 1,5\n");
    testsupport::CapturedLog log(1);
    EXPECT_EQ(ip::get(store, tileLimit), 10);
    EXPECT_EQ(ip::get(store, mask), 0u);
    EXPECT_FLOAT_EQ(ip::get(store, fogStart), 1.5f);
    // Collects the warnings of the three reads above; each must quote the key with the text as it
    // was written.
    const std::string err = log.take();
    for (const char* line : { "'CACHE/TILE_LIMIT = 10px' is not a number: using 10", "'MASK = -' is not a number",
             "'FOG/START = 1,5' is not a number: using 1.5" })
        EXPECT_NE(err.find(line), std::string::npos) << err;
    // The text 3x fails before there is a number to validate, so the result is the default 0 and
    // not an out-of-range error.
    const ip::IniParameter<int> even("EVEN", 0, [](int& v) { return v % 2 == 0; });
    load("EVEN = 3x\n");
    EXPECT_EQ(ip::get(store, even), 0);
}

TEST_F(IniParameterTest, TextsEachTypeAccepts)
{
    // bool: the digits 1 and 0 with an optional sign, and the words
    // true/false and yes/no in any case.
    for (const char* yes : { "1", "+1", "true", "TRUE", "yes", "Yes" }) {
        load(std::string("[NETWORK]\nACTIVE = ") + yes);
        EXPECT_TRUE(ip::get(store, netActive)) << yes;
    }
    for (const char* no : { "0", "+0", "-0", "false", "False", "no", "NO" }) {
        load(std::string("[NETWORK]\nACTIVE = ") + no);
        EXPECT_FALSE(ip::get(store, netActive)) << no;
    }
    // Other texts: a warning and the default, or without a default the
    // conversion error.
    const ip::IniParameter<bool> activeOn("NETWORK/ACTIVE", true);
    const ip::IniParameter<bool> activeRequired("NETWORK/ACTIVE");
    for (const char* bad : { "2", "", "1 1", "on", "truest" }) {
        load(std::string("[NETWORK]\nACTIVE = ") + bad);
        testsupport::CapturedLog log(1);
        // Reading the same text with defaults false and true shows that the result is the default
        // and not a parsed value.
        EXPECT_FALSE(ip::get(store, netActive)) << bad;
        EXPECT_TRUE(ip::get(store, activeOn)) << bad;
        EXPECT_EQ(errorOf([&] { ip::get(store, activeRequired); }), "value of 'NETWORK/ACTIVE' " + conversionFailure)
            << bad;
        const std::string err = log.take();
        EXPECT_NE(err.find(std::string("'NETWORK/ACTIVE = ") + bad + "' is not a yes/no value"), std::string::npos)
            << err;
    }
    // Empty values fail for numbers (the default when there is one) and
    // read as "" for texts.
    load("[CACHE]\nTILE_LIMIT =\n[FOG]\nSTART =\n[GLOBAL]\nTITLE =\n");
    // Without a default an empty number throws, while tileLimit below reads the same empty key as
    // 10.
    EXPECT_THROW(ip::get(store, ip::IniParameter<int>("CACHE/TILE_LIMIT")), std::runtime_error);
    EXPECT_THROW(ip::get(store, ip::IniParameter<float>("FOG/START")), std::runtime_error);
    EXPECT_EQ(ip::get(store, tileLimit), 10);
    EXPECT_EQ(ip::get(store, title), "");

    load("MASK = -1\n[FOG]\nSTART = -2.5e1\n");
    // A negative text is accepted for an unsigned parameter and wraps modulo 2^32, so -1 gives
    // 4294967295.
    EXPECT_EQ(ip::get(store, mask), 4294967295u);
    EXPECT_EQ(ip::get(store, fogStart), -25.0f);

    load("[CACHE]\nTILE_LIMIT = 99999999999\n"); // beyond 32 bits: no int
    EXPECT_THROW(ip::get(store, ip::IniParameter<int>("CACHE/TILE_LIMIT")), std::runtime_error);
    EXPECT_EQ(ip::get(store, tileLimit), 10);
}

TEST_F(IniParameterTest, HexNumbers)
{
    struct Case {
        const char* text;
        bool ok;
        unsigned expected;
    };
    // The 0x prefix is required, in either case, while the digits after it may be missing: "0x"
    // reads as 0 but "0" is an error.
    const Case cases[] = {
        { "0xff", true, 255 },
        { "0XFF", true, 255 },
        { "0x", true, 0 },
        { "0xDeadBeef", true, 0xDEADBEEFu },
        { "0x1FFFFFFFF", true, 0xFFFFFFFFu }, // modulo 2^32
        { "ff", false, 0 },
        { "0xfg", false, 0 },
        { "0", false, 0 },
        { "x10", false, 0 },
        { "", false, 0 },
    };
    for (const Case& c : cases) {
        load(std::string("COLOUR = ") + c.text);
        // The parameter's default of 0 does not hide a malformed text; the failing rows expect the
        // exception.
        if (c.ok)
            EXPECT_EQ(ip::get(store, colour).value, c.expected) << c.text;
        else
            EXPECT_EQ(errorOf([&] { ip::get(store, colour); }), std::string("value of 'COLOUR' ") + conversionFailure)
                << c.text;
    }
}

TEST_F(IniParameterTest, VectorsInTheirTextForm)
{
    // Both notations are accepted: round brackets with commas and square brackets with semicolons.
    load("[CAMERA]\nUP = (0.5, -1, 2)\n[GLOBAL]\nTILE_SIZE = [512;128]\n");
    EXPECT_EQ(ip::get(store, up), Vector3f(0.5f, -1, 2));
    EXPECT_EQ(ip::get(store, tileSize), Vector2<int>(512, 128));
    load("");
    EXPECT_EQ(ip::get(store, up), Vector3f(0, 0, 1));

    ip::set(store, up, Vector3f(1, 2.5f, -3));
    // Float vectors are written with seven decimals, in a form the reader accepts, so the value
    // survives the round trip below.
    EXPECT_EQ(store.getString("CAMERA/UP"), "(1.0000000, 2.5000000, -3.0000000)");
    EXPECT_EQ(ip::get(store, up), Vector3f(1, 2.5f, -3));
}

TEST_F(IniParameterTest, ValuesAreExpandedAndReadAfresh)
{
    // LIMIT is defined after the line that refers to it, which works because ${...} is resolved
    // when a value is read, not while loading.
    load("BASE = /opt/velmarok\nTITLE = ${BASE}/title\n[CACHE]\nTILE_LIMIT = ${LIMIT}\n[GLOBAL]\nLIMIT = 5\n");
    EXPECT_EQ(ip::get(store, title), "/opt/velmarok/title");
    EXPECT_EQ(ip::get(store, tileLimit), 5);
    store.setString("LIMIT", "50");
    // The changed LIMIT shows at once, since nothing is cached. The expanded 50 then goes through
    // the range and comes out as 20.
    EXPECT_EQ(ip::get(store, tileLimit), 20);
    EXPECT_TRUE(ip::has(store, tileLimit));
    EXPECT_FALSE(ip::has(store, fogStart));
    // The fallback passed to getOr wins over the default "Velmarok" that withKey carries along.
    EXPECT_EQ(ip::getOr(store, title.withKey("MISSING"), "fallback"), "fallback");

    ip::set(store, tileLimit, 42);
    // Writing skips the validator: 42 is stored as it is although the maximum is 20, and the range
    // applies on reading.
    EXPECT_EQ(store.getString("CACHE/TILE_LIMIT"), "42");
    ip::set(store, fogStart, 2.5f);
    EXPECT_EQ(store.getString("FOG/START"), "2.5");
}

TEST_F(IniParameterTest, ReadsTheProcessWideStore)
{
    INIFile& global = INIFile::instance();
    global.setString("CACHE/TILE_LIMIT", "7");
    // The member get() takes no store and reads INIFile::instance(), so the fixture's store plays
    // no part here.
    EXPECT_EQ(tileLimit.get(), 7);
    // Removes the key from the shared store, both to reach the default and to leave nothing behind
    // for later tests.
    global.erase("CACHE/TILE_LIMIT");
    EXPECT_EQ(tileLimit.get(), 10);
}

TEST_F(IniParameterTest, ListsAreFilledUpToTheMinimumCount)
{
    const ip::IniParameter<int> withDefault("P", 7);
    const ip::IniParameter<int> without("P");
    load("P_0 = 1\nP_1 = 2\nP_3 = 4\n");
    // Indices are read from 0 up to the first gap. P_2 is missing, so P_3 is ignored and the two
    // values found are filled up to four with the default 7.
    EXPECT_EQ(ip::getParameterList(store, withDefault, 4), (std::vector<int> { 1, 2, 7, 7 }));
    EXPECT_EQ(ip::getParameterList(store, withDefault, 0), (std::vector<int> { 1, 2 }));
    EXPECT_EQ(ip::getParameterList(store, without, 0), (std::vector<int> { 1, 2 }));
    // A default is needed only when there is something to fill; with a minimum count of 0 the same
    // parameter succeeds above.
    EXPECT_EQ(
        errorOf([&] { ip::getParameterList(store, without, 4); }), "no default value available for INI parameter 'P'");
    // With four arguments the third is the filler and the fourth the minimum count, so two values
    // are found and one 9 is added.
    EXPECT_EQ(ip::getParameterList(store, without, 9, 3), (std::vector<int> { 1, 2, 9 }));

    const ip::IniParameter<bool> flags("F");
    load("F = 1\n");
    // With no indexed keys the plain key F supplies the first element, and the filler false the
    // second.
    EXPECT_EQ(ip::getParameterList(store, flags, false, 2), (std::vector<bool> { true, false }));
    load("F_0 = 1\nF_1 = maybe\n");
    // The filler covers missing entries, not malformed ones. The error names the base key F, not
    // F_1.
    EXPECT_EQ(errorOf([&] { ip::getParameterList(store, flags, false, 0); }),
        std::string("value of 'F' ") + conversionFailure);

    const ip::IniParameter<std::string> names("N");
    load("");
    EXPECT_EQ(ip::getParameterList(store, names, std::string("-"), 2), (std::vector<std::string> { "-", "-" }));

    const ip::IniParameter<int> ranged("R", 0, ip::MinMaxValidator(0, 3));
    load("R_0 = 9\nR_1 = -1\n");
    // The validator applies to each element: 9 becomes 3 and -1 becomes 0.
    EXPECT_EQ(ip::getParameterList(store, ranged, 0), (std::vector<int> { 3, 0 }));
}

TEST_F(IniParameterTest, LanguageSpecificKeys)
{
    // Takes over the key and default of title. The language suffix is worked out whenever the name
    // is asked for, so this one object follows the changes of code below.
    const ip::LSIniParameter localTitle(title);
    load("TITLE = plain\nTITLE_IT = Titolo\nHELP_0 = h0\nHELP_1 = h1\nHELP_EN_1 = e1\nHELP = help\n");

    EXPECT_EQ(ip::localizedKey("HELP_PAGE"), "HELP_PAGE");
    EXPECT_EQ(localTitle.name(), "TITLE");
    INIFile::setLanguageCode("EN");
    EXPECT_EQ(ip::localizedKey("HELP_PAGE"), "HELP_PAGE_EN");

    INIFile::setLanguageCode("IT");
    EXPECT_EQ(localTitle.name(), "TITLE_IT");
    EXPECT_EQ(ip::get(store, localTitle), "Titolo");
    // The caller owns the clone. It still adds the suffix when used through the base type.
    std::unique_ptr<ip::IniParameter<std::string>> copy(localTitle.clone());
    EXPECT_EQ(copy->name(), "TITLE_IT");

    INIFile::setLanguageCode("FR");
    // No fallback to the plain key: the default, or an error without one.
    EXPECT_EQ(ip::get(store, localTitle), "Velmarok");
    EXPECT_EQ(errorOf([&] { ip::get(store, ip::LSIniParameter("TITLE")); }),
        "no default value available for INI parameter 'TITLE_FR'");
    // getLocalized on the plain parameter does fall back.
    EXPECT_EQ(ip::getLocalized(store, title), "plain");
    INIFile::setLanguageCode("IT");
    EXPECT_EQ(ip::getLocalized(store, title), "Titolo");

    INIFile::setLanguageCode("EN");
    const ip::IniParameter<std::string> help("HELP", "none");
    // The key with language and index comes first, then the one with the index alone. EN has no
    // HELP_EN_0, so index 0 gives h0.
    EXPECT_EQ(ip::getIndexedLocalized(store, help, 1), "e1"); // HELP_EN_1
    EXPECT_EQ(ip::getIndexedLocalized(store, help, 0), "h0"); // HELP_0
    // The plain HELP is present but is not used for index 5; only index 0 falls back to it, as the
    // reload below shows.
    EXPECT_EQ(ip::getIndexedLocalized(store, help, 5), "none");
    load("HELP = help\n");
    EXPECT_EQ(ip::getIndexedLocalized(store, help, 0), "help"); // through getLocalized
    EXPECT_EQ(errorOf([&] { ip::getIndexedLocalized(store, ip::IniParameter<std::string>("HELP"), 3); }),
        "no default value available for INI parameter 'HELP'");
}

TEST_F(IniParameterTest, DerivedParametersKeepDefaultAndValidator)
{
    // The validator comes along with the new key, so 99 is still limited to 20.
    const ip::IniParameter<int> moved = tileLimit.withKey("OTHER");
    load("OTHER = 99\n");
    EXPECT_EQ(moved.name(), "OTHER");
    EXPECT_EQ(ip::get(store, moved), 20);
    EXPECT_EQ(tileLimit.withSuffix("_2").name(), "CACHE/TILE_LIMIT_2");
    EXPECT_EQ(tileLimit.withSuffix("_2").defaultValue(), 10);

    // A validator receives the value by reference and may adjust it, as the range does, or refuse
    // it by returning false, which makes the read throw.
    const ip::IniParameter<int> even("EVEN", 0, [](int& v) { return v % 2 == 0; });
    load("EVEN = 3\n");
    EXPECT_EQ(errorOf([&] { ip::get(store, even); }), "value of 'EVEN' out of valid range");
}

TEST(IniValueToStringTest, WritesWithThePrecisionGiven)
{
    // The precision counts significant digits and adds no trailing zeros, so 0.1 stays short.
    EXPECT_EQ(ip::valueToString(1.0 / 3.0, 12), "0.333333333333");
    EXPECT_EQ(ip::valueToString(0.1, 12), "0.1");
    EXPECT_EQ(ip::valueToString(42, 12), "42");
    EXPECT_EQ(ip::valueToString(std::string("a b"), 12), "a b");
    EXPECT_EQ(ip::valueToString(utils::HexNumber(255), 12), "0xff");
    // Vectors ignore the precision passed in: components of type double get fifteen decimals even
    // though 12 is asked for.
    EXPECT_EQ(ip::valueToString(Vector3d(1, 0, 0), 12), "(1.000000000000000, 0.000000000000000, 0.000000000000000)");
}

} // namespace
