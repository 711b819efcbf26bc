/*
 * Scans once and shows the result as a table or a JSON document, or as bare words for shell
 * completion. For `list`, the targets first narrow copies of the scan's rows, chosen by their
 * address in the scan, and then one of the two renderings prints what remains. Processes the scan
 * left out travel beside the listed servers and appear only with --all. Output for people, such as
 * the header row and the message for an empty list, is kept to terminals.
 */
#include "cli/ListCommand.h"

#include "cli/CommandScan.h"
#include "cli/ExitStatus.h"
#include "cli/ListDocument.h"
#include "cli/ServerSelection.h"
#include "cli/TextTable.h"
#include "scanning/UptimeText.h"

#include <algorithm>
#include <set>

namespace berthline {

namespace {

using Align = TextTable::Align;
using Cell = TextTable::Cell;

// Builds the cells in the order of the titles in `table`; the two must change together. Empty
// framework, branch and container values and a missing start time become "-". A row that is not
// listed has all its cells dimmed except the note, which gets the warning style.
std::vector<Cell> entryCells(const ActivePort& entry, TimePoint now, std::string note, bool listed,
                             bool containerColumn) {
    // A row the panel leaves out is dimmed as a whole.
    auto style = [listed](std::string_view own) { return listed ? own : TextStyle::dim; };
    std::vector<Cell> cells{
        {std::to_string(entry.port), style(TextStyle::port)},
        {entry.projectName, style({})},
        {entry.framework.empty() ? "-" : entry.framework, style({})},
        {entry.branch.empty() ? "-" : entry.branch, style(TextStyle::branch)},
        {entry.startTime ? uptimeText(*entry.startTime, now) : "-", style({})},
        {std::to_string(entry.pid), style({})},
        {entry.url(), style({})},
        {std::move(note), listed ? std::string_view{} : TextStyle::warning},
    };
    if (containerColumn) {
        // After the address, so that the columns before it stay where
        // scripts read them.
        cells.insert(cells.end() - 1,
                     Cell{entry.container.empty() ? "-" : entry.container, style({})});
    }
    return cells;
}

std::string table(const ScanResult& result, const std::vector<SkippedPort>* skipped, TimePoint now,
                  const CommandOutput& output) {
    // The container column shows only when a row is a container's.
    const auto isContainer = [](const ActivePort& e) { return !e.containerId.empty(); };
    const bool containerColumn =
        std::any_of(result.entries().begin(), result.entries().end(), isContainer);
    std::vector<Align> aligns{Align::Right, Align::Left,  Align::Left, Align::Left,
                              Align::Right, Align::Right, Align::Left, Align::Left};
    // The last title is blank without --all, when no row carries a note.
    std::vector<const char*> titles{"PORT",   "PROJECT", "FRAMEWORK", "BRANCH",
                                    "UPTIME", "PID",     "ADDRESS",   skipped ? "NOTE" : ""};
    // Inserted one before the end, matching entryCells: eight columns become nine, with CONTAINER
    // between ADDRESS and NOTE. Alignments, titles and cells must all gain it at the same place.
    if (containerColumn) {
        aligns.insert(aligns.end() - 1, Align::Left);
        titles.insert(titles.end() - 1, "CONTAINER");
    }
    TextTable rows(aligns);
    // Piped output gets no header, so a script reads only data rows.
    if (output.terminal) {
        std::vector<Cell> header;
        for (const char* title : titles) {
            header.push_back({title, TextStyle::header});
        }
        rows.addRow(std::move(header));
    }
    // Listed servers and the processes left out, together in port order.
    struct Row {
        const ActivePort* entry;
        const SkippedPort* skipped;
    };
    std::vector<Row> ordered;
    for (const ActivePort& entry : result.entries()) {
        ordered.push_back({&entry, nullptr});
    }
    if (skipped) {
        for (const SkippedPort& left : *skipped) {
            ordered.push_back({&left.entry, &left});
        }
    }
    // Stable, so on the same port a listed server stays ahead of a left-out process, as they were
    // added in that order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Row& a, const Row& b) { return a.entry->port < b.entry->port; });
    for (const Row& row : ordered) {
        rows.addRow(entryCells(*row.entry, now,
                               row.skipped ? describe(row.skipped->reason) : std::string(),
                               row.skipped == nullptr, containerColumn));
    }
    return rows.render(output);
}

} // namespace

int runListCommand(const CommandLine& line, AssemblingScanner& scanner,
                   const CommandOutput& output) {
    const CommandScan scan =
        runCommandScan(scanner, line.all ? PortScope::AllPorts : PortScope::ServerPorts);
    // Taken once, so all uptimes in the output are measured against the same moment.
    const TimePoint now = Clock::system().now();
    // Working copies: the targets filter these, while `scan` stays untouched because the chosen
    // rows are identified by their addresses inside it.
    ScanResult result = scan.result;
    std::vector<SkippedPort> left = scan.skipped;
    std::string unmatched; // a line for each target that names no row
    if (const auto* success = scan.result.asSuccess(); success && !line.targets.empty()) {
        // The targets pick from every row shown: with --all, the left-out
        // processes too.
        std::vector<const ActivePort*> rows;
        for (const ActivePort& entry : success->entries) {
            rows.push_back(&entry);
        }
        // Without --all the left-out processes are no candidates, so a target that fits only one
        // of them is reported as unmatched.
        if (line.all) {
            for (const SkippedPort& skipped : scan.skipped) {
                rows.push_back(&skipped.entry);
            }
        }
        // A set of addresses, so a row named by two targets is shown once. The loops below walk
        // the scan's own lists, which keeps the scan's order rather than that of the targets.
        std::set<const ActivePort*> chosen;
        for (const ServerTarget& target : line.targets) {
            const TargetMatch match = matchTarget(rows, target);
            if (!match.error.empty()) {
                unmatched += "berthline: " + match.error + "\n";
            }
            chosen.insert(match.rows.begin(), match.rows.end());
        }
        std::vector<ActivePort> entries;
        for (const ActivePort& entry : success->entries) {
            if (chosen.count(&entry) != 0) {
                entries.push_back(entry);
            }
        }
        left.clear();
        for (const SkippedPort& skipped : scan.skipped) {
            if (chosen.count(&skipped.entry) != 0) {
                left.push_back(skipped);
            }
        }
        // The diagnostics are carried over unchanged: they describe the whole scan, not the rows
        // the targets picked.
        result = ScanResult::success(std::move(entries), success->diagnostics);
    }
    const std::vector<SkippedPort>* skipped = line.all ? &left : nullptr;
    // Printed before the failure is handled, so a reader of the JSON still gets a document, with
    // the error in it, when the scan fails. The message on standard error and the failing status
    // follow.
    if (line.json) {
        output.print(listDocument(result, skipped, now));
    }
    if (const auto* failure = result.asFailure()) {
        output.printError("berthline: " + failure->error.description() + "\n");
        return ExitStatus::ScanFailed;
    }
    if (!line.json) {
        if (!result.entries().empty() || (skipped && !skipped->empty())) {
            output.print(table(result, skipped, now, output));
        } else if (output.terminal && line.targets.empty()) {
            output.print("No dev servers detected\n");
        }
    }
    if (!unmatched.empty()) {
        output.printError(unmatched);
    }
    // Only listed servers count. With --all and nothing but left-out processes the table is
    // printed, yet the status is NothingFound.
    return result.entries().empty() ? ExitStatus::NothingFound : ExitStatus::Success;
}

int runCompleteCommand(AssemblingScanner& scanner, const CommandOutput& output) {
    const CommandScan scan = runCommandScan(scanner, PortScope::ServerPorts);
    // Leaves quietly, since any text printed here would be offered as a completion.
    if (!scan.result.isSuccess()) {
        return ExitStatus::ScanFailed;
    }
    // Sets remove duplicates and sort: ports by number, so 80 comes before 3000, and projects by
    // their bytes.
    std::set<std::uint16_t> ports;
    std::set<std::string> projects;
    for (const ActivePort& entry : scan.result.entries()) {
        ports.insert(entry.port);
        // Only names that read back as a project name (not "3000", not
        // "-x", not one with a line break, which cannot be one line here).
        const TargetParse parsed = parseServerTarget(entry.projectName);
        if (parsed.target && parsed.target->kind == ServerTarget::Kind::Project &&
            !entry.projectName.starts_with('-') &&
            entry.projectName.find('\n') == std::string::npos) {
            projects.insert(entry.projectName);
        }
    }
    std::string text;
    for (std::uint16_t port : ports) {
        text += std::to_string(port) + "\n";
    }
    for (const std::string& project : projects) {
        text += project + "\n";
    }
    output.print(text);
    return ExitStatus::Success;
}

} // namespace berthline
