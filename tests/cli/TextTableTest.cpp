/*
 * Checks the exact text a table renders: column widths and alignment, replaced control characters,
 * and styling that follows the output's colour flag.
 */
#include "cli/TextTable.h"

#include <gtest/gtest.h>

using namespace berthline;

namespace {

using Align = TextTable::Align;

TEST(TextTableTest, AlignsByCharactersAndDropsEmptyTrailingColumns) {
    TextTable table({Align::Right, Align::Left, Align::Left, Align::Left});
    // The é is two bytes but one character, so this cell is four wide, just like `shop`.
    table.addRow({{"3000"}, {"caf\xC3\xA9"}, {"main"}, {""}});
    table.addRow({{"80"}, {"shop"}, {"feature/x"}, {""}});
    const CommandOutput plain;
    EXPECT_EQ(table.render(plain), "3000  caf\xC3\xA9  main\n"
                                   "  80  shop  feature/x\n");
}

TEST(TextTableTest, ControlCharactersCannotBreakALineOrReachTheTerminal) {
    TextTable table({Align::Left, Align::Left});
    table.addRow({{"we\nb"}, {"\x1b]0;pwned\x07x"}});
    EXPECT_EQ(table.render(CommandOutput{}), "we?b  ?]0;pwned?x\n");
}

TEST(TextTableTest, StylesOnlyWhenColourIsOnAndPadsOutsideTheStyle) {
    TextTable table({Align::Left, Align::Left});
    // After the styled `a` come four plain spaces: two to reach the width of `abc` and two between
    // columns.
    table.addRow({{"a", TextStyle::header}, {"b"}});
    table.addRow({{"abc"}, {"d"}});
    CommandOutput colour;
    colour.color = true;
    EXPECT_EQ(table.render(colour), "\x1b[1ma\x1b[0m    b\nabc  d\n");
    EXPECT_EQ(table.render(CommandOutput{}), "a    b\nabc  d\n");
}

} // namespace
