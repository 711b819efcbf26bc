#pragma once

#include "cli/CommandOutput.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace berthline {

// Rows of text in aligned columns, two blanks apart; the last column is not
// padded. Widths are terminal columns: a CJK character or an emoji takes two,
// a combining mark none. A cell shows its text through visibleText (a folder
// name may hold anything): controls, C1 controls, bidi and other invisible
// formatting characters and bytes that are not UTF-8 come out as escapes, so
// that no cell can break a line, send the terminal a command or disguise a
// name.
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
