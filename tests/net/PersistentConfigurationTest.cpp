/*
 * Checks how lines of platform, keyword and file name are sorted into wanted, optional and
 * other-platform names, and how a resource list is then filtered by them. The platforms that count
 * here are ALL, DESKTOP and WINDOWS; an optional name for one of them is in the wanted set too.
 * Text is loaded from a temporary file or, through loadText, from a string.
 */
#include "net/PersistentConfiguration.h"
#include "net/PersistentResourceList.h"
#include "tests/CapturedLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace voskletNet;

bool loadText(PersistentConfiguration& configuration, const std::string& text)
{
    std::istringstream in(text);
    return configuration.load(in);
}

TEST(PersistentConfiguration, TheFourLineExample)
{
    // The constructor prints the platforms, so capturing has to start before the object exists.
    testing::internal::CaptureStdout();
    PersistentConfiguration configuration;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("PersistentConfiguration target platforms: ALL DESKTOP WINDOWS \n"), std::string::npos) << out;

    const std::string path = testing::TempDir() + "/velmarok-test.conf";
    // The temporary stream closes at the end of the statement, so the file is complete before load
    // opens it. One line ends in a carriage return, which must not become part of the name.
    std::ofstream(path) << "#version 1\nALL REQUIRED icons/start.png\r\nwindows optional media/intro film.avi\n"
                           "TABLET REQUIRED layouts/small.html\n";
    ASSERT_TRUE(configuration.load(path));
    std::filesystem::remove(path);
    EXPECT_EQ(configuration.wanted(), (std::set<std::string> { "icons/start.png", "media/intro film.avi" }));
    EXPECT_EQ(configuration.optional(), (std::set<std::string> { "media/intro film.avi" }));
    EXPECT_EQ(configuration.otherPlatforms(), (std::set<std::string> { "layouts/small.html" }));

    PersistentResourceList list;
    for (const char* name : { "layouts/small.html", "icons/start.png", "unlisted.txt", "media/intro film.avi" })
        list.addEntry(name, 1, 1);
    std::set<std::string> optional;
    configuration.filter(list, optional);
    // Only the other platform's name is dropped. Unlisted and optional names stay, the latter also
    // reported through the second argument.
    ASSERT_EQ(list.count(), 3u);
    EXPECT_EQ(list.name(0), "icons/start.png");
    EXPECT_EQ(list.name(1), "unlisted.txt");
    EXPECT_EQ(optional, configuration.optional());
    EXPECT_FALSE(configuration.load(path + ".missing"));
}

TEST(PersistentConfiguration, VersionLineAndOddEntries)
{
    {
        PersistentConfiguration configuration;
        testsupport::CapturedLog log(10);
        EXPECT_FALSE(loadText(configuration, "#version 2\nALL REQUIRED a\n"));
        EXPECT_NE(log.take().find("[w 10] PersistentConfiguration::load: unknown version string: '#version 2'"),
            std::string::npos);
        EXPECT_TRUE(configuration.wanted().empty());
    }
    PersistentConfiguration configuration;
    // The entry without a name is skipped without failing the load. Outer spaces are dropped, but
    // the two inside the last name are kept.
    ASSERT_TRUE(loadText(configuration,
        "  \t#version 1  \n# a comment\n\nALL REQUIRED\nTABLET OPTIONAL both.txt\nDESKTOP required both.txt\n"
        "  ALL   OPTIONAL   spaced  name.txt  \n"));
    EXPECT_EQ(configuration.wanted(), (std::set<std::string> { "both.txt", "spaced  name.txt" }));
    EXPECT_FALSE(configuration.isExcluded("both.txt")); // wanted wins
    EXPECT_FALSE(configuration.isExcluded("never listed"));
    EXPECT_EQ(configuration.optional(), (std::set<std::string> { "spaced  name.txt" }));
}

} // namespace
