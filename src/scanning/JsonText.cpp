/*
 * Builds fragments of JSON text by hand, each one a complete value that can stand after a key.
 * Strings, timestamps and error texts come out as quoted literals, and an absent value becomes a
 * bare null. The diagnostics object gets its timestamp from a caller-supplied function and inserts
 * the result as it is, so that function has to return finished JSON.
 */
#include "scanning/JsonText.h"

#include "scanning/TextParsing.h"

#include <cstdio>
#include <ctime>

namespace berthline {

std::string jsonString(std::string_view text) {
    // Checked once for the whole text: a single bad sequence turns every byte from 0x80 up into
    // U+FFFD, including those of well-formed characters elsewhere in it.
    const bool valid = isValidUtf8(text);
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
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
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else if (c >= 0x80 && !valid) {
                out += "\\ufffd";
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

std::string jsonUtcTime(TimePoint t) {
    using namespace std::chrono;
    const long long sinceEpoch = duration_cast<milliseconds>(t.time_since_epoch()).count();
    long long seconds = sinceEpoch / 1000;
    long long millis = sinceEpoch % 1000;
    // Division truncates toward zero, so a time before 1970 can leave a negative remainder: -1 ms
    // gives 0 s and -1 ms, which becomes -1 s and 999 ms, or 23:59:59.999.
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
