// Link files written by the link-file writer: registration with its checks
// and the trunk-level consistency of one source's files, and the reader
// that turns a file into links (its errors drop one destination, the rest
// is read). Destination names stay inside the data folders.
#include "tests/engine/CapturedLog.h"
#include "tests/engine/LinkTestSupport.h"

#include "config/INIFile.h"
#include "engine/dataset/LinkFile.h"
#include "engine/dataset/SparseLinkTree.h"
#include "foundation/FolderRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

using linktest::destination;
using linktest::LinkRegistryScope;
using linktest::writeEmptyDataset;
using linktest::writeLinks;

namespace {

// The destination list starts out empty, and a file written from the bare result still registers,
// because the two source keys are filled in here. Tests append their destinations before they pass
// the content to the writer.
storewriter::LinkFileContent overviewLinks(std::int64_t trunkLevels = 4)
{
    storewriter::LinkFileContent links;
    links.sourceDataset = "overview";
    links.trunkLevels = trunkLevels;
    return links;
}

// Each search resumes one character after the last hit, so overlapping matches count as well. An
// empty part would match at each position and give the length of the text plus one.
int occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Where (x, y, level) leads in the tree: "name dx dy dl", or "-".
std::string sparseTreeTarget(const SparseLinkTree& tree, std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    // The outputs stay uninitialised and are read after lookup() has returned true. The encrypted
    // flag is taken because the signature demands it and does not appear in the text.
    std::uint32_t dx, dy, dl;
    std::string name;
    bool encrypted;
    if (!tree.lookup(x, y, level, dx, dy, dl, name, encrypted))
        return "-";
    return name + " " + std::to_string(dx) + " " + std::to_string(dy) + " " + std::to_string(dl);
}

} // namespace

TEST(LinkFile, RegistersOnceAndFilesUnderItsSource)
{
    // registerLinkFile() and linkFilesOf() are free functions over shared state, so registrations
    // do not belong to an object of the test. That is why the tests that register link files open
    // with this scope.
    LinkRegistryScope scope;
    TempDir dir;
    // The destination has to be on disk before the link file is registered, since registration
    // looks it up and refuses a file whose dataset it cannot find.
    writeEmptyDataset(dir, "innsbruck");
    auto links = overviewLinks();
    links.destinations.push_back(destination("innsbruck", 1, 1, 1));
    const std::string path = writeLinks(dir, "overview.tlk", links);

    EXPECT_FALSE(registerLinkFile("", false, ""));
    ASSERT_TRUE(registerLinkFile(path, false, ""));
    // Registering the same path again succeeds but adds no second entry, as the list size of 1
    // below shows.
    ASSERT_TRUE(registerLinkFile(path, false, ""));
    const auto files = linkFilesOf("overview");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->path(), path);
    EXPECT_EQ(files[0]->folder(), dir.path());
    EXPECT_EQ(files[0]->destinationNames(), std::vector<std::string>({ "innsbruck" }));
    // Files are listed under their source alone; asking by the name of a destination gives an
    // empty list.
    EXPECT_TRUE(linkFilesOf("innsbruck").empty());
    // A file that does not load is left out without a word.
    EXPECT_FALSE(registerLinkFile(dir.file("missing.tlk"), false, ""));
}

TEST(LinkFile, RegistrationChecksKeysAndDestinations)
{
    LinkRegistryScope scope;
    TempDir dir;
    writeEmptyDataset(dir, "innsbruck");
    // A store without its box file cannot be linked.
    TempDir::write(dir.file("nobox.wb"), {});

    struct Case {
        const char* what;
        // This is a std::string, unlike the other fields, because the absolute name case splices
        // in a path that is known only at run time.
        std::string text;
        const char* message;
    };
    // Each text has one defect, and the message is a fragment to look for in the log. The absolute
    // name points at a dataset that does exist, so its refusal comes from the form of the name and
    // not from a failed search.
    const Case cases[] = {
        { "no source", "src_trunklevels = 4\n", "source data set missing in linkfile..." },
        { "no trunk levels", "src_dataset = overview\n",
            "number of source data set trunk levels missing in linkfile..." },
        { "destination missing", "src_dataset = overview\nsrc_trunklevels = 4\ndestination_dataset = lost\n",
            "Dataset lost cannot be linked because it cannot be found in the filesystem. Linkfile is ignored." },
        { "box file missing", "src_dataset = overview\nsrc_trunklevels = 4\ndestination_dataset = nobox\n",
            "Dataset nobox cannot be linked because it cannot be found in the filesystem." },
        { "absolute name",
            "src_dataset = overview\nsrc_trunklevels = 4\ndestination_dataset = " + dir.file("innsbruck") + "\n",
            "which is not a dataset name relative to a data folder" },
        { "name leaving the folder",
            "src_dataset = overview\nsrc_trunklevels = 4\ndestination_dataset = ../x/innsbruck\n",
            "which is not a dataset name relative to a data folder" },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a file of its own, case0.tlk to case5.tlk, so that no result depends on
        // how the registry treats a path it has met before.
        const std::string path = dir.file("case" + std::to_string(n++) + ".tlk");
        TempDir::write(path, std::vector<unsigned char>(c.text.begin(), c.text.end()));
        enginetest::CapturedLog log;
        EXPECT_FALSE(registerLinkFile(path, false, ""));
        EXPECT_NE(log.take().find(c.message), std::string::npos);
    }
    // Most of the refused files named "overview" as their source correctly, yet none of them was
    // filed under it.
    EXPECT_TRUE(linkFilesOf("overview").empty());

    // Trunk levels of 0 pass registration (only the key is required).
    auto zero = overviewLinks(0);
    // The reader is stricter: readLinkFile() rejects 0 trunk levels as an invalid value. A file
    // that registers can therefore still fail when it is read.
    EXPECT_TRUE(registerLinkFile(writeLinks(dir, "zero.tlk", zero), false, ""));
}

