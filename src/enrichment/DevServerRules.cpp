/*
 * Decides from names and paths alone, without touching the file system, whether a process counts
 * as a development server and which label it gets. Both decisions reduce a path to its last
 * component and then drop folder names that say nothing about a project. Process names are
 * compared in lower case, while the ignored folder names must match exactly. Nothing is kept
 * between calls, so they may come in any order.
 */
#include "enrichment/DevServerRules.h"

#include "enrichment/UnicodeNumeric.h"
#include "scanning/TextParsing.h"

#include <algorithm>
#include <array>

// Which listening processes look like development servers, and the names
// their entries are shown under.

namespace berthline {

namespace {

// Command names of the usual development servers and runtimes, lower case.
constexpr std::array<std::string_view, 18> kKnownServerProcessNames = {
    "air", "beam.smp", "bun", "deno", "elixir", "erl",     "go",     "gunicorn", "java",
    "mix", "node",     "php", "puma", "python", "python3", "reflex", "ruby",     "uvicorn"};

// Build output and scratch folders say nothing about the project; compared exactly.
constexpr std::array<std::string_view, 5> kIgnoredDirectoryNames = {"_build", "build", "tmp",
                                                                    "dist", "deps"};

constexpr const char* kDockerLabel = "Docker";

// Expects a name already in lower case, since the list is searched as it stands: "Node" would not
// be found.
bool isKnownServerName(std::string_view lower) {
    return std::find(kKnownServerProcessNames.begin(), kKnownServerProcessNames.end(), lower) !=
           kKnownServerProcessNames.end();
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

// The result is a view into `path`, so the caller's string must outlive it. "/a/b//" is trimmed to
// "/a/b" and gives "b"; the trimming stops at one character, so "//" gives "/" rather than
// nothing.
std::string_view lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (path == "/") {
        return path;
    }
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isDockerProcess(std::string_view processName) {
    const std::string lower = asciiLowercased(processName);
    return lower.find("docker") != std::string::npos || startsWith(lower, "com.dock") ||
           startsWith(lower, "vpnkit");
}

bool isMeaningfulDirectoryName(std::string_view name) {
    if (name.empty() || name == "/" || name.front() == '.') {
        return false;
    }
    return std::find(kIgnoredDirectoryNames.begin(), kIgnoredDirectoryNames.end(), name) ==
           kIgnoredDirectoryNames.end();
}

bool isDevServerProcess(std::string_view processName, std::optional<std::string_view> directory) {
    const std::string lower = asciiLowercased(processName);
    if (isKnownServerName(lower) || isDockerProcess(lower)) {
        return true;
    }
    // python3.12, python2.7 and the like: lsof may also have cut the name short.
    constexpr std::string_view python = "python";
    // "python3.12" leaves "3.12" and passes; "python-config" fails on its letters and dash. Plain
    // "python" has already matched the list above.
    if (startsWith(lower, python) &&
        isAllNumericOr(std::string_view(lower).substr(python.size()), ".")) {
        return true;
    }
    // The folder's whole name must match: /srv/node qualifies whatever process runs in it,
    // /srv/node-app does not.
    if (directory) {
        const std::string_view folder = lastPathComponent(*directory);
        if (isMeaningfulDirectoryName(folder)) {
            return isKnownServerName(asciiLowercased(folder));
        }
    }
    return false;
}

std::string projectLabel(std::string_view processName, std::optional<std::string_view> directory,
                         std::optional<std::string_view> rootPath) {
    // A root's name is taken unfiltered: root /srv/build is labelled "build", while a mere working
    // directory of that name is passed over below.
    if (rootPath) {
        return std::string(lastPathComponent(*rootPath));
    }
    if (isDockerProcess(processName)) {
        return kDockerLabel;
    }
    if (directory) {
        const std::string_view folder = lastPathComponent(*directory);
        if (isMeaningfulDirectoryName(folder)) {
            return std::string(folder);
        }
    }
    return std::string(processName);
}

} // namespace berthline
