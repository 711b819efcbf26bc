/*
 * Writes scan values as JSON text and reads JSON strings and numbers back. On the way out,
 * jsonString does the quoting and escaping that the diagnostics and error writers rely on, and an
 * absent value becomes a bare null. On the way in, each reader takes the whole text and a
 * position, which it moves as it consumes; readJsonString hands every backslash to readJsonEscape.
 * After a false return the position and the output may already have moved part of the way, so
 * neither is fit to go on from.
 */
#include "scanning/JsonText.h"

#include <cstdint>

#include "scanning/TextParsing.h"
#include "scanning/VisibleText.h"

#include <cstdio>
#include <ctime>

namespace berthline {

namespace {

// "\\u" and four hex digits, or a surrogate pair past the first plane.
void appendUnicodeEscape(std::string& out, char32_t c) {
    // A surrogate pair is the longest case: 12 characters and the terminating zero.
    char escaped[16];
    if (c >= 0x10000) {
        const char32_t v = c - 0x10000;
        std::snprintf(escaped, sizeof escaped, "\\u%04x\\u%04x",
                      static_cast<unsigned>(0xD800 + (v >> 10)),
                      static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    } else {
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
    }
    out += escaped;
}

} // namespace

std::string jsonString(std::string_view text) {
    const bool valid = isValidUtf8(text);
    std::string out = "\"";
    std::size_t at = 0;
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                appendUnicodeEscape(out, c);
            } else if (c >= 0x80 && !valid) {
                out += "\\ufffd";
            } else if (c >= 0x80) {
                // The same character, but as an escape when it is one a
                // terminal would act on or that hides or reorders text, so
                // that the document stays safe to print and reads the same.
                std::size_t next = at;
                const std::optional<char32_t> point = decodeUtf8At(text, next);
                if (!point) {
                    out += "\\ufffd";
                    // One byte on, so that the loop still advances when nothing was decoded.
                    next = at + 1;
                } else if (isHiddenCodePoint(*point)) {
                    appendUnicodeEscape(out, *point);
                } else {
                    out.append(text.substr(at, next - at));
                }
                // Already past the whole character, so the continue must skip the ++at below.
                at = next;
                continue;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++at;
    }
    return out + "\"";
}

std::string jsonUtcTime(TimePoint t) {
    using namespace std::chrono;
    const long long sinceEpoch = duration_cast<milliseconds>(t.time_since_epoch()).count();
    long long seconds = sinceEpoch / 1000;
    long long millis = sinceEpoch % 1000;
    // Division truncates towards zero, so times before 1970 need a borrow: -1 ms gives 0 s and -1
    // ms, which becomes -1 s and 999 ms, or 23:59:59.999 of the day before the epoch.
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm utc{};
    // Fails when the year does not fit in a tm; the result is then a bare null, which is still a
    // valid JSON value.
    if (!::gmtime_r(&whole, &utc)) {
        return "null";
    }
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc);
    char text[48];
    std::snprintf(text, sizeof text, "\"%s.%03lldZ\"", date, millis);
    return text;
}

// What `time` returns is inserted as it is, so it must be a complete JSON value with its own
// quotes, as jsonUtcTime gives.
std::string jsonDiagnostics(const ScanResult& result, std::string (*time)(TimePoint)) {
    const auto* success = result.asSuccess();
    if (!success) {
        return "null";
    }
    const ScanDiagnostics& d = success->diagnostics;
    char duration[64];
    std::snprintf(duration, sizeof duration, "%.6f", d.duration);
    return std::string("{\"duration\": ") + duration +
           ", \"portsFound\": " + std::to_string(d.portsFound) +
           ", \"dataSource\": " + jsonString(d.dataSource) +
           ", \"timestamp\": " + time(d.timestamp) + "}";
}

