/*
 * Opens a local port in the browser after making sure that something listens there. The scan is
 * asked first, over all ports, and the kernel's socket table only when the scan shows nothing on
 * the port. The launch itself depends on an OpenEnvironment, which is passed in, so the command
 * does not read the process environment itself.
 */
#include "cli/OpenCommand.h"

#include "cli/CommandScan.h"
#include "cli/ExitStatus.h"
#include "scanning/BrowserLaunch.h"
#include "scanning/SocketTable.h"
#include "scanning/VisibleText.h"

#include <algorithm>
#include <cstdlib>

namespace berthline {

namespace {

// Left-out processes count too, because any listener is enough to open the port. Call it only
// after the scan is known to have succeeded.
bool listedOn(const CommandScan& scan, std::uint16_t port) {
    const auto& entries = scan.result.entries();
    return std::any_of(entries.begin(), entries.end(),
                       [port](const ActivePort& e) { return e.port == port; }) ||
           std::any_of(scan.skipped.begin(), scan.skipped.end(),
                       [port](const SkippedPort& s) { return s.entry.port == port; });
}

bool socketTableListensOn(std::uint16_t port) {
    const SocketTable table = readListeningSocketTable();
    return std::any_of(table.sockets.begin(), table.sockets.end(),
                       [port](const ListeningSocket& s) { return s.port == port; });
}

} // namespace

OpenEnvironment OpenEnvironment::current() {
    OpenEnvironment environment;
    // An empty BROWSER is treated like an unset one.
    if (const char* browser = std::getenv("BROWSER"); browser && *browser) {
        environment.browser = browser;
    }
    const char* path = std::getenv("PATH");
    // The fallback applies only when PATH is unset; a PATH that is set but empty is kept as it is.
    environment.searchPath = path ? path : "/usr/local/bin:/usr/bin:/bin";
    return environment;
}

int runOpenCommand(const CommandLine& line, AssemblingScanner& scanner,
                   const OpenEnvironment& environment, const CommandOutput& output) {
    // Needs at least one port in `line.ports`, as front() on an empty vector is undefined.
    const std::uint16_t port = line.ports.front();
    const CommandScan scan = runCommandScan(scanner, PortScope::AllPorts);
    if (const auto* failure = scan.result.asFailure()) {
        output.printError("berthline: " + failure->error.description() + "\n");
        return ExitStatus::ScanFailed;
    }
    if (!listedOn(scan, port) && !socketTableListensOn(port)) {
        output.printError("berthline: nothing listens on port " + std::to_string(port) + "\n");
        return ExitStatus::NothingFound;
    }
    const std::string url = "http://localhost:" + std::to_string(port);
    const BrowserLaunchResult launch = launchBrowser(
        browserCommands(url, environment.browser), environment.searchPath, environment.settle,
        line.verbose ? BrowserOutput::Inherit : BrowserOutput::Discard);
    if (launch.problem) {
        output.printError("berthline: cannot open " + url + ": " + visibleText(*launch.problem) +
                          "\n");
        return ExitStatus::NothingFound;
    }
    return ExitStatus::Success;
}

} // namespace berthline
