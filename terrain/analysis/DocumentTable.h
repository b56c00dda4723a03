#pragma once
// A table of wide-text cells for DocumentWriter::drawTable.
//
//   DocumentTable table(2, 3);                 // 2 columns, 3 rows
//   table.setCellText(0, 0, L"Lift");
//   table.setSpacing(10, 2);                    // column padding, line spacing
//   table.setColumnWidths({0, 120});            // column 1 at most 120 points wide
//   table.setHeaderFlag(true);                  // row 0 repeats on a continuation page
//
// Cells are kept column by column: the cell of column c and row r is element
// c * rows + r. A cell outside the table is ignored when set and empty when
// read.

#include <string>
#include <vector>

class DocumentTable {
public:
    DocumentTable(int columns, int rows);

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }

    void setCellText(int column, int row, const std::wstring& text);
    const std::wstring& cellText(int column, int row) const;

    // One limit per column (0: the column is as wide as its widest cell); a
    // vector of another length is cut or filled with 0.
    void setColumnWidths(const std::vector<int>& limits);
    std::vector<int> columnWidthLimits() const { return m_columnWidthLimits; }

    // The padding is added to each column's computed width; the line spacing
    // to the font size for each text line of a row.
    void setSpacing(int columnPadding, int lineSpacing);

    // Marks row 0 as the header row: a table that continues on a new page
    // draws it again at the top of that page.
    void setHeaderFlag(bool header) { m_headerFlag = header; }
    bool headerFlag() const { return m_headerFlag; }

    int columnPadding = 0;
    int lineSpacing = 0;

private:
    int m_rows;
    int m_columns;
    bool m_headerFlag = false;
    std::vector<std::wstring> m_cells;
    std::vector<int> m_columnWidthLimits;
};
