/*
 * Checks that property sets survive a trip through plain and enciphered INI files. A path's
 * extension decides which registered reader or writer takes it, so the fixture registers the
 * handlers before each test. Tests save or write files in a scratch folder, then load them into a
 * set or compare their bytes. One test installs ciphers that stay in force beyond its own objects,
 * so the teardown puts the do-nothing ones back for whatever runs next.
 */
#include "config/IniCipherTable.h"
#include "config/PropertySet.h"
#include "config/PropertySetReader.h"

#include "ConfigTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using configtest::ScratchDir;
using props::PropertySet;

class PropertySetFileTest : public ::testing::Test {
protected:
    // Runs again for each test in the process, which works only because registering twice leaves
    // the lists as they were.
    void SetUp() override { props::registerPropertySetFileHandlers(); }
    void TearDown() override { restoreDoNothingIniCiphers(); }
    ScratchDir dir;
};

TEST_F(PropertySetFileTest, RegistrationOrderAndNames)
{
    props::registerPropertySetFileHandlers(); // a second call adds nothing
    const auto& readers = props::propertySetReaders();
    const auto& writers = props::propertySetWriters();
    ASSERT_EQ(readers.count(), 2);
    ASSERT_EQ(writers.count(), 2);
    EXPECT_EQ(readers.at(0)->name(), "INIFilePropertySetReader");
    EXPECT_EQ(readers.at(1)->name(), "EncryptedINIFilePropertySetReader");
    EXPECT_EQ(writers.at(0)->name(), "INIFilePropertySetWriter");
    EXPECT_EQ(writers.at(1)->name(), "EncryptedINIFilePropertySetWriter");
}

TEST_F(PropertySetFileTest, ExtensionsChooseTheClass)
{
    const props::PropertySetINIFileReader plain;
    const props::PropertySetEncryptedINIFileWriter enciphered("");
    // Matching ignores case and looks at the last extension, so "B.Ini" is plain while "e.ini.bak"
    // fits neither class. A bare "ini" without a dot still counts as plain, but "dir.ini/x" does
    // not, since the folder's name must not decide.
    const struct {
        const char* path;
        bool plain, enciphered;
    } cases[] = { { "a.ini", true, false }, { "B.Ini", true, false }, { "ini", true, false }, { "c.CFG", false, true },
        { "d.cfg", false, true }, { "e.ini.bak", false, false }, { "f.txt", false, false }, { "g.", false, false },
        { "dir.ini/x", false, false } };
    for (const auto& c : cases) {
        EXPECT_EQ(plain.canHandle(c.path), c.plain) << c.path;
        EXPECT_EQ(enciphered.canHandle(c.path), c.enciphered) << c.path;
    }
}

TEST_F(PropertySetFileTest, UnknownExtensions)
{
    PropertySet set("S", false);
    set.setValue("K", "v");
    // With true the old entries survive a failed load. With false the set is emptied even though
    // no reader takes the file, which is why K is gone two lines further down.
    EXPECT_FALSE(set.load(dir.path("f.txt"), true));
    EXPECT_EQ(set.firstValue("K"), "v");
    EXPECT_FALSE(set.load(dir.path("f.txt"), false));
    EXPECT_TRUE(set.entries().empty());
    // Filled again because the load above emptied the set; the refused save then comes from the
    // extension and not from having nothing to write.
    set.setValue("K", "v");
    EXPECT_FALSE(set.save(dir.path("f.txt")));
}

TEST_F(PropertySetFileTest, PlainFilesReadTheWholeIniSyntax)
{
    const std::string path = dir.write("set.ini",
        "# a comment\n"
        "X = 1\n"
        "L_0 = a\n"
        "L_1 = b${X}\n"
        "[S]\n"
        "K = v\n"
        "R = ${MISSING}\n");
    // L_0 and L_1 fold into one entry L with two values, and b${X} becomes b1 because X is 1. A
    // key below [S] gets the section as its path, so K is stored as S/K with the short name K.
    PropertySet set("S", false);
    ASSERT_TRUE(set.load(path));
    EXPECT_EQ(set.entry("L")->values, (std::vector<std::string> { "a", "b1" }));
    ASSERT_TRUE(set.hasEntry("S/K"));
    EXPECT_EQ(set.entry("S/K")->name, "K");
    EXPECT_EQ(set.firstValue("S/K"), "v");
    EXPECT_EQ(set.firstValue("S/R"), ""); // expands against the file's own keys only
    EXPECT_FALSE(set.load(dir.path("missing.ini"), true));
    EXPECT_TRUE(set.hasEntry("S/K")); // unchanged
}

TEST_F(PropertySetFileTest, PlainFileLayout)
{
    PropertySet set("S", false);
    set.setValue("NETWORK/PROXY", "host:8080");
    set.setValue("B", "2");
    set.setValue("A", "1");
    const std::string path = dir.path("out.ini");
    ASSERT_TRUE(set.save(path));
    // The entries were set in the order NETWORK/PROXY, B, A, but the file is sorted by key. A key
    // with a path stays on one line and gets no section header.
    EXPECT_EQ(ScratchDir::read(path), "A = 1\nB = 2\nNETWORK/PROXY = host:8080\n");
}

