#pragma once

#include "scanning/Clock.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace berthline {

// One detected development server, as shown in a row of the panel.
struct ActivePort {
    std::string id; // "<port>-<pid>", e.g. "3000-4711"
    std::uint16_t port = 0;
    std::int32_t pid = 0;
    std::string projectName;
    std::string branch; // empty when the project has no branch
    std::optional<TimePoint> startTime;
    std::string framework;   // "Vite", "Django", ...; empty when unknown
    std::string commandLine; // the process's arguments joined by blanks; empty when unknown
    // A server in a container: its Compose service (or its name), its id and
    // the engine socket that listed it; all empty for a plain process. Such
    // an entry's pid is the container's main process as the host sees it and
    // its start time is the engine's StartedAt; it is stopped through the
    // engine, never signalled.
    std::string container{};
    std::string containerId{};
    std::string engineSocket{};
    // Held by a container engine's own process (a port forwarder, the engine)
    // that no engine's API answered for: listed, never signalled.
    bool engineHeld = false;

    // The address the panel opens and copies: http://localhost:<port>.
    std::string url() const { return "http://localhost:" + std::to_string(port); }

    // Member-wise, in declaration order; two absent start times are equal.
    bool operator==(const ActivePort&) const = default;
};

// One line of text for test failures: every field, the start time in UTC.
void PrintTo(const ActivePort& port, std::ostream* os);

} // namespace berthline

template <>
struct std::hash<berthline::ActivePort> {
    std::size_t operator()(const berthline::ActivePort& p) const noexcept {
        // All fields in order; the start time adds a presence marker first.
        std::size_t seed = 0;
        auto mix = [&seed](std::size_t h) {
            seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        };
        mix(std::hash<std::string>{}(p.id));
        mix(std::hash<std::uint16_t>{}(p.port));
        mix(std::hash<std::int32_t>{}(p.pid));
        mix(std::hash<std::string>{}(p.projectName));
        mix(std::hash<std::string>{}(p.branch));
        mix(p.startTime ? 1 : 0);
        if (p.startTime) {
            mix(std::hash<long long>{}(
                static_cast<long long>(p.startTime->time_since_epoch().count())));
        }
        mix(std::hash<std::string>{}(p.framework));
        mix(std::hash<std::string>{}(p.commandLine));
        mix(std::hash<std::string>{}(p.container));
        mix(std::hash<std::string>{}(p.containerId));
        mix(std::hash<std::string>{}(p.engineSocket));
        mix(p.engineHeld ? 1 : 0);
        return seed;
    }
};
