/*
 * Keeps the list of servers the user has hidden and filters scanned entries by it. Stored strings
 * are parsed into HiddenServer items, gathered without duplicates by HiddenServers, and written
 * back in one normal form by store. leaveOutHidden applies the list to a scan, moving matching
 * entries over to the skipped ones. Changes made with add and remove stay in memory until store is
 * called.
 */
#include "enrichment/HiddenServers.h"

#include <algorithm>
#include <cctype>

namespace berthline {

namespace {

constexpr std::string_view kPortPrefix = "port:";
constexpr std::string_view kProjectPrefix = "project:";

// The casts matter: std::tolower is undefined for negative values, which a plain char can hold for
// bytes beyond ASCII.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

std::optional<std::uint16_t> portDigits(std::string_view text) {
    // Digits only: no sign, no blank, no second number; at most five of
    // them once leading zeros are gone, so the sum cannot overflow.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return std::nullopt;
    }
    // Stops at one digit, so "000" becomes "0" and is refused below as port 0, while "05432" reads
    // as 5432.
    while (text.size() > 1 && text.front() == '0') {
        text.remove_prefix(1);
    }
    if (text.size() > 5) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// The process's name as a skipped row shows it: its command's last path
// part, else the project's name.
std::string processNameOf(const ActivePort& entry) {
    // "/usr/bin/node server.js" is cut at the first blank to "/usr/bin/node" and then after the
    // last slash to "node". Without a blank, find gives npos and the whole text is kept.
    std::string_view command = entry.commandLine;
    command = command.substr(0, command.find(' '));
    if (const size_t slash = command.rfind('/'); slash != command.npos) {
        command.remove_prefix(slash + 1);
    }
    return command.empty() ? entry.projectName : std::string(command);
}

} // namespace

// The field the kind does not use keeps its default value here and in ofProject. The defaulted
// comparison looks at all fields, so a stray value there would make two equal items differ.
HiddenServer HiddenServer::onPort(std::uint16_t port) {
    return HiddenServer{Kind::Port, port, {}};
}

HiddenServer HiddenServer::ofProject(std::string name) {
    return HiddenServer{Kind::Project, 0, std::move(name)};
}

// Text with the port prefix is settled by its digits alone. "PORT:0080" becomes port 80, which
// text() writes as "port:80", so different spellings of a port end up as the same item.
std::optional<HiddenServer> HiddenServer::parse(std::string_view text) {
    if (startsWithNoCase(text, kPortPrefix)) {
        const auto port = portDigits(text.substr(kPortPrefix.size()));
        return port ? std::optional(onPort(*port)) : std::nullopt;
    }
    if (startsWithNoCase(text, kProjectPrefix) && text.size() > kProjectPrefix.size()) {
        return ofProject(std::string(text.substr(kProjectPrefix.size())));
    }
    return std::nullopt;
}

std::string HiddenServer::text() const {
    return kind == Kind::Port ? std::string(kPortPrefix) + std::to_string(port)
                              : std::string(kProjectPrefix) + project;
}

bool HiddenServer::matches(const ActivePort& entry) const {
    return kind == Kind::Port ? entry.port == port : entry.projectName == project;
}

// Goes through add, so the first of several equal items sets the place in the order.
HiddenServers::HiddenServers(const std::optional<std::vector<std::string>>& stored) {
    if (!stored) {
        return;
    }
    for (const std::string& text : *stored) {
        if (const auto item = HiddenServer::parse(text)) {
            add(*item);
        }
    }
}

HiddenServers HiddenServers::fromPreferences(const Preferences& preferences) {
    return HiddenServers(preferences.stringListValue(PreferenceKeys::hiddenServers));
}

bool HiddenServers::contains(const HiddenServer& item) const {
    return std::find(_items.begin(), _items.end(), item) != _items.end();
}

bool HiddenServers::matches(const ActivePort& entry) const {
    return std::any_of(_items.begin(), _items.end(),
                       [&entry](const HiddenServer& item) { return item.matches(entry); });
}

bool HiddenServers::add(const HiddenServer& item) {
    if (contains(item)) {
        return false;
    }
    _items.push_back(item);
    return true;
}

// add lets no item in twice, so at most one is erased.
bool HiddenServers::remove(const HiddenServer& item) {
    return std::erase(_items, item) > 0;
}

std::vector<std::string> HiddenServers::toStrings() const {
    std::vector<std::string> texts;
    texts.reserve(_items.size());
    for (const HiddenServer& item : _items) {
        texts.push_back(item.text());
    }
    return texts;
}

// Writes the items held, not the strings they were read from: one that parse refused is gone from
// the setting after this.
bool HiddenServers::store(Preferences& preferences) const {
    return preferences.setStringListValue(PreferenceKeys::hiddenServers, toStrings());
}

void leaveOutHidden(const HiddenServers& hidden, std::vector<ActivePort>& entries,
                    std::vector<SkippedPort>& skipped) {
    if (hidden.empty()) {
        return;
    }
    std::vector<ActivePort> shown;
    shown.reserve(entries.size());
    for (ActivePort& entry : entries) {
        if (hidden.matches(entry)) {
            // Must be read before the entry is moved in the next line, since the name comes from
            // its command line or project name.
            std::string name = processNameOf(entry);
            skipped.push_back(SkippedPort{std::move(entry), std::move(name), SkipReason::Hidden});
        } else {
            shown.push_back(std::move(entry));
        }
    }
    // By now every element of entries has been moved from, so the vector is replaced as a whole.
    entries = std::move(shown);
}

} // namespace berthline
