#pragma once

#include <chrono>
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

// Starts the first command that can be started and does not fail at once:
// each is given `settle` to exit; one that exits 0, or still runs then (a
// browser that stays in the foreground), has opened the address. An error
// text saying what went wrong with every command otherwise.
std::optional<std::string> launchBrowser(const std::vector<BrowserCommand>& commands,
                                         const std::string& searchPath,
                                         std::chrono::milliseconds settle);

} // namespace berthline
