/*
 * Checks how command line arguments become an ApplicationOptions block, and what the help text
 * contains. The parsing tests go through parse(), which builds an argument array like the one main
 * receives, redirects the error stream and returns the options with the captured text. Good lines
 * must leave that text empty, while bad ones must log a warning and yield the initial block. The
 * redirection concerns the whole process, so the stream's own buffer is put back before parse()
 * returns.
 */
#include "terrain/shell/ApplicationOptions.h"

#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Parses the arguments (after a program name) and keeps what went to the
// error stream.
struct Parsed {
    ApplicationOptions options;
    std::string errors;
};

// Takes the list by value because it puts the program name in front and hands out writable
// pointers into the strings.
Parsed parse(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "velmarok");
    std::vector<char*> argv;
    // The pointers are taken only after the insertion, which moves the strings, and by reference,
    // since pointers into loop copies would dangle.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // Ends the array with a null as for main, but argc does not count it: "-D", "0" gives argc 3
    // and four entries.
    argv.push_back(nullptr);

    std::ostringstream captured;
    std::streambuf* saved = std::cerr.rdbuf(captured.rdbuf());
    logging::setLevels(100);
    Parsed parsed;
    parsed.options = parseCommandLine(static_cast<int>(arguments.size()), argv.data());
    // Must happen before the captured stream is destroyed, or std::cerr would keep writing into a
    // dead buffer.
    std::cerr.rdbuf(saved);
    parsed.errors = captured.str();
    parsed.options.argv = nullptr; // points into this function's vector
    return parsed;
}

void expectInitialBlock(const ApplicationOptions& options)
{
    EXPECT_EQ(options.iniFile, "");
    EXPECT_EQ(options.debugLevel, 10);
    EXPECT_FALSE(options.skipSystemTest);
    EXPECT_FALSE(options.updated);
    // True here, but false after a successful parse without "-k". This field therefore tells a
    // failed parse from an empty but valid command line, which agree in all the other fields
    // checked here.
    EXPECT_TRUE(options.keepWorkingDirectory);
    EXPECT_FALSE(options.noRemoteIni);
    EXPECT_FALSE(options.showHelp);
}

} // namespace

TEST(CommandLine, GoodCommandLinesSetTheirFields)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string iniFile;
        int debugLevel;
        bool skipSystemTest, updated, keepWorkingDirectory, noRemoteIni;
    };
    const Case cases[] = {
        { {}, "", 10, false, false, false, false },
        { { "scene.tq3d" }, "scene.tq3d", 10, false, false, false, false },
        { { "-i", "scene.tq3d" }, "scene.tq3d", 10, false, false, false, false },
        { { "--inifile=scene.tq3d" }, "scene.tq3d", 10, false, false, false, false },
        { { "-D", "0" }, "", 0, false, false, false, false },
        { { "--debug", "100" }, "", 100, false, false, false, false },
        { { "-s", "-u", "-k" }, "", 10, true, true, true, false },
        { { "--no_systemtest", "--updated", "--keep_working_dir", "--no_remote_ini" }, "", 10, true, true, true, true },
    };
    for (const Case& c : cases) {
        // The row without arguments has no front(), so it gets a label of its own.
        SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments.front());
        Parsed parsed = parse(c.arguments);
        EXPECT_EQ(parsed.errors, "");
        EXPECT_EQ(parsed.options.iniFile, c.iniFile);
        EXPECT_EQ(parsed.options.debugLevel, c.debugLevel);
        EXPECT_EQ(parsed.options.skipSystemTest, c.skipSystemTest);
        EXPECT_EQ(parsed.options.updated, c.updated);
        EXPECT_EQ(parsed.options.keepWorkingDirectory, c.keepWorkingDirectory);
        EXPECT_EQ(parsed.options.noRemoteIni, c.noRemoteIni);
        // The program name counts too, so the row without arguments expects 1.
        EXPECT_EQ(parsed.options.argc, static_cast<int>(c.arguments.size()) + 1);
    }
}

TEST(CommandLine, BadCommandLinesWarnAndKeepTheInitialBlock)
{
    const std::vector<std::vector<std::string>> cases = {
        { "--bogus" }, { "-x" }, { "a.tq3d", "b.tq3d" }, // a second inifile
        { "-i", "a.tq3d", "b.tq3d" }, { "-D", "many" }, { "--debug" },
        { "-k", "--no_remote_ini", "--bogus" }, // nothing of a failed parse is kept
        { "-k", "-k" }, // a switch given twice
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.front());
        Parsed parsed = parse(arguments);
        EXPECT_NE(parsed.errors.find("[w 50] Error parsing command line arguments: "), std::string::npos)
            << parsed.errors;
        // In the row "-k", "--no_remote_ini", "--bogus" the second switch is valid, yet
        // noRemoteIni must still be false because the third argument fails the whole line.
        expectInitialBlock(parsed.options);
    }
}

// The options library builds its messages by filling placeholders into a
// template until none is left; an option named like a placeholder kept that
// loop going for ever. The message names such an option as it was typed.
TEST(CommandLine, OptionsNamedLikePlaceholdersAreToldAsTheyStand)
{
    // The escape character must come out as the four visible characters \x1b, so a typed control
    // sequence does not reach the terminal. The last row gives only the start of its message,
    // because there the placeholder is the value and not the option's name.
    const struct {
        std::vector<std::string> arguments;
        const char* told;
    } cases[] = {
        { { "--%canonical_option%" }, "unrecognised option '--%canonical_option%'" },
        { { "--%value%" }, "unrecognised option '--%value%'" },
        { { "--%prefix%%option%" }, "unrecognised option '--%prefix%%option%'" },
        { { "--x\x1b[2J" }, "unrecognised option '--x\\x1b[2J'" },
        { { "-D", "%value%" }, "the argument for option '" },
    };
    for (const auto& c : cases) {
        // The last argument is the one with the special text; in the "-D" row the first would not
        // show it.
        SCOPED_TRACE(c.arguments.back());
        Parsed parsed = parse(c.arguments);
        EXPECT_NE(parsed.errors.find(std::string("Error parsing command line arguments: ") + c.told), std::string::npos)
            << parsed.errors;
        expectInitialBlock(parsed.options);
    }
}

TEST(CommandLine, HelpIsAskedForAndListsEveryOption)
{
    EXPECT_TRUE(parse({ "--help" }).options.showHelp);
    EXPECT_TRUE(parse({ "-h" }).options.showHelp);

    const std::string help = commandLineHelpText();
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with check.
    EXPECT_EQ(help.rfind("Allowed options", 0), 0u);
    for (const char* text : { "--debug", "-D", "Set debug level", "--inifile", "-i",
             "Specify ini file to load automatically", "--no_systemtest", "-s", "Skip system test on startup",
             "--updated", "-u", "Skip update test on startup", "--keep_working_dir", "-k",
             "Keeps the currently set working dir", "--no_remote_ini", "Does not try to get the real ini" }) {
        // Each text is looked for on its own, which leaves order and layout free.
        EXPECT_NE(help.find(text), std::string::npos) << text;
    }
}
