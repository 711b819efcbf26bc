#pragma once

#include "cli/CommandLine.h"
#include "cli/CommandOutput.h"
#include "enrichment/AssemblingScanner.h"

namespace berthline {

// `berthline list`: the servers the panel would show, as aligned columns or
// one JSON document. Exit status 0 when at least one server is listed, 1
// when none, 3 when the scan failed.
int runListCommand(const CommandLine& line, AssemblingScanner& scanner,
                   const CommandOutput& output);

} // namespace berthline