TEST(LinkFile, DestinationsAreFoundBesideTheFileOrInTheTerrainFolders)
{
    LinkRegistryScope scope;
    // The link file and the dataset beside it go into dir, while data plays the part of a terrain
    // folder that is not known to the registry at first.
    TempDir dir, data;
    std::filesystem::create_directories(data.file("local"));
    writeEmptyDataset(data, "local/innsbruck");
    writeEmptyDataset(dir, "beside");
    auto links = overviewLinks();
    links.destinations.push_back(destination("beside", 0, 0, 1));
    // The name in the link file uses a backslash, while the dataset was written as
    // local/innsbruck. The search has to treat both separators alike to find it.
    links.destinations.push_back(destination("local\\innsbruck", 1, 1, 1));
    const std::string path = writeLinks(dir, "overview.tlk", links);
    {
        enginetest::CapturedLog log;
        // One destination that cannot be found refuses the whole file, although "beside" is in
        // place.
        EXPECT_FALSE(registerLinkFile(path, false, ""));
        EXPECT_NE(log.take().find("Dataset local\\innsbruck cannot be linked"), std::string::npos);
    }
    FolderRegistry::addFolder(FolderRegistry::Terrain, data.path());
    // The earlier refusal is not remembered. With the folder added, the same path is checked
    // afresh and accepted.
    ASSERT_TRUE(registerLinkFile(path, false, ""));

    std::string found;
    ASSERT_TRUE(linkfiles::findLinkedDataset("beside", dir.path(), true, found));
    EXPECT_EQ(found, dir.file("beside"));
    ASSERT_TRUE(linkfiles::findLinkedDataset("local\\innsbruck", dir.path(), true, found));
    // Both sides are compared as paths and not as text, so a mere difference in separators does
    // not count on platforms that accept both kinds.
    EXPECT_EQ(std::filesystem::path(found), std::filesystem::path(data.file("local/innsbruck")));
}

TEST(LinkFile, SourcesWithDifferentTrunkLevelsThrowButStayFiled)
{
    LinkRegistryScope scope;
    TempDir dir;
    // A second source with the same 8 levels, filed first, shows at the end that a clash within
    // "overview" leaves other sources alone.
    auto other = overviewLinks(8);
    other.sourceDataset = "other";
    ASSERT_TRUE(registerLinkFile(writeLinks(dir, "other.tlk", other), false, ""));
    ASSERT_TRUE(registerLinkFile(writeLinks(dir, "a.tlk", overviewLinks(8)), false, ""));
    ASSERT_TRUE(registerLinkFile(writeLinks(dir, "b.tlk", overviewLinks(8)), false, ""));
    enginetest::CapturedLog log;
    try {
        // This file would register on its own. It is the 9 against the 8 of the two files filed
        // before it that makes the call throw instead of returning false.
        registerLinkFile(writeLinks(dir, "c.tlk", overviewLinks(9)), false, "");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
            "ERROR in LinkFile - vosklet::LinkFile::mergeLinkFiles: Merging of link files for source data set "
            "\"overview\" failed!");
    }
    EXPECT_NE(
        log.take().find(
            " [w 10] Not all linkfiles for the source data set \"overview\" specify the same number of trunk levels!"),
        std::string::npos);
    // The new file is filed before the levels are compared, so a.tlk, b.tlk and c.tlk are all
    // listed. A caller that catches the exception has to expect the clashing file among the
    // results.
    EXPECT_EQ(linkFilesOf("overview").size(), 3u);
    EXPECT_EQ(linkFilesOf("other").size(), 1u);
}

