#pragma once

#include "enrichment/EntryAssembly.h"
#include "scanning/ActivePort.h"
#include "scanning/Preferences.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace berthline {

// One server the user has hidden: every server on a port, or every server
// of a project (by its name exactly as listed). Kept in the `hiddenServers`
// setting as "port:5432" or "project:storefront".
struct HiddenServer {
    enum class Kind { Port, Project };
    Kind kind = Kind::Port;
    std::uint16_t port = 0; // Port
    std::string project;    // Project

    static HiddenServer onPort(std::uint16_t port);
    static HiddenServer ofProject(std::string name);

    // Reads one stored item: "port:" and a port from 1 to 65535 in digits,
    // or "project:" and a name of at least one character (taken as it is,
    // blanks and colons included). The prefix is read regardless of case;
    // anything else is no item.
    static std::optional<HiddenServer> parse(std::string_view text);
    // The stored form: "port:5432", "project:storefront".
    std::string text() const;

    bool matches(const ActivePort& entry) const;

    bool operator==(const HiddenServer&) const = default;
};

// What the `hiddenServers` setting hides. Items that do not read as one are
// skipped, and an item given twice counts once: a bad value never hides
// anything it does not name, and none at all (a number, no value) hides
// nothing.
class HiddenServers {
public:
    HiddenServers() = default;
    explicit HiddenServers(const std::optional<std::vector<std::string>>& stored);
    // The setting as it is now.
    static HiddenServers fromPreferences(const Preferences& preferences);

    bool empty() const { return _items.empty(); }
    // In the order they were hidden.
    const std::vector<HiddenServer>& items() const { return _items; }
    bool contains(const HiddenServer& item) const;
    // Whether any item hides `entry`.
    bool matches(const ActivePort& entry) const;

    // false when already hidden (nothing changes).
    bool add(const HiddenServer& item);
    // false when not hidden.
    bool remove(const HiddenServer& item);

    // The stored forms, in order.
    std::vector<std::string> toStrings() const;
    // Writes the setting; false when it could not be written.
    bool store(Preferences& preferences) const;

    bool operator==(const HiddenServers&) const = default;

private:
    std::vector<HiddenServer> _items;
};

// Moves the entries `hidden` matches out of `entries`, into `skipped` with
// the reason Hidden; the others keep their order.
void leaveOutHidden(const HiddenServers& hidden, std::vector<ActivePort>& entries,
                    std::vector<SkippedPort>& skipped);

} // namespace berthline
