/*
 * Runs one scan and prints it as a JSON document or as a table that merges listed servers with
 * left-out processes. The left-out list travels as a pointer, and null means that --all was not
 * given; both kinds of output go by that. The exit status looks at listed entries only, whatever
 * else was printed.
 */
#include "cli/ListCommand.h"

#include "cli/CommandScan.h"
#include "cli/ExitStatus.h"
#include "cli/ListDocument.h"
#include "cli/TextTable.h"
#include "scanning/UptimeText.h"

#include <algorithm>

namespace berthline {

namespace {

using Align = TextTable::Align;
using Cell = TextTable::Cell;

// The cells follow the column order set up in `table`, so the two have to change together. Missing
// values show as "-", but the note may stay empty, which lets the table drop that column when no
// row has one.
std::vector<Cell> entryCells(const ActivePort& entry, TimePoint now, std::string note,
                             bool listed) {
    // A row the panel leaves out is dimmed as a whole.
    auto style = [listed](std::string_view own) { return listed ? own : TextStyle::dim; };
    return {
        {std::to_string(entry.port), style(TextStyle::port)},
        {entry.projectName, style({})},
        {entry.framework.empty() ? "-" : entry.framework, style({})},
        {entry.branch.empty() ? "-" : entry.branch, style(TextStyle::branch)},
        {entry.startTime ? uptimeText(*entry.startTime, now) : "-", style({})},
        {std::to_string(entry.pid), style({})},
        {entry.url(), style({})},
        {std::move(note), listed ? std::string_view{} : TextStyle::warning},
    };
}

std::string table(const ScanResult& result, const std::vector<SkippedPort>* skipped, TimePoint now,
                  const CommandOutput& output) {
    TextTable rows({Align::Right, Align::Left, Align::Left, Align::Left, Align::Right, Align::Right,
                    Align::Left, Align::Left});
    // Output to a pipe or file holds data rows only, so a script need not skip a header.
    if (output.terminal) {
        std::vector<Cell> header;
        // Without --all the last title is empty, like every note, so the column takes no room.
        for (const char* title :
             {"PORT", "PROJECT", "FRAMEWORK", "BRANCH", "UPTIME", "PID", "ADDRESS",
              skipped ? "NOTE" : ""}) {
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
    // Listed servers were added first and the sort is stable, so on a shared port they come before
    // left-out processes.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Row& a, const Row& b) { return a.entry->port < b.entry->port; });
    for (const Row& row : ordered) {
        rows.addRow(entryCells(*row.entry, now,
                               row.skipped ? describe(row.skipped->reason) : std::string(),
                               row.skipped == nullptr));
    }
    return rows.render(output);
}

} // namespace

int runListCommand(const CommandLine& line, AssemblingScanner& scanner,
                   const CommandOutput& output) {
    const CommandScan scan =
        runCommandScan(scanner, line.all ? PortScope::AllPorts : PortScope::ServerPorts);
    // Taken once, after the scan, so that all uptimes refer to the same moment.
    const TimePoint now = Clock::system().now();
    const std::vector<SkippedPort>* skipped = line.all ? &scan.skipped : nullptr;
    // Printed before the failure check, so a failed scan still yields a document with its error,
    // besides the message and the exit status.
    if (line.json) {
        output.print(listDocument(scan.result, skipped, now));
    }
    if (const auto* failure = scan.result.asFailure()) {
        output.printError("berthline: " + failure->error.description() + "\n");
        return ExitStatus::ScanFailed;
    }
    if (!line.json) {
        if (!scan.result.entries().empty() || (skipped && !skipped->empty())) {
            output.print(table(scan.result, skipped, now, output));
        } else if (output.terminal) {
            // Shown only on a terminal; elsewhere an empty result prints nothing and the exit
            // status tells.
            output.print("No dev servers detected\n");
        }
    }
    return scan.result.entries().empty() ? ExitStatus::NothingFound : ExitStatus::Success;
}

} // namespace berthline
