/*
 * Finds the scan rows that one command-line target names and words the target for messages.
 * matchTarget gathers pointers to the caller's rows, sorts them by port and sets an error when
 * none is left. The rows must outlive the result, since it holds no copies.
 */
#include "cli/ServerSelection.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace berthline {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace

std::string targetLabel(const ServerTarget& target) {
    switch (target.kind) {
    case ServerTarget::Kind::Port:
        return "port " + std::to_string(target.low);
    case ServerTarget::Kind::Range:
        return "ports " + std::to_string(target.low) + "-" + std::to_string(target.high);
    case ServerTarget::Kind::Project:
        break;
    }
    return "project '" + target.name + "'";
}

TargetMatch matchTarget(const std::vector<const ActivePort*>& rows, const ServerTarget& target) {
    TargetMatch match;
    if (target.kind == ServerTarget::Kind::Project) {
        for (const ActivePort* row : rows) {
            if (row->projectName == target.name) {
                match.rows.push_back(row);
            }
        }
        // Case is ignored only when no exact match exists: with projects "Shop" and "shop" listed,
        // "shop" picks the second and is not ambiguous.
        if (match.rows.empty()) {
            const std::string wanted = lowered(target.name);
            std::set<std::string> names;
            for (const ActivePort* row : rows) {
                if (lowered(row->projectName) == wanted) {
                    names.insert(row->projectName);
                    match.rows.push_back(row);
                }
            }
            // The set counts spellings, not rows, so one project on several ports still matches.
            // The early return keeps this error from being replaced by "no listed server" below.
            if (names.size() > 1) {
                std::string list;
                for (const std::string& name : names) {
                    list += (list.empty() ? "" : ", ") + name;
                }
                match.rows.clear();
                match.error =
                    targetLabel(target) + ": the name fits several projects (" + list + ")";
                return match;
            }
        }
    } else {
        // A single port has low equal to high, so one test serves both kinds.
        for (const ActivePort* row : rows) {
            if (row->port >= target.low && row->port <= target.high) {
                match.rows.push_back(row);
            }
        }
    }
    // Stable, so rows that share a port keep their scan order.
    std::stable_sort(match.rows.begin(), match.rows.end(),
                     [](const ActivePort* a, const ActivePort* b) { return a->port < b->port; });
    if (match.rows.empty()) {
        match.error = targetLabel(target) + ": no listed server";
    }
    return match;
}

} // namespace berthline
