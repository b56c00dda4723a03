/*
 * Stores the cells of a fixed-size table in one vector, together with the width limits and spacing
 * used when the table is laid out.
 */
#include "terrain/analysis/DocumentTable.h"

#include <algorithm>

// Negative counts become 0. m_rows and m_columns must stay declared before the two vectors, whose
// sizes are computed from them.
DocumentTable::DocumentTable(int columns, int rows)
    : m_rows(std::max(rows, 0))
    , m_columns(std::max(columns, 0))
    , m_cells(static_cast<size_t>(m_rows) * static_cast<size_t>(m_columns))
    , m_columnWidthLimits(static_cast<size_t>(m_columns), 0)
{
}

void DocumentTable::setCellText(int column, int row, const std::wstring& text)
{
    if (column < 0 || column >= m_columns || row < 0 || row >= m_rows)
        return;
    m_cells[static_cast<size_t>(column) * m_rows + row] = text;
}

const std::wstring& DocumentTable::cellText(int column, int row) const
{
    // Static, so that the reference returned for a cell outside the table stays valid after the
    // call.
    static const std::wstring empty;
    if (column < 0 || column >= m_columns || row < 0 || row >= m_rows)
        return empty;
    return m_cells[static_cast<size_t>(column) * m_rows + row];
}

void DocumentTable::setColumnWidths(const std::vector<int>& limits)
{
    m_columnWidthLimits = limits;
    m_columnWidthLimits.resize(static_cast<size_t>(m_columns), 0);
}

void DocumentTable::setSpacing(int padding, int spacing)
{
    columnPadding = padding;
    lineSpacing = spacing;
}
