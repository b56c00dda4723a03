// The PDF document writer: wrapping, tables (column limits, continuation on a
// new page), fonts (loaded, found through fontconfig, fallbacks), images,
// and whole documents read back with the PDF tools (pdfinfo, pdftotext,
// pdffonts, pdftoppm); and what it does with a file it cannot write, a
// document that lost text, fonts and images that do not load.

#include "terrain/analysis/DocumentTable.h"
#include "terrain/analysis/FontFaceLookup.h"
#include "terrain/analysis/PdfWriterHaru.h"

#include "tests/QtTestApplication.h"
#include "tests/ReadOnlyFolder.h"
#include "tests/TestOutput.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace documentwritertest {
namespace {

namespace fs = std::filesystem;

// Every line drawn, with the page it went to.
struct DrawnText {
    // Counted from 1: the table test below expects 2 for text that went over to the second page.
    int page;
    int x;
    int y;
    std::wstring text;
};

// Overrides two virtual methods of the writer, keeps a copy of what passes through them and then
// hands the call on. A recorded document is therefore still built in full and can be saved and
// read back. Text that drawTable places is recorded too, because the base class draws its cells
// through drawText.
class RecordingWriter : public PdfWriterHaru {
public:
    void drawText(int x, int y, const std::wstring& text) override
    {
        // Recorded before the base class draws, so a line is listed even when the base cannot put
        // it on the page. The page is the one current at this moment: code that breaks a page must
        // begin the new one before it draws the next line.
        drawn.push_back({pageCount(), x, y, text});
        PdfWriterHaru::drawText(x, y, text);
    }
    void message(int level, const std::string& text) override
    {
        // Level 0 alone is kept, so the tests can compare the whole list of errors exactly without
        // other messages disturbing it.
        if (level == 0)
            errors.push_back(text);
        PdfWriterHaru::message(level, text);
    }
    using PdfWriterHaru::textAreaHeight;

    std::vector<DrawnText> drawn;
    std::vector<std::string> errors;
};

// Gives a tool's standard output, read as UTF-8. A failure is not reported here but returned as a
// text in angle brackets with the tool's error output, so that the caller's search for its
// expected words fails and, where the caller prints the text, shows why.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished is false for a tool that could not be started as well as for one still
    // running after 60 seconds, so a missing PDF tool also ends in the failure text.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString("<%1 failed: %2>").arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Gives each test a folder named after it. The folder is emptied when the test starts, not when it
// ends, so the files of the last run stay there to be looked at.
class DocumentWriterTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Gives back the one application of the process, made by the first test that runs and
        // shared by those after it.
        testsupport::qtApplication();
        m_dir = testoutput::path("document-writer") / testing::UnitTest::GetInstance()->current_test_info()->name();
        // Files of an earlier run would spoil tests that expect a file to be absent or count the
        // files in the folder, such as the tests of lost text and of file names.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }

    // Builds the path and creates nothing; a test may use it for a file that must not exist.
    std::string file(const std::string& name) const { return (m_dir / name).string(); }

    // A picture of two halves, red on the left, blue on the right.
    std::string picture(const std::string& name, int width, int height, const char* format = "PNG") const
    {
        // The halves meet at width / 2: with a width of 40, columns 0 to 19 are red and 20 to 39
        // blue. Two colours let a test tell the left edge from the right one in a rendered page.
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(220, 20, 20));
        for (int y = 0; y < height; ++y)
            for (int x = width / 2; x < width; ++x)
                image.setPixelColor(x, y, QColor(20, 20, 220));
        // The format is passed to save on its own, so a suffix such as ".PNG" or ".JPEG" has no
        // part in how the picture is written.
        const std::string path = file(name);
        // EXPECT and not ASSERT, since gtest's fatal checks can be used only in functions that
        // return void.
        EXPECT_TRUE(image.save(QString::fromStdString(path), format));
        return path;
    }

    // A page at 72 dpi: one pixel per point.
    QImage rendered(const std::string& pdf, int page) const
    {
        // With -singlefile pdftoppm adds no page number to the prefix, so the result is page.png.
        // A second call in the same test writes over the first picture. If the tool fails and no
        // earlier picture is there, the returned image is null, which the callers check before
        // they look at pixels.
        const QString prefix = QString::fromStdString(file("page"));
        run("pdftoppm", {"-r", "72", "-f", QString::number(page), "-l", QString::number(page), "-singlefile",
                            "-png", QString::fromStdString(pdf), prefix});
        return QImage(prefix + ".png");
    }

    // The common start of the layout tests: margins of 60 at the sides and 10 at top and bottom,
    // an open page, and a font of fixed width, so that expected widths can be worked out by
    // counting letters.
    static void courier(PdfWriterHaru& writer)
    {
        writer.setMargins(60, 60, 10, 10);
        writer.newPage();
        writer.setFont("Courier", 10); // every letter 6 points wide
    }

    fs::path m_dir;
};

