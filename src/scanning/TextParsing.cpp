/*
 * Turns the text and bytes printed by system tools into numbers, lists of pieces and valid UTF-8,
 * keeping no state between calls. The number parsers take the whole text or fail with an empty
 * optional, so a half-read number does not reach a caller. The two UTF-8 functions share one
 * sequence checker and so agree on what is well-formed. Undoing lsof's escapes yields raw bytes
 * that need not be UTF-8, so that step belongs before the UTF-8 repair.
 */
#include "scanning/TextParsing.h"

#include <limits>

namespace berthline {

namespace {
// Digits only, accumulated in 64 bits with an early stop well before overflow.
std::optional<std::int64_t> parseDigits(std::string_view digits, std::int64_t limit) {
    // Refusing empty input here also makes a bare sign such as "-" fail, since the callers strip
    // the sign first.
    if (digits.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        // Checked after every digit, so value is at most limit before the next multiplication.
        // With the largest limit used here, 2147483648, the product stays near 21 billion and
        // cannot overflow 64 bits.
        if (value > limit) {
            return std::nullopt;
        }
    }
    return value;
}
} // namespace

std::optional<std::int32_t> parseInt32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The negative side reaches one further: "-2147483648" parses, while "2147483648" fails. The
    // minimum is widened to 64 bits before it is negated, because its positive counterpart does
    // not fit 32 bits.
    const std::int64_t limit =
        negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                 : std::numeric_limits<std::int32_t>::max();
    auto value = parseDigits(text, limit);
    if (!value) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -*value : *value);
}

std::optional<std::uint16_t> parseUInt16(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    auto value = parseDigits(text, std::numeric_limits<std::uint16_t>::max());
    if (!value) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

std::optional<std::uint64_t> parseUInt64(std::string_view text) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so longer text is refused at
    // once, even when the extra digits are leading zeros.
    if (text.empty() || text.size() > 20) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, because unsigned arithmetic would wrap silently. With value
        // 1844674407370955161, a next digit of 5 gives a bound equal to value and passes; a 6
        // lowers the bound by one and fails.
        if (value > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::string asciiLowercased(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// The pieces are views into `text`, so they are valid only as long as the characters behind it.
// For example, "a::b" split at ':' gives "a" and "b".
std::vector<std::string_view> splitNonEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        // After the last piece end is text.size(), so this moves start past the size and ends the
        // loop.
        start = end + 1;
    }
    return pieces;
}

namespace {

// Looks at the sequence starting at `i` (with a lead byte of 0x80 or above).
// Returns its length when it is well-formed; otherwise 0, with `invalid` set
// to the length of its longest start that could still have been well-formed
// (at least 1), which is what one replacement character stands for.
size_t multiByteSequence(const unsigned char* s, size_t n, size_t i, size_t& invalid) {
    const unsigned char c = s[i];
    size_t len;
    // The allowed range of the second byte, narrowed below for four lead bytes: E0 and F0 raise
    // the lower bound to shut out overlong forms, and F4 lowers the upper one to stop at U+10FFFF.
    // Later bytes use the full 80 to BF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) {
            lo = 0xA0;
        } else if (c == 0xED) {
            hi = 0x9F; // no UTF-16 surrogates
        }
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) {
            lo = 0x90;
        } else if (c == 0xF4) {
            hi = 0x8F;
        }
    } else {
        // Stray continuation bytes, C0, C1 and F5 upwards cannot start a sequence, so each is one
        // error by itself.
        invalid = 1;
        return 0;
    }
    size_t k = 1;
    for (; k < len && i + k < n; ++k) {
        const unsigned char low = k == 1 ? lo : 0x80;
        const unsigned char high = k == 1 ? hi : 0xBF;
        if (s[i + k] < low || s[i + k] > high) {
            break;
        }
    }
    if (k == len) {
        return len;
    }
    // k counts the lead byte and the continuation bytes that fitted. E2 82 followed by 41 stops at
    // k = 2, so the caller skips two bytes and reads the 41 as a letter of its own.
    invalid = k;
    return 0;
}

} // namespace

std::string decodeLsofEscapes(std::string_view text) {
    if (text.find('\\') == std::string_view::npos) {
        return std::string(text);
    }
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::string bytes;
    bytes.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A backslash as the last character has nothing to escape and is copied like an ordinary
        // byte.
        if (c != '\\' || i + 1 >= text.size()) {
            bytes += c;
            ++i;
            continue;
        }
        const char next = text[i + 1];
        char simple = 0;
        switch (next) {
        case '\\':
            simple = '\\';
            break;
        case 'n':
            simple = '\n';
            break;
        case 't':
            simple = '\t';
            break;
        case 'r':
            simple = '\r';
            break;
        case 'b':
            simple = '\b';
            break;
        case 'f':
            simple = '\f';
            break;
        default:
            break;
        }
        // Zero means that no one-letter escape matched. Both characters are consumed together, so
        // the second half of an escaped backslash cannot begin another escape.
        if (simple != 0) {
            bytes += simple;
            i += 2;
            continue;
        }
        // Both hex digits must lie inside the text; "\xc3" becomes the single byte C3, while a
        // cut-off "\xc" falls through.
        if (next == 'x' && i + 3 < text.size() && hexValue(text[i + 2]) >= 0 &&
            hexValue(text[i + 3]) >= 0) {
            bytes += static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
            i += 4;
            continue;
        }
        // Only the backslash is copied; the character after it is handled as ordinary text on the
        // next pass.
        bytes += c;
        ++i;
    }
    return bytes;
}

bool isValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        size_t invalid = 0;
        const size_t len = multiByteSequence(s, n, i, invalid);
        if (len == 0) {
            return false;
        }
        i += len;
    }
    return true;
}

std::string decodeUtf8Lossy(std::string bytes) {
    if (isValidUtf8(bytes)) {
        return bytes;
    }
    constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    std::string text;
    text.reserve(n + n / 8);
    size_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            text += static_cast<char>(s[i]);
            ++i;
            continue;
        }
        size_t invalid = 0;
        const size_t len = multiByteSequence(s, n, i, invalid);
        if (len == 0) {
            text += replacement;
            // invalid is at least 1, so the loop advances on every kind of bad input.
            i += invalid;
        } else {
            text.append(bytes, i, len);
            i += len;
        }
    }
    return text;
}

} // namespace berthline
