// The description pages of search results: file names from titles, the
// page text with the service's title and link escaped, overwriting or not,
// and the folders the writer refuses.

#include "terrain/search/HtmlDescriptionWriter.h"
#include "terrain/search/MapItem.h"
#include "tests/terrain-support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace GeoDataImport;

namespace {

// Builds items by hand, lets HtmlDescriptionWriter turn them into pages in a temporary folder and
// reads the files back to compare names and text. The constructor prepares the folder and throws
// when it cannot use it, so the refusal test never gets as far as a page. writePage() derives the
// file name from the title, returns it, and stores the link base plus that name in the item's
// descriptionPage. Writers differ only in their constructor arguments: folder, link base, style
// sheet and whether an existing page is replaced.
std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the line feed, and one at the very end of the text adds no empty last line, so
    // the count of lines is the same with or without it.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

PointOfInterest item(const std::string& title, const std::string& link = "", const std::string& description = "")
{
    PointOfInterest p;
    p.type = Point;
    p.title = title;
    p.link = link;
    p.description = description;
    return p;
}

TEST(HtmlDescriptionWriter, FileNamesReplaceWhatDoesNotBelongInThem)
{
    // Each replaced character becomes one underscore and the name starts with "-", so even an
    // empty title gives a name. Dots and the bytes of UTF-8 letters stay, but no slash does:
    // "../../etc/passwd" ends up as a single file name.
    const struct {
        const char* title;
        const char* name;
    } cases[] = {
        { "Obere Alm/Pellnau", "-Obere_Alm_Pellnau" },
        { "a\\b:c*d?e\"f<g>h|i j\tk\nl", "-a_b_c_d_e_f_g_h_i_j_k_l" },
        { "", "-" },
        { "../../etc/passwd", "-.._.._etc_passwd" },
        { "cr\rnul", "-cr_nul" },
        { "H\xC3\xBCtte", "-H\xC3\xBCtte" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HtmlDescriptionWriter::pageBaseName(c.title), c.name) << c.title;
    // A long title is cut, not inside a character.
    std::string longTitle = "x";
    // One single-byte letter followed by two-byte ones: the text grows from 1 over 3 to 401 bytes,
    // and every character after the first begins at an odd offset, so a cut after an even number
    // of title bytes would split one.
    while (longTitle.size() < 400)
        longTitle += "\xC3\xBC";
    const std::string name = HtmlDescriptionWriter::pageBaseName(longTitle);
    // The extra byte is the leading "-", which does not count towards the title's limit.
    EXPECT_LE(name.size(), HtmlDescriptionWriter::kMaxTitleBytes + 1);
    // 0xBC is the second byte of the repeated letter; a split letter would leave 0xC3 at the end.
    EXPECT_EQ(name.back(), '\xBC');
}

TEST(HtmlDescriptionWriter, PagesCarryTitleAndLinkEscapedAndTheDescriptionAsItIs)
{
    TempDir dir;
    const std::filesystem::path folder = dir.file("html");
    HtmlDescriptionWriter writer(folder, "html/", "style/search.css", true);
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << "made when missing";
    EXPECT_FALSE(std::filesystem::exists(folder / "testfile")) << "the probe is removed";

    PointOfInterest alm = item("Alm <b>&</b> \"Hof\"", "http://pellnau.invalid/alm?a=1&b=\"><script>x</script>",
        "<b>Bewirtschaftet</b> von Juni");
    // The blank, the quotes, the angle brackets and the slash each turn into an underscore, hence
    // the runs of two and three. The ampersand stays in the file name although the page text
    // escapes it.
    EXPECT_EQ(writer.writePage(&alm), "-Alm__b_&__b___Hof_.html");
    // The link base stands in front, not the folder on disk, so this value is for links and not
    // for opening the file.
    EXPECT_EQ(alm.descriptionPage, "html/-Alm__b_&__b___Hof_.html");
    const std::vector<std::string> lines = linesOf(readText(folder / "-Alm__b_&__b___Hof_.html"));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0],
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">");
    EXPECT_EQ(lines[1], "<html>");
    EXPECT_EQ(lines[2], "<head><link href=\"style/search.css\" rel=\"stylesheet\" type=\"text/css\"></head>");
    EXPECT_EQ(lines[3], "<body>");
    // Without the escaping, the quote in the link would end the href attribute and the rest would
    // become markup of the page.
    EXPECT_EQ(lines[4],
        "<h2> <a target=\"blank\" href=\"http://pellnau.invalid/alm?a=1&amp;b=&quot;&gt;&lt;script&gt;x&lt;/script&gt;\">"
        "Alm &lt;b&gt;&amp;&lt;/b&gt; &quot;Hof&quot; </a> </h2>");
    EXPECT_EQ(lines[5], "<b>Bewirtschaftet</b> von Juni");
    EXPECT_EQ(lines[6], "</body>");
    EXPECT_EQ(lines[7], "</html>");