TEST_F(DocumentWriterTest, WrapsAtRunsOfBlanksStrictlyBelowTheWidth)
{
    PdfWriterHaru writer;
    courier(writer);
    // Five characters of 6 points, the blank included. The widths in the cases below rest on this.
    ASSERT_EQ(writer.textWidth(L"aa bb"), 30);
    // A text of blanks or an empty one gives no lines at all, not one empty line. In the case of
    // the long word, "verylongword" is 12 * 6 = 72 points against a limit of 30 and still comes
    // out whole.
    struct Case {
        std::wstring text;
        unsigned int width;
        std::vector<std::wstring> lines;
    };
    const Case cases[] = {
        // Runs of blanks are one separator: "aa bb" fits below 40, "aa bb cc" does not.
        {L"aa   bb     cc", 40, {L"aa bb", L"cc"}},
        {L"   aa  bb  ", 40, {L"aa bb"}},
        // A line exactly as wide as the maximum is not extended.
        {L"aa bb", 30, {L"aa", L"bb"}},
        {L"aa bb", 31, {L"aa bb"}},
        // A word wider than the maximum stands alone, unbroken.
        {L"a verylongword b", 30, {L"a", L"verylongword", L"b"}},
        {L"    ", 30, {}},
        {L"", 30, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(writer.wrapText(c.text, c.width), c.lines) << std::string(c.text.begin(), c.text.end());
}

TEST_F(DocumentWriterTest, TableCellsAreKeptColumnByColumn)
{
    // Unequal numbers of columns and rows, and a different text in each cell (column * 10 + row),
    // so that swapped indices would show: column 1, row 0 holds "10", column 0, row 1 holds "1".
    DocumentTable table(2, 4);
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 4; ++r)
            table.setCellText(c, r, std::to_wstring(c * 10 + r));
    // Writing outside the table, past the last column or at a negative row, is ignored without an
    // error; reading outside gives an empty text, as the check of cell (5, 5) shows.
    table.setCellText(2, 0, L"outside");
    table.setCellText(0, -1, L"outside");
    EXPECT_EQ(table.cellText(1, 0), L"10");
    EXPECT_EQ(table.cellText(0, 3), L"3");
    EXPECT_EQ(table.cellText(5, 5), L"");
    table.setColumnWidths({7});
    // One width was given for two columns: the list is filled up with 0, which stands for a column
    // without a limit.
    EXPECT_EQ(table.columnWidthLimits(), (std::vector<int>{7, 0}));
    table.setSpacing(4, 2);
    EXPECT_EQ(table.columnPadding, 4);
    EXPECT_EQ(table.lineSpacing, 2);
}

TEST_F(DocumentWriterTest, ColumnLimitWrapsACellAndHeightensItsRow)
{
    RecordingWriter writer;
    courier(writer);
    DocumentTable table(2, 2);
    // Font size 10 plus line spacing 2 gives the 12. The 6 is the padding added to a column's own
    // width.
    table.setSpacing(6, 2); // line height 12
    table.setCellText(0, 0, L"Lift");
    table.setCellText(1, 0, L"aa bb cc dd ee"); // 84 points, limited to 36
    table.setCellText(0, 1, L"Next");
    table.setCellText(1, 1, L"ff");
    // Column 0 is unlimited, column 1 wraps below 36: "aa bb" takes 30 points and fits, "aa bb cc"
    // would take 48, so the cell breaks into "aa bb", "cc dd" and "ee".
    table.setColumnWidths({0, 36});
    int width = -1;
    int height = -1;
    writer.drawTable(table, 5, 100, &width, &height);
    // columnWidths gives the natural widths and takes no account of the limits: 4 letters * 6 = 24
    // and 14 characters * 6 = 84, each with the padding of 6.
    EXPECT_EQ(writer.columnWidths(table), (std::vector<int>{24 + 6, 84 + 6}));
    // In the drawn width a limited column counts with its limit alone, without padding: 30 + 36 =
    // 66.
    EXPECT_EQ(width, 30 + 36);
    // The first row holds the three lines of the wrapped cell, the second one line.
    EXPECT_EQ(height, 3 * 12 + 12);
    std::vector<std::wstring> texts;
    for (const DrawnText& d : writer.drawn)
        texts.push_back(d.text);
    // The order of drawing is row by row, and within a row cell by cell, with the lines of a
    // wrapped cell one after the other.
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Lift", L"aa bb", L"cc dd", L"ee", L"Next", L"ff"}));
    ASSERT_EQ(writer.drawn.size(), 6u);
    // The second column starts where the first ends, padding included: 5 + 24 + 6 = 35.
    EXPECT_EQ(writer.drawn[1].x, 5 + 30);
    EXPECT_EQ(writer.drawn[1].y, 100);
    // The third line of the wrapped cell: 100 + 2 * 12. The next row starts below the tallest cell
    // of its row, at 100 + 3 * 12 = 136.
    EXPECT_EQ(writer.drawn[3].y, 124);
    EXPECT_EQ(writer.drawn[4].y, 136);

    // A table without columns still writes both results. The variables hold 66 and 48 from the
    // table before, so the zeros must come from this call.
    DocumentTable empty(0, 3);
    writer.drawTable(empty, 0, 0, &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

TEST_F(DocumentWriterTest, TableReachingTheBottomMarginGoesOnWithItsHeaderRow)
{
    RecordingWriter writer;
    courier(writer);
    // One header row and 119 numbered rows. With about 43 lines on the first page and 68 on the
    // second, two of them headers, some ten rows are left for the third page.
    const int rows = 120;
    DocumentTable table(2, rows);
    table.setSpacing(10, 2);
    table.setHeaderFlag(true);
    table.setCellText(0, 0, L"Lift");
    table.setCellText(1, 0, L"Region");
    for (int r = 1; r < rows; ++r) {
        table.setCellText(0, r, L"L" + std::to_wstring(r));
        table.setCellText(1, r, L"R" + std::to_wstring(r));
    }
    // Not the length of the whole table: it is measured from the starting y to the end on the last
    // page, and can be negative when the table runs over. If the last line were at 130, the next
    // free one would be 142 and the height 142 - 300 = -158.
    int height = 0;
    writer.drawTable(table, 0, 300, nullptr, &height);
    // (841 - 20 - 300) / 12 rows on the first page, about 68 on the others.
    EXPECT_EQ(writer.pageCount(), 3);
    const int limit = writer.textAreaHeight();
    int headers = 0;
    int lastRow = 0;
    for (const DrawnText& d : writer.drawn) {
        EXPECT_LE(d.y, limit) << "below the bottom margin on page " << d.page;
        if (d.text == L"Lift") {
            ++headers;
            if (d.page > 1) {
                EXPECT_EQ(d.y, 10) << "the header opens page " << d.page;
            }
        }
        // Cells of the first column are "L" and the row number; "Region" and the "R" cells are
        // passed over. Each number must follow the one before, so a row lost or drawn twice at a
        // page break is noticed.
        if (d.text[0] == L'L' && d.text != L"Lift") {
            const int row = std::stoi(std::wstring(d.text.substr(1)));
            EXPECT_EQ(row, lastRow + 1);
            lastRow = row;
        }
    }
    EXPECT_EQ(headers, 3);
    EXPECT_EQ(lastRow, rows - 1);
    // y + height is the next free line on the last page.
    EXPECT_EQ(300 + height, writer.drawn.back().y + 12);

    // A header row that would stand alone at the foot of a page goes over
    // with the first row.
    RecordingWriter foot;
    courier(foot);
    DocumentTable small(1, 2);
    small.setHeaderFlag(true);
    small.setCellText(0, 0, L"Lift");
    small.setCellText(0, 1, L"L1");
    // Eight points above the limit there is room for the header line but not for a second line of
    // 10 points below it, so both rows must move to page 2, at 10 and 20.
    foot.drawTable(small, 0, foot.textAreaHeight() - 8, nullptr, nullptr);
    // Two lines in all: the header was moved, not drawn at the foot and repeated on the next page.
    ASSERT_EQ(foot.drawn.size(), 2u);
    EXPECT_EQ(foot.pageCount(), 2);
    EXPECT_EQ(foot.drawn[0].page, 2);
    EXPECT_EQ(foot.drawn[0].y, 10);
    EXPECT_EQ(foot.drawn[1].y, 20);

    const std::string pdf = file("long-table.pdf");
    ASSERT_TRUE(writer.save(pdf));
    const QString third = run("pdftotext", {"-f", "3", "-l", "3", QString::fromStdString(pdf), "-"});
    EXPECT_TRUE(third.trimmed().startsWith("Lift")) << third.left(80).toStdString();
    EXPECT_TRUE(third.contains("L119")) << third.toStdString();
}

TEST_F(DocumentWriterTest, UnknownFontsFallBack)
{
    struct Case {
        std::string font;
        std::string fallback;
        // The cases follow the order of choice: the named font, then one that fontconfig finds for
        // the name, then the fallback, and Helvetica when the fallback is unknown as well.
        std::string selected; // empty: a TrueType font found through fontconfig
    };
    const Case cases[] = {
        {"Courier", "Times-Roman", "Courier"},
        {"NoSuchFontAnywhere", "Times-Roman", "Times-Roman"},
        // A fallback that names no font at all.
        {"NoSuchFontAnywhere", "Helvetia", "Helvetica"},
        {"Arial-Black", "Helvetia", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font + " / " + c.fallback);
        PdfWriterHaru writer;
        writer.setFallbackFontName(c.fallback);
        writer.setMargins(60, 60, 10, 10);
        writer.newPage();
        writer.setFont(c.font, 12);
        if (c.selected.empty()) {
            // Which face is found depends on the machine, so the test does not fix its name but
            // asks that the chosen name is among the writer's loaded fonts.
            EXPECT_EQ(writer.fontNames().count(writer.currentFontName()), 1u) << writer.currentFontName();
        } else {
            EXPECT_EQ(writer.currentFontName(), c.selected);
        }
        EXPECT_EQ(writer.fontSize(), 12);
        writer.drawText(0, 40, L"Grüße aus dem Ötztal");
        EXPECT_GT(writer.textWidth(L"Grüße"), 0);
        const std::string pdf = file("font.pdf");
        ASSERT_TRUE(writer.save(pdf)) << writer.lastError();
        const QString fonts = run("pdffonts", {QString::fromStdString(pdf)});
        if (c.selected.empty()) {
            // The face fontconfig gave is embedded.
            const QStringList lines = fonts.split('\n');
            // pdffonts writes two heading lines first, so the first font stands in the third line,
            // index 2.
            ASSERT_GE(lines.size(), 3);
            EXPECT_TRUE(lines[2].contains("TrueType")) << fonts.toStdString();
            EXPECT_TRUE(lines[2].contains(" yes ")) << fonts.toStdString();
        } else {
            EXPECT_TRUE(fonts.contains(QString::fromStdString(c.selected))) << fonts.toStdString();
        }
        EXPECT_TRUE(run("pdftotext", {QString::fromStdString(pdf), "-"}).contains(QString::fromUtf8("Grüße aus dem Ötztal")));
    }
}

TEST_F(DocumentWriterTest, FontFoldersLoadTheirGoodFiles)
{
    std::string dejavu;
    // Gives the path of the installed font file, which is copied below as the one good font of the
    // folder. Without DejaVu Sans on the machine the test stops here.
    ASSERT_TRUE(findFontFace("DejaVu Sans", &dejavu, nullptr));
    const fs::path folder = m_dir / "fonts";
    fs::create_directories(folder);
    fs::copy_file(dejavu, folder / "good.ttf");
    std::ofstream(folder / "broken.ttf") << "not a font";
    // The start of a real font: its table directory points past the end.
    {
        std::ifstream in(dejavu, std::ios::binary);
        std::string start(4000, '\0');
        in.read(&start[0], static_cast<std::streamsize>(start.size()));
        std::ofstream(folder / "truncated.ttf", std::ios::binary) << start;
    }
    std::ofstream(folder / "ignored.txt") << "not a font either";

    RecordingWriter writer;
    writer.loadFonts({folder.string(), (m_dir / "missing").string()});
    // The name comes from the font itself, family and style joined by a comma, not from the file
    // name good.ttf.
    EXPECT_EQ(writer.fontNames(), (std::set<std::string>{"DejaVuSans,Book"}));
    // A bad font file gives one error and does not stop the others from loading. The text file and
    // the missing folder give no error of level 0.
    EXPECT_EQ(writer.errors, (std::vector<std::string>{"Loading font failed for: " + (folder / "broken.ttf").string(),
                                 "Loading font failed for: " + (folder / "truncated.ttf").string()}));
    writer.setMargins(60, 60, 10, 10);
    writer.newPage();
    writer.setFont("DejaVuSans,Book", 12);
    EXPECT_EQ(writer.currentFontName(), "DejaVuSans,Book");
    writer.drawText(0, 30, L"Città, perché, più");
    const std::string pdf = file("loaded.pdf");
    ASSERT_TRUE(writer.save(pdf)) << writer.lastError();
    EXPECT_TRUE(run("pdftotext", {QString::fromStdString(pdf), "-"}).contains(QString::fromUtf8("Città, perché, più")));
}

TEST_F(DocumentWriterTest, ImagesLoadByTheirExtensionInAnyCase)
{
    const std::string png = picture("chart.PNG", 40, 20);
    const std::string jpg = picture("photo.JPEG", 30, 10, "JPG");
    const std::string gif = file("anim.gif");
    // The content is a sound PNG, so the refusal expected below must come from the ".gif"
    // extension.
    QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(gif), "PNG"); // a PNG under another name
    const std::string broken = file("broken.png");
    std::ofstream(broken) << "no picture";
    // A real picture with its compressed rows damaged.
    const std::string damaged = file("damaged.png");
    {
        std::ifstream in(picture("whole.png", 64, 64), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A PNG chunk has its type, here IDAT, right before its data. Starting 8 bytes on leaves
        // the type and the first four data bytes as they are; the next 16 bytes are inverted. The
        // file still opens as a PNG and fails only when its rows are read.
        const size_t idat = bytes.find("IDAT");
        ASSERT_NE(idat, std::string::npos);
        for (size_t i = idat + 8; i < idat + 24 && i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(~bytes[i]);
        std::ofstream(damaged, std::ios::binary) << bytes;
    }
    // A valid picture that is refused for its size: it stands in the list of bad images below.
    const std::string huge = picture("huge.png", 5000, 2);

    RecordingWriter writer;
    courier(writer);
    int width = -1;
    int height = -1;
    writer.addImage(png, 0, 0, 0, &width, &height);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 20);
    writer.drawImage(jpg, 0, 40, 2, &width, &height);
    EXPECT_EQ(width, 30);
    EXPECT_EQ(height, 10);
    EXPECT_TRUE(writer.errors.empty());
    // The width and height are set to -1 each time to show that a failed image leaves the caller's
    // variables untouched. The errors are cleared so that each file must give exactly one message.
    for (const std::string& bad : {gif, broken, damaged, huge, file("missing.png")}) {
        width = -1;
        height = -1;
        writer.errors.clear();
        writer.addImage(bad, 0, 0, 0, &width, &height);
        EXPECT_EQ(writer.errors, std::vector<std::string>{"Could not load image!"}) << bad;
        EXPECT_EQ(width, -1);
        EXPECT_EQ(height, -1);
    }
    // The images that failed left the document sound.
    EXPECT_TRUE(writer.save(file("images.pdf"))) << writer.lastError();
}

TEST_F(DocumentWriterTest, ImagesAlignBetweenTheMargins)
{
    const std::string png = picture("mark.png", 40, 20);
    PdfWriterHaru writer;
    writer.setMargins(60, 60, 10, 10);
    writer.newPage();
    int width = 0;
    writer.addImage(png, 0, 0, 1, &width, nullptr); // right, touching the right margin
    writer.addImage(png, 15, 100, 0, nullptr, nullptr); // left, 15 from the left margin
    writer.addImage(png, 999, 200, 2, nullptr, nullptr); // centred; x is not used
    const std::string pdf = file("aligned.pdf");
    ASSERT_TRUE(writer.save(pdf)) << writer.lastError();
    const QImage page = rendered(pdf, 1);
    // Also stops the test when rendering failed, since a null image has width 0.
    ASSERT_NEAR(page.width(), 595, 1) << "one pixel per point";
    const QColor red(220, 20, 20);
    const QColor blue(20, 20, 220);
    // Compares each colour channel with a tolerance of 30, which lets small differences from
    // rendering pass. The points tested lie two pixels inside and outside each expected edge: for
    // the right edge at 535 these are 533 and 537.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 30 && std::abs(a.green() - b.green()) < 30 && std::abs(a.blue() - b.blue()) < 30;
    };
    // Right-aligned: its right edge at 595 - 60 = 535, its top at 10.
    EXPECT_TRUE(near(page.pixelColor(533, 20), blue));
    EXPECT_TRUE(near(page.pixelColor(537, 20), Qt::white));
    EXPECT_TRUE(near(page.pixelColor(497, 20), red));
    EXPECT_TRUE(near(page.pixelColor(493, 20), Qt::white));
    // Left: from 75 to 115, 110 to 130 down.
    EXPECT_TRUE(near(page.pixelColor(77, 120), red));
    EXPECT_TRUE(near(page.pixelColor(73, 120), Qt::white));
    EXPECT_TRUE(near(page.pixelColor(113, 120), blue));
    // Centred: (595 - 120 - 40) / 2 = 217 right of the left margin: 277 to 317.
    EXPECT_TRUE(near(page.pixelColor(279, 220), red));
    EXPECT_TRUE(near(page.pixelColor(315, 220), blue));
    EXPECT_TRUE(near(page.pixelColor(275, 220), Qt::white));
    EXPECT_TRUE(near(page.pixelColor(319, 220), Qt::white));
    EXPECT_EQ(width, 40);
}

TEST_F(DocumentWriterTest, ThreePageDocumentReadsBack)
{
    const std::string png = picture("profile.png", 200, 80);
    PdfWriterHaru writer;
    writer.setFallbackFontName("Helvetia");
    // No folders are given, so Arial-Black has to come from fontconfig or be replaced by the
    // fallback.
    writer.loadFonts({});
    writer.setMargins(60, 60, 10, 10);
    const std::wstring texts[] = {L"Grüße", L"Ötztal", L"Città, perché, più"};
    for (const std::wstring& text : texts) {
        writer.newPage();
        // Whole points: A4 is 595.276 by 841.89, and the fractions are dropped, not rounded.
        EXPECT_EQ(writer.getPageWidth(), 595);
        EXPECT_EQ(writer.pageHeight(), 841);
        writer.setFont("Arial-Black", 14);
        writer.drawCenteredText(30, text + L" – 5 €");
    }
    int width = 0;
    int height = 0;
    writer.drawImage(png, 0, 100, 2, &width, &height);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 80);
    const std::string pdf = file("three-pages.pdf");
    ASSERT_TRUE(writer.save(pdf)) << writer.lastError();

    const QString info = run("pdfinfo", {QString::fromStdString(pdf)});
    EXPECT_TRUE(info.contains(QRegExp("Pages:\\s+3\\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegExp("Page size:\\s+595.276 x 841.89 pts \\(A4\\)"))) << info.toStdString();
    for (int page = 1; page <= 3; ++page) {
        const QString text = run("pdftotext", {"-f", QString::number(page), "-l", QString::number(page),
                                                  QString::fromStdString(pdf), "-"});
        const std::wstring expected = texts[page - 1] + L" – 5 €";
        // Each page has a text of its own, so this also shows that the pages are in the order they
        // were made. The dash and the euro sign lie outside Latin-1 and must survive the writer's
        // encoding.
        EXPECT_EQ(text.trimmed().toStdWString(), expected) << text.toStdString();
    }

    // The picture on page 3: centred, 110 points below the page's top.
    const QImage page = rendered(pdf, 3);
    ASSERT_FALSE(page.isNull());
    // (595 - 120 - 200) / 2 is 137 in whole numbers, so the picture spans 197 to 397 across and,
    // with the top margin of 10, 110 to 190 down.
    const int left = 60 + (595 - 120 - 200) / 2;
    int redPixels = 0;
    int bluePixels = 0;
    // Two pixels are left out along the outer edges, where rendering may blend colours. That
    // leaves 98 columns and 76 rows in each half, 7448 pixels, of which more than 6703 must have
    // the right colour.
    for (int y = 112; y < 188; ++y) {
        for (int x = left + 2; x < left + 198; ++x) {
            const QColor c = page.pixelColor(x, y);
            const bool leftHalf = x < left + 100;
            if (leftHalf && c.red() > 190 && c.blue() < 60)
                ++redPixels;
            if (!leftHalf && c.blue() > 190 && c.red() < 60)
                ++bluePixels;
        }
    }
    EXPECT_GT(redPixels, 98 * 76 * 9 / 10);
    EXPECT_GT(bluePixels, 98 * 76 * 9 / 10);
    fs::create_directories(testoutput::path("test-pictures"));
    page.save(QString::fromStdString((testoutput::path("test-pictures") / "document-writer-page3.png").string()));
}

TEST_F(DocumentWriterTest, DocumentThatLostTextIsNotSaved)
{
    RecordingWriter writer;
    writer.setMargins(60, 60, 10, 10);
    writer.newPage();
    // Text drawn before a font is set cannot appear. The writer remembers the loss, and save then
    // refuses instead of writing a document with a gap.
    writer.drawText(0, 20, L"no font on the page yet");
    const std::string pdf = file("lost.pdf");
    EXPECT_FALSE(writer.save(pdf));
    EXPECT_FALSE(fs::exists(pdf));
    EXPECT_NE(writer.lastError().find(pdf), std::string::npos) << writer.lastError();

    // The other way to lose text: a font is set but no page has been begun.
    PdfWriterHaru noPage;
    noPage.setFont("Courier", 10);
    noPage.drawText(0, 20, L"nowhere");
    EXPECT_FALSE(noPage.save(pdf));
    EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(DocumentWriterTest, UnwritableTargetIsToldAndLeavesNothing)
{
    PdfWriterHaru writer;
    courier(writer);
    writer.drawText(0, 20, L"text");
    // save does not create missing folders; it fails and names the target path in lastError.
    const std::string missingFolder = file("no-such-folder/route.pdf");
    EXPECT_FALSE(writer.save(missingFolder));
    EXPECT_NE(writer.lastError().find(missingFolder), std::string::npos) << writer.lastError();

    const fs::path locked = m_dir / "locked";
    fs::create_directories(locked);
    const std::string old = (locked / "route.pdf").string();
    std::ofstream(old) << "the old document";
    {
        // Lives in this block only, so the folder is writable again before the last save. The old
        // document has to be written before it is made.
        testsupport::ReadOnlyFolder readOnly(locked.string());
        if (readOnly.active()) {
            EXPECT_FALSE(writer.save(old));
            EXPECT_NE(writer.lastError().find(old), std::string::npos) << writer.lastError();
        }
    }
    std::ifstream in(old);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "the old document");
    // No half-written or temporary file may be left beside the old one.
    EXPECT_EQ(QDir(QString::fromStdString(locked.string())).entryList(QDir::Files), QStringList{"route.pdf"});

    // A file that can be written replaces the old one whole.
    ASSERT_TRUE(writer.save(old)) << writer.lastError();
    // The same writer saves here after two failed attempts, so a failed save does not use up the
    // document. The old content did not contain the word "text".
    EXPECT_TRUE(run("pdftotext", {QString::fromStdString(old), "-"}).contains("text"));
}

TEST_F(DocumentWriterTest, FileNamesUseTheLocalEncoding)
{
    PdfWriterHaru writer;
    courier(writer);
    writer.drawText(0, 20, L"Übersicht");
    const QString name = QString::fromStdString(m_dir.string()) + QString::fromUtf8("/Übersicht Città.pdf");
    ASSERT_TRUE(writer.save(DocumentWriter::localFileName(name))) << writer.lastError();
    EXPECT_TRUE(QFileInfo::exists(name));
    // Had the name been converted wrongly, the document would lie in the folder under another
    // spelling; the one file must be the one found by its name above.
    EXPECT_EQ(QDir(QString::fromStdString(m_dir.string())).entryList(QDir::Files).size(), 1);
}

TEST_F(DocumentWriterTest, EncodesLatinOneAndWindowsPunctuation)
{
    // The Latin-1 letters keep their code as one byte: U+00E0 becomes 0xE0.
    EXPECT_EQ(PdfWriterHaru::encodeText(L"àéß"), std::string("\xe0\xe9\xdf"));
    // These signs have codes above 255 in Unicode and take the places Windows-1252 gives them: the
    // euro sign, U+20AC, becomes 0x80.
    EXPECT_EQ(PdfWriterHaru::encodeText(L"€–„“"), std::string("\x80\x96\x84\x93"));
    // A character the encoding lacks becomes "?" and a tab becomes a blank, so each of the three
    // still gives one byte.
    EXPECT_EQ(PdfWriterHaru::encodeText(L"ŕ\u4e2d\t"), std::string("?? "));
}

} // namespace
} // namespace documentwritertest
