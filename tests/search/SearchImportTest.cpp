// One search from feed to items with pages, and what it does with bad side
// files and page folders: a message and a status text naming the file or
// folder, a clean end, the items already placed kept.

#include "terrain/search/SearchImport.h"
#include "tests/config/IniScope.h"
#include "tests/search/SearchTestSupport.h"
#include "tests/terrain-support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

using namespace GeoDataImport;

namespace {

// Each case prepares a configuration and a page folder, then runs one search through start,
// importDocuments, writePages and takeItems. The later steps are called even when start fails,
// which shows that they then do no harm and add no items. Status text and messages are read while
// the search lives; the items are taken out and checked after it is gone. The two flags are
// separate because a search can start well and still fail to write its pages.
struct BadInputCase {
    const char* name;
    // Sets up the configuration; returns the page folder.
    std::function<std::string(configtest::IniScope&, const TempDir&)> setUp;
    bool started; // start() succeeds
    bool pages; // writePages() succeeds
    std::string named; // in the status text
};

TEST(SearchImport, BadSideFilesAndFoldersEndTheSearchCleanlyWithAStatus)
{
    const BadInputCase cases[] = {
        { "all well",
            [](configtest::IniScope&, const TempDir& dir) { return dir.file("html"); }, true, true, "" },
        { "a side file that cannot be opened",
            [](configtest::IniScope& ini, const TempDir& dir) {
                // A directory under the file's name cannot be read as a file, even by root, for
                // whom permission bits would not help. The search goes on without the
                // translations.
                std::filesystem::create_directory(dir.file("groups.txt"));
                ini.set("APPLY_GROUP_TRANSLATIONS", "1");
                ini.set("GROUP_TRANSLATION_FILE", dir.file("groups.txt"));
                return dir.file("html");
            },
            true, true, "groups.txt" },
        { "a corrupt side file",
            [](configtest::IniScope& ini, const TempDir& dir) {
                // The two keys differ just by the blank before the equals sign, yet this is enough
                // to make the file count as corrupt and stop the search at its start.
                std::ofstream(dir.file("icons.txt")) << "Huetten=A\nHuetten =B\n";
                ini.set("APPLY_GROUP_ICON_MAPPING", "1");
                ini.set("GROUP_ICON_MAPPING_FILE", dir.file("icons.txt"));
                return dir.file("html");
            },
            false, false, "icons.txt" },
        { "a folder path that is a file",
            [](configtest::IniScope&, const TempDir& dir) {
                std::ofstream(dir.file("html")) << "x";
                return dir.file("html");
            },
            true, false, "html" },
        { "an unwritable folder",
            [](configtest::IniScope&, const TempDir& dir) {
                // Root may write in spite of missing permission bits, so the case then uses /proc,
                // where no ordinary files can be created.
                if (geteuid() == 0)
                    return std::string("/proc");
                std::filesystem::create_directory(dir.file("locked"));
                std::filesystem::permissions(dir.file("locked"), std::filesystem::perms::owner_read
                        | std::filesystem::perms::owner_exec);
                return dir.file("locked");
            },
            true, false, geteuid() == 0 ? "/proc" : "locked" },
    };
    for (const BadInputCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Configuration and folder are made anew for each case, so a side file set by one case
        // cannot reach the next.
        configtest::IniScope ini;
        ini.set("WRITE_LOG_TO_FILE", "1");
        TempDir dir;
        const std::string folder = c.setUp(ini, dir);
        std::ostringstream log;
        // Standard input holds one character: code that waited for a key would take it instead of
        // hanging the test, and the check after the search finds out.
        std::istringstream console("x");
        std::streambuf* saved = std::cin.rdbuf(console.rdbuf());
        std::vector<MapItem*> items;
        {
            SearchImport search(&log);
            EXPECT_EQ(search.start(nullptr), c.started) << log.str();
            search.importDocuments({ { "http://feed/huts", searchtest::feed("huts.xml") } });
            EXPECT_EQ(search.writePages(folder, "", "", true), c.pages) << log.str();
            // Taking the items passes them to the test, which lets them outlive the search and be
            // deleted below.
            items = search.takeItems();
            if (c.named.empty()) {
                EXPECT_TRUE(search.statusText().isEmpty()) << search.statusText().toStdString();
                EXPECT_TRUE(search.messages().isEmpty());
            } else {
                EXPECT_TRUE(search.statusText().contains(QString::fromStdString(c.named)))
                    << search.statusText().toStdString();
                // One message is expected even where start and writePages both fail, so the later
                // failure adds none of its own.
                EXPECT_EQ(search.messages().size(), 1);
            }
        }
        // The console stream is local to this round, so std::cin must get its own buffer back
        // before the stream is destroyed.
        std::cin.rdbuf(saved);
        EXPECT_EQ(console.peek(), 'x') << "nothing waits on the console";
        // A corrupt side file ends the search before the feed; otherwise the
        // items stay, with pages when the folder could be used.
        EXPECT_EQ(items.size(), c.started ? 3u : 0u);
        for (MapItem* item : items) {
            // A page path is set on an item exactly when the pages could be written; otherwise it
            // stays empty rather than naming a file that does not exist.
            EXPECT_EQ(item->descriptionPage.empty(), !c.pages) << item->title;
            if (c.pages) {
                EXPECT_TRUE(std::filesystem::exists(item->descriptionPage)) << item->descriptionPage;
            }
            delete item;
        }
    }
}

} // namespace
