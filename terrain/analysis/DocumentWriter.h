#pragma once
// The writer of paginated documents: pages with margins, fonts, single lines
// of text, centred wrapped paragraphs, tables with automatic column widths
// and word wrapping, and raster images. PdfWriterHaru writes PDF files.
//
//   PdfWriterHaru writer;
//   writer.setDefaultFont("Helvetica");
//   writer.loadFonts(getFontDirectories());
//   writer.setMargins(60, 60, 10, 10);
//   writer.newPage();
//   writer.setFont("Arial-Black", 12);         // font before any text
//   writer.drawCenteredText(40, L"Route");
//   int w = 0, h = 0;
//   writer.drawTable(table, 0, 80, &w, &h);
//   if (!writer.save(DocumentWriter::localFileName(path))) ... writer.lastError()
//
// Lengths are whole points (1/72 inch). Positions are measured inside the
// margins from the top-left corner of the text area: x to the right of the
// left margin, y downwards from the top margin; text positions are
// baselines. File names are byte strings in the local 8-bit encoding.
//
// The writer starts a page by itself only for a table that reaches the
// bottom margin (the table continues on a new page, its header row first);
// text and images below the bottom margin are drawn there. One thread at a
// time.

#include <climits>
#include <string>
#include <vector>

class DocumentTable;
class QString;

class DocumentWriter {
public:
    DocumentWriter() = default;
    DocumentWriter(const DocumentWriter&) = delete;
    DocumentWriter& operator=(const DocumentWriter&) = delete;
    virtual ~DocumentWriter();

    virtual int pageWidth() const = 0;
    virtual int pageHeight() const = 0;
    // Loads the TrueType fonts ("*.ttf") of the folders; call before the
    // first page.
    virtual void loadFonts(const std::vector<std::string>& folders) = 0;
    virtual void setMargins(int left, int right, int top, int bottom) = 0;
    virtual void newPage() = 0;
    // The font used when setFont gets a name it cannot find ("Helvetica"
    // after construction).
    virtual void setDefaultFont(const std::string& name);
    virtual std::string defaultFont() const;
    virtual void setFont(const std::string& name, unsigned int size) = 0;
    virtual int textWidth(const std::wstring& text) = 0;
    // The size of the last setFont: the height of one text line.
    virtual int fontSize() const = 0;
    virtual void drawText(int x, int y, const std::wstring& text) = 0;
    // A paragraph wrapped to the width between the margins, each line
    // centred, the first baseline at y, the next ones font size + 10 apart.
    virtual void drawCenteredText(int y, const std::wstring& text) = 0;
    // Draws the table with its first baseline at y and reports its width and
    // height (each result may be null; both 0 for a table without rows or
    // columns). A row that would reach below the bottom margin moves to a new
    // page, behind the header row when the table has one; the height is then
    // measured from y as if the pages were one, so that y + height is still
    // the next free line on the page the table ended on.
    virtual void drawTable(const DocumentTable& table, int x, int y, int* width, int* height);
    // Writes the document; false (with lastError naming the file) when it
    // could not be written whole or lost content while it was drawn. On
    // failure the file is left as it was (missing, or the old file).
    virtual bool save(const std::string& file) = 0;
    // Places a PNG or JPEG image at one point per pixel, its top edge y below
    // the top margin; alignment 0 left (at x), 1 right (x from the right
    // margin), 2 centred between the margins. The results get its size; an
    // image that does not load is reported ("Could not load image!") and
    // leaves them unchanged.
    virtual void addImage(const std::string& file, int x, int y, int alignment, int* width, int* height) = 0;
    virtual std::vector<int> columnWidths(const DocumentTable& table);
    // Splits the text at runs of blanks into lines narrower than maxWidth; a
    // word wider than that stands alone on its line.
    virtual std::vector<std::wstring> wrapText(const std::wstring& text, unsigned int maxWidth);

    // Names the route documents use for the operations above.
    void setFallbackFontName(const std::string& name) { setDefaultFont(name); }
    void drawImage(const std::string& file, int x, int y, int alignment, int* width, int* height)
    {
        addImage(file, x, y, alignment, width, height);
    }
    int getPageWidth() const { return pageWidth(); }

    // The text of the last error the writer met (a file that was not written,
    // a font or image that did not load), empty when there was none.
    const std::string& lastError() const { return m_lastError; }

    // A file name as the local file system spells it in bytes.
    static std::string localFileName(const QString& file);

protected:
    // Room for text below the top margin on the current page.
    virtual int textAreaHeight() const { return INT_MAX; }
    // How far the current font reaches below its baseline.
    virtual int fontDescent() const { return 0; }
    // Starts a new page for the rest of a table, with the font of the table;
    // false when the writer cannot.
    virtual bool continueOnNewPage() { return false; }

    void setLastError(const std::string& text) { m_lastError = text; }

private:
    void drawTableRow(const DocumentTable& table, int row, const std::vector<int>& widths, int x, int y);
    int tableRowHeight(const DocumentTable& table, int row, const std::vector<int>& widths);

    std::string m_defaultFont = "Helvetica";
    std::string m_lastError;
};
