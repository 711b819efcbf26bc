#include "scanning/JsonText.h"

#include "scanning/TextParsing.h"
#include "scanning/VisibleText.h"

#include <cstdio>
#include <ctime>

namespace berthline {

namespace {

// "\\u" and four hex digits, or a surrogate pair past the first plane.
void appendUnicodeEscape(std::string& out, char32_t c) {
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
                    next = at + 1;
                } else if (isHiddenCodePoint(*point)) {
                    appendUnicodeEscape(out, *point);
                } else {
                    out.append(text.substr(at, next - at));
                }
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
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (!::gmtime_r(&whole, &utc)) {
        return "null";
    }
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc);
    char text[48];
    std::snprintf(text, sizeof text, "\"%s.%03lldZ\"", date, millis);
    return text;
}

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
    return failure ? jsonString(failure->error.description()) : "null";
}

} // namespace berthline
