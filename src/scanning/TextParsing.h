#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace berthline {

// Decimal signed 32-bit integer: an optional '+' or '-', then one or more
// ASCII digits and nothing else. Out-of-range values fail.
std::optional<std::int32_t> parseInt32(std::string_view text);

// Decimal unsigned 16-bit integer: an optional '+', then one or more ASCII
// digits and nothing else; 0 to 65535.
std::optional<std::uint16_t> parseUInt16(std::string_view text);

// Decimal unsigned 64-bit integer: ASCII digits only (no sign); values past
// 64 bits fail.
std::optional<std::uint64_t> parseUInt64(std::string_view text);

// The text with ASCII letters in lower case; other bytes unchanged.
std::string asciiLowercased(std::string_view text);

// Splits at every occurrence of `separator`, dropping empty pieces.
std::vector<std::string_view> splitNonEmpty(std::string_view text, char separator);

// True when the bytes form valid UTF-8 (no overlongs, no surrogates, <= U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// A name as lsof wrote it, back to its bytes: lsof writes "\\" for a
// backslash, "\n", "\t", "\r", "\b" and "\f" for those characters, and
// "\xNN" for every byte it finds unprintable (all of them outside ASCII in a
// C locale). Anything else, including a cut-off escape at the end of a
// truncated name, is kept as written. lsof's "^X" for other control
// characters is left alone: a name may hold a caret of its own.
std::string decodeLsofEscapes(std::string_view text);

// The bytes as UTF-8 text: each ill-formed sequence (its longest start that
// could still have been well-formed, or a single byte) becomes U+FFFD, and
// everything around it is kept. Valid input comes back unchanged.
std::string decodeUtf8Lossy(std::string bytes);

} // namespace berthline
