#pragma once

#include "cli/CommandOutput.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace berthline {

// Rows of text in aligned columns, two blanks apart; the last column is not
// padded. Widths count characters, not bytes. Control characters in a cell
// (a folder name may hold anything) are shown as '?', so that no cell can
// break a line or send the terminal a command.
class TextTable {
public:
    enum class Align { Left, Right };
    struct Cell {
        Cell() = default;
        Cell(std::string text, std::string_view style = {})
            : text(std::move(text))
            , style(style) {}
        std::string text;
        std::string_view style; // empty: plain
    };

    explicit TextTable(std::vector<Align> aligns);

    void addRow(std::vector<Cell> cells);
    std::string render(const CommandOutput& output) const;

    // What a cell shows of `text`.
    static std::string printable(std::string_view text);
    static size_t width(std::string_view text);

private:
    std::vector<Align> _aligns;
    std::vector<std::vector<Cell>> _rows;
};

} // namespace berthline
