/*
 * Lays out rows of cells as lines of aligned text. addRow escapes the text and fits each row to
 * the column count, and render then measures all rows before it writes the first line, as one wide
 * cell moves its whole column.
 */
#include "cli/TextTable.h"

#include "scanning/VisibleText.h"

#include <algorithm>

namespace berthline {

TextTable::TextTable(std::vector<Align> aligns)
    : _aligns(std::move(aligns)) {}

void TextTable::addRow(std::vector<Cell> cells) {
    // Short rows gain empty cells and surplus cells are dropped, so render can index widths by
    // cell position.
    cells.resize(_aligns.size());
    for (Cell& cell : cells) {
        cell.text = printable(cell.text);
    }
    _rows.push_back(std::move(cells));
}

std::string TextTable::printable(std::string_view text) {
    return visibleText(text);
}

size_t TextTable::width(std::string_view text) {
    return displayWidth(text);
}

std::string TextTable::render(const CommandOutput& output) const {
    std::vector<size_t> widths(_aligns.size(), 0);
    for (const auto& row : _rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], width(row[i].text));
        }
    }
    // Trailing columns that are empty in every row take no room.
    size_t columns = _aligns.size();
    while (columns > 0 && widths[columns - 1] == 0) {
        --columns;
    }
    std::string out;
    for (const auto& row : _rows) {
        std::string line;
        for (size_t i = 0; i < columns; ++i) {
            const Cell& cell = row[i];
            // Measured on the unstyled text, so whatever styling adds does not shift the columns.
            const size_t padding = widths[i] - width(cell.text);
            const bool last = i + 1 == columns;
            if (_aligns[i] == Align::Right) {
                line.append(padding, ' ');
            }
            line += cell.style.empty() ? cell.text : output.styled(cell.text, cell.style);
            if (_aligns[i] == Align::Left && !last) {
                line.append(padding, ' ');
            }
            if (!last) {
                line += "  ";
            }
        }
        // An empty last cell would otherwise leave the padding and the two-blank gap of the
        // columns before it at the line's end.
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        out += line + "\n";
    }
    return out;
}

} // namespace berthline
