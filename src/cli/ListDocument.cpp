/*
 * Builds the JSON text of the list output by joining strings, with names and other free text
 * passed through jsonString. entryFields writes the part that listed and left-out entries share
 * and leaves the object open; entryObject closes it at once, while listDocument first appends the
 * process name and reason for a left-out one.
 */
#include "cli/ListDocument.h"

#include "scanning/JsonText.h"

#include <algorithm>
#include <cstdio>

namespace berthline {

namespace {

// Fractions are cut off, so 59.9 seconds gives 59. A start time later than `now` would give a
// negative count and is reported as 0.
std::string uptimeSeconds(const ActivePort& entry, TimePoint now) {
    if (!entry.startTime) {
        return "null";
    }
    const long long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now - *entry.startTime).count();
    return std::to_string(std::max(0LL, seconds));
}

// A string of a container entry; null for a plain process.
std::string containerText(const ActivePort& entry, const std::string& text) {
    return entry.containerId.empty() ? "null" : jsonString(text);
}

// The fields every entry has, without the closing brace. New fields of the
// record go at the end, so that readers of the
// document keep working.
std::string entryFields(const ActivePort& entry, TimePoint now) {
    return "{\"id\": " + jsonString(entry.id) + ", \"port\": " + std::to_string(entry.port) +
           ", \"pid\": " + std::to_string(entry.pid) +
           ", \"projectName\": " + jsonString(entry.projectName) +
           ", \"branch\": " + jsonString(entry.branch) +
           ", \"startTime\": " + (entry.startTime ? jsonUtcTime(*entry.startTime) : "null") +
           ", \"uptime\": " + uptimeSeconds(entry, now) + ", \"url\": " + jsonString(entry.url()) +
           ", \"framework\": " + jsonString(entry.framework) +
           ", \"container\": " + containerText(entry, entry.container) +
           ", \"containerId\": " + containerText(entry, entry.containerId);
}

// Puts each rendered item on its own indented line, with commas between items and none after the
// last. An empty list is the compact "[]".
template <typename Item, typename Render>
std::string array(const std::vector<Item>& items, Render render) {
    if (items.empty()) {
        return "[]";
    }
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        out += (i ? ",\n  " : "\n  ") + render(items[i]);
    }
    return out + "\n]";
}

} // namespace

std::string entryObject(const ActivePort& entry, TimePoint now) {
    return entryFields(entry, now) + "}";
}

// A null `skipped` is written as null and an empty list as [], so a reader can tell "not asked
// for" from "none left out". Diagnostics and error are written in either case, also for a failed
// scan.
std::string listDocument(const ScanResult& result, const std::vector<SkippedPort>* skipped,
                         TimePoint now) {
    std::string out = "{\"entries\": ";
    out += array(result.entries(), [now](const ActivePort& e) { return entryObject(e, now); });
    out += ",\n\"skipped\": ";
    if (skipped) {
        out += array(*skipped, [now](const SkippedPort& s) {
            return entryFields(s.entry, now) + ", \"processName\": " + jsonString(s.processName) +
                   ", \"reason\": " + jsonString(describe(s.reason)) + "}";
        });
    } else {
        out += "null";
    }
    out += ",\n\"diagnostics\": " + jsonDiagnostics(result, jsonUtcTime);
    out += ",\n\"error\": " + jsonError(result);
    return out + "}\n";
}

} // namespace berthline
