// Any bytes into the ps start-time parser, under a zone with daylight saving:
// no crash, no undefined behaviour (out-of-range years, odd fields), and a
// single date parses to the same time as the line that carries it.
#include "enrichment/StartTimes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    ::tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace berthline;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    parseStartTimes(text);
    if (text.find('\n') == std::string_view::npos) {
        const auto direct = parseStartTime(text);
        const auto viaLine = parseStartTimes("42 " + std::string(text));
        const auto it = viaLine.find(42);
        // A text the date parser takes is taken as the date part of a line too
        // (the line form only squeezes blanks).
        if (direct && (it == viaLine.end() || it->second != *direct)) {
            __builtin_trap();
        }
    }
    return 0;
}
