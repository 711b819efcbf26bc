#pragma once

#include "enrichment/BranchLookup.h"
#include "enrichment/CacheStore.h"
#include "enrichment/FolderLookups.h"
#include "enrichment/StartTimes.h"
#include "enrichment/WorkingDirectories.h"
#include "scanning/ActivePort.h"
#include "scanning/ParsedPort.h"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace berthline {

// How old a cached branch may be before it is read again, in seconds, even
// though its files look unchanged: the first commit of a new branch, a tag
// that makes the name ambiguous, or whatever made git's answer needed.
inline constexpr double kBranchMaxAgeSeconds = 30.0;

// Where git lives and how long one run may take, for the branch lookups, and
// how long any look-up in a folder may take before the folder counts as hung.
struct BranchCommand {
    std::string git;
    double timeoutSeconds = kBranchTimeoutSeconds;
    std::stop_token stop;
    double folderDeadlineSeconds = kFolderDeadlineSeconds;
    FolderLookups* folders = nullptr; // nullptr: the process-wide ones
};

// Where the entries' command lines are read; switched off, entries carry
// neither a command line nor a framework (and nothing is read).
struct CommandProbe {
    bool enabled = true;
    std::string procRoot = "/proc";
};

// Per-scan working maps of the assembly.
using RootByDirectory = std::unordered_map<std::string, std::string>;
using BranchByRoot = std::unordered_map<std::string, std::string>;

// Why a listening process is not among the entries.
enum class SkipReason {
    NotAProject,        // outside any git project, and no development server by its name
    OutsidePortRange,   // a port below 1024 or above 49151
    Hidden,             // a port or project the user hid (the hiddenServers setting)
    ContainerForwarder, // a container engine's process, forwarding a container's port
};

// The text for a reason, as the command line prints it.
const char* describe(SkipReason reason);

// A listening process the panel leaves out, labelled as an entry would be
// (its project, or its folder or process name), with the reason.
struct SkippedPort {
    ActivePort entry;
    std::string processName;
    SkipReason reason = SkipReason::NotAProject;

    bool operator==(const SkippedPort&) const = default;
};

// Turns the scan's listening sockets into entries, in input order: resolves
// each working directory's project root and each root's branch through
// `cache` (walking or running git only for what it lacks), prunes the cache to
// what this scan uses, then labels each socket or drops it. Each listed
// process's command line and framework come from `cache`, or are read once
// for a process not seen before. Never fails.
std::vector<ActivePort> buildActivePorts(const std::vector<ParsedPort>& ports,
                                         const DirectoryByPid& directories,
                                         const StartTimeByPid& startTimes, CacheStore& cache,
                                         const BranchCommand& branchCommand,
                                         const CommandProbe& probe = {});

// The same, and what it leaves out goes to `skipped` (in input order) instead
// of nowhere: sockets on ports outside the server range (which only a listing
// of every port hands in) and processes outside any project. The entries are
// those of the call above for the same sockets in range.
std::vector<ActivePort> buildActivePorts(const std::vector<ParsedPort>& ports,
                                         const DirectoryByPid& directories,
                                         const StartTimeByPid& startTimes, CacheStore& cache,
                                         const BranchCommand& branchCommand,
                                         std::vector<SkippedPort>& skipped,
                                         const CommandProbe& probe = {});

// The same on the process-wide cache and the resolved git.
std::vector<ActivePort> buildActivePorts(const std::vector<ParsedPort>& ports,
                                         const DirectoryByPid& directories,
                                         const StartTimeByPid& startTimes);

// One entry, or nothing for a process outside any project that does not look
// like a development server.
std::optional<ActivePort> makeActivePort(const ParsedPort& port, const DirectoryByPid& directories,
                                         const RootByDirectory& rootsByDirectory,
                                         const BranchByRoot& branchesByRoot,
                                         const StartTimeByPid& startTimes);

// A known server name, Docker, "python" followed only by digits and dots, or a
// working directory named like a known server.
bool isDevServerProcess(std::string_view processName, std::optional<std::string_view> directory);

bool isDockerProcess(std::string_view processName);

// False for "", "/", hidden names and the build-output names (build, dist, ...).
bool isMeaningfulDirectoryName(std::string_view name);

// The name an entry is shown under: the project's folder, "Docker", the
// working directory's folder, or the process name, first that applies.
std::string projectLabel(std::string_view processName, std::optional<std::string_view> directory,
                         std::optional<std::string_view> rootPath);

// The final component of a path ("b" for "/a/b"); "/" for "/".
std::string_view lastPathComponent(std::string_view path);

} // namespace berthline
