/*
 * Turns an ActivePort into readable name=value text, with its strings quoted and its start time
 * written as a UTC timestamp with milliseconds.
 */
#include "scanning/ActivePort.h"

#include <chrono>
#include <ctime>
#include <fmt/format.h>
#include <iomanip>
#include <ostream>

namespace berthline {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in ActivePort's namespace
// with this signature.
void PrintTo(const ActivePort& port, std::ostream* os) {
    *os << "ActivePort{id=" << std::quoted(port.id) << ", port=" << port.port
        << ", pid=" << port.pid << ", projectName=" << std::quoted(port.projectName)
        << ", branch=" << std::quoted(port.branch) << ", startTime=";
    if (port.startTime) {
        using namespace std::chrono;
        const auto ms = duration_cast<milliseconds>(port.startTime->time_since_epoch()).count();
        // Division truncates toward zero, so a time before 1970 with a partial second needs one
        // second less: -1 ms gives second -1 and fraction 999, printed as
        // 1969-12-31T23:59:59.999Z.
        const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
        const long long fraction = ((ms % 1000) + 1000) % 1000;
        std::tm utc{};
        ::gmtime_r(&seconds, &utc);
        *os << fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900,
                           utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                           fraction);
    } else {
        *os << "none";
    }
    *os << ", framework=" << std::quoted(port.framework)
        << ", commandLine=" << std::quoted(port.commandLine);
    // A plain process leaves these fields out; an engine-held port prints them even when its
    // containerId is empty.
    if (!port.containerId.empty() || port.engineHeld) {
        *os << ", container=" << std::quoted(port.container)
            << ", containerId=" << std::quoted(port.containerId)
            << ", engineSocket=" << std::quoted(port.engineSocket)
            << ", engineHeld=" << port.engineHeld;
    }
    *os << "}";
}

} // namespace berthline