TEST(LinkFileReader, ReadsEveryDestinationItCan)
{
    TempDir dir;
    auto links = overviewLinks(4);
    links.hasPriority = true;
    links.priority = 7;
    // The numbers are source column, row and level, then the same for the destination. With the
    // extents below, the area covers columns 5 to 7 and rows 0 to 1 of level 3, which has 8 x 8
    // cells.
    auto wide = destination("wide", 5, 0, 3, 10, 20, 6);
    wide.extentX = 3;
    wide.extentY = 2;
    wide.encrypted = true;
    links.destinations.push_back(wide);
    auto outside = destination("outside", 6, 0, 3);
    outside.extentX = 3; // 6 + 3 > 8
    links.destinations.push_back(outside);
    auto flat = destination("flat", 0, 0, 2);
    // An extent of zero in one direction is enough to lose the destination; the other keeps its
    // default.
    flat.extentY = 0;
    links.destinations.push_back(flat);
    auto twice = destination("wide", 0, 0, 0); // listed twice: its section is read once
    twice.section = false;
    links.destinations.push_back(twice);
    links.destinations.push_back(destination("deep", 0, 0, 4)); // below the 4 trunk levels
    links.destinations.push_back(destination("far", 0, 0, 1, 4, 0, 2)); // 4 + 1 > 4
    auto bare = destination("bare", 0, 0, 0);
    // Without a section the name is listed but its source keys are absent, which drops this
    // destination and lets the reader go on.
    bare.section = false;
    links.destinations.push_back(bare);
    // This valid entry comes after the failing ones, so finding it in the tree proves that reading
    // went on to the end of the list.
    links.destinations.push_back(destination("last", 3, 3, 2, 1, 2, 3));
    const std::string path = writeLinks(dir, "links.tlk", links);

    SparseLinkTree tree;
    enginetest::CapturedLog log;
    // The result is true although five of the seven distinct destinations are dropped. It tells
    // that the file could be read, not that each link went in.
    ASSERT_TRUE(tree.readLinkFile(path, false, ""));
    const std::string text = log.take();
    // The messages are counted and not merely searched for. A second hit would mean that another
    // destination was dropped for the wrong reason.
    EXPECT_EQ(occurrences(text, "Link source coordinates lie outside of the quadtree boundaries."), 1);
    EXPECT_EQ(occurrences(text, "Zero-extent link area."), 1);
    EXPECT_EQ(occurrences(text, "Link inifile " + path + " lists destination dataset wide multiple times."), 1);
    EXPECT_EQ(occurrences(text, "Link source level 4 of destination dataset deep lies below the 4 trunk levels."), 1);
    EXPECT_EQ(occurrences(text, "Link destination coordinates lie outside of the quadtree boundaries."), 1);
    EXPECT_EQ(occurrences(text, "Parameters src_x, sry_y or src_level missing."), 1);

    EXPECT_EQ(tree.levels(), 4u);
    // Failed destinations keep their indices.
    EXPECT_EQ(tree.destinationNames(),
        std::vector<std::string>({ "wide", "outside", "flat", "deep", "far", "bare", "last" }));
    EXPECT_EQ(tree.destinationFolder("wide"), dir.path());
    EXPECT_EQ(sparseTreeTarget(tree, 5, 0, 3), "wide 10 20 6");
    // The offset inside the area is added at the link's own level: (7, 1) lies 2 columns and 1 row
    // from (5, 0), so the target is 10 + 2 = 12 and 20 + 1 = 21.
    EXPECT_EQ(sparseTreeTarget(tree, 7, 1, 3), "wide 12 21 6");
    // Level 3 ends at column 7. A coordinate outside the raster yields no link and must not wrap
    // into a neighbouring cell.
    EXPECT_EQ(sparseTreeTarget(tree, 8, 0, 3), "-");
    EXPECT_EQ(sparseTreeTarget(tree, 3, 3, 2), "last 1 2 3");
    EXPECT_EQ(sparseTreeTarget(tree, 0, 0, 2), "-");
    LinkEntry entry;
    // (6, 1) lies inside the area, away from its first cell, so this shows that the priority of
    // the file and the flag of the destination reach the other cells too. A skip of 0 marks a cell
    // that holds a link itself.
    ASSERT_TRUE(tree.entry(6, 1, 3, entry));
    EXPECT_EQ(entry.priority, 7u);
    EXPECT_EQ(entry.encrypted, 1u);
    EXPECT_EQ(entry.skip, 0);
    // Path cells: the nearest link below lies `skip` levels down.
    ASSERT_TRUE(tree.entry(2, 0, 2, entry));
    // (2, 0, 2) is the parent of columns 4 and 5 at level 3, and column 5 belongs to "wide", so
    // one step down suffices.
    EXPECT_EQ(entry.skip, 1);
    ASSERT_TRUE(tree.entry(1, 0, 1, entry));
    EXPECT_EQ(entry.skip, 2);
    ASSERT_TRUE(tree.entry(0, 0, 0, entry));
    EXPECT_EQ(entry.skip, 2); // "last" lies two levels down, "wide" three
}

