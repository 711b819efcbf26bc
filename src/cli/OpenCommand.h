#pragma once

#include "cli/CommandLine.h"
#include "cli/CommandOutput.h"
#include "enrichment/AssemblingScanner.h"
#include "scanning/BrowserLaunch.h"

#include <chrono>
#include <optional>
#include <string>

namespace berthline {

// What `open` reads of its environment.
struct OpenEnvironment {
    std::optional<std::string> browser; // $BROWSER
    std::string searchPath;             // $PATH
    std::chrono::milliseconds settle = kBrowserSettle;

    static OpenEnvironment current();
};

// `berthline open PORT`: opens http://localhost:PORT as the panel's Open
// does, once a scan (or, for a server of another user that no scan can see,
// the kernel's socket table) shows something listening there. Exit status 0
// when the browser was started, 1 when nothing listens or no browser could
// be started, 3 when the scan failed. What the browser or xdg-open writes
// reaches the terminal only with --verbose.
int runOpenCommand(const CommandLine& line, AssemblingScanner& scanner,
                   const OpenEnvironment& environment, const CommandOutput& output);

} // namespace berthline
