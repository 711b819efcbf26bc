#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace berthline {

// One way to open an address: a program and its arguments, the address among
// them.
struct BrowserCommand {
    std::string executable; // a path, or a name looked up in PATH
    std::vector<std::string> args;

    bool operator==(const BrowserCommand&) const = default;
};

// The commands to try, in order, for `url`: each entry of $BROWSER (a list
// separated by ':', each a program with optional blank-separated arguments,
// "%s" standing for the address, which is added at the end when no "%s" is
// given), or else xdg-open. Never a shell.
std::vector<BrowserCommand> browserCommands(const std::string& url,
                                            const std::optional<std::string>& browserVariable);

// The path of `name` (a path already, or found in `searchPath`), if it is an
// executable file.
std::optional<std::string> findExecutable(const std::string& name, const std::string& searchPath);

// What becomes of the standard output and error of the commands started:
// the terminal's (`berthline open --verbose`), nowhere, or kept for the
// caller. A helper such as xdg-open writes its complaints there; they are the
// helper's, not ours, and stay off the terminal unless asked for.
enum class BrowserOutput { Inherit, Discard, Capture };

// How an attempt to open an address ended.
struct BrowserLaunchResult {
    // Empty when a command opened the address; otherwise what went wrong
    // with every command, e.g. "xdg-open exited with 3".
    std::optional<std::string> problem;
    // With BrowserOutput::Capture, what the commands that failed wrote (at
    // most kMaxCapturedBrowserOutput bytes of each), as they wrote it.
    std::string output;

    bool opened() const { return !problem; }
};

inline constexpr std::size_t kMaxCapturedBrowserOutput = 4096;

// How long a command is given to fail before it counts as having opened the
// address.
inline constexpr std::chrono::milliseconds kBrowserSettle{2000};

// Starts the first command that can be started and does not fail at once:
// each is given `settle` to exit; one that exits 0, or still runs then (a
// browser that stays in the foreground), has opened the address. Each runs
// in a session of its own with nothing on its standard input; one that is
// still running when this returns is reaped by a thread of its own when it
// exits. A captured output goes to an unlinked file in memory rather than a
// pipe, so that a browser that stays in the foreground never writes into a
// closed pipe once this program has gone.
BrowserLaunchResult launchBrowser(const std::vector<BrowserCommand>& commands,
                                  const std::string& searchPath, std::chrono::milliseconds settle,
                                  BrowserOutput output = BrowserOutput::Inherit);

} // namespace berthline
