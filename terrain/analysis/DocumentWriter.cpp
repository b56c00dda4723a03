/*
 * Lays out wrapped text and tables on top of the measuring and drawing operations that a derived
 * writer supplies. drawTable first fixes the column widths, then measures each row, decides
 * whether it needs a new page, and draws it. Measuring and drawing both depend on the current
 * font, so the font must be set before and stay the same throughout a table. With the default
 * textAreaHeight and continueOnNewPage a table never breaks.
 */
#include "terrain/analysis/DocumentWriter.h"

#include "terrain/analysis/DocumentTable.h"

#include <QFile>
#include <QString>

#include <algorithm>

DocumentWriter::~DocumentWriter() = default;

void DocumentWriter::setDefaultFont(const std::string& name)
{
    m_defaultFont = name;
}

std::string DocumentWriter::defaultFont() const
{
    return m_defaultFont;
}

std::string DocumentWriter::localFileName(const QString& file)
{
    return QFile::encodeName(file).toStdString();
}

// Fills lines greedily, word by word. Runs of blanks collapse to one, and a text that is empty or
// all blanks gives no lines.
std::vector<std::wstring> DocumentWriter::wrapText(const std::wstring& text, unsigned int maxWidth)
{
    std::vector<std::wstring> lines;
    std::wstring line;
    size_t pos = 0;
    while (pos < text.size()) {
        pos = text.find_first_not_of(L' ', pos);
        if (pos == std::wstring::npos)
            break;
        size_t end = text.find(L' ', pos);
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring word = text.substr(pos, end - pos);
        pos = end;
        if (line.empty()) {
            line = word;
            continue;
        }
        const std::wstring longer = line + L' ' + word;
        const int width = textWidth(longer);
        // The sign is checked before the cast, since a negative width would become a huge unsigned
        // number. A line exactly maxWidth wide is already broken.
        if (width >= 0 && static_cast<unsigned int>(width) < maxWidth) {
            line = longer;
        } else {
            lines.push_back(line);
            line = word;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

std::vector<int> DocumentWriter::columnWidths(const DocumentTable& table)
{
    std::vector<int> widths(static_cast<size_t>(std::max(table.columns(), 0)), 0);
    for (int c = 0; c < table.columns(); ++c) {
        int widest = 0;
        for (int r = 0; r < table.rows(); ++r)
            widest = std::max(widest, textWidth(table.cellText(c, r)));
        widths[c] = widest + table.columnPadding;
    }
    return widths;
}

// The height is that of the tallest cell, and at least one line. The test for wrapping must match
// the one in drawTableRow, or rows would overlap or leave gaps.
int DocumentWriter::tableRowHeight(const DocumentTable& table, int row, const std::vector<int>& widths)
{
    const int lineHeight = table.lineSpacing + fontSize();
    int height = lineHeight;
    for (int c = 0; c < table.columns(); ++c) {
        const std::wstring& text = table.cellText(c, row);
        if (textWidth(text) > widths[c]) {
            // A negative column limit leaves a negative width; raising it to 0 keeps the cast from
            // turning it into an enormous one, and each word then gets its own line.
            const int lines = static_cast<int>(wrapText(text, static_cast<unsigned int>(std::max(widths[c], 0))).size());
            height = std::max(height, lines * lineHeight);
        }
    }
    return height;
}

void DocumentWriter::drawTableRow(const DocumentTable& table, int row, const std::vector<int>& widths, int x, int y)
{
    const int lineHeight = table.lineSpacing + fontSize();
    int left = x;
    for (int c = 0; c < table.columns(); ++c) {
        const std::wstring& text = table.cellText(c, row);
        if (textWidth(text) > widths[c]) {
            const std::vector<std::wstring> lines = wrapText(text, static_cast<unsigned int>(std::max(widths[c], 0)));
            for (size_t k = 0; k < lines.size(); ++k)
                drawText(left, y + static_cast<int>(k) * lineHeight, lines[k]);
        } else if (!text.empty()) {
            drawText(left, y, text);
        }
        left += widths[c];
    }
}

void DocumentWriter::drawTable(const DocumentTable& table, int x, int y, int* width, int* height)
{
    if (table.rows() <= 0 || table.columns() <= 0) {
        if (width)
            *width = 0;
        if (height)
            *height = 0;
        return;
    }
    std::vector<int> widths = columnWidths(table);
    const std::vector<int> limits = table.columnWidthLimits();
    for (int c = 0; c < table.columns(); ++c) {
        // A limit only narrows a column: with a computed width of 150, a limit of 120 gives 120
        // and a limit of 200 leaves 150.
        if (c < static_cast<int>(limits.size()) && limits[c] != 0)
            widths[c] = std::min(limits[c], widths[c]);
    }
    int totalWidth = 0;
    for (int w : widths)
        totalWidth += w;

    const int lineHeight = table.lineSpacing + fontSize();
    const bool header = table.headerFlag();
    int rowY = y;
    // A page that holds nothing but the repeated header: its next row is
    // drawn there even when it is taller than the page, so the table ends.
    bool freshPage = false;
    for (int r = 0; r < table.rows(); ++r) {
        const int rowHeight = tableRowHeight(table, r, widths);
        // The header row does not stay behind alone: it needs room for the
        // first row under it as well.
        int needed = rowHeight;
        if (header && r == 0 && table.rows() > 1)
            needed += tableRowHeight(table, 1, widths);
        // A row's y is the baseline of its first line, so its last baseline lies one line height
        // less than the row height below it: at 700, with three lines of 14, that is 728.
        const int lastBaseline = rowY + needed - lineHeight;
        // continueOnNewPage stands last because it changes the page and may run only when the row
        // does not fit. If it returns false, the row is drawn where it is.
        if (!freshPage && lastBaseline + fontDescent() > textAreaHeight() && continueOnNewPage()) {
            // The font is set again on the new page; its line starts one
            // font size below the top margin.
            rowY = fontSize();
            if (header && r > 0) {
                const int headerHeight = tableRowHeight(table, 0, widths);
                drawTableRow(table, 0, widths, x, rowY);
                rowY += headerHeight;
            }
            freshPage = true;
        }
        drawTableRow(table, r, widths, x, rowY);
        rowY += rowHeight;
        // A header row that has just moved to a new page leaves the flag set, so that row 1 cannot
        // break away from it.
        if (!(header && r == 0))
            freshPage = false;
    }
    if (width)
        *width = totalWidth;
    // Negative when the table ends higher on a later page than it began: from 700 to 54 gives
    // -646.
    if (height)
        *height = rowY - y;
}
