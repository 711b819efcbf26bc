#pragma once

#include <string_view>

namespace berthline {

// True for a code point with a Unicode numeric value: decimal digits of every
// script, fractions, Roman numerals, circled numbers, CJK numerals and so on.
bool isNumericCodePoint(char32_t c);

// True when every code point of the UTF-8 `text` is numeric or one of the
// ASCII characters in `alsoAllowed`; true for empty text. Invalid UTF-8 is
// not numeric.
bool isAllNumericOr(std::string_view text, std::string_view alsoAllowed);

} // namespace berthline
