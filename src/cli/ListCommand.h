#pragma once

#include "cli/CommandLine.h"
#include "cli/CommandOutput.h"
#include "enrichment/AssemblingScanner.h"

namespace berthline {

// `berthline list [TARGET...]`: the servers the panel would show, as aligned
// columns or one JSON document; with targets (ports, ranges, project names)
// only the rows they name, and a line on standard error for each target that
// names none. Exit status 0 when at least one listed server is shown, 1 when
// none, 3 when the scan failed.
int runListCommand(const CommandLine& line, AssemblingScanner& scanner,
                   const CommandOutput& output);

// `berthline __complete`: what the bash completion offers after list, kill
// and open, one word a line: the ports of the listed servers, ascending,
// then their project names, sorted, each once. Nothing else is printed, ever:
// a failed scan prints nothing and exits 3.
int runCompleteCommand(AssemblingScanner& scanner, const CommandOutput& output);

} // namespace berthline
