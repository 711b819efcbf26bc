#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace berthline {

// Names, branches and command lines come from the machine: a folder or a
// branch may be called anything. Before such a text is shown, in the panel or
// on a terminal, everything in it that would act instead of being read is
// written out as a visible escape:
//   - C0 controls and DEL, and each byte that is not part of valid UTF-8
//     (a folder name is bytes), as "\x1b", "\x7f", "\xff";
//   - C1 controls (U+0080-U+009F; a terminal may read U+009B as CSI) and the
//     invisible formatting characters that can reorder or hide what is around
//     them (bidi embeddings, overrides, isolates and marks, zero-width
//     characters, the byte-order mark, line and paragraph separators), as
//     "\u009B", "\u202E".
// Everything else, CJK, emoji and combining marks among it, is kept as it is.
// A backslash is kept too: a name that spells an escape shows that spelling,
// which disguises nothing.
std::string visibleText(std::string_view bytes);

// Whether `c` is a code point that visibleText writes as an escape.
bool isHiddenCodePoint(char32_t c);

// The code point that starts at `at` in `bytes` and moves `at` past it; none,
// leaving `at` where it was, for a byte that does not start a valid UTF-8
// sequence there (stray continuation, overlong form, surrogate, past
// U+10FFFF, cut short).
std::optional<char32_t> decodeUtf8At(std::string_view bytes, std::size_t& at);

// The number of terminal columns `text` (UTF-8) takes: wide East Asian
// characters and most emoji take two, combining marks none, by the C
// library's tables for a UTF-8 locale whatever locale the program runs in.
// Meant for text that visibleText has made safe; a byte that is not valid
// UTF-8 counts one column.
std::size_t displayWidth(std::string_view text);

} // namespace berthline
