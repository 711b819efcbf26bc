/*
 * Edits and prints the stored list of hidden ports and projects, without scanning. Each command
 * loads a HiddenServers from the preferences; hide and unhide change that copy in memory, store it
 * once after the last target, and only then print what they did. A failed store therefore never
 * follows a message claiming success. Targets become HiddenServer items through itemOf, and
 * hiddenArgument does the reverse for the plain listing.
 */
#include "cli/HideCommand.h"

#include "cli/ExitStatus.h"
#include "cli/ServerSelection.h"
#include "scanning/JsonText.h"

namespace berthline {

namespace {

// Takes only `low`, which is the whole port for Kind::Port. A range must have been refused
// earlier, as parseHiddenTarget does: 3000-3010 would otherwise shrink to port 3000.
HiddenServer itemOf(const ServerTarget& target) {
    return target.kind == ServerTarget::Kind::Project ? HiddenServer::ofProject(target.name)
                                                      : HiddenServer::onPort(target.low);
}

std::string labelOf(const HiddenServer& item) {
    return item.kind == HiddenServer::Kind::Port ? "port " + std::to_string(item.port)
                                                 : "project '" + item.project + "'";
}

bool write(const HiddenServers& hidden, Preferences& preferences, const CommandOutput& output) {
    if (hidden.store(preferences)) {
        return true;
    }
    output.printError("berthline: could not write the hiddenServers setting\n");
    return false;
}

} // namespace

// Gives the bare project name only if it would be read back as that same project; otherwise the
// stored form. "storefront" stays bare, while a project named "3000" would be read as a port and
// is printed as project:3000.
std::string hiddenArgument(const HiddenServer& item) {
    if (item.kind == HiddenServer::Kind::Port) {
        return std::to_string(item.port);
    }
    const TargetParse parsed = parseServerTarget(item.project);
    // The leading '-' would be taken for an option, and the two prefixes for stored forms, which
    // parseServerTarget alone isn't relied on to detect.
    const bool readsBack = parsed.target && parsed.target->kind == ServerTarget::Kind::Project &&
                           parsed.target->name == item.project && !item.project.starts_with('-') &&
                           !item.project.starts_with("port:") &&
                           !item.project.starts_with("project:");
    return readsBack ? item.project : item.text();
}

int runHideCommand(const CommandLine& line, Preferences& preferences, const CommandOutput& output) {
    HiddenServers hidden = HiddenServers::fromPreferences(preferences);
    std::string report;
    for (const ServerTarget& target : line.targets) {
        const HiddenServer item = itemOf(target);
        report += labelOf(item) + (hidden.add(item) ? ": hidden\n" : ": already hidden\n");
    }
    if (!write(hidden, preferences, output)) {
        return ExitStatus::NothingFound;
    }
    output.print(report);
    return ExitStatus::Success;
}

int runUnhideCommand(const CommandLine& line, Preferences& preferences,
                     const CommandOutput& output) {
    HiddenServers hidden = HiddenServers::fromPreferences(preferences);
    std::string report;
    std::string errors;
    for (const ServerTarget& target : line.targets) {
        const HiddenServer item = itemOf(target);
        if (hidden.remove(item)) {
            report += labelOf(item) + ": shown again\n";
        } else {
            errors += "berthline: " + labelOf(item) + ": not hidden\n";
        }
    }
    // An empty report means nothing was removed, so the setting isn't rewritten. With 3000 hidden
    // and 4000 not, the removal is stored, each gets its own line on its own stream, and the
    // status is 1.
    if (!report.empty() && !write(hidden, preferences, output)) {
        return ExitStatus::NothingFound;
    }
    output.print(report);
    output.printError(errors);
    return errors.empty() ? ExitStatus::Success : ExitStatus::NothingFound;
}

int runHiddenCommand(const CommandLine& line, const Preferences& preferences,
                     const CommandOutput& output) {
    const HiddenServers hidden = HiddenServers::fromPreferences(preferences);
    std::string text;
    if (line.json) {
        // {"hidden": [{"key", "kind": "port", "port"} | {"key", "kind":
        // "project", "name"}...]}; add fields, never rename or drop one.
        text = "{\"hidden\": [";
        bool first = true;
        for (const HiddenServer& item : hidden.items()) {
            text += first ? "\n  " : ",\n  ";
            first = false;
            text += "{\"key\": " + jsonString(item.text());
            if (item.kind == HiddenServer::Kind::Port) {
                text += ", \"kind\": \"port\", \"port\": " + std::to_string(item.port) + "}";
            } else {
                text += ", \"kind\": \"project\", \"name\": " + jsonString(item.project) + "}";
            }
        }
        // `first` is still true when no item was written, which closes the array on the same line:
        // {"hidden": []}.
        text += first ? "]}\n" : "\n]}\n";
    } else if (hidden.empty()) {
        // Piped output stays empty, so a script reading one item per line doesn't take this
        // sentence for an entry.
        if (output.terminal) {
            text = "Nothing is hidden\n";
        }
    } else {
        for (const HiddenServer& item : hidden.items()) {
            text += hiddenArgument(item) + "\n";
        }
    }
    output.print(text);
    return ExitStatus::Success;
}

} // namespace berthline