TEST(LinkFileReader, DestinationListForms)
{
    TempDir dir;
    struct Case {
        const char* what;
        const char* list;
        std::vector<std::string> names;
    };
    // Numbered keys are read from 0 upwards until one is absent, so with 0 and 2 present q is not
    // reached. The unnumbered key counts when there is no destination_dataset_0.
    const Case cases[] = {
        { "single key", "destination_dataset = p\n", { "p" } },
        { "numbered", "destination_dataset_0 = p\ndestination_dataset_1 = q\n", { "p", "q" } },
        { "gap ends the list", "destination_dataset_0 = p\ndestination_dataset_2 = q\n", { "p" } },
        { "numbered wins", "destination_dataset = q\ndestination_dataset_0 = p\n", { "p" } },
        { "none", "", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sections for p and q are present in each text, so the list keys alone decide the
        // result. A section that is not listed does not become a destination.
        const std::string text = std::string("src_dataset = s\nsrc_trunklevels = 3\n") + c.list
            + "[p]\nsrc_x = 0\nsrc_y = 0\nsrc_level = 1\n[q]\nsrc_x = 1\nsrc_y = 0\nsrc_level = 1\n";
        const std::string path = dir.file("list.tlk");
        TempDir::write(path, std::vector<unsigned char>(text.begin(), text.end()));
        SparseLinkTree tree;
        // A file that lists no destination is still read successfully and leaves the tree without
        // names.
        ASSERT_TRUE(tree.readLinkFile(path, false, ""));
        EXPECT_EQ(tree.destinationNames(), c.names);
    }
}

TEST(LinkFileReader, RefusesFilesWithoutUsableTrunkLevels)
{
    TempDir dir;
    struct Case {
        const char* text;
        const char* message;
    };
    // An absent key has a message of its own, while zero, a word, a negative number, 33 and a
    // number too long for any integer type share the other. The next test reads a file with 32
    // levels, so 33 is the first value too many.
    const Case cases[] = {
        { "src_dataset = s\n", "misses mandatory parameter src_trunklevels!" },
        { "src_trunklevels = 0\n", "has invalid parameter src_trunklevels!" },
        { "src_trunklevels = many\n", "has invalid parameter src_trunklevels!" },
        { "src_trunklevels = -3\n", "has invalid parameter src_trunklevels!" },
        { "src_trunklevels = 33\n", "has invalid parameter src_trunklevels!" },
        { "src_trunklevels = 99999999999999999999999\n", "has invalid parameter src_trunklevels!" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = dir.file("bad.tlk");
        TempDir::write(path, std::vector<unsigned char>(c.text, c.text + std::strlen(c.text)));
        SparseLinkTree tree;
        enginetest::CapturedLog log;
        EXPECT_FALSE(tree.readLinkFile(path, false, ""));
        EXPECT_NE(log.take().find("Link inifile " + path + " " + c.message), std::string::npos);
    }
    SparseLinkTree tree;
    enginetest::CapturedLog log;
    // A file that cannot be opened is reported here with its path, whereas registration passes
    // over it silently.
    EXPECT_FALSE(tree.readLinkFile(dir.file("missing.tlk"), false, ""));
    EXPECT_NE(log.take().find(" [e] Error opening link-inifile " + dir.file("missing.tlk")), std::string::npos);
}

TEST(LinkFileReader, RefusesAreasAndNumbersBeyondWhatCanBeLinked)
{
    TempDir dir;
    auto links = overviewLinks(32);
    auto huge = destination("huge", 0, 0, 31, 0, 0, 31);
    // The area spans the whole of level 31 and so lies within bounds; its size alone is the reason
    // for refusal. The cast comes before the shift because 1 << 31 does not fit a 32-bit int.
    huge.extentX = huge.extentY = std::int64_t(1) << 31; // 2^62 tiles
    links.destinations.push_back(huge);
    auto negative = destination("negative", 0, 0, 3);
    // A negative extent is reported as source coordinates out of bounds, not as an area of zero
    // extent.
    negative.extentX = -1;
    links.destinations.push_back(negative);
    links.destinations.push_back(destination("below", 0, 0, 3, -1, 0, 3));
    links.destinations.push_back(destination("toodeep", 0, 0, 3, 0, 0, 40));
    links.destinations.push_back(destination("fine", 1, 1, 31, 5, 5, 31));
    const std::string path = writeLinks(dir, "huge.tlk", links);
    SparseLinkTree tree;
    enginetest::CapturedLog log;
    ASSERT_TRUE(tree.readLinkFile(path, false, ""));
    const std::string text = log.take();
    EXPECT_NE(text.find("Link area of destination dataset huge is too large"), std::string::npos);
    EXPECT_EQ(occurrences(text, "Link source coordinates lie outside of the quadtree boundaries."), 1);
    // The two hits are "below", with destination column -1, and "toodeep", with destination level
    // 40. Both fail on the destination side while their source cells are valid.
    EXPECT_EQ(occurrences(text, "Link destination coordinates lie outside of the quadtree boundaries."), 2);
    EXPECT_EQ(sparseTreeTarget(tree, 1, 1, 31), "fine 5 5 31");
    // One level further the destination cell needs 2^32 columns: no link.
    EXPECT_EQ(sparseTreeTarget(tree, 3, 3, 32), "fine 11 11 32");
    // Seen from level 64, the ancestor at level 31 is 33 levels up, where column 3 has become 0, a
    // cell without a link. Shifting a 32-bit coordinate by 33 directly would be undefined in C++,
    // so the walk upwards has to allow for such depths.
    EXPECT_EQ(sparseTreeTarget(tree, 3, 3, 64), "-");
}

TEST(LinkFileReader, ReadsEncipheredFiles)
{
    TempDir dir;
    auto links = overviewLinks(3);
    links.destinations.push_back(destination("p", 1, 0, 1, 3, 4, 5));
    const std::string path = dir.file("secret.tlk");
    std::string error;
    // The writer is called directly for its last argument, which asks for enciphered output. The
    // error text is printed if writing fails.
    ASSERT_TRUE(storewriter::writeLinkFile(path, links, &error, true)) << error;
    SparseLinkTree plain;
    {
        enginetest::CapturedLog log;
        EXPECT_FALSE(plain.readLinkFile(path, false, "")); // as text it has no usable keys
    }
    SparseLinkTree tree;
    // The caller has to say that the file is enciphered. The same path read with false was refused
    // above.
    ASSERT_TRUE(tree.readLinkFile(path, true, ""));
    EXPECT_EQ(sparseTreeTarget(tree, 1, 0, 1), "p 3 4 5");
}

TEST(LinkFileReader, EncipheredDestinationIsAYesNoValue)
{
    TempDir dir;
    struct Case {
        const char* value; // nullptr: no key
        bool encrypted;
        bool warned;
    };
    // Case does not matter, as "No" and "TRUE" show. A word that is neither yes nor no counts as
    // no and is warned about, while an absent key counts as no in silence.
    const Case cases[] = {
        { "1", true, false },
        { "0", false, false },
        { "true", true, false },
        { "false", false, false },
        { "yes", true, false },
        { "No", false, false },
        { "TRUE", true, false },
        { "perhaps", false, true },
        { nullptr, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(no key)");
        // The text ends inside the section [p], so the flag appended below lands in that section.
        std::string text = "src_dataset = s\nsrc_trunklevels = 3\ndestination_dataset = p\n"
                           "[p]\nsrc_x = 1\nsrc_y = 0\nsrc_level = 1\n";
        if (c.value)
            text += std::string("dst_encrypted = ") + c.value + "\n";
        const std::string path = dir.file("flag.tlk");
        TempDir::write(path, std::vector<unsigned char>(text.begin(), text.end()));
        SparseLinkTree tree;
        enginetest::CapturedLog log;
        ASSERT_TRUE(tree.readLinkFile(path, false, ""));
        std::uint32_t dx, dy, dl;
        std::string name;
        // The flag starts as the opposite of the expected value, so the check passes only if
        // lookup() writes it.
        bool encrypted = !c.encrypted;
        ASSERT_TRUE(tree.lookup(1, 0, 1, dx, dy, dl, name, encrypted));
        EXPECT_EQ(encrypted, c.encrypted);
        const bool warned = log.take().find("is not a yes/no value") != std::string::npos;
        EXPECT_EQ(warned, c.warned);
    }
}
