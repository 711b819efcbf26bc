/*
 * Checks the exact text a table renders to, from rows of cells and one alignment per column. The
 * CommandOutput passed to render decides whether styles appear, so the same table can be rendered
 * both ways. Columns stand two spaces apart, and widths are counted as the terminal shows them,
 * not in bytes.
 */
#include "cli/TextTable.h"

#include <gtest/gtest.h>

using namespace berthline;

namespace {

using Align = TextTable::Align;

// The accented name is five bytes but four columns wide, so it gets no more padding than "shop".
// The fourth column is empty in both rows and leaves no trailing spaces.
TEST(TextTableTest, AlignsByCharactersAndDropsEmptyTrailingColumns) {
    TextTable table({Align::Right, Align::Left, Align::Left, Align::Left});
    table.addRow({{"3000"}, {"caf\xC3\xA9"}, {"main"}, {""}});
    table.addRow({{"80"}, {"shop"}, {"feature/x"}, {""}});
    const CommandOutput plain;
    EXPECT_EQ(table.render(plain), "3000  caf\xC3\xA9  main\n"
                                   "  80  shop  feature/x\n");
}

TEST(TextTableTest, ControlCharactersCannotBreakALineOrReachTheTerminal) {
    TextTable table({Align::Left, Align::Left, Align::Left});
    // The last cell's literal is split because a hex escape takes in every hex digit after it, and
    // the "2" would otherwise join \x9B.
    table.addRow({{"we\nb"},
                  {"\x1b]0;pwned\x07x"},
                  {"\xC2\x9B"
                   "2J\xFF"}});
    EXPECT_EQ(table.render(CommandOutput{}), "we\\x0ab  \\x1b]0;pwned\\x07x  \\u009B2J\\xff\n");
}

// Each name is as wide on screen as "abcd" (four columns), so the column
// after it starts at the same place in every row.
TEST(TextTableTest, PadsByColumnsOnScreen) {
    const char* names[] = {
        "abcd",
        "\xE6\x97\xA5\xE6\x9C\xAC", // two CJK characters
        "\xF0\x9F\x9A\x80"
        "ab",           // an emoji and two letters
        "cafe\xCC\x81", // a combining acute
    };
    for (Align align : {Align::Left, Align::Right}) {
        TextTable table({align, Align::Left});
        for (const char* name : names) {
            table.addRow({{name}, {"|"}});
        }
        table.addRow({{"x"}, {"|"}});
        const std::string out = table.render(CommandOutput{});
        size_t start = 0;
        for (int row = 0; row < 5; ++row) {
            const size_t end = out.find('\n', start);
            ASSERT_NE(end, std::string::npos);
            const std::string line = out.substr(start, end - start);
            // Four columns of name plus the gap of two make 6. The "x" row gets there with three
            // spaces of padding, before or after the letter depending on the alignment.
            EXPECT_EQ(TextTable::width(line.substr(0, line.find('|'))), 6u) << line;
            start = end + 1;
        }
    }
}

TEST(TextTableTest, StylesOnlyWhenColourIsOnAndPadsOutsideTheStyle) {
    TextTable table({Align::Left, Align::Left});
    table.addRow({{"a", TextStyle::header}, {"b"}});
    table.addRow({{"abc"}, {"d"}});
    CommandOutput colour;
    colour.color = true;
    // The style ends right after "a". The four spaces that follow are two to reach the width of
    // "abc" and two of gap, so the escape bytes add nothing to the width.
    EXPECT_EQ(table.render(colour), "\x1b[1ma\x1b[0m    b\nabc  d\n");
    EXPECT_EQ(table.render(CommandOutput{}), "a    b\nabc  d\n");
}

} // namespace