std::string jsonError(const ScanResult& result) {
    const auto* failure = result.asFailure();
    // The null is unquoted, which keeps a success apart from an error whose text happens to be
    // "null".
    return failure ? jsonString(failure->error.description()) : "null";
}

namespace {

// Needs pos <= text.size(), or the unsigned subtraction wraps and the length check passes wrongly.
// Takes exactly four digits of either case, shifting each in from the right: "00e9" gives 0xE9.
bool readHex4(std::string_view text, std::size_t& pos, std::uint32_t& value) {
    if (text.size() - pos < 4) {
        return false;
    }
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = text[pos++];
        value <<= 4;
        if (c >= '0' && c <= '9') {
            value |= static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value |= static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            value |= static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
    }
    return true;
}

// The lead byte tells the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
// The caller has ruled out surrogates, and a joined pair reaches at most 0x10FFFF, so four bytes
// are enough.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

bool readJsonEscape(std::string_view text, std::size_t& pos, std::string& out) {
    if (pos >= text.size()) {
        return false;
    }
    const char c = text[pos++];
    switch (c) {
    case '"':
    case '\\':
    case '/':
        out += c;
        return true;
    case 'b':
        out += '\b';
        return true;
    case 'f':
        out += '\f';
        return true;
    case 'n':
        out += '\n';
        return true;
    case 'r':
        out += '\r';
        return true;
    case 't':
        out += '\t';
        return true;
    case 'u': {
        std::uint32_t code = 0;
        if (!readHex4(text, pos, code)) {
            return false;
        }
        // Encoded on its own, a surrogate would put three bytes that are not valid UTF-8 into
        // `out`.
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return false; // a low surrogate alone
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            // pos is at most the text's size here, so substr cannot throw; a remainder that is too
            // short simply does not match.
            if (text.substr(pos, 2) != "\\u") {
                return false;
            }
            pos += 2;
            if (!readHex4(text, pos, low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            // Undoes the split in appendUnicodeEscape: D83D and DE00 give 0x10000 + 0xF400 + 0x200
            // = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, code);
        return true;
    }
    default:
        return false;
    }
}

bool readJsonString(std::string_view text, std::size_t& pos, std::string& out) {
    // Stepped over without a look: the caller must have seen the quote at `pos`.
    ++pos; // '"'
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c == '"') {
            return true;
        }
        // Without the cast, bytes of 0x80 and above would be negative where char is signed, and
        // UTF-8 text would be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
        if (c != '\\') {
            out += c;
        } else if (!readJsonEscape(text, pos, out)) {
            return false;
        }
    }
    return false;
}

namespace {

bool skipDigits(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        ++pos;
    }
    return pos > start;
}

// False at the end of the text, so callers need no bounds check of their own.
bool nextIs(std::string_view text, std::size_t pos, std::string_view any) {
    return pos < text.size() && any.find(text[pos]) != std::string_view::npos;
}

} // namespace

// Stops at the first character that cannot continue the number and does not judge it: "-12.5e+3,"
// leaves `pos` at the comma, and the caller decides whether a comma may stand there.
bool skipJsonNumber(std::string_view text, std::size_t& pos) {
    if (nextIs(text, pos, "-")) {
        ++pos;
    }
    // A leading zero stands alone: "012" returns true with `pos` at the 1, which the caller then
    // meets as a stray digit.
    if (nextIs(text, pos, "0")) {
        ++pos;
    } else if (!skipDigits(text, pos)) {
        return false;
    }
    if (nextIs(text, pos, ".")) {
        ++pos;
        // A point needs a digit after it, so "1." is refused rather than read as 1; the exponent
        // below has the same rule.
        if (!skipDigits(text, pos)) {
            return false;
        }
    }
    if (nextIs(text, pos, "eE")) {
        ++pos;
        if (nextIs(text, pos, "+-")) {
            ++pos;
        }
        if (!skipDigits(text, pos)) {
            return false;
        }
    }
    return true;
}

} // namespace berthline