// Lists keep every value, not only the first.
TEST_F(PropertySetFileTest, ListsRoundTripWithEveryValue)
{
    for (const char* name : { "lists.ini", "lists.cfg" }) {
        PropertySet set("S", false);
        set.setValues("L", { "a", "b", "c" });
        set.setValue("SINGLE", "s");
        set.setValues("SECTION/LIST", { "x", "y" });
        const std::string path = dir.path(name);
        ASSERT_TRUE(set.save(path)) << name;

        PropertySet loaded("LOADED", false);
        ASSERT_TRUE(loaded.load(path)) << name;
        EXPECT_EQ(loaded.entry("L")->values, (std::vector<std::string> { "a", "b", "c" })) << name;
        EXPECT_EQ(loaded.entry("SECTION/LIST")->values, (std::vector<std::string> { "x", "y" })) << name;
        EXPECT_EQ(loaded.entry("SINGLE")->values, (std::vector<std::string> { "s" })) << name;
        // Three entries, not six: the numbered lines of a list must come back as one entry instead
        // of one for each value.
        EXPECT_EQ(loaded.entries().size(), 3u) << name;
    }
    PropertySet set("S2", false);
    set.setValues("L", { "a", "b" });
    ASSERT_TRUE(set.save(dir.path("l.ini")));
    // A list is written as one line for each value, with the index from 0 appended to the key;
    // loading relies on this form to rebuild the list.
    EXPECT_EQ(ScratchDir::read(dir.path("l.ini")), "L_0 = a\nL_1 = b\n");
}

TEST_F(PropertySetFileTest, LoadingReplacesValuesAndKeepsOthers)
{
    const std::string path = dir.write("part.ini", "A = new\n");
    PropertySet set("S", false);
    set.setValue("A", "old");
    set.setValue("B", "kept");
    ASSERT_TRUE(set.load(path, true));
    EXPECT_EQ(set.firstValue("A"), "new");
    EXPECT_EQ(set.firstValue("B"), "kept");
    ASSERT_TRUE(set.load(path, false));
    EXPECT_FALSE(set.hasEntry("B"));
}

TEST_F(PropertySetFileTest, EncipheredFilesRoundTripAndHideTheirText)
{
    // Must come before the save, since the checks on the raw bytes below hold only if the text is
    // really enciphered.
    installIniCiphers();
    PropertySet set("S", false);
    set.setValue("NETWORK/PASSWORD_HINT", "readable-marker-text");
    set.setValues("L", { "one", "two" });
    const std::string path = dir.path("secret.CFG");
    ASSERT_TRUE(set.save(path));
    const std::string bytes = ScratchDir::read(path);
    // Both the value and the key's path are searched for, because key names alone would already
    // tell what the file holds.
    EXPECT_EQ(bytes.find("readable-marker-text"), std::string::npos);
    EXPECT_EQ(bytes.find("NETWORK"), std::string::npos);

    PropertySet loaded("LOADED", false);
    ASSERT_TRUE(loaded.load(path));
    EXPECT_EQ(loaded.firstValue("NETWORK/PASSWORD_HINT"), "readable-marker-text");
    EXPECT_EQ(loaded.entry("L")->values, (std::vector<std::string> { "one", "two" }));

    // A plain file renamed to .cfg fails the header check; the set is unchanged.
    const std::string fake = dir.write("plain.cfg", "A = 1\n");
    configtest::CapturedLog log;
    EXPECT_FALSE(loaded.load(fake, true));
    EXPECT_TRUE(loaded.hasEntry("L"));

    // Another header: files are readable only with the header they were written with.
    props::PropertySetEncryptedINIFileWriter writer("OTHERHEADR");
    // Writer and reader are used directly here, as save() and load() pick the registered handlers
    // and those work with the default header.
    ASSERT_TRUE(writer.write(dir.path("other.cfg"), set));
    props::PropertySetEncryptedINIFileReader reader("OTHERHEADR");
    PropertySet other("OTHER", false);
    EXPECT_TRUE(reader.read(dir.path("other.cfg"), other));
    EXPECT_EQ(other.firstValue("NETWORK/PASSWORD_HINT"), "readable-marker-text");
    EXPECT_FALSE(other.load(dir.path("other.cfg"))); // default header
}

// Keys and values that plain INI lines cannot carry are refused, instead of
// writing a file that reads back as other keys.
TEST_F(PropertySetFileTest, UnrepresentableEntriesAreRefused)
{
    // Written as they stand, the newline would start a second line INJECTED = 1, #K would read as
    // a comment and [S] as a section header.
    const std::pair<std::string, std::string> cases[]
        = { { "K", "line\nINJECTED = 1" }, { "A=B", "v" }, { "#K", "v" }, { "[S]", "v" }, { "K\r", "v" } };
    for (const auto& [key, value] : cases) {
        PropertySet set("S", false);
        set.setValue(key, value);
        // A new capture for each case, so that the message of an earlier case cannot satisfy the
        // check of a later one.
        configtest::CapturedLog log;
        EXPECT_FALSE(set.save(dir.path("bad.ini"))) << key;
        EXPECT_NE(log.err().find("cannot be written"), std::string::npos);
    }
}

TEST_F(PropertySetFileTest, WriterReportsUnwritablePaths)
{
    PropertySet set("S", false);
    set.setValue("K", "v");
    // The extensions are valid, so a writer is found for each path and it is the write that fails:
    // missing folders are not created.
    EXPECT_FALSE(set.save(dir.path("no/such/dir/x.ini")));
    EXPECT_FALSE(set.save(dir.path("no/such/dir/x.cfg")));
}

} // namespace