    HtmlDescriptionWriter plain(folder, "", "", true);
    EXPECT_EQ(linesOf(plain.pageHtml(&alm)).at(2), "<head></head>") << "an empty style sheet";
    // A slash is appended, so that a file name can follow directly.
    EXPECT_EQ(plain.linkBase(), folder.string() + "/") << "an empty link base is the folder";
    PointOfInterest untitled = item("");
    EXPECT_EQ(plain.writePage(&untitled), "-.html");
    EXPECT_TRUE(std::filesystem::exists(folder / "-.html"));
}

TEST(HtmlDescriptionWriter, SameTitlesReplaceOrGetANumber)
{
    TempDir dir;
    PointOfInterest first = item("Alm", "", "erste"), second = item("Alm", "", "zweite");
    {
        HtmlDescriptionWriter writer(dir.path(), "", "", true);
        EXPECT_EQ(writer.writePage(&first), "-Alm.html");
        EXPECT_EQ(writer.writePage(&second), "-Alm.html");
        // With overwriting on, both items point to one page, and it shows the text of the item
        // written last.
        EXPECT_EQ(first.descriptionPage, second.descriptionPage);
        EXPECT_NE(readText(dir.file("-Alm.html")).find("zweite"), std::string::npos);
    }
    // The same folder with overwriting off: the page already there must survive, and the new one
    // has to get another name.
    HtmlDescriptionWriter keeping(dir.path(), "", "", false);
    PointOfInterest third = item("Alm", "", "dritte");
    const std::string name = keeping.writePage(&third);
    ASSERT_NE(name, "-Alm.html");
    // Only the start and the ending of the name are fixed; what stands between them is left to the
    // writer.
    ASSERT_EQ(name.rfind("-Alm-", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 5), ".html");
    EXPECT_NE(readText(dir.file("-Alm.html")).find("zweite"), std::string::npos) << "kept";
    EXPECT_NE(readText(dir.file(name)).find("dritte"), std::string::npos);
}

TEST(HtmlDescriptionWriter, RefusesAFolderTakenByAFileOrNotWritable)
{
    TempDir dir;
    // The temporary stream is closed at the end of this statement, so the byte is on disk before
    // the writer looks at the path.
    std::ofstream(dir.file("taken")) << "x";
    try {
        HtmlDescriptionWriter writer(dir.file("taken"), "html/", "", true);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
            "Specified html folder path (" + dir.file("taken")
                + ") already exists and is not a directory! Descriptions will not be saved!\n");
    }
    // Still the one byte from above: the refused path was not truncated or replaced.
    EXPECT_EQ(std::filesystem::file_size(dir.file("taken")), 1u);

    // A folder nobody may write to (for the superuser: one of the kernel's).
    std::string locked = dir.file("locked");
    // Permission bits do not hold back the superuser, so mode 0555 would refuse nothing there;
    // /proc takes no new files even from root.
    if (geteuid() == 0) {
        locked = "/proc";
    } else {
        std::filesystem::create_directory(locked);
        // Read and search rights stay, so the path still passes as a directory and the failure
        // comes only when a file is to be created in it.
        chmod(locked.c_str(), 0555);
    }
    try {
        HtmlDescriptionWriter writer(locked, "html/", "", true);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Can't create file in html folder");
    }
}

} // namespace
